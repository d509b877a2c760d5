// Byte ranges of the embedded faces (see fonts.S).
#include "assets/fonts.h"

#define KO_FACE_SYMBOLS(name) extern "C" const char ko_font_##name##_begin[], ko_font_##name##_end[];
KO_FACE_SYMBOLS(sans)
KO_FACE_SYMBOLS(sans_bold)
KO_FACE_SYMBOLS(sans_mono)
KO_FACE_SYMBOLS(serif)
KO_FACE_SYMBOLS(serif_italic)
KO_FACE_SYMBOLS(serif_bold)
#undef KO_FACE_SYMBOLS

namespace ko::desktop {

namespace {
std::string_view range(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<size_t>(end - begin));
}
}  // namespace

std::string_view font_bytes(FontFace face) {
  switch (face) {
    case FontFace::Sans: return range(ko_font_sans_begin, ko_font_sans_end);
    case FontFace::SansBold: return range(ko_font_sans_bold_begin, ko_font_sans_bold_end);
    case FontFace::SansMono: return range(ko_font_sans_mono_begin, ko_font_sans_mono_end);
    case FontFace::Serif: return range(ko_font_serif_begin, ko_font_serif_end);
    case FontFace::SerifItalic: return range(ko_font_serif_italic_begin, ko_font_serif_italic_end);
    case FontFace::SerifBold: return range(ko_font_serif_bold_begin, ko_font_serif_bold_end);
  }
  return {};
}

std::string_view font_file_name(FontFace face) {
  switch (face) {
    case FontFace::Sans: return "DejaVuSans.ttf";
    case FontFace::SansBold: return "DejaVuSans-Bold.ttf";
    case FontFace::SansMono: return "DejaVuSansMono.ttf";
    case FontFace::Serif: return "DejaVuSerif.ttf";
    case FontFace::SerifItalic: return "DejaVuSerif-Italic.ttf";
    case FontFace::SerifBold: return "DejaVuSerif-Bold.ttf";
  }
  return {};
}

}  // namespace ko::desktop
