// The SVG reader's options: one process-wide value, built once before the
// first render and then only read by every rendering thread.
#pragma once

namespace ko::desktop {

struct SvgReaderOptions {
  double dpi = 96;
  // The private font database (the embedded DejaVu Sans, Sans Bold and Sans
  // Mono; serif, sans-serif and system-ui read as DejaVu Sans, monospace and
  // ui-monospace as DejaVu Sans Mono, any other family falls back to DejaVu
  // Sans) is the process's current fontconfig configuration.
  bool embedded_fonts = false;
};

// Builds the options and installs the font database. Call it through
// svg_reader_options(), which does so once.
SvgReaderOptions compute_svg_fonts();

// The options, built on first use by whichever thread comes first.
const SvgReaderOptions& svg_reader_options();

}  // namespace ko::desktop
