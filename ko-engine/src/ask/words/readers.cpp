// Courtesy-phrase trimming, the unit after a number and number lists.
#include "ask/words/readers.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/text.h"
#include "py/unicode.h"

namespace ko {

namespace {

// Tried in this order at the front of a question, again from the first
// after every cut.
const std::array<std::vector<std::string_view>, 19> kCourtesyPhrases = {{
    {"please"}, {"can", "you"}, {"could", "you"}, {"what", "is"}, {"what", "are"}, {"what's"}, {"whats"},
    {"find"}, {"compute"}, {"calculate"}, {"determine"}, {"evaluate"}, {"give"}, {"get"}, {"obtain"},
    {"tell", "me"}, {"work", "out"}, {"me"}, {"the"},
}};

bool phrase_at(const std::vector<AskToken>& tokens, size_t start, const std::vector<std::string_view>& phrase) {
  if (tokens.size() - start <= phrase.size()) return false;
  for (size_t k = 0; k < phrase.size(); ++k) {
    const AskToken& t = tokens[start + k];
    if (t.kind != AskTokenKind::Word || t.lower != phrase[k]) return false;
  }
  return true;
}

bool is_end_mark(const AskToken& t) {
  if (t.kind != AskTokenKind::Symbol || t.lower.empty()) return false;
  for (char c : t.lower)
    if (c != '.' && c != '?' && c != '!') return false;
  return true;
}

// Marks may be unit pieces: "/", "^", "*", "(", ")", "°", "%", "-".
bool is_unit_mark(std::string_view text) {
  size_t pos = 0;
  if (text.empty()) return false;
  while (pos < text.size()) {
    char32_t c = unicode::decode_at(text, pos);
    if (c != U'°' && std::u32string_view(U"/^*()%-").find(c) == std::u32string_view::npos) return false;
  }
  return true;
}

constexpr size_t kMaxListItems = 2000;
constexpr int kMaxListLevels = 3;

bool is_number_list(const JsonValue& v, int level) {
  if (!v.is_array() || level > kMaxListLevels || v.items().size() > kMaxListItems) return false;
  for (const JsonValue& item : v.items())
    if (!item.is_number() && !is_number_list(item, level + 1)) return false;
  return true;
}

// "[1, 2,]", "[+5, .5]": numbers as runs of digits, signs, points and
// exponent letters, each reading as a finite double.
class LenientList {
 public:
  explicit LenientList(std::u32string_view s) : s_(s) {}

  std::optional<JsonValue> read() {
    auto v = list(0);
    skip_space();
    if (!v || pos_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void skip_space() {
    while (pos_ < s_.size() && unicode::is_white_space(s_[pos_])) ++pos_;
  }

  std::optional<JsonValue> list(int depth) {
    if (depth > kMaxListLevels || pos_ >= s_.size() || s_[pos_] != '[') return std::nullopt;
    ++pos_;
    JsonValue::Array items;
    for (;;) {
      skip_space();
      if (pos_ >= s_.size()) return std::nullopt;
      if (s_[pos_] == ']') {
        ++pos_;
        return JsonValue::array(std::move(items));
      }
      if (items.size() == kMaxListItems) return std::nullopt;
      std::optional<JsonValue> item = s_[pos_] == '[' ? list(depth + 1) : number();
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
      skip_space();
      if (pos_ >= s_.size()) return std::nullopt;
      if (s_[pos_] == ',') {
        ++pos_;
      } else if (s_[pos_] != ']') {
        return std::nullopt;
      }
    }
  }

  std::optional<JsonValue> number() {
    std::string text;
    while (pos_ < s_.size() && std::u32string_view(U"0123456789+-.eE").find(s_[pos_]) != std::u32string_view::npos)
      text += static_cast<char>(s_[pos_++]);
    auto x = parse_decimal_literal(text);
    if (!x || !std::isfinite(*x)) return std::nullopt;
    return JsonValue::number(*x);
  }

  std::u32string_view s_;
  size_t pos_ = 0;
};

}  // namespace

std::pair<size_t, size_t> ask_trim_phrases(const std::vector<AskToken>& tokens) {
  size_t start = 0;
  for (bool cut = true; cut;) {
    cut = false;
    for (const auto& phrase : kCourtesyPhrases) {
      if (phrase_at(tokens, start, phrase)) {
        start += phrase.size();
        cut = true;
        break;
      }
    }
  }
  size_t end = tokens.size();
  while (end > start && is_end_mark(tokens[end - 1])) --end;
  return {start, end};
}

std::vector<AskToken> ask_copy_tokens(const std::vector<AskToken>& tokens, std::pair<size_t, size_t> range) {
  return std::vector<AskToken>(tokens.begin() + static_cast<std::ptrdiff_t>(range.first),
                               tokens.begin() + static_cast<std::ptrdiff_t>(range.second));
}

InputValue ask_number_value(const AskToken& t, bool percent) {
  if (!percent) return InputValue::flt(t.number, t.text);
  // A literal with no exponent of its own takes one of -2; the engine keeps
  // a literal only where it reads back as the double given.
  const bool has_exponent = t.text.find_first_of("eE") != std::string::npos;
  return InputValue::flt(t.number / 100, has_exponent ? std::string() : t.text + "e-2");
}

std::vector<AskToken> ask_trimmed_tokens(std::string_view text) {
  std::vector<AskToken> tokens = ask_tokenize(text);
  return ask_copy_tokens(tokens, ask_trim_phrases(tokens));
}

std::optional<UnitReading> ask_unit_after(const std::vector<AskToken>& tokens, size_t number_at) {
  std::optional<UnitReading> best;
  std::string text;
  for (size_t i = 1; i <= 7 && number_at + i < tokens.size(); ++i) {
    const AskToken& t = tokens[number_at + i];
    if (t.kind == AskTokenKind::Group) break;
    bool fits;
    if (i == 1) {
      fits = t.kind == AskTokenKind::Word || (t.kind == AskTokenKind::Symbol && (t.text == "%" || t.text == "°"));
    } else {
      fits = !t.space_before && (t.kind == AskTokenKind::Word || t.kind == AskTokenKind::Number ||
                                 (t.kind == AskTokenKind::Symbol && is_unit_mark(t.text)));
    }
    if (!fits) break;
    text += t.text;
    if (!text.empty() && std::string_view("(*-/^").find(text.back()) != std::string_view::npos) continue;
    auto unit = parse_unit(text);
    if (unit.ok()) best = UnitReading{text, unit.value(), i};
  }
  return best;
}

std::optional<JsonValue> ask_group_values(std::string_view text) {
  std::string_view t = trim_white_space(text);
  std::string read(t);
  if (t.size() > 1 && t.front() == '(' && t.back() == ')') read = "[" + std::string(t.substr(1, t.size() - 2)) + "]";
  auto parsed = json_parse(read);
  if (parsed.ok()) {
    if (!is_number_list(parsed.value(), 1)) return std::nullopt;
    return std::move(parsed).value();
  }
  std::u32string chars;
  for (size_t pos = 0; pos < read.size();) chars += unicode::decode_at(read, pos);
  auto lenient = LenientList(chars).read();
  if (!lenient || !is_number_list(*lenient, 1)) return std::nullopt;
  return lenient;
}

bool ask_numbers_equal(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  return std::fabs(a - b) <= std::max({std::fabs(a), std::fabs(b), 1e-300}) * 1e-9;
}

bool ask_values_equal(const JsonValue& a, const JsonValue& b) {
  if (a.is_number() && b.is_number())
    return ask_numbers_equal(json_number_as_double(a.text()), json_number_as_double(b.text()));
  if (!a.is_array() || !b.is_array() || a.items().size() != b.items().size()) return false;
  for (size_t i = 0; i < a.items().size(); ++i)
    if (!ask_values_equal(a.items()[i], b.items()[i])) return false;
  return true;
}

const Dims* ask_dimensioned_kind(const ModelPack& pack, std::string_view kind) {
  auto it = pack.kinds.find(std::string(kind));
  if (it == pack.kinds.end() || unit_is_dimensionless(it->second.dim)) return nullptr;
  return &it->second.dim;
}

}  // namespace ko
