// Car snapshots over arbitrary bytes of any length: a load must stay inside the span, and
// storing the loaded record back into a copy of the span must give the same bytes (every
// covered byte was loaded from there; shared runs hold the same bytes in both members).
// Then six copies of the loaded record run the race rules with tables, layout and hit
// arguments taken from the same bytes: one proximity pass, the speed part of every kind,
// moods, hits of each kind, course-outs, the speed damping of every wheel and the step
// preparation with the least forms.

#include "game/sim/rules/moods.h"
#include "game/sim/rules/prep.h"
#include "game/sim/rules/proximity.h"
#include "game/sim/rules/speed_damp.h"
#include "game/sim/rules/speed_part.h"
#include "game/sim/snapshot.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;

// Byte k of the input, wrapping; 0 for an empty input.
std::uint8_t at(std::span<const std::uint8_t> in, std::size_t k) { return in.empty() ? 0 : in[k % in.size()]; }

void run_rules(const kelv::sim::Record& loaded, std::span<const std::uint8_t> in) {
    static const rules::Tables tables{};
    constexpr int kCopies = 6;
    std::vector<std::unique_ptr<kelv::sim::Record>> copies;
    for (int i = 0; i < kCopies; ++i) {
        auto r = std::make_unique<kelv::sim::Record>(loaded);
        for (std::size_t b = 0; b < r->layout.bytes.size(); ++b) r->layout.bytes[b] = at(in, 4096 + 67 * i + b);
        r->car.pos.x = torv::ee::add(r->car.pos.x, torv::ee::from_int(3 * i));
        r->car.index = i % 2 ? static_cast<std::uint8_t>(i) : r->car.index;
        copies.push_back(std::move(r));
    }
    std::vector<rules::NearCar> near;
    for (auto& r : copies) near.push_back({&r->car, &r->extra.near});
    rules::NearPairs pairs;
    rules::proximity(near, pairs, torv::ee::F{at(in, 7) * 0x01010101u}, 0, at(in, 11) & 1);

    rules::MoodTables moods;
    for (int k = 0; k < 16; ++k) {
        moods.mood_timers[k] = at(in, 3000 + k);
        moods.mood_kinds[k] = static_cast<std::int8_t>(at(in, 3016 + k));
        moods.delay_flags[k] = at(in, 3032 + k);
    }
    rules::Surfaces surfaces{};
    for (int k = 0; k < 32; ++k) surfaces[k] = at(in, 3100 + k) & 1;
    const rules::HitRules hit_rules{at(in, 3200), at(in, 3201), at(in, 3202), at(in, 3203)};
    short judge_count = 0;
    rules::SpeedDampTables damping;
    for (int e = 0; e < rules::kSpeedDampEntries; ++e) {
        auto word = [&](int k) { return torv::ee::F{at(in, 3400 + 40 * e + 4 * k) * 0x01000193u}; };
        damping.entries[e] = {at(in, 3399 + e), word(0), word(1), word(2), word(3), word(4), word(5), word(6)};
    }
    for (std::size_t s = 0; s < damping.exempt_surfaces.size(); ++s) damping.exempt_surfaces[s] = at(in, 3600 + s);

    for (int i = 0; i < kCopies; ++i) {
        kelv::sim::Record& r = *copies[i];
        for (std::uint8_t kind = 0; kind <= 7; ++kind) rules::speed_part(r.car, r.extra.near, kind, r.extra.chassis.aero_term);
        rules::moods(r.car, r.extra, moods, r.layout, surfaces, at(in, 3300 + i) % 8);
        rules::stop_count(r.car, r.extra);
        rules::clear_hit(r.extra.phase);
        rules::hit_steps(r.extra.phase);
        for (int kind = -1; kind <= 3; ++kind) {
            const auto judge = static_cast<rules::Judge>(at(in, 3310 + i));
            rules::hit(r.car, r.extra, moods, hit_rules, judge, &judge_count, kind,
                       static_cast<std::int8_t>(at(in, 3320 + kind + 1)), r.car.speed);
        }
        rules::course_out(r.car, r.extra, r.layout, surfaces);
        for (int w = -1; w <= 4; ++w) {
            const std::uint8_t index = at(in, 3620 + w + 1);
            (void)rules::speed_damp(r.car, damping, index, r.car.speed, w, r.car.w[0].susp);
        }
        rules::save_previous(r.car, r.layout);
        rules::layout7_step(r.car, r.extra);
        rules::prep(r.car, r.extra, r.layout, tables, nullptr, nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto blank = std::make_unique<kelv::sim::Record>();
    auto record = std::make_unique<kelv::sim::Record>(*blank);
    const std::span<const std::uint8_t> input(data, size);
    kelv::sim::load_car_record(*record, input);
    (void)kelv::sim::indices_in_range(*record);
    std::vector<std::uint8_t> copy(input.begin(), input.end());
    kelv::sim::store_car_record(*record, copy);
    if (size > 0 && std::memcmp(copy.data(), data, size) != 0) std::abort();
    run_rules(*record, input);
    return 0;
}
