// Stand-ins for the characters the toolkit's text fields cannot hold. The
// toolkit keeps a field's text as 16-bit characters, so a character beyond
// the 16-bit plane (a mathematical letter such as U+1D465, an emoji) would
// turn into U+FFFD on its way in. Such a character enters a field as a
// private-use character standing in for it, and leaves the field (copied,
// or read by the program) as itself again. The private-use characters are
// the stand-ins, so a private-use character that came from outside is given
// a stand-in too, and nothing in a field is ever read as a stand-in by
// mistake.
//
// Each character keeps the stand-in it was first given for the whole run
// (the toolkit keeps a field's text between frames), so there are at most
// as many such characters per run as stand-ins (6,400); past that a new one
// enters as U+FFFD, as it did before stand-ins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ko::desktop {

inline constexpr char32_t kFirstStandIn = 0xE000;  // the 16-bit plane's private-use area
inline constexpr char32_t kLastStandIn = 0xF8FF;

inline bool is_stand_in(char32_t c) { return c >= kFirstStandIn && c <= kLastStandIn; }

// Whether a field holds `c` only through a stand-in.
inline bool needs_stand_in(char32_t c) { return c > 0xFFFF || is_stand_in(c); }

// The stand-in of `c` (which needs one), given now if it has none yet;
// nothing once every stand-in is taken.
std::optional<char32_t> stand_in_for(char32_t c);

// The character `stand_in` stands for; itself when it stands for none.
char32_t stood_for(char32_t stand_in);

// Whether some character of the text needs a stand-in (to_field_text
// changes it), and whether it holds a stand-in (from_field_text changes it).
bool has_chars_needing_stand_ins(std::string_view text);
bool has_stand_ins(std::string_view text);

// The text as a field holds it: each character that needs one replaced by
// its stand-in. Ill-formed bytes are kept as they are.
std::string to_field_text(std::string_view text);

// The text a field holds with each stand-in replaced by what it stands
// for. Ill-formed bytes are kept as they are.
std::string from_field_text(std::string_view text);

}  // namespace ko::desktop
