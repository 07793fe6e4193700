/*
 * Gathers everything the car model needs from the tables and the race's configuration bytes into
 * one record at the start of a race. The table readers do most of the work; the wear, mood and
 * packed-word parts are made here. Entries that belong to a conductor or to the race itself keep
 * their zero defaults for the caller to set.
 */
#include "engine/sim/exact/race_inputs.h"

namespace torv::sim::exact {

using Table = ProgramData::Table;

WearParams wear_params(const RaceConfig& config, const ProgramData& data, bool on) {
    if (!on) return WearParams{};
    constexpr F ten_thousand{0x461C4000u};
    // A byte of 3 gives 30000 here, while loss below turns a byte of 25 into about 0.25.
    const auto limit = [&](int i) { return ee::mul(ee::from_int(config[i]), ten_thousand); };
    const auto loss = [&](int i) { return ee::mul(ee::from_int(config[i]), fixed::hundredth); };
    WearParams w;
    w.start_wear = ee::mul(ee::from_int(-std::int32_t{config[47]}), ten_thousand);
    w.start_grip_loss = loss(48);
    w.wear_a = limit(49);
    w.grip_a = loss(50);
    w.wear_b = limit(51);
    w.grip_b = loss(52);
    w.wear_limit = limit(44);
    w.grip_limit = loss(45);
    // Widened to a signed integer first, so a byte below 100 gives a negative result: 80 gives
    // about -0.2, and 100 gives 0.
    w.grip_keep = ee::mul(ee::from_int(std::int32_t{config[46]} - 100), fixed::hundredth);
    w.wear_scale = ee::div(ee::from_int(data.b(Table::static_block, 142)), fixed::hundred);
    return w;
}

MoodTables mood_tables(const ProgramData& data) {
    MoodTables m;
    // Without this test the first read of an absent table would throw.
    if (!data.present(Table::special1_moods)) return m;
    for (std::uint32_t i = 0; i < 16; ++i) {
        m.mood_timers[i] = data.b(Table::special1_moods, i);
        // Kinds are signed: a byte of 0xFF is stored as -1.
        m.mood_kinds[i] = static_cast<std::int8_t>(data.b(Table::special1_moods, 16 + i));
        m.delay_flags[i] = data.b(Table::special1_moods, 32 + i);
    }
    return m;
}

RaceInputs race_inputs(const ProgramData& data, Conductor, const RaceConfig& config, bool wear_on,
                       std::uint8_t course_kind) {
    RaceInputs r;
    r.slipstream = slipstream(data);
    r.wear = wear_params(config, data, wear_on);
    r.condition = condition(data);
    r.aid_inputs = aid_tunables(data, course_kind);
    r.statics = statics(data);
    for (std::uint32_t i = 0; i < 4; ++i)
        r.controller_word |= std::uint32_t{data.b(Table::controller_settings, 20 + i)} << (8 * i);
    r.brake_heat = brake_heat_consts(data);
    r.bumps = surface_bumps(data);
    r.steer_feel = steer_feel(data);
    r.effects = effect_tables(data);
    r.sound_scales = sound_scales(data);
    r.pad = pad_constants(data);
    r.moods = mood_tables(data);
    std::uint32_t word = 0;
    // Byte 24 ends up lowest; a byte 27 of 0x80 or more makes the signed word negative.
    for (std::uint32_t i = 0; i < 4; ++i) word |= std::uint32_t{config[24 + i]} << (8 * i);
    r.config_word = static_cast<std::int32_t>(word);
    r.kind7_ride = kind7_ride(data);
    return r;
}

} // namespace torv::sim::exact
