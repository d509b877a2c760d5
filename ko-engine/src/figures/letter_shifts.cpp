// How far each letter of a text input moved along the alphabet in a text
// answer of as many letters: a shift or substitution shown as bars (see
// answer_figures.h).
#include "figures/answer_figures.h"
#include "figures/svg/bar_chart.h"
#include "figures/svg/text.h"

namespace ko::figures {

namespace {

constexpr size_t kMaxLetters = 400, kMaxPairs = 40;

// Whether some letter of `in` differs from the letter of `out` at its place
// (ignoring case); a text that keeps every letter has nothing to show.
bool some_letter_moves(const std::string& in, const std::string& out) {
  for (size_t k = 0; k < in.size() && k < kMaxPairs; ++k)
    if (ascii_upper(in[k]) != ascii_upper(out[k])) return true;
  return false;
}

std::string letters_of(std::string_view text) {
  std::string out;
  for (char c : text)
    if (is_ascii_letter(c)) out += c;
  return out;
}

FigureDrawing shift_figure(const FigureContext& c, const std::string& input, const std::string& output,
                           const std::string& in, const std::string& out) {
  std::vector<std::string> labels;
  BarSeries shifts;
  for (size_t k = 0; k < in.size() && k < kMaxPairs; ++k) {
    labels.push_back(std::string{in[k], out[k]});
    int shift = ((ascii_upper(out[k]) - ascii_upper(in[k])) % 26 + 26) % 26;
    shifts.values.emplace_back(shift);
  }
  FigureDrawing d;
  d.body = figures_bars(labels, {shifts}, {}, "Letter (in, out)", "Shift in the alphabet", c.answer_line);
  d.title = "How far each letter of " + input + " moves";
  d.description = "For each letter of " + input + " and the same position of " + output +
                  ": how many places along the alphabet (A to Z, wrapping round) it moved" +
                  (in.size() > kMaxPairs ? " (first 40 letters)" : "") + ".";
  return d;
}

}  // namespace

std::optional<FigureDrawing> figures_letter_shifts(const FigureContext& c) {
  for (const auto& [name, value] : c.inputs) {
    const InputRecord* r = input_record_named(c, name);
    if (!r || r->type != "text") continue;
    std::optional<std::string> text = figures::input_value_text(value);
    if (!text) return std::nullopt;
    std::string in = letters_of(*text);
    for (const FigureValue& v : c.values) {
      if (!v.value.is_string() || figures_writes_formula(v.name)) continue;
      std::string out = letters_of(v.value.text());
      if (out.size() != in.size() || in.size() < 2 || in.size() > kMaxLetters) continue;
      if (!some_letter_moves(in, out)) continue;
      FigureDrawing d = shift_figure(c, name, v.name, in, out);
      if (!d.body.empty()) return d;
    }
  }
  return std::nullopt;
}

}  // namespace ko::figures
