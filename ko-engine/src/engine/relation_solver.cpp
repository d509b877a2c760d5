#include "engine/relation_solver.h"

#include <cmath>
#include <limits>
#include <set>

#include "engine/text.h"
#include "py/num.h"

namespace ko {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSmallestNormal = 2.2250738585072014e-308;  // 2^-1022

enum class Domain : uint8_t { Any, Nonnegative, Positive };

Domain domain_of(std::string_view sign) {
  if (sign == "nonnegative") return Domain::Nonnegative;
  if (sign == "positive") return Domain::Positive;
  return Domain::Any;
}

bool outside(Domain d, double v) {
  return (d == Domain::Nonnegative && v < 0) || (d == Domain::Positive && v <= 0);
}

double modulus(double re, double im) { return std::hypot(re, im); }
bool finite(Cx z) { return std::isfinite(z.re) && std::isfinite(z.im); }

std::optional<Cx> finite_value(const FormulaExpr& e, const FormulaValues& values) {
  auto z = formula_eval_complex(e, values);
  if (!z.ok() || !finite(*z)) return std::nullopt;
  return *z;
}

// err / |value| of the bounded value; +infinity when it fails or is zero.
double relative_error(const FormulaExpr& e, const FormulaValues& values) {
  auto b = formula_eval(e, values);
  if (!b.ok()) return kInf;
  double m = modulus(b->re, b->im);
  if (!(m > 0)) return kInf;
  return b->err / m;
}

// The form itself when resolved, else its first resolved variant.
const FormulaExpr* resolved_form(const RelationForm& f, const FormulaValues& values) {
  if (formula_resolved(f.form, values)) return &f.form;
  for (const FormulaExpr& v : f.variants)
    if (formula_resolved(v, values)) return &v;
  return nullptr;
}

// What the forms of one solve have found so far.
struct Findings {
  std::optional<double> out_of_range;              // magnitude
  std::optional<std::pair<int, double>> impossible;  // sign, magnitude
  bool cancellation = false;
  std::vector<std::pair<double, double>> accepted;  // value, uncertainty
  std::vector<double> rejected;
};

// No form expression has a finite value: tell overflow from cancellation.
void analyse_overflow(const RelationForm& f, const FormulaValues& values, Domain domain, Findings& found) {
  const FormulaExpr* taken = resolved_form(f, values);
  if (!taken) {
    if (formula_has_log1p(f.form)) found.cancellation = true;
    return;
  }
  auto m = formula_magnitude(*taken, values);
  if (!m || !(*m > 307.0)) return;
  auto s = formula_sign(*taken, values);
  if (!s) {
    found.cancellation = true;
  } else if ((*s < 0 && domain == Domain::Nonnegative) || (*s <= 0 && domain == Domain::Positive)) {
    found.impossible = std::make_pair(*s, *m);
  } else {
    found.out_of_range = *m;
  }
}

// Newton polish of g on the residual sum; returns (value, uncertainty).
std::pair<double, double> newton_polish(const Relation& rel, const std::string& unknown, const FormulaValues& values,
                                        double g) {
  auto R = [&](double t) { return formula_sum_at(rel.residual_terms, values, unknown, t); };
  auto rm = R(g);
  if (!rm) return {g, kInf};
  double m = g;
  double d = std::nan("");
  for (int accepted = 0; accepted < 6; ++accepted) {
    double h = std::max(std::fabs(m), 1e-300) * 1e-7;
    auto plus = R(m + h);
    auto minus = R(m - h);
    if (!plus || !minus) return {g, kInf};
    d = (plus->first - minus->first) / (2 * h);
    if (rm->first == 0 || std::fabs(rm->first) <= 2 * rm->second || d == 0 || !std::isfinite(d)) break;
    double next = m - rm->first / d;
    if (!std::isfinite(next) || std::fabs(next - m) > std::max(std::fabs(m), 1e-300) * 0.001) break;
    auto rn = R(next);
    if (!rn) return {g, kInf};
    if (std::fabs(rn->first) >= std::fabs(rm->first)) break;
    m = next;
    rm = rn;
  }
  double u = d != 0 && std::isfinite(d) ? (rm->second + std::fabs(rm->first)) / std::fabs(d) : kInf;
  return {m, u};
}

// Steps 4 to 12 for one form: what it contributes to the findings.
void try_form(const Relation& rel, const std::string& unknown, const FormulaValues& values, Domain domain,
              const RelationForm& f, Findings& found) {
  auto fv = formula_eval_complex(f.form, values);
  if (!fv.ok()) return;
  const FormulaExpr* cand = nullptr;
  if (finite(*fv)) {
    cand = &f.form;
  } else {
    const FormulaExpr* remembered = nullptr;
    for (const FormulaExpr& v : f.variants) {
      if (finite_value(v, values)) {
        remembered = &v;
        break;
      }
    }
    if (f.alt && finite_value(*f.alt, values)) cand = &*f.alt;
    else cand = remembered;
    if (!cand) {
      analyse_overflow(f, values, domain, found);
      return;
    }
  }

  // Accuracy: the variant with the smallest relative error bound.
  double best = relative_error(*cand, values);
  for (const FormulaExpr& v : f.variants) {
    auto b = formula_eval(v, values);
    if (!b.ok() || !std::isfinite(b->re) || !std::isfinite(b->im)) continue;
    double m = modulus(b->re, b->im);
    if (!(m > 0)) continue;
    double rel_err = b->err / m;
    if (rel_err < best) {
      best = rel_err;
      cand = &v;
    }
  }

  // Trust: an unresolved candidate gives way to a resolved finite variant.
  if (!formula_resolved(*cand, values)) {
    for (const FormulaExpr& v : f.variants) {
      if (formula_resolved(v, values) && finite_value(v, values)) {
        cand = &v;
        break;
      }
    }
  }
  auto cv = formula_eval_complex(*cand, values);
  if (!cv.ok()) return;
  double x = cv->re, y = cv->im;

  // Tiny values.
  if (y == 0 && std::isfinite(x)) {
    if (x != 0 && std::fabs(x) < kSmallestNormal) {
      found.out_of_range = std::log10(std::fabs(x));
      return;
    }
    if (x == 0) {
      if (!formula_resolved(*cand, values) && formula_has_log1p(*cand)) {
        const FormulaExpr* r = resolved_form(f, values);
        if (!r) {
          found.cancellation = true;
          return;
        }
        std::optional<double> m = domain == Domain::Positive ? formula_magnitude(*r, values) : std::nullopt;
        if (m && *m < -307.0) found.out_of_range = *m;
        else found.cancellation = true;
        return;
      }
      if (domain == Domain::Positive) {
        auto m = formula_magnitude(*cand, values);
        if (m && *m < -307.0) {
          found.out_of_range = *m;
          return;
        }
      }
    }
  }

  // Complex candidates contribute nothing.
  if (std::fabs(y) > std::max(std::fabs(x), 1.0) * 1e-9) return;

  // Value and uncertainty.
  auto bounded = formula_eval(*cand, values);
  double g, u;
  if (x != 0 && bounded.ok() && bounded->err >= std::fabs(x)) {
    g = 0;
    u = kInf;
  } else {
    g = x + 0.0;
    if (g == 0) u = kInf;
    else std::tie(g, u) = newton_polish(rel, unknown, values, g);
  }

  if (outside(domain, g)) {
    found.rejected.push_back(g);
    return;
  }

  FormulaValues at = values;
  at.insert_or_assign(unknown, g);
  auto res = relation_residual(rel, at);
  if (!res || !(res->first <= 1e-9 || res->first <= 4 * res->second)) return;
  for (const auto& [a, ua] : found.accepted)
    if (std::fabs(g - a) <= std::max(std::fabs(a), 1.0) * 1e-6) return;
  double cand_err = bounded.ok() && !std::isnan(bounded->err) ? bounded->err : kInf;
  found.accepted.emplace_back(g, std::min(u, cand_err));
}

RelationSolution make(RelationSolution::Type type, std::string name) {
  RelationSolution s;
  s.type = type;
  s.name = std::move(name);
  return s;
}

}  // namespace

// ---- Names ------------------------------------------------------------------------

std::optional<std::string> resolve_relation_name(const std::vector<RelationSymbol>& symbols, const LabelMap& labels,
                                                 std::string_view text) {
  for (const RelationSymbol& s : symbols)
    if (s.name == text) return s.name;

  // The one symbol matching `pred`, or none when none or several match.
  auto only = [&](auto pred) -> std::optional<std::string> {
    const RelationSymbol* hit = nullptr;
    for (const RelationSymbol& s : symbols) {
      if (!pred(s)) continue;
      if (hit) return std::nullopt;
      hit = &s;
    }
    if (!hit) return std::nullopt;
    return hit->name;
  };
  auto count = [&](auto pred) {
    size_t n = 0;
    for (const RelationSymbol& s : symbols)
      if (pred(s)) ++n;
    return n;
  };

  size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    std::string_view kind = text.substr(0, slash);
    std::string_view role = text.substr(slash + 1);
    if (role.empty()) role = "plain";
    return only([&](const RelationSymbol& s) { return s.kind == kind && s.role == role; });
  }

  std::string key = replace_all(unicode::to_lower(trim_white_space(text)), "_", " ");
  std::string kind_key = replace_all(key, " ", "_");
  if (auto hit = only([&](const RelationSymbol& s) { return s.kind == kind_key; })) return hit;

  if (auto label = labels.find(key); label != labels.end()) {
    // Named references, not structured bindings: a lambda may not capture
    // those in every compiler this builds with.
    const std::string& kind = label->second.first;
    const std::string& role = label->second.second;
    auto both = [&](const RelationSymbol& s) { return s.kind == kind && s.role == role; };
    if (count(both) > 0) return only(both);
    return only([&](const RelationSymbol& s) { return s.kind == kind; });
  }

  return only([&](const RelationSymbol& s) { return !s.desc.empty() && unicode::to_lower(s.desc) == key; });
}

// ---- Solving ----------------------------------------------------------------------

RelationSolution solve_relation(const Relation& rel, const std::string& unknown, const FormulaValues& values) {
  for (const RelationSymbol& s : rel.symbols) {
    auto it = values.find(s.name);
    if (it != values.end() && outside(domain_of(s.sign), it->second)) {
      RelationSolution out = make(RelationSolution::Type::GivenSignViolation, s.name);
      out.value = it->second;
      return out;
    }
  }
  const RelationSymbol* sym = find_relation_symbol(rel.symbols, unknown);
  Domain domain = sym ? domain_of(sym->sign) : Domain::Any;
  auto forms = rel.forms.find(unknown);
  if (forms == rel.forms.end() || forms->second.empty()) return make(RelationSolution::Type::NoRealValue, unknown);

  Findings found;
  for (const RelationForm& f : forms->second) try_form(rel, unknown, values, domain, f, found);

  if (found.accepted.size() == 1) {
    auto [a, u] = found.accepted.front();
    if (u < std::fabs(a) || !std::isfinite(u)) {
      RelationSolution out = make(RelationSolution::Type::Solved, unknown);
      out.value = a;
      out.uncertainty = u;
      return out;
    }
    if (domain == Domain::Positive) {
      RelationSolution out = make(RelationSolution::Type::Inadmissible, unknown);
      out.values = {0.0};
      return out;
    }
    RelationSolution out = make(RelationSolution::Type::Solved, unknown);
    out.value = 0;
    out.uncertainty = u;
    return out;
  }
  if (found.accepted.size() > 1) {
    RelationSolution out = make(RelationSolution::Type::Several, unknown);
    for (const auto& [a, u] : found.accepted) out.values.push_back(a);
    return out;
  }
  if (found.out_of_range) {
    RelationSolution out = make(RelationSolution::Type::OutOfRange, unknown);
    out.magnitude = *found.out_of_range;
    return out;
  }
  if (found.impossible) {
    RelationSolution out = make(RelationSolution::Type::ImpossibleMagnitude, unknown);
    out.sign = found.impossible->first;
    out.magnitude = found.impossible->second;
    return out;
  }
  if (found.cancellation) return make(RelationSolution::Type::Cancellation, unknown);
  if (!found.rejected.empty()) {
    RelationSolution out = make(RelationSolution::Type::Inadmissible, unknown);
    out.values = std::move(found.rejected);
    return out;
  }
  return make(RelationSolution::Type::NoRealValue, unknown);
}

std::optional<std::pair<double, double>> relation_residual(const Relation& rel, const FormulaValues& values) {
  double s_re = 0, s_im = 0, err = 0, term_moduli = 0, bounded_moduli = 0;
  for (const FormulaExpr& t : rel.residual_terms) {
    auto b = formula_eval(t, values);
    if (!b.ok() || !std::isfinite(b->re) || !std::isfinite(b->im)) return std::nullopt;
    s_re += b->re;
    s_im += b->im;
    err += b->err;
    term_moduli += modulus(b->re, b->im);
  }
  for (const FormulaExpr& t : rel.residual_bounded) {
    auto v = finite_value(t, values);
    if (!v) return std::nullopt;
    bounded_moduli += modulus(v->re, v->im);
  }
  double c = std::max(term_moduli, bounded_moduli);
  if (c > 0) return std::make_pair(modulus(s_re, s_im) / c, err / c);
  return std::make_pair(0.0, 0.0);
}

// ---- Texts ------------------------------------------------------------------------

std::string magnitude_floor_text(double m) { return num_format_fixed(std::floor(m) + 0.0, 0); }


std::string formula_failure_text(const std::vector<RelationSymbol>& symbols, const KindMap& kinds,
                                 const RelationSolution& solution, const GivenTexts& given) {
  using Type = RelationSolution::Type;
  const RelationSymbol* sym = find_relation_symbol(symbols, solution.name);
  if (!sym) return {};
  std::string what = sym->desc.empty() ? replace_all(sym->kind, "_", " ") : sym->desc;
  const std::string& name = sym->name;
  std::string unit;
  if (auto k = kinds.find(sym->kind); k != kinds.end() && k->second.unit != "1") unit = k->second.unit;
  std::string unit_suffix = unit.empty() ? std::string() : " " + unit;
  Domain domain = domain_of(sym->sign);
  std::string requirement = domain == Domain::Positive      ? "greater than zero"
                            : domain == Domain::Nonnegative ? "zero or more"
                                                            : "valid";
  const std::string closing = "These inputs cannot all hold at once: check each value and its unit.";
  std::string subject = what + " (" + name + ")";

  switch (solution.type) {
    case Type::Solved: return {};
    case Type::GivenSignViolation: {
      auto g = given.find(name);
      std::string as_given = g != given.end() ? g->second : value_with_unit_text(solution.value, unit);
      return subject + " must be " + requirement + ", but it was given as " + as_given + ". Check this input.";
    }
    case Type::Inadmissible:
      if (solution.values.empty()) return {};
      return "with these inputs, " + subject + " would come out as " +
             value_with_unit_text(solution.values.front(), unit) + ", which is impossible: it must be " +
             requirement + ". " + closing;
    case Type::NoRealValue:
      return "with these inputs, no real value of " + subject +
             " satisfies the formula (it would need, for example, the square root or logarithm of a negative "
             "number, or a division by zero). " +
             closing;
    case Type::Several: {
      if (solution.values.empty()) return {};
      uint32_t digits = digits_apart(solution.values, 4);
      std::vector<std::string> texts;
      for (double v : solution.values) texts.push_back(value_with_unit_text(v, unit, digits));
      return "these inputs allow " + std::to_string(solution.values.size()) + " values of " + subject + ": " +
             join_texts(texts, ", ") +
             ". The formula alone cannot choose between them; use a capability or a condition that tells them "
             "apart.";
    }
    case Type::OutOfRange: {
      std::string about = "with these inputs, " + subject + " comes out at about 1e" +
                          magnitude_floor_text(solution.magnitude) + unit_suffix;
      if (solution.magnitude >= 0)
        return about + ", larger than the largest number this program can represent (about 1e308).";
      return about +
             ", smaller than the smallest number this program can represent (about 1e-308): it is effectively "
             "zero.";
    }
    case Type::Cancellation:
      return "with these inputs " + subject +
             " cannot be computed reliably: nearly equal quantities cancel in the formula and no digit of the "
             "result survives in double precision. Check each value and its unit.";
    case Type::ImpossibleMagnitude:
      return "with these inputs, " + subject + " would come out at about " + (solution.sign < 0 ? "-" : "") + "1e" +
             magnitude_floor_text(solution.magnitude) + unit_suffix + ", which is impossible: it must be " +
             requirement + ". " + closing;
  }
  return {};
}

const RelationSymbol* find_relation_symbol(const std::vector<RelationSymbol>& symbols, std::string_view name) {
  for (const RelationSymbol& s : symbols)
    if (s.name == name) return &s;
  return nullptr;
}

std::vector<std::string> names_except(const std::vector<std::string>& names, const std::optional<std::string>& name) {
  std::vector<std::string> out;
  for (const std::string& n : names)
    if (!name || n != *name) out.push_back(n);
  return out;
}

std::vector<std::string> names_with_spaces(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& n : names) out.push_back(replace_all(n, "_", " "));
  return out;
}

std::vector<std::pair<std::string, double>> given_values_of(const std::vector<std::string>& names,
                                                            const FormulaValues& values) {
  std::vector<std::pair<std::string, double>> out;
  out.reserve(names.size());
  for (const std::string& n : names) {
    auto it = values.find(n);
    out.emplace_back(n, it != values.end() ? it->second : std::nan(""));
  }
  return out;
}

std::string kind_unit_text(const KindMap& kinds, std::string_view kind) {
  auto it = kinds.find(std::string(kind));
  return it == kinds.end() ? std::string() : it->second.unit;
}

std::string value_with_unit_text(double value, std::string_view unit, uint32_t digits) {
  std::string out = num_format_sig(value, digits);
  if (!unit.empty()) {
    out += ' ';
    out += unit;
  }
  return out;
}

uint32_t digits_apart(const std::vector<double>& values, uint32_t min_digits) {
  constexpr uint32_t kEnough = 17;  // round-trip digits of a double
  for (uint32_t digits = min_digits; digits < kEnough; ++digits) {
    std::set<std::string> texts;
    for (double v : values) texts.insert(num_format_sig(v, digits));
    if (texts.size() == values.size()) return digits;
  }
  return std::max(min_digits, kEnough);
}

std::vector<std::string> format_values_apart(const std::vector<double>& values) {
  uint32_t digits = digits_apart(values, 6);
  std::vector<std::string> out;
  out.reserve(values.size());
  for (double v : values) out.push_back(num_format_sig(v, digits));
  return out;
}

std::vector<std::string> describe_symbols(const std::vector<std::string>& names,
                                          const std::vector<RelationSymbol>& symbols, const KindMap& kinds) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& n : names) {
    const RelationSymbol* s = find_relation_symbol(symbols, n);
    std::string kind = s ? s->kind : std::string();
    std::string desc = s && !s->desc.empty() ? s->desc : kind;
    out.push_back(n + " (" + desc + ", " + kind_unit_text(kinds, kind) + ")");
  }
  return out;
}

std::vector<std::string> example_assignments(const std::vector<RelationSymbol>& symbols, std::string_view leave_out,
                                             const KindMap& kinds) {
  std::vector<std::string> out;
  for (const RelationSymbol& s : symbols)
    if (s.name != leave_out) out.push_back(s.name + "='... " + kind_unit_text(kinds, s.kind) + "'");
  return out;
}

}  // namespace ko
