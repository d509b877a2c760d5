// The window and its event loop. The loop sleeps in the window system's wait
// while nothing happens, runs a few frames after each event (the toolkit
// needs a frame or two to settle hover and focus), and about 30 frames a
// second only while the application animates. Keys, typed characters, mouse
// buttons, pointer moves and focus changes go through the input queue, and
// frames follow one another without waiting, for the loop or the display,
// until it has handed all of them over.
#include "app/window.h"

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "app/input_queue.h"
#include "app/key_press_times.h"
#include "app/layout_groups.h"
#include "py/unicode.h"
#include "ui/fonts.h"

namespace ko::desktop {

// The codes window.h names for the rest of the program are GLFW's own.
static_assert(window_key::kA == GLFW_KEY_A && window_key::kC == GLFW_KEY_C && window_key::kK == GLFW_KEY_K &&
              window_key::kV == GLFW_KEY_V);
static_assert(window_key::kEscape == GLFW_KEY_ESCAPE && window_key::kEnter == GLFW_KEY_ENTER &&
              window_key::kTab == GLFW_KEY_TAB && window_key::kBackspace == GLFW_KEY_BACKSPACE &&
              window_key::kDelete == GLFW_KEY_DELETE);
static_assert(window_key::kRight == GLFW_KEY_RIGHT && window_key::kLeft == GLFW_KEY_LEFT &&
              window_key::kDown == GLFW_KEY_DOWN && window_key::kUp == GLFW_KEY_UP &&
              window_key::kHome == GLFW_KEY_HOME && window_key::kEnd == GLFW_KEY_END);
static_assert(window_key::kSpace == GLFW_KEY_SPACE && window_key::kWorld2 == GLFW_KEY_WORLD_2);
static_assert(window_key::kKeypad0 == GLFW_KEY_KP_0 && window_key::kKeypadEnter == GLFW_KEY_KP_ENTER &&
              window_key::kKeypadEqual == GLFW_KEY_KP_EQUAL);
static_assert(window_key::kLeftShift == GLFW_KEY_LEFT_SHIFT && window_key::kLeftControl == GLFW_KEY_LEFT_CONTROL &&
              window_key::kLeftAlt == GLFW_KEY_LEFT_ALT && window_key::kLeftSuper == GLFW_KEY_LEFT_SUPER);
static_assert(window_key::kRightShift == GLFW_KEY_RIGHT_SHIFT && window_key::kRightControl == GLFW_KEY_RIGHT_CONTROL &&
              window_key::kRightAlt == GLFW_KEY_RIGHT_ALT && window_key::kRightSuper == GLFW_KEY_RIGHT_SUPER);

namespace {

constexpr int kSettleFrames = 2;             // frames after the one an event starts
constexpr double kAnimationInterval = 1.0 / 30.0;

std::string& last_glfw_error() {
  static std::string* text = new std::string;
  return *text;
}

// Remembers the description for the failure line; nothing is printed (the
// first clipboard read under a virtual X server reports a harmless error).
void on_glfw_error(int, const char* description) { last_glfw_error() = description ? description : ""; }

std::string failure(const char* fallback) {
  return last_glfw_error().empty() ? std::string(fallback) : last_glfw_error();
}

class GlTextureStore final : public TextureStore {
 public:
  ImTextureID create(const uint8_t* rgba, int width, int height) override {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    if (tex == 0) return ImTextureID{};
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex));
  }
  void destroy(ImTextureID id) override {
    GLuint tex = static_cast<GLuint>(reinterpret_cast<intptr_t>(id));
    if (tex != 0) glDeleteTextures(1, &tex);
  }
};

GLFWwindow* open_window(const WindowSpec& spec) {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, spec.app_id.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, spec.app_id.c_str());
  GLFWwindow* window = glfwCreateWindow(spec.width, spec.height, spec.title.c_str(), nullptr, nullptr);
  if (window == nullptr) return nullptr;
  glfwSetWindowSizeLimits(window, spec.min_width, spec.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  if (spec.icon) {
    GLFWimage image{spec.icon->width, spec.icon->height, const_cast<unsigned char*>(spec.icon->pixels.data())};
    glfwSetWindowIcon(window, 1, &image);
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  return window;
}

// The window's input callbacks queue what they are given; the window's user
// pointer is the queue while the loop runs.
void queue_event(GLFWwindow* window, const InputEvent& event) {
  if (auto* queue = static_cast<InputQueue*>(glfwGetWindowUserPointer(window))) queue->push(event);
}
// The character the keyboard's layout types on a key without a modifier,
// as of now: the window system reads the layout again when it changes, so
// a key read after a change that came later (the program was busy) is
// named by the new layout; 0 when the key types none.
uint32_t layout_character(int key, int scancode) {
  const char* name = key == GLFW_KEY_UNKNOWN ? nullptr : glfwGetKeyName(key, scancode);
  if (name == nullptr) return 0;
  const std::optional<std::u32string> chars = unicode::decode_strict(name);
  return chars && chars->size() == 1 ? static_cast<uint32_t>(chars->front()) : 0;
}
void on_key(GLFWwindow* window, int key, int scancode, int action, int) {
  // A repeat (GLFW_REPEAT) is a press of a key still down, which the queue
  // knows and marks as such.
  const GroupChars groups = key == GLFW_KEY_UNKNOWN ? GroupChars{} : layout_group_chars(scancode);
  queue_event(window, key_event(key, action != GLFW_RELEASE, layout_character(key, scancode), groups));
}
void on_char(GLFWwindow* window, unsigned int code_point) { queue_event(window, char_event(code_point)); }
void on_mouse_button(GLFWwindow* window, int button, int action, int) {
  queue_event(window, button_event(button, action == GLFW_PRESS));
}
void on_focus(GLFWwindow* window, int focused) { queue_event(window, focus_event(focused != 0)); }

// The pointer-move callback installed before ours, called first as the back
// end calls the ones installed before its own.
GLFWcursorposfun& earlier_cursor_pos_callback() {
  static GLFWcursorposfun callback = nullptr;
  return callback;
}
void on_cursor_pos(GLFWwindow* window, double x, double y) {
  if (GLFWcursorposfun earlier = earlier_cursor_pos_callback()) earlier(window, x, y);
  queue_event(window, move_event(static_cast<float>(x), static_cast<float>(y)));
}

// Takes the keys, characters, buttons and focus over from the toolkit's
// back end, whose callbacks for them are replaced, and queues the pointer's
// moves, so that a click is seen where it was made (the back end keeps the
// pointer's live position for frames without queued input, the scroll
// wheel, the pointer's entering and leaving, and the clipboard). Presses of
// one key that the window system stamped with one time are kept apart
// first, or the toolkit would drop all but the first.
void queue_input(GLFWwindow* window, InputQueue* queue) {
  keep_key_presses_apart();
  glfwSetWindowUserPointer(window, queue);
  glfwSetKeyCallback(window, on_key);
  glfwSetCharCallback(window, on_char);
  glfwSetMouseButtonCallback(window, on_mouse_button);
  glfwSetWindowFocusCallback(window, on_focus);
  earlier_cursor_pos_callback() = glfwSetCursorPosCallback(window, on_cursor_pos);
}

// Frames wait for the display's refresh except while input is queued, whose
// shares then follow one another at once.
class FramePace {
 public:
  void follow(const InputQueue& input) {
    const bool unpaced = !input.empty();
    if (unpaced == unpaced_) return;
    glfwSwapInterval(unpaced ? 0 : 1);
    unpaced_ = unpaced;
  }

 private:
  bool unpaced_ = false;  // open_window sets an interval of 1
};

void render_frame(GLFWwindow* window, WindowApp& app, InputQueue& input, FramePace& pace) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  input.feed_frame(ImGui::GetIO());
  ImGui::NewFrame();
  app.frame();
  ImGui::Render();
  int w = 0, h = 0;
  glfwGetFramebufferSize(window, &w, &h);
  glViewport(0, 0, w, h);
  ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  glClearColor(bg.x, bg.y, bg.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  pace.follow(input);
  glfwSwapBuffers(window);
}

// Waits for what should start the next frame; returns how many frames to
// run after it without waiting. Input still queued is not waited for, and
// the frames after its last share settle as after any event.
int wait_for_next_frame(const WindowApp& app, int settle, const InputQueue& input) {
  if (!input.empty()) {
    glfwPollEvents();
    return kSettleFrames;
  }
  if (settle > 0) {
    glfwPollEvents();
    return settle - 1;
  }
  if (app.animating()) {
    double start = glfwGetTime();
    glfwWaitEventsTimeout(kAnimationInterval);
    // An early return means an event came in: let it settle too.
    return glfwGetTime() - start < kAnimationInterval * 0.9 ? kSettleFrames : 0;
  }
  glfwWaitEvents();
  return kSettleFrames;
}

}  // namespace

std::optional<std::string> run_window(const WindowSpec& spec, const CreateApp& create, int frame_limit) {
  // The fonts bake while the window system and OpenGL start: the two are the
  // bulk of the time to the first frame.
  ImFontAtlas* atlas = nullptr;
  std::thread baker([&atlas] { atlas = app_bake_fonts(); });
  glfwSetErrorCallback(on_glfw_error);
  GLFWwindow* window = glfwInit() ? open_window(spec) : nullptr;
  baker.join();
  if (window == nullptr) return failure("no window with an OpenGL 3.2 context could be made");
  IMGUI_CHECKVERSION();
  ImGui::CreateContext(atlas);
  ImGui::GetIO().IniFilename = nullptr;  // nothing is written to disk
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 150");
  InputQueue input;
  FramePace pace;
  queue_input(window, &input);

  GlTextureStore textures;
  UiContext ctx;
  ctx.handle = std::make_shared<const UiHandle>([] { glfwPostEmptyEvent(); });
  ctx.textures = &textures;
  std::unique_ptr<WindowApp> app = create(ctx);

  int settle = kSettleFrames;
  render_frame(window, *app, input, pace);
  for (int frames = 1; frames < frame_limit && !glfwWindowShouldClose(window); ++frames) {
    glfwPollEvents();
    render_frame(window, *app, input, pace);
  }
  while (frame_limit <= 0 && !glfwWindowShouldClose(window)) {
    settle = wait_for_next_frame(*app, settle, input);
    if (glfwWindowShouldClose(window)) break;
    render_frame(window, *app, input, pace);
  }
  glfwSetWindowUserPointer(window, nullptr);  // the queue ends with this function
  // The process ends right after; workers may still hold handles, so the
  // window, the context and the application are left to the process's end.
  app.release();
  return std::nullopt;
}

}  // namespace ko::desktop
