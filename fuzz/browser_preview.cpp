// The asset browser's preview of a file's bytes: its magic, the texture sets under the
// texture and pixel caps made on a software renderer, the model-set headers and the course
// test, and the info text made of them.

#include "engine/base/log.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/software_canvas.h"
#include "game/screens/browser_screen_preview.h"

#include <SDL3/SDL.h>

#include <cstdlib>

namespace {

using kelv::fuzz::SoftwareCanvas;

SDL_Renderer* software_renderer() {
    static const SoftwareCanvas canvas(64, 64);
    return canvas.renderer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    SDL_Renderer* renderer = software_renderer();
    if (!renderer) std::abort();
    return kelv::fuzz::guarded([&] {
        const kelv::BrowserPreview preview = kelv::preview_bytes(kelv::fuzz::bytes(data, size), renderer, "fuzz");
        std::uint64_t pixels = 0;
        for (const kelv::BrowserTexture& texture : preview.textures) {
            float w = 0, h = 0;
            if (!SDL_GetTextureSize(texture.get(), &w, &h)) std::abort();
            pixels += static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
        }
        if (preview.textures.size() > kelv::BrowserPreview::kMaxTextures || preview.labels.size() != preview.textures.size() ||
            preview.counted < preview.textures.size() || pixels > kelv::BrowserPreview::kPixelBudget)
            std::abort();
        (void)kelv::preview_text(preview);
        (void)kelv::size_text(size);
    });
}
