// JsonValue storage: a tagged union with a destructor that never recurses.
#include <charconv>
#include <cmath>
#include <limits>
#include <new>

#include "json/json.h"
#include "py/float_text.h"

namespace ko {

JsonValue JsonValue::boolean(bool b) {
  JsonValue v;
  v.type_ = Type::Bool;
  v.u_.b = b;
  return v;
}

JsonValue JsonValue::number_text(std::string text) {
  JsonValue v;
  v.type_ = Type::Number;
  new (&v.u_.s) std::string(std::move(text));
  return v;
}

JsonValue JsonValue::number(double x) {
  if (!std::isfinite(x)) return JsonValue();
  return number_text(json_number_text(x));
}

JsonValue JsonValue::integer(int64_t i) { return number_text(std::to_string(i)); }

JsonValue JsonValue::string(std::string s) {
  JsonValue v;
  v.type_ = Type::String;
  new (&v.u_.s) std::string(std::move(s));
  return v;
}

JsonValue JsonValue::array(Array items) {
  JsonValue v;
  v.type_ = Type::Array;
  new (&v.u_.a) Array(std::move(items));
  return v;
}

JsonValue JsonValue::object(Object members) {
  JsonValue v;
  v.type_ = Type::Object;
  new (&v.u_.o) Object(std::move(members));
  return v;
}

JsonValue::JsonValue(const JsonValue& o) : type_(Type::Null) { copy_from(o); }
JsonValue::JsonValue(JsonValue&& o) noexcept : type_(Type::Null) { move_from(std::move(o)); }

JsonValue& JsonValue::operator=(const JsonValue& o) {
  if (this != &o) {
    JsonValue tmp(o);  // o may live inside *this
    destroy();
    move_from(std::move(tmp));
  }
  return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& o) noexcept {
  if (this != &o) {
    JsonValue tmp(std::move(o));  // o may live inside *this
    destroy();
    move_from(std::move(tmp));
  }
  return *this;
}

void JsonValue::copy_from(const JsonValue& o) {
  switch (o.type_) {
    case Type::Null: break;
    case Type::Bool: u_.b = o.u_.b; break;
    case Type::Number:
    case Type::String: new (&u_.s) std::string(o.u_.s); break;
    case Type::Array: new (&u_.a) Array(o.u_.a); break;
    case Type::Object: new (&u_.o) Object(o.u_.o); break;
  }
  type_ = o.type_;
}

void JsonValue::move_from(JsonValue&& o) noexcept {
  switch (o.type_) {
    case Type::Null: break;
    case Type::Bool: u_.b = o.u_.b; break;
    case Type::Number:
    case Type::String: new (&u_.s) std::string(std::move(o.u_.s)); break;
    case Type::Array: new (&u_.a) Array(std::move(o.u_.a)); break;
    case Type::Object: new (&u_.o) Object(std::move(o.u_.o)); break;
  }
  type_ = o.type_;
  o.destroy();
}

namespace {

bool is_filled_container(const JsonValue& v) {
  return (v.is_array() && !v.items().empty()) || (v.is_object() && !v.members().empty());
}

// Moves the children of a container onto the work list, leaving it holding
// only moved-from nulls.
void take_children(JsonValue& v, std::vector<JsonValue>& work) {
  if (v.is_array()) {
    for (JsonValue& c : v.items())
      if (is_filled_container(c)) work.push_back(std::move(c));
  } else if (v.is_object()) {
    for (auto& m : v.members())
      if (is_filled_container(m.second)) work.push_back(std::move(m.second));
  }
}

}  // namespace

void JsonValue::destroy() noexcept {
  Type t = type_;
  type_ = Type::Null;
  switch (t) {
    case Type::Null:
    case Type::Bool: return;
    case Type::Number:
    case Type::String: u_.s.~basic_string(); return;
    case Type::Array:
    case Type::Object: break;
  }
  // Nested containers are detached onto a work list and emptied one by one,
  // so the destructor's depth stays constant however deep the value is.
  bool nested = false;
  if (t == Type::Array) {
    for (const JsonValue& c : u_.a) nested = nested || is_filled_container(c);
  } else {
    for (const auto& m : u_.o) nested = nested || is_filled_container(m.second);
  }
  if (nested) {
    std::vector<JsonValue> work;
    type_ = t;
    take_children(*this, work);
    type_ = Type::Null;
    while (!work.empty()) {
      JsonValue v = std::move(work.back());
      work.pop_back();
      take_children(v, work);
    }
  }
  if (t == Type::Array) u_.a.~Array();
  else u_.o.~Object();
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (type_ != Type::Object) return nullptr;
  for (auto it = u_.o.rbegin(); it != u_.o.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

bool JsonValue::operator==(const JsonValue& o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::Null: return true;
    case Type::Bool: return u_.b == o.u_.b;
    case Type::Number:
    case Type::String: return u_.s == o.u_.s;
    case Type::Array: return u_.a == o.u_.a;
    case Type::Object: return u_.o == o.u_.o;
  }
  return false;
}

bool json_number_as_i64(std::string_view text, int64_t* out) {
  if (text.empty()) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  int64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  *out = v;
  return true;
}

bool json_number_as_u64(std::string_view text, uint64_t* out) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  uint64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  *out = v;
  return true;
}

double json_number_as_double(std::string_view text) { return decimal_literal_value(text); }

}  // namespace ko
