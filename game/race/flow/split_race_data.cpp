/*
 * Reads the split-screen race's start and course data from raw bytes. The row helpers are
 * independent, while read_split_sections fetches each section through the caller's function and
 * fills one struct. Each section stands alone, so a bad one leaves its own field empty and the
 * rest are still read.
 */
#include "game/race/flow/split_race_data.h"

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "game/race/scenery/road_lists.h"

#include <algorithm>
#include <bit>

namespace kelv::race {

namespace {

bool has_magic(std::span<const std::uint8_t> bytes, const char* magic, std::size_t least) {
    // The test for 4 bytes holds even if a caller passes a smaller `least`, so the magic is not
    // compared past the end.
    return bytes.size() >= least && bytes.size() >= 4 && torv::has_magic(bytes, magic);
}

} // namespace

std::pair<StartType, std::int32_t> capped_row_start(std::span<const std::uint8_t> row) {
    constexpr auto at_once = static_cast<std::int32_t>(StartType::kAtOnce);
    // More than 65 bytes are needed because byte 65 is read along with byte 64.
    if (row.size() > 65) return {static_cast<StartType>(std::min<std::int32_t>(row[64], at_once)), row[65]};
    return {StartType::kStanding, 0};
}

bool row_takes_tire_damage(std::int32_t surface_kind, bool damage_flag) {
    return surface_kind != 2 && surface_kind != 3 && damage_flag;
}

SplitSections read_split_sections(const std::function<std::span<const std::uint8_t>(int)>& section) {
    SplitSections s;
    if (const std::span<const std::uint8_t> bytes = section(44); has_magic(bytes, "REP4", 64)) {
        try {
            s.replay = ReplayScript::parse(bytes);
        } catch (const std::exception& e) {
            s.replay = {};
            torv::log_message(torv::LogLevel::Warn, "Split: the cameras: %s", e.what());
        }
    }
    const auto motion = [&](int number, CameraMotion& into) {
        const std::span<const std::uint8_t> bytes = section(number);
        if (!has_magic(bytes, "Mot1", 32)) return;
        try {
            into = CameraMotion::parse(bytes);
        } catch (const std::exception& e) {
            into = {};
            torv::log_message(torv::LogLevel::Warn, "Split: the start's shots: %s", e.what());
        }
    };
    motion(52, s.start_motion);
    motion(53, s.replay_motion);
    // The list yields 32-bit words holding float bit patterns, so they are reinterpreted; a
    // numeric conversion would give wrong distances.
    for (std::uint32_t v : road_list(section(55), 0)) s.checkpoints.push_back(std::bit_cast<float>(v));
    return s;
}

} // namespace kelv::race
