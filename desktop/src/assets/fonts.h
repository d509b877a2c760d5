// The embedded DejaVu faces, shared by the window's font atlas and the
// figure rasteriser's private font database.
#pragma once

#include <string_view>

namespace ko::desktop {

enum class FontFace { Sans, SansBold, SansMono, Serif, SerifItalic, SerifBold };

inline constexpr FontFace kAllFontFaces[] = {FontFace::Sans,  FontFace::SansBold,    FontFace::SansMono,
                                             FontFace::Serif, FontFace::SerifItalic, FontFace::SerifBold};

// The face's TrueType bytes; valid for the life of the process.
std::string_view font_bytes(FontFace face);

// The face's file name as Debian ships it ("DejaVuSans.ttf").
std::string_view font_file_name(FontFace face);

}  // namespace ko::desktop
