// Figure textures: RGBA pixels handed to the renderer, owned by the page that
// shows them and deleted on the user-interface thread when it lets them go.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>

namespace ko::desktop {

// Makes and deletes textures. The window's store talks to OpenGL; headless
// runs use a store that only counts.
class TextureStore {
 public:
  virtual ~TextureStore() = default;
  // A texture of w x h straight-alpha RGBA pixels, rows top to bottom; a null
  // id when it cannot be made.
  virtual ImTextureID create(const uint8_t* rgba, int width, int height) = 0;
  virtual void destroy(ImTextureID id) = 0;
};

// One texture, deleted through its store when the owner drops it.
class Texture {
 public:
  Texture(TextureStore& store, ImTextureID id, int width, int height)
      : store_(&store), id_(id), width_(width), height_(height) {}
  ~Texture() { store_->destroy(id_); }
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  ImTextureID id() const { return id_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  TextureStore* store_;
  ImTextureID id_;
  int width_, height_;
};

// A texture of the pixels, or null when the store cannot make one.
std::unique_ptr<Texture> make_texture(TextureStore& store, const uint8_t* rgba, int width, int height);

}  // namespace ko::desktop
