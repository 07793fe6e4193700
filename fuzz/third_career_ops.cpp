// The career rules over a hostile state and hostile operations: the state is read from the
// input's text before its first NUL by the text save reader (a refused text leaves a new
// game), over fixed synthetic career data; the bytes after the NUL choose operations, indexes,
// goods, codes, positions and times. Nothing may read outside a container; draws give indexes
// inside their lists, opened car levels are 1 to 12, course times are finite and above 0, and
// completion stays within 0 to 1.

#include "engine/base/game_random.h"
#include "engine/saves/vxmode_save.h"
#include "engine/third_game_career/vx_mode.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/third_career_disc.h"
#include "tests/support/third_career_rules.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using torv::game::VxData;
using torv::game::VxMode;

// A constant in place of the hardware source keeps a draw from it the same on every run, so a
// failing input can be replayed.
std::uint32_t fixed_hardware() { return 5u; }

// Built on the first call and kept for the life of the process, so successive inputs share one set
// of data without paying for it again.
const std::shared_ptr<const VxData>& career_data() {
    static const std::shared_ptr<const VxData> data = [] {
        std::shared_ptr<VxData> d = kelv::test::career_rules_data();
        d->arcade_courses["SINGLE_RACE"] = kelv::test::single_race_courses(38, {0, 0, 1, 1, 2, 3, 5, 7});
        d->arcade_courses["TIME_ATTACK"] = kelv::test::single_race_courses(46, {0, 2});
        VxData::ArcadeCar car;
        car.label = "road";
        d->arcade_cars["CLASS_C"] = {car};
        car.label = "rally";
        car.level = 3;
        d->arcade_cars["CLASS_C"].push_back(car);
        d->result_codes = {"PODIUM", "NOPRIZE", "abc_0001", "abc_0002", "abc_0003", "G_e_1"};
        d->event_codes = {"Xpts_0001", "Xpts_0500"};
        d->record_names = kelv::test::third_record_names();
        // Gives every label in a set the same colour value; "nosuch" in PODIUM puts a car among
        // the prizes that the two arcade cars above do not include, and the set "empty" has no
        // cars at all.
        const auto set = [&](const std::string& key, std::vector<std::string> labels, std::int32_t color) {
            torv::game::PrizeSet s;
            s.name = key;
            for (const std::string& l : labels) s.cars.push_back(torv::game::PrizeCar{0, l, color, 3, "", -1});
            d->prize_sets.push_back(s);
        };
        set("PODIUM", {"road", "rally", "nosuch"}, -1);
        set("abc_0000", {"turbo"}, 5);
        set("L0B0000", {"road"}, 0);
        set("vxmode_beginner_complete", {"rally"}, -1);
        set("achieve_half", {"car1"}, -1);
        set("arcade_compulsory_complete", {"mod_p"}, -1);
        set("vxmode_complete", {"road"}, -1);
        set("zzz_0000", {"road"}, -1);
        set("empty", {}, -1);
        // The pointer becomes one to const here, so operations on one input cannot change the data
        // that the next input sees through it.
        return std::shared_ptr<const VxData>(d);
    }();
    return data;
}

// Some keys name a prize set above (PODIUM, abc_0000, L0B0000), some are result codes, and others
// are short, empty or unknown. An input byte picks by remainder, so adding a key changes what
// stored inputs mean: with 19 keys byte 20 picks NOPRIZE, with 20 it would pick PODIUM.
const std::vector<std::string> kKeys = {"PODIUM", "NOPRIZE", "abc_0001", "abc_0002", "abc_0003", "abc_0000",
                                        "Xpts_0001", "L0B0001", "L0B0008", "L0B0000", "G_e_1", "zzz_0001",
                                        "AT01TEST", "AT02TEST", "tt03", "", "X", "EV_SHORT", "nosuch_0000"};
const std::vector<std::string> kCodes = {"AE", "AN", "AH", "AP", "AX", "A", "", "M400", "M1000", "MMAX", "MXYZ"};

// Bytes below 0xF0 index the list by remainder, so the list must not be empty. From 0xF0 up the
// low three bits are a length: 0xF3 takes three more bytes as the text, which may include NULs,
// and 0xF8 gives an empty text.
std::string pick(const std::vector<std::string>& list, kelv::fuzz::FieldInput& in) {
    const std::uint8_t b = in.u8();
    if (b >= 0xF0) { // a short text of the input's own
        std::string s;
        for (int n = b & 7; n > 0; --n) s.push_back(static_cast<char>(in.u8()));
        return s;
    }
    return list[b % list.size()];
}

// Gives sr0 to sr49, or an unknown name for 0xFF; byte 120 gives sr20.
std::string course(kelv::fuzz::FieldInput& in) {
    const std::uint8_t b = in.u8();
    return b == 0xFF ? std::string("nosuch") : "sr" + std::to_string(b % 50);
}

// Half of the kinds are fixed awkward values: NaN, infinity, a negative number (or negative zero)
// and zero. The other half first take eight bytes. With the top bit of the kind set, those bits
// are the double itself, whatever they encode; otherwise three further bytes give an ordinary
// time, 83456 becoming 83.456.
double time_of(kelv::fuzz::FieldInput& in) {
    const std::uint8_t kind = in.u8();
    switch (kind % 8) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return -static_cast<double>(in.un(2));
    case 3: return 0.0;
    default: {
        double t;
        const std::uint64_t bits = std::uint64_t{in.un(4)} | std::uint64_t{in.un(4)} << 32;
        std::memcpy(&t, &bits, sizeof t);
        return kind & 0x80 ? t : static_cast<double>(in.un(3)) / 1000.0;
    }
    }
}

// Up to 11 entries from -128 to 127, with repeats allowed, so the order need not be a valid
// finishing order.
std::vector<std::int32_t> order_of(kelv::fuzz::FieldInput& in) {
    std::vector<std::int32_t> order(in.u8() % 12);
    for (auto& f : order) f = static_cast<std::int8_t>(in.u8());
    return order;
}

// These rules must hold after any operation, whatever its arguments were.
void check(const VxMode& m) {
    const auto& s = m.state;
    const float c = m.completion();
    // Written as a negated range so that NaN, which fails both comparisons, aborts too.
    if (!(c >= 0.0F && c <= 1.0F)) std::abort();
    // Lists under other prefixes are not held to this rule. The negated comparison catches NaN as
    // well as zero and negative times, and the finite test catches infinity.
    for (const auto& [key, list] : s.rankings)
        if (key.starts_with("ct:"))
            for (const auto& e : list)
                if (!(e.time > 0.0) || !std::isfinite(e.time)) std::abort();
    const std::string text = m.completion_text();
    if (text.empty() || text.size() > 8) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // With a NUL at offset 4 of 10 bytes, the save text is 4 bytes long and the operations start
    // at offset 5. Without a NUL the whole input is text and no operation runs.
    const std::uint8_t* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t text_size = nul == nullptr ? size : static_cast<std::size_t>(nul - data);
    // The random state is shared by the whole process, so it is reset for each input, and before m
    // is built, in case construction draws from it.
    torv::set_hardware_random_source(&fixed_hardware);
    torv::shared_random().state = 0x87654321u;
    torv::race_info_random().state = 0x87654321u;
    VxMode m(career_data());
    // A fixed time, 262,800 hours after the clock's epoch, keeps results independent of the day of
    // the run.
    m.clock = [] { return std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 30)); };
    try {
        // Saved first because the load replaces the whole state. If the reader throws, the
        // assignment does not happen and m keeps its new game; an exception of a type not caught
        // below ends the run as a failure.
        const std::uint32_t rng = m.state.rng;
        m.state = torv::game::load_from_text(std::string(reinterpret_cast<const char*>(data), text_size));
        // Mixes the text's value with the fixed starting one, so a loaded value of 0 becomes the
        // starting value.
        m.state.rng ^= rng;
    } catch (const torv::FormatError&) {
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    kelv::fuzz::FieldInput in{data, size, nul == nullptr ? size : text_size + 1};
    // The cap of 64 steps bounds the time one input can take.
    for (int step = 0; step < 64 && in.more(); ++step) {
        const std::uint8_t op = in.u8();
        switch (op % 40) {
        // The signed cast, used for most indexes and positions below, lets negative values
        // through: 0xFF arrives as -1.
        case 0: m.record_race(pick(kKeys, in), static_cast<std::int8_t>(in.u8())); break;
        case 1: m.start_championship(pick(kKeys, in)); break;
        case 2: m.record_round(static_cast<std::int8_t>(in.u8()), order_of(in)); break;
        case 3: m.pick_trophy(); break;
        case 4: m.league_complete(pick({"beginner", "amateur", "pro", "dirt", "end", ""}, in)); break;
        case 5: m.series_results(pick(kKeys, in)); break;
        case 6: m.award_prizes(pick(kKeys, in)); break;
        case 7: m.award_earned_prizes(); break;
        case 8: m.earned_prizes(); break;
        case 9: m.prizes_enabled = (in.u8() & 1) != 0; break;
        case 10: {
            const auto& sets = career_data()->prize_sets;
            const auto& set = sets[in.u8() % sets.size()];
            m.prize_earned(set);
            // A draw needs at least one car; the result is checked before it is used as an index.
            if (!set.cars.empty()) {
                const std::int32_t chosen = m.pick_prize(set);
                if (chosen < 0 || static_cast<std::size_t>(chosen) >= set.cars.size()) std::abort();
                m.prize_paint(set.cars[static_cast<std::size_t>(chosen)]);
            }
            break;
        }
        // Covers roughly -2,147,483 to 2,147,483, far outside the 0 to 1 of a real completion.
        case 11: VxMode::completion_file_text(static_cast<float>(static_cast<std::int32_t>(in.un(4))) / 1000.0F); break;
        case 12: m.arcade_single_race(pick(kCodes, in), course(in), static_cast<std::int8_t>(in.u8())); break;
        case 13: {
            VxMode::ArcadeOutcome o;
            m.arcade_unlock_pass(o);
            for (const std::int32_t level : o.opened_car_levels)
                if (level < 1 || level > 12) std::abort();
            break;
        }
        case 14: m.arcade_best(static_cast<std::int8_t>(in.u8()), static_cast<std::int8_t>(in.u8())); break;
        case 15: m.arcade_won_at_least(static_cast<std::int8_t>(in.u8()), static_cast<std::int8_t>(in.u8())); break;
        case 16: m.arcade_group_won(static_cast<std::int8_t>(in.u8()), static_cast<std::int8_t>(in.u8())); break;
        case 17: m.arcade_all_won_at(static_cast<std::int8_t>(in.u8())); break;
        case 18: m.arcade_ending_open(); m.arcade_long_ending_open(); break;
        case 19: m.arcade_cars(pick({"class_c", "CLASS_C", "x"}, in)); break;
        // Every call to course reads its own byte, so the three questions may concern three
        // different courses.
        case 20:
            m.arcade_course_level(course(in));
            m.arcade_course_open(course(in));
            m.arcade_course_dirt(course(in));
            m.arcade_courses(pick({"SINGLE_RACE", "TIME_ATTACK", "x"}, in));
            m.arcade_car_level_open(static_cast<std::int8_t>(in.u8()));
            break;
        // Set directly, past the rules, so later operations meet arbitrary values.
        case 21: m.state.arcade_value = static_cast<std::int32_t>(in.un(4)); break;
        case 22: m.arcade_time_trial(pick(kKeys, in), time_of(in), "road"); break;
        case 23: m.ranking_top(pick({"at:AT01TEST", "at:AT02TEST", "ct:sr1", "mt:MMAX", "at:"}, in), in.u8()); break;
        // For the ct:sr1 key, check(m) then aborts if an unusable time was stored, so add_record
        // itself has to keep such times out.
        case 24: m.add_record(pick({"mt:M400", "ct:sr1", "x"}, in), time_of(in), "road", (in.u8() & 1) != 0, in.u8() % 20); break;
        case 25: m.record_machine_test(pick(kCodes, in), time_of(in), "rally"); break;
        case 26: {
            const std::int32_t p = m.record_course_time_trial(course(in), time_of(in), "road");
            if (p < -1 || p > 11) std::abort();
            break;
        }
        case 27: m.record_name(std::string(1, static_cast<char>(in.u8()))); break;
        case 28: m.time_trial_defaults(pick(kKeys, in)); break;
        // The remainder keeps its sign, giving -3 to 3: byte 0xFB is -5 and becomes -1.
        case 29: m.record_license_medal(pick(kKeys, in), static_cast<std::int8_t>(in.u8()) % 4, time_of(in)); break;
        case 30: m.buy_car(pick({"road", "rally", "turbo", "car1", "nosuch"}, in), static_cast<std::int8_t>(in.u8())); break;
        case 31: m.sell_car(static_cast<std::int8_t>(in.u8())); break;
        case 32: m.buy_part(static_cast<std::int8_t>(in.u8())); break;
        case 33: m.fit_part(static_cast<std::int8_t>(in.u8())); break;
        case 34: m.can_enter(pick(kKeys, in)); break;
        case 35: m.ride(static_cast<std::int8_t>(in.u8())); break;
        case 36: m.wash(); m.change_oil(); break;
        case 37: { // a garage filled to the limit, or cut
            const std::size_t keep = std::min<std::size_t>(m.state.garage.size(), in.u8());
            // With ten cars, bytes 4 and 0 leave four, 50 and 0 leave all ten, and 4 and 1 fill
            // the garage to 200.
            m.state.garage.resize(in.u8() & 1 ? 200 : keep);
            // Keeps the ridden index inside a garage that has shrunk: with four cars left, 3 stays
            // and 7 becomes -1.
            if (m.state.ride >= static_cast<std::int32_t>(m.state.garage.size())) m.state.ride = -1;
            break;
        }
        case 38: {
            std::uint32_t r = in.un(4);
            // Zero to five weights of any 32-bit value, negative ones included; the pick must
            // still land in the list, or be 0 when the list is empty.
            std::vector<std::int32_t> w(in.u8() % 6);
            for (auto& v : w) v = static_cast<std::int32_t>(in.un(4));
            const std::int32_t k = torv::game::pick_weighted(w, r);
            if (k < 0 || (!w.empty() && static_cast<std::size_t>(k) >= w.size()) || (w.empty() && k != 0)) std::abort();
            // A count of 0 must give index 0; otherwise the index must be below the count.
            const std::uint32_t n = in.un(4);
            const std::int32_t p = torv::game::prize_paint_index(n, r);
            if (p < 0 || (n > 0 && static_cast<std::uint32_t>(p) >= n) || (n == 0 && p != 0)) std::abort();
            // The first argument runs from 0 to 65.535, and the index must stay within 0 to 9
            // throughout.
            const std::int32_t t = torv::game::pick_trophy_index(static_cast<float>(in.un(2)) / 1000.0F, r);
            if (t < 0 || t > 9) std::abort();
            break;
        }
        default: m.completion_percent(); break;
        }
        // Checking after each step stops the run at the operation that broke a rule.
        check(m);
    }
    // Removes the process-wide hook once the input is done.
    torv::set_hardware_random_source(nullptr);
    return 0;
}
