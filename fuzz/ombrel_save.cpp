// The short edition's GAMEDATA reader over fixed synthetic career data, then the export of
// what it read. The first byte picks the input: the bytes as a file, as a payload wrapped in a
// valid envelope, or XOR-ed over the payload of a real export (so deep fields are reached).
#include "engine/base/error.h"
#include "engine/third_game_saves/ombrel_saves.h"
#include "engine/third_game_saves/ps2_payload.h"
#include "tests/support/ombrel_career.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::shared_ptr<const torv::game::VxData> career = kelv::test::ombrel_data();
    static const std::vector<std::uint8_t> base = torv::game::ps2save::open_payload(
        torv::game::export_ombrel_ps2_save(torv::game::GameState(), *career), torv::game::kOmbrelGameDataVersion,
        "GAMEDATA");
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    std::vector<std::uint8_t> file;
    switch (data[0] % 3) {
    case 0: file.assign(rest.begin(), rest.end()); break;
    case 1:
        file = torv::game::ps2save::close_payload(std::vector<std::uint8_t>(rest.begin(), rest.end()),
                                                  torv::game::kOmbrelGameDataVersion, 0);
        break;
    default: {
        // Pairs of (u16 offset in 8-byte units, byte) flip bytes anywhere in the payload.
        std::vector<std::uint8_t> body = base;
        for (std::size_t i = 0; i + 2 < rest.size(); i += 3) {
            const std::size_t at = (static_cast<std::size_t>(rest[i]) | static_cast<std::size_t>(rest[i + 1]) << 8) * 8 %
                                   body.size();
            body[at] ^= rest[i + 2];
        }
        file = torv::game::ps2save::close_payload(std::move(body), torv::game::kOmbrelGameDataVersion, 0);
        break;
    }
    }
    try {
        const torv::game::GameState state = torv::game::import_ombrel_ps2_save(file, *career);
        const std::vector<std::uint8_t> again = torv::game::export_ombrel_ps2_save(state, *career);
        torv::game::import_ombrel_ps2_save(again, *career);
    } catch (const torv::FormatError&) {
    }
    return 0;
}
