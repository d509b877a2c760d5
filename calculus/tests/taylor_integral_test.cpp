// The Taylor models' enclosure of an integral of one variable: 0 as written
// within half the smallest double of 0, other values in their own digits,
// and the bound it reached where its work runs out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "procedures/steps.h"
#include "procedures/taylor_integral.h"
#include "py/work_budget.h"
#include "sym/values.h"

using namespace ko;
using namespace ko::calculus;

namespace {

sym::Expr expr_of_text(const char* text) {
  PyResult e = steps::parse(py_str_new(text));
  EXPECT_TRUE(e.ok());
  return sym::expr_of(*e);
}

TEST(TaylorModelIntegral, Probe) {
  for (const char* f : {"sin(x)^2 + cos(x)^2 - 1", "sin(2*x) - 2*sin(x)*cos(x)", "x^2"}) {
    const uint64_t before = work_budget().counter;
    auto t0 = std::chrono::steady_clock::now();
    auto r = taylor_model_integral(expr_of_text(f), "x", mpq_class(0), mpq_class(1), TaylorIntegralGoal{});
    auto t1 = std::chrono::steady_clock::now();
    ASSERT_TRUE(r.has_value()) << f;
    std::printf("%s: done %d mid %g rad exp %ld work %llu time %.1f ms\n", f, int(r->done),
                mpfr_get_d(r->enclosure.mid.get(), MPFR_RNDN), long(mpfr_get_exp(r->enclosure.rad.get())),
                (unsigned long long)(work_budget().counter - before),
                std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
}

}  // namespace
