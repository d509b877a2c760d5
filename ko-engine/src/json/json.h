// JSON values that keep what the text said: numbers stay as their decimal
// text, objects keep their members in order, duplicates included.
//
// The reader limits nesting, so every value it makes is shallow enough for
// recursive walks; destruction never recurses however a value was built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/result.h"

namespace ko {

// Deepest nesting of arrays and objects the reader accepts.
constexpr int kJsonMaxDepth = 1000;

class JsonValue {
 public:
  enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };
  using Array = std::vector<JsonValue>;
  using Member = std::pair<std::string, JsonValue>;
  using Object = std::vector<Member>;

  JsonValue() : type_(Type::Null) {}
  JsonValue(const JsonValue& o);
  JsonValue(JsonValue&& o) noexcept;
  JsonValue& operator=(const JsonValue& o);
  JsonValue& operator=(JsonValue&& o) noexcept;
  ~JsonValue() { destroy(); }

  static JsonValue null() { return JsonValue(); }
  static JsonValue boolean(bool b);
  // A number from its decimal text; the caller vouches that it is JSON number syntax.
  static JsonValue number_text(std::string text);
  // A number from a double in the writer's layout; null when not finite.
  static JsonValue number(double x);
  static JsonValue integer(int64_t i);
  static JsonValue string(std::string s);
  static JsonValue array(Array items = {});
  static JsonValue object(Object members = {});

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::Null; }
  bool is_bool() const { return type_ == Type::Bool; }
  bool is_number() const { return type_ == Type::Number; }
  bool is_string() const { return type_ == Type::String; }
  bool is_array() const { return type_ == Type::Array; }
  bool is_object() const { return type_ == Type::Object; }

  // Accessors; the caller has checked the type.
  bool as_bool() const { return u_.b; }
  const std::string& text() const { return u_.s; }  // Number or String
  std::string& text() { return u_.s; }
  const Array& items() const { return u_.a; }
  Array& items() { return u_.a; }
  const Object& members() const { return u_.o; }
  Object& members() { return u_.o; }

  // The value of the last member named `key` of an object (the one a reader
  // that overwrites duplicates would keep); nullptr when absent or not an object.
  const JsonValue* find(std::string_view key) const;

  // Structural equality; numbers compare by their text.
  bool operator==(const JsonValue& o) const;

 private:
  void destroy() noexcept;
  void copy_from(const JsonValue& o);
  void move_from(JsonValue&& o) noexcept;

  Type type_;
  union U {
    bool b;
    std::string s;
    Array a;
    Object o;
    U() {}
    ~U() {}
  } u_;
};

// Reads one JSON text; only white space may follow the value. A fault gives
// a Value error "{what} at line {L} column {C}" (1-based, columns counting
// characters).
Result<JsonValue> json_parse(std::string_view text);

// Compact JSON text (no blanks between tokens); strings escaped as JSON
// requires, other characters written as UTF-8, malformed UTF-8 as U+FFFD.
std::string json_write(const JsonValue& v);
void json_write_to(std::string& out, const JsonValue& v);
// A string literal with its quotes.
void json_write_string(std::string& out, std::string_view s);

// The number text of a finite double: the shortest digits that read back,
// positional for decimal exponents -5..15 ("0.00001", "100.0"), otherwise
// "1e-6", "1.5e+16"; -0.0 is written "0.0".
std::string json_number_text(double x);

// A JSON number text read as a signed 64-bit integer when it is one
// (optional "-" and digits, within range).
bool json_number_as_i64(std::string_view text, int64_t* out);
// A JSON number text read as an unsigned 64-bit count when it is one
// (optional "+" and digits only, within range).
bool json_number_as_u64(std::string_view text, uint64_t* out);
// A JSON number text as the nearest double (infinite beyond the range).
double json_number_as_double(std::string_view text);

}  // namespace ko
