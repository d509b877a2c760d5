// The stand-ins given so far and the texts mapped through them.
#include "ui/stand_ins.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "py/unicode.h"

namespace ko::desktop {

namespace {

struct StandIns {
  std::mutex mutex;
  std::vector<char32_t> chars;  // chars[i] is what kFirstStandIn + i stands for
  std::unordered_map<char32_t, char32_t> given;
};

// Kept for the whole run: fields keep their stand-ins from frame to frame.
StandIns& stand_ins() {
  static StandIns* s = new StandIns;
  return *s;
}

// Every character these texts map starts with a byte of 0xEE or more (the
// private-use area from U+E000 on, and all beyond the 16-bit plane), so a
// text without one is left as it is without being read character by
// character.
bool may_hold_mapped(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char b) { return static_cast<unsigned char>(b) >= 0xEE; });
}

// Calls `visit(c)` for each well-formed character of the text and
// `visit_byte(b)` for each ill-formed byte, in order; stops when a call
// returns true and tells whether one did.
template <class Visit, class VisitByte>
bool for_each_char(std::string_view text, Visit&& visit, VisitByte&& visit_byte) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (unicode::well_formed_length(text.data() + pos, text.data() + text.size()) == 0) {
      if (visit_byte(text[pos++])) return true;
    } else if (visit(unicode::decode_at(text, pos))) {
      return true;
    }
  }
  return false;
}

template <class Map>
std::string map_chars(std::string_view text, Map&& map) {
  if (!may_hold_mapped(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for_each_char(
      text, [&](char32_t c) { return unicode::append_utf8(out, map(c)), false; },
      [&](char b) { return out += b, false; });
  return out;
}

template <class Test>
bool any_char(std::string_view text, Test&& test) {
  return may_hold_mapped(text) && for_each_char(text, test, [](char) { return false; });
}

}  // namespace

std::optional<char32_t> stand_in_for(char32_t c) {
  StandIns& s = stand_ins();
  std::lock_guard lock(s.mutex);
  if (auto found = s.given.find(c); found != s.given.end()) return found->second;
  if (s.chars.size() > kLastStandIn - kFirstStandIn) return std::nullopt;
  const char32_t stand_in = kFirstStandIn + static_cast<char32_t>(s.chars.size());
  s.chars.push_back(c);
  s.given.emplace(c, stand_in);
  return stand_in;
}

char32_t stood_for(char32_t stand_in) {
  StandIns& s = stand_ins();
  std::lock_guard lock(s.mutex);
  const size_t i = stand_in - kFirstStandIn;
  return is_stand_in(stand_in) && i < s.chars.size() ? s.chars[i] : stand_in;
}

bool has_chars_needing_stand_ins(std::string_view text) { return any_char(text, needs_stand_in); }

bool has_stand_ins(std::string_view text) { return any_char(text, is_stand_in); }

std::string to_field_text(std::string_view text) {
  return map_chars(text, [](char32_t c) { return needs_stand_in(c) ? stand_in_for(c).value_or(0xFFFD) : c; });
}

std::string from_field_text(std::string_view text) {
  return map_chars(text, [](char32_t c) { return is_stand_in(c) ? stood_for(c) : c; });
}

}  // namespace ko::desktop
