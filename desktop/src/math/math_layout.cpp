// The typesetter. Every node is laid out with its left end on its baseline
// at the origin; the parent then moves the node's items into place. Boxes
// measure the glyphs' ink, so fences, radicals and fractions fit what they
// hold, and integral signs reach past the integrand that follows them.
// Sizes are in em of the current size unless said otherwise.
#include "math/math_layout.h"

#include <algorithm>
#include <cmath>

#include "engine/text.h"
#include "math/math_check.h"
#include "math/math_shapes.h"
#include "py/unicode.h"

namespace ko::desktop {

namespace {

struct Box {
  float width = 0, ascent = 0, descent = 0;
};

// Where a node's items begin in the item lists, so they can be moved as one.
struct Mark {
  size_t runs = 0, points = 0;
};

// Ink of a text relative to its baseline (y grows downwards).
struct Ink {
  float top = 0, bottom = 0;
  bool inked = false;
};

// How a row child spaces itself from its neighbours.
enum class Kind { Ordinary, Binary, Relation, Punctuation, Keyword, Text, Opening, LargeOp, Space };

constexpr float kBinarySpace = 0.22f, kRelationSpace = 0.28f, kPunctuationSpace = 0.17f, kTextSpace = 0.28f;
constexpr float kLargeOpSpace = 0.1f;    // between a large operator and its operand
constexpr float kDisplayIntegralHalf = 1.1f;  // half an integral sign's height in a display formula
constexpr float kTextIntegralHalf = 0.65f;    // and with limits beside (running text)
constexpr float kIntegralOvershoot = 0.1f;    // how far a sign reaches past its integrand
constexpr float kArrowInScript = 1.2f;        // an arrow in a script is set this much larger
constexpr float kMaxSpaceEm = 16.0f;     // explicit spaces are clamped, so widths stay finite
constexpr float kMaxSize = 10000.0f;

float script_size(float size) { return std::min(size, std::max(0.7f * size, 8.0f)); }
float fraction_part_size(float size) { return std::min(size, std::max(0.8f * size, 8.0f)); }

bool is_relation(std::string_view op) {
  static constexpr std::string_view kRelations[] = {
      "=", "<", ">", "<=", ">=", "==", "!=", ":=", "->", "~", ":", "≤", "≥", "≠", "≈", "≡", "∼", "≃", "≅", "∝",
      "≪", "≫", "→", "←", "↔", "⇒", "⇐", "⇔", "⟹", "⟺", "↦", "∈", "∉", "∋", "⊂", "⊆", "⊃", "⊇"};
  return std::find(std::begin(kRelations), std::end(kRelations), op) != std::end(kRelations);
}

bool is_opening_fence(std::string_view text) {
  return text == "(" || text == "[" || text == "{" || text == "⟨" || text == "⌊" || text == "⌈";
}

bool is_integral(std::string_view symbol) {
  size_t pos = 0;
  if (symbol.empty()) return false;
  char32_t c = unicode::decode_at(symbol, pos);
  return (c >= 0x222B && c <= 0x2233) || (c >= 0x2A0B && c <= 0x2A1C);
}

// Prime marks, written as a superscript of the prime glyph (f′, s″).
bool is_primes(std::string_view text) {
  if (text.empty()) return false;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::decode_at(text, pos);
    if (c != U'′' && c != U'″' && c != U'‴' && c != U'⁗') return false;
  }
  return true;
}

bool is_arrow(std::string_view text) {
  size_t pos = 0;
  if (text.empty()) return false;
  char32_t c = unicode::decode_at(text, pos);
  return pos == text.size() && ((c >= 0x2190 && c <= 0x21FF) || (c >= 0x27F0 && c <= 0x27FF));
}

// One letter: a single alphabetic code point.
bool is_one_letter(std::string_view text) {
  size_t pos = 0;
  if (text.empty()) return false;
  char32_t c = unicode::decode_at(text, pos);
  return pos == text.size() && unicode::is_alphabetic(c);
}

const std::string* text_at(const JsonValue::Array& a, size_t i) {
  return i < a.size() && a[i].is_string() ? &a[i].text() : nullptr;
}

const JsonValue* node_at(const JsonValue::Array& a, size_t i) {
  return i < a.size() && a[i].is_array() ? &a[i] : nullptr;
}

bool is_node_or_null(const JsonValue::Array& a, size_t i) { return i < a.size() && (a[i].is_array() || a[i].is_null()); }

// The text of a leaf node with one of the tags, or null.
const std::string* leaf_text(const JsonValue& n, std::initializer_list<std::string_view> tags) {
  if (!n.is_array() || n.items().size() != 2 || !n.items()[0].is_string() || !n.items()[1].is_string()) return nullptr;
  const std::string& tag = n.items()[0].text();
  for (std::string_view t : tags)
    if (tag == t) return &n.items()[1].text();
  return nullptr;
}

// A superscript made of primes only.
bool is_prime_node(const JsonValue& n) {
  const std::string* t = leaf_text(n, {"o", "i", "n", "p"});
  return t && is_primes(*t);
}

// "lim", whose subscript goes under it in a display formula.
bool is_limit_name(const JsonValue& n) {
  const std::string* t = leaf_text(n, {"i", "k"});
  return t && *t == "lim";
}

// A large operator whose sign is stroked to the height of its integrand.
bool is_stretchy(const JsonValue& n) {
  if (!n.is_array() || n.items().size() < 2 || !n.items()[0].is_string() || n.items()[0].text() != "L") return false;
  return n.items()[1].is_string() && stroked_integral(n.items()[1].text()).has_value();
}

Kind kind_of(const JsonValue& child) {
  if (!child.is_array() || child.items().size() < 2 || !child.items()[0].is_string()) return Kind::Ordinary;
  const std::string& tag = child.items()[0].text();
  const JsonValue& arg = child.items()[1];
  if (tag == "s") return Kind::Space;
  if (is_limit_name(child) || (tag == "_" && is_limit_name(arg))) return Kind::LargeOp;
  if (tag == "p") return Kind::Punctuation;
  if (tag == "k") return Kind::Keyword;
  if (tag == "t") return Kind::Text;
  if (tag == "L") return Kind::LargeOp;
  if (tag == "o" && arg.is_string()) return is_relation(arg.text()) ? Kind::Relation : Kind::Binary;
  if (tag == "r" && arg.is_string() && is_opening_fence(arg.text())) return Kind::Opening;
  return Kind::Ordinary;
}

float space_after(Kind k) {
  switch (k) {
    case Kind::Binary: return kBinarySpace;
    case Kind::Relation: return kRelationSpace;
    case Kind::Punctuation:
    case Kind::Keyword: return kPunctuationSpace;
    case Kind::Text: return kTextSpace;
    case Kind::LargeOp: return kLargeOpSpace;
    default: return 0;
  }
}

float space_before(Kind k) {
  switch (k) {
    case Kind::Binary: return kBinarySpace;
    case Kind::Relation: return kRelationSpace;
    // A keyword is a word of its own: "g₂ on [a, b]", never "g₂on".
    case Kind::Keyword: return kPunctuationSpace;
    case Kind::Text: return kTextSpace;
    default: return 0;
  }
}

class Typesetter {
 public:
  Typesetter(const MathFonts& fonts, MathLayout& out, const MathStyle& style, float base_size)
      : fonts_(fonts),
        out_(out),
        thickness_(std::max(1.0f, 0.055f * base_size)),
        beside_(style.limits_beside),
        formula_size_(style.size) {
    axis_em_ = measure_axis(style.size);
  }

  Box node(const JsonValue& n, float size, int depth);

 private:
  struct RowChild;
  Box row(const JsonValue::Array& children, float size, int depth);
  Box integrand(const std::vector<RowChild>& laid, const JsonValue::Array& children, size_t op) const;
  Box space(const JsonValue& em, float size);
  Box text(std::string_view family, std::string_view text, float size, Ink* ink = nullptr);
  Box operator_text(std::string_view text, float size);
  Box scripts(const JsonValue& base, const JsonValue* sup, const JsonValue* sub, float size, int depth);
  Box primes(const JsonValue& base, const JsonValue& sup, const JsonValue* sub, float size, int depth);
  Box limit_under(const JsonValue& base, const JsonValue& sub, float size, int depth);
  struct Limits;
  Limits limits(const JsonValue* lower, const JsonValue* upper, float size, int depth);
  Box large_op(std::string_view symbol, const JsonValue* lower, const JsonValue* upper, float size, int depth);
  Box integral(IntegralSign sign, const JsonValue* lower, const JsonValue* upper, float size, int depth);
  Box fraction(const JsonValue& num, const JsonValue& den, float size, int depth);
  Box delimited(std::string_view left, const JsonValue& content, std::string_view right, float size, int depth);
  float fence(std::string_view text, float x, float size, float top, float bottom);
  Box radical(const JsonValue& content, float size, int depth);
  Box accent(std::string_view accent, const JsonValue& base, float size, int depth);
  Box texts(const JsonValue::Array& a, float size);

  Box skip() {
    out_.malformed = true;
    return {};
  }
  Mark mark() const { return {out_.items.runs.size(), out_.items.points.size()}; }
  void shift(const Mark& from, const Mark& to, float dx, float dy);
  void shift(const Mark& from, float dx, float dy) { shift(from, mark(), dx, dy); }
  void note_missing(char32_t c);
  float measure_axis(float size);
  float axis(float size) const { return axis_em_ * size; }

  const MathFonts& fonts_;
  MathLayout& out_;
  float thickness_;
  bool beside_;
  float formula_size_;     // the size of the whole formula; scripts are smaller
  float axis_em_ = 0.27f;  // height of the math axis (the middle of "+") in em
  std::optional<Box> integrand_;  // for the stretchy operator about to be laid out
};

// A large operator's limits at script size, and where the items of each begin and end.
struct Typesetter::Limits {
  Box up, lo;
  Mark m_up, m_lo, m_end;
};

// A row child as laid out: how it spaces itself, its box, and its items.
struct Typesetter::RowChild {
  Kind kind = Kind::Ordinary;
  Box box;
  Mark from, to;
};

Box Typesetter::node(const JsonValue& n, float size, int depth) {
  if (depth > kMathMaxDepth || !n.is_array() || n.items().empty() || !n.items()[0].is_string()) return skip();
  const JsonValue::Array& a = n.items();
  const std::string& tag = a[0].text();
  const size_t args = a.size() - 1;
  if (tag == "g") return args == 1 && a[1].is_array() ? row(a[1].items(), size, depth) : skip();
  if (tag == "s") return args == 1 && a[1].is_number() ? space(a[1], size) : skip();
  if (tag == "i" || tag == "n" || tag == "o" || tag == "r" || tag == "p" || tag == "k" || tag == "t") {
    const std::string* t = text_at(a, 1);
    if (args != 1 || !t) return skip();
    if (tag == "o") return operator_text(*t, size);
    std::string_view family = tag == "t" ? kProportionalFamily
                              : tag == "i" && is_one_letter(*t) ? kMathItalicFamily
                                                                : kMathFamily;
    return text(family, *t, size);
  }
  if (tag == "_" || tag == "^")
    return args == 2 && node_at(a, 1) && node_at(a, 2)
               ? scripts(a[1], tag == "^" ? &a[2] : nullptr, tag == "_" ? &a[2] : nullptr, size, depth)
               : skip();
  if (tag == "^_")
    return args == 3 && node_at(a, 1) && node_at(a, 2) && node_at(a, 3) ? scripts(a[1], &a[2], &a[3], size, depth)
                                                                         : skip();
  if (tag == "L")
    return args == 3 && text_at(a, 1) && is_node_or_null(a, 2) && is_node_or_null(a, 3)
               ? large_op(a[1].text(), node_at(a, 2), node_at(a, 3), size, depth)
               : skip();
  if (tag == "f") return args == 2 && node_at(a, 1) && node_at(a, 2) ? fraction(a[1], a[2], size, depth) : skip();
  if (tag == "d")
    return args == 3 && text_at(a, 1) && node_at(a, 2) && text_at(a, 3)
               ? delimited(a[1].text(), a[2], a[3].text(), size, depth)
               : skip();
  if (tag == "q") return args == 1 && node_at(a, 1) ? radical(a[1], size, depth) : skip();
  if (tag == "a") return args == 2 && text_at(a, 1) && node_at(a, 2) ? accent(a[1].text(), a[2], size, depth) : skip();
  if (tag == "m") return texts(a, size);
  return skip();
}

// A binary operator with nothing to its left to combine (first in the row,
// or after another operator, an opening fence or punctuation) is a sign and
// takes no space; a relation first in a row takes none either.
//
// Children are laid out where they stand and moved into place afterwards,
// so a stretchy operator can be laid out last, once the integrand after it
// has been measured.
Box Typesetter::row(const JsonValue::Array& children, float size, int depth) {
  std::vector<RowChild> laid(children.size());
  Kind prev = Kind::Space;  // the last child that is not a space
  bool first = true;
  for (size_t i = 0; i < children.size(); ++i) {
    Kind kind = kind_of(children[i]);
    if (kind == Kind::Binary &&
        (first || prev == Kind::Binary || prev == Kind::Relation || prev == Kind::Opening || prev == Kind::Punctuation))
      kind = Kind::Ordinary;
    if (kind == Kind::Relation && first) kind = Kind::Ordinary;
    laid[i].kind = kind;
    if (kind != Kind::Space) {
      prev = kind;
      first = false;
    }
  }
  auto lay = [&](size_t i) {
    laid[i].from = mark();
    laid[i].box = node(children[i], size, depth + 1);
    laid[i].to = mark();
  };
  for (size_t i = 0; i < children.size(); ++i)
    if (!is_stretchy(children[i])) lay(i);
  for (size_t i = 0; i < children.size(); ++i) {
    if (!is_stretchy(children[i])) continue;
    integrand_ = integrand(laid, children, i);
    lay(i);
    integrand_.reset();
  }

  Box box;
  float x = 0;
  prev = Kind::Space;
  first = true;
  bool after_space = false;
  for (const RowChild& child : laid) {
    // an explicit space stands instead of the automatic spaces beside it
    float gap = first || after_space || child.kind == Kind::Space
                    ? 0
                    : std::max(space_after(prev), space_before(child.kind));
    shift(child.from, child.to, x + gap * size, 0);
    x += gap * size + child.box.width;
    box.ascent = std::max(box.ascent, child.box.ascent);
    box.descent = std::max(box.descent, child.box.descent);
    after_space = child.kind == Kind::Space;
    if (child.kind != Kind::Space) {
      prev = child.kind;
      first = false;
    }
  }
  box.width = std::max(x, 0.0f);
  return box;
}

// The extent of what a stretchy operator at `op` acts on: the children
// after it up to a relation, punctuation, running text or a wide space.
// Other large operators on the way share the integrand and do not count,
// so the signs of an iterated integral are all of one height.
Box Typesetter::integrand(const std::vector<RowChild>& laid, const JsonValue::Array& children, size_t op) const {
  Box box;
  for (size_t i = op + 1; i < children.size(); ++i) {
    Kind k = laid[i].kind;
    if (k == Kind::Relation || k == Kind::Punctuation || k == Kind::Keyword || k == Kind::Text ||
        math_is_wide_space(children[i]))
      break;
    if (k == Kind::LargeOp) continue;
    box.ascent = std::max(box.ascent, laid[i].box.ascent);
    box.descent = std::max(box.descent, laid[i].box.descent);
  }
  return box;
}

Box Typesetter::space(const JsonValue& em, float size) {
  std::optional<double> value = parse_decimal_literal(em.text());
  double clamped = value && std::isfinite(*value) ? std::clamp(*value, -1.0 * kMaxSpaceEm, 1.0 * kMaxSpaceEm) : 0.0;
  return {static_cast<float>(clamped) * size, 0, 0};
}

void Typesetter::note_missing(char32_t c) {
  if (std::find(out_.missing.begin(), out_.missing.end(), c) == out_.missing.end()) out_.missing.push_back(c);
}

// One glyph run. Each code point is looked up without the font's fallback
// so that a lacking glyph is noted; the run is still measured and drawn with
// the fallback glyph the painter will use.
Box Typesetter::text(std::string_view family, std::string_view text, float size, Ink* ink_out) {
  if (text.empty()) return {};
  ImFont* font = fonts_ ? fonts_(family, size) : nullptr;
  MathGlyphRun run{font, size, 0, 0, {}};
  run.text.reserve(text.size());
  const float scale = font && font->FontSize > 0 ? size / font->FontSize : 0;
  float pen = 0, right = 0, top = 0, bottom = 0;
  bool inked = false;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::decode_at(text, pos);
    bool drawable = c >= 0x20 && !(c >= 0x7F && c < 0xA0) && c <= 0xFFFF;
    const ImFontGlyph* glyph = font && drawable ? font->FindGlyphNoFallback(static_cast<ImWchar>(c)) : nullptr;
    if (!glyph) note_missing(c);
    if (!drawable) c = 0xFFFD;  // the painter must never meet a line break or a code point it cannot hold
    unicode::append_utf8(run.text, c);
    if (!font) continue;
    if (!glyph) glyph = font->FindGlyph(static_cast<ImWchar>(c));
    if (!glyph) continue;
    if (glyph->Visible) {
      float t = glyph->Y0 - font->Ascent, b = glyph->Y1 - font->Ascent;
      top = inked ? std::min(top, t) : t;
      bottom = inked ? std::max(bottom, b) : b;
      right = std::max(right, pen + glyph->X1 * scale);
      inked = true;
    }
    pen += glyph->AdvanceX * scale;
  }
  Box box{std::max(pen, right), 0, 0};
  if (inked) {
    box.ascent = std::max(0.0f, -top * scale);
    box.descent = std::max(0.0f, bottom * scale);
  }
  if (ink_out) *ink_out = {top * scale, bottom * scale, inked};
  if (font) out_.items.runs.push_back(std::move(run));
  return box;
}

// An operator text; an arrow in a script is set larger than the script,
// up to the formula's size, and centred on the script's axis, so that it
// stays an arrow and not a dash.
Box Typesetter::operator_text(std::string_view t, float size) {
  if (!(size < formula_size_) || !is_arrow(t)) return text(kMathFamily, t, size);
  const float arrow_size = std::min(kArrowInScript * size, formula_size_);
  Mark m = mark();
  Ink ink;
  Box b = text(kMathFamily, t, arrow_size, &ink);
  if (!ink.inked) return b;
  float dy = -axis(size) - (ink.top + ink.bottom) / 2;
  shift(m, 0, dy);
  return {b.width, std::max(0.0f, -(ink.top + dy)), std::max(0.0f, ink.bottom + dy)};
}

Box Typesetter::scripts(const JsonValue& base, const JsonValue* sup, const JsonValue* sub, float size, int depth) {
  if (sup && is_prime_node(*sup)) return primes(base, *sup, sub, size, depth);
  if (sub && !sup && !beside_ && is_limit_name(base)) return limit_under(base, *sub, size, depth);
  Box b = node(base, size, depth + 1);
  const float ss = script_size(size);
  Mark m_sup = mark();
  Box p = sup ? node(*sup, ss, depth + 1) : Box{};
  Mark m_sub = mark();
  Box q = sub ? node(*sub, ss, depth + 1) : Box{};
  float up = std::max({0.42f * size, b.ascent - 0.3f * size, p.descent + 0.28f * size});
  float down = std::max({0.2f * size, b.descent + 0.05f * size, q.ascent - 0.5f * size});
  if (sup && sub) {
    float gap = (up - p.descent) - (q.ascent - down);
    if (gap < 0.1f * size) down += 0.1f * size - gap;
  }
  float x = b.width + 0.04f * size;
  shift(m_sup, m_sub, x, -up);
  shift(m_sub, x, down);
  Box box{x + std::max(sup ? p.width : 0, sub ? q.width : 0) + 0.03f * size, b.ascent, b.descent};
  if (sup) box.ascent = std::max(box.ascent, up + p.ascent);
  if (sub) box.descent = std::max(box.descent, down + q.descent);
  return box;
}

// The prime glyph is already a small raised mark: it keeps the base's size
// and its own height above the baseline, lifted only so that its top is
// level with a taller base's top, and it sits close to the base.
Box Typesetter::primes(const JsonValue& base, const JsonValue& sup, const JsonValue* sub, float size, int depth) {
  Box b = node(base, size, depth + 1);
  Mark m_prime = mark();
  const std::string* marks = leaf_text(sup, {"o", "i", "n", "p"});
  Ink ink;
  Box p = text(kMathFamily, marks ? *marks : std::string_view(), size, &ink);
  Mark m_sub = mark();
  const float ss = script_size(size);
  Box q = sub ? node(*sub, ss, depth + 1) : Box{};
  const float lift = ink.inked ? std::max(0.0f, b.ascent + ink.top) : 0;
  const float x = b.width + 0.02f * size;
  const float down = std::max({0.2f * size, b.descent + 0.05f * size, q.ascent - 0.5f * size});
  shift(m_prime, m_sub, x, -lift);
  shift(m_sub, x, down);
  Box box{x + std::max(p.width, sub ? q.width : 0) + 0.03f * size, std::max(b.ascent, p.ascent + lift), b.descent};
  if (sub) box.descent = std::max(box.descent, down + q.descent);
  return box;
}

// "lim" in a display formula: the subscript at script size, centred under it.
Box Typesetter::limit_under(const JsonValue& base, const JsonValue& sub, float size, int depth) {
  Mark m_base = mark();
  Box b = node(base, size, depth + 1);
  Mark m_sub = mark();
  Box q = node(sub, script_size(size), depth + 1);
  const float w = std::max(b.width, q.width);
  const float drop = b.descent + 0.12f * size + q.ascent;
  shift(m_base, m_sub, (w - b.width) / 2, 0);
  shift(m_sub, (w - q.width) / 2, drop);
  return {w, b.ascent, std::max(b.descent, drop + q.descent)};
}

Typesetter::Limits Typesetter::limits(const JsonValue* lower, const JsonValue* upper, float size, int depth) {
  const float ls = script_size(size);
  Limits l;
  l.m_up = mark();
  if (upper) l.up = node(*upper, ls, depth + 1);
  l.m_lo = mark();
  if (lower) l.lo = node(*lower, ls, depth + 1);
  l.m_end = mark();
  return l;
}

Box Typesetter::large_op(std::string_view symbol, const JsonValue* lower, const JsonValue* upper, float size,
                         int depth) {
  if (std::optional<IntegralSign> sign = stroked_integral(symbol)) return integral(*sign, lower, upper, size, depth);
  Mark m_sym = mark();
  Box s = text(kMathFamily, symbol, 1.5f * size);
  // the symbol is centred on the math axis
  float raise = axis(size) - (s.ascent - s.descent) / 2;
  float sa = s.ascent + raise, sd = s.descent - raise;
  const auto [up, lo, m_up, m_lo, m_end] = limits(lower, upper, size, depth);
  Box box;
  if (beside_ || is_integral(symbol)) {
    float x = s.width + 0.05f * size;
    float u = sa - 0.6f * up.ascent, d = sd;
    float gap = (u - up.descent) - (lo.ascent - d);
    if (upper && lower && gap < 0.1f * size) {
      u += (0.1f * size - gap) / 2;
      d += (0.1f * size - gap) / 2;
    }
    shift(m_sym, m_up, 0, -raise);
    shift(m_up, m_lo, x, -u);
    shift(m_lo, m_end, x, d);
    box = {x + std::max(up.width, lo.width), std::max(sa, u + up.ascent), std::max(sd, d + lo.descent)};
  } else {
    const float gap = 0.1f * size;
    float w = std::max({s.width, up.width, lo.width});
    shift(m_sym, m_up, (w - s.width) / 2, -raise);
    shift(m_up, m_lo, (w - up.width) / 2, -(sa + gap + up.descent));
    shift(m_lo, m_end, (w - lo.width) / 2, sd + gap + lo.ascent);
    box = {w, upper ? sa + gap + up.descent + up.ascent : sa, lower ? sd + gap + lo.ascent + lo.descent : sd};
  }
  box.ascent = std::max(box.ascent, 0.0f);
  box.descent = std::max(box.descent, 0.0f);
  return box;
}

// The sign is centred on the math axis and reaches past its integrand; in
// a display formula it is at least about twice the height of the text. The
// upper limit stands beside its top, the lower beside its foot, further
// left as the stem slants.
Box Typesetter::integral(IntegralSign sign, const JsonValue* lower, const JsonValue* upper, float size, int depth) {
  const float a = axis(size);
  float half = (beside_ ? kTextIntegralHalf : kDisplayIntegralHalf) * size;
  if (integrand_)
    half = std::max(half, std::max(integrand_->ascent - a, integrand_->descent + a) + kIntegralOvershoot * size);
  integrand_.reset();
  const auto [up, lo, m_up, m_lo, m_end] = limits(lower, upper, size, depth);

  // limits taller than the sign are kept apart by moving them outwards
  float up_base = -(a + half) + up.ascent, lo_base = half - a - lo.descent;
  const float gap = (lo_base - lo.ascent) - (up_base + up.descent);
  if (upper && lower && gap < 0.1f * size) {
    up_base -= (0.1f * size - gap) / 2;
    lo_base += (0.1f * size - gap) / 2;
  }
  IntegralGeometry g = integral_geometry(sign, -(a + half), half - a, size, thickness_);
  add_integral(out_.items, g, 0);
  const float space = 0.08f * size;
  const float up_x = g.width + space;
  const float lo_x = g.clear_right_below(lo_base - lo.ascent) + space;
  shift(m_up, m_lo, up_x, up_base);
  shift(m_lo, m_end, lo_x, lo_base);
  Box box{g.width, a + half + g.thick / 2, std::max(0.0f, half - a + g.thick / 2)};
  if (upper) {
    box.width = std::max(box.width, up_x + up.width);
    box.ascent = std::max(box.ascent, up.ascent - up_base);
  }
  if (lower) {
    box.width = std::max(box.width, lo_x + lo.width);
    box.descent = std::max(box.descent, lo_base + lo.descent);
  }
  return box;
}

// The rule lies on the math axis; the parts keep a gap from it and are centred.
Box Typesetter::fraction(const JsonValue& num, const JsonValue& den, float size, int depth) {
  const float ps = fraction_part_size(size), a = axis(size), t = thickness_;
  const float gap = 0.12f * size, pad = 0.08f * size;
  Mark m_num = mark();
  Box n = node(num, ps, depth + 1);
  Mark m_den = mark();
  Box d = node(den, ps, depth + 1);
  float w = std::max(n.width, d.width) + 2 * pad;
  float num_rise = a + t / 2 + gap + n.descent;
  float den_drop = d.ascent + gap + t / 2 - a;
  shift(m_num, m_den, (w - n.width) / 2, -num_rise);
  shift(m_den, (w - d.width) / 2, den_drop);
  add_polyline(out_.items, {ImVec2(pad / 2, -a), ImVec2(w - pad / 2, -a)}, t);
  return {w, num_rise + n.ascent, std::max(0.0f, den_drop + d.descent)};
}

// Fences grow evenly about the math axis until they clear the content, and
// are never shorter than a plain parenthesis.
Box Typesetter::delimited(std::string_view left, const JsonValue& content, std::string_view right, float size,
                          int depth) {
  const float a = axis(size), inner = 0.06f * size, outer = 0.03f * size;
  Mark m_content = mark();
  Box c = node(content, size, depth + 1);
  Mark m_end = mark();
  float half = std::max(std::max(c.ascent - a, c.descent + a) + 0.06f * size, 0.4f * size);
  float top = -(a + half), bottom = half - a;
  float x = outer;
  float lw = fence(left, x, size, top, bottom);
  if (lw > 0) x += lw + inner;
  shift(m_content, m_end, x, 0);
  x += c.width;
  float rw = fence(right, x + inner, size, top, bottom);
  if (rw > 0) x += inner + rw;
  return {x + outer, std::max(c.ascent, a + half), std::max(c.descent, half - a)};
}

// Draws one fence text at x between top and bottom and returns its width;
// a text that names no stroked fence is set as a glyph centred on the axis.
float Typesetter::fence(std::string_view text, float x, float size, float top, float bottom) {
  if (text.empty()) return 0;
  if (std::optional<Fence> f = stroked_fence(text)) {
    float w = fence_width(f->shape, size);
    add_fence(out_.items, *f, x, w, top, bottom, thickness_);
    return w;
  }
  Mark m = mark();
  Box g = this->text(kMathFamily, text, size);
  shift(m, x, (top + bottom) / 2 + (g.ascent - g.descent) / 2);
  return g.width;
}

Box Typesetter::radical(const JsonValue& content, float size, int depth) {
  const float t = thickness_;
  Mark m = mark();
  Box c = node(content, size, depth + 1);
  float top = -(std::max(c.ascent, 0.7f * size) + 0.12f * size);
  float bottom = std::max(c.descent, 0.0f) + 0.08f * size;
  float bar_x = 0.55f * size + t;
  float content_x = bar_x + 0.08f * size;
  float bar_end = content_x + c.width + 0.08f * size;
  shift(m, content_x, 0);
  add_radical(out_.items, bar_x, bar_end, top, bottom, size, t);
  return {bar_end + t, -top + t, bottom + t};
}

// The accent's ink sits a small gap above the node, never lower than a
// lower-case letter's height, centred over the node.
Box Typesetter::accent(std::string_view accent, const JsonValue& base, float size, int depth) {
  Mark m_base = mark();
  Box n = node(base, size, depth + 1);
  Mark m_acc = mark();
  Ink ink;
  Box ab = text(kMathFamily, accent, fraction_part_size(size), &ink);
  if (!ink.inked) return n;
  float w = std::max(n.width, ab.width);
  float dy = -(std::max(n.ascent, 0.5f * size) + 0.06f * size) - ink.bottom;
  shift(m_base, m_acc, (w - n.width) / 2, 0);
  shift(m_acc, (w - ab.width) / 2, dy);
  return {w, std::max(n.ascent, -(ink.top + dy)), n.descent};
}

// One to three texts stacked in a column, four in two rows of two; every
// row is at least as tall as a line of digits, and the block is centred on
// the math axis.
Box Typesetter::texts(const JsonValue::Array& a, float size) {
  const size_t n = a.size() - 1;
  if (n < 1 || n > 4) return skip();
  for (size_t i = 1; i <= n; ++i)
    if (!a[i].is_string()) return skip();
  const size_t cols = n == 4 ? 2 : 1, rows = n == 4 ? 2 : n;
  const float row_gap = 0.25f * size, col_gap = 1.0f * size, a_axis = axis(size);
  Mark marks[5];
  Box cells[4];
  float row_asc[4] = {}, row_desc[4] = {}, col_w[2] = {};
  for (size_t i = 0; i < n; ++i) {
    marks[i] = mark();
    cells[i] = text(kMathFamily, a[i + 1].text(), size);
    size_t r = i / cols, c = i % cols;
    row_asc[r] = std::max({row_asc[r], cells[i].ascent, 0.73f * size});
    row_desc[r] = std::max({row_desc[r], cells[i].descent, 0.2f * size});
    col_w[c] = std::max(col_w[c], cells[i].width);
  }
  marks[n] = mark();
  float height = row_gap * static_cast<float>(rows - 1);
  for (size_t r = 0; r < rows; ++r) height += row_asc[r] + row_desc[r];
  float y = -(a_axis + height / 2);
  for (size_t r = 0; r < rows; ++r) {
    float baseline = y + row_asc[r];
    float x = 0;
    for (size_t c = 0; c < cols; ++c) {
      size_t i = r * cols + c;
      shift(marks[i], marks[i + 1], x + (col_w[c] - cells[i].width) / 2, baseline);
      x += col_w[c] + col_gap;
    }
    y = baseline + row_desc[r] + row_gap;
  }
  float width = col_w[0] + (cols == 2 ? col_gap + col_w[1] : 0);
  return {width, a_axis + height / 2, std::max(0.0f, height / 2 - a_axis)};
}

void Typesetter::shift(const Mark& from, const Mark& to, float dx, float dy) {
  MathItems& it = out_.items;
  for (size_t i = from.runs; i < to.runs; ++i) {
    it.runs[i].x += dx;
    it.runs[i].y += dy;
  }
  for (size_t i = from.points; i < to.points; ++i) {
    it.points[i].x += dx;
    it.points[i].y += dy;
  }
}

float Typesetter::measure_axis(float size) {
  ImFont* font = fonts_ ? fonts_(kMathFamily, size) : nullptr;
  const ImFontGlyph* plus = font ? font->FindGlyphNoFallback('+') : nullptr;
  if (!plus || font->FontSize <= 0) return axis_em_;
  return (font->Ascent - (plus->Y0 + plus->Y1) / 2) / font->FontSize;
}

}  // namespace

bool math_is_wide_space(const JsonValue& node) {
  if (!node.is_array() || node.items().size() != 2) return false;
  const JsonValue& tag = node.items()[0];
  const JsonValue& em = node.items()[1];
  if (!tag.is_string() || tag.text() != "s" || !em.is_number()) return false;
  std::optional<double> value = parse_decimal_literal(em.text());
  return value && *value >= kWideSpaceEm;
}

MathLayout math_layout(const MathFonts& fonts, ImU32 ink, const JsonValue& node, const MathStyle& style) {
  MathLayout out;
  out.size = style.size;
  out.ink = ink;
  if (!(style.size > 0 && style.size <= kMaxSize)) return out;
  float base = style.base_size > 0 && style.base_size <= kMaxSize ? style.base_size : style.size;
  Typesetter setter(fonts, out, style, base);
  Box box = setter.node(node, style.size, 1);
  out.width = box.width;
  out.ascent = box.ascent;
  out.descent = box.descent;
  return out;
}

void math_paint(ImDrawList* painter, float x, float baseline_y, const MathItems& items, ImU32 ink) {
  if (!painter) return;
  for (const MathGlyphRun& run : items.runs) {
    if (!run.font || run.font->FontSize <= 0 || run.text.empty()) continue;
    float top = baseline_y + run.y - run.font->Ascent * run.size / run.font->FontSize;
    painter->AddText(run.font, run.size, ImVec2(x + run.x, top), ink, run.text.data(),
                     run.text.data() + run.text.size());
  }
  for (const MathStroke& s : items.strokes) {
    if (static_cast<size_t>(s.first) + s.count > items.points.size()) continue;
    for (uint32_t i = 0; i < s.count; ++i) {
      ImVec2 p = items.points[s.first + i];
      painter->PathLineTo(ImVec2(x + p.x, baseline_y + p.y));
    }
    painter->PathStroke(ink, ImDrawFlags_None, s.thickness);
  }
}

}  // namespace ko::desktop
