// The table of figure kinds (see kinds.h). The kinds land one entry at a
// time; figure selection runs whatever the table holds, in its own order.
#include "figures/kinds.h"

namespace ko::figures {

const std::vector<FigureKindEntry>& figure_kinds() {
  static const std::vector<FigureKindEntry> table = {};
  return table;
}

std::vector<FigureDrawing> draw_figure_kind(const std::vector<FigureKindEntry>& kinds, FigureKindId id,
                                            const FigureKindCall& call) {
  for (const FigureKindEntry& k : kinds)
    if (k.id == id && k.draw) return k.draw(call);
  return {};
}

}  // namespace ko::figures
