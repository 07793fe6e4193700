/*
 * Keeps the best-result lists in state.rankings under keys prefixed at:, mt: and ct: for time
 * trials, machine tests and course trials. The recording methods check their value and go through
 * add_record, which finds the place, inserts an entry and trims the list. Time trial lists start
 * from seed times in the event records, whose holders are stored as a single byte that record_name
 * turns into a name. The recorders return the place counted from 0, or -1 when nothing was listed.
 */
#include "engine/third_game_career/vx_mode.h"

#include "engine/base/bytes.h"
#include "engine/base/saturate.h"
#include "engine/base/vxdt_table.h"

#include <algorithm>
#include <cmath>

namespace torv::game {

namespace {

constexpr std::size_t kRankLimit = 12;
constexpr std::size_t kSeedEnd = 464;
constexpr std::size_t kSeedAt = 452;
constexpr std::int64_t kMaxCourseMs = 4194303;
constexpr std::int32_t kCourseTrials = 44;

bool usable(double value) { return value > 0.0 && std::isfinite(value); }

// The seed times of a time trial's event record, 0 where absent; empty without a usable record.
std::vector<double> seed_times(const data::CarDatabase& database, const std::string& code) {
    const auto record = database.record(data::TableId::event, db::id_hash(code));
    // The three times of four bytes each run from 452 to 464, so this one check covers the reads
    // below.
    if (!record || record->size() < kSeedEnd) return {};
    const ByteView b(*record);
    std::vector<double> times;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t at = kSeedAt + 4 * k;
        // One byte of minutes, one of seconds and two of milliseconds: 1, 23 and 456 give 83.456
        // seconds.
        times.push_back(b.u8(at) * 60.0 + b.u8(at + 1) + b.u16(at + 2) / 1000.0);
    }
    return times;
}

} // namespace

std::vector<double> VxMode::time_trial_defaults(const std::string& code) const {
    std::vector<double> times = seed_times(db(), code);
    std::erase_if(times, [](double t) { return !(t > 0.0); });
    return times;
}

std::vector<RankEntry> VxMode::time_trial_seed_ranking(const data::CarDatabase& database, const std::string& code) {
    const std::int32_t i = time_trial_index(code);
    if (i == -1) return {};
    const std::vector<double> times = seed_times(database, code);
    std::vector<RankEntry> list;
    for (std::size_t k = 0; k < times.size(); ++k) {
        if (!(times[k] > 0.0)) continue;
        RankEntry entry;
        entry.time = times[k];
        // Packs the seed's number into one byte counted down from 255: trial 2 with k = 1 is
        // number 7 and becomes 248, from which record_name gets 7 back. The number must stay below
        // 128, or the top bit that marks a seed would be lost.
        entry.text2 = std::string(1, static_cast<char>(255 - (3 * i + static_cast<std::int32_t>(k))));
        // Sorts while inserting, since the record need not hold its times in ascending order.
        const auto at = std::find_if(list.begin(), list.end(), [&](const RankEntry& e) { return e.time >= entry.time; });
        list.insert(at, std::move(entry));
    }
    return list;
}

// Only a single byte with its top bit set is a seed holder. Other text is a player's name and
// passes through unchanged.
std::string VxMode::record_name(const std::string& holder) const {
    if (holder.size() != 1 || (static_cast<unsigned char>(holder[0]) & 0x80) == 0) return holder;
    const std::size_t index = 255 - static_cast<unsigned char>(holder[0]);
    return index < data->record_names.size() ? data->record_names[index] : "-";
}

RankEntry VxMode::new_entry(double value, const std::string& car) const {
    RankEntry entry;
    entry.time = value;
    entry.name = car;
    entry.value = state.day;
    entry.text2 = state.player;
    entry.value2 = record_stamp_now(clock ? clock() : std::chrono::system_clock::now());
    return entry;
}

std::int32_t VxMode::arcade_time_trial(const std::string& code, double time, const std::string& car) {
    const std::int32_t i = time_trial_index(code);
    if (!usable(time) || i == -1) return -1;
    std::vector<RankEntry>& list = state.rankings["at:" + code];
    // Seeds the list before the first run is placed, so the player is ranked against the seed
    // times.
    if (list.empty()) list = time_trial_seed_ranking(db(), code);
    const std::int32_t p = add_record("at:" + code, time, car, true, kRankLimit);
    if (p < 0) return -1;
    std::int32_t& rank = state.arcade_rank[static_cast<std::size_t>(i)];
    rank = std::min(rank, p);
    // Follows the rank update because the prize test reads arcade_rank.
    award_prizes("arcade_compulsory_complete");
    return p;
}

std::vector<RankEntry> VxMode::ranking_top(const std::string& key, std::size_t count) const {
    std::vector<RankEntry> list;
    if (const auto it = state.rankings.find(key); it != state.rankings.end())
        list = it->second;
    else if (key.starts_with("at:"))
        list = time_trial_seed_ranking(db(), key.substr(3));
    if (list.size() > count) list.resize(count);
    return list;
}

// The new value goes before the first entry it equals or beats, so a tie ranks above the older
// entry: 82 added to 80, 82, 82, 85 lands at place 1. A place at or past the limit is refused
// before inserting, so trimming never drops the new entry.
std::int32_t VxMode::add_record(const std::string& key, double value, const std::string& car, bool lower_first,
                                std::size_t limit) {
    if (!usable(value)) return -1;
    std::vector<RankEntry>& list = state.rankings[key];
    const auto at = std::find_if(list.begin(), list.end(), [&](const RankEntry& e) {
        return lower_first ? !(e.time < value) : !(e.time > value);
    });
    const auto p = static_cast<std::size_t>(at - list.begin());
    if (p >= limit) return -1;
    list.insert(at, new_entry(value, car));
    if (list.size() > limit) list.resize(limit);
    return static_cast<std::int32_t>(p);
}

std::int32_t VxMode::record_machine_test(const std::string& code, double value, const std::string& car) {
    if (!usable(value)) return -1;
    MachineRecords& m = state.machine_records;
    // MMAX is the one test where a higher value is better, hence lower_first is false.
    if (code == "MMAX") {
        if (value > m.time_max) {
            m.time_max = value;
            m.car_max = car;
        }
        return add_record("mt:MMAX", value, car, false, kRankLimit);
    }
    // A negative stored time means no record yet. The strict comparison leaves the record with the
    // earlier car on a tie.
    if (code == "M400" && (m.time_400 < 0.0 || value < m.time_400)) {
        m.time_400 = value;
        m.car_400 = car;
    }
    if (code == "M1000" && (m.time_1000 < 0.0 || value < m.time_1000)) {
        m.time_1000 = value;
        m.car_1000 = car;
    }
    return add_record("mt:" + code, value, car, true, kRankLimit);
}

std::int32_t VxMode::course_time_trial_index(const std::string& course) const {
    const auto it = data->arcade_courses.find("TIME_ATTACK");
    if (it == data->arcade_courses.end()) return -1;
    const auto& list = it->second;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == course) return i < static_cast<std::size_t>(kCourseTrials) ? static_cast<std::int32_t>(i) : -1;
    return -1;
}

std::int32_t VxMode::record_course_time_trial(const std::string& course, double time, const std::string& car) {
    const std::int32_t i = course_time_trial_index(course);
    // The range is checked before rounding, so NaN and infinities never reach a conversion.
    if (!(time > 0.0) || !(time * 1000.0 <= static_cast<double>(kMaxCourseMs) + 0.5) || i == -1) return -1;
    const std::int64_t ms = saturate_round<std::int64_t>(time * 1000.0);
    // Rounding can still leave the range: 0.0004 s becomes 0 ms, and the half allowed above can
    // round up to 4194304.
    if (ms > kMaxCourseMs || ms < 1) return -1;
    return add_record("ct:" + course, static_cast<double>(ms) / 1000.0, car, true, kRankLimit);
}

} // namespace torv::game
