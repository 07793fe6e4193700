/*
 * Fills a car's showroom settings by copying bytes at fixed offsets out of the records of its
 * fitted parts. Each block looks up one record and passes it through long_enough with a length
 * that covers the offsets the block reads, so a missing or short record skips that block as a
 * whole. The gear block ends by handing the settings to regenerate_ratios.
 */
#include "engine/third_game_exact/stock_settings.h"

#include "engine/third_game_exact/gear_generator.h"
#include "engine/third_game_exact/part_record.h"


namespace torv::sim {

namespace {

using detail::PartRecord;

// A slot's record when found and at least `length` bytes long.
std::optional<PartRecord> long_enough(const PartRecord& r, std::size_t length) {
    if (!r.found || r.size() < length) return std::nullopt;
    return r;
}

} // namespace

CarSettings stock_settings(const data::CarDatabase& db, const std::string&, const data::Parts& parts) {
    namespace slot = data::slot;
    const auto record = [&](std::size_t s) { return detail::slot_record(db, parts, s); };
    CarSettings c{};
    c.brake_controller = {1, 1};

    if (const auto gear = long_enough(record(slot::gear), 44)) {
        // Eight signed 16-bit ratios fill bytes 18 to 33 (i = 7 reads at 18 + 14 = 32), right
        // before the final drive at 34.
        for (std::size_t i = 0; i < 8; ++i) c.gear_ratios[i] = gear->s16(18 + 2 * i);
        c.final_drive = gear->u16(34);
        c.gear_slider = gear->b(41);
        if (gear->b(40) != 0) {
            // c goes in with the record's own values already stored, so this step stays last in
            // the block; without a generator those values stand.
            if (const auto g = gear_generator(db, parts)) detail::regenerate_ratios(*g, c);
        }
    }
    if (const auto r = long_enough(record(slot::drivetrain), 20)) c.drivetrain = r->b(19);
    if (const auto r = long_enough(record(slot::brake_controller), 21)) c.brake_controller = {r->b(20), r->b(20)};
    if (const auto r = long_enough(record(slot::racing_modify), 61)) c.wing = {r->b(19), r->b(60)};
    if (const auto r = long_enough(record(slot::turbine_kit), 24)) {
        c.turbo[0] = {r->b(18), r->b(19), r->b(20)};
        c.turbo[1] = {r->b(21), r->b(22), r->b(23)};
    }
    // The highest byte read here is 91, yet a record of 92 to 123 bytes is refused too and leaves
    // the whole group at 0.
    if (const auto r = long_enough(record(slot::suspension), 124)) {
        c.camber = {r->b(19), r->b(22)};
        c.ride_height = {r->u16(84), r->u16(90)};
        c.toe = {r->b(25), r->b(28)};
        c.spring_rate = {r->b(35), r->b(38)};
        c.lever_ratio = {r->b(39), r->b(40)};
        c.front_bump = {r->b(46), r->b(49)};
        c.front_rebound = {r->b(53), r->b(56)};
        c.rear_bump = {r->b(60), r->b(63)};
        c.rear_rebound = {r->b(67), r->b(70)};
        c.anti_roll = {r->b(74), r->b(78)};
    }
    if (const auto r = long_enough(record(slot::lsd), 35)) {
        c.lsd_initial = {r->b(18), r->b(28)};
        c.lsd_acceleration = {r->b(21), r->b(31)};
        c.lsd_deceleration = {r->b(24), r->b(34)};
    }
    // These two are looked up even for an empty slot.
    const auto always = [&](std::size_t s) { return detail::part_record(db, data::kCarPartTables[s], parts[s]); };
    if (const auto r = long_enough(always(slot::tcsc), 18)) c.traction_level = r->b(17);
    if (const auto r = long_enough(always(slot::ascc), 39))
        c.stability_levels = {r->b(18), r->b(27), r->b(33), r->b(38)};
    return c;
}

} // namespace torv::sim
