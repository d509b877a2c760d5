// The engine's figure list read back into items and rasterised.
#include "compute/figures.h"

#include "figures/figures_json.h"
#include "json/json.h"

namespace ko::desktop {

namespace {

std::string string_member(const JsonValue& element, std::string_view name) {
  const JsonValue* v = element.find(name);
  return v && v->is_string() ? v->text() : std::string();
}

}  // namespace

void figure_item_draw(FigureItem& item, bool dark, float scale) {
  std::optional<FigureImage> image = compute_render_svg(item.svg, dark, scale);
  item.image = image ? std::make_shared<const FigureImage>(std::move(*image)) : nullptr;
}

std::vector<FigureItem> compute_figure_items(std::string_view response, bool dark, float scale) {
  std::vector<FigureItem> items;
  Result<JsonValue> list = json_parse(response);
  if (!list.ok() || !list.value().is_array()) return items;
  for (const JsonValue& element : list.value().items()) {
    FigureItem item{string_member(element, "slug"), string_member(element, "title"),
                    string_member(element, "caption"), string_member(element, "svg"), nullptr};
    figure_item_draw(item, dark, scale);
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<FigureItem> compute_figures(const ModelPack& (*model)(), std::string_view request, bool dark,
                                        float scale) {
  return compute_figure_items(figures::figures_json(model(), request), dark, scale);
}

}  // namespace ko::desktop
