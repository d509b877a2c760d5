// The needed inputs of a form and the sentence that names them.
#include "app/needs.h"

#include "engine/text.h"

namespace ko::desktop {

bool app_row_needed(const FormRow& row) { return row.required && ko::trim_white_space(row.value).empty(); }

std::string app_needs_message(const std::vector<FormRow>& rows, const std::optional<std::string>& target) {
  std::vector<std::string> named;
  for (const FormRow& row : rows)
    if (app_row_needed(row) && !(target && row.symbol == *target))
      named.push_back(row.meaning.empty() ? row.symbol : row.symbol + " (" + row.meaning + ")");
  if (named.empty()) return {};
  std::string list = named[0];
  for (size_t i = 1; i < named.size(); ++i) list += (i + 1 == named.size() ? " and " : ", ") + named[i];
  return "Fill in " + list + ", then press Compute.";
}

}  // namespace ko::desktop
