// Running compiled patterns: the search modes, Match values, findall, split
// and sub, with the runtime's own rules for empty matches (they are neither
// PCRE2's nor Python's), and the Pattern/Match methods and re.<name> functions.
#include "py/pyre.h"

#include <algorithm>
#include <memory>

#include "py/repr.h"
#include "py/unicode.h"

namespace ko {

namespace {

namespace uni = ko::unicode;

// A catastrophic pattern ends as an error within milliseconds instead of
// backtracking for ages; ordinary patterns stay far below these limits.
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;
constexpr size_t kJitStackMax = 8 * 1024 * 1024;

PyErr re_error(std::string_view what) { return PyErr::other("re.error: " + std::string(what)); }

std::string engine_message(int code) {
  PCRE2_UCHAR buf[256];
  int len = pcre2_get_error_message(code, buf, sizeof buf);
  if (len < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
}

// This thread's match context (limits, JIT stack) and a match-data block that
// grows to the largest group count seen. JIT matching starts on PCRE2's small
// stack on the thread's own; the large JIT stack is mapped only when a match
// runs out of it, because mapping and unmapping it costs a new thread more
// than all of its ordinary matches.
class MatchEnv {
 public:
  MatchEnv() {
    ctx_ = pcre2_match_context_create(nullptr);
    if (ctx_ != nullptr) {
      pcre2_set_match_limit(ctx_, kMatchLimit);
      pcre2_set_heap_limit(ctx_, kHeapLimitKiB);
    }
  }
  ~MatchEnv() {
    pcre2_match_data_free(data_);
    pcre2_jit_stack_free(jit_stack_);
    pcre2_match_context_free(ctx_);
  }
  MatchEnv(const MatchEnv&) = delete;
  MatchEnv& operator=(const MatchEnv&) = delete;

  pcre2_match_context* context() const { return ctx_; }
  pcre2_match_data* data(uint32_t pairs) {
    if (data_ == nullptr || pcre2_get_ovector_count(data_) < pairs) {
      pcre2_match_data_free(data_);
      data_ = pcre2_match_data_create(std::max<uint32_t>(pairs, 10), nullptr);
    }
    return data_;
  }
  // Gives JIT matching the large stack; false when it had it already (or it
  // cannot be had).
  bool grow_jit_stack() {
    if (jit_stack_ != nullptr || ctx_ == nullptr) return false;
    jit_stack_ = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
    if (jit_stack_ == nullptr) return false;
    pcre2_jit_stack_assign(ctx_, nullptr, jit_stack_);
    return true;
  }

 private:
  pcre2_match_context* ctx_ = nullptr;
  pcre2_jit_stack* jit_stack_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

MatchEnv& match_env() {
  thread_local MatchEnv env;
  return env;
}

// One subject text searched any number of times: the engine validates the
// UTF-8 on the first call only.
class Subject {
 public:
  explicit Subject(std::string_view text) : text_(text) {}
  std::string_view text() const { return text_; }

  // The first match of `prog` at or after byte `start`; its groups 0 to
  // groups-1 are written to out[0..groups).
  Result<bool> find(const pcre2_code* prog, size_t start, uint32_t options, size_t groups, GroupSpan* out) {
    MatchEnv& env = match_env();
    pcre2_match_data* md = env.data(static_cast<uint32_t>(groups));
    static const char kEmpty[] = "";
    auto subject = reinterpret_cast<PCRE2_SPTR>(text_.data() != nullptr ? text_.data() : kEmpty);
    if (checked_) options |= PCRE2_NO_UTF_CHECK;
    int rc = pcre2_match(prog, subject, text_.size(), start, options, md, env.context());
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT && env.grow_jit_stack())
      rc = pcre2_match(prog, subject, text_.size(), start, options, md, env.context());
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
      rc = pcre2_match(prog, subject, text_.size(), start, options | PCRE2_NO_JIT, md, env.context());
    if (rc == PCRE2_ERROR_NOMATCH) {
      checked_ = true;
      return false;
    }
    if (rc < 0) return re_error(engine_message(rc));
    checked_ = true;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    for (size_t g = 0; g < groups; ++g) {
      if (ov[2 * g] == PCRE2_UNSET) out[g] = GroupSpan{};
      else out[g] = GroupSpan{1, ov[2 * g], ov[2 * g + 1]};
    }
    return true;
  }

 private:
  std::string_view text_;
  bool checked_ = false;
};

// Every match of the search program over the whole text, `groups` spans per
// match: the leftmost match, then on from its end; after an empty match one
// character further; an empty match ending where the previous one ended is
// skipped.
Result<std::vector<GroupSpan>> all_matches(const CompiledPattern& p, std::string_view text, size_t groups) {
  std::vector<GroupSpan> spans;
  Subject subj(text);
  std::vector<GroupSpan> m(std::max<size_t>(groups, 1));
  size_t at = 0;
  bool have_prev = false;
  uint64_t prev_end = 0;
  while (at <= text.size()) {
    KO_TRY(bool found, subj.find(p.code->search_program, at, 0, groups, m.data()));
    if (!found) break;
    const GroupSpan& g0 = m[0];
    if (g0.start == g0.end) {
      at = g0.end >= text.size() ? text.size() + 1 : uni::next_char(text, g0.end);
      if (have_prev && g0.end == prev_end) continue;
    } else {
      at = g0.end;
    }
    spans.insert(spans.end(), m.begin(), m.begin() + static_cast<std::ptrdiff_t>(groups));
    have_prev = true;
    prev_end = g0.end;
  }
  return spans;
}

size_t spans_per_match(const CompiledPattern& p) { return static_cast<size_t>(p.code->group_count) + 1; }

int64_t char_pos(std::string_view text, uint64_t byte) {
  return static_cast<int64_t>(uni::char_count(text.substr(0, static_cast<size_t>(byte))));
}

std::string_view span_text(std::string_view text, const GroupSpan& g) {
  return text.substr(static_cast<size_t>(g.start), static_cast<size_t>(g.end - g.start));
}

// Byte offsets of the character window [pos, endpos) (endpos absent: the end).
struct ByteWindow {
  size_t start;
  size_t end;
};

ByteWindow char_window(std::string_view text, int64_t pos, std::optional<int64_t> endpos) {
  ByteWindow w;
  w.start = pos <= 0 ? 0 : uni::byte_offset_of(text, static_cast<size_t>(pos));
  if (!endpos) w.end = text.size();
  else w.end = *endpos <= 0 ? 0 : uni::byte_offset_of(text, static_cast<size_t>(*endpos));
  return w;
}

PyObj make_match(const CompiledPattern& p, const GroupSpan* spans, const PyObj& text) {
  auto m = std::make_unique<MatchData>();
  m->spans.assign(spans, spans + spans_per_match(p));
  m->group_names = p.code->group_names;
  m->text = text;
  return PyObj::from_heap(Kind::Match, m.release());
}

// ---- sub templates -----------------------------------------------------------

// A parsed replacement template: literal text, then a group (or none).
struct TemplatePiece {
  std::string literal;
  int64_t group = -1;
};

PyErr err_group_ref(uint64_t g) { return re_error("invalid group reference " + std::to_string(g)); }

// "+digits" fitting 64 bits names a group by number.
std::optional<uint64_t> group_number_text(std::string_view name) {
  size_t i = !name.empty() && name[0] == '+' ? 1 : 0;
  if (i >= name.size()) return std::nullopt;
  uint64_t v = 0;
  for (; i < name.size(); ++i) {
    char c = name[i];
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

Result<std::vector<TemplatePiece>> parse_template(std::string_view t, const CompiledPattern& p) {
  std::vector<TemplatePiece> pieces(1);
  auto add_group = [&](uint64_t g) -> Status {
    if (g > p.code->group_count) return err_group_ref(g);
    pieces.back().group = static_cast<int64_t>(g);
    pieces.emplace_back();
    return {};
  };
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c != '\\') {
      pieces.back().literal += c;
      ++i;
      continue;
    }
    if (i + 1 >= t.size()) {
      pieces.back().literal += '\\';
      break;
    }
    char d = t[i + 1];
    if (d >= '0' && d <= '9') {
      uint64_t g = static_cast<uint64_t>(d - '0');
      i += 2;
      if (i < t.size() && t[i] >= '0' && t[i] <= '9') g = g * 10 + static_cast<uint64_t>(t[i++] - '0');
      KO_CHECK(add_group(g));
      continue;
    }
    if (d == 'g') {
      // The character after \g (normally "<") is not examined.
      size_t name_start = i + 2 < t.size() ? uni::next_char(t, i + 2) : t.size();
      size_t close = t.find('>', name_start);
      if (close == std::string_view::npos) return re_error("missing >");
      std::string_view name = t.substr(name_start, close - name_start);
      if (std::optional<uint64_t> g = group_number_text(name)) {
        KO_CHECK(add_group(*g));
      } else {
        auto it = std::find_if(p.code->group_names.begin(), p.code->group_names.end(),
                               [&](const auto& e) { return e.first == name; });
        if (it == p.code->group_names.end()) return re_error("unknown group name '" + std::string(name) + "'");
        KO_CHECK(add_group(it->second));
      }
      i = close + 1;
      continue;
    }
    const char* control = nullptr;
    switch (d) {
      case '\\': control = "\\"; break;
      case 'a': control = "\a"; break;
      case 'f': control = "\f"; break;
      case 'n': control = "\n"; break;
      case 'r': control = "\r"; break;
      case 't': control = "\t"; break;
      case 'v': control = "\v"; break;
      default: break;
    }
    if (control != nullptr) {
      pieces.back().literal += control;
      i += 2;
      continue;
    }
    if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')) return re_error(std::string("bad escape \\") + d);
    // Any other escaped character stays as written, backslash included.
    size_t next = uni::next_char(t, i + 1);
    pieces.back().literal.append(t.substr(i, next - i));
    i = next;
  }
  return pieces;
}

// ---- Match values ------------------------------------------------------------

// A group reference: a Str by name, an Int by number; anything else is Index.
Result<size_t> group_number(const MatchData& m, const PyObj& g) {
  if (g.is(Kind::Str)) {
    const std::string& name = str_of(g);
    for (const auto& [n, number] : m.group_names)
      if (n == name) return static_cast<size_t>(number);
    return PyErr::index();
  }
  if (g.is(Kind::Int) && g.as_int() >= 0 && static_cast<uint64_t>(g.as_int()) < m.spans.size())
    return static_cast<size_t>(g.as_int());
  return PyErr::index();
}

PyObj group_text_or(const MatchData& m, size_t g, const PyObj& absent) {
  const GroupSpan& s = m.spans[g];
  if (!s.participates) return absent;
  return py_str_new(span_text(str_of(m.text), s));
}

PyResult match_position(const MatchData& m, PyArgs args, std::string_view name) {
  PyObj g0 = PyObj::integer(0);
  KO_TRY(size_t g, group_number(m, args.empty() ? g0 : args[0]));
  const GroupSpan& s = m.spans[g];
  std::string_view text = str_of(m.text);
  int64_t start = s.participates ? char_pos(text, s.start) : -1;
  int64_t end = -1;
  if (s.participates) end = start + static_cast<int64_t>(uni::char_count(span_text(text, s)));
  if (name == "start") return PyObj::integer(start);
  if (name == "end") return PyObj::integer(end);
  return py_tuple_new({PyObj::integer(start), PyObj::integer(end)});
}

// ---- Pattern method arguments --------------------------------------------------

Result<const PyObj*> subject_arg(PyArgs args, size_t i, std::string_view method) {
  if (i >= args.size()) return PyErr::type(std::string(method) + "()");
  if (!args[i].is(Kind::Str)) return PyErr::type("a str is required");
  return &args[i];
}

Result<int64_t> int_arg(PyArgs args, size_t i, int64_t absent) {
  if (i >= args.size()) return absent;
  return py_to_i64(args[i]);
}

Result<std::optional<int64_t>> endpos_arg(PyArgs args, size_t i) {
  if (i >= args.size() || args[i].is_none()) return std::optional<int64_t>();
  KO_TRY(int64_t v, py_to_i64(args[i]));
  return std::optional<int64_t>(v);
}

bool is_search_mode(std::string_view name) { return name == "search" || name == "match" || name == "fullmatch"; }

// A Pattern method; `args` begin after the receiver.
PyResult pattern_method(const CompiledPattern& p, std::string_view name, PyArgs args) {
  if (is_search_mode(name) || name == "findall") {
    KO_TRY(const PyObj* text, subject_arg(args, 0, name));
    KO_TRY(int64_t pos, int_arg(args, 1, 0));
    KO_TRY(std::optional<int64_t> endpos, endpos_arg(args, 2));
    if (name == "findall") return re_findall(p, str_of(*text), pos, endpos);
    return re_search_mode(p, name, *text, pos, endpos);
  }
  if (name == "split") {
    KO_TRY(const PyObj* text, subject_arg(args, 0, name));
    KO_TRY(int64_t maxsplit, int_arg(args, 1, 0));
    return re_split(p, str_of(*text), maxsplit);
  }
  if (name == "sub") {
    if (args.size() < 2) return PyErr::type("sub()");
    KO_TRY(const PyObj* text, subject_arg(args, 1, name));
    KO_TRY(int64_t count, int_arg(args, 2, 0));
    return re_sub(p, args[0], str_of(*text), count);
  }
  return PyErr::unsupported("re." + std::string(name));
}

// The characters re.escape puts a backslash before.
bool escaped_by_re(char c) {
  static constexpr std::string_view kSpecial = "()[]{}?*+-|^$\\.&~# \t\n\r\v\f";
  return kSpecial.find(c) != std::string_view::npos;
}

}  // namespace

// ---- Searching -------------------------------------------------------------------

PyResult re_search_mode(const CompiledPattern& p, std::string_view mode, const PyObj& text, int64_t pos,
                        std::optional<int64_t> endpos) {
  if (!is_search_mode(mode)) return PyErr::unsupported("re." + std::string(mode));
  std::string_view s = str_of(text);
  ByteWindow w = char_window(s, pos, endpos);
  if (w.end < w.start) return PyObj::none();
  Subject subj(s.substr(0, w.end));
  std::vector<GroupSpan> spans(spans_per_match(p));
  const pcre2_code* prog;
  uint32_t options = 0;
  if (w.start == 0) {
    prog = mode == "search" ? p.code->search_program : mode == "match" ? p.code->match_at_start : p.code->full;
  } else {
    // \A is the subject's start, not the start offset: anchor the attempt at
    // pos instead (the leftmost match at or after pos starts at pos exactly
    // when a match starting there exists).
    prog = mode == "fullmatch" ? p.code->ends_at_end : p.code->search_program;
    if (mode != "search") options = PCRE2_ANCHORED;
  }
  KO_TRY(bool found, subj.find(prog, w.start, options, spans.size(), spans.data()));
  if (!found) return PyObj::none();
  if (options == PCRE2_ANCHORED && spans[0].start != w.start) return PyObj::none();
  return make_match(p, spans.data(), text);
}

PyResult re_findall(const CompiledPattern& p, std::string_view text, int64_t pos, std::optional<int64_t> endpos) {
  const size_t groups = spans_per_match(p);
  ByteWindow w = char_window(text, pos, endpos);
  std::vector<GroupSpan> spans;
  if (w.start == 0 && w.end == text.size()) {
    KO_TRY(spans, all_matches(p, text, groups));
  } else {
    // Within a window an empty match right after a non-empty one counts.
    size_t limit = std::max(w.start, w.end);
    std::string_view cut = text.substr(0, limit);
    Subject subj(cut);
    std::vector<GroupSpan> m(groups);
    size_t at = w.start;
    while (at <= limit) {
      KO_TRY(bool found, subj.find(p.code->search_program, at, 0, groups, m.data()));
      if (!found) break;
      spans.insert(spans.end(), m.begin(), m.end());
      const GroupSpan& g0 = m[0];
      if (g0.start != g0.end) at = g0.end;
      else at = g0.end >= limit ? limit + 1 : uni::next_char(cut, g0.end);
    }
  }
  auto group_str = [&](const GroupSpan& g) { return py_str_new(g.participates ? span_text(text, g) : ""); };
  std::vector<PyObj> items;
  items.reserve(spans.size() / groups);
  for (size_t k = 0; k < spans.size(); k += groups) {
    if (groups == 1) {
      items.push_back(group_str(spans[k]));
    } else if (groups == 2) {
      items.push_back(group_str(spans[k + 1]));
    } else {
      std::vector<PyObj> tuple;
      tuple.reserve(groups - 1);
      for (size_t g = 1; g < groups; ++g) tuple.push_back(group_str(spans[k + g]));
      items.push_back(py_tuple_new(std::move(tuple)));
    }
  }
  return py_list_new(std::move(items));
}

PyResult re_split(const CompiledPattern& p, std::string_view text, int64_t maxsplit) {
  const size_t groups = spans_per_match(p);
  KO_TRY(std::vector<GroupSpan> spans, all_matches(p, text, groups));
  std::vector<PyObj> parts;
  uint64_t last = 0;
  int64_t used = 0;
  for (size_t k = 0; k < spans.size() && (maxsplit < 1 || used < maxsplit); k += groups, ++used) {
    parts.push_back(py_str_new(text.substr(last, spans[k].start - last)));
    for (size_t g = 1; g < groups; ++g) {
      const GroupSpan& s = spans[k + g];
      parts.push_back(s.participates ? py_str_new(span_text(text, s)) : PyObj::none());
    }
    last = spans[k].end;
  }
  parts.push_back(py_str_new(text.substr(last)));
  return py_list_new(std::move(parts));
}

PyResult re_sub(const CompiledPattern& p, const PyObj& repl, std::string_view text, int64_t count) {
  const size_t groups = spans_per_match(p);
  KO_TRY(std::vector<GroupSpan> spans, all_matches(p, text, groups));
  if (spans.empty()) return py_str_new(text);
  if (!repl.is(Kind::Str) && !repl.is(Kind::Function)) return PyErr::type("repl must be a str or a function");
  std::vector<TemplatePiece> pieces;
  if (repl.is(Kind::Str)) {
    KO_TRY(pieces, parse_template(str_of(repl), p));
  }
  PyObj shared_text;  // the searched text as a Str, made for the first Match handed out
  std::string out;
  out.reserve(text.size());
  uint64_t last = 0;
  int64_t replaced = 0;
  for (size_t k = 0; k < spans.size() && (count < 1 || replaced < count); k += groups, ++replaced) {
    const GroupSpan* m = &spans[k];
    out.append(text.substr(last, m[0].start - last));
    if (repl.is(Kind::Str)) {
      for (const TemplatePiece& piece : pieces) {
        out += piece.literal;
        if (piece.group >= 0 && m[piece.group].participates) out += span_text(text, m[piece.group]);
      }
    } else {
      if (shared_text.is_none()) shared_text = py_str_new(text);
      PyObj match = make_match(p, m, shared_text);
      KO_TRY(PyObj r, py_call(repl, PyArgs(&match, 1)));
      out += py_str(r);
    }
    last = m[0].end;
  }
  out.append(text.substr(last));
  return py_str_new(std::move(out));
}

Result<std::vector<std::pair<uint64_t, uint64_t>>> re_spans(const CompiledPattern& p, std::string_view text) {
  KO_TRY(std::vector<GroupSpan> spans, all_matches(p, text, 1));
  std::vector<std::pair<uint64_t, uint64_t>> out;
  out.reserve(spans.size());
  for (const GroupSpan& s : spans) out.emplace_back(s.start, s.end);
  return out;
}

// ---- Match methods ------------------------------------------------------------------

PyResult re_group_index(const PyObj& mv, const PyObj& g) {
  const MatchData& m = match_of(mv);
  KO_TRY(size_t n, group_number(m, g));
  return group_text_or(m, n, PyObj::none());
}

PyResult match_method(const PyObj& mv, std::string_view name, PyArgs args) {
  const MatchData& m = match_of(mv);
  if (name == "group") {
    if (args.empty()) return group_text_or(m, 0, PyObj::none());
    if (args.size() == 1) return re_group_index(mv, args[0]);
    std::vector<PyObj> items;
    items.reserve(args.size());
    for (const PyObj& g : args) {
      KO_TRY(PyObj t, re_group_index(mv, g));
      items.push_back(std::move(t));
    }
    return py_tuple_new(std::move(items));
  }
  if (name == "groups") {
    PyObj dflt = args.empty() ? PyObj::none() : args[0];
    std::vector<PyObj> items;
    items.reserve(m.spans.size());
    for (size_t g = 1; g < m.spans.size(); ++g) items.push_back(group_text_or(m, g, dflt));
    return py_tuple_new(std::move(items));
  }
  if (name == "groupdict") {
    PyObj dflt = args.empty() ? PyObj::none() : args[0];
    std::vector<std::pair<PyObj, PyObj>> pairs;
    pairs.reserve(m.group_names.size());
    for (const auto& [n, g] : m.group_names)
      pairs.emplace_back(py_str_new(n), group_text_or(m, static_cast<size_t>(g), dflt));
    return py_dict_new(std::move(pairs));
  }
  if (name == "start" || name == "end" || name == "span") return match_position(m, args, name);
  return PyErr::unsupported("Match." + std::string(name));
}

// ---- Entry points by name -------------------------------------------------------------

PyResult re_value_method(const PyObj& v, std::string_view name, PyArgs args) {
  if (v.is(Kind::Pattern)) return pattern_method(pattern_of(v), name, args);
  if (v.is(Kind::Match)) return match_method(v, name, args);
  return PyErr::unsupported("method ." + std::string(name));
}

std::string re_value_repr(const PyObj& v) {
  if (v.is(Kind::Pattern)) return "re.compile(" + py_str_quote(pattern_of(v).pattern) + ")";
  if (!v.is(Kind::Match)) return {};
  const MatchData& m = match_of(v);
  const GroupSpan& g0 = m.spans[0];
  std::string_view text = str_of(m.text);
  int64_t start = 0, end = 0;
  std::string_view matched;
  if (g0.participates) {
    matched = span_text(text, g0);
    start = char_pos(text, g0.start);
    end = start + static_cast<int64_t>(uni::char_count(matched));
  }
  return "<re.Match object; span=(" + std::to_string(start) + ", " + std::to_string(end) +
         "), match=" + py_str_quote(matched) + ">";
}

PyResult call_re(std::string_view name, PyArgs args) {
  if (name == "escape") {
    KO_TRY(PyObj pattern, py_arg(args, 0, name));
    if (!pattern.is(Kind::Str)) return PyErr::type("a str is required");
    std::string out;
    for (char c : str_of(pattern)) {
      if (escaped_by_re(c)) out += '\\';
      out += c;
    }
    return py_str_new(std::move(out));
  }
  // The flags follow the arguments of the pattern's method of the same name;
  // the module's search modes and findall take no pos or endpos.
  size_t required, flags_at;
  if (name == "compile") required = 1, flags_at = 1;
  else if (is_search_mode(name) || name == "findall") required = 2, flags_at = 2;
  else if (name == "split") required = 2, flags_at = 3;
  else if (name == "sub") required = 3, flags_at = 4;
  else return PyErr::unsupported("re." + std::string(name));
  for (size_t i = 0; i < required; ++i) KO_CHECK(py_arg(args, i, name));
  const PyObj& pattern = args[0];
  KO_TRY(int64_t flags, int_arg(args, flags_at, 0));
  PyObj compiled;
  if (pattern.is(Kind::Pattern)) {
    if (flags != 0) return PyErr::value("cannot process flags argument with a compiled pattern");
    compiled = pattern;
  } else if (pattern.is(Kind::Str)) {
    KO_TRY(compiled, re_compile(str_of(pattern), flags));
  } else {
    return PyErr::type("first argument must be string or compiled pattern");
  }
  if (name == "compile") return compiled;
  return pattern_method(pattern_of(compiled), name, args.subspan(1, std::min(args.size(), flags_at) - 1));
}

}  // namespace ko
