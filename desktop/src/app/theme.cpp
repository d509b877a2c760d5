// The themes. The toolkit's own colour slots are all derived from the ten
// palette colours so that nothing of its stock look shows through; hover and
// active states tint towards the accent.
#include "app/theme.h"

namespace ko::desktop {

namespace {

constexpr ImU32 rgb(unsigned r, unsigned g, unsigned b) { return IM_COL32(r, g, b, 255); }

constexpr ThemePalette kDark = {
    rgb(0x12, 0x11, 0x17), rgb(0x17, 0x16, 0x1d), rgb(0x1d, 0x1c, 0x25), rgb(0x30, 0x2e, 0x3b),
    rgb(0xe8, 0xe6, 0xef), rgb(0xa0, 0x9d, 0xac), rgb(0xff, 0x5c, 0x93), rgb(0x3d, 0xd6, 0x9b),
    rgb(0xff, 0x8a, 0x7a), rgb(0x14, 0x13, 0x1a),
};

constexpr ThemePalette kLight = {
    rgb(0xf5, 0xf4, 0xf8), rgb(0xee, 0xec, 0xf3), rgb(0xff, 0xff, 0xff), rgb(0xe0, 0xde, 0xe8),
    rgb(0x1d, 0x1b, 0x26), rgb(0x6b, 0x68, 0x78), rgb(0xe0, 0x30, 0x6f), rgb(0x12, 0x8a, 0x5e),
    rgb(0xb4, 0x3a, 0x2a), rgb(0xfa, 0xf9, 0xfc),
};

ImVec4 mix(ImU32 a, ImU32 b, float t) {
  ImVec4 x = to_vec4(a), y = to_vec4(b);
  return ImVec4(x.x + (y.x - x.x) * t, x.y + (y.y - x.y) * t, x.z + (y.z - x.z) * t, x.w + (y.w - x.w) * t);
}

ImVec4 alpha(ImU32 c, float a) {
  ImVec4 v = to_vec4(c);
  v.w = a;
  return v;
}

}  // namespace

ThemePalette theme_palette(bool dark) { return dark ? kDark : kLight; }

ImVec4 to_vec4(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

void app_apply_theme(ImGuiStyle& style, bool dark) {
  const ThemePalette p = theme_palette(dark);
  ImVec4* c = style.Colors;
  const ImVec4 clear(0, 0, 0, 0);
  c[ImGuiCol_Text] = to_vec4(p.text);
  c[ImGuiCol_TextDisabled] = to_vec4(p.weak_text);
  c[ImGuiCol_WindowBg] = to_vec4(p.window);
  c[ImGuiCol_ChildBg] = clear;
  c[ImGuiCol_PopupBg] = to_vec4(p.card);
  c[ImGuiCol_Border] = to_vec4(p.border);
  c[ImGuiCol_BorderShadow] = clear;
  c[ImGuiCol_FrameBg] = to_vec4(p.inset);
  c[ImGuiCol_FrameBgHovered] = mix(p.inset, p.accent, 0.08f);
  c[ImGuiCol_FrameBgActive] = mix(p.inset, p.accent, 0.14f);
  c[ImGuiCol_TitleBg] = to_vec4(p.panel);
  c[ImGuiCol_TitleBgActive] = to_vec4(p.panel);
  c[ImGuiCol_TitleBgCollapsed] = to_vec4(p.panel);
  c[ImGuiCol_MenuBarBg] = to_vec4(p.panel);
  c[ImGuiCol_ScrollbarBg] = clear;
  c[ImGuiCol_ScrollbarGrab] = to_vec4(p.border);
  c[ImGuiCol_ScrollbarGrabHovered] = mix(p.border, p.weak_text, 0.5f);
  c[ImGuiCol_ScrollbarGrabActive] = to_vec4(p.weak_text);
  c[ImGuiCol_CheckMark] = to_vec4(p.accent);
  c[ImGuiCol_SliderGrab] = to_vec4(p.accent);
  c[ImGuiCol_SliderGrabActive] = mix(p.accent, p.text, 0.2f);
  c[ImGuiCol_Button] = mix(p.card, p.border, 0.7f);
  c[ImGuiCol_ButtonHovered] = mix(p.border, p.accent, 0.18f);
  c[ImGuiCol_ButtonActive] = mix(p.border, p.accent, 0.32f);
  c[ImGuiCol_Header] = alpha(p.accent, 0.16f);
  c[ImGuiCol_HeaderHovered] = alpha(p.accent, 0.10f);
  c[ImGuiCol_HeaderActive] = alpha(p.accent, 0.24f);
  c[ImGuiCol_Separator] = to_vec4(p.border);
  c[ImGuiCol_SeparatorHovered] = to_vec4(p.accent);
  c[ImGuiCol_SeparatorActive] = to_vec4(p.accent);
  c[ImGuiCol_ResizeGrip] = alpha(p.border, 0.6f);
  c[ImGuiCol_ResizeGripHovered] = alpha(p.accent, 0.6f);
  c[ImGuiCol_ResizeGripActive] = to_vec4(p.accent);
  c[ImGuiCol_Tab] = to_vec4(p.panel);
  c[ImGuiCol_TabHovered] = mix(p.card, p.accent, 0.18f);
  c[ImGuiCol_TabActive] = to_vec4(p.card);
  c[ImGuiCol_TabUnfocused] = to_vec4(p.panel);
  c[ImGuiCol_TabUnfocusedActive] = to_vec4(p.card);
  c[ImGuiCol_PlotLines] = to_vec4(p.accent);
  c[ImGuiCol_PlotLinesHovered] = to_vec4(p.text);
  c[ImGuiCol_PlotHistogram] = to_vec4(p.accent);
  c[ImGuiCol_PlotHistogramHovered] = to_vec4(p.text);
  c[ImGuiCol_TableHeaderBg] = to_vec4(p.panel);
  c[ImGuiCol_TableBorderStrong] = to_vec4(p.border);
  c[ImGuiCol_TableBorderLight] = mix(p.card, p.border, 0.6f);
  c[ImGuiCol_TableRowBg] = clear;
  c[ImGuiCol_TableRowBgAlt] = to_vec4(p.inset);
  c[ImGuiCol_TextSelectedBg] = alpha(p.accent, 0.30f);
  c[ImGuiCol_DragDropTarget] = to_vec4(p.accent);
  c[ImGuiCol_NavHighlight] = to_vec4(p.accent);
  c[ImGuiCol_NavWindowingHighlight] = alpha(p.text, 0.7f);
  c[ImGuiCol_NavWindowingDimBg] = alpha(p.window, 0.5f);
  c[ImGuiCol_ModalWindowDimBg] = alpha(p.window, 0.6f);
  style.WindowRounding = 0.0f;  // the panels meet the window's edges
  style.ChildRounding = 10.0f;  // cards
  style.FrameRounding = 6.0f;
  style.PopupRounding = 6.0f;
  style.GrabRounding = 6.0f;
  style.WindowBorderSize = 1.0f;
  style.FrameBorderSize = 1.0f;  // fields stand out from the panels in both themes
  app_text_styles(style);
}

void app_text_styles(ImGuiStyle& style) {
  style.ItemSpacing = ImVec2(8.0f, 7.0f);
  // The toolkit has no minimum widget height; its widgets are the font size
  // plus twice the vertical inner space, so 5.75 makes the body-size widgets
  // 26 points high with no less than the 5 points of inner space asked.
  const float body = text_style_font(TextStyle::Body).size;
  style.FramePadding = ImVec2(10.0f, (26.0f - body) / 2.0f);
}

TextStyleFont text_style_font(TextStyle style) {
  switch (style) {
    case TextStyle::Heading: return {"bold", 22.0f};
    case TextStyle::Body: return {"proportional", 14.5f};
    case TextStyle::Button: return {"proportional", 14.0f};
    case TextStyle::Small: return {"proportional", 12.0f};
    case TextStyle::Monospace: return {"monospace", 14.0f};
  }
  return {"proportional", 14.5f};
}

}  // namespace ko::desktop
