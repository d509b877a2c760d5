// The embedded faces are the whole font files, each a TrueType file.
#include <gtest/gtest.h>

#include "assets/fonts.h"

namespace ko::desktop {
namespace {

TEST(EmbeddedFonts, EachFaceIsAWholeTrueTypeFile) {
  const struct { FontFace face; size_t bytes; } rows[] = {
      {FontFace::Sans, 759720}, {FontFace::SansBold, 708920}, {FontFace::SansMono, 343140},
      {FontFace::Serif, 380660}, {FontFace::SerifItalic, 346544}, {FontFace::SerifBold, 356668},
  };
  for (const auto& r : rows) {
    std::string_view b = font_bytes(r.face);
    EXPECT_EQ(b.size(), r.bytes) << font_file_name(r.face);
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(b.substr(0, 4), std::string_view("\0\1\0\0", 4)) << font_file_name(r.face);
  }
}

}  // namespace
}  // namespace ko::desktop
