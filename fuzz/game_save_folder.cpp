// A saved game's folder on the card as each edition reads it into the game state without its
// garage: the payload file of the full, the Japanese and the Forelap edition, made from a small
// game, patched by the input and written as that edition writes it.
//
// Input: byte 0 the mode: bits 0 and 1 the edition (0 full, 1 Japanese, 2 Forelap, 3 the
// Forelap edition under the program's own code), bit 2 takes the rest of the input itself as
// the file, bit 3 seals the patched payload (header and CRC) so that the reader gets past its
// check, bit 4 makes the file in the other edition's form, bit 5 has a full edition's new save
// written over any file. Then patches, each three bytes of an offset (high first, modulo the
// payload's size), a length byte and that many bytes.
//
// Whatever the bytes: nothing throws; a refused file leaves the state as it was; a read one is
// written again by the same edition and reads back with the same name (cut to what its field
// stores), and a second writing gives the same file. The save command's payload of the folder
// is the file itself (Forelap) or its unscrambled bytes (full), and is there for every file
// that loads. A save over the file (a Forelap save, or a full edition's new save) refuses a
// file of the other edition's form and leaves it as it was; over any other file it writes
// its own form, which loads.

#include "engine/base/bytes.h"
#include "engine/base/file.h"
#include "engine/base/log.h"
#include "fuzz/support/scratch_folder.h"
#include "game/save/edition_codes.h"
#include "game/save/forelap_payload.h"
#include "game/save/game_payload.h"
#include "game/save/game_save.h"
#include "game/save/save_folder.h"
#include "game/save/scrambler.h"
#include "tests/support/game_saves.h"
#include "tool/cmd_save.h"
#include "fuzz/support/payload_patches.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using kelv::menu::GameState;
using kelv::save::Result;

const std::array<std::string, 4> kProducts = {"BASLUS-20001", "BISLPS-25001", "BESCES-50002",
                                              kelv::save::card_code_or_default("", true)};

struct World {
    std::unique_ptr<kelv::test::SaveDb> db;
    fs::path card = kelv::fuzz::scratch_folder() / "memorycard";
    GameState base;

    World() {
        // The reader warns once per unknown garage car: up to 1,000 lines an input.
        torv::log_set_level(torv::LogLevel::Error);
        db = kelv::test::save_db(8, 4);
        kelv::save::clear_edition_codes();
        if (!kelv::save::set_edition_code(kelv::save::EditionRow::forelap_europe, kProducts[2]) ||
            !kelv::save::set_edition_code(kelv::save::EditionRow::japan_full, kProducts[1]))
            std::abort();
        base.username = "Fuzz";
        for (std::size_t i = 0; i < 3; ++i) {
            kelv::menu::GarageEntry e;
            e.used = 1;
            e.label = db->cars[i];
            base.garage.push_back(e);
        }
        base.current_car = 1;
        base.available_cars = {db->cars[4]};
    }
};

void seal_forelap(Bytes& b) {
    if (b.size() < kelv::save::kForelapPayloadSize) return;
    torv::put_le32_at(b, 0, kelv::save::kForelapMagic);
    torv::put_le32_at(b, 8, kelv::save::crc32(std::span(b).subspan(16, kelv::save::kForelapPayloadSize - 16)));
}

void put(const fs::path& path, std::span<const std::uint8_t> bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

// A save over the folder's file, on its own object: refused, with the file kept, exactly when
// the file is the other edition's form; otherwise the edition's own form that loads.
void check_save(const World& world, const std::string& product, const fs::path& path, const Bytes& file,
                bool always) {
    kelv::save::GameSave save(world.card.string(), world.db->codes, {}, product);
    const bool other = save.forelap() ? kelv::save::unscramble(file, 0, 0).has_value()
                                      : save.layout() == 0 && kelv::save::valid_forelap(file);
    // A full edition's new save writes the 1.25 MB garage: only where it must refuse, or when
    // the input asks.
    if (!save.forelap() && !other && !always) return;
    GameState state = world.base;
    const Result r = save.forelap() ? save.save(state) : save.save_new(state, "Fuzz");
    if (other) {
        if (r != Result::INVALID_FILE || torv::read_host_file(path.string()).value_or(Bytes{}) != file) std::abort();
    } else {
        GameState back;
        if (r != Result::OK || save.load_instance(back) != Result::OK || back.username != "Fuzz") std::abort();
    }
    std::error_code ec;
    fs::remove_all(world.card, ec);
    put(path, file);
}

// What a refused load must leave as it was.
bool same(const GameState& a, const GameState& b) {
    return a.username == b.username && a.payload == b.payload && a.garage == b.garage &&
           a.forelap_licences == b.forelap_licences && a.options == b.options && a.available_cars == b.available_cars;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const std::string& product = kProducts[mode & 3];
    const bool forelap = (mode & 3) >= 2;

    std::error_code ec;
    fs::remove_all(world.card, ec);
    kelv::save::GameSave save(world.card.string(), world.db->codes, {}, product);
    Bytes file;
    if (mode & 4) {
        file.assign(rest.begin(), rest.end());
    } else if (forelap != ((mode & 16) != 0)) {
        file = kelv::save::write_forelap(world.base);
        kelv::fuzz::patch_payload(file, rest);
        if (mode & 8) seal_forelap(file);
    } else {
        Bytes plain = kelv::save::write_game(world.base, world.db->codes);
        kelv::fuzz::patch_payload(plain, rest);
        if (mode & 8) kelv::test::seal_game_payload(plain);
        const Bytes laid = kelv::save::to_layout(plain, save.layout());
        file = kelv::save::scramble(laid, 0, static_cast<std::uint32_t>(size) * 2654435761u, 0);
    }
    put(fs::path(save.folder()) / save.name(), file);
    check_save(world, product, fs::path(save.folder()) / save.name(), file, (mode & 32) != 0);
    // The save command's payload of the same folder: a Forelap payload as it lies, a full
    // edition's unscrambled with its padding.
    const std::optional<Bytes> payload = kelvtool::edition_payload(save);
    if (payload && (save.forelap() || save.earlier_japan() ? *payload != file : payload->size() + 8 != file.size()))
        std::abort();

    GameState state;
    state.username = "untouched";
    state.options["kept"] = 1;
    const GameState before = state;
    const Result r = save.load_instance(state);
    if (r != Result::OK) {
        if (r != Result::INVALID_FILE || !same(state, before)) std::abort();
        GameState whole = before;
        if (save.load(whole) == Result::OK || !same(whole, before)) std::abort();
        return 0;
    }
    if (state.options.count("kept") != 1) std::abort();
    // What the game loads, the save command decodes.
    if (!payload) std::abort();
    if (save.earlier_japan()) return 0;

    // Written again by the same edition, the payload reads back the same.
    const Bytes again = save.payload(state);
    put(fs::path(save.folder()) / save.name(),
        forelap ? again : kelv::save::scramble(again, 0, 0x5EED, 0));
    GameState back;
    // A name that fills its whole field is read whole but written one byte short of it.
    const std::string name = state.username.substr(0, forelap ? 15 : 31);
    if (save.load_instance(back) != Result::OK || back.username != name) std::abort();
    // A name field's bytes after its end are not kept; after that, writing changes nothing.
    if (save.payload(back) != again) std::abort();
    return 0;
}
