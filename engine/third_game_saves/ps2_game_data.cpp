/*
 * Converts a whole career between GameState and the console's game data payload, and builds the
 * save's thumbnail. The body is a fixed head, then n garage cars, then m wheel records, then a
 * fixed tail; both directions compute the tail's start t from the two counts and address it by the
 * offsets below. Import and export mirror each other field by field, so a layout change has to be
 * made in both. Data of edition 1 is handed to separate functions before anything else is done.
 * The options block is carried as raw bytes, and defaults are built when the state has none of the
 * right size.
 */
#include "engine/third_game_saves/ps2_game_data.h"

#include "engine/base/bytes.h"
#include "engine/base/game_random.h"
#include "engine/base/saturate.h"
#include "engine/third_game_career/vx_data.h"
#include "engine/third_game_career/vx_mode.h"
#include "engine/third_game_saves/ombrel_saves.h"
#include "engine/third_game_saves/ps2_car_codecs.h"
#include "engine/third_game_saves/ps2_payload.h"

#include <algorithm>
#include <cstdio>

namespace torv::game {

using namespace ps2save;

namespace {

// Offsets from here on count from t, the end of the wheel records, not from the start of the body.
// The tables follow each other closely: 382 result words from 16320 end at 17848, where 44 unused
// times begin, and those end at 18024, the arcade table.
constexpr std::size_t kLicenseBytes = 340;
constexpr std::size_t kResults = 16320;
constexpr std::size_t kResultCount = 382;
constexpr std::size_t kUnusedTimes = 17848;
constexpr std::size_t kArcade = 18024;
constexpr std::size_t kTimeAttack = 20904;
constexpr std::size_t kTimeAttackBytes = 676;
constexpr std::size_t kTimeAttackCourses = 10;
constexpr std::size_t kCourseRankings = 27664;
constexpr std::size_t kCourseRankingCount = 44;
constexpr std::size_t kPrizeFlags = 63760;
constexpr std::size_t kPrizeFlagCount = 200;
constexpr std::size_t kOnesWords = 64108;
constexpr std::size_t kOptions = 67844;
constexpr std::uint32_t kTransferMark = 0x12345678u;
constexpr std::uint32_t kSeedDate = 0x3264FD64u;

// The name is both the tail of the "mt:" ranking key and what import tests to choose the record
// fields; speed is handed on to the ranking reader and writer.
struct MachineTest {
    const char* name;
    std::size_t offset;
    bool speed;
};
constexpr MachineTest kMachineTests[] = {{"M400", 61456, false}, {"M1000", 62224, false}, {"MMAX", 62992, true}};

std::string time_attack_course(std::size_t p) {
    char name[16];
    // Slots count from 0 and course names from 1: p = 0 gives "AT010001" and p = 9 gives
    // "AT100001".
    std::snprintf(name, sizeof name, "AT%02u0001", static_cast<unsigned>(p + 1));
    return name;
}

// The order of this list ties course names to the numbered ranking tables, so import and export
// must both take it from here. Null when the data has no such list.
const std::vector<VxData::ArcadeCourse>* course_list(const VxData& data) {
    const auto it = data.arcade_courses.find("TIME_ATTACK");
    return it == data.arcade_courses.end() ? nullptr : &it->second;
}

std::string compulsory_car(const VxData& data, std::size_t p) {
    const auto it = data.arcade_cars.find("CLASS_COMPULSORY");
    if (it == data.arcade_cars.end() || p >= it->second.size()) return {};
    const std::string& label = it->second[p].label;
    // The list names arcade cars, while rankings hold database labels, so the label is traced to
    // its base car. A label that is no arcade car is returned unchanged, and a slot past the list
    // gives "".
    for (const data::CarVariant& car : data.db.arcade_cars())
        if (car.label == label) return car.base_label;
    return label;
}

std::int32_t position_or_none(std::uint32_t value) {
    // The comparison is unsigned, so a stored -1 counts as a huge value and also becomes
    // kArcadeNoPosition.
    return value < 8 ? static_cast<std::int32_t>(value) : kArcadeNoPosition;
}

// Reads one course's block as parallel columns: times at 0, 16-byte names at 48, dates at 240,
// codes at 288 and the player's position at 672. Place j is put together from the j-th cell of
// each column.
void read_time_attack(std::span<const std::uint8_t> body, std::size_t at, std::size_t p, const VxData& data,
                      GameState& s) {
    const ByteView view(body);
    s.arcade_rank[p] = position_or_none(view.u32(at + 672));
    std::vector<RankEntry> list;
    for (std::size_t j = 0; j < kRankingPlaces; ++j) {
        const std::uint32_t t = view.u32(at + 4 * j);
        // Places are filled from the top, so the first empty time ends the list.
        if (t == 0 || t == kNoTime) break;
        RankEntry e;
        e.time = static_cast<double>(t) / 1000.0;
        e.value2 = view.u32(at + 240 + 4 * j);
        e.text3 = read_code(body, at + 288 + kCodeBytes * j);
        const std::uint8_t first = view.u8(at + 48 + 16 * j);
        // A first byte of 0x80 or more is a one-byte marker instead of a name. Such an entry keeps
        // an empty car name, and write_time_attack relies on that pair of signs to write the
        // marker back.
        if (first >= 0x80) {
            e.text2 = std::string(1, static_cast<char>(first));
        } else {
            e.text2 = fixed_str(body, at + 48 + 16 * j, 16);
            e.name = compulsory_car(data, p);
        }
        list.push_back(std::move(e));
    }
    // An empty table leaves no key at all, which makes a later export write the seed ranking for
    // this course.
    if (!list.empty()) s.rankings["at:" + time_attack_course(p)] = std::move(list);
}

void write_time_attack(std::vector<std::uint8_t>& body, std::size_t at, std::size_t p, const GameState& s,
                       const VxData& data) {
    const std::string course = time_attack_course(p);
    std::vector<RankEntry> seeded;
    const std::vector<RankEntry>* list = nullptr;
    if (const auto it = s.rankings.find("at:" + course); it != s.rankings.end()) {
        list = &it->second;
    } else {
        // The seed ranking stands in just when the key is absent; a list that is present but empty
        // is written as empty places.
        seeded = VxMode::time_trial_seed_ranking(data.db, course);
        list = &seeded;
    }
    for (std::size_t j = 0; j < kRankingPlaces; ++j) {
        // Unused places get kNoTime, which is where read_time_attack stops.
        if (j >= list->size()) {
            put_le32_at(body, at + 4 * j, kNoTime);
            put_dashes(body, at + 288 + kCodeBytes * j);
            continue;
        }
        const RankEntry& e = (*list)[j];
        // Seconds become whole milliseconds: 83.456 is stored as 83456.
        put_le32_at(body, at + 4 * j, saturate_round<std::uint32_t>(e.time * 1000.0));
        std::uint32_t date = e.value2;
        if (e.name.empty() && e.text2.size() == 1 && static_cast<std::uint8_t>(e.text2[0]) >= 0x80) {
            body[at + 48 + 16 * j] = static_cast<std::uint8_t>(e.text2[0]);
            // Just marker entries without a date get the fixed one; a named entry keeps its 0.
            if (date == 0) date = kSeedDate;
        } else {
            // The limit of 15 leaves the last byte of the 16-byte field zero.
            put_text(body, at + 48 + 16 * j, e.text2, 15);
        }
        put_le32_at(body, at + 240 + 4 * j, date);
        put_code(body, at + 288 + kCodeBytes * j, e.text3);
    }
    put_le32_at(body, at + 672, static_cast<std::uint32_t>(s.arcade_rank[p]));
}

// The stored cars in garage order (database cars, not mod cars, at most 200) and the ride's
// place among them, -1 when the ride is not stored.
std::vector<const GarageCar*> disc_cars(const GameState& s, const VxData& data, std::int32_t* ride) {
    // The pointers refer into s.garage, so they hold only while that vector is unchanged.
    std::vector<const GarageCar*> out;
    if (ride) *ride = -1;
    for (std::size_t i = 0; i < s.garage.size() && out.size() < kGameDataCars; ++i) {
        const GarageCar& car = s.garage[i];
        if (data.db.car(car.label) == nullptr || data.db.mod_car(car.label) != nullptr) continue;
        // Skipped cars shift the index: with a mod car at 0 and disc cars at 1 and 2, a ride of 2
        // becomes 1. A ride that is skipped or lies beyond the limit stays -1.
        if (ride && static_cast<std::int64_t>(i) == s.ride) *ride = static_cast<std::int32_t>(out.size());
        out.push_back(&car);
    }
    return out;
}

// The order of this section's entries gives each prize its flag byte; null when the data lacks the
// section.
const data::Gcf::Section* prize_section(const VxData& data) { return data.gcf.section(15); }

std::vector<std::uint8_t> default_ps2_options(const VxData& data) {
    static constexpr std::uint32_t kWords[24] = {0, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1};
    static constexpr std::uint32_t kTable[79] = {
        12, 14, 13, 11, 16, 18, 17, 15, 19, 0,  12, 14, 13, 11, 16, 18, 17, 15, 19, 1,
        12, 14, 13, 11, 16, 18, 17, 15, 19, 1,  12, 14, 13, 11, 16, 18, 17, 15, 19, 20,
        27, 28, 26, 25, 24, 21, 22, 29, 23, 20, 27, 28, 26, 25, 24, 21, 22, 29, 23, 20,
        27, 28, 30, 33, 26, 23, 21, 24, 19, 20, 27, 28, 30, 33, 26, 23, 21, 24, 19};
    static constexpr std::uint32_t kBlock[8] = {1024, 512, 0, 256, 0, 256, 0, 0};
    std::vector<std::uint8_t> out(kOptionsBytes, 0);
    for (std::size_t i = 0; i < 24; ++i) put_le32_at(out, 4 * i, kWords[i]);
    put_le32_at(out, 96, 1);
    put_le32_at(out, 216, 2);
    put_le32_at(out, 220, 2);
    // The same two floats that ps2_replay_pad reads and set_ps2_replay_pad writes.
    wrf(out, 276, 0.1f);
    wrf(out, 280, 0.0f);
    GameRandom random;
    const float draw = random.rand01();
    // The draw is scaled to 2^31 and its low 16 bits become the seed. The cast saturates because a
    // draw rounding up to 1.0 would give 2147483648, one more than an int32 holds.
    const auto seed = static_cast<std::uint16_t>(saturate_cast<std::int32_t>(static_cast<double>(draw) * 2147483648.0));
    put_new_music_list(out, data, seed);
    for (std::size_t i = 0; i < 79; ++i) put_le32_at(out, 1596 + 4 * i, kTable[i]);
    // Four copies of the same 32-byte block, from 2000 up to 2128.
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t i = 0; i < 8; ++i) put_le32_at(out, 2000 + 32 * k + 4 * i, kBlock[i]);
    return out;
}

} // namespace

namespace ps2save {
std::vector<std::uint8_t> default_options(const VxData& data) { return default_ps2_options(data); }
} // namespace ps2save

GameState import_ps2_save(std::span<const std::uint8_t> bytes, const VxData& data) {
    if (data.edition == 1) return import_ombrel_ps2_save(bytes, data);
    const std::vector<std::uint8_t> body = open_payload(bytes, kGameDataVersion, "GAMEDATA");
    const ByteView view(body);
    GameState s;
    s.day = view.u32(0);
    s.races = view.u32(4);
    s.wins = view.u32(12);
    s.credits = view.i64(16);
    s.prize_money = view.i64(24);
    s.distance = static_cast<double>(view.u32(32)) * 2.0;
    s.next_serial = view.u32(36);
    s.ride = view.i32(40);
    // The counts are used only after the check below, because every later offset is computed from
    // them.
    const std::uint32_t n = view.u32(48);
    const std::uint32_t m = view.u32(52);
    s.arcade_value = std::clamp(view.i32(60), 0, 6);
    for (std::size_t j = 0; j < s.arcade_flags.size(); ++j) s.arcade_flags[j] = view.u32(64 + 4 * j) != 0;
    view.need(112, 16);
    s.player = fixed_str(body, 112, 16);
    s.trophies = view.u32(176);
    s.endings[0] = view.u32(180) != 0;
    s.endings[1] = view.u32(184) != 0;
    s.prize_cars = view.u32(188);
    s.trophy_flags = view.u32(192) & 0xFFFFu;
    s.arcade_extra = view.u32(196);
    s.rng = view.u32(204);
    s.ombrel_transfer = view.u32(300) == kTransferMark;

    // Bounding both counts first keeps the size sums small, so the length test after it can't be
    // passed by an overflow.
    if (n > kGameDataCars || m > kGameDataCars) throw FormatError("GAMEDATA: bad counts");
    const std::size_t cars_end = kGameDataHeadBytes + kGarageCarBytes * n;
    const std::size_t t = cars_end + kWheelRecordBytes * m;
    // kGameDataFixedBytes counts head and tail together; taking the head off leaves the tail that
    // must follow t.
    if (body.size() < t + (kGameDataFixedBytes - kGameDataHeadBytes)) throw FormatError("GAMEDATA: payload too small");
    const std::span<const std::uint8_t> all(body);
    for (std::size_t i = 0; i < n; ++i)
        s.garage.push_back(read_garage_car(all.subspan(kGameDataHeadBytes + kGarageCarBytes * i, kGarageCarBytes), data.db));
    for (std::size_t i = 0; i < m; ++i) {
        std::string label = fixed_str(body, cars_end + kWheelRecordBytes * i + 4, 64);
        // Blank labels are dropped, among them the empty record that export puts first, so wheels
        // don't grow with each save and load.
        if (!label.empty()) s.wheels.push_back(std::move(label));
    }

    // The slots run through all tests of one licence before the next one, hence the division and
    // the remainder.
    for (std::size_t slot = 0; slot < kLicenseCount * kLicenseTests; ++slot) {
        const std::size_t at = t + kLicenseBytes * slot;
        LicenseResult& r = s.licenses[slot / kLicenseTests][slot % kLicenseTests];
        const std::int32_t result = view.i32(at);
        r.result = result >= 0 && result <= 2 ? result : -1;
        const std::uint32_t ms = view.u32(at + 100);
        // Both 0 and kNoTime mean no time, which the state holds as -1.
        r.time = ms == 0 || ms == kNoTime ? -1.0 : static_cast<double>(ms) / 1000.0;
    }
    for (std::size_t i = 0; i < kResultCount && i < data.result_codes.size(); ++i) {
        const std::uint32_t v = view.u32(t + kResults + 4 * i);
        // Values above 7 add no entry; export writes 8 for a race without one.
        if (v <= 7) s.race_results[data.result_codes[i]] = static_cast<std::int32_t>(v);
    }
    // Each 20-byte record is four times followed by the position; just the position is kept.
    for (std::size_t i = 0; i < s.arcade_best.size(); ++i) s.arcade_best[i] = position_or_none(view.u32(t + kArcade + 20 * i + 16));
    for (std::size_t p = 0; p < kTimeAttackCourses; ++p) read_time_attack(body, t + kTimeAttack + kTimeAttackBytes * p, p, data, s);
    if (const auto* courses = course_list(data))
        for (std::size_t j = 0; j < kCourseRankingCount && j < courses->size(); ++j) {
            std::vector<RankEntry> list = read_ranking(body, t + kCourseRankings + kRankingBytes * j, false, data.db);
            if (!list.empty()) s.rankings["ct:" + (*courses)[j].name] = std::move(list);
        }
    for (const MachineTest& test : kMachineTests) {
        std::vector<RankEntry> list = read_ranking(body, t + test.offset, test.speed, data.db);
        if (list.empty()) continue;
        const std::string name = test.name;
        MachineRecords& r = s.machine_records;
        // The best entry is copied into the machine records here, before the list is moved away
        // below.
        if (name == "M400") r.time_400 = list[0].time, r.car_400 = list[0].name;
        else if (name == "M1000") r.time_1000 = list[0].time, r.car_1000 = list[0].name;
        else r.time_max = list[0].time, r.car_max = list[0].name;
        s.rankings["mt:" + name] = std::move(list);
    }
    if (const auto* section = prize_section(data))
        for (std::size_t l = 0; l < kPrizeFlagCount && l < section->entries.size(); ++l)
            if (view.u8(t + kPrizeFlags + l) != 0) s.prizes.insert(section->entries[l].name);
    view.need(t + kOptions, kOptionsBytes);
    s.ps2_options.assign(body.begin() + static_cast<std::ptrdiff_t>(t + kOptions),
                         body.begin() + static_cast<std::ptrdiff_t>(t + kOptions + kOptionsBytes));
    // Tested last because the garage must be filled first. The sign is checked before the cast,
    // which would turn -1 into a huge index.
    if (s.ride < 0 || static_cast<std::size_t>(s.ride) >= s.garage.size()) s.ride = -1;
    return s;
}

std::vector<std::uint8_t> export_ps2_save(const GameState& s, const VxData& data) {
    if (data.edition == 1) return export_ombrel_ps2_save(s, data);
    std::int32_t ride = -1;
    const std::vector<const GarageCar*> cars = disc_cars(s, data, &ride);
    const std::size_t wheels = std::min(s.wheels.size(), kGameDataWheels);
    const std::size_t n = cars.size();
    // One record more than the wheels, because record 0 is left blank; wheel i sits in record i +
    // 1.
    const std::size_t m = wheels + 1;
    const std::size_t cars_end = kGameDataHeadBytes + kGarageCarBytes * n;
    const std::size_t t = cars_end + kWheelRecordBytes * m;
    // The body starts zeroed at its final size, so fields not written below are zero and the bit
    // and text writers find clean bytes.
    std::vector<std::uint8_t> body(t + kGameDataFixedBytes - kGameDataHeadBytes, 0);

    put_le32_at(body, 0, s.day);
    put_le32_at(body, 4, s.races);
    put_le32_at(body, 12, s.wins);
    put_le64_at(body, 16, static_cast<std::uint64_t>(s.credits));
    put_le64_at(body, 24, static_cast<std::uint64_t>(s.prize_money));
    put_le32_at(body, 32, saturate_cast<std::uint32_t>(s.distance * 0.5));
    put_le32_at(body, 36, s.next_serial);
    // The ride's place among the stored cars, not its garage index, goes into both words.
    put_le32_at(body, 40, static_cast<std::uint32_t>(ride));
    put_le32_at(body, 44, static_cast<std::uint32_t>(ride));
    put_le32_at(body, 48, static_cast<std::uint32_t>(n));
    put_le32_at(body, 52, static_cast<std::uint32_t>(m));
    put_le32_at(body, 60, static_cast<std::uint32_t>(s.arcade_value));
    for (std::size_t j = 0; j < s.arcade_flags.size(); ++j) put_le32_at(body, 64 + 4 * j, s.arcade_flags[j] ? 1 : 0);
    put_text(body, 112, s.player, 15);
    put_le32_at(body, 176, s.trophies);
    put_le32_at(body, 180, s.endings[0] ? 1 : 0);
    put_le32_at(body, 184, s.endings[1] ? 1 : 0);
    put_le32_at(body, 188, s.prize_cars);
    put_le32_at(body, 192, s.trophy_flags);
    put_le32_at(body, 196, s.arcade_extra);
    put_le32_at(body, 200, data.region == 0 ? 0u : static_cast<std::uint32_t>(data.language));
    put_le32_at(body, 204, s.rng);
    if (s.ombrel_transfer) put_le32_at(body, 300, kTransferMark);

    for (std::size_t i = 0; i < n; ++i) write_garage_car(body, kGameDataHeadBytes + kGarageCarBytes * i, *cars[i], data);
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t at = cars_end + kWheelRecordBytes * i;
        put_le32_at(body, at, 1);
        if (i > 0) put_text(body, at + 4, s.wheels[i - 1], 63);
    }

    for (std::size_t slot = 0; slot < kLicenseCount * kLicenseTests; ++slot) {
        const std::size_t at = t + kLicenseBytes * slot;
        const LicenseResult& r = s.licenses[slot / kLicenseTests][slot % kLicenseTests];
        put_le32_at(body, at, static_cast<std::uint32_t>(r.result));
        // A time of 0 or below, such as the state's -1, is stored as kNoTime.
        put_le32_at(body, at + 100, r.time > 0 ? saturate_round<std::uint32_t>(r.time * 1000.0) : kNoTime);
        // The state has no data for these five further times and six codes, so they get the empty
        // forms.
        for (std::size_t k = 0; k < 5; ++k) put_le32_at(body, at + 104 + 4 * k, kNoTime);
        for (std::size_t j = 0; j < 6; ++j) put_dashes(body, at + 148 + kCodeBytes * j);
    }
    for (std::size_t i = 0; i < kResultCount; ++i) {
        // 8 is the first value past the positions 0 to 7 that import accepts, so it reads back as
        // no result. Places beyond the known codes get it too.
        std::uint32_t v = 8;
        if (i < data.result_codes.size())
            if (const auto it = s.race_results.find(data.result_codes[i]); it != s.race_results.end())
                v = static_cast<std::uint32_t>(it->second);
        put_le32_at(body, t + kResults + 4 * i, v);
    }
    for (std::size_t i = 0; i < 44; ++i) put_le32_at(body, t + kUnusedTimes + 4 * i, kNoTime);
    for (std::size_t i = 0; i < s.arcade_best.size(); ++i) {
        const std::size_t at = t + kArcade + 20 * i;
        for (std::size_t k = 0; k < 4; ++k) put_le32_at(body, at + 4 * k, kNoTime);
        put_le32_at(body, at + 16, static_cast<std::uint32_t>(s.arcade_best[i]));
    }
    for (std::size_t p = 0; p < kTimeAttackCourses; ++p) write_time_attack(body, t + kTimeAttack + kTimeAttackBytes * p, p, s, data);
    const auto* courses = course_list(data);
    for (std::size_t j = 0; j < kCourseRankingCount; ++j) {
        // The list stays null for a course that is unknown, has no ranking or has an empty one;
        // the table is written in each case.
        const std::vector<RankEntry>* list = nullptr;
        if (courses && j < courses->size())
            if (const auto it = s.rankings.find("ct:" + (*courses)[j].name); it != s.rankings.end() && !it->second.empty())
                list = &it->second;
        write_ranking(body, t + kCourseRankings + kRankingBytes * j, list, false);
    }
    for (const MachineTest& test : kMachineTests) {
        const std::vector<RankEntry>* list = nullptr;
        // Taken from the rankings alone: a time held just in machine_records isn't written, so the
        // two must be kept in step.
        if (const auto it = s.rankings.find(std::string("mt:") + test.name); it != s.rankings.end() && !it->second.empty())
            list = &it->second;
        write_ranking(body, t + test.offset, list, test.speed);
    }
    if (const auto* section = prize_section(data))
        for (std::size_t l = 0; l < kPrizeFlagCount && l < section->entries.size(); ++l)
            body[t + kPrizeFlags + l] = s.prizes.count(section->entries[l].name) ? 1 : 0;
    for (std::size_t k = 0; k < 8; ++k) put_le64_at(body, t + kOnesWords + 468 * k, ~std::uint64_t{0});
    // Defaults are built only when needed, as that takes a random draw. The named vector keeps
    // them alive for the reference below.
    const std::vector<std::uint8_t> defaults = s.ps2_options.size() == kOptionsBytes ? std::vector<std::uint8_t>() : default_ps2_options(data);
    const std::vector<std::uint8_t>& options = s.ps2_options.size() == kOptionsBytes ? s.ps2_options : defaults;
    std::copy(options.begin(), options.end(), body.begin() + static_cast<std::ptrdiff_t>(t + kOptions));

    // Regions 0 and 2 are their own kind; every other region is stored as 1.
    const std::uint16_t kind = data.region == 0 || data.region == 2 ? static_cast<std::uint16_t>(data.region) : 1;
    return close_payload(std::move(body), kGameDataVersion, kind);
}

Ps2ReplayPad ps2_replay_pad(std::span<const std::uint8_t> options) {
    // A short block gives the default pad instead of reading past its end.
    if (options.size() < kOptionsBytes) return {};
    return {rdf(options, 276), rdf(options, 280)};
}

void set_ps2_replay_pad(std::vector<std::uint8_t>& options, Ps2ReplayPad pad) {
    // A missing or short block is extended with zeros to full size, so a later export takes it as
    // it stands instead of building defaults.
    if (options.size() < kOptionsBytes) options.resize(kOptionsBytes, 0);
    wrf(options, 276, pad.first);
    wrf(options, 280, pad.second);
}

std::vector<std::uint8_t> ps2_thumbnail(const GameState& state, const std::shared_ptr<const VxData>& data) {
    if (data->edition == 1) return ombrel_ps2_thumbnail(state, *data);
    // The licence and the percentage are worked out by VxMode, so a temporary one is given a copy
    // of the state.
    VxMode mode(data);
    mode.state = state;
    std::vector<std::uint8_t> out(kThumbnailBytes, 0);
    put_le64_at(out, 8, static_cast<std::uint64_t>(state.credits));
    // Counts the cars that an export would store, not the whole garage.
    put_le32_at(out, 16, static_cast<std::uint32_t>(disc_cars(state, *data, nullptr).size()));
    put_le32_at(out, 20, static_cast<std::uint32_t>(mode.highest_license()));
    put_le32_at(out, 24, state.day);
    wrf(out, 28, mode.completion_percent());
    put_text(out, 40, state.comment, 15);
    return out;
}

} // namespace torv::game
