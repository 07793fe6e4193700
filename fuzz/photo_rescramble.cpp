// The photo command's check that a card's file scrambles again to itself. Byte 0: the file's
// kind (bits 0-2, 0 to 7) and, with bit 3, the rest of the input taken as data that the
// writers' scrambler first scrambles under the salt word of bytes 1 to 4; else the rest is the
// file as it lies. Any file is checked without fault, and a file the scrambler wrote always
// scrambles again to itself.

#include "engine/base/bytes.h"
#include "game/save/scrambler.h"
#include "tool/cmd_photo.h"

#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const kelv::save::FileKind kind = data[0] & 7;
    if (!(data[0] & 8)) {
        (void)kelvtool::scrambles_again(std::span(data + 1, size - 1), kind);
        return 0;
    }
    if (size < 5) return 0;
    const std::uint32_t salt = torv::ByteView(data + 1, 4).u32(0);
    const std::vector<std::uint8_t> file = kelv::save::scramble(std::span(data + 5, size - 5), 0, salt, kind);
    if (!kelvtool::scrambles_again(file, kind)) __builtin_trap();
    return 0;
}
