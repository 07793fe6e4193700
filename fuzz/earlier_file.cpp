// The earlier-save reader over hostile files, on every region code, with and without Forelap
// saves, the edition table holding made-up folder names: it never throws, a refusal says why,
// and a save read carries the licence results of its kind.

#include "game/save/earlier_save.h"
#include "game/save/edition_codes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

void fill_folders() {
    using kelv::save::EarlierFolder;
    kelv::save::set_earlier_folder(EarlierFolder::vx3_us, "BAKLVA-10001GAMEDATA");
    kelv::save::set_earlier_folder(EarlierFolder::vx3_europe, "BEKLVE-10002GAMEDATA");
    kelv::save::set_earlier_folder(EarlierFolder::vx3_japan, "BIKLVJ-10003GAMEDATA");
    kelv::save::set_earlier_folder(EarlierFolder::forelap_japan, "BIKLFJ-20001GAMEDATA");
    kelv::save::set_earlier_folder(EarlierFolder::forelap_europe, "BEKLFE-20002GAMEDATA");
    kelv::save::set_earlier_folder(EarlierFolder::forelap_korea, "BKKLFK-20003GAMEDATA");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool filled = (fill_folders(), true);
    (void)filled;
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string path = size > 0 && (data[size - 1] & 1) ? "dir/save.psu" : "dir/save.bin";
    for (const char* region : {"us", "uk", "jp", "kr", "x"}) {
        for (const bool allow_forelap : {false, true}) {
            std::string message;
            const auto game = kelv::save::read_earlier_file(bytes, path, region, &message, allow_forelap);
            if (!game) {
                if (message.empty()) std::abort();
                continue;
            }
            const std::size_t expected = game->kind == 1 ? 25 : 16;
            if (game->licenses.size() != expected || game->path != path || game->name.empty()) std::abort();
            if (game->kind == 1 && !allow_forelap) std::abort();
            (void)kelv::save::transferred_credits(*game, region);
            (void)kelv::save::transferred_licenses(*game, region);
        }
    }
    return 0;
}
