// The console save readers over fixed synthetic career data: the first byte picks the reader,
// the rest is its input (modes 3 and 4 wrap it in a valid payload so the body is reached).
#include "engine/base/error.h"
#include "engine/third_game_saves/ps2_car_codecs.h"
#include "engine/third_game_saves/ps2_game_data.h"
#include "engine/third_game_saves/ps2_payload.h"
#include "engine/third_game_saves/ps2_save_files.h"
#include "tests/support/third_console_saves.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::shared_ptr<const torv::game::VxData> career = kelv::test::console_save_data();
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    try {
        switch (data[0] % 7) {
        case 0: torv::game::import_ps2_save(rest, *career); break;
        case 1: torv::game::import_ps2_setting(rest, *career); break;
        case 2: torv::game::ps2save::read_garage_car(rest, career->db); break;
        case 3:
            torv::game::import_ps2_save(
                torv::game::ps2save::close_payload(std::vector<std::uint8_t>(rest.begin(), rest.end()), 7, 1), *career);
            break;
        case 4:
            torv::game::import_ps2_setting(
                torv::game::ps2save::close_payload(std::vector<std::uint8_t>(rest.begin(), rest.end()), 1, 0x827), *career);
            break;
        case 5: torv::game::import_ps2_save_bytes(rest, "save.psu", *career); break;
        default: torv::game::import_ps2_save_bytes(rest, "save.dat", *career); break;
        }
    } catch (const torv::FormatError&) {
    }
    return 0;
}
