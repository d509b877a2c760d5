// Errors are values: every runtime operation returns a Result that holds
// either its value or a PyErr, and callers pass the first error on unchanged.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ko {

// The eight error kinds, numbered in this order.
enum class ErrKind : uint8_t { Value, ZeroDivision, Overflow, Type, Key, Index, Unsupported, Other };

// An error kind with, for Value, Type, Key, Unsupported and Other, a message.
struct PyErr {
  ErrKind kind = ErrKind::Other;
  std::string msg;

  static PyErr value(std::string m) { return {ErrKind::Value, std::move(m)}; }
  static PyErr zero_division() { return {ErrKind::ZeroDivision, {}}; }
  static PyErr overflow() { return {ErrKind::Overflow, {}}; }
  static PyErr type(std::string m) { return {ErrKind::Type, std::move(m)}; }
  static PyErr key(std::string m) { return {ErrKind::Key, std::move(m)}; }
  static PyErr index() { return {ErrKind::Index, {}}; }
  static PyErr unsupported(std::string m) { return {ErrKind::Unsupported, std::move(m)}; }
  static PyErr other(std::string m) { return {ErrKind::Other, std::move(m)}; }

  bool operator==(const PyErr&) const = default;
};

// Name of an error kind ("Value", "ZeroDivision", ...).
const char* err_kind_name(ErrKind k);
// Diagnostic form: the kind name, and for kinds with text the text in double
// quotes (escaped) inside parentheses, e.g. Type("object is not callable").
std::string err_diagnostic(const PyErr& e);
// A text in double quotes as diagnostics write it: a backslash before a
// double quote or a backslash, "\n", "\r", "\t", other control characters
// as "\u00XX".
std::string diagnostic_quote(std::string_view text);

// Either a T or a PyErr.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(const T& v) : ok_(true) { new (&val_) T(v); }
  Result(T&& v) : ok_(true) { new (&val_) T(std::move(v)); }
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, T> &&
                                              !std::is_same_v<std::decay_t<U>, PyErr> &&
                                              !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& u) : ok_(true) {
    new (&val_) T(std::forward<U>(u));
  }
  Result(const PyErr& e) : ok_(false) { new (&err_) PyErr(e); }
  Result(PyErr&& e) : ok_(false) { new (&err_) PyErr(std::move(e)); }
  Result(const Result& o) : ok_(o.ok_) {
    if (ok_) new (&val_) T(o.val_);
    else new (&err_) PyErr(o.err_);
  }
  Result(Result&& o) noexcept : ok_(o.ok_) {
    if (ok_) new (&val_) T(std::move(o.val_));
    else new (&err_) PyErr(std::move(o.err_));
  }
  Result& operator=(const Result& o) {
    if (this != &o) {
      destroy();
      ok_ = o.ok_;
      if (ok_) new (&val_) T(o.val_);
      else new (&err_) PyErr(o.err_);
    }
    return *this;
  }
  Result& operator=(Result&& o) noexcept {
    if (this != &o) {
      destroy();
      ok_ = o.ok_;
      if (ok_) new (&val_) T(std::move(o.val_));
      else new (&err_) PyErr(std::move(o.err_));
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  T& value() & { return val_; }
  const T& value() const& { return val_; }
  T&& value() && { return std::move(val_); }
  T& operator*() & { return val_; }
  const T& operator*() const& { return val_; }
  T* operator->() { return &val_; }
  const T* operator->() const { return &val_; }
  const PyErr& err() const& { return err_; }
  PyErr&& err() && { return std::move(err_); }

 private:
  void destroy() {
    if (ok_) val_.~T();
    else err_.~PyErr();
  }
  bool ok_;
  union {
    T val_;
    PyErr err_;
  };
};

// A result that carries no value: success or a PyErr.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(const PyErr& e) : has_err_(true), err_(e) {}
  Status(PyErr&& e) : has_err_(true), err_(std::move(e)) {}
  static Status success() { return {}; }
  bool ok() const { return !has_err_; }
  explicit operator bool() const { return !has_err_; }
  const PyErr& err() const& { return err_; }
  PyErr&& err() && { return std::move(err_); }

 private:
  bool has_err_ = false;
  PyErr err_;
};

}  // namespace ko

// Propagation helpers: evaluate a Result/Status, return its error on failure.
#define KO_CAT2(a, b) a##b
#define KO_CAT(a, b) KO_CAT2(a, b)
#define KO_TRY_IMPL(tmp, decl, expr) \
  auto tmp = (expr);                  \
  if (!tmp.ok()) return std::move(tmp).err(); \
  decl = std::move(tmp).value()
// KO_TRY(auto x, py_add(a, b));  declares x on success, returns the error otherwise.
#define KO_TRY(decl, expr) KO_TRY_IMPL(KO_CAT(ko_try_, __LINE__), decl, expr)
// KO_CHECK(status_expr);  returns the error of a failed Status or Result.
#define KO_CHECK(expr)                                       \
  do {                                                       \
    auto ko_check_tmp = (expr);                              \
    if (!ko_check_tmp.ok()) return std::move(ko_check_tmp).err(); \
  } while (0)
