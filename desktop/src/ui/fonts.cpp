// The font families of the interface, baked from the embedded DejaVu faces.
//
// Every family is baked at the sizes the screens name; other sizes are drawn
// from the next larger baked font, scaled down, which stays crisp enough and
// keeps the atlas small. The glyph set is what the interface can show: Latin-1,
// Greek, the punctuation and symbols of its own texts and of the embedded
// model texts; the formula families add arrows and mathematical operators,
// and the fonts that draw typed text the letters keyboard layouts type.
#include "ui/fonts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/font_glyphs.h"
#include "ui/stand_ins.h"
#include "assets/fonts.h"

namespace ko::desktop {

namespace {

struct FamilySpec {
  const char* name;
  FontFace face;
  bool formula;                // formula families carry the operator blocks
  bool typed;                  // the family draws what users type (see below)
  std::vector<float> sizes;    // ascending
};

// The sizes each family is drawn at, in points. What users type is drawn in
// the text styles' family (fields, messages quoting an input, labels) and in
// the italic a question is echoed in; the other families draw the model's
// names, formulas and numbers, whose glyphs the set holds anyway.
const std::vector<FamilySpec>& family_specs() {
  static const std::vector<FamilySpec> specs = {
      {"proportional", FontFace::Sans, false, true, {12.0f, 13.2f, 13.5f, 14.0f, 14.5f, 16.0f, 20.0f}},
      {"bold", FontFace::SansBold, false, false, {11.5f, 14.0f, 14.5f, 15.0f, 17.0f, 19.0f, 22.0f, 24.0f, 26.0f}},
      {"monospace", FontFace::SansMono, false, false, {14.0f, 17.0f}},
      {"math", FontFace::Serif, true, false, {11.0f, 15.5f, 21.0f, 32.0f}},  // 32: large operators
      {"math-italic", FontFace::SerifItalic, true, true, {11.0f, 15.5f, 21.0f}},
      {"math-bold", FontFace::SerifBold, true, false, {11.0f, 15.5f, 21.0f}},
  };
  return specs;
}

constexpr float kDefaultSize = 14.5f;  // the body text style

// Typed text is drawn at body and small sizes, headings and titles at the
// larger ones.
constexpr float kLargestTypedSize = 17.0f;

struct BakedFamily {
  std::string name;
  std::vector<std::pair<float, ImFont*>> fonts;  // ascending size
};

// Lives for the whole process: the atlas keeps pointers into the ranges.
struct FontRegistry {
  ImFontAtlas* atlas = nullptr;
  std::vector<BakedFamily> families;
  // Indexed by glyph_set_index; built once per bake, shared by every face
  // and size that takes them.
  ImVector<ImWchar> ranges[4];
  ImFont* body = nullptr;
  int font_count = 0;
};

FontRegistry& registry() {
  static FontRegistry* r = new FontRegistry;
  return *r;
}

ImFont* add_face(ImFontAtlas& atlas, FontFace face, float size, const ImWchar* ranges) {
  std::string_view bytes = font_bytes(face);
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;  // the bytes live in the program image
  cfg.OversampleH = 1;
  cfg.OversampleV = 1;
  cfg.PixelSnapH = true;
  std::string_view file = font_file_name(face);
  std::snprintf(cfg.Name, sizeof cfg.Name, "%.*s %.1f", static_cast<int>(file.size()), file.data(), size);
  return atlas.AddFontFromMemoryTTF(const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), size, &cfg,
                                    ranges);
}

// A field shows each stand-in as a white square, the common mark of a
// character the fonts cannot draw; U+FFFD, which the fonts would draw
// otherwise, would read as the character lost.
void show_stand_ins_as_squares(ImFont& font) {
  constexpr ImWchar kSquare = 0x25A1;
  for (char32_t c = kFirstStandIn; c <= kLastStandIn; ++c) font.AddRemapChar(static_cast<ImWchar>(c), kSquare);
}

}  // namespace

namespace {

GlyphSet glyph_set(const FamilySpec& spec, float size) {
  return {spec.formula, spec.typed && size <= kLargestTypedSize};
}
int glyph_set_index(GlyphSet set) { return (set.formula ? 2 : 0) + (set.typed ? 1 : 0); }

// Bakes every family into `atlas` and records them as the installed ones.
void bake_into(ImFontAtlas& atlas) {
  FontRegistry& reg = registry();
  atlas.Clear();
  reg.families.clear();
  reg.atlas = &atlas;
  for (bool formula : {false, true}) {
    for (bool typed : {false, true}) {
      const GlyphSet set{formula, typed};
      ImVector<ImWchar>& ranges = reg.ranges[glyph_set_index(set)];
      ranges.clear();
      build_glyph_ranges(set, ranges);
    }
  }
  auto ranges_for = [&](const FamilySpec& spec, float size) {
    return reg.ranges[glyph_set_index(glyph_set(spec, size))].Data;
  };

  // The body font goes first: the atlas's first font is the toolkit's default.
  ImFont* body = add_face(atlas, FontFace::Sans, kDefaultSize, ranges_for(family_specs().front(), kDefaultSize));
  for (const FamilySpec& spec : family_specs()) {
    BakedFamily fam{spec.name, {}};
    for (float size : spec.sizes) {
      bool is_body = spec.face == FontFace::Sans && size == kDefaultSize;
      fam.fonts.emplace_back(size, is_body ? body : add_face(atlas, spec.face, size, ranges_for(spec, size)));
    }
    reg.families.push_back(std::move(fam));
  }
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  atlas.TexDesiredWidth = 2048;
  atlas.Build();
  for (ImFont* font : atlas.Fonts) show_stand_ins_as_squares(*font);
  reg.body = body;
  reg.font_count = atlas.Fonts.Size;
}

}  // namespace

ImFontAtlas* app_bake_fonts() {
  auto* atlas = new ImFontAtlas;
  bake_into(*atlas);
  return atlas;
}

void app_install_fonts(ImGuiIO& io) {
  FontRegistry& reg = registry();
  // A context created over an atlas baked beforehand keeps it.
  bool baked = reg.atlas == io.Fonts && io.Fonts->IsBuilt() && io.Fonts->Fonts.Size == reg.font_count &&
               io.Fonts->Fonts.contains(reg.body);
  if (!baked) bake_into(*io.Fonts);
  io.FontDefault = reg.body;
}

ImFont* app_font(std::string_view family, float size) {
  FontRegistry& reg = registry();
  if (reg.atlas == nullptr || ImGui::GetCurrentContext() == nullptr || ImGui::GetIO().Fonts != reg.atlas)
    return nullptr;
  for (const BakedFamily& fam : reg.families) {
    if (fam.name != family) continue;
    ImFont* found = fam.fonts.back().second;
    for (const auto& [baked, font] : fam.fonts) {
      if (baked >= size) {
        found = font;
        break;
      }
    }
    // A context made after the installing one was destroyed can get the same
    // atlas address; its atlas then holds none of these fonts.
    return reg.atlas->Fonts.contains(found) ? found : nullptr;
  }
  return nullptr;
}

namespace {

// The toolkit fixes a pushed font's size from its Scale at the moment it
// becomes current, so the scale is set only around that moment; after a pop
// the outer scoped font is made current again at its own size.
struct PushedFont {
  ImFont* font;
  float scale;
};

std::vector<PushedFont>& pushed_fonts() {
  static std::vector<PushedFont>* stack = new std::vector<PushedFont>;
  return *stack;
}

void make_current_scaled(const PushedFont& p, bool push) {
  float kept = p.font->Scale;
  p.font->Scale = p.scale;
  if (push) ImGui::PushFont(p.font);
  else ImGui::SetCurrentFont(p.font);
  p.font->Scale = kept;
}

}  // namespace

ScopedFont::ScopedFont(std::string_view family, float size) {
  ImFont* font = app_font(family, size);
  if (font == nullptr || !(size > 0.0f)) return;
  PushedFont p{font, size / font->FontSize};
  make_current_scaled(p, true);
  pushed_fonts().push_back(p);
  pushed_ = true;
}

ScopedFont::~ScopedFont() {
  if (!pushed_) return;
  auto& stack = pushed_fonts();
  stack.pop_back();
  ImGui::PopFont();
  if (!stack.empty() && ImGui::GetFont() == stack.back().font) make_current_scaled(stack.back(), false);
}

}  // namespace ko::desktop
