// The private fontconfig database of the SVG reader (see svg_fonts.h), so
// figure text looks the same whatever fonts the machine has. Fontconfig
// opens fonts by path only: the embedded bytes go to anonymous memory files
// that stay open for the life of the process and are named by
// /proc/self/fd/N.
#include "compute/svg_fonts.h"

#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "assets/fonts.h"

namespace ko::desktop {

namespace {

constexpr const char* kFontRules = R"(<?xml version="1.0"?>
<fontconfig>
  <alias binding="same"><family>serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>system-ui</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
  <alias binding="same"><family>ui-monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
  <match target="pattern"><edit name="family" mode="append_last"><string>DejaVu Sans</string></edit></match>
</fontconfig>
)";

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The face's bytes as a path fontconfig can open; empty when the memory
// file cannot be made.
std::string memory_font_path(FontFace face) {
  int fd = memfd_create(std::string(font_file_name(face)).c_str(), MFD_CLOEXEC);
  if (fd < 0) return {};
  if (!write_all(fd, font_bytes(face))) {
    ::close(fd);
    return {};
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

SvgReaderOptions compute_svg_fonts() {
  SvgReaderOptions options;
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return options;
  bool ok = FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontRules), FcTrue);
  for (FontFace face : {FontFace::Sans, FontFace::SansBold, FontFace::SansMono}) {
    std::string path = memory_font_path(face);
    ok = ok && !path.empty() && FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()));
  }
  // Nothing on disk belongs to this database: never rescan it.
  FcConfigSetRescanInterval(config, 0);
  if (!ok || !FcConfigSetCurrent(config)) {
    FcConfigDestroy(config);
    return options;
  }
  FcConfigDestroy(config);  // the current configuration keeps its own reference
  options.embedded_fonts = true;
  return options;
}

const SvgReaderOptions& svg_reader_options() {
  static const SvgReaderOptions options = compute_svg_fonts();
  return options;
}

}  // namespace ko::desktop
