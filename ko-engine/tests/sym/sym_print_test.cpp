// Printed forms of canonical expressions: term order of sums by degree,
// numerators and denominators of products, and the forms of powers.
#include <gtest/gtest.h>

#include <vector>

#include "sym/raw.h"
#include "sym_test_util.h"

using namespace symtest;

namespace {

struct Row {
  X value;
  const char* text;
};

void expect_texts(const std::vector<Row>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].value.str(), rows[i].text) << "row " << i;
}

}  // namespace

TEST(SymPrint, SumsByDegree) {
  X x = sym("x"), y = sym("y");
  expect_texts({
      {x * x - X(2) * x + 1, "x**2 - 2*x + 1"},
      {1 - x, "-x + 1"},
      {x - y, "x - y"},
      {x * y + x * x + y * y, "x*y + x**2 + y**2"},
      {1 + X(1) / x, "1 + 1/x"},
      {1 + sin(x), "sin(x) + 1"},
      {x + sin(x), "x + sin(x)"},
      {1 + pi(), "pi + 1"},
      {1 - x * x, "-x**2 + 1"},
      {pw(x, frac(1, 3)) + sqrt(x), "sqrt(x) + x**(1/3)"},
      {X(3) * x + y, "y + 3*x"},
      {X(2) * x * x * y + x - 5, "2*y*x**2 + x - 5"},
      {-x - y - 1, "-x - y - 1"},
      {exp(x) + pw(x + 1, 2) + x, "x + (x + 1)**2 + exp(x)"},
  });
}

TEST(SymPrint, ProductsAsFractions) {
  X x = sym("x"), y = sym("y");
  expect_texts({
      {-x, "-x"},
      {-x / X(2), "-x/2"},
      {X(2) * x / X(3), "2*x/3"},
      {X(2) * sqrt(x), "2*sqrt(x)"},
      {x / sqrt(y), "x/sqrt(y)"},
      {frac(3, 2) / x, "3/(2*x)"},
      {X(1) / (x * y), "1/(x*y)"},
      {X(-1) / x, "-1/x"},
      {x / X(2), "x/2"},
      {y * x * x, "y*x**2"},
      {x * (x + 1), "x*(x + 1)"},
      {(x + 1) / (x + 2), "(x + 1)/(x + 2)"},
      {x / pw(x + 1, 2), "x/(x + 1)**2"},
      {X(2) / (x + 1), "2/(x + 1)"},
      {X(-2) / (X(3) * x * pw(y, 2)), "-2/(3*x*y**2)"},
      {pw(x, 2) * exp(x) * sin(X(3) * x), "x**2*sin(3*x)*exp(x)"},
  });
}

TEST(SymPrint, Powers) {
  X x = sym("x"), y = sym("y");
  expect_texts({
      {X(1) / (x + 1), "1/(x + 1)"},
      {pw(x, frac(-1, 2)), "1/sqrt(x)"},
      {pw(x, -2), "x**(-2)"},
      {pw(x, frac(-3, 2)), "x**(-3/2)"},
      {pw(sin(x), 2), "sin(x)**2"},
      {pw(2, x), "2**x"},
      {pw(-2, x), "(-2)**x"},
      {pw(frac(-1, 2), x), "(-1/2)**x"},
      {pw(frac(1, 2), x), "(1/2)**x"},
      {pw(x, 1 + y), "x**(y + 1)"},
      {exp(-pw(x, 2)), "exp(-x**2)"},
      {sqrt(x + 1), "sqrt(x + 1)"},
      {pw(x, sin(y)), "x**(sin(y))"},
      {pw(x, y), "x**y"},
      {pw(2, pi()), "2**pi"},
      {pw(x, E() * y), "x**(E*y)"},
      {pw(x + 1, 3), "(x + 1)**3"},
      {pw(pw(x, y), frac(1, 3)), "(x**y)**(1/3)"},
      {pw(x * y, -y), "(x*y)**(-y)"},
  });
}

TEST(SymPrint, NumbersAndLeaves) {
  expect_texts({
      {frac(-3, 4), "-3/4"},
      {X(0), "0"},
      {pi(), "pi"},
      {E(), "E"},
      {zoo(), "zoo"},
      {nan(), "nan"},
      {X(ko::sym::sym_integer(mpz_class("1234567890123456789012345678901234567890"))),
       "1234567890123456789012345678901234567890"},
      {X(ko::sym::sym_integer(mpz_class("-99999999999999999999999"))), "-99999999999999999999999"},
      {Abs(sym("x") + 1), "Abs(x + 1)"},
      {sym("\xce\xb8"), "\xce\xb8"},
  });
  // zoo and nan print in place where they stand as an argument or exponent.
  Expr raw = ko::sym::detail::make_func(ko::sym::FuncKind::Sin, ko::sym::sym_zoo());
  EXPECT_EQ(ko::sym::sym_to_str(raw), "sin(zoo)");
}

TEST(SymPrint, CanonicalStructuresFromTheTable) {
  // Structures formed directly, to pin the printer apart from the builders.
  using ko::sym::ExprKind;
  using ko::sym::detail::make_list;
  using ko::sym::detail::make_pow;
  Expr x = ko::sym::sym_symbol("x"), y = ko::sym::sym_symbol("y");
  auto I = [](long v) { return ko::sym::sym_integer(v); };
  auto Q = [](long p, long q) { return ko::sym::sym_fraction(p, q); };
  auto add = [](std::vector<Expr> v) { return make_list(ExprKind::Add, std::move(v)); };
  auto mul = [](std::vector<Expr> v) { return make_list(ExprKind::Mul, std::move(v)); };
  const std::vector<std::pair<Expr, const char*>> rows = {
      {add({I(1), mul({I(-2), x}), make_pow(x, I(2))}), "x**2 - 2*x + 1"},
      {add({I(1), make_pow(x, I(-1))}), "1 + 1/x"},
      {mul({Q(-1, 2), x}), "-x/2"},
      {mul({make_pow(x, I(-1)), make_pow(y, I(-1))}), "1/(x*y)"},
      {mul({I(-1), make_pow(x, I(-1))}), "-1/x"},
      {mul({add({I(1), x}), make_pow(add({I(2), x}), I(-1))}), "(x + 1)/(x + 2)"},
      {mul({x, make_pow(add({I(1), x}), I(-2))}), "x/(x + 1)**2"},
      {mul({make_pow(I(3), Q(1, 2)), make_pow(I(2), Q(-1, 2))}), "sqrt(3)/sqrt(2)"},
      {make_pow(add({I(1), x}), Q(1, 2)), "sqrt(x + 1)"},
      {add({}), ""},
  };
  for (const auto& [e, text] : rows) EXPECT_EQ(ko::sym::sym_to_str(e), text);
}
