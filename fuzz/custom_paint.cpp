// Paint files on arbitrary text: the reader never throws; an accepted paint has a valid paint
// key, a paint number of -1 to 255, short texts and a colour text that reads back.

#include "engine/third_game_saves/custom_paints.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto paint = torv::race::parse_custom_paint(text, &error);
    if (!paint) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (paint->model.empty() || paint->model.size() > 44) std::abort();
    if (paint->paint < -1 || paint->paint > 255) std::abort();
    if (paint->name.size() > 64 && paint->name != torv::race::rgb_text(paint->rgb)) std::abort();
    if (paint->author.size() > 64) std::abort();
    if (torv::race::parse_rgb(torv::race::rgb_text(paint->rgb)) != (paint->rgb & 0xFFFFFFu)) std::abort();
    (void)torv::race::parse_rgb(text);
    return 0;
}
