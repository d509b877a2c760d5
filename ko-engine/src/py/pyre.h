// Regular expressions: compiled patterns and matches as runtime values.
//
// Patterns use Python's syntax and are run by PCRE2 after a small rewrite of
// the constructs the two read differently. Positions that procedures see
// (pos, endpos, Match.start/end/span) count code points; the spans kept in a
// MatchData and returned by re_spans are UTF-8 byte offsets.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/value.h"

namespace ko {

constexpr int64_t kReIgnoreCase = 2;
constexpr int64_t kReMultiline = 8;
constexpr int64_t kReDotAll = 16;
constexpr int64_t kReVerbose = 64;

using ReGroupNames = std::vector<std::pair<std::string, uint64_t>>;

// The engine's programs of one (pattern, flags). Compiling them (with JIT)
// costs far more than a match, and PCRE2 only reads compiled code while it
// matches, so one set is built per process and shared by every thread; match
// data and JIT stacks stay per thread.
struct PatternCode {
  pcre2_code* search_program = nullptr;  // prefix + pattern
  pcre2_code* match_at_start = nullptr;  // prefix + \A(?:pattern)
  pcre2_code* full = nullptr;            // prefix + \A(?:pattern)\z
  pcre2_code* ends_at_end = nullptr;     // prefix + (?:pattern)\z
  ReGroupNames group_names;              // ascending group number
  uint64_t group_count = 0;              // capturing groups, group 0 not counted
  PatternCode() = default;
  PatternCode(const PatternCode&) = delete;
  PatternCode& operator=(const PatternCode&) = delete;
  ~PatternCode();
};

// The payload of a Pattern value; immutable once built and cached per thread.
struct CompiledPattern final : PyHeap {
  std::shared_ptr<const PatternCode> code;
  std::string pattern;  // as the caller wrote it
  int64_t flags = 0;
};

// Where one group of a match lies (byte offsets), if it took part.
struct GroupSpan {
  uint64_t participates = 0;
  uint64_t start = 0;
  uint64_t end = 0;
};

// The payload of a Match value.
struct MatchData final : PyHeap {
  std::vector<GroupSpan> spans;  // groups 0 to group_count
  ReGroupNames group_names;
  PyObj text;  // the whole searched Str, shared
};

inline const CompiledPattern& pattern_of(const PyObj& v) { return v.payload<CompiledPattern>(); }
inline const MatchData& match_of(const PyObj& v) { return v.payload<MatchData>(); }

// A Pattern value for (pattern, flags), from this thread's cache when it was
// compiled before, its programs from the process's when another thread
// compiled them. Flags other than 2, 8, 16 and 64 fail with Unsupported
// "re flags {}"; a pattern that does not compile with Other "re.error: {}".
PyResult re_compile(std::string_view pattern, int64_t flags);
// How many times this process has compiled a pattern's programs.
uint64_t re_programs_built();
// The pattern rewritten for the engine (without the flag prefix).
Result<std::string> re_translate(std::string_view pattern, int64_t flags);

// mode is "search", "match" or "fullmatch"; pos and endpos count characters.
// Gives None or a Match value; text must be a Str.
PyResult re_search_mode(const CompiledPattern& p, std::string_view mode, const PyObj& text, int64_t pos,
                        std::optional<int64_t> endpos);
PyResult re_findall(const CompiledPattern& p, std::string_view text, int64_t pos, std::optional<int64_t> endpos);
PyResult re_split(const CompiledPattern& p, std::string_view text, int64_t maxsplit);
// repl is a Str template or a Function called with each Match.
PyResult re_sub(const CompiledPattern& p, const PyObj& repl, std::string_view text, int64_t count);
// Byte spans of every match over the whole text.
Result<std::vector<std::pair<uint64_t, uint64_t>>> re_spans(const CompiledPattern& p, std::string_view text);

// Methods of a Match value by name; a group by number or name (m[g]).
PyResult match_method(const PyObj& m, std::string_view name, PyArgs args);
PyResult re_group_index(const PyObj& m, const PyObj& g);

// The re.<name> module functions (compile, search, match, fullmatch, findall,
// split, sub, escape).
PyResult call_re(std::string_view name, PyArgs args);
// Methods of a Pattern or a Match value, by name.
PyResult re_value_method(const PyObj& pattern_or_match, std::string_view name, PyArgs args);
// repr() texts of Pattern and Match values.
std::string re_value_repr(const PyObj& pattern_or_match);

}  // namespace ko
