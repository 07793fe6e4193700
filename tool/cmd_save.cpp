// save: the game's saves in memory-card folders and card images, read and written with the
// game's own save code, and a scripted career played into a save folder. Every sub-command
// names the save folder by the open disc's own save-folder code (folder_code).

#include "tool/cmd_save.h"

#include "engine/base/bytes.h"
#include "engine/base/file.h"
#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_game/progress_player.h"
#include "game/save/card_import.h"
#include "game/save/edition_codes.h"
#include "game/save/forelap_payload.h"
#include "game/save/game_payload.h"
#include "game/save/game_save.h"
#include "game/save/save_codes.h"
#include "game/save/save_folder.h"
#include "game/save/save_result.h"
#include "game/save/scrambler.h"
#include "game/session/game_state.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/disc_access.h"
#include "tool/number_words.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace kelvtool {

using namespace kelv;

std::unique_ptr<kelv::db::SpecDb> open_db(kelv::Disc& disc) {
    return std::unique_ptr<kelv::db::SpecDb>(
        new kelv::db::SpecDb(open_disc_db(disc, db_lister(disc), "american", kelv::db::ModBuilders{})));
}

// Opening truncates, so the content of an existing file is gone even when the write then fails. A
// failed open leaves the stream not good as well, so the single test below covers both the open
// and the write, and the message is printed before false comes back.
bool write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (out.good()) return true;
    fail("cannot write " + path + " (is its folder there, and may it be written?)");
    return false;
}

// The empty string doubles as the failure answer: its message is printed by then, so cmd_save
// returns 1 without adding another. The code is handed on only after valid_product_code accepts
// it.
std::string folder_code(kelv::Disc& disc) {
    const std::string code = kelv::save::card_code_or_default(disc.disc_info.save_code, false);
    if (kelv::save::valid_product_code(code)) return code;
    fail("the disc gives no save-folder code (serial \"" + disc.disc_info.serial + "\")");
    return {};
}

namespace {

using kelv::menu::GameState;
namespace save = kelv::save;

// Taken from the saved day to give the game day that show prints: a saved day of 2453472 is game
// day 10.
constexpr std::int32_t kDayZero = 2'453'462;
// Byte offset of the 32-bit garage serial in the unscrambled payload. Four bytes are read there,
// so a payload must hold at least 79356 bytes before the read.
constexpr std::size_t kGarageSerialAt = 79'352;

// The save folder's game data file unscrambled as a save of the full edition.
std::optional<std::vector<std::uint8_t>> plain_payload(const save::GameSave& game_save) {
    const std::optional<std::vector<std::uint8_t>> file = game_save.read(game_save.name());
    if (!file) return std::nullopt;
    return save::unscramble(*file, 0, static_cast<save::FileKind>(0));
}

} // namespace

std::optional<std::vector<std::uint8_t>> edition_payload(const save::GameSave& game_save) {
    if (!game_save.forelap() && !game_save.earlier_japan()) return plain_payload(game_save);
    std::optional<std::vector<std::uint8_t>> file = game_save.read(game_save.name());
    // A Forelap save and an earlier Japanese one both come this way: nothing is unscrambled, and
    // valid_forelap alone decides whether the bytes are returned as read.
    if (!file || !save::valid_forelap(*file)) return std::nullopt;
    return file;
}

namespace {

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return torv::ByteView(bytes).u32(at);
}

// The file's bytes carry the scrambler's zero padding after the payload: the same payload is
// the written bytes followed by nothing but zeros.
bool same_payload(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& written) {
    // The sizes are compared first because std::equal reads as many bytes from the file as were
    // written. Written bytes 1 2 3 match a file of 1 2 3 0 0, but neither one of 1 2 nor one of 1
    // 2 3 0 4.
    if (file.size() < written.size() || !std::equal(written.begin(), written.end(), file.begin())) return false;
    return std::all_of(file.begin() + static_cast<std::ptrdiff_t>(written.size()), file.end(),
                       [](std::uint8_t b) { return b == 0; });
}

// Why a card folder's saved game did not load, said for a person.
std::string load_failure(const save::GameSave& game_save, save::Result result) {
    std::error_code ignored;
    const std::string& card = game_save.card();
    // The causes are tried from the outside in: no card folder, then no save in it, then the
    // load's own result, so the text names the first thing that is absent. The overload with an
    // error code answers false for a path that cannot be examined, where the other would throw.
    if (!std::filesystem::is_directory(card, ignored)) return "there is no folder " + card;
    if (game_save.exists() != 0)
        return card + " holds no saved game of this disc (no folder " + game_save.folder() + " with its game data file " +
               game_save.name() + ")";
    switch (result) {
    case save::Result::INVALID_FILE:
        return "the saved game in " + game_save.folder() + " is damaged or not a saved game of this disc";
    case save::Result::DIFFERENT_MEMORYCARD:
        return "the saved game in " + game_save.folder() + " belongs to another memory card";
    default:
        return "the saved game in " + game_save.folder() + " cannot be read";
    }
}

// Loads the save and prints it, then builds the payload again from the loaded state and compares
// it with the file's decoded bytes. A difference is printed but leaves the exit status at 0; a
// failed load returns an error.
int show(kelv::Disc& disc, const std::string& card, const std::string& code) {
    const std::unique_ptr<kelv::db::SpecDb> db = open_db(disc);
    const save::Codes codes = save::database_codes(*db);
    save::GameSave game_save(card, codes, {}, code);
    GameState state;
    const save::Result loaded = game_save.load(state);
    if (loaded != save::Result::OK) return fail(load_failure(game_save, loaded));
    std::printf("load: %s\n", save::result_name(loaded).c_str());
    std::printf("player %s, credits %lld, day %u (game day %u), %zu diary days\n", state.username.c_str(),
                static_cast<long long>(state.money), static_cast<unsigned>(state.day),
                static_cast<unsigned>(state.day) - static_cast<unsigned>(kDayZero), state.calendar.size());
    std::printf("garage: %d cars, driving place %d, key %08X, serial %u\n", static_cast<int>(state.garage_count()),
                state.current_car, state.garage_key, static_cast<unsigned>(state.garage_id));
    for (std::size_t i = 0; i < state.garage.size(); ++i) {
        const kelv::menu::GarageEntry& slot = state.garage[i];
        // Skipped slots still advance i, so the number printed is the slot's place in the garage
        // and may have gaps.
        if (slot.used != 1) continue;
        // A car with a record has its distance read from the record, others from the slot. The
        // division below prints 12500 metres as 12.5 km, and shown_power is in hundredths, so
        // 15000 prints as 150.0 PS.
        const std::uint32_t metres = slot.has_record ? kelv::menu::record_odometer(slot.record) : slot.odometer;
        std::printf("  %4zu %-32s paint %2d  %6.1f PS %5u kg  %8.1f km  rank %d%s\n", i, slot.label.c_str(),
                    static_cast<int>(slot.paint), slot.shown_power / 100.0, static_cast<unsigned>(slot.shown_weight),
                    metres / 1000.0, slot.ride_order, slot.has_record ? "  (record)" : "");
    }
    // Checked in the edition's own form: a Forelap save unscrambled, a Japanese one in layout 1.
    const std::optional<std::vector<std::uint8_t>> plain = edition_payload(game_save);
    // Outside Forelap the copy takes the serial stored in the file, so that field cannot be what
    // makes the two payloads differ. The loaded state keeps its own serial, which was printed
    // above.
    GameState copy = state;
    if (!game_save.forelap())
        copy.garage_id =
            plain && plain->size() >= kGarageSerialAt + 4 ? static_cast<std::int32_t>(le32(*plain, kGarageSerialAt)) : 0;
    const std::vector<std::uint8_t> again = game_save.payload(copy);
    // An absent payload is reported as different; testing it first keeps the empty optional from
    // being read.
    std::printf("written again: %s\n", plain && same_payload(*plain, again) ? "the same bytes" : "different");
    std::printf("available: %zu cars, %zu courses%s; favorites %zu cars, %zu courses\n", state.available_cars.size(),
                state.available_courses.size(), state.all_available ? " (all)" : "", state.favorite_cars.size(),
                state.favorite_courses.size());
    return 0;
}

int payload(kelv::Disc& disc, const Args& args, const std::string& code) {
    const std::unique_ptr<kelv::db::SpecDb> db = open_db(disc);
    const save::GameSave game_save(args[1], save::database_codes(*db), {}, code);
    const std::optional<std::vector<std::uint8_t>> plain = edition_payload(game_save);
    if (!plain) return fail("the game data file does not decode");
    // Without an output name this is a plain check: the size is printed and nothing is written.
    if (args.size() < 3) {
        std::printf("%s: the game data decodes, %zu bytes (name an <out> file to write them)\n",
                    game_save.folder().c_str(), plain->size());
        return 0;
    }
    return write_file(args[2], *plain) ? 0 : 1;
}

// Writes a default GameState through write_game into an ordinary file. No save folder is touched,
// which is why cmd_save can answer this sub-command before it asks for the folder code.
int fresh_payload(kelv::Disc& disc, const std::string& out) {
    const std::unique_ptr<kelv::db::SpecDb> db = open_db(disc);
    const std::vector<std::uint8_t> bytes = save::write_game(GameState{}, save::database_codes(*db));
    return write_file(out, bytes) ? 0 : 1;
}

int new_card(kelv::Disc& disc, const Args& args, const std::string& code) {
    const std::unique_ptr<kelv::db::SpecDb> db = open_db(disc);
    save::GameSave game_save(args[1], save::database_codes(*db), disc_reader(disc), code);
    GameState state;
    state.username = args.size() > 2 ? args[2] : "Player";
    state.money = 10'000;
    const save::Result result = game_save.save_new(state, "Game Data");
    // A new save refuses only a folder that holds the other edition's form of save.
    if (result == save::Result::INVALID_FILE)
        return fail("cannot write a new saved game to " + game_save.folder() +
                    ": it holds a saved game of the other edition, which is kept");
    if (result != save::Result::OK)
        return fail("cannot write a new saved game to " + game_save.folder() + " (" + save::result_name(result) + ")");
    std::printf("%s: %s\n", game_save.folder().c_str(), save::result_name(result).c_str());
    return 0;
}

int import(const Args& args, const std::string& code) {
    const std::optional<std::vector<std::uint8_t>> image = torv::read_host_file(args[1]);
    if (!image) return fail("cannot read " + args[1]);
    const save::CardImport result = save::import_card(*image, args[2], code);
    // The folder names are printed before the result is tested, so a failed import still shows
    // which folders the card holds.
    for (const std::string& name : result.folders) std::printf("on the card: %s\n", name.c_str());
    if (!result.ok) return fail(args[1] + ": " + result.message);
    std::printf("%s\n", result.message.c_str());
    return 0;
}

int export_image(const Args& args, const std::string& code) {
    std::string message;
    std::vector<std::uint8_t> image;
    // The fourth word names a host file handed to export_card as the base image. The span points
    // into that file's bytes, so they have to stay alive until the call returns. In either case an
    // empty image means failure, with the reason in message.
    if (args.size() == 4) {
        const std::optional<std::vector<std::uint8_t>> base = torv::read_host_file(args[3]);
        if (!base) return fail("cannot read " + args[3]);
        image = save::export_card(args[1], std::span<const std::uint8_t>(*base), &message, code);
    } else {
        image = save::export_card(args[1], std::nullopt, &message, code);
    }
    if (image.empty()) return fail(message);
    std::printf("%s: %zu bytes\n", args[2].c_str(), image.size());
    return write_file(args[2], image) ? 0 : 1;
}

int progress(kelv::Disc& disc, const Args& args, const std::string& code) {
    // The word is parsed before the runtime is set up, but the number is used only when it was
    // typed. Without that test the fallback of 0 would replace the credits of the default plan.
    const std::int64_t credits = whole_word(args, 3, "credits", 0);
    kelv::menu::RuntimeConfig config;
    config.region = "us";
    config.list_folder = disc_lister(disc);
    const std::vector<std::string> languages = kelv::menu::project_languages(config.list_folder, "boot");
    if (!languages.empty()) config.language = languages.front();
    // Holds the disc by reference. The config and the runtime are local to this function, so the
    // caller's disc outlives both.
    config.read_program = [&disc] { return disc.read_program(); };
    config.user_folder = args[1];
    config.card_code = code;
    kelv::menu::install_menu_libraries();
    kelv::menu::Runtime runtime(disc_reader(disc), config);
    kelv::menu::ProgressPlan plan = kelv::menu::default_progress_plan(runtime);
    if (args.size() > 2) plan.player_name = args[2];
    if (args.size() > 3) plan.credits = credits;
    const kelv::menu::ProgressReport report = kelv::menu::play_progress(runtime, plan);
    for (const std::string& line : report.log) std::printf("%s\n", line.c_str());
    return report.ok ? 0 : fail(report.error);
}

} // namespace

// Checks the number of words for each sub-command before dispatching, and the functions above
// index args on the strength of that. The caller must pass at least one word, since args[0] is
// read at once. A new sub-command needs both an entry in known and a line before the last return,
// which takes whatever is left as progress.
int cmd_save(kelv::Disc& disc, const Args& args) {
    const std::string& sub = args[0];
    const std::size_t n = args.size();
    const bool known = (sub == "show" && n == 2) || (sub == "payload" && (n == 2 || n == 3)) ||
                       (sub == "new" && n == 2) || (sub == "card" && (n == 2 || n == 3)) ||
                       (sub == "import" && n == 3) || (sub == "export" && (n == 3 || n == 4)) ||
                       (sub == "progress" && n >= 2 && n <= 4);
    if (!known) return usage_error("save", args);
    if (sub == "new") return fresh_payload(disc, args[1]);
    const std::string code = folder_code(disc);
    if (code.empty()) return 1;
    if (sub == "show") return show(disc, args[1], code);
    if (sub == "payload") return payload(disc, args, code);
    if (sub == "card") return new_card(disc, args, code);
    if (sub == "import") return import(args, code);
    if (sub == "export") return export_image(args, code);
    return progress(disc, args, code);
}

} // namespace kelvtool
