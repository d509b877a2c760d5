// Request inputs as the engine receives them (InputValue) and as procedures
// receive them once validated (TypedInput).
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/json.h"

namespace ko {

// One given input as the request wrote it: a JSON value (null, bool, number
// text, string, array, object), or the Text, Int and Float that the request
// reader makes of strings and numbers. A Float keeps the text it was read
// from, where there was one, so that the number typed is the number used.
class InputValue {
 public:
  static InputValue json(JsonValue v) { return InputValue(std::in_place_index<0>, std::move(v)); }
  static InputValue text(std::string s) { return InputValue(std::in_place_index<1>, std::move(s)); }
  static InputValue integer(int64_t i) { return InputValue(std::in_place_index<2>, i); }
  // x, read from the decimal literal `literal` (an optional "-" and JSON
  // number syntax) where it was written as one; empty where it was not.
  static InputValue flt(double x, std::string literal = {}) {
    return InputValue(std::in_place_index<3>, FloatGiven{x, std::move(literal)});
  }

  bool is_json() const { return v_.index() == 0; }
  bool is_text() const { return v_.index() == 1; }
  bool is_int() const { return v_.index() == 2; }
  bool is_float() const { return v_.index() == 3; }
  const JsonValue& as_json() const { return std::get<0>(v_); }
  const std::string& as_text() const { return std::get<1>(v_); }
  int64_t as_int() const { return std::get<2>(v_); }
  double as_float() const { return std::get<3>(v_).x; }
  const std::string& float_literal() const { return std::get<3>(v_).literal; }

 private:
  struct FloatGiven {
    double x;
    std::string literal;
  };
  template <size_t I, class T>
  InputValue(std::in_place_index_t<I> i, T&& x) : v_(i, std::forward<T>(x)) {}
  std::variant<JsonValue, std::string, int64_t, FloatGiven> v_;
};

// A number whose text is a signed 64-bit integer gives Int, any other number
// Float (NaN, with its literal kept, when it does not read as a finite
// double), a string Text; every other JSON value stays itself.
InputValue input_from_json(const JsonValue& v);

// The number a Float was written as (its literal read exactly), where the
// literal reads back as the Float's double, or lies past the doubles (the
// NaN of input_from_json); nothing otherwise.
std::optional<mpq_class> float_written_number(const InputValue& v);

// How messages show a given value: Text quoted, with the code points of its
// characters beyond ASCII (quote_naming_code_points), Int in decimal, Float
// as its repr, a JSON value by json_value_repr.
std::string input_value_repr(const InputValue& v);
// The same, except that a Text is its bare text.
std::string input_value_text(const InputValue& v);
// Python's display of the value a JSON text denotes: None, True, 'text',
// [1, 2.5], {'a': None}; a number beyond the double range shows as nan.
std::string json_value_repr(const JsonValue& v);

// One edge of a graph input; either every edge of an input has a weight or none.
struct Edge {
  std::string u;
  std::string v;
  std::optional<double> weight;
  bool operator==(const Edge&) const = default;
};

// A validated procedure input; the variant order is the type order
// Number, Integer, Text, Boolean, Vector, Matrix, Edges. A Number, and each
// item of a Vector, may carry the exact number typed for it (a decimal such
// as 0.3, a fraction such as 1/3) where that is not its double: `typed`
// holds one entry per number, empty where none was carried.
struct TypedInput {
  using Matrix = std::vector<std::vector<double>>;
  using Exact = std::optional<mpq_class>;
  std::variant<double, int64_t, std::string, bool, std::vector<double>, Matrix, std::vector<Edge>> v;
  std::vector<Exact> typed;

  static TypedInput number(double x) { return {decltype(v)(std::in_place_index<0>, x), {}}; }
  // x, the double nearest the typed number `exact` where there is one.
  static TypedInput number(double x, Exact exact);
  static TypedInput integer(int64_t i) { return {decltype(v)(std::in_place_index<1>, i), {}}; }
  static TypedInput text(std::string s) { return {decltype(v)(std::in_place_index<2>, std::move(s)), {}}; }
  static TypedInput boolean(bool b) { return {decltype(v)(std::in_place_index<3>, b), {}}; }
  static TypedInput vector(std::vector<double> xs) {
    return {decltype(v)(std::in_place_index<4>, std::move(xs)), {}};
  }
  // xs with the typed number of each item (as many as xs, or none).
  static TypedInput vector(std::vector<double> xs, std::vector<Exact> exact);
  static TypedInput matrix(Matrix m) { return {decltype(v)(std::in_place_index<5>, std::move(m)), {}}; }
  static TypedInput edges(std::vector<Edge> e) { return {decltype(v)(std::in_place_index<6>, std::move(e)), {}}; }

  // The typed number of the i-th number of the value, or nullptr.
  const mpq_class* typed_at(size_t i) const { return i < typed.size() && typed[i] ? &*typed[i] : nullptr; }

  bool operator==(const TypedInput&) const = default;
};

}  // namespace ko
