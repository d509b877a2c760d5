// A function of t written as a finite sum of exponential-polynomial terms
// c t^n e^(s t), decomposed exactly over symbolic constants and converted to
// doubles only at the end.
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "handwritten/differential_equations/diffeq.h"
#include "py/ops.h"
#include "sym/eval.h"
#include "sym/read/helper_reader.h"

namespace ko::hw {

namespace {

using sym::Expr;

// The value c · k · e^p · e^(i φ) · i^q · t^n · e^((a + i b) t).
struct ExpoTerm {
  mpq_class c = 1;
  Expr k = sym::sym_one();
  Expr a = sym::sym_zero();
  Expr b = sym::sym_zero();
  Expr p = sym::sym_zero();
  Expr phi = sym::sym_zero();
  uint32_t n = 0;
  uint8_t q = 0;
};

using TermList = std::vector<ExpoTerm>;
// A term list, or the refusal text that the caller passes on.
using Terms = std::variant<TermList, std::string>;
using OneTerm = std::variant<ExpoTerm, std::string>;

constexpr const char* kGeneral = "supported: sums of c t^n e^{a t} sin/cos/sinh/cosh(b t)";
constexpr const char* kNotLinear = "supported: sums of c t^n e^{a t} sin/cos(b t) (an exponent not linear in t)";
constexpr const char* kPowerTooHigh = "powers of t up to 12 are supported";

constexpr int kMaxDepth = 64;
constexpr size_t kMaxTerms = 4000;
constexpr size_t kMaxProductPairs = 16000;
constexpr int64_t kMaxTPower = 400;
constexpr int64_t kMaxConstPower = 64;
constexpr uint32_t kMaxReportedPower = 12;

bool mentions_t(const Expr& e) { return sym::sym_has_symbol(e, "t"); }

std::optional<int64_t> small_integer(const Expr& x) {
  if (!x.is_integer() || !x.rational().get_num().fits_slong_p()) return std::nullopt;
  return int64_t(x.rational().get_num().get_si());
}

// A rational r with 2r a signed 64-bit integer: the whole quarter turns of
// e^(i r π).
std::optional<int64_t> quarter_turns_of(const Expr& operand) {
  mpq_class r;
  if (operand.is(sym::ExprKind::Pi)) {
    r = 1;
  } else if (operand.is_mul() && operand.nargs() == 2) {
    const Expr& f0 = operand.args()[0];
    const Expr& f1 = operand.args()[1];
    if (f0.is(sym::ExprKind::Pi) && f1.is_rational()) r = f1.rational();
    else if (f1.is(sym::ExprKind::Pi) && f0.is_rational()) r = f0.rational();
    else return std::nullopt;
  } else {
    return std::nullopt;
  }
  mpq_class twice = r * 2;
  twice.canonicalize();
  if (twice.get_den() != 1 || !twice.get_num().fits_slong_p()) return std::nullopt;
  return int64_t(twice.get_num().get_si());
}

void expo_normalise(ExpoTerm& t) {
  if (t.k.is_rational()) {
    t.c *= t.k.rational();
    t.k = sym::sym_one();
  }
  std::vector<Expr> kept;
  int64_t w = 0;
  auto examine = [&](const Expr& operand) {
    if (auto turns = quarter_turns_of(operand)) {
      w = int64_t(uint64_t(w) + uint64_t(*turns));
    } else {
      kept.push_back(operand);
    }
  };
  if (t.phi.is_add()) {
    for (const Expr& o : t.phi.args()) examine(o);
  } else {
    examine(t.phi);
  }
  if (w != 0) t.phi = sym::sym_canonical_sum(std::move(kept));
  t.q = uint8_t((uint64_t(t.q) + uint64_t(w)) & 3u);
  if (t.q >= 2) {
    t.c = -t.c;
    t.q = uint8_t(t.q - 2);
  }
}

ExpoTerm normalised(ExpoTerm t) {
  expo_normalise(t);
  return t;
}

// Terms that merge: the same q and n and structurally equal k, a, b, p, φ.
// sym_order is a total order agreeing with sym_eq, so a sorted index finds
// the first earlier term of a class without a quadratic scan.
struct SameClassLess {
  bool operator()(const ExpoTerm* x, const ExpoTerm* y) const {
    if (x->q != y->q) return x->q < y->q;
    if (x->n != y->n) return x->n < y->n;
    for (auto field : {&ExpoTerm::k, &ExpoTerm::a, &ExpoTerm::b, &ExpoTerm::p, &ExpoTerm::phi}) {
      const int o = sym::sym_order(x->*field, y->*field);
      if (o != 0) return o < 0;
    }
    return false;
  }
};

TermList expo_combine(TermList list) {
  TermList out;
  // Reserved in full so that the index's pointers into `out` stay valid.
  out.reserve(list.size());
  std::map<const ExpoTerm*, size_t, SameClassLess> first_of_class;
  for (ExpoTerm& t : list) {
    auto it = first_of_class.find(&t);
    if (it != first_of_class.end()) {
      out[it->second].c += t.c;
      continue;
    }
    out.push_back(std::move(t));
    first_of_class.emplace(&out.back(), out.size() - 1);
  }
  TermList kept;
  kept.reserve(out.size());
  for (ExpoTerm& t : out)
    if (sgn(t.c) != 0) kept.push_back(std::move(t));
  return kept;
}

Terms expo_product(const TermList& l1, const TermList& l2) {
  if (l1.size() * l2.size() > kMaxProductPairs) return std::string(kGeneral);
  TermList out;
  out.reserve(l1.size() * l2.size());
  for (const ExpoTerm& u : l1) {
    for (const ExpoTerm& v : l2) {
      ExpoTerm t;
      t.c = u.c * v.c;
      t.k = sym::sym_canonical_product({u.k, v.k});
      t.a = sym::sym_canonical_sum({u.a, v.a});
      t.b = sym::sym_canonical_sum({u.b, v.b});
      t.p = sym::sym_canonical_sum({u.p, v.p});
      t.phi = sym::sym_canonical_sum({u.phi, v.phi});
      t.n = u.n + v.n;
      t.q = uint8_t(u.q + v.q);
      out.push_back(normalised(std::move(t)));
    }
  }
  TermList merged = expo_combine(std::move(out));
  if (merged.size() > kMaxTerms) return std::string(kGeneral);
  return merged;
}

Terms expo_power(const TermList& l, int64_t m) {
  TermList acc{ExpoTerm{}};
  for (int64_t i = 0; i < m; ++i) {
    Terms next = expo_product(acc, l);
    if (auto* refusal = std::get_if<std::string>(&next)) return std::move(*refusal);
    acc = std::get<TermList>(std::move(next));
  }
  return acc;
}

// e raised to the sum of the terms, which must be linear in t with no
// exponential or phase part of their own.
OneTerm expo_exponentiate(const TermList& l) {
  ExpoTerm out;
  for (const ExpoTerm& t : l) {
    if (!t.a.is_zero() || !t.b.is_zero() || !t.p.is_zero() || !t.phi.is_zero() || t.n > 1)
      return std::string(kNotLinear);
    Expr v = sym::sym_canonical_product({sym::sym_rational(t.c), t.k});
    Expr& field = t.n == 1 ? (t.q == 1 ? out.b : out.a) : (t.q == 1 ? out.phi : out.p);
    field = sym::sym_canonical_sum({field, std::move(v)});
  }
  return normalised(std::move(out));
}

// 1 / term for a term free of t's powers. A zero coefficient cannot reach
// here (combined lists drop them); it is refused rather than divided by.
OneTerm expo_reciprocal(ExpoTerm t) {
  if (sgn(t.c) == 0) return std::string(kGeneral);
  t.c = 1 / t.c;
  t.k = sym::sym_canonical_power(t.k, sym::sym_minus_one());
  t.a = sym::sym_neg(t.a);
  t.b = sym::sym_neg(t.b);
  t.p = sym::sym_neg(t.p);
  t.phi = sym::sym_neg(t.phi);
  if (t.q == 1) t.c = -t.c;
  return normalised(std::move(t));
}

ExpoTerm expo_scale(ExpoTerm t, const mpq_class& r, uint8_t j) {
  t.c *= r;
  t.q = uint8_t(t.q + j);
  return normalised(std::move(t));
}

TermList scaled_all(const TermList& l, const mpq_class& r, uint8_t j) {
  TermList out;
  out.reserve(l.size());
  for (const ExpoTerm& t : l) out.push_back(expo_scale(t, r, j));
  return out;
}

TermList single(ExpoTerm t) { return TermList{std::move(t)}; }

// e^A and e^B scaled by (ra, ja) and (rb, jb), merged.
Terms exp_pair(const TermList& a, const TermList& b, const mpq_class& ra, uint8_t ja, const mpq_class& rb,
               uint8_t jb) {
  OneTerm e1 = expo_exponentiate(a);
  if (auto* refusal = std::get_if<std::string>(&e1)) return std::move(*refusal);
  OneTerm e2 = expo_exponentiate(b);
  if (auto* refusal = std::get_if<std::string>(&e2)) return std::move(*refusal);
  return expo_combine({expo_scale(std::get<ExpoTerm>(std::move(e1)), ra, ja),
                       expo_scale(std::get<ExpoTerm>(std::move(e2)), rb, jb)});
}

Terms constant_factor(const Expr& e) {
  if (mentions_t(e)) return std::string(kGeneral);
  ExpoTerm t;
  t.k = e;
  return single(normalised(std::move(t)));
}

Terms expo_terms_of(const Expr& e, int depth);

Terms power_terms(const Expr& e, int depth) {
  const Expr& base = e.base();
  const Expr& x = e.exponent();
  if (mentions_t(base)) {
    std::optional<int64_t> m = small_integer(x);
    if (!m) return std::string(kGeneral);
    Terms lt = expo_terms_of(base, depth + 1);
    if (std::holds_alternative<std::string>(lt)) return lt;
    const TermList& l = std::get<TermList>(lt);
    if (*m <= 0) {
      if (l.size() != 1 || l[0].n != 0 || *m < -kMaxTPower) return std::string(kGeneral);
      OneTerm r = expo_reciprocal(l[0]);
      if (auto* refusal = std::get_if<std::string>(&r)) return std::move(*refusal);
      return expo_power(single(std::get<ExpoTerm>(std::move(r))), -*m);
    }
    if (l.empty()) {
      if (*m <= kMaxTPower) return expo_power(l, *m);
      return std::string(kGeneral);
    }
    uint32_t top = 0;
    for (const ExpoTerm& t : l) top = std::max(top, t.n);
    // top·m >= 13 without overflow: any m of 13 or more passes it.
    const bool too_high = top > 0 && (*m > int64_t(kMaxReportedPower) || int64_t(top) * *m > int64_t(kMaxReportedPower));
    if (too_high) return std::string(kPowerTooHigh);
    if (*m > kMaxTPower) return std::string(kGeneral);
    return expo_power(l, *m);
  }
  if (mentions_t(x)) {
    auto bv = sym::sym_to_f64(base, sym::no_symbol_lookup);
    if (!bv.ok() || !(bv.value() > 0.0)) return std::string(kGeneral);
    Expr exponent = sym::sym_mul2(x, sym::sym_apply_func(sym::FuncKind::Log, base));
    Terms lt = expo_terms_of(exponent, depth + 1);
    if (std::holds_alternative<std::string>(lt)) return lt;
    OneTerm r = expo_exponentiate(std::get<TermList>(lt));
    if (auto* refusal = std::get_if<std::string>(&r)) return std::move(*refusal);
    return single(std::get<ExpoTerm>(std::move(r)));
  }
  if (base.is_add()) {
    std::optional<int64_t> m = small_integer(x);
    if (m && *m > 0 && *m <= kMaxConstPower) {
      Terms lt = expo_terms_of(base, depth + 1);
      if (std::holds_alternative<std::string>(lt)) return lt;
      return expo_power(std::get<TermList>(lt), *m);
    }
  }
  return constant_factor(e);
}

Terms function_terms(const Expr& e, int depth) {
  const sym::FuncKind f = e.func();
  using sym::FuncKind;
  if (f != FuncKind::Sin && f != FuncKind::Cos && f != FuncKind::Sinh && f != FuncKind::Cosh && f != FuncKind::Exp)
    return constant_factor(e);
  Terms at = expo_terms_of(e.arg(), depth + 1);
  if (std::holds_alternative<std::string>(at)) return at;
  const TermList& a = std::get<TermList>(at);
  const mpq_class half(1, 2), minus_half(-1, 2), one(1), minus_one(-1);
  switch (f) {
    case FuncKind::Exp: {
      OneTerm r = expo_exponentiate(a);
      if (auto* refusal = std::get_if<std::string>(&r)) return std::move(*refusal);
      return single(std::get<ExpoTerm>(std::move(r)));
    }
    case FuncKind::Sinh: return exp_pair(a, scaled_all(a, minus_one, 0), half, 0, minus_half, 0);
    case FuncKind::Cosh: return exp_pair(a, scaled_all(a, minus_one, 0), half, 0, half, 0);
    case FuncKind::Sin:
      return exp_pair(scaled_all(a, one, 1), scaled_all(a, minus_one, 1), minus_half, 1, half, 1);
    case FuncKind::Cos: return exp_pair(scaled_all(a, one, 1), scaled_all(a, minus_one, 1), half, 0, half, 0);
    default: return constant_factor(e);
  }
}

Terms expo_terms_of(const Expr& e, int depth) {
  if (depth > kMaxDepth) return std::string(kGeneral);
  switch (e.kind()) {
    case sym::ExprKind::Rational: {
      if (e.is_zero()) return TermList{};
      ExpoTerm t;
      t.c = e.rational();
      return single(std::move(t));
    }
    case sym::ExprKind::Pi: {
      ExpoTerm t;
      t.k = e;
      return single(std::move(t));
    }
    case sym::ExprKind::E: {
      ExpoTerm t;
      t.p = sym::sym_one();
      return single(std::move(t));
    }
    case sym::ExprKind::Symbol: {
      if (e.name() != "t") return constant_factor(e);
      ExpoTerm t;
      t.n = 1;
      return single(std::move(t));
    }
    case sym::ExprKind::Add: {
      // Every operand is decomposed before the size is judged, so that an
      // operand's own refusal wins over the term limit.
      std::vector<TermList> parts;
      size_t total = 0;
      for (const Expr& o : e.args()) {
        Terms part = expo_terms_of(o, depth + 1);
        if (std::holds_alternative<std::string>(part)) return part;
        parts.push_back(std::get<TermList>(std::move(part)));
        total += parts.back().size();
      }
      if (total > kMaxTerms) return std::string(kGeneral);
      TermList all;
      all.reserve(total);
      for (TermList& l : parts)
        for (ExpoTerm& t : l) all.push_back(std::move(t));
      return expo_combine(std::move(all));
    }
    case sym::ExprKind::Mul: {
      TermList acc{ExpoTerm{}};
      for (const Expr& o : e.args()) {
        Terms part = expo_terms_of(o, depth + 1);
        if (std::holds_alternative<std::string>(part)) return part;
        Terms next = expo_product(acc, std::get<TermList>(part));
        if (std::holds_alternative<std::string>(next)) return next;
        acc = std::get<TermList>(std::move(next));
      }
      return acc;
    }
    case sym::ExprKind::Pow: return power_terms(e, depth);
    case sym::ExprKind::Func: return function_terms(e, depth);
    case sym::ExprKind::Zoo:
    case sym::ExprKind::Nan: return std::string(kGeneral);
  }
  return constant_factor(e);
}

PyErr err_not_complex() { return PyErr::type("can't convert expression to complex"); }

Result<double> constant_value(const Expr& e) {
  auto v = sym::sym_to_f64(e, sym::no_symbol_lookup);
  if (!v.ok()) return err_not_complex();
  return v.value();
}

// The reported tuple of one term.
PyResult term_tuple(const ExpoTerm& t) {
  if (t.n > kMaxReportedPower) return PyErr::value(kPowerTooHigh);
  const double c = rational_to_double(t.c);
  KO_TRY(double k, constant_value(t.k));
  KO_TRY(double p, constant_value(t.p));
  KO_TRY(double phi, constant_value(t.phi));
  KO_TRY(double a, constant_value(t.a));
  KO_TRY(double b, constant_value(t.b));
  const double big_k = std::exp(p) * (c * k);
  double re = big_k * std::cos(phi);
  double im = phi == 0.0 ? 0.0 : big_k * std::sin(phi);
  if (t.q == 1) {
    const double r = re;
    re = -im;
    im = r;
  }
  std::vector<PyObj> items;
  items.push_back(PyObj::complex(re + 0.0, im + 0.0));
  items.push_back(PyObj::integer(int64_t(t.n)));
  items.push_back(PyObj::complex(a + 0.0, b + 0.0));
  return py_tuple_new(std::move(items));
}

}  // namespace

PyResult expo_terms(const PyObj& f, const PyObj* exact) {
  if (exact && py_truth(*exact)) return PyErr::unsupported("_expo_terms(exact=True)");
  if (!f.is(Kind::Str)) return PyErr::value("the expression is missing");
  const std::vector<std::string> names{"t"};
  KO_TRY(Expr e, sym::parse_helper_expr(str_of(f), names));
  Terms terms = expo_terms_of(e, 0);
  if (auto* refusal = std::get_if<std::string>(&terms)) return PyErr::value(std::move(*refusal));
  const TermList& list = std::get<TermList>(terms);
  if (list.empty()) return PyErr::value("the function is identically zero");
  std::vector<PyObj> out;
  out.reserve(list.size());
  for (const ExpoTerm& t : list) {
    KO_TRY(PyObj tuple, term_tuple(t));
    out.push_back(std::move(tuple));
  }
  return py_list_new(std::move(out));
}

}  // namespace ko::hw
