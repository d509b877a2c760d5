// Nodes, leaves, the total order, equality and the structural queries.
#include "sym/expr.h"

#include <new>

#include "sym/raw.h"

namespace ko::sym {

namespace {

constexpr const char* kFuncNames[kFuncKindCount] = {"sin",  "cos",  "tan",  "sec",  "csc",
                                                    "cot",  "asin", "acos", "atan", "sinh",
                                                    "cosh", "tanh", "exp",  "log",  "Abs"};

template <class T>
T* new_node(ExprKind k) {
  T* n = new T();
  n->rc = 1;
  n->kind = k;
  n->fkind = FuncKind::Sin;
  n->nops = 0;
  return n;
}

// Integers in this range, 1/2, and the four named constants are made once
// per thread and shared by every expression of that thread.
constexpr long kSmallMin = -64;
constexpr long kSmallMax = 256;

struct ThreadConstants {
  Expr ints[kSmallMax - kSmallMin + 1];
  Expr pi, e, zoo, nan, half;
};

ThreadConstants& constants() {
  thread_local ThreadConstants c;
  return c;
}

Expr make_leaf(ExprKind k) { return Expr::adopt(new_node<detail::Node>(k)); }

Expr make_rational_node(mpq_class&& q) {
  auto* n = new_node<detail::RationalNode>(ExprKind::Rational);
  n->q = std::move(q);
  return Expr::adopt(n);
}

const Expr& small_int(long v) {
  Expr& slot = constants().ints[v - kSmallMin];
  if (!slot) slot = make_rational_node(mpq_class(v));
  return slot;
}

bool fits_small(const mpz_class& v) {
  if (!mpz_fits_slong_p(v.get_mpz_t())) return false;
  long x = mpz_get_si(v.get_mpz_t());
  return x >= kSmallMin && x <= kSmallMax;
}

int sign_of(int c) { return (c > 0) - (c < 0); }

}  // namespace

const char* func_kind_name(FuncKind k) { return kFuncNames[static_cast<int>(k)]; }

std::optional<FuncKind> func_kind_from_name(std::string_view name) {
  for (int i = 0; i < kFuncKindCount; ++i)
    if (name == kFuncNames[i]) return static_cast<FuncKind>(i);
  return std::nullopt;
}

// ---- Nodes --------------------------------------------------------------------

namespace detail {

void node_free(Node* n) {
  switch (n->kind) {
    case ExprKind::Rational:
      delete static_cast<RationalNode*>(n);
      return;
    case ExprKind::Symbol:
      delete static_cast<SymbolNode*>(n);
      return;
    case ExprKind::Add:
    case ExprKind::Mul: {
      auto* l = static_cast<ListNode*>(n);
      Expr* ops = l->ops();
      for (uint32_t i = 0; i < n->nops; ++i) ops[i].~Expr();
      l->~ListNode();
      ::operator delete(static_cast<void*>(l));
      return;
    }
    case ExprKind::Pow:
      delete static_cast<PowNode*>(n);
      return;
    case ExprKind::Func:
      delete static_cast<FuncNode*>(n);
      return;
    default:
      delete n;
      return;
  }
}

namespace {
ListNode* alloc_list(ExprKind kind, size_t count) {
  void* mem = ::operator new(ListNode::kOpsOffset + count * sizeof(Expr));
  auto* l = new (mem) ListNode();
  l->rc = 1;
  l->kind = kind;
  l->fkind = FuncKind::Sin;
  l->nops = static_cast<uint32_t>(count);
  return l;
}
}  // namespace

Expr make_list(ExprKind kind, std::vector<Expr>&& ops) {
  ListNode* l = alloc_list(kind, ops.size());
  Expr* dst = l->ops();
  for (size_t i = 0; i < ops.size(); ++i) new (dst + i) Expr(std::move(ops[i]));
  return Expr::adopt(l);
}

Expr make_list(ExprKind kind, std::span<const Expr> ops) {
  ListNode* l = alloc_list(kind, ops.size());
  Expr* dst = l->ops();
  for (size_t i = 0; i < ops.size(); ++i) new (dst + i) Expr(ops[i]);
  return Expr::adopt(l);
}

Expr make_pow(Expr base, Expr exponent) {
  auto* n = new_node<PowNode>(ExprKind::Pow);
  n->base = std::move(base);
  n->exp = std::move(exponent);
  return Expr::adopt(n);
}

Expr make_func(FuncKind kind, Expr arg) {
  auto* n = new_node<FuncNode>(ExprKind::Func);
  n->fkind = kind;
  n->arg = std::move(arg);
  return Expr::adopt(n);
}

}  // namespace detail

// ---- Leaves ---------------------------------------------------------------------

Expr sym_rational(const mpq_class& q) {
  if (q.get_den() == 1 && fits_small(q.get_num())) return small_int(mpz_get_si(q.get_num_mpz_t()));
  return make_rational_node(mpq_class(q));
}

Expr sym_rational(mpq_class&& q) {
  if (q.get_den() == 1 && fits_small(q.get_num())) return small_int(mpz_get_si(q.get_num_mpz_t()));
  return make_rational_node(std::move(q));
}

Expr sym_integer(long v) {
  if (v >= kSmallMin && v <= kSmallMax) return small_int(v);
  return make_rational_node(mpq_class(v));
}

Expr sym_integer(const mpz_class& v) {
  if (fits_small(v)) return small_int(mpz_get_si(v.get_mpz_t()));
  return make_rational_node(mpq_class(v));
}

Expr sym_fraction(long num, long den) {
  // As a quotient: n/0 is zoo and 0/0 is nan, never a zero denominator.
  if (den == 0) return num == 0 ? sym_nan() : sym_zoo();
  mpq_class q(num, den);
  q.canonicalize();
  return sym_rational(std::move(q));
}

Expr sym_symbol(std::string_view name) {
  auto* n = new_node<detail::SymbolNode>(ExprKind::Symbol);
  n->name.assign(name);
  return Expr::adopt(n);
}

Expr sym_pi() {
  Expr& c = constants().pi;
  if (!c) c = make_leaf(ExprKind::Pi);
  return c;
}

Expr sym_e() {
  Expr& c = constants().e;
  if (!c) c = make_leaf(ExprKind::E);
  return c;
}

Expr sym_zoo() {
  Expr& c = constants().zoo;
  if (!c) c = make_leaf(ExprKind::Zoo);
  return c;
}

Expr sym_nan() {
  Expr& c = constants().nan;
  if (!c) c = make_leaf(ExprKind::Nan);
  return c;
}

Expr sym_half() {
  Expr& c = constants().half;
  if (!c) c = make_rational_node(mpq_class(1, 2));
  return c;
}

// ---- Order and equality ------------------------------------------------------------

int sym_order(const Expr& a, const Expr& b, OrderWork& work) {
  if (++work.visits > work.bound) return 0;
  if (a.id() == b.id()) return 0;
  ExprKind ka = a.kind(), kb = b.kind();
  if (ka != kb) return ka < kb ? -1 : 1;
  switch (ka) {
    case ExprKind::Rational:
      return sign_of(cmp(a.rational(), b.rational()));
    case ExprKind::Symbol:
      return sign_of(a.name().compare(b.name()));
    case ExprKind::Add:
    case ExprKind::Mul: return sym_order_lists(a.args(), b.args(), work);
    case ExprKind::Pow:
      if (int c = sym_order(a.base(), b.base(), work)) return c;
      return sym_order(a.exponent(), b.exponent(), work);
    case ExprKind::Func:
      if (a.func() != b.func()) return a.func() < b.func() ? -1 : 1;
      return sym_order(a.arg(), b.arg(), work);
    default:  // Pi, E, Zoo, Nan
      return 0;
  }
}

int sym_order_lists(std::span<const Expr> xs, std::span<const Expr> ys, OrderWork& work) {
  const size_t n = std::min(xs.size(), ys.size());
  for (size_t i = 0; i < n; ++i)
    if (int c = sym_order(xs[i], ys[i], work)) return c;
  return xs.size() == ys.size() ? 0 : (xs.size() < ys.size() ? -1 : 1);
}

int sym_order(const Expr& a, const Expr& b) {
  OrderWork work;
  return sym_order(a, b, work);
}

bool sym_eq(const Expr& a, const Expr& b) {
  if (a.id() == b.id()) return true;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ExprKind::Rational:
      return a.rational() == b.rational();
    case ExprKind::Symbol:
      return a.name() == b.name();
    case ExprKind::Add:
    case ExprKind::Mul: {
      auto xs = a.args(), ys = b.args();
      if (xs.size() != ys.size()) return false;
      for (size_t i = 0; i < xs.size(); ++i)
        if (!sym_eq(xs[i], ys[i])) return false;
      return true;
    }
    case ExprKind::Pow:
      return sym_eq(a.base(), b.base()) && sym_eq(a.exponent(), b.exponent());
    case ExprKind::Func:
      return a.func() == b.func() && sym_eq(a.arg(), b.arg());
    default:
      return true;
  }
}

// ---- Structural queries ----------------------------------------------------------------

void sym_free_symbols(const Expr& e, std::vector<std::string>& names) {
  switch (e.kind()) {
    case ExprKind::Symbol:
      for (const auto& n : names)
        if (n == e.name()) return;
      names.push_back(e.name());
      return;
    case ExprKind::Add:
    case ExprKind::Mul:
      for (const Expr& x : e.args()) sym_free_symbols(x, names);
      return;
    case ExprKind::Pow:
      sym_free_symbols(e.base(), names);
      sym_free_symbols(e.exponent(), names);
      return;
    case ExprKind::Func:
      sym_free_symbols(e.arg(), names);
      return;
    default:
      return;
  }
}

bool sym_is_constant(const Expr& e) {
  switch (e.kind()) {
    case ExprKind::Symbol:
      return false;
    case ExprKind::Add:
    case ExprKind::Mul:
      for (const Expr& x : e.args())
        if (!sym_is_constant(x)) return false;
      return true;
    case ExprKind::Pow:
      return sym_is_constant(e.base()) && sym_is_constant(e.exponent());
    case ExprKind::Func:
      return sym_is_constant(e.arg());
    default:
      return true;
  }
}

bool sym_has_symbol(const Expr& e, std::string_view name) {
  switch (e.kind()) {
    case ExprKind::Symbol:
      return e.name() == name;
    case ExprKind::Add:
    case ExprKind::Mul:
      for (const Expr& x : e.args())
        if (sym_has_symbol(x, name)) return true;
      return false;
    case ExprKind::Pow:
      return sym_has_symbol(e.base(), name) || sym_has_symbol(e.exponent(), name);
    case ExprKind::Func:
      return sym_has_symbol(e.arg(), name);
    default:
      return false;
  }
}

bool sym_has(const Expr& e, const Expr& sub) {
  if (sym_eq(e, sub)) return true;
  switch (e.kind()) {
    case ExprKind::Pow:
      return sym_has(e.base(), sub) || sym_has(e.exponent(), sub);
    case ExprKind::Func:
      return sym_has(e.arg(), sub);
    case ExprKind::Add:
    case ExprKind::Mul:
      for (const Expr& x : e.args())
        if (sym_has(x, sub)) return true;
      return false;
    default:
      return false;
  }
}

CoeffSplit sym_split_coeff(const Expr& e) {
  if (e.is_rational()) return {e, sym_one()};
  if (e.is_mul()) {
    auto fs = e.args();
    if (fs[0].is_rational()) {
      if (fs.size() == 2) return {fs[0], fs[1]};
      return {fs[0], detail::make_list(ExprKind::Mul, fs.subspan(1))};
    }
  }
  return {sym_one(), e};
}

}  // namespace ko::sym
