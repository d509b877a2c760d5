// The logic readers arrive with the truth-table figures; until then no
// text reads as logic, and every text input is searched for numbers.
#include "figures/logic_text.h"

namespace ko::figures {

bool logic_text_readable(std::string_view) { return false; }

}  // namespace ko::figures
