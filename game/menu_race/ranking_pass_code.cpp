/*
 * Builds the pass code for a ranking entry from a finished race. It first makes sure that the key
 * bytes can be read, then gathers car, course, figures and mode into numbered fields and encodes
 * them with the time. Without the keys or the equipment the answer is a row of dashes. A failure
 * while reading car figures, stock parts or tyres is noted and leaves those fields at their
 * earlier values, so a code is still made.
 */
#include "game/menu_race/pass_code.h"

#include "engine/base/ee_float.h"
#include "game/db/race_labels.h"
#include "game/menu/runtime.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_race/table_places.h"
#include "game/session/race_result.h"
#include "game/sim/fittings.h"
#include "game/sim/stock.h"

#include <algorithm>
#include <exception>

namespace kelv::menu {

namespace {

constexpr char kNoCode[] = "--------";
constexpr std::uint32_t kRankingTag = 17;

// The licence class and test number of a RACE label: class -4 and test -1 unless it has at
// least 9 characters with "l" third.
std::pair<std::int32_t, std::int32_t> licence_fields(const std::string& label) {
    // The length check comes first because the characters at 2, 3 and 4 are read directly. For
    // "xxlib0007" the letters "i" and "b" give class 2, and the number 7 gives test 6.
    if (label.size() < 9 || label[2] != 'l') return {-4, -1};
    const char y = label[3];
    const char x = label[4];
    std::int32_t klass = -4;
    if (x == 'b') klass = y == 'i' ? 2 : 0;
    else if (x == 'a') klass = y == 'i' ? 3 : 1;
    else if (x == 's') klass = 4;
    else if (x == 'c') klass = 5;
    std::int64_t number = 0;
    // Digits are read from the sixth character on and saturate at INT32_MAX, so a long run cannot
    // overflow. Without digits the number stays 0 and the test becomes -1.
    for (std::size_t i = 5; i < label.size() && label[i] >= '0' && label[i] <= '9'; ++i)
        number = std::min<std::int64_t>(number * 10 + (label[i] - '0'), INT32_MAX);
    return {klass, static_cast<std::int32_t>(number - 1)};
}

void note(Database& database, const std::string& text) {
    if (database.runtime) database.runtime->note(text);
}

} // namespace

std::string ranking_pass_code(Database& database, const RaceResult& result, std::int32_t mode, std::uint32_t value,
                              const std::function<std::time_t()>& now) {
    const auto place = pass_key_places().full;
    // The keys take 16 bytes from the place, so a place above UINT32_MAX - 15 would wrap around
    // while they are read.
    if (!database.program.image || !database.db || database.db->forelap() || !result.equipment || !place ||
        *place > UINT32_MAX - 15)
        return kNoCode;
    // A recognised program reads 0 outside the tables it located: no code from made-up keys.
    if (database.program.built_in && (!database.program.vx4_table_at(*place) || !database.program.vx4_table_at(*place + 15)))
        return kNoCode;
    PassKey first;
    PassKey second;
    for (std::uint32_t k = 0; k < 8; ++k) {
        first[k] = database.program.b(*place + k);
        second[k] = database.program.b(*place + 8 + k);
    }
    const PassCoder coder(first, second, full_pass_layout());
    const sim::Equipment& equipment = *result.equipment;

    std::string car;
    // There is no break, so the last finisher with entry 0 counts; without one the label stays
    // empty.
    for (const RaceResult::Finisher& f : result.finishers)
        if (f.entry == 0) car = f.car_label;

    // Starts at zero, which is what a field keeps when its step is skipped or fails.
    PassFields fields{};
    fields[0] = kRankingTag;
    fields[1] = static_cast<std::uint32_t>(forelap_table_place(database, "GENERIC_CAR", kKindCar, car));
    fields[2] = static_cast<std::uint32_t>(forelap_table_place(database, "COURSE", kKindCourse, result.course_label));
    try {
        if (const sim::Showroom* showroom = database.showroom())
            if (const auto figures = showroom->figures(equipment, torv::ee::from_int(1))) {
                // Power is held at 0 or more before the cast, since a negative number would turn
                // into a huge unsigned one.
                fields[4] = static_cast<std::uint32_t>(std::max(torv::ee::to_int(figures->power), 0));
                fields[5] = static_cast<std::uint32_t>(static_cast<std::int32_t>(figures->weight));
            }
    } catch (const std::exception& e) {
        note(database, std::string("a pass code's car figures: ") + e.what());
    }
    if (mode == 1 || mode == 3) {
        try {
            sim::Equipment stock;
            bool same = sim::stock_car(*database.db, database.program, car, stock);
            // Compares 23 parts with the stock car: the offsets 32 to 224 in steps of 8, leaving
            // out 96 and 104. One difference ends the loop and gives 0 in field 3.
            for (std::uint32_t at = 32; same && at <= 224; at += 8)
                if (at != 96 && at != 104 && equipment.part(at) != stock.part(at)) same = false;
            fields[3] = same ? 1 : 0;
        } catch (const std::exception& e) {
            note(database, std::string("a pass code's stock car: ") + e.what());
        }
    }
    fields[6] = static_cast<std::uint32_t>(mode);
    fields[7] = value;
    // Fields 8 and 9 depend on the mode: licence class and test for mode 2, the two tyre kinds
    // otherwise.
    if (mode == 2) {
        std::string label = result.race_label;
        const std::string region = database.runtime ? database.runtime->config().region : std::string();
        // The first candidate label known to the RACE table is used; if none is known, the label
        // of the result stays.
        for (const std::string& candidate : db::race_labels(result.race_label, region))
            if (!candidate.empty() && database.code(kKindRace, candidate) != -1) {
                label = candidate;
                break;
            }
        const auto [klass, test] = licence_fields(label);
        fields[8] = static_cast<std::uint32_t>(klass);
        fields[9] = static_cast<std::uint32_t>(test);
    } else {
        try {
            fields[8] = sim::tire_kind(*database.db, equipment, 0);
            fields[9] = sim::tire_kind(*database.db, equipment, 1);
        } catch (const std::exception& e) {
            note(database, std::string("a pass code's tyres: ") + e.what());
        }
    }
    // An empty clock function falls back to the system time.
    return coder.encode(fields, pass_seconds(now ? now() : std::time(nullptr)));
}

} // namespace kelv::menu
