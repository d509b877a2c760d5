// The document check of svg_check.h.
#include "figures/svg_check.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>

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

}  // namespace

std::string svg_problem(std::string_view svg) {
  std::string m = xml_problem(svg);
  if (!m.empty()) return m;
  return rsvg_problem(svg);
}

}  // namespace ko::figures::testing
