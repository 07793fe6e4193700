// The full edition's saved game from outside bytes.
//
// Input: byte 0 the mode, then patches, each three bytes of an offset (high first, taken
// modulo the payload's size), a length byte and that many bytes, laid over the payload of a
// small made-up game. Mode bit 2 takes the rest of the input itself as the payload instead.
// Bit 0 seals the patched payload with its header and CRC so that the reader gets past its
// check; bit 1 also carries it into the Japanese layout (patched and sealed there too).
//
// Whatever the bytes: nothing throws; `from_layout` answers 237,696 valid bytes or nothing in
// both layouts; a refused payload leaves the state as it was; a payload read is written, the
// writing reads again, and a second write gives the same bytes.

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "game/save/game_payload.h"
#include "game/save/scrambler.h"
#include "tests/support/game_saves.h"
#include "fuzz/support/payload_patches.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using kelv::menu::GameState;

const kelv::test::SaveDb& database() {
    // The reader warns once per unknown garage car: up to 1,000 lines an input.
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    static const auto db = kelv::test::save_db(8, 4);
    return *db;
}

const Bytes& base_payload() {
    static const Bytes base = [] {
        const kelv::test::SaveDb& db = database();
        GameState state;
        state.username = "Fuzz";
        for (std::size_t i = 0; i < 5; ++i) {
            kelv::menu::GarageEntry e;
            e.used = 1;
            e.label = db.cars[i];
            e.has_record = i == 2;
            state.garage.push_back(e);
        }
        state.current_car = 2;
        state.available_cars = {db.cars[1], db.cars[6]};
        state.favorite_courses = {db.courses[3]};
        state.suspended = 1;
        state.suspended_racecode = "series";
        state.series.name = "series";
        return kelv::save::write_game(state, db.codes);
    }();
    return base;
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }

// Seals a payload of either size with its layout's header.
void seal(Bytes& b) {
    put32(b, 0, kelv::save::kGameMagic);
    put32(b, 4, static_cast<std::uint32_t>(-static_cast<std::int32_t>(b.size() - 16)));
    put32(b, 12, 0);
    put32(b, 8, kelv::save::crc32(std::span(b).subspan(16)));
}

void check_layouts(std::span<const std::uint8_t> bytes) {
    for (const kelv::save::Layout layout : {0u, 1u}) {
        const auto back = kelv::save::from_layout(bytes, layout);
        if (back && (back->size() != kelv::save::kGamePayloadSize || !kelv::save::valid_game(*back))) std::abort();
    }
}

void check_reader(std::span<const std::uint8_t> bytes) {
    const kelv::save::Codes& codes = database().codes;
    GameState state;
    state.username = "untouched";
    state.options["kept"] = 1;
    std::vector<int> slots;
    if (!kelv::save::read_game(bytes, state, codes, &slots)) {
        if (kelv::save::valid_game(bytes) || state.username != "untouched" || !state.payload.empty() || !slots.empty())
            std::abort();
        return;
    }
    if (state.payload.size() != kelv::save::kGamePayloadSize || state.garage.size() > kelv::save::kGarageRecords ||
        state.calendar.size() > GameState::kCalendarDays || state.favorite_cars.size() > 32 ||
        state.options.count("kept") != 1)
        std::abort();
    for (std::size_t k = 0; k < slots.size(); ++k)
        if (slots[k] < 0 || static_cast<std::size_t>(slots[k]) >= state.garage.size() ||
            (k > 0 && slots[k] <= slots[k - 1]))
            std::abort();
    const Bytes written = kelv::save::write_game(state, codes);
    GameState again;
    if (!kelv::save::read_game(written, again, codes, nullptr)) std::abort();
    if (kelv::save::write_game(again, codes) != written) std::abort();
    if (again.garage.size() != state.garage.size()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (mode & 4) {
        check_layouts(rest);
        check_reader(rest);
        return 0;
    }
    Bytes payload = base_payload();
    kelv::fuzz::patch_payload(payload, rest);
    if (mode & 1) seal(payload);
    check_layouts(payload);
    check_reader(payload);
    if (mode & 2) {
        Bytes japan = kelv::save::to_layout(payload, 1);
        kelv::fuzz::patch_payload(japan, rest);
        if (mode & 1) seal(japan);
        check_layouts(japan);
        const auto back = kelv::save::from_layout(japan, 1);
        if ((mode & 1) && !back) std::abort();
        if (back) check_reader(*back);
    }
    return 0;
}
