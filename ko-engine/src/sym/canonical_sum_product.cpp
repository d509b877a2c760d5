// The sum and product builders: flatten, fold the rational parts into one
// number, merge like terms and equal bases, and sort by the total order.
//
// Both run on every arithmetic step of the symbolic code, so they avoid
// allocations where the result can share what the input already holds: a
// lone rational is reused as the coefficient, and a term that merges with no
// other is the input term itself (rebuilding it would give the same node).
#include <algorithm>

#include "py/work_exact.h"
#include "sym/expr.h"
#include "sym/raw.h"

namespace ko::sym {

namespace {

// Moves the items into out, replacing every item of the given kind (Add for
// sums, Mul for products) by its operands, which are never of that kind.
void flatten_into(std::vector<Expr>& items, ExprKind kind, std::vector<Expr>& out) {
  size_t n = 0;
  for (const Expr& x : items) n += x.is(kind) ? x.nargs() : 1;
  out.reserve(n);
  for (Expr& x : items) {
    if (x.is(kind)) {
      for (const Expr& y : x.args()) out.push_back(y);
    } else {
      out.push_back(std::move(x));
    }
  }
}

// A comparison for the sorts below, counted in `work`.
auto counted_less(OrderWork& work) {
  return [&work](const Expr& a, const Expr& b) { return sym_order(a, b, work) < 0; };
}

// Stable sort; short lists (the usual case) by insertion, which needs no
// temporary buffer and is linear on lists that are already almost sorted.
template <class T, class Less>
void stable_sort_small(std::vector<T>& v, Less less) {
  if (v.size() > 32) {
    std::stable_sort(v.begin(), v.end(), less);
    return;
  }
  for (size_t i = 1; i < v.size(); ++i) {
    if (!less(v[i], v[i - 1])) continue;
    T x = std::move(v[i]);
    size_t j = i;
    do {
      v[j] = std::move(v[j - 1]);
      --j;
    } while (j > 0 && less(x, v[j - 1]));
    v[j] = std::move(x);
  }
}

// A rational sum or product that keeps the first rational node it meets and
// computes a new value only when a second one arrives.
class RationalAcc {
 public:
  explicit RationalAcc(long identity) : identity_(identity) {}

  void add(const Expr& r) { combine(r, true); }
  void mul(const Expr& r) { combine(r, false); }

  bool is(long v) const {
    if (owned_) return v == 0 ? sgn(own_) == 0 : own_ == v;
    if (node_) return v == 0 ? node_.is_zero() : (v == 1 ? node_.is_one() : node_.rational() == v);
    return identity_ == v;
  }
  Expr take() {
    if (owned_) return sym_rational(std::move(own_));
    if (node_) return std::move(node_);
    return sym_integer(identity_);
  }

 private:
  void combine(const Expr& r, bool sum) {
    if (!owned_ && !node_) {
      node_ = r;
      return;
    }
    if (!owned_) {
      own_ = node_.rational();
      node_ = Expr();
      owned_ = true;
    }
    work_count_ratio_op(own_, r.rational(), !sum);
    if (sum) own_ += r.rational();
    else own_ *= r.rational();
  }

  long identity_;
  Expr node_;
  mpq_class own_;
  bool owned_ = false;
};

// The part of a term after its rational coefficient, viewed without building
// a node: either one expression, or the factors of a product.
struct RestView {
  const Expr* single = nullptr;
  std::span<const Expr> factors;  // when single is null

  Expr materialize() const {
    return single ? *single : detail::make_list(ExprKind::Mul, factors);
  }
};

RestView rest_of(const Expr& term, const Expr** coeff) {
  if (term.is_mul()) {
    auto fs = term.args();
    if (fs[0].is_rational()) {
      *coeff = &fs[0];
      if (fs.size() == 2) return {&fs[1], {}};
      return {nullptr, fs.subspan(1)};
    }
  }
  *coeff = nullptr;
  return {&term, {}};
}

// sym_order of the rests as if they were built, counted in `work`.
int order_views(const RestView& a, const RestView& b, OrderWork& work) {
  if (a.single && b.single) return sym_order(*a.single, *b.single, work);
  if (!a.single && !b.single) return sym_order_lists(a.factors, b.factors, work);
  if (a.single) {
    if (!a.single->is_mul()) return a.single->kind() < ExprKind::Mul ? -1 : 1;
    return sym_order_lists(a.single->args(), b.factors, work);
  }
  if (!b.single->is_mul()) return ExprKind::Mul < b.single->kind() ? -1 : 1;
  return sym_order_lists(a.factors, b.single->args(), work);
}

bool is_negative_root_of_rational(const Expr& f) {
  return f.is_pow() && f.base().is_rational() && f.exponent().is_rational() && !f.exponent().is_integer() &&
         sgn(f.exponent().rational()) < 0;
}

bool is_rational_power(const Expr& f) { return f.is_pow() && f.base().is_rational(); }

struct SumEntry {
  RestView rest;
  const Expr* coeff;  // null for 1
  const Expr* item;
};

struct PowerEntry {
  Expr base;
  Expr exp;
  const Expr* item;  // the item it came from
};

// A canonical item that would be rebuilt unchanged by the power builder: a
// power of a non-rational base, an exp application, or any plain item (its
// exponent is 1). Powers of rationals are rebuilt, since a root of a rational
// can split differently once it stands alone (2**(-1/2) becomes 2**(1/2)/2).
bool is_power_fixed_point(const Expr& item) { return !(item.is_pow() && item.base().is_rational()); }

// The rational factors of a power result go to the coefficient, the others
// to the factor list.
void absorb_power(Expr&& p, RationalAcc& coef, std::vector<Expr>& factors) {
  if (p.is_rational()) {
    coef.mul(p);
  } else if (p.is_mul()) {
    for (const Expr& f : p.args()) {
      if (f.is_rational()) coef.mul(f);
      else factors.push_back(f);
    }
  } else {
    factors.push_back(std::move(p));
  }
}

// c*t for a rational node c, rebuilt without a new merge.
Expr scale_by(const Expr& c, const Expr& t) {
  if (c.is_zero()) return sym_zero();
  if (t.is_one()) return c;
  if (c.is_one()) return t;
  if (t.is_rational()) {
    work_count_ratio_op(c.rational(), t.rational(), true);
    return sym_rational(mpq_class(c.rational() * t.rational()));
  }
  if (t.is_add()) {
    std::vector<Expr> terms;
    terms.reserve(t.nargs());
    for (const Expr& term : t.args()) terms.push_back(sym_mul2(c, term));
    return sym_canonical_sum(std::move(terms));
  }
  std::vector<Expr> ops;
  if (t.is_mul()) {
    ops.reserve(t.nargs() + 1);
    ops.push_back(c);
    for (const Expr& f : t.args()) ops.push_back(f);
  } else {
    ops.reserve(2);
    ops.push_back(c);
    ops.push_back(t);
  }
  return detail::make_list(ExprKind::Mul, std::move(ops));
}

}  // namespace

bool detail::changes_under_product(const Expr& t) {
  if (is_negative_root_of_rational(t)) return true;
  if (!t.is_mul()) return false;
  auto fs = t.args();
  for (size_t i = 0; i < fs.size(); ++i) {
    if (is_negative_root_of_rational(fs[i])) return true;
    if (i > 0 && is_rational_power(fs[i]) && is_rational_power(fs[i - 1]) && sym_eq(fs[i].base(), fs[i - 1].base()))
      return true;
  }
  return false;
}

Expr detail::product_form(const Expr& t) { return sym_canonical_product({sym_one(), t}); }

Expr sym_scale(const mpq_class& c, const Expr& t) { return scale_by(sym_rational(c), t); }

namespace {

// The canonical sum of the items, its comparisons counted in `work`; past
// work's bound the terms are left unsorted and unmerged, a sum the caller
// drops. Given `past_limit`, the same once the thread's work limit is
// passed while the rationals are summed, which it then tells: fractions of
// thousands of digits (a polynomial's terms at 1e-300) cost far more than
// their comparisons, and a sum of thousands of them would run on for
// seconds past the limit.
Expr canonical_sum(std::vector<Expr> items, OrderWork& work, bool* past_limit = nullptr) {
  if (items.size() == 1 && !items[0].is_add()) return std::move(items[0]);
  std::vector<Expr> flat;
  flatten_into(items, ExprKind::Add, flat);

  int zoos = 0;
  for (const Expr& x : flat) {
    if (x.is(ExprKind::Nan)) return sym_nan();
    if (x.is(ExprKind::Zoo)) ++zoos;
  }
  if (zoos >= 2) return sym_nan();
  if (zoos == 1) return sym_zoo();

  RationalAcc constant(0);
  std::vector<SumEntry> terms;
  terms.reserve(flat.size());
  // A few canonical terms (roots of fractions such as 3**(1/2)*2**(-1/2))
  // take another form once multiplied by a number: -a is not built from the
  // rest of a. Such terms are keyed by that form so that a - a is 0; a term
  // that merges with no other still keeps its own form.
  std::vector<Expr> keyed;
  // Whether summing the rationals has passed the work limit, where asked.
  bool rational_stop = false;
  auto stop_at_limit = [&] { rational_stop = past_limit && work_exhausted(); };
  for (const Expr& x : flat) {
    if (x.is_rational()) {
      if (rational_stop) continue;
      constant.add(x);
      stop_at_limit();
      continue;
    }
    const Expr* key = &x;
    if (detail::changes_under_product(x)) {
      if (keyed.capacity() == 0) keyed.reserve(flat.size());
      Expr form = detail::product_form(x);
      if (form.is_rational()) {
        constant.add(form);
        continue;
      }
      if (!form.is_add()) {
        keyed.push_back(std::move(form));
        key = &keyed.back();
      }
    }
    SumEntry e;
    e.rest = rest_of(*key, &e.coeff);
    e.item = &x;
    terms.push_back(e);
  }
  stable_sort_small(terms, [&work](const SumEntry& a, const SumEntry& b) { return order_views(a.rest, b.rest, work) < 0; });

  std::vector<Expr> out;
  out.reserve(terms.size() + 1);
  if (!constant.is(0)) out.push_back(constant.take());
  for (size_t i = 0; i < terms.size() && !rational_stop;) {
    size_t j = i + 1;
    while (j < terms.size() && !work.stopped() && order_views(terms[j].rest, terms[i].rest, work) == 0) ++j;
    if (j == i + 1) {
      out.push_back(*terms[i].item);
    } else {
      RationalAcc k(0);
      for (size_t m = i; m < j && !rational_stop; ++m) {
        k.add(terms[m].coeff ? *terms[m].coeff : sym_one());
        stop_at_limit();
      }
      if (!k.is(0) && !rational_stop) out.push_back(scale_by(k.take(), terms[i].rest.materialize()));
    }
    i = j;
  }
  if (rational_stop) {
    *past_limit = true;
    return sym_zero();
  }
  // A rebuilt term can sort apart from its key: the key x gives 2*x, a Mul,
  // which sorts after the symbol y.
  stable_sort_small(out, counted_less(work));
  if (out.empty()) return sym_zero();
  if (out.size() == 1) return std::move(out[0]);
  return detail::make_list(ExprKind::Add, std::move(out));
}

}  // namespace

Expr sym_canonical_sum(std::vector<Expr> items) {
  OrderWork work;
  Expr s = canonical_sum(std::move(items), work);
  work_count_units(work_sym_sort_units(work.visits));
  return s;
}

Result<Expr> sym_canonical_sum_within(std::vector<Expr> items) {
  OrderWork work;
  const WorkBudget& b = work_budget();
  const uint64_t left = b.limit > b.counter ? b.limit - b.counter : 0;
  work.bound = work_sym_sort_nodes_within(left);
  bool past_limit = false;
  Expr s = canonical_sum(std::move(items), work, &past_limit);
  KO_CHECK(work_charge_units(work_sym_sort_units(work.visits)));
  if (work.stopped() || past_limit) return err_work_limit();
  return s;
}

Expr sym_canonical_product(std::vector<Expr> items) {
  if (items.size() == 1 && !items[0].is_mul()) return std::move(items[0]);
  std::vector<Expr> flat;
  flatten_into(items, ExprKind::Mul, flat);

  bool zero = false, zoo = false;
  for (const Expr& x : flat) {
    if (x.is(ExprKind::Nan)) return sym_nan();
    if (x.is_zero()) zero = true;
    if (x.is(ExprKind::Zoo)) zoo = true;
  }
  if (zoo) return zero ? sym_nan() : sym_zoo();
  if (zero) return sym_zero();

  RationalAcc coef(1);
  std::vector<PowerEntry> entries;
  entries.reserve(flat.size());
  for (const Expr& x : flat) {
    if (x.is_rational()) coef.mul(x);
    else if (x.is_func(FuncKind::Exp)) entries.push_back({sym_e(), x.arg(), &x});
    else if (x.is_pow()) entries.push_back({x.base(), x.exponent(), &x});
    else entries.push_back({x, sym_one(), &x});
  }
  OrderWork work;
  stable_sort_small(entries,
                    [&work](const PowerEntry& a, const PowerEntry& b) { return sym_order(a.base, b.base, work) < 0; });

  std::vector<Expr> factors;
  factors.reserve(entries.size());
  for (size_t i = 0; i < entries.size();) {
    size_t j = i + 1;
    while (j < entries.size() && sym_eq(entries[j].base, entries[i].base)) ++j;
    Expr p;
    if (j == i + 1 && is_power_fixed_point(*entries[i].item)) {
      p = *entries[i].item;
    } else {
      std::vector<Expr> exps;
      exps.reserve(j - i);
      for (size_t k = i; k < j; ++k) exps.push_back(std::move(entries[k].exp));
      p = sym_canonical_power(entries[i].base, sym_canonical_sum(std::move(exps)));
    }
    if (p.is(ExprKind::Zoo) || p.is(ExprKind::Nan)) return p;
    absorb_power(std::move(p), coef, factors);
    i = j;
  }
  if (coef.is(0)) return sym_zero();
  stable_sort_small(factors, counted_less(work));
  work_count_units(work_sym_sort_units(work.visits));

  if (factors.empty()) return coef.take();
  bool unit = coef.is(1);
  if (factors.size() == 1) {
    if (unit) return std::move(factors[0]);
    if (factors[0].is_add()) return scale_by(coef.take(), factors[0]);
    return detail::make_list(ExprKind::Mul, std::vector<Expr>{coef.take(), std::move(factors[0])});
  }
  if (!unit) factors.insert(factors.begin(), coef.take());
  return detail::make_list(ExprKind::Mul, std::move(factors));
}

Expr sym_add2(Expr a, Expr b) {
  std::vector<Expr> v;
  v.reserve(2);
  v.push_back(std::move(a));
  v.push_back(std::move(b));
  return sym_canonical_sum(std::move(v));
}

Expr sym_sub(Expr a, Expr b) { return sym_add2(std::move(a), sym_neg(std::move(b))); }

Expr sym_mul2(Expr a, Expr b) {
  std::vector<Expr> v;
  v.reserve(2);
  v.push_back(std::move(a));
  v.push_back(std::move(b));
  return sym_canonical_product(std::move(v));
}

Expr sym_neg(Expr x) { return sym_mul2(sym_minus_one(), std::move(x)); }

Expr sym_div(Expr a, Expr b) { return sym_mul2(std::move(a), sym_canonical_power(std::move(b), sym_minus_one())); }

}  // namespace ko::sym
