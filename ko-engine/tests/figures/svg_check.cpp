// The document check of svg_check.h.
#include "figures/svg_check.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <optional>
#include <regex>
#include <utility>
#include <vector>

#include "figures/svg/text_width.h"

namespace ko::figures::testing {

namespace {

constexpr const char* kNumericAttributes[] = {"x", "y", "x1", "y1", "x2", "y2", "width", "height",
                                              "cx", "cy", "r", "d", "transform", "viewBox"};

std::string non_finite_attribute(xmlNode* node) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    for (xmlAttr* a = node->properties; a; a = a->next) {
      bool numeric = false;
      for (const char* n : kNumericAttributes) numeric |= std::strcmp(reinterpret_cast<const char*>(a->name), n) == 0;
      if (!numeric) continue;
      xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
      std::string v = value ? reinterpret_cast<const char*>(value) : "";
      xmlFree(value);
      if (v.find("nan") != std::string::npos || v.find("inf") != std::string::npos)
        return std::string("attribute ") + reinterpret_cast<const char*>(a->name) + "=\"" + v + "\"";
    }
    std::string inner = non_finite_attribute(node->children);
    if (!inner.empty()) return inner;
  }
  return {};
}

std::string attribute(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string out = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return out;
}

std::string xml_problem(std::string_view svg) {
  xmlDoc* doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "figure.svg", "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    const xmlError* e = xmlGetLastError();
    return std::string("libxml2: ") + (e && e->message ? e->message : "cannot parse");
  }
  std::string bad = non_finite_attribute(xmlDocGetRootElement(doc));
  xmlFreeDoc(doc);
  return bad;
}

std::string rsvg_problem(std::string_view svg) {
  GError* error = nullptr;
  RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!h) {
    std::string m = std::string("librsvg: ") + (error ? error->message : "cannot read");
    if (error) g_error_free(error);
    return m;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 520, 340);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, 520, 340};
  std::string m;
  if (!rsvg_handle_render_document(h, cr, &viewport, &error))
    m = std::string("librsvg render: ") + (error ? error->message : "failed");
  if (error) g_error_free(error);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(h);
  return m;
}

// The style of a text element from its class and size attributes.
TextStyle style_of(xmlNode* node) {
  static const std::pair<const char*, TextStyle> kClasses[] = {
      {"kop-t", kTickStyle},      {"kop-mt", kHeadingStyle},          {"kop-l", kAxisTitleStyle},
      {"kop-lt", kLegendStyle},   {"kop-bt", kValueStyle},            {"kop-vt", {TextFace::Mono, 13}},
      {"kop-ht", {TextFace::Mono, 12}},
  };
  TextStyle style{TextFace::Sans, 12};
  std::string css = attribute(node, "class");
  for (const auto& [name, s] : kClasses)
    if (css == name) style = s;
  if (std::string size = attribute(node, "font-size"); !size.empty()) style.size = std::stod(size);
  std::string inline_style = attribute(node, "style");
  if (size_t at = inline_style.find("font-size:"); at != std::string::npos)
    style.size = std::stod(inline_style.substr(at + 10));
  return style;
}

std::string text_of(xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

bool is_text(xmlNode* node) {
  return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), "text") == 0;
}

std::string off_canvas(xmlNode* node) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (is_text(node)) {
      std::string text = text_of(node);
      TextStyle style = style_of(node);
      double w = text_width(text, style);
      std::string anchor = attribute(node, "text-anchor");
      double lead = anchor == "middle" ? w / 2 : anchor == "end" ? w : 0;
      std::string transform = attribute(node, "transform");
      double lo, hi, limit;
      if (transform.starts_with("translate(")) {
        // Turned by -90 degrees about the translation: the text runs upwards.
        double y = std::stod(transform.substr(transform.find(',') + 1));
        lo = y - (w - lead), hi = y + lead, limit = 340;
      } else {
        double x = std::stod(attribute(node, "x")), y = std::stod(attribute(node, "y"));
        if (y < 0.7 * style.size || y > 340) return "text \"" + text + "\" at height " + std::to_string(y);
        lo = x - lead, hi = x - lead + w, limit = 520;
      }
      if (lo < 0 || hi > limit)
        return "text \"" + text + "\" from " + std::to_string(lo) + " to " + std::to_string(hi);
    }
    std::string inner = off_canvas(node->children);
    if (!inner.empty()) return inner;
  }
  return {};
}

}  // namespace

std::string svg_text_off_canvas(std::string_view svg) {
  xmlDoc* doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "figure.svg", "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return "not a document";
  std::string bad = off_canvas(xmlDocGetRootElement(doc));
  xmlFreeDoc(doc);
  return bad;
}

namespace {

struct PlacedText {
  std::string text;
  Box box;
};

// The texts set level (not turned), with the boxes they cover, in document order.
void level_texts(xmlNode* node, std::vector<PlacedText>& out) {
  for (; node; node = node->next) {
    if (is_text(node) && attribute(node, "transform").empty()) {
      std::string text = text_of(node), anchor = attribute(node, "text-anchor");
      TextStyle style = style_of(node);
      double x = std::stod(attribute(node, "x")), y = std::stod(attribute(node, "y"));
      out.push_back({text, text_box(x, anchor.empty() ? "start" : anchor, y, text_width(text, style), style)});
    }
    if (node->type == XML_ELEMENT_NODE) level_texts(node->children, out);
  }
}

}  // namespace

std::string svg_texts_meeting(std::string_view svg) {
  xmlDoc* doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "figure.svg", "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return "not a document";
  std::vector<PlacedText> texts;
  level_texts(xmlDocGetRootElement(doc), texts);
  xmlFreeDoc(doc);
  for (size_t a = 0; a < texts.size(); ++a)
    for (size_t b = a + 1; b < texts.size(); ++b)
      if (texts[a].box.meets(texts[b].box)) return "\"" + texts[a].text + "\" meets \"" + texts[b].text + "\"";
  return {};
}

namespace {

struct Point {
  double x, y;
};

// The points of a path's data ("M96.0,278.0 L100.0,270.0 ..."), a new
// polyline at each "M".
std::vector<std::vector<Point>> polylines(const std::string& d) {
  std::vector<std::vector<Point>> out;
  std::regex step("([ML])(-?[0-9.]+),(-?[0-9.]+)");
  for (std::sregex_iterator it(d.begin(), d.end(), step), end; it != end; ++it) {
    if ((*it)[1] == "M") out.emplace_back();
    if (!out.empty()) out.back().push_back({std::stod((*it)[2]), std::stod((*it)[3])});
  }
  return out;
}

// Whether the segment a-b passes through the box (sampled finely enough
// for boxes of a few units).
bool segment_meets(Point a, Point b, double left, double top, double right, double bottom) {
  for (int i = 0; i <= 200; ++i) {
    double t = i / 200.0, x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y);
    if (x >= left && x <= right && y >= top && y <= bottom) return true;
  }
  return false;
}

}  // namespace

std::string svg_marker_label_problem(std::string_view svg_view) {
  std::string svg(svg_view);
  std::smatch m;
  std::regex marker("<circle class=\"kop-m\" cx=\"[-0-9.]+\" cy=\"[-0-9.]+\" r=\"6\"/>"
                    "<text class=\"kop-mt\" x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" text-anchor=\"(\\w+)\">([^<]*)</text>");
  if (!std::regex_search(svg, m, marker)) return {};
  double x = std::stod(m[1]), y = std::stod(m[2]);
  double w = text_width(m[4].str(), kHeadingStyle);
  double left = m[3] == "start" ? x : m[3] == "end" ? x - w : x - w / 2;
  double top = y - 11, right = left + w, bottom = y + 3;  // the glyphs' extent, without the padding
  if (left < 96 || right > 504 || top < 44 || bottom > 278) return "label \"" + m[4].str() + "\" leaves the frame";
  std::regex path("<path class=\"kop-c[0-9]?\" d=\"([^\"]*)\"");
  for (std::sregex_iterator it(svg.begin(), svg.end(), path), end; it != end; ++it)
    for (const std::vector<Point>& line : polylines((*it)[1]))
      for (size_t i = 0; i + 1 < line.size(); ++i)
        if (segment_meets(line[i], line[i + 1], left, top, right, bottom))
          return "label \"" + m[4].str() + "\" lies on a curve";
  return {};
}

std::string svg_problem(std::string_view svg) {
  std::string m = xml_problem(svg);
  if (!m.empty()) return m;
  return rsvg_problem(svg);
}

std::vector<std::pair<double, double>> svg_curve_spans(std::string_view svg) {
  std::string text(svg);
  std::smatch m;
  std::vector<std::pair<double, double>> out;
  if (!std::regex_search(text, m, std::regex("<path class=\"kop-c\" d=\"([^\"]*)\""))) return out;
  std::string d = m[1];
  std::regex step("([ML])(-?[0-9.]+),");
  std::optional<double> last;
  for (std::sregex_iterator it(d.begin(), d.end(), step), end; it != end; ++it) {
    double x = std::stod((*it)[2]);
    if ((*it)[1] == "L" && last) out.emplace_back(*last, x);
    last = x;
  }
  return out;
}

}  // namespace ko::figures::testing
