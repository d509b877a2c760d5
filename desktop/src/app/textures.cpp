// Making a figure texture.
#include "app/textures.h"

namespace ko::desktop {

std::unique_ptr<Texture> make_texture(TextureStore& store, const uint8_t* rgba, int width, int height) {
  if (rgba == nullptr || width <= 0 || height <= 0) return nullptr;
  ImTextureID id = store.create(rgba, width, height);
  if (id == ImTextureID{}) return nullptr;
  return std::make_unique<Texture>(store, id, width, height);
}

}  // namespace ko::desktop
