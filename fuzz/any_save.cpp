// Any save a player names, read as the third game reads it: byte 0 picks the career data
// (bit 0: the short edition's, else the full game's) and how the rest of the input lies on
// the host (bits 1-3): as "save.sav", "save.psu", "save.ps2", "save.mcd", "save.raw", or as the
// game data file inside the folder named (directly, or in a save folder of its own name inside
// it), or as a folder holding only another file. Whatever the bytes: a save is read, or
// refused with a FormatError that says why (a text save's reader also refuses with
// std::invalid_argument or std::out_of_range); a save read is written again as a text save,
// which reads back.

#include "engine/base/error.h"
#include "engine/third_game_saves/ps2_save_files.h"
#include "engine/third_game_saves/save_folder.h"
#include "engine/third_game_saves/text_save.h"
#include "fuzz/support/scratch_folder.h"
#include "tests/support/ombrel_career.h"
#include "tests/support/third_career_mode.h"
#include "fuzz/support/fuzz_input.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

using kelv::fuzz::check;

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::shared_ptr<const torv::game::VxData> shorter = kelv::test::ombrel_data();
    static const std::shared_ptr<const torv::game::VxData> full = kelv::test::vx_mode_data();
    if (size < 1) return 0;
    const torv::game::VxData& career = (data[0] & 1) ? *shorter : *full;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const fs::path root = kelv::fuzz::emptied_scratch_folder("any");
    const std::string name = torv::game::ps2_save_name(career);
    std::string path;
    switch ((data[0] >> 1) & 7) {
    case 0: path = (root / "save.sav").string(); break;
    case 1: path = (root / "save.psu").string(); break;
    case 2: path = (root / "save.ps2").string(); break;
    case 3: path = (root / "save.mcd").string(); break;
    case 4: path = (root / "save.raw").string(); break;
    case 5: path = (root / "folder").string(); kelv::fuzz::write_scratch_file(root / "folder" / name, bytes); break;
    case 6: path = (root / "card").string(); kelv::fuzz::write_scratch_file(root / "card" / name / name, bytes); break;
    default: path = (root / "folder").string(); kelv::fuzz::write_scratch_file(root / "folder" / "other", bytes); break;
    }
    if (((data[0] >> 1) & 7) < 5) kelv::fuzz::write_scratch_file(path, bytes);

    torv::game::GameState state;
    try {
        state = torv::game::read_any_save(path, career);
    } catch (const torv::FormatError& e) {
        check(e.what()[0] != '\0');
        return 0;
    } catch (const std::invalid_argument&) {
        check(bytes.starts_with(torv::game::kTextSaveWord));
        return 0;
    } catch (const std::out_of_range&) {
        check(bytes.starts_with(torv::game::kTextSaveWord));
        return 0;
    }
    // What was read is written again as a text save, which reads back.
    const std::string again = (root / "again.sav").string();
    kelv::fuzz::write_scratch_file(again, torv::game::save_to_text(state));
    (void)torv::game::read_any_save(again, career);
    return 0;
}
