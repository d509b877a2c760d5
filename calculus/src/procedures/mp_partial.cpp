#include "procedures/mp_partial.h"

#include <optional>
#include <utility>
#include <vector>

#include "mp/mpf.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/sym_bridge.h"

namespace ko::calculus {

using namespace steps;

namespace {

// The one axis the orders differentiate along and its order; nothing where
// they are all 0 or name more than one axis.
std::optional<std::pair<size_t, uint64_t>> single_axis(const std::vector<PyObj>& orders) {
  std::optional<std::pair<size_t, uint64_t>> axis;
  for (size_t i = 0; i < orders.size(); ++i) {
    Result<int64_t> k = py_to_i64(orders[i]);
    if (!k.ok() || *k < 0) return std::nullopt;
    if (*k == 0) continue;
    if (axis) return std::nullopt;
    axis = std::make_pair(i, uint64_t(*k));
  }
  return axis;
}

}  // namespace

PyResult mp_partial_at(PyObj expression, PyObj names, PyObj point, PyObj orders) {
  KO_TRY(PyObj e, parse(expression, names));
  KO_TRY(std::vector<PyObj> ords, py_iterate(orders));
  MpPrecGuard prec;
  KO_CHECK(prec.enter("workdps", PyObj::integer(30)));
  // The derivative settled in balls first, from e's Taylor jet along the
  // axis (a road that shares nothing with the symbolic derivatives the
  // procedures take): where its terms cancel past 30 digits ((1 - cos x)/x^2
  // near 0) it keeps the digits, and an mpf at 30 digits holds the settled
  // double exactly. Where the balls give nothing, the 30-digit evaluation
  // answers (or gives the error).
  KO_TRY(PyObj name_count, py_len(names));
  if (int64_t(ords.size()) == name_count.as_int()) {
    if (std::optional<std::pair<size_t, uint64_t>> axis = single_axis(ords)) {
      if (std::optional<double> settled = settled_partial_at(e, names, point, axis->first, axis->second))
        return mpf(PyObj::flt(*settled));
    }
  }
  KO_TRY(PyObj f, hw("calculus:_compile", {e, names}));
  KO_TRY(std::vector<PyObj> coords, py_iterate(point));
  for (PyObj& c : coords) {
    KO_TRY(c, mpf(c));
  }
  return mpmath("diff", {std::move(f), py_tuple_new(std::move(coords)), py_tuple_new(std::move(ords))});
}

}  // namespace ko::calculus
