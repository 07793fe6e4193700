// The third game's race HUD over outside bytes, on a small software renderer: the input is the
// display image pack Hud::load finds as "race/US/display.imgs" in a file system over an
// in-memory volume, and the same bytes are then handed to set_course_map as a course map file.
// Nothing throws out of the HUD; every stored image has a texture and a size above 0, and a
// course map has a size exactly when it has a texture.

#include "fuzz/support/bytes_reader.h"
#include "fuzz/support/software_canvas.h"
#include "engine/base/volume.h"
#include "engine/third_game_menus/hud.h"
#include "engine/vfs/vfs.h"

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

void check(const torv::race::Hud::Image& image, bool stored) {
    if (stored && !image.texture) std::abort();
    if (image.texture && (image.w <= 0 || image.h <= 0)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kelv::fuzz::SoftwareCanvas target;
    if (!target.renderer) std::abort();
    const std::span<const std::uint8_t> file(data, size);
    kelv::test::MemoryReader reader(kelv::fuzz::volume_part({{"race/US/display.imgs", std::string(file.begin(), file.end())}}),
                                    "hud images");
    const torv::Volume volume(reader, 0, reader.size(), "hud");
    const torv::Vfs vfs(&volume);
    torv::race::Hud hud;
    hud.load(vfs, target.renderer, "US", nullptr);
    for (const auto& [name, image] : hud.images()) check(image, true);
    for (const auto& mask : hud.tyre_masks()) check(mask, false);
    check(hud.tyre_outline(), false);
    hud.set_course_map(target.renderer, file, nullptr);
    const bool sized = hud.course_map_size().w > 0 && hud.course_map_size().h > 0;
    if ((hud.course_map() != nullptr) != sized) std::abort();
    if (hud.course_map()) {
        const SDL_FRect to{0, 0, 64, 36};
        SDL_RenderTexture(target.renderer, hud.course_map(), nullptr, &to);
    }
    SDL_FlushRenderer(target.renderer);
    return 0;
}
