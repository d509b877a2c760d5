#include "engine/boundary.h"

#include <unordered_map>

#include "py/mp_bridge.h"
#include "py/repr.h"
#include "py/sym_bridge.h"

namespace ko {

namespace {

// The i-th number of an input as a Float, carrying the number typed for it.
PyObj typed_number(const TypedInput& t, size_t i, double x) {
  const mpq_class* typed = t.typed_at(i);
  return typed ? typed_float_new(x, *typed) : PyObj::flt(x);
}

}  // namespace

PyObj py_from_input(const TypedInput& t) {
  switch (t.v.index()) {
    case 0: return typed_number(t, 0, std::get<0>(t.v));
    case 1: return PyObj::integer(std::get<1>(t.v));
    case 2: return py_str_new(std::get<2>(t.v));
    case 3: return PyObj::boolean(std::get<3>(t.v));
    case 4: {
      const std::vector<double>& xs = std::get<4>(t.v);
      if (t.typed.empty()) return py_float_list_new(xs);
      std::vector<PyObj> items;
      items.reserve(xs.size());
      for (size_t i = 0; i < xs.size(); ++i) items.push_back(typed_number(t, i, xs[i]));
      return py_list_new(std::move(items));
    }
    case 5: {
      std::vector<PyObj> rows;
      for (const auto& row : std::get<5>(t.v)) rows.push_back(py_float_list_new(row));
      return py_list_new(std::move(rows));
    }
    case 6: {
      std::vector<PyObj> edges;
      for (const Edge& e : std::get<6>(t.v)) {
        std::vector<PyObj> parts{py_str_new(e.u), py_str_new(e.v)};
        if (e.weight) parts.push_back(PyObj::flt(*e.weight));
        edges.push_back(py_tuple_new(std::move(parts)));
      }
      return py_list_new(std::move(edges));
    }
  }
  return PyObj::none();
}

namespace {

// Containers being converted, outermost first: a container that holds itself
// would otherwise be walked forever.
class Converter {
 public:
  JsonValue convert(const PyObj& v) {
    switch (v.kind()) {
      case Kind::None:
      case Kind::Function:
      case Kind::Pattern:
      case Kind::Match: return JsonValue::null();
      case Kind::Bool: return JsonValue::boolean(v.as_bool());
      case Kind::Int: return JsonValue::integer(v.as_int());
      case Kind::BigInt: {
        auto digits = py_bigint_decimal(bigint_of(v));
        if (!digits.ok()) return JsonValue::null();
        return JsonValue::number_text(std::move(digits).value());
      }
      case Kind::Float: return JsonValue::number(v.as_float());
      case Kind::Complex: {
        JsonValue::Object parts;
        parts.emplace_back("re", JsonValue::number(v.re()));
        parts.emplace_back("im", JsonValue::number(v.im()));
        return JsonValue::object(std::move(parts));
      }
      case Kind::Fraction: return JsonValue::number(rational_to_double(fraction_of(v)));
      case Kind::Str: return JsonValue::string(str_of(v));
      case Kind::List:
      case Kind::Tuple: return convert_items(v, items_of(v));
      case Kind::Set: return convert_items(v, set_items_of(v));
      case Kind::Dict: return convert_dict(v);
      case Kind::Expr: {
        if (sym_value_free_symbols(v).empty()) {
          if (auto d = sym_value_to_f64(v)) return JsonValue::number(*d);
        }
        return JsonValue::string(sym_value_to_str(v));
      }
      case Kind::Poly: {
        PyResult e = sym_call_method(v, "as_expr", {});
        return JsonValue::string(sym_value_to_str(e.ok() ? *e : v));
      }
      case Kind::Mpf: return JsonValue::number(mpf_to_f64(v));
    }
    return JsonValue::null();
  }

 private:
  // Enters a container; false when it is already being converted or the
  // nesting is deeper than a JSON reader would accept.
  bool enter(const PyObj& c) {
    if (open_.size() >= static_cast<size_t>(kJsonMaxDepth)) return false;
    for (const PyHeap* h : open_)
      if (h == c.heap()) return false;
    open_.push_back(c.heap());
    return true;
  }

  JsonValue convert_items(const PyObj& c, const std::vector<PyObj>& items) {
    if (!enter(c)) return JsonValue::null();
    JsonValue::Array out;
    out.reserve(items.size());
    for (const PyObj& item : items) out.push_back(convert(item));
    open_.pop_back();
    return JsonValue::array(std::move(out));
  }

  JsonValue convert_dict(const PyObj& d) {
    if (!enter(d)) return JsonValue::null();
    JsonValue::Object out;
    // Keys that print alike keep the first one's place and the last value.
    std::unordered_map<std::string, size_t> at;
    for (const auto& [key, value] : dict_items_of(d)) {
      std::string name = py_str(key);
      JsonValue j = convert(value);
      auto [it, fresh] = at.try_emplace(name, out.size());
      if (fresh) out.emplace_back(std::move(name), std::move(j));
      else out[it->second].second = std::move(j);
    }
    open_.pop_back();
    return JsonValue::object(std::move(out));
  }

  std::vector<const PyHeap*> open_;
};

}  // namespace

JsonValue to_json(const PyObj& v) { return Converter().convert(v); }

}  // namespace ko
