// The model viewer's preset text as the environment hands it: the first four bytes (little
// endian) are the number of listed models, the rest is the text. Whatever the text, the chosen
// item is one of the list (0 for an empty list), the wire mode is 0 to 2, every angle and the
// zoom are finite, and a text without a "lod=" entry leaves the detail level unset.

#include "fuzz/support/fuzz_input.h"
#include "game/screens/model_viewer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    const std::size_t count = in.un(4);
    const std::string_view text = size > 4 ? kelv::fuzz::text(data + 4, size - 4) : std::string_view();
    const kelv::ViewerPreset p = kelv::parse_viewer_preset(text, count);
    const long long last = count < 2 ? 0 : std::min<long long>(static_cast<long long>(count) - 1, 0x7fffffff);
    if (p.selected < 0 || p.selected > last || p.wireframe > 2) std::abort();
    if (!std::isfinite(p.yaw) || !std::isfinite(p.pitch) || !std::isfinite(p.zoom)) std::abort();
    if (p.lod != -2 && text.find("lod=") == std::string_view::npos) std::abort();
    if (!p.has_yaw && p.yaw != 0.0f) std::abort();
    return 0;
}
