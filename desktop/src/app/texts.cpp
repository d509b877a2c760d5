// The window's texts. The title comes from the family index, so a model's
// display name is written in one place only.
#include "app/texts.h"

#include "data/family_index.h"

namespace ko::desktop {

const std::string& app_title() {
  static const std::string title = [] {
    const IndexModel* model = data_find_model(kModelId);
    return model ? "Kestro " + model->display : std::string("Kestro");
  }();
  return title;
}

const std::string& app_id() {
  static const std::string id = std::string("kestro-") + kModelId;
  return id;
}

std::string app_format_count(uint64_t count) {
  std::string digits = std::to_string(count);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace ko::desktop
