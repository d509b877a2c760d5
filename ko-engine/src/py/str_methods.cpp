// The text methods of Str values, with Python's semantics narrowed where the
// runtime's rules say so (ASCII-only isdigit, separators and fill characters
// used as given, no maxsplit). Every index and width counts code points.
#include "py/str_methods.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "py/ops.h"
#include "py/unicode.h"

namespace ko {

namespace {

namespace uni = ko::unicode;

// A text argument: present and a Str (None does not stand in for a text).
Result<std::string_view> text_arg(PyArgs args, size_t i) {
  if (i >= args.size()) return PyErr::type("missing argument");
  if (!args[i].is(Kind::Str)) return PyErr::type("a str is required");
  return std::string_view(str_of(args[i]));
}

// The slice of the receiver chosen by optional start and end arguments.
struct Window {
  std::string_view text;
  int64_t start = 0;  // in characters
};

// One bound of a window: None gives `absent`; negative values count from the end.
Result<int64_t> window_bound(const PyObj& v, int64_t n, int64_t absent) {
  if (v.is_none()) return absent;
  KO_TRY(int64_t x, py_to_i64(v));
  return x >= 0 ? std::min(n + 1, x) : std::max<int64_t>(0, n + x);
}

// The window given by args[first] (start) and args[first + 1] (end); nothing
// when the start lies past the end.
Result<std::optional<Window>> window_of(std::string_view s, PyArgs args, size_t first) {
  int64_t n = static_cast<int64_t>(uni::char_count(s));
  int64_t start = 0, end = n;
  if (args.size() > first) {
    KO_TRY(start, window_bound(args[first], n, 0));
  }
  if (args.size() > first + 1) {
    KO_TRY(end, window_bound(args[first + 1], n, n));
  }
  end = std::min(n, end);
  if (end < start) return std::optional<Window>();
  size_t b0 = uni::byte_offset_of(s, static_cast<size_t>(start));
  size_t b1 = b0 + uni::byte_offset_of(s.substr(b0), static_cast<size_t>(end - start));
  return std::optional<Window>(Window{s.substr(b0, b1 - b0), start});
}

// The whole receiver as a window, or the one its start/end arguments choose.
Result<std::optional<Window>> search_window(std::string_view s, PyArgs args) {
  if (args.size() < 2) return std::optional<Window>(Window{s, 0});
  return window_of(s, args, 1);
}

size_t count_in(std::string_view hay, std::string_view sub) {
  if (sub.empty()) return uni::char_count(hay) + 1;
  size_t n = 0;
  for (size_t at = hay.find(sub); at != std::string_view::npos; at = hay.find(sub, at + sub.size())) ++n;
  return n;
}

// Character index of sub in the window, or -1.
Result<int64_t> find_index(std::string_view s, PyArgs args) {
  KO_TRY(std::string_view sub, text_arg(args, 0));
  KO_TRY(std::optional<Window> w, search_window(s, args));
  if (!w) return int64_t{-1};
  size_t at = w->text.find(sub);
  if (at == std::string_view::npos) return int64_t{-1};
  return w->start + static_cast<int64_t>(uni::char_count(w->text.substr(0, at)));
}

PyResult str_count(std::string_view s, PyArgs args) {
  KO_TRY(std::string_view sub, text_arg(args, 0));
  KO_TRY(std::optional<Window> w, search_window(s, args));
  if (!w) return PyObj::integer(0);
  return PyObj::integer(static_cast<int64_t>(count_in(w->text, sub)));
}

PyResult str_join(std::string_view sep, PyArgs args) {
  if (args.empty()) return PyErr::type("join");
  const PyObj& it = args[0];
  std::string out;
  if (it.is(Kind::Str)) {
    // Every character of a text is itself a one-character text.
    std::string_view t = str_of(it);
    out.reserve(t.size() + sep.size() * t.size());
    for (size_t i = 0; i < t.size();) {
      size_t j = uni::next_char(t, i);
      if (i > 0) out += sep;
      out.append(t.substr(i, j - i));
      i = j;
    }
    return py_str_new(std::move(out));
  }
  auto join_items = [&](auto&& each) -> PyResult {
    size_t k = 0;
    std::optional<PyErr> err;
    each([&](const PyObj& item) {
      if (err) return;
      if (!item.is(Kind::Str)) {
        err = PyErr::type("a str is required");
        return;
      }
      if (k++ > 0) out += sep;
      out += str_of(item);
    });
    if (err) return std::move(*err);
    return py_str_new(std::move(out));
  };
  switch (it.kind()) {
    case Kind::List:
    case Kind::Tuple:
      return join_items([&](auto&& f) {
        for (const PyObj& v : items_of(it)) f(v);
      });
    case Kind::Set:
      return join_items([&](auto&& f) {
        for (const PyObj& v : set_items_of(it)) f(v);
      });
    case Kind::Dict:
      return join_items([&](auto&& f) {
        for (const auto& kv : dict_items_of(it)) f(kv.first);
      });
    default:
      return PyErr::type("object is not iterable");
  }
}

PyResult str_replace(std::string_view s, PyArgs args) {
  KO_TRY(std::string_view old, text_arg(args, 0));
  KO_TRY(std::string_view repl, text_arg(args, 1));
  std::string out;
  if (old.empty()) {
    out.reserve(s.size() + repl.size() * (s.size() + 1));
    for (size_t i = 0; i < s.size();) {
      size_t j = uni::next_char(s, i);
      out += repl;
      out.append(s.substr(i, j - i));
      i = j;
    }
    out += repl;
    return py_str_new(std::move(out));
  }
  size_t last = 0;
  for (size_t at = s.find(old); at != std::string_view::npos; at = s.find(old, last)) {
    out.append(s.substr(last, at - last));
    out += repl;
    last = at + old.size();
  }
  out.append(s.substr(last));
  return py_str_new(std::move(out));
}

PyResult str_split(std::string_view s, PyArgs args) {
  std::vector<PyObj> parts;
  if (args.empty()) {
    size_t i = 0;
    while (i < s.size()) {
      size_t p = i;
      while (p < s.size()) {
        size_t q = p;
        if (!uni::is_white_space(uni::decode_at(s, q))) break;
        p = q;
      }
      if (p >= s.size()) break;
      size_t e = p;
      while (e < s.size()) {
        size_t q = e;
        if (uni::is_white_space(uni::decode_at(s, q))) break;
        e = q;
      }
      parts.push_back(py_str_new(s.substr(p, e - p)));
      i = e;
    }
    return py_list_new(std::move(parts));
  }
  KO_TRY(std::string_view sep, text_arg(args, 0));
  if (sep.empty()) {
    parts.push_back(py_str_new(""));
    for (size_t i = 0; i < s.size();) {
      size_t j = uni::next_char(s, i);
      parts.push_back(py_str_new(s.substr(i, j - i)));
      i = j;
    }
    parts.push_back(py_str_new(""));
    return py_list_new(std::move(parts));
  }
  size_t last = 0;
  for (size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep, last)) {
    parts.push_back(py_str_new(s.substr(last, at - last)));
    last = at + sep.size();
  }
  parts.push_back(py_str_new(s.substr(last)));
  return py_list_new(std::move(parts));
}

PyResult str_splitlines(std::string_view s) {
  std::vector<PyObj> lines;
  size_t last = 0;
  while (last < s.size()) {
    size_t nl = s.find('\n', last);
    if (nl == std::string_view::npos) {
      lines.push_back(py_str_new(s.substr(last)));
      break;
    }
    size_t cut = (nl > last && s[nl - 1] == '\r') ? nl - 1 : nl;
    lines.push_back(py_str_new(s.substr(last, cut - last)));
    last = nl + 1;
  }
  return py_list_new(std::move(lines));
}

enum StripSide { kLeft = 1, kRight = 2, kBoth = 3 };

PyResult str_strip(const PyObj& self, PyArgs args, int sides) {
  std::string_view s = str_of(self);
  std::vector<char32_t> chars;
  bool by_whitespace = args.empty();
  if (!by_whitespace) {
    KO_TRY(std::string_view set, text_arg(args, 0));
    for (size_t i = 0; i < set.size();) chars.push_back(uni::decode_at(set, i));
  }
  auto strips = [&](char32_t c) {
    return by_whitespace ? uni::is_white_space(c) : std::find(chars.begin(), chars.end(), c) != chars.end();
  };
  size_t b = 0, e = s.size();
  if (sides & kLeft) {
    while (b < e) {
      size_t q = b;
      if (!strips(uni::decode_at(s, q))) break;
      b = q;
    }
  }
  if (sides & kRight) {
    while (e > b) {
      size_t p = uni::prev_char(s, e);
      size_t q = p;
      if (!strips(uni::decode_at(s, q)) || q != e) break;
      e = p;
    }
  }
  if (b == 0 && e == s.size()) return self;
  return py_str_new(s.substr(b, e - b));
}

// startswith (at_end false) and endswith (at_end true).
PyResult str_affix(std::string_view s, PyArgs args, bool at_end) {
  auto matches = [at_end](std::string_view text, std::string_view affix) {
    return at_end ? text.ends_with(affix) : text.starts_with(affix);
  };
  bool tuple = !args.empty() && args[0].is(Kind::Tuple);
  if (args.size() < 2 && !tuple) {
    KO_TRY(std::string_view affix, text_arg(args, 0));
    return PyObj::boolean(matches(s, affix));
  }
  KO_TRY(std::optional<Window> w, window_of(s, args, 1));
  if (!w) return PyObj::boolean(false);
  std::span<const PyObj> candidates = tuple ? std::span<const PyObj>(items_of(args[0])) : args.first(1);
  for (const PyObj& c : candidates) {
    if (!c.is(Kind::Str)) return PyErr::type("a str is required");
    if (matches(w->text, str_of(c))) return PyObj::boolean(true);
  }
  return PyObj::boolean(false);
}

std::string capitalized(std::string_view s) {
  if (s.empty()) return {};
  size_t first = uni::next_char(s, 0);
  std::string out = uni::to_upper(s.substr(0, first));
  out += uni::to_lower(s.substr(first));
  return out;
}

PyResult str_title(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t last = 0;
  for (;;) {
    size_t sp = s.find(' ', last);
    out += capitalized(s.substr(last, sp == std::string_view::npos ? std::string_view::npos : sp - last));
    if (sp == std::string_view::npos) break;
    out += ' ';
    last = sp + 1;
  }
  return py_str_new(std::move(out));
}

Result<int64_t> width_arg(PyArgs args, const char* missing) {
  if (args.empty()) return PyErr::type(missing);
  return py_to_i64(args[0]);
}

PyErr err_text_too_long() {
  return PyErr::unsupported("a text beyond " + std::to_string(kMaxPaddedChars) + " characters");
}

void append_repeated(std::string& out, std::string_view piece, int64_t times) {
  for (int64_t k = 0; k < times; ++k) out += piece;
}

enum class Justify { Center, Left, Right };

PyResult str_justify(const PyObj& self, PyArgs args, Justify how, const char* missing) {
  std::string_view s = str_of(self);
  KO_TRY(int64_t width, width_arg(args, missing));
  std::string_view fill = " ";
  if (args.size() > 1) {
    KO_TRY(std::string_view f, text_arg(args, 1));
    if (!f.empty()) fill = f.substr(0, uni::next_char(f, 0));
  }
  int64_t len = static_cast<int64_t>(uni::char_count(s));
  if (width <= len) return self;
  if (width > kMaxPaddedChars) return err_text_too_long();
  int64_t pad = width - len;
  int64_t left = how == Justify::Center ? pad / 2 + (pad & width & 1) : how == Justify::Right ? pad : 0;
  std::string out;
  out.reserve(s.size() + static_cast<size_t>(pad) * fill.size());
  append_repeated(out, fill, left);
  out += s;
  append_repeated(out, fill, pad - left);
  return py_str_new(std::move(out));
}

PyResult str_zfill(const PyObj& self, PyArgs args) {
  std::string_view s = str_of(self);
  KO_TRY(int64_t width, width_arg(args, "zfill"));
  int64_t len = static_cast<int64_t>(uni::char_count(s));
  if (width <= len) return self;
  if (width > kMaxPaddedChars) return err_text_too_long();
  std::string out;
  out.reserve(s.size() + static_cast<size_t>(width - len));
  size_t body = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    out += s[0];
    body = 1;
  }
  out.append(static_cast<size_t>(width - len), '0');
  out += s.substr(body);
  return py_str_new(std::move(out));
}

// Whether every character passes `pred` (false for an empty text when
// `nonempty` is asked).
template <class Pred>
bool all_chars(std::string_view s, Pred pred) {
  for (size_t i = 0; i < s.size();)
    if (!pred(uni::decode_at(s, i))) return false;
  return true;
}

// isupper (upper true) and islower: some character is alphabetic and none is
// of the opposite case.
bool is_cased_as(std::string_view s, bool upper) {
  bool any_alpha = false;
  for (size_t i = 0; i < s.size();) {
    char32_t c = uni::decode_at(s, i);
    if (upper ? uni::is_lowercase(c) : uni::is_uppercase(c)) return false;
    any_alpha = any_alpha || uni::is_alphabetic(c);
  }
  return any_alpha;
}

bool is_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

PyResult str_translate(const PyObj& self, const PyObj& table) {
  if (!table.is(Kind::Dict)) return PyErr::type("unsupported operand for translate");
  std::string_view s = str_of(self);
  if (s.empty()) return py_str_new("");
  const auto& pairs = dict_items_of(table);
  // The key lookup compares by ==, so a character's entry is found once and
  // remembered for its later occurrences.
  std::unordered_map<char32_t, size_t> found;
  constexpr size_t kNoEntry = static_cast<size_t>(-1);
  auto entry_of = [&](char32_t c) {
    auto it = found.find(c);
    if (it != found.end()) return it->second;
    PyObj key = PyObj::integer(c);
    size_t at = kNoEntry;
    for (size_t k = 0; k < pairs.size(); ++k) {
      if (py_eq(pairs[k].first, key)) {
        at = k;
        break;
      }
    }
    found.emplace(c, at);
    return at;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t from = i;
    char32_t c = uni::decode_at(s, i);
    size_t k = entry_of(c);
    if (k == kNoEntry) {
      out.append(s.substr(from, i - from));
      continue;
    }
    const PyObj& v = pairs[k].second;
    switch (v.kind()) {
      case Kind::None:
        break;
      case Kind::Int:
        if (!uni::is_scalar_value(v.as_int())) return PyErr::value("chr() arg not in range");
        uni::append_utf8(out, static_cast<char32_t>(v.as_int()));
        break;
      case Kind::Str:
        out += str_of(v);
        break;
      default:
        return PyErr::type("character mapping must return integer, None or str");
    }
  }
  return py_str_new(std::move(out));
}

PyResult str_method(const PyObj& self, std::string_view name, PyArgs args) {
  std::string_view s = str_of(self);
  auto is = [&](const char* n) { return name == n; };
  switch (name.size()) {
    case 4:
      if (is("join")) return str_join(s, args);
      if (is("find")) {
        KO_TRY(int64_t at, find_index(s, args));
        return PyObj::integer(at);
      }
      break;
    case 5:
      if (is("index")) {
        KO_TRY(int64_t at, find_index(s, args));
        if (at < 0) return PyErr::value("substring not found");
        return PyObj::integer(at);
      }
      if (is("count")) return str_count(s, args);
      if (is("split")) return str_split(s, args);
      if (is("strip")) return str_strip(self, args, kBoth);
      if (is("upper")) return py_str_new(uni::to_upper(s));
      if (is("lower")) return py_str_new(uni::to_lower(s));
      if (is("title")) return str_title(s);
      if (is("ljust")) return str_justify(self, args, Justify::Left, "width");
      if (is("rjust")) return str_justify(self, args, Justify::Right, "width");
      if (is("zfill")) return str_zfill(self, args);
      break;
    case 6:
      if (is("lstrip")) return str_strip(self, args, kLeft);
      if (is("rstrip")) return str_strip(self, args, kRight);
      if (is("center")) return str_justify(self, args, Justify::Center, "width");
      break;
    case 7:
      if (is("replace")) return str_replace(s, args);
      if (is("isdigit")) return PyObj::boolean(is_ascii_digits(s));
      if (is("isascii")) return PyObj::boolean(is_ascii(s));
      if (is("isalpha")) return PyObj::boolean(!s.empty() && all_chars(s, uni::is_alphabetic));
      if (is("isspace")) return PyObj::boolean(!s.empty() && all_chars(s, uni::is_white_space));
      if (is("isupper")) return PyObj::boolean(is_cased_as(s, true));
      if (is("islower")) return PyObj::boolean(is_cased_as(s, false));
      break;
    case 8:
      if (is("endswith")) return str_affix(s, args, true);
      break;
    case 9:
      if (is("translate")) {
        KO_TRY(PyObj table, py_arg(args, 0, "translate"));
        return str_translate(self, table);
      }
      break;
    case 10:
      if (is("splitlines")) return str_splitlines(s);
      if (is("startswith")) return str_affix(s, args, false);
      if (is("capitalize")) return py_str_new(capitalized(s));
      break;
    default:
      break;
  }
  return PyErr::unsupported("str." + std::string(name));
}

}  // namespace ko
