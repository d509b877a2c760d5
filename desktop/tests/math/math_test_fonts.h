// A headless user-interface context with the embedded faces baked once, for
// the typesetter's tests and benchmark (no window and no display), and
// frames with one window at the top left of the display.
#pragma once

#include <algorithm>
#include <cfloat>
#include <string_view>

#include "assets/fonts.h"
#include "imgui.h"
#include "math/math_layout.h"

namespace ko::desktop::mathtest {

inline constexpr float kBakedSize = 21.0f;

struct TestFonts {
  ImFont* sans = nullptr;
  ImFont* serif = nullptr;
  ImFont* italic = nullptr;
};

inline ImFont* add_face(FontFace face, const ImWchar* ranges) {
  std::string_view bytes = font_bytes(face);
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;
  return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()),
                                                    kBakedSize, &config, ranges);
}

// Creates the context on first use; it lives for the whole test process.
inline const TestFonts& test_fonts() {
  static const TestFonts fonts = [] {
    // Latin-1, Greek, punctuation, letterlike symbols, arrows, operators,
    // technical symbols (floor and ceiling) and the angle brackets
    static const ImWchar ranges[] = {0x0020, 0x00FF, 0x0370, 0x03FF, 0x2000, 0x206F, 0x2100, 0x214F, 0x2190,
                                     0x22FF, 0x2300, 0x23FF, 0x27E8, 0x27E9, 0xFFFD, 0xFFFD, 0};
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200, 800);
    io.DeltaTime = 1.0f / 60;
    TestFonts f;
    f.sans = add_face(FontFace::Sans, ranges);
    f.serif = add_face(FontFace::Serif, ranges);
    f.italic = add_face(FontFace::SerifItalic, ranges);
    io.Fonts->Build();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    return f;
  }();
  return fonts;
}

// The lookup the typesetter gets: one baked size per family, scaled.
inline MathFonts test_math_fonts() {
  return [](std::string_view family, float) -> ImFont* {
    const TestFonts& f = test_fonts();
    if (family == kMathFamily) return f.serif;
    if (family == kMathItalicFamily) return f.italic;
    if (family == kProportionalFamily) return f.sans;
    return nullptr;
  };
}

template <class Draw>
void in_window(float width, Draw&& draw) {
  test_fonts();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(width, 780));
  ImGui::Begin("typesetting", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  draw();
  ImGui::End();
  ImGui::Render();
}

struct Bounds {
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  bool empty() const { return x0 > x1; }
};

// The box of the vertices that `paint` adds to the window's draw list.
template <class Paint>
Bounds painted_bounds(Paint&& paint) {
  Bounds b;
  in_window(1200, [&] {
    ImDrawList* list = ImGui::GetWindowDrawList();
    int first = list->VtxBuffer.Size;
    paint(list);
    for (int i = first; i < list->VtxBuffer.Size; ++i) {
      ImVec2 p = list->VtxBuffer[i].pos;
      b.x0 = std::min(b.x0, p.x);
      b.y0 = std::min(b.y0, p.y);
      b.x1 = std::max(b.x1, p.x);
      b.y1 = std::max(b.y1, p.y);
    }
  });
  return b;
}

}  // namespace ko::desktop::mathtest
