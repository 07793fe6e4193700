/*
 * Turns a race driven here into a recording and its file, and packs per-car details that can be
 * laid over stored states later. The path to a file is make_recording, then the demonstration's
 * own encoding, then scrambling. The details are a bare run of bytes, so writer and reader must
 * walk steps, cars and wheels in the same order.
 */
#include "game/race/flow/recording.h"

#include "engine/base/bytes.h"
#include "game/program/program.h"
#include "game/sim/session.h"

#include <algorithm>
#include <bit>

namespace kelv::race {
namespace {

// Takes offsets as the header counts them. One below kRaceAt would wrap round, as the subtraction
// is unsigned.
void put32(std::array<std::uint8_t, 96>& race, std::size_t header_at, std::uint32_t v) {
    torv::put_le32_at(race, header_at - replay::kRaceAt, v);
}

} // namespace

replay::Demonstration make_recording(const RecordingSetup& setup, std::span<const sim::Entry> entries,
                                     std::span<const replay::PadRecord> pads) {
    replay::Demonstration d;
    d.key = 0;
    d.version = replay::kVersion;
    d.mode = setup.mode;
    d.kind = setup.kind;
    d.header.assign(replay::kRaceHeader, 0);
    // Shorter rules leave zeros behind them, and longer ones are cut at kEventRowBytes.
    std::copy_n(setup.rules.begin(), std::min(setup.rules.size(), replay::kEventRowBytes),
                d.header.begin() + replay::kEventRowAt);
    put32(d.race, 80, setup.laps);
    put32(d.race, 84, setup.arcade_type);
    put32(d.race, 88, setup.tire_damage);
    put32(d.race, 92, 2);
    put32(d.race, 108, 1);
    std::copy(setup.bvex_record[0].begin(), setup.bvex_record[0].end(), d.race.begin() + (112 - replay::kRaceAt));
    std::copy(setup.bvex_record[1].begin(), setup.bvex_record[1].end(), d.race.begin() + (144 - replay::kRaceAt));
    d.event_key = setup.event_key;
    d.course_key = setup.course_key;
    // Keeps the low 32 bits, so a time of -1 stays -1.
    d.run_ms = static_cast<std::int32_t>(static_cast<std::uint32_t>(setup.run_ms));
    d.best_lap_ms = static_cast<std::int32_t>(static_cast<std::uint32_t>(setup.best_lap_ms));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const sim::Entry& s = entries[i];
        replay::DemoEntry e;
        e.equipment = s.equipment;
        if (s.condition) {
            e.block = *s.condition;
        } else {
            // An entry without a condition keeps the block's defaults except for this byte.
            e.block[20] = 1;
        }
        e.lead_word = i == 0 ? 256 : 0;
        e.grid = s.grid_place >= 0 ? s.grid_place : static_cast<std::int32_t>(i);
        // Driver 0 is stored as 1, driver 1 as 0, and driver 2 wraps to 255.
        e.computer = static_cast<std::uint8_t>(1 - s.driver);
        e.tail_byte = s.setup_byte;
        for (std::size_t k = 0; k < 3; ++k) e.aids[k] = s.aid_flags[k] ? 1 : 0;
        // Only the first entry of a recording that is not single arcade gets 0.
        e.kind_byte = i == 0 && setup.kind != "RaceArcadeSingle" ? 0 : 2;
        d.entries.push_back(e);
    }
    replay::ControlStream stream;
    // The count is one more than the pads stored: 600 pads give 601.
    stream.count = static_cast<std::uint32_t>(pads.size() + 1);
    stream.pads.assign(pads.begin(), pads.end());
    d.recorders.push_back(std::move(stream));
    d.tail_word = 0;
    return d;
}

std::vector<std::uint8_t> recording_file(const replay::Demonstration& demo, const sim::Program& program,
                                         std::uint32_t now) {
    return recording_file(demo, program, now, save::console_scrambler_values());
}

std::vector<std::uint8_t> recording_file(const replay::Demonstration& demo, const sim::Program& program,
                                         std::uint32_t now, const save::ScramblerValues& values) {
    const auto bytes = demo.encode(program);
    // A failed encoding gives an empty result instead of a scrambled empty file, so callers must
    // test for it.
    if (bytes.empty()) return {};
    return save::scramble(bytes, kRecordingCheck, now, save::kReplayFile, values);
}

std::vector<std::uint8_t> replay_details(const std::vector<std::vector<CarState>>& steps) {
    std::vector<std::uint8_t> out;
    for (const auto& step : steps)
        for (const CarState& c : step) {
            for (const auto& w : c.wheels) torv::put_u32(out, std::bit_cast<std::uint32_t>(w.brake_heat));
            // Bit 0 is the clutch and bit 1 the computer driver; both set give 3. Any nonzero
            // computer_driven reads back as 1.
            out.push_back(static_cast<std::uint8_t>((c.clutch_engaged & 1) | (c.computer_driven != 0 ? 2 : 0)));
        }
    return out;
}

void apply_details(std::vector<std::vector<CarState>>& steps, std::span<const std::uint8_t> bytes) {
    std::uint64_t states = 0;
    for (const auto& step : steps) states += step.size();
    // Checked before anything is written, so details of another size change no state at all.
    if (states * kDetailBytes != bytes.size()) return;
    std::size_t at = 0;
    for (auto& step : steps)
        for (CarState& c : step) {
            for (auto& w : c.wheels) {
                w.brake_heat = std::bit_cast<float>(torv::rd32(bytes, at));
                at += 4;
            }
            c.clutch_engaged = bytes[at] & 1;
            c.computer_driven = (bytes[at] >> 1) & 1;
            ++at;
        }
}

} // namespace kelv::race
