// libFuzzer entry: any bytes as a question in words to the Calculus model.
// Every question must be answered with an Answer that survives a round trip
// through JSON text, carries a known outcome code and, unless solved, a
// message in words; no crash, sanitizer report or runaway computation on
// the way (libFuzzer's -timeout catches the last). Built by scripts/fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "ask/question.h"
#include "engine/result.h"
#include "json/json.h"
#include "lib/calculus_model.h"

namespace {

bool known_outcome(std::string_view code) {
  for (std::string_view known : {ko::kSolved, ko::kInvalidInput, ko::kNeedsInput, ko::kOutOfScope, ko::kInternalError,
                                 ko::kUnrecognizedFormat, ko::kAmbiguous})
    if (code == known) return true;
  return false;
}

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "ask_question_fuzz: %s\n", why);
  __builtin_trap();
}

void check_answer(const ko::JsonValue& answer) {
  if (!answer.is_object()) fail("the answer is not an object");
  const ko::JsonValue* outcome = answer.find("outcome");
  if (!outcome || !outcome->is_string() || !known_outcome(outcome->text())) fail("no known outcome code");
  if (outcome->text() == ko::kSolved) return;
  const ko::JsonValue* message = answer.find("message");
  if (!message || !message->is_string() || message->text().empty()) fail("an answer not solved has no message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ko::ModelPack& model = ko::calculus::calculus_model();
  const ko::JsonValue answer =
      ko::ask_read_question(model, std::string_view(reinterpret_cast<const char*>(data), size));
  auto reread = ko::json_parse(ko::json_write(answer));
  if (!reread.ok() || !(*reread == answer)) fail("the answer does not survive its JSON text");
  check_answer(*reread);
  return 0;
}
