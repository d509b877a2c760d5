// Compiling Python patterns for PCRE2: the rewrite of the constructs the two
// read differently, the four programs of a pattern, the process's shared
// programs and the per-thread cache of Pattern values.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "py/pyre.h"

namespace ko {

PatternCode::~PatternCode() {
  pcre2_code_free(search_program);
  pcre2_code_free(match_at_start);
  pcre2_code_free(full);
  pcre2_code_free(ends_at_end);
}

namespace {

PyErr re_error(std::string_view what) { return PyErr::other("re.error: " + std::string(what)); }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A repetition count as Python reads it: "m", "m,", "m,n" or ",n".
bool is_repetition_body(std::string_view body) {
  size_t i = 0;
  size_t lead = 0;
  while (i < body.size() && is_ascii_digit(body[i])) ++i, ++lead;
  if (i == body.size()) return lead > 0;
  if (body[i] != ',') return false;
  ++i;
  size_t tail = 0;
  while (i < body.size() && is_ascii_digit(body[i])) ++i, ++tail;
  return i == body.size() && (lead > 0 || tail > 0);
}

}  // namespace

// Reads the pattern byte by byte: every construct rewritten here is ASCII, and
// ASCII bytes never occur inside a multi-byte UTF-8 sequence, so the bytes of
// other characters pass through unchanged and in order.
Result<std::string> re_translate(std::string_view p, int64_t flags) {
  std::string out;
  out.reserve(p.size() + 16);
  const bool multiline = (flags & kReMultiline) != 0;
  bool in_class = false;
  size_t i = 0;
  const size_t n = p.size();
  while (i < n) {
    char c = p[i];
    if (c == '\\') {
      if (i + 1 >= n) return re_error("bad escape (end of pattern)");
      if (p[i + 1] == 'Z' && !in_class) {
        out += "\\z";
      } else {
        out += c;
        out += p[i + 1];
      }
      i += 2;
      continue;
    }
    if (in_class) {
      if (c == '[') {
        out += "\\[";
      } else {
        out += c;
        in_class = c != ']';
      }
      ++i;
      continue;
    }
    switch (c) {
      case '$':
        // Python's $ also matches before a final line feed; PCRE2's \z does not.
        out += multiline ? "$" : "(?:\\z|(?=\\n\\z))";
        ++i;
        break;
      case '[':
        // A "]" first in a class is a member in Python, an empty class in PCRE2.
        out += '[';
        ++i;
        if (i < n && p[i] == '^') out += '^', ++i;
        if (i < n && p[i] == ']') out += "\\]", ++i;
        in_class = true;
        break;
      case '{': {
        size_t close = p.find('}', i + 1);
        std::string_view body = close == std::string_view::npos ? std::string_view() : p.substr(i + 1, close - i - 1);
        if (close != std::string_view::npos && is_repetition_body(body)) {
          out += '{';
          if (body.front() == ',') out += '0';
          out += body;
          out += '}';
          i = close + 1;
        } else {
          out += "\\{";
          ++i;
        }
        break;
      }
      case '}':
        out += "\\}";
        ++i;
        break;
      default:
        out += c;
        ++i;
    }
  }
  return out;
}

namespace {

struct CompileContext {
  pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
  CompileContext() {
    if (ctx != nullptr) pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);
  }
  ~CompileContext() { pcre2_compile_context_free(ctx); }
};

std::string engine_message(int code) {
  PCRE2_UCHAR buf[256];
  int len = pcre2_get_error_message(code, buf, sizeof buf);
  if (len < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
}

Result<pcre2_code*> compile_program(const std::string& text) {
  thread_local CompileContext cc;
  int code = 0;
  PCRE2_SIZE offset = 0;
  // \C could leave a match in the middle of a character; Python has no \C.
  const uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C;
  pcre2_code* prog = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options, &code,
                                   &offset, cc.ctx);
  if (prog == nullptr) return re_error(engine_message(code));
  pcre2_jit_compile(prog, PCRE2_JIT_COMPLETE);  // the interpreter runs it when JIT is unavailable
  return prog;
}

std::string flag_prefix(int64_t flags) {
  std::string letters;
  if (flags & kReIgnoreCase) letters += 'i';
  if (flags & kReMultiline) letters += 'm';
  if (flags & kReDotAll) letters += 's';
  if (flags & kReVerbose) letters += 'x';
  return letters.empty() ? letters : "(?" + letters + ")";
}

ReGroupNames read_group_names(const pcre2_code* prog) {
  uint32_t count = 0, entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(prog, PCRE2_INFO_NAMECOUNT, &count);
  pcre2_pattern_info(prog, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(prog, PCRE2_INFO_NAMETABLE, &table);
  ReGroupNames names;
  names.reserve(count);
  for (uint32_t k = 0; k < count; ++k) {
    PCRE2_SPTR entry = table + static_cast<size_t>(k) * entry_size;
    uint64_t number = (static_cast<uint64_t>(entry[0]) << 8) | entry[1];
    names.emplace_back(std::string(reinterpret_cast<const char*>(entry + 2)), number);
  }
  // The engine's table is ordered by name.
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return names;
}

// Whether x mode is still on where the pattern text ends: set by the VERBOSE
// flag or by global inline flags that open the pattern, as in "(?x)".
bool verbose_at_end(std::string_view pattern, int64_t flags) {
  if (flags & kReVerbose) return true;
  if (!pattern.starts_with("(?")) return false;
  size_t i = 2;
  bool x = false;
  while (i < pattern.size() && ((pattern[i] >= 'a' && pattern[i] <= 'z') || (pattern[i] >= 'A' && pattern[i] <= 'Z')))
    x = x || pattern[i++] == 'x';
  return x && i < pattern.size() && pattern[i] == ')';
}

std::atomic<uint64_t> programs_built{0};

Result<std::shared_ptr<const PatternCode>> build_code(std::string_view pattern, int64_t flags) {
  if ((flags & ~int64_t{kReIgnoreCase | kReMultiline | kReDotAll | kReVerbose}) != 0)
    return PyErr::unsupported("re flags " + std::to_string(flags));
  std::string prefix = flag_prefix(flags);
  KO_TRY(std::string body, re_translate(pattern, flags));
  // In x mode a "#" comment runs to the end of the line; a pattern that ends
  // inside one would swallow the wrapping ")" below, so end the line first
  // (a line feed is ignored as white space in that mode).
  if (verbose_at_end(pattern, flags)) body += '\n';
  programs_built.fetch_add(1, std::memory_order_relaxed);
  auto code = std::make_shared<PatternCode>();
  KO_TRY(code->search_program, compile_program(prefix + body));
  KO_TRY(code->match_at_start, compile_program(prefix + "\\A(?:" + body + ")"));
  KO_TRY(code->full, compile_program(prefix + "\\A(?:" + body + ")\\z"));
  KO_TRY(code->ends_at_end, compile_program(prefix + "(?:" + body + ")\\z"));
  code->group_names = read_group_names(code->search_program);
  uint32_t captures = 0;
  pcre2_pattern_info(code->search_program, PCRE2_INFO_CAPTURECOUNT, &captures);
  code->group_count = captures;
  return std::shared_ptr<const PatternCode>(std::move(code));
}

struct PatternKey {
  std::string_view text;
  int64_t flags;
};

struct PatternKeyHash {
  using is_transparent = void;
  size_t operator()(const PatternKey& k) const {
    return std::hash<std::string_view>()(k.text) ^ (static_cast<size_t>(k.flags) * 0x9E3779B97F4A7C15ull);
  }
  size_t operator()(const std::pair<std::string, int64_t>& k) const { return (*this)(PatternKey{k.first, k.second}); }
};

struct PatternKeyEq {
  using is_transparent = void;
  static PatternKey view(const PatternKey& k) { return k; }
  static PatternKey view(const std::pair<std::string, int64_t>& k) { return {k.first, k.second}; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    PatternKey x = view(a), y = view(b);
    return x.flags == y.flags && x.text == y.text;
  }
};

// Never trimmed: a thread compiles a small, fixed set of patterns.
using PatternCache = std::unordered_map<std::pair<std::string, int64_t>, PyObj, PatternKeyHash, PatternKeyEq>;

PatternCache& pattern_cache() {
  thread_local PatternCache cache;
  return cache;
}

// The programs every thread shares, under a lock. The engine's patterns are a
// fixed set; should callers ever compile patterns without end, those past the
// bound are compiled per thread instead of being kept for the process.
constexpr size_t kSharedPatternBound = 1024;

class SharedPrograms {
 public:
  using Code = std::shared_ptr<const PatternCode>;

  Result<Code> get(std::string_view pattern, int64_t flags) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto hit = codes_.find(PatternKey{pattern, flags});
      if (hit != codes_.end()) return hit->second;
    }
    // Compiled outside the lock; when two threads race, the first kept wins.
    KO_TRY(Code built, build_code(pattern, flags));
    std::lock_guard<std::mutex> hold(lock_);
    if (codes_.size() >= kSharedPatternBound) return built;
    return codes_.emplace(std::make_pair(std::string(pattern), flags), std::move(built)).first->second;
  }

 private:
  std::mutex lock_;
  std::unordered_map<std::pair<std::string, int64_t>, Code, PatternKeyHash, PatternKeyEq> codes_;
};

SharedPrograms& shared_programs() {
  static SharedPrograms programs;
  return programs;
}

}  // namespace

PyResult re_compile(std::string_view pattern, int64_t flags) {
  PatternCache& cache = pattern_cache();
  auto hit = cache.find(PatternKey{pattern, flags});
  if (hit != cache.end()) return hit->second;
  auto cp = std::make_unique<CompiledPattern>();
  KO_TRY(cp->code, shared_programs().get(pattern, flags));
  cp->pattern = std::string(pattern);
  cp->flags = flags;
  PyObj compiled = PyObj::from_heap(Kind::Pattern, cp.release());
  cache.emplace(std::make_pair(std::string(pattern), flags), compiled);
  return compiled;
}

uint64_t re_programs_built() { return programs_built.load(std::memory_order_relaxed); }

}  // namespace ko
