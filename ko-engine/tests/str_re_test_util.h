// Small builders and a plain text form of results for the text and regex tests.
#pragma once

#include <string>
#include <vector>

#include "py/value.h"

namespace strre_test {

using Args = std::vector<ko::PyObj>;

inline ko::PyObj S(const char* s) { return ko::py_str_new(s); }
inline ko::PyObj I(int64_t v) { return ko::PyObj::integer(v); }
inline ko::PyObj B(bool v) { return ko::PyObj::boolean(v); }
inline ko::PyObj None() { return ko::PyObj::none(); }
inline ko::PyObj T(std::vector<ko::PyObj> items) { return ko::py_tuple_new(std::move(items)); }
inline ko::PyObj L(std::vector<ko::PyObj> items) { return ko::py_list_new(std::move(items)); }
inline ko::PyObj Big(const char* dec) { return ko::py_int_from_bigint(mpz_class(dec)); }

// Python-like text of the kinds these results hold: texts in single quotes
// without escapes, so expectations read like the interpreter's output.
inline std::string show(const ko::PyObj& v) {
  using ko::Kind;
  switch (v.kind()) {
    case Kind::None: return "None";
    case Kind::Bool: return v.as_bool() ? "True" : "False";
    case Kind::Int: return std::to_string(v.as_int());
    case Kind::Str: return "'" + ko::str_of(v) + "'";
    case Kind::List:
    case Kind::Tuple: {
      const auto& items = ko::items_of(v);
      std::string out = v.is(Kind::List) ? "[" : "(";
      for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + show(items[i]);
      if (v.is(Kind::Tuple) && items.size() == 1) out += ",";
      return out + (v.is(Kind::List) ? "]" : ")");
    }
    case Kind::Dict: {
      std::string out = "{";
      const auto& items = ko::dict_items_of(v);
      for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + show(items[i].first) + ": " + show(items[i].second);
      return out + "}";
    }
    case Kind::Pattern: return "<Pattern>";
    case Kind::Match: return "<Match>";
    default: return std::string("<") + ko::py_type_name(v) + ">";
  }
}

// A result's text, or its error in diagnostic form (Type("...")).
inline std::string show(const ko::PyResult& r) { return r.ok() ? show(*r) : ko::err_diagnostic(r.err()); }

}  // namespace strre_test
