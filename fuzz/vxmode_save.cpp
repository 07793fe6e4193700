// The sibling's text save reader over hostile text: a refusal is a FormatError or one of the
// two standard conversion errors; a state that reads names a garage car or none, and its
// championship lists stay below 64 entries. The same text as a save file of the sibling's saves
// folder reads through the file reader and the folder's listing to the same state or to the
// refusal's own words, and as the folder's "current.txt" names an existing save or none.
// Whatever reads is written again as text that reads, and writing that once more gives the
// same text.

#include "engine/base/error.h"
#include "engine/saves/save_library.h"
#include "engine/saves/vxmode_save.h"
#include "engine/third_game_saves/text_save.h"
#include "fuzz/support/scratch_folder.h"
#include "fuzz/support/fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) std::abort();
}

bool same(const torv::game::GameState& a, const torv::game::GameState& b) {
    return a.player == b.player && a.comment == b.comment && a.ride == b.ride && a.garage.size() == b.garage.size() &&
           a.setting_files.size() == b.setting_files.size() && a.ps2_options == b.ps2_options;
}

// The text as a save file, read alone and listed with its folder.
void check_file(std::string_view text, const std::optional<torv::game::GameState>& want, const std::string& why) {
    const fs::path folder = kelv::fuzz::emptied_scratch_folder("saves");
    const std::string path = (folder / "one.sav").string();
    put(path, text);
    std::string error = "untouched";
    const auto read = torv::game::read_save(path, &error);
    if (read.has_value() != want.has_value()) std::abort();
    if (read ? error != "untouched" || !same(*read, *want) : error != why) std::abort();
    if (torv::game::read_save((folder / "none.sav").string(), &error) || error != "no save at " + (folder / "none.sav").string())
        std::abort();

    put(folder / "current.txt", text);
    const torv::game::SaveLibrary library(folder.string(), true);
    const auto listed = library.list();
    if (listed.size() != 1 || listed[0].path != path || listed[0].state.has_value() != want.has_value()) std::abort();
    if (want ? !same(*listed[0].state, *want) : listed[0].error != why) std::abort();
    const std::string current = library.current();
    if (!current.empty() && (current.compare(0, folder.string().size() + 1, folder.string() + "/") != 0 ||
                             current.find_first_of("/\\", folder.string().size() + 1) != std::string::npos ||
                             !fs::exists(current)))
        std::abort();
}

// The written text reads, and what it reads writes the same text.
void check_rewrite(const torv::game::GameState& state) {
    const std::string written = torv::game::save_to_text(state);
    torv::game::GameState again;
    try {
        again = torv::game::load_from_text(written);
    } catch (const std::exception&) {
        std::abort();
    }
    if (torv::game::save_to_text(again) != written) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kelv::fuzz::text(data, size);
    torv::game::GameState state;
    try {
        state = torv::game::load_from_text(std::string(text));
    } catch (const torv::FormatError& e) {
        check_file(text, std::nullopt, e.what());
        return 0;
    } catch (const std::invalid_argument& e) {
        check_file(text, std::nullopt, e.what());
        return 0;
    } catch (const std::out_of_range& e) {
        check_file(text, std::nullopt, e.what());
        return 0;
    }
    check_file(text, state, {});
    check_rewrite(state);
    if (state.ride < -1 || (state.ride >= 0 && static_cast<std::size_t>(state.ride) >= state.garage.size())) std::abort();
    const auto& champ = state.championship;
    if (champ.events.size() >= 64 || champ.entrants.size() >= 64) std::abort();
    if (!champ.places.empty() && champ.places.size() != champ.entrants.size()) std::abort();
    if (state.garage.size() > size || state.setting_files.size() > size) std::abort();
    return 0;
}
