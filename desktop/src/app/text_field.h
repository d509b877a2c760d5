// The program's single-line text fields: every character typed or pasted is
// kept as it came, those the toolkit cannot hold through their stand-ins
// (ui/stand_ins.h). The program reads and writes a field's text as itself;
// only the toolkit sees stand-ins, and what a field puts on the clipboard
// is the text as itself again.
#pragma once

#include <imgui.h>

#include <string>

namespace ko::desktop {

// Queues a character typed on the keyboard for the field being edited (in
// place of the toolkit's AddInputCharacter, which turns a character beyond
// the 16-bit plane into U+FFFD and whose fields drop typed private-use
// characters).
void add_typed_character(ImGuiIO& io, char32_t c);

// A single-line text field editing `text`, with the greyed `hint` while it
// is empty (none when null); returns what the toolkit's field returns.
bool app_text_field(const char* label, const char* hint, std::string& text, ImGuiInputTextFlags flags = 0);

}  // namespace ko::desktop
