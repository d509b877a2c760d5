#include "engine/formula.h"

#include <cmath>
#include <limits>

#include "py/num.h"

namespace ko {

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52
constexpr double kTiny = 2.2250738585072014e-308;  // 2^-1022
constexpr double kLn10 = 2.302585092994046;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

PyErr fail(std::string msg) { return PyErr::value(std::move(msg)); }

// ---- Building -------------------------------------------------------------------

struct FuncName {
  const char* name;
  FormulaFunc func;
};

const FuncName kFuncNames[] = {
    {"sin", FormulaFunc::Sin},     {"cos", FormulaFunc::Cos},       {"tan", FormulaFunc::Tan},
    {"asin", FormulaFunc::Asin},   {"acos", FormulaFunc::Acos},     {"atan", FormulaFunc::Atan},
    {"exp", FormulaFunc::Exp},     {"expm1", FormulaFunc::Expm1},   {"log", FormulaFunc::Log},
    {"log1p", FormulaFunc::Log1p}, {"Abs", FormulaFunc::Abs},       {"sinh", FormulaFunc::Sinh},
    {"cosh", FormulaFunc::Cosh},   {"tanh", FormulaFunc::Tanh},     {"LambertW", FormulaFunc::LambertW},
};

const char* func_name(FormulaFunc f) {
  if (f == FormulaFunc::LambertWLower) return "LambertW";
  for (const auto& fn : kFuncNames)
    if (fn.func == f) return fn.name;
  return "?";
}

// A JSON number that reads as a finite double.
bool finite_number(const JsonValue* v, double* out) {
  if (!v || !v->is_number()) return false;
  double x = json_number_as_double(v->text());
  if (!std::isfinite(x)) return false;
  *out = x;
  return true;
}

FormulaExpr leaf(FormulaExpr::Form form, double a, double b = 0) {
  FormulaExpr e;
  e.form = form;
  e.a = a;
  e.b = b;
  return e;
}

Result<FormulaExpr> build_lambert(const JsonValue& args) {
  if (!args.is_array() || args.items().empty() || args.items().size() > 2)
    return fail("bad LambertW arguments");
  bool lower = false;
  if (args.items().size() == 2) {
    const JsonValue* n = args.items()[1].find("n");
    if (!n || !n->is_number()) return fail("bad LambertW branch");
    double branch = json_number_as_double(n->text());
    if (branch == -1) lower = true;
    else if (branch != 0) return fail("unsupported LambertW branch " + num_format_positional(branch));
  }
  KO_TRY(auto list, formula_list_from_json(args));
  FormulaExpr e;
  e.form = FormulaExpr::Form::Function;
  e.func = lower ? FormulaFunc::LambertWLower : FormulaFunc::LambertW;
  e.children = std::move(list);
  return e;
}

}  // namespace

Result<std::vector<FormulaExpr>> formula_list_from_json(const JsonValue& value) {
  if (!value.is_array()) return fail("bad list");
  std::vector<FormulaExpr> out;
  out.reserve(value.items().size());
  for (const JsonValue& item : value.items()) {
    KO_TRY(FormulaExpr e, formula_from_json(item));
    out.push_back(std::move(e));
  }
  return out;
}

Result<FormulaExpr> formula_from_json(const JsonValue& node) {
  using Form = FormulaExpr::Form;
  if (!node.is_object()) return fail("an expression node must be an object");
  if (const JsonValue* n = node.find("n")) {
    double x;
    if (!finite_number(n, &x)) return fail("bad number");
    return leaf(Form::Number, x);
  }
  if (const JsonValue* k = node.find("k"); k && k->is_string()) {
    if (k->text() == "e") return leaf(Form::Number, 2.718281828459045);
    if (k->text() == "pi") return leaf(Form::Number, kPi);
    return fail("unknown constant " + k->text());
  }
  if (const JsonValue* q = node.find("q"); q && q->is_array()) {
    // The pack always writes both parts; a shorter list is refused rather
    // than read past its end.
    if (q->items().size() < 2) return fail("bad ratio");
    double p = 0, d = 1;
    if (!finite_number(&q->items()[0], &p)) p = 0;
    if (!finite_number(&q->items()[1], &d)) d = 1;
    return leaf(Form::Ratio, p, d);
  }
  if (const JsonValue* c = node.find("c")) {
    if (!c->is_array() || c->items().size() < 2) return fail("bad complex");
    double re = 0, im = 0;
    if (!finite_number(&c->items()[0], &re)) re = 0;
    if (!finite_number(&c->items()[1], &im)) im = 0;
    return leaf(Form::Complex, re, im);
  }
  if (const JsonValue* s = node.find("s")) {
    if (!s->is_string()) return fail("bad symbol");
    FormulaExpr e;
    e.form = Form::Symbol;
    e.name = s->text();
    return e;
  }
  if (const JsonValue* plus = node.find("+")) {
    KO_TRY(auto terms, formula_list_from_json(*plus));
    FormulaExpr e;
    e.form = Form::Sum;
    e.children = std::move(terms);
    return e;
  }
  if (const JsonValue* star = node.find("*")) {
    KO_TRY(auto factors, formula_list_from_json(*star));
    FormulaExpr e;
    e.form = Form::Product;
    e.children = std::move(factors);
    return e;
  }
  if (const JsonValue* pow = node.find("^")) {
    KO_TRY(auto list, formula_list_from_json(*pow));
    if (list.size() < 2) return fail("bad power");
    FormulaExpr e;
    e.form = Form::Power;
    e.children.push_back(std::move(list[list.size() - 2]));
    e.children.push_back(std::move(list.back()));
    return e;
  }
  const JsonValue* f = node.find("f");
  const JsonValue* a = node.find("a");
  if (f && a) {
    std::string name = f->is_string() ? f->text() : std::string();
    if (name == "LambertW") return build_lambert(*a);
    const FuncName* found = nullptr;
    for (const auto& fn : kFuncNames)
      if (name == fn.name) found = &fn;
    if (!found) return fail("unsupported function " + name);
    KO_TRY(auto args, formula_list_from_json(*a));
    FormulaExpr e;
    e.form = Form::Function;
    e.func = found->func;
    e.children = std::move(args);
    return e;
  }
  return fail("unknown expression node");
}

// ---- Complex arithmetic ---------------------------------------------------------

namespace {

double modulus(Cx z) { return std::hypot(z.re, z.im); }

Cx cmul(Cx x, Cx y) {
  if (x.im == 0 && y.im == 0) return {x.re * y.re, 0};
  return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}

Cx clog(Cx z) {
  if (z.re > 0 && z.im == 0) return {std::log(z.re), 0};
  return {std::log(modulus(z)), std::atan2(z.im, z.re)};
}

Cx cexp(Cx z) {
  double m = std::exp(z.re);
  return {m * std::cos(z.im), m * std::sin(z.im)};
}

bool is_integer(double c) { return std::isfinite(c) && c == std::floor(c); }

Cx cpow(Cx z, Cx w) {
  double a = z.re, b = z.im, c = w.re, d = w.im;
  if (b == 0 && d == 0) {
    if (a > 0 || is_integer(c)) return {std::pow(a, c), 0};
    if (a == 0) return {c > 0 ? 0.0 : kInf, 0};
  }
  if (a == 0 && b == 0) return {c > 0 ? 0.0 : std::nan(""), 0};
  Cx L = clog(z);
  if (d == 0 && L.im == 0) return {std::exp(c * L.re), 0};
  double r = std::exp(c * L.re - d * L.im);
  double theta = L.re * d + c * L.im;
  if (theta == 0) return {r, 0};
  return {r * std::cos(theta), r * std::sin(theta)};
}

Cx csin(Cx z) {
  if (z.im == 0) return {std::sin(z.re), 0};
  return {std::sin(z.re) * std::cosh(z.im), std::cos(z.re) * std::sinh(z.im)};
}

Cx ccos(Cx z) {
  if (z.im == 0) return {std::cos(z.re), 0};
  return {std::cos(z.re) * std::cosh(z.im), -std::sin(z.re) * std::sinh(z.im)};
}

Cx ctan(Cx z) {
  Cx s{std::sin(z.re) * std::cosh(z.im), std::cos(z.re) * std::sinh(z.im)};
  Cx c{std::cos(z.re) * std::cosh(z.im), -std::sin(z.re) * std::sinh(z.im)};
  double den = c.re * c.re + c.im * c.im;
  return {(s.re * c.re + s.im * c.im) / den, (s.im * c.re - s.re * c.im) / den};
}

// log(sqrt(1 - z^2) + i z), shared by the complex arcsine and arccosine.
Cx asin_log(Cx z) {
  Cx z2 = cmul(z, z);
  Cx s = cpow({1 - z2.re, 0 - z2.im}, {0.5, 0});
  return clog({s.re - z.im, s.im + z.re});
}

Result<Cx> apply_func(FormulaFunc f, Cx z) {
  double a = z.re, b = z.im;
  bool real = b == 0;
  switch (f) {
    case FormulaFunc::Sin: return csin(z);
    case FormulaFunc::Cos: return ccos(z);
    case FormulaFunc::Tan: return ctan(z);
    case FormulaFunc::Asin: {
      if (real && std::fabs(a) <= 1) return Cx{std::asin(a), 0};
      Cx L = asin_log(z);
      return Cx{L.im, -L.re};
    }
    case FormulaFunc::Acos: {
      if (real && std::fabs(a) <= 1) return Cx{std::acos(a), 0};
      Cx L = asin_log(z);
      return Cx{kPi / 2 - L.im, L.re};
    }
    case FormulaFunc::Atan:
      if (!real) return fail("complex atan");
      return Cx{std::atan(a), 0};
    case FormulaFunc::Exp:
      if (real) return Cx{std::exp(a), 0};
      return cexp(z);
    case FormulaFunc::Expm1: {
      if (real) return Cx{std::expm1(a), 0};
      Cx e = cexp(z);
      return Cx{e.re - 1, e.im};
    }
    case FormulaFunc::Log: return clog(z);
    case FormulaFunc::Log1p:
      if (real && a > -1) return Cx{std::log1p(a), 0};
      return clog({1 + a, b});
    case FormulaFunc::Abs: return Cx{modulus(z), 0};
    case FormulaFunc::Sinh: return Cx{std::sinh(a), 0};
    case FormulaFunc::Cosh: return Cx{std::cosh(a), 0};
    case FormulaFunc::Tanh: return Cx{std::tanh(a), 0};
    case FormulaFunc::LambertW:
    case FormulaFunc::LambertWLower: {
      if (std::fabs(b) > std::max(std::fabs(a), 1.0) * 1e-12) return fail("LambertW of a complex number");
      KO_TRY(double w, lambert_w(a, f == FormulaFunc::LambertWLower));
      return Cx{w, 0};
    }
  }
  return fail("unsupported function");
}

PyErr no_argument(const FormulaExpr& e) { return fail(std::string(func_name(e.func)) + " has no argument"); }

bool is_cube_root_exponent(const FormulaExpr& exponent) {
  return exponent.form == FormulaExpr::Form::Ratio && exponent.b == 3 && (exponent.a == 1 || exponent.a == -1);
}

// base^(p/3) for p = +-1: the real cube root for a real base >= 0.
Cx cube_root_power(Cx base, double p) {
  if (base.im == 0 && base.re >= 0) {
    double r = std::cbrt(base.re);
    return {p > 0 ? r : 1 / r, 0};
  }
  return cpow(base, {p / 3, 0});
}

const FormulaExpr* first_arg(const FormulaExpr& e) { return e.children.empty() ? nullptr : &e.children[0]; }

}  // namespace

// ---- Plain evaluation -----------------------------------------------------------

Result<Cx> formula_eval_complex(const FormulaExpr& e, const FormulaValues& values) {
  using Form = FormulaExpr::Form;
  switch (e.form) {
    case Form::Number: return Cx{e.a, 0};
    case Form::Ratio: return Cx{e.a / e.b, 0};
    case Form::Complex: return Cx{e.a, e.b};
    case Form::Symbol: {
      auto it = values.find(e.name);
      if (it == values.end()) return fail("no value for " + e.name);
      return Cx{it->second, 0};
    }
    case Form::Sum: {
      Cx s{0, 0};
      for (const FormulaExpr& t : e.children) {
        KO_TRY(Cx v, formula_eval_complex(t, values));
        s.re += v.re;
        s.im += v.im;
      }
      return s;
    }
    case Form::Product: {
      Cx p{1, 0};
      for (const FormulaExpr& f : e.children) {
        KO_TRY(Cx v, formula_eval_complex(f, values));
        p = cmul(p, v);
      }
      return p;
    }
    case Form::Power: {
      const FormulaExpr& base = e.children[0];
      const FormulaExpr& exponent = e.children[1];
      KO_TRY(Cx b, formula_eval_complex(base, values));
      if (is_cube_root_exponent(exponent)) return cube_root_power(b, exponent.a);
      KO_TRY(Cx x, formula_eval_complex(exponent, values));
      return cpow(b, x);
    }
    case Form::Function: {
      const FormulaExpr* arg = first_arg(e);
      if (!arg) return no_argument(e);
      if (e.func == FormulaFunc::Log && arg->form == Form::Power) {
        // log(b^x) = x ln b for a positive real base keeps the magnitude
        // of powers whose value overflows.
        KO_TRY(Cx b, formula_eval_complex(arg->children[0], values));
        KO_TRY(Cx x, formula_eval_complex(arg->children[1], values));
        if (b.re > 0 && b.im == 0 && x.im == 0) return Cx{x.re * std::log(b.re), 0};
        return clog(cpow(b, x));
      }
      KO_TRY(Cx z, formula_eval_complex(*arg, values));
      return apply_func(e.func, z);
    }
  }
  return fail("unknown expression node");
}

// ---- Evaluation with an error bound ---------------------------------------------

namespace {

// min(x, y) where a NaN y yields x.
double min_nan_second(double x, double y) {
  if (std::isnan(y)) return x;
  return y < x ? y : x;
}

double propagated_bound(FormulaFunc f, BoundedCx a, Cx r) {
  double ea = a.err;
  double rm = modulus(r);
  switch (f) {
    case FormulaFunc::Tan: return ea * (rm * rm + 1);
    case FormulaFunc::Asin:
    case FormulaFunc::Acos:
      return min_nan_second(ea / std::max(std::sqrt(std::fabs(1 - a.re * a.re)), kTiny), std::sqrt(2 * ea));
    case FormulaFunc::Atan: return ea / (a.re * a.re + 1);
    case FormulaFunc::Exp: return ea * rm;
    case FormulaFunc::Expm1: return ea * std::max(rm + 1, std::exp(a.re));
    case FormulaFunc::Log: return ea / modulus({a.re, a.im});
    case FormulaFunc::Log1p: return ea / std::max(std::fabs(a.re + 1), kTiny);
    case FormulaFunc::Sinh:
    case FormulaFunc::Cosh: return ea * std::cosh(a.re);
    case FormulaFunc::LambertW:
    case FormulaFunc::LambertWLower: {
      double w = r.re;
      return min_nan_second(ea / std::max(std::fabs((w + 1) * std::exp(w)), kTiny),
                            std::sqrt(5.43656365691809 * ea));
    }
    case FormulaFunc::Sin:
    case FormulaFunc::Cos:
    case FormulaFunc::Abs:
    case FormulaFunc::Tanh: return ea;
  }
  return ea;
}

// Product factors kept on the stack for the usual short products.
class FactorList {
 public:
  void push(double m, double err) {
    if (n_ < kInline) {
      mod_[n_] = m;
      err_[n_] = err;
    } else {
      more_.emplace_back(m, err);
    }
    ++n_;
  }
  size_t size() const { return n_; }
  double mod(size_t i) const { return i < kInline ? mod_[i] : more_[i - kInline].first; }
  double err(size_t i) const { return i < kInline ? err_[i] : more_[i - kInline].second; }

 private:
  static constexpr size_t kInline = 8;
  double mod_[kInline];
  double err_[kInline];
  std::vector<std::pair<double, double>> more_;
  size_t n_ = 0;
};

}  // namespace

Result<BoundedCx> formula_eval(const FormulaExpr& e, const FormulaValues& values) {
  using Form = FormulaExpr::Form;
  switch (e.form) {
    case Form::Number:
    case Form::Ratio:
    case Form::Complex:
    case Form::Symbol: {
      KO_TRY(Cx v, formula_eval_complex(e, values));
      return BoundedCx{v.re, v.im, modulus(v) * kEps};
    }
    case Form::Sum: {
      BoundedCx s{0, 0, 0};
      double mod_sum = 0;
      for (const FormulaExpr& t : e.children) {
        KO_TRY(BoundedCx v, formula_eval(t, values));
        s.re += v.re;
        s.im += v.im;
        s.err += v.err;
        mod_sum += modulus({v.re, v.im});
      }
      s.err += kEps * mod_sum;
      return s;
    }
    case Form::Product: {
      Cx p{1, 0};
      FactorList factors;
      for (const FormulaExpr& f : e.children) {
        KO_TRY(BoundedCx v, formula_eval(f, values));
        p = cmul(p, {v.re, v.im});
        factors.push(modulus({v.re, v.im}), v.err);
      }
      double relative = kEps;
      double absolute = 0;
      for (size_t i = 0; i < factors.size(); ++i) {
        if (factors.mod(i) > 0) {
          relative += factors.err(i) / factors.mod(i);
        } else {
          double others = factors.err(i);
          for (size_t j = 0; j < factors.size(); ++j)
            if (j != i) others *= factors.mod(j);
          absolute += others;
        }
      }
      return BoundedCx{p.re, p.im, modulus(p) * relative + absolute};
    }
    case Form::Power: {
      const FormulaExpr& exponent = e.children[1];
      KO_TRY(BoundedCx b, formula_eval(e.children[0], values));
      KO_TRY(BoundedCx x, formula_eval(exponent, values));
      Cx r = is_cube_root_exponent(exponent) ? cube_root_power({b.re, b.im}, exponent.a)
                                             : cpow({b.re, b.im}, {x.re, x.im});
      double bm = modulus({b.re, b.im});
      if (x.re < 0 && bm <= b.err) return BoundedCx{r.re, r.im, kInf};
      double rm = modulus(r);
      double err = rm * kEps;
      if (bm > 0) err += rm * (x.err * std::fabs(std::log(bm)) + modulus({x.re, x.im}) * b.err / bm);
      if (bm == 0 && b.err > 0) err += std::pow(b.err, std::max(x.re, 0.0));
      return BoundedCx{r.re, r.im, err};
    }
    case Form::Function: {
      const FormulaExpr* arg = first_arg(e);
      if (!arg) return no_argument(e);
      KO_TRY(BoundedCx a, formula_eval(*arg, values));
      Cx r;
      if (e.func == FormulaFunc::Log && arg->form == Form::Power) {
        KO_TRY(Cx v, formula_eval_complex(e, values));
        r = v;
      } else {
        KO_TRY(Cx v, apply_func(e.func, {a.re, a.im}));
        r = v;
      }
      return BoundedCx{r.re, r.im, propagated_bound(e.func, a, r) + 2 * kEps * modulus(r)};
    }
  }
  return fail("unknown expression node");
}

// ---- Lambert W ------------------------------------------------------------------

Result<double> lambert_w(double x, bool lower) {
  if (std::isnan(x)) return fail("LambertW of NaN");
  // 1 + e x with the low part of e added separately.
  double t = (1.4456468917292502e-16 * x) + (2.718281828459045 * x + 1);
  if (t < 0) {
    if (t >= -1.7763568394002505e-15) return -1.0;  // -2^-49: the branch point
    return fail("LambertW below -1/e has no real value");
  }
  if (lower && x >= 0) return fail("the lower branch of LambertW is real only for -1/e <= x < 0");
  if (x == 0) return 0.0;
  if (x == kInf) return kInf;
  double p = std::sqrt(2 * t);
  auto series = [](double u) {
    return -1 + u - u * u / 3 + (11.0 / 72.0) * u * u * u - (43.0 / 540.0) * u * u * u * u;
  };
  double w;
  if (lower) {
    if (p < 0.001) return series(-p);
    if (p < 0.5) {
      w = series(-p);
    } else {
      double l1 = std::log(-x), l2 = std::log(-l1);
      w = l1 - l2 + l2 / l1;
    }
  } else {
    if (p < 0.001) return series(p);
    if (p < 0.5) {
      w = series(p);
    } else if (x < 3) {
      w = std::log(1 + x);
    } else {
      double l1 = std::log(x), l2 = std::log(l1);
      w = l1 - l2 + l2 / l1;
    }
  }
  for (int i = 0; i < 64; ++i) {
    double ew = std::exp(w);
    double f = w * ew - x;
    double d = ew * (w + 1) - (w + 2) * f / (2 * (w + 1));
    if (d == 0 || !std::isfinite(d)) break;
    double step = f / d;
    w -= step;
    if (std::fabs(step) <= (std::fabs(w) + 1) * 8.881784197001252e-16) return w;  // 2^-50
  }
  if (!std::isfinite(w) || std::fabs(std::exp(w) * w - x) > std::max(std::fabs(x), 1e-300) * 1e-13)
    return fail("LambertW did not converge");
  return w;
}

// ---- Analyses -------------------------------------------------------------------

namespace {

bool is_exp(const FormulaExpr& e) { return e.form == FormulaExpr::Form::Function && e.func == FormulaFunc::Exp; }

// The plain value when it is a finite real number.
std::optional<double> finite_real(const FormulaExpr& e, const FormulaValues& values) {
  auto v = formula_eval_complex(e, values);
  if (!v.ok() || v->im != 0 || !std::isfinite(v->re)) return std::nullopt;
  return v->re;
}

std::optional<int> sign_of_value(const FormulaExpr& e, const FormulaValues& values) {
  auto v = finite_real(e, values);
  if (!v || *v == 0) return std::nullopt;
  return *v > 0 ? 1 : -1;
}

}  // namespace

bool formula_value_resolved(const FormulaExpr& e, const FormulaValues& values) {
  auto v = formula_eval(e, values);
  if (!v.ok()) return false;
  if (!std::isfinite(v->re) || !std::isfinite(v->im) || !std::isfinite(v->err)) return false;
  return v->err <= modulus({v->re, v->im}) / 2;
}

std::optional<double> formula_log10_magnitude(const FormulaExpr& e, const FormulaValues& values) {
  auto v = formula_eval_complex(e, values);
  if (!v.ok() || !std::isfinite(v->re) || !std::isfinite(v->im)) return std::nullopt;
  double m = modulus(*v);
  if (!(m > 0)) return std::nullopt;
  return std::log10(m);
}

std::optional<double> formula_magnitude(const FormulaExpr& e, const FormulaValues& values) {
  using Form = FormulaExpr::Form;
  switch (e.form) {
    case Form::Sum: {
      if (auto m = formula_log10_magnitude(e, values)) return m;
      if (e.children.empty()) return std::nullopt;
      std::vector<double> mags;
      mags.reserve(e.children.size());
      for (const FormulaExpr& t : e.children) {
        auto m = formula_magnitude(t, values);
        if (!m) return std::nullopt;
        mags.push_back(*m);
      }
      double top = -kInf;
      for (double m : mags)
        if (m > top) top = m;
      double second = -kInf;
      int at_top = 0;
      for (double m : mags) {
        if (m == top) ++at_top;
        else if (m < top && m > second) second = m;
      }
      if (at_top == 1 && top - second > 17) return top;
      return std::nullopt;
    }
    case Form::Product: {
      double sum = 0;
      for (const FormulaExpr& f : e.children) {
        auto m = formula_magnitude(f, values);
        if (!m) return std::nullopt;
        sum += *m;
      }
      return sum;
    }
    case Form::Power: {
      auto c = finite_real(e.children[1], values);
      if (!c) return std::nullopt;
      auto m = formula_magnitude(e.children[0], values);
      if (!m) return std::nullopt;
      return *c * *m;
    }
    default:
      if (is_exp(e) && !e.children.empty()) {
        if (auto a = finite_real(e.children[0], values)) return *a / kLn10;
      }
      return formula_log10_magnitude(e, values);
  }
}

bool formula_resolved(const FormulaExpr& e, const FormulaValues& values) {
  using Form = FormulaExpr::Form;
  switch (e.form) {
    case Form::Sum: {
      if (formula_value_resolved(e, values)) return true;
      if (!formula_magnitude(e, values)) return false;
      for (const FormulaExpr& t : e.children)
        if (!formula_resolved(t, values)) return false;
      return true;
    }
    case Form::Product:
      for (const FormulaExpr& f : e.children)
        if (!formula_resolved(f, values)) return false;
      return true;
    case Form::Power: {
      auto x = formula_eval(e.children[1], values);
      if (!x.ok() || x->im != 0 || !std::isfinite(x->re) || !std::isfinite(x->err)) return false;
      if (!formula_resolved(e.children[0], values)) return false;
      double h = formula_magnitude(e.children[0], values).value_or(0.0);
      return std::max(std::fabs(x->re * h) * 1e-9, 0.5) >= x->err * std::fabs(h);
    }
    default:
      if (is_exp(e)) {
        if (e.children.empty()) return false;
        auto a = formula_eval(e.children[0], values);
        if (!a.ok() || a->im != 0 || !std::isfinite(a->re) || !std::isfinite(a->err)) return false;
        return std::max(std::fabs(a->re / kLn10) * 1e-9, 0.5) >= a->err / kLn10;
      }
      return formula_value_resolved(e, values);
  }
}

std::optional<int> formula_sign(const FormulaExpr& e, const FormulaValues& values) {
  using Form = FormulaExpr::Form;
  switch (e.form) {
    case Form::Sum: {
      if (auto s = sign_of_value(e, values)) return s;
      auto m = formula_magnitude(e, values);
      if (!m) return std::nullopt;
      for (const FormulaExpr& t : e.children) {
        auto mt = formula_magnitude(t, values);
        if (mt && *mt == *m) return formula_sign(t, values);
      }
      return std::nullopt;
    }
    case Form::Product: {
      int sign = 1;
      for (const FormulaExpr& f : e.children) {
        auto s = formula_sign(f, values);
        if (!s) return std::nullopt;
        sign *= *s;
      }
      return sign;
    }
    case Form::Power: {
      auto base = formula_sign(e.children[0], values);
      if (!base) return std::nullopt;
      if (*base > 0) return 1;
      auto n = finite_real(e.children[1], values);
      if (!n || !is_integer(*n)) return std::nullopt;
      return std::fmod(*n, 2.0) == 0 ? 1 : -1;
    }
    default:
      if (is_exp(e)) return 1;
      return sign_of_value(e, values);
  }
}

bool formula_has_log1p(const FormulaExpr& e) {
  if (e.form == FormulaExpr::Form::Function && e.func == FormulaFunc::Log1p) return true;
  for (const FormulaExpr& c : e.children)
    if (formula_has_log1p(c)) return true;
  return false;
}

std::optional<std::pair<double, double>> formula_sum_at(const std::vector<FormulaExpr>& trees,
                                                        const FormulaValues& values, const std::string& name,
                                                        double x) {
  FormulaValues bound = values;
  bound[name] = x;
  double sum = 0, err = 0;
  for (const FormulaExpr& t : trees) {
    auto v = formula_eval(t, bound);
    if (!v.ok() || v->im != 0 || !std::isfinite(v->re)) return std::nullopt;
    sum += v->re;
    err += v->err;
  }
  return std::make_pair(sum, err);
}

}  // namespace ko
