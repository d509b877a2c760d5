// The figure document and the figure list (see document.h).
#include "figures/svg/document.h"

#include "figures/svg/text.h"

namespace ko::figures {

namespace {

constexpr std::string_view kStylesheet =
    ".kop-g{stroke:#8a879455;stroke-width:1}"
    ".kop-f{fill:none;stroke:#8a8794}"
    ".kop-t{fill:#85828f;font-family:ui-monospace,Menlo,Consolas,monospace;font-size:14px}"
    ".kop-l{fill:#7f7c8a;font-size:15px;font-weight:600}"
    ".kop-c{fill:none;stroke:#e0306f;stroke-width:2.6;stroke-linejoin:round;stroke-linecap:round}"
    ".kop-c2,.kop-c3,.kop-c4{fill:none;stroke-width:2.4;stroke-linejoin:round;stroke-linecap:round}"
    ".kop-c2{stroke:#18a874}"
    ".kop-c3{stroke:#7a5cf0}"
    ".kop-c4{stroke:#8a8794;stroke-width:1.8}"
    ".kop-m{fill:#18a874;stroke:#8a8794;stroke-width:1}"
    ".kop-mt{fill:#18a874;font-family:ui-monospace,Menlo,Consolas,monospace;font-size:15px;font-weight:600}"
    ".kop-d{fill:#e0306f}"
    ".kop-d2{fill:#18a874}"
    ".kop-d3{fill:#7a5cf0}"
    ".kop-d4{fill:#8a8794}"
    ".kop-b{fill:#e0306f99}"
    ".kop-b2{fill:#18a87499}"
    ".kop-b3{fill:#7a5cf099}"
    ".kop-b4{fill:#8a879473}"
    ".kop-s{fill:#e0306f40}"
    ".kop-s2{fill:#18a87440}"
    ".kop-s3{fill:#7a5cf040}"
    ".kop-s4{fill:#8a879440}"
    ".kop-bt{fill:#7f7c8a;font-size:13px;font-weight:600}"
    ".kop-lt{fill:#7f7c8a;font-size:13px}"
    ".kop-k{fill:none;stroke:#8a8794;stroke-width:2}"
    ".kop-vt{fill:#18a874;font-family:ui-monospace,Menlo,Consolas,monospace;font-size:13px}"
    ".kop-hp{fill:#e0306f}"
    ".kop-hn{fill:#7a5cf0}"
    ".kop-ht{fill:#7f7c8a;font-family:ui-monospace,Menlo,Consolas,monospace}";

// The body with its clip-path marker bound to `clip_id`. Only the id and
// the url() reference are replaced: an answer text that happens to read
// "CLIPID" elsewhere in the body stays as it was written.
std::string bind_clip_id(std::string_view body, std::string_view clip_id) {
  static constexpr std::string_view kId = "id=\"CLIPID\"";
  static constexpr std::string_view kRef = "clip-path=\"url(#CLIPID)\"";
  std::string out;
  out.reserve(body.size() + 64);
  size_t pos = 0;
  while (pos < body.size()) {
    std::string_view rest = body.substr(pos);
    if (rest.starts_with(kId)) {
      out += "id=\"";
      out += clip_id;
      out += '"';
      pos += kId.size();
    } else if (rest.starts_with(kRef)) {
      out += "clip-path=\"url(#";
      out += clip_id;
      out += ")\"";
      pos += kRef.size();
    } else {
      out += body[pos++];
    }
  }
  return out;
}

}  // namespace

std::string_view figure_stylesheet() { return kStylesheet; }

std::string figure_prefix(std::string_view key) {
  std::string out(key);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

void figures_push(std::string_view note, std::string_view prefix, FigureList& list,
                  std::optional<FigureDrawing> drawing) {
  if (!drawing || list.size() >= kMaxFigures) return;
  std::string caption = drawing->description + std::string(note);
  std::string n = std::to_string(list.size() + 1);
  std::string id = "kor-" + std::string(prefix) + "-" + n;
  std::string svg;
  svg.reserve(kStylesheet.size() + drawing->body.size() + 512);
  svg += "<svg class=\"kop\" viewBox=\"0 0 520 340\" role=\"img\" aria-labelledby=\"" + id +
         "-t\" aria-describedby=\"" + id +
         "-d\" xmlns=\"http://www.w3.org/2000/svg\" font-family=\"system-ui, sans-serif\" font-size=\"12\" "
         "width=\"520\" height=\"340\"><style>";
  svg += kStylesheet;
  svg += "</style><title id=\"" + id + "-t\">" + xml_escape(drawing->title) + "</title>";
  svg += "<desc id=\"" + id + "-d\">" + xml_escape(caption) + "</desc>";
  svg += bind_clip_id(drawing->body, id + "-k");
  svg += "</svg>";
  list.push_back(Figure{std::string(prefix) + "-live-" + n, std::move(drawing->title), std::move(svg),
                        std::move(caption)});
}

}  // namespace ko::figures
