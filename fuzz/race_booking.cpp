// A race result booked into a game state whose blocks come from the input, over the
// database of tests/support/race_data_db.h (in the Forelap edition's folder with bit 4 of
// the flags, so licence tests reach its licence object). Input: a flags byte; with bit 0 the course and
// machine-test blocks (each a u24 length, at most 80,000, and a u16 count of input bytes
// over the new game's bytes); a u8 count of u32 race unit words; the series (name from a
// table, u32 races run and in total, u8 entrants of u32 code, points and paint); a u8
// garage size (mod 8) with used flags; with bit 1 the B-Vex book (384 bytes). Then results
// until the input ends, at most 8: kind, labels from a table, numbers and float bits,
// finishers (u8 count mod 24), the B-Vex blocks when asked. Nothing may crash or grow the
// entrants past the finishers (or past one entrant for the player).

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/natives_runtime.h"
#include "game/menu/runtime.h"
#include "game/session/game_state.h"
#include "game/session/race_result.h"
#include "tests/support/race_data_db.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using kelv::menu::GameState;
using kelv::menu::RaceResult;
using Input = kelv::fuzz::FieldInput;

constexpr const char* kTexts[] = {"",        "event_a", "usevent_r", "event_r",  "jpevent_j", "l0a0004", "l0s0006",
                                  "family",  "mt400_testcourse",     "mt400_lasvegas",       "cup0300", "cup",
                                  "car_a",   "car_b",   "enemy_a",   "course_dry", "course_wet", "gold", "silver",
                                  "bronze",  "failed",  "NONE",      "3",        "single_race", "--------"};
constexpr std::size_t kTextCount = sizeof kTexts / sizeof kTexts[0];

std::string text(Input& in) { return kTexts[in.u8() % kTextCount]; }
float any_float(Input& in) { return std::bit_cast<float>(in.un(4)); }

template <std::size_t N>
std::array<std::uint8_t, N> block_of(Input& in) {
    std::array<std::uint8_t, N> out{};
    const std::vector<std::uint8_t> bytes = in.bytes(N);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

RaceResult result_of(Input& in) {
    RaceResult r;
    const std::uint8_t flags = in.u8();
    r.kind = static_cast<std::int32_t>(in.u8() % 7) - 1;
    r.race_label = text(in);
    r.series_label = text(in);
    r.course_label = text(in);
    r.run_kind = static_cast<std::int32_t>(in.u8() % 9) - 1;
    r.finished = flags & 1;
    r.bvex_mode = flags & 2;
    r.place = static_cast<std::int32_t>(in.un(4));
    r.medal = text(in);
    r.time_ms = static_cast<std::int32_t>(in.un(4));
    r.best_lap_ms = static_cast<std::int32_t>(in.un(4));
    r.top_speed = any_float(in);
    if (flags & 4) r.pass_code = text(in);
    r.licence_name = text(in);
    r.distance = any_float(in);
    r.bvex_distance = any_float(in);
    r.avex_points = static_cast<std::int32_t>(in.un(4));
    r.garage_slot = static_cast<std::int8_t>(in.u8());
    if (flags & 8) r.condition = block_of<32>(in);
    for (std::size_t n = in.u8() % 24; n > 0; --n) {
        RaceResult::Finisher f;
        f.entry = static_cast<std::int32_t>(in.un(4));
        if (f.entry > 100 && f.entry != INT32_MAX) f.entry %= 24;
        f.car_label = text(in);
        f.paint = static_cast<std::int32_t>(in.u8());
        f.finished = in.u8() & 1;
        f.time_ms = static_cast<std::int32_t>(in.un(4));
        r.finishers.push_back(f);
    }
    if (flags & 16) r.bvex_record = block_of<64>(in);
    r.bvex_class = static_cast<std::int32_t>(in.un(4));
    r.bvex_reset = flags & 32;
    r.bvex_course = flags & 64;
    if (flags & 128) r.bvex_book = block_of<384>(in);
    r.bvex_book_word = block_of<8>(in);
    return r;
}

kelv::test::RaceDataDb database(bool forelap) {
    kelv::test::RaceDataDb db;
    if (forelap) db.folder = "specdb/VX4_FORELAP/";
    std::vector<std::uint8_t> row(64, 0);
    for (std::size_t i = 32; i < 46; ++i) row[i] = static_cast<std::uint8_t>(i);
    for (const char* label : {"family", "cup0300", "cup_r1"}) db.races.push_back({label, row});
    row[16] = 5;
    db.races.push_back({"mt400_testcourse", row});
    db.races.push_back({"mt400_lasvegas", row});
    row[16] = 7;
    db.races.push_back({"mtspeed", row});
    return db;
}

} // namespace

// The script values hold each other until the Runtime cuts them.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    static const kelv::fuzz::Files full = database(false).files().files();
    static const kelv::fuzz::Files forelap = database(true).files().files();
    const std::uint8_t flags = in.u8();
    const std::unique_ptr<kelv::menu::Runtime> runtime = kelv::fuzz::natives_runtime(flags & 16 ? forelap : full);
    if (!runtime) return 0;
    kelv::menu::Runtime& rt = *runtime;

    GameState& game = rt.state();
    if (flags & 1) {
        kelv::fuzz::fill_block(game.course_units, in);
        kelv::fuzz::fill_block(game.extra_course_units, in);
    }
    for (std::size_t n = in.u8(); n > 0; --n) game.license_words[in.un(2) % game.license_words.size()] = in.un(4);
    game.series.name = text(in);
    game.series.session = static_cast<std::int32_t>(in.un(4));
    game.series.count = static_cast<std::int32_t>(in.un(4));
    for (std::size_t n = in.u8() % 32; n > 0; --n)
        game.series.results.push_back({static_cast<std::int32_t>(in.un(4)), static_cast<std::int32_t>(in.un(4)),
                                       static_cast<std::int32_t>(in.un(4))});
    for (std::size_t n = in.u8() % 8; n > 0; --n) {
        kelv::menu::GarageEntry entry;
        entry.used = in.u8() & 1;
        entry.label = "car_a";
        game.garage.push_back(entry);
    }
    if (flags & 2) {
        const auto book = block_of<384>(in);
        std::memcpy(game.bvex_driver.data(), book.data(), book.size());
    }
    game.pending_day = flags & 4 ? 1 : 0;
    game.pending_trial = static_cast<std::uint8_t>(flags >> 5);
    if (flags & 8) game.sequence_name = "single_race";

    for (int races = 0; in.more() && races < 8; ++races) {
        const RaceResult result = result_of(in);
        const std::size_t before = game.series.results.size();
        (void)rt.race_finished(result);
        // A series' last race gives the player an entrant even without finishers.
        if (game.series.results.size() > std::max({before, result.finishers.size(), std::size_t{1}})) std::abort();
    }
    return 0;
}
