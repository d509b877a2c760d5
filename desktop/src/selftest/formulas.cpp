// The formula pass of the self-test: the catalogue's formulas laid out as the
// capability page lays them out, at the equation and condition sizes.
#include "selftest/formulas.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "ui/fonts.h"
#include "math/math_check.h"
#include "math/math_widgets.h"
#include "py/unicode.h"

namespace ko::desktop {

namespace {

std::string missing_text(const std::vector<char32_t>& missing) {
  std::string out = "no glyph for ";
  for (size_t i = 0; i < missing.size(); ++i) {
    if (i) out += ", ";
    out += unicode::code_point_name(missing[i]);
  }
  return out;
}

// The fault of one formula; a thrown exception is a fault too.
std::optional<std::string> guarded_fault(const MathFonts& fonts, const JsonValue& formula, float size) {
  try {
    return selftest_formula_fault(fonts, formula, size);
  } catch (const std::exception& e) {
    return std::string("crashed: ") + e.what();
  } catch (...) {
    return std::string("crashed");
  }
}

void typeset_one(const MathFonts& fonts, const std::string& label, const JsonValue& formula, float size,
                 MathTally& tally) {
  ++tally.formulas;
  std::optional<std::string> fault = guarded_fault(fonts, formula, size);
  if (fault) tally.faults.push_back(label + ": " + *fault);
  else ++tally.typeset;
}

// A toolkit context of its own with the interface's fonts; the previous
// context is current again when it ends.
class FontContext {
 public:
  FontContext() : previous_(ImGui::GetCurrentContext()), own_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1320, 860);
    io.DeltaTime = 1.0f / 60.0f;
    app_install_fonts(io);
  }
  ~FontContext() {
    ImGui::DestroyContext(own_);
    ImGui::SetCurrentContext(previous_);
  }
  FontContext(const FontContext&) = delete;
  FontContext& operator=(const FontContext&) = delete;

 private:
  ImGuiContext* previous_;
  ImGuiContext* own_;
};

}  // namespace

std::optional<std::string> selftest_formula_fault(const MathFonts& fonts, const JsonValue& formula, float size) {
  if (std::optional<std::string> fault = math_to_text(formula)) return fault;
  MathStyle style;
  style.size = size;
  style.base_size = size;
  MathLayout layout = math_layout(fonts, IM_COL32(0, 0, 0, 255), formula, style);
  if (!std::isfinite(layout.width) || !std::isfinite(layout.ascent) || !std::isfinite(layout.descent))
    return "size not finite";
  if (!(layout.width > 0) || !(layout.ascent + layout.descent > 0)) return "empty size";
  if (layout.malformed) return "malformed";
  if (!layout.missing.empty()) return missing_text(layout.missing);
  return std::nullopt;
}

void selftest_typeset_catalogue(const MathFonts& fonts, std::string_view model_id, const Catalogue& catalogue,
                                MathTally& tally) {
  std::vector<const std::string*> keys;
  for (const auto& [key, cap] : catalogue.caps) keys.push_back(&key);
  std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* key : keys) {
    const CapData& cap = catalogue.caps.find(*key)->second;
    std::string label = std::string(model_id) + "/" + *key;
    if (cap.math) typeset_one(fonts, label + "#math", *cap.math, kEquationSize, tally);
    for (size_t i = 0; i < cap.cond_math.size(); ++i)
      if (cap.cond_math[i])
        typeset_one(fonts, label + "#cond" + std::to_string(i + 1), *cap.cond_math[i], kConditionSize, tally);
  }
}

MathTally selftest_typeset(std::span<const ModelEntry> models) {
  MathTally tally;
  FontContext context;
  MathFonts fonts = [](std::string_view family, float size) { return app_font(family, size); };
  for (const ModelEntry& model : models)
    if (const Catalogue* catalogue = data_model_catalogue(model.id))
      selftest_typeset_catalogue(fonts, model.id, *catalogue, tally);
  return tally;
}

}  // namespace ko::desktop
