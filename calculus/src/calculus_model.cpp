// The Calculus model library: its pack, dispatcher and procedures live here.
namespace ko::calculus {
int calculus_library_version() { return 1; }
}  // namespace ko::calculus
