// Text fields through stand-ins: typed characters on their way to the
// field, the clipboard as a field sees it, and the field's text as the
// program reads it.
#include "app/text_field.h"

#include <imgui_stdlib.h>

#include <optional>
#include <utility>

#include "py/unicode.h"
#include "ui/stand_ins.h"

namespace ko::desktop {

namespace {

// A typed character that needs a stand-in reaches the field as two
// surrogate code units holding its stand-in's place: the toolkit drops a
// typed private-use character before a field's filter sees it, but lets a
// surrogate through, and the field's filter joins the two into the stand-in.
constexpr ImWchar kHighCarrier = 0xD800, kLowCarrier = 0xDC00, kCarrierEnd = 0xE000;

bool is_high_carrier(ImWchar c) { return c >= kHighCarrier && c < kLowCarrier; }
bool is_low_carrier(ImWchar c) { return c >= kLowCarrier && c < kCarrierEnd; }

// The field's filter: joins a pair of carriers into its stand-in and drops
// a carrier without its other half.
struct CarrierJoin {
  ImWchar high = 0;  // the high carrier just seen
};

int join_carriers(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag != ImGuiInputTextFlags_CallbackCharFilter) return 0;
  const ImWchar c = data->EventChar;
  const ImWchar high = std::exchange(static_cast<CarrierJoin*>(data->UserData)->high, ImWchar{0});
  if (is_high_carrier(c)) {
    static_cast<CarrierJoin*>(data->UserData)->high = c;
    return 1;
  }
  if (!is_low_carrier(c)) return 0;
  if (high == 0) return 1;
  data->EventChar = static_cast<ImWchar>(kFirstStandIn + ((high - kHighCarrier) << 10 | (c - kLowCarrier)));
  return 0;
}

// For the span of a field's call, the toolkit's clipboard hands the field
// pasted text with stand-ins and puts copied text on the clipboard as
// itself; the clipboard of everything else (a Copy button) is left alone.
class FieldClipboard {
 public:
  FieldClipboard()
      : io_(ImGui::GetIO()), get_(io_.GetClipboardTextFn), set_(io_.SetClipboardTextFn), data_(io_.ClipboardUserData) {
    io_.GetClipboardTextFn = &get;
    io_.SetClipboardTextFn = &set;
    io_.ClipboardUserData = this;
  }
  ~FieldClipboard() {
    io_.GetClipboardTextFn = get_;
    io_.SetClipboardTextFn = set_;
    io_.ClipboardUserData = data_;
  }
  FieldClipboard(const FieldClipboard&) = delete;
  FieldClipboard& operator=(const FieldClipboard&) = delete;

 private:
  static const char* get(void* self) {
    auto* c = static_cast<FieldClipboard*>(self);
    const char* text = c->get_ ? c->get_(c->data_) : nullptr;
    if (text == nullptr) return nullptr;
    c->pasted_ = to_field_text(text);
    return c->pasted_.c_str();
  }
  static void set(void* self, const char* text) {
    auto* c = static_cast<FieldClipboard*>(self);
    if (c->set_) c->set_(c->data_, from_field_text(text).c_str());
  }

  ImGuiIO& io_;
  const char* (*get_)(void*);
  void (*set_)(void*, const char*);
  void* data_;
  std::string pasted_;  // what get handed out, alive until the field's call ends
};

bool toolkit_field(const char* label, const char* hint, std::string& held, ImGuiInputTextFlags flags) {
  FieldClipboard clipboard;
  CarrierJoin join;
  return ImGui::InputTextWithHint(label, hint, &held, flags | ImGuiInputTextFlags_CallbackCharFilter, join_carriers,
                                  &join);
}

}  // namespace

void add_typed_character(ImGuiIO& io, char32_t c) {
  if (!unicode::is_scalar_value(c)) c = 0xFFFD;  // a surrogate never reaches a field as a carrier
  if (!needs_stand_in(c)) {
    io.AddInputCharacter(static_cast<unsigned>(c));
    return;
  }
  const std::optional<char32_t> stand_in = stand_in_for(c);
  if (!stand_in) {
    io.AddInputCharacter(0xFFFD);
    return;
  }
  const char32_t place = *stand_in - kFirstStandIn;
  io.InputQueueCharacters.push_back(static_cast<ImWchar>(kHighCarrier + (place >> 10)));
  io.InputQueueCharacters.push_back(static_cast<ImWchar>(kLowCarrier + (place & 0x3FF)));
}

bool app_text_field(const char* label, const char* hint, std::string& text, ImGuiInputTextFlags flags) {
  // Most texts hold nothing a field needs a stand-in for: the field then
  // edits the program's text itself, and only what came in this frame is
  // mapped back.
  if (!has_chars_needing_stand_ins(text)) {
    const bool result = toolkit_field(label, hint, text, flags);
    if (has_stand_ins(text)) text = from_field_text(text);
    return result;
  }
  const std::string shown = to_field_text(text);
  std::string held = shown;
  const bool result = toolkit_field(label, hint, held, flags);
  if (held != shown) text = from_field_text(held);
  return result;
}

}  // namespace ko::desktop
