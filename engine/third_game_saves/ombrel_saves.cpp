/*
 * Converts a career state to and from the console save payload, and supplies the facts that differ
 * per release: folder, title, thumbnail, attract movies and transfer numbers. Export and import
 * share the offset constants below and must change together. The garage records come first and
 * everything after them is addressed from garage_end, so the record count has to be known before
 * licences, places, rankings, flags or options can be found. A record is tied to its car by
 * position, through ombrel_garage_entries, which both directions call. Import fills the state of a
 * local VxMode and hands it out at the end, so a throw leaves the caller without a partial state.
 */
#include "engine/third_game_saves/ombrel_saves.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/game_random.h"
#include "engine/base/region.h"
#include "engine/base/saturate.h"
#include "engine/third_game_career/ombrel_cars.h"
#include "engine/third_game_career/ombrel_rules.h"
#include "engine/third_game_career/vx_mode.h"
#include "engine/third_game_saves/ps2_car_codecs.h"
#include "engine/third_game_saves/ps2_game_data.h"
#include "engine/third_game_saves/ps2_payload.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace torv::game {

namespace {

using namespace ps2save;

constexpr const char* kEuropeGcf = "gameconf/ombrel_eu.gcf";
constexpr const char* kChineseGcf = "gameconf/ombrel_tw.gcf";
constexpr const char* kKoreanGcf = "gameconf/ombrel_kr.gcf";
constexpr const char* kDefaultGcf = "gameconf/ombrel.gcf";

// The names ending in At are offsets from garage_end, not from the start of the payload. The
// blocks follow one another: 10 licences of 340 bytes end at 3400, and 144 places of 20 bytes more
// end at 6280. The 74 flags end at 40146, two bytes short of the options.
constexpr std::size_t kHead = 304;
constexpr std::size_t kLicenseBytes = 340;
constexpr std::size_t kLicenseRows = 6;
constexpr std::size_t kPlaceBytes = 20;
constexpr std::size_t kPlacesAt = 3400;
constexpr std::size_t kRankingsAt = 6280;
constexpr std::size_t kFlagsAt = 40072;
constexpr std::size_t kOptionsAt = 40148;
constexpr std::size_t kFlagCount = 74;
constexpr std::uint32_t kNoPlace = 8;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

constexpr const char* kSpecials[] = {"MOVIE0", "MOVIE1", "PODRACE", "TRANSFER"};

// With two garage records of 516 bytes this is 304 + 1032 = 1336, so the first place record then
// lies at 1336 + 3400 = 4736.
std::size_t garage_end(std::size_t n) { return kHead + kGarageCarBytes * n; }

bool europe_or_chinese(const std::string& gcf) { return gcf == kEuropeGcf || gcf == kChineseGcf; }

// The default release stores 0 whatever the language is. Elsewhere, apart from the two
// Korean-release cases, the enumerator's own value goes into the save, so renumbering
// text::Language would change what is written.
std::uint32_t language_number(const VxData& data) {
    const auto language = static_cast<std::uint32_t>(data.language);
    if (data.gcf_path == kKoreanGcf) {
        if (data.language == text::Language::Korean) return 7;
        if (data.language == text::Language::ChineseTraditional) return 8;
        return language;
    }
    return data.gcf_path == kDefaultGcf ? 0 : language;
}

// The result points into data and lives no longer than it. Null means there is no such course
// list, and both callers then handle no trial rankings.
const std::vector<VxData::ArcadeCourse>* time_attack(const VxData& data) {
    const auto it = data.arcade_courses.find("TIME_ATTACK");
    return it == data.arcade_courses.end() ? nullptr : &it->second;
}

// The garage cars the save holds: the state's car of each entry, else its new car.
std::vector<GarageCar> saved_cars(const GameState& state, const VxMode& mode) {
    std::vector<GarageCar> cars;
    for (const std::string& entry : ombrel_garage_entries(mode)) {
        // The first garage car whose text2 is the entry wins, so a later duplicate is not saved.
        // The order of the entries, not that of the garage, becomes the record order.
        const auto own = std::find_if(state.garage.begin(), state.garage.end(),
                                      [&](const GarageCar& c) { return c.text2 == entry; });
        if (own != state.garage.end()) {
            cars.push_back(*own);
        } else if (std::optional<GarageCar> fresh = ombrel_new_car(mode, entry)) {
            cars.push_back(std::move(*fresh));
        }
    }
    return cars;
}

// The u16 at 266 of the last arcade record of the label, 0 when none is long enough.
std::uint32_t arcade_word(const data::CarDatabase& db, const std::string& label) {
    std::uint32_t word = 0;
    // The loop does not stop at a match, which is what lets the last record win. The size test
    // covers byte 267, the high byte: bytes 0x34 and 0x12 give 0x1234.
    for (const data::CarVariant& v : db.arcade_cars())
        if (v.label == label && v.record.size() >= 268)
            word = static_cast<std::uint32_t>(v.record[266]) | static_cast<std::uint32_t>(v.record[267]) << 8;
    return word;
}

// The six rows are stored as four parallel columns, not as whole rows: row 2 has its name at 36,
// its time at 108, its number at 132 and its code at 212. A negative medal is stored as
// 0xFFFFFFFF.
void write_license(std::vector<std::uint8_t>& out, std::size_t at, std::int32_t medal,
                   const std::vector<RankEntry>& rows) {
    put_le32_at(out, at, medal < 0 ? kNone : static_cast<std::uint32_t>(medal));
    for (std::size_t k = 0; k < kLicenseRows; ++k) {
        // An empty row needs its time marker, since import ends the list at it. Its name and
        // number are not written and keep the zeros of the export buffer.
        if (k >= rows.size()) {
            put_le32_at(out, at + 100 + 4 * k, kNoTime);
            put_dashes(out, at + 148 + 32 * k);
            continue;
        }
        const RankEntry& row = rows[k];
        put_text(out, at + 4 + 16 * k, row.text2, 15);
        // Seconds become whole milliseconds, so 83.456 is stored as 83456. The saturating
        // conversion keeps an oversized time from wrapping into a short one.
        put_le32_at(out, at + 100 + 4 * k, saturate_round<std::uint32_t>(row.time * 1000.0));
        put_le32_at(out, at + 124 + 4 * k, row.value2);
        put_code(out, at + 148 + 32 * k, row.text3);
    }
}

// A block of the right size is copied unchanged, so options that came from an import go back out
// byte for byte. In other cases, such as a state that never had a block, one is built from the
// defaults and then patched for the release.
void put_options(std::vector<std::uint8_t>& out, std::size_t at, const GameState& state, const VxData& data) {
    std::vector<std::uint8_t> options = state.ps2_options;
    if (options.size() != kOptionsBytes) {
        options = default_options(data);
        // The patches below reach offset 0x848 and the final copy fills a slot of exactly
        // kOptionsBytes, so the size is forced before either runs.
        options.resize(kOptionsBytes);
        if (data.gcf_path != kDefaultGcf && !data.per_language_gcf) {
            for (const auto& [offset, value] : std::initializer_list<std::pair<std::size_t, std::uint32_t>>{
                     {0x3C, 1}, {0x44, 1}, {0x5C, 0}, {0x7C8, 1}, {0x7CC, 0}})
                put_le32_at(options, offset, value);
            constexpr std::array<std::uint32_t, 8> kFirst = {0x400, 0x200, 0x29, 0xD5, 0x2B, 0xDA, 1, 0};
            constexpr std::array<std::uint32_t, 8> kSecond = {0x400, 0x200, 0x25, 0xB4, 0x48, 0xDF, 1, 0};
            const std::array<std::pair<std::size_t, const std::array<std::uint32_t, 8>*>, 4> groups = {
                {{0x7D0, &kFirst}, {0x7F0, &kFirst}, {0x810, &kSecond}, {0x830, &kSecond}}};
            for (std::size_t g = 0; g < groups.size(); ++g) {
                // The last group gets six words, which end at 0x848; its two remaining words keep
                // their default values.
                const std::size_t words = g == 3 ? 6 : 8;
                for (std::size_t w = 0; w < words; ++w)
                    put_le32_at(options, groups[g].first + 4 * w, (*groups[g].second)[w]);
            }
            if (europe_or_chinese(data.gcf_path)) {
                put_le32_at(options, 0x114, 0x3DCCCCCCu);
                // The seed is a constant, so the draw is the same on each export and the music
                // list does not vary from one save to the next.
                std::uint32_t random = 0x87654321u;
                // The factor is the largest float below 2 to the power 31, so a draw of up to 1
                // still fits an int32 before the low 16 bits are taken.
                const float draw = GameRandom::rand01(random) * 2147483520.0f;
                put_new_music_list(options, data,
                                   static_cast<std::uint16_t>(saturate_cast<std::int32_t>(draw) & 0xFFFF));
            }
        }
    }
    std::copy(options.begin(), options.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Import uses this to recognise a car that is still as new. The fields text2 and serial are left
// out: import has just made text2 equal on both sides, and a serial is given only to a car that is
// kept. A new GarageCar field that the save carries belongs here too, or a change to it alone
// would be lost on import.
bool same_car(const GarageCar& a, const GarageCar& b) {
    return a.label == b.label && a.value == b.value && a.parts == b.parts && a.owned == b.owned &&
           a.ref_final == b.ref_final && a.text3 == b.text3 && a.settings == b.settings &&
           a.cond_value == b.cond_value && a.cond_a == b.cond_a && a.cond_b == b.cond_b && a.cond_c == b.cond_c;
}

} // namespace

// The deleter does nothing, so data must outlive the returned VxMode and every copy of its
// pointer.
VxMode view_of(const VxData& data) { return VxMode(std::shared_ptr<const VxData>(&data, [](const VxData*) {})); }

// A path that matches none of the three, an empty one included, gets the default rule. Export
// takes only header_word from here; import does not consult the rule.
OmbrelSaveRule ombrel_save_rule(const std::string& gcf_path) {
    if (gcf_path == kEuropeGcf) return {"OMBREU-00002GAMEDATA", 2, "ICON_VXO_WEST.ico"};
    if (gcf_path == kChineseGcf) return {"OMBRTW-00003GAMEDATA", 5, "ICON_VXO_WEST.ico"};
    if (gcf_path == kKoreanGcf) return {"OMBRKR-00004GAMEDATA", 3, "ICON_VXO_KORE.ico"};
    return {"OMBREL-00001GAMEDATA", 0, "ICON_VXO_BASE.ico"};
}

// Each two-byte character is taken to its row and cell (j1, j2) and packed again, two rows to one
// lead byte. For example 0xA4 0xA2 gives j1 = 36 and j2 = 34; the lead is 1 + 0x81 = 0x82, and the
// even row makes the trail 34 + 126 = 0xA0.
std::vector<std::uint8_t> ombrel_save_title_sjis(const VxData& data) {
    const std::string& text = data.game_data_text;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto first = static_cast<std::uint8_t>(text[i]);
        if (first < 0x80) {
            out.push_back(first);
            continue;
        }
        // This also keeps j1 within 33 to 126, so the subtraction below cannot wrap, and it stops
        // a lead byte at the very end from reading past the text.
        if (first < 0xA1 || first == 0xFF || i + 1 >= text.size()) continue;
        const auto second = static_cast<std::uint8_t>(text[++i]);
        const std::uint32_t j1 = first & 0x7Fu;
        const std::uint32_t j2 = second & 0x7Fu;
        // Lead bytes run from 0x81 to 0x9F and go on at 0xE0: j1 = 94 gives 0x9F and j1 = 95 gives
        // 0xE0.
        out.push_back(static_cast<std::uint8_t>((j1 - 33) / 2 + (j1 >= 95 ? 0xC1 : 0x81)));
        // Odd rows take the lower trail bytes and leave out 0x7F: j2 = 95 gives 0x7E, while j2 =
        // 96 gives 0x80.
        out.push_back(static_cast<std::uint8_t>(j1 % 2 == 0 ? j2 + 126 : j2 < 96 ? j2 + 31 : j2 + 32));
    }
    return out;
}

// The buffer starts as zeros and each block is written at its fixed place, so a field that is not
// set here reads as zero.
std::vector<std::uint8_t> export_ombrel_ps2_save(const GameState& state, const VxData& data) {
    const VxMode mode = view_of(data);
    const OmbrelRules& rules = data.ombrel_rules;
    const OmbrelState progress = ombrel_of(state);
    const std::vector<GarageCar> cars = saved_cars(state, mode);
    const std::size_t n = cars.size();
    const std::size_t g = garage_end(n);
    std::vector<std::uint8_t> out(kOmbrelFixedBytes + kGarageCarBytes * n, 0);

    put_le32_at(out, 0, state.day);
    put_le32_at(out, 4, state.races);
    put_le32_at(out, 12, state.wins);
    put_le64_at(out, 16, static_cast<std::uint64_t>(state.credits));
    put_le64_at(out, 24, static_cast<std::uint64_t>(state.prize_money));
    // Only half the distance is stored, as an integer, and import doubles it: 1000 becomes 500 and
    // then 1000 again, while a finer remainder is not kept.
    put_le32_at(out, 32, saturate_cast<std::uint32_t>(state.distance * 0.5));
    put_le32_at(out, 36, static_cast<std::uint32_t>(n));
    put_le32_at(out, 40, kNone);
    put_le32_at(out, 44, kNone);
    // The count is stored twice, and this second copy is the one import reads and sizes the
    // payload by.
    put_le32_at(out, 48, static_cast<std::uint32_t>(n));
    put_le32_at(out, 52, 1);
    put_text(out, 112, state.player, 15);
    put_le32_at(out, 200, language_number(data));
    put_le32_at(out, 204, state.rng);

    for (std::size_t i = 0; i < n; ++i) {
        GarageCar car = cars[i];
        // The serial is changed in a copy, so the record carries its own index while the state's
        // car keeps its number.
        car.serial = static_cast<std::uint32_t>(i);
        const std::size_t at = kHead + kGarageCarBytes * i;
        write_garage_car(out, at, car, data);
        // These two fields come after the whole record, so their values stand whatever
        // write_garage_car put there.
        put_le16_at(out, at + 16, 3);
        put_le32_at(out, at + 440, arcade_word(data.db, car.text2));
    }

    for (std::size_t i = 0; i < kOmbrelLicenses; ++i) {
        const auto license = static_cast<std::int32_t>(i);
        std::vector<RankEntry> rows;
        if (i < rules.licenses.size())
            if (const auto it = state.rankings.find("lic:" + rules.licenses[i]); it != state.rankings.end())
                rows.assign(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(
                                                                         std::min(it->second.size(), kLicenseRows)));
        // A licence may have a best time but no ranking list. One nameless row then carries the
        // time, because import takes the licence time from the first row. The test on the time
        // leaves out the -1 that import sets for a medal without rows.
        if (rows.empty())
            if (const auto it = progress.licenses().find(license); it != progress.licenses().end() && it->second.time > 0)
                rows.push_back({it->second.time, "", 0, "", 0, ""});
        write_license(out, g + kLicenseBytes * i, progress.medal(license), rows);
    }

    for (std::size_t j = 0; j < kOmbrelPlaces; ++j) {
        const std::size_t at = g + kPlacesAt + kPlaceBytes * j;
        // All records are first set to empty, since the places map holds only the courses that
        // have a result.
        for (std::size_t w = 0; w < 4; ++w) put_le32_at(out, at + 4 * w, kNoTime);
        put_le32_at(out, at + 16, kNoPlace);
    }
    // The count is signed so that a negative level or course from the state fails the range test
    // instead of wrapping to a large index.
    const auto c = static_cast<std::int64_t>(rules.courses.size());
    for (const auto& [key, place] : progress.places()) {
        const auto [level, course] = key;
        if (level < 0 || level > 2 || course < 0 || course >= c) continue;
        const std::int64_t j = level * c + course;
        // Three levels of more than 48 courses do not fit 144 records: with 50 courses, level 2
        // and course 44 give 144, which is dropped.
        if (j > static_cast<std::int64_t>(kOmbrelPlaces) - 1) continue;
        put_le32_at(out, g + kPlacesAt + kPlaceBytes * static_cast<std::size_t>(j) + 16,
                    static_cast<std::uint32_t>(place));
    }

    const auto* trials = time_attack(data);
    // A block belongs to the course at the same position in the list, while the state files it by
    // name. Reordering the course list would therefore reattach the times of existing saves to
    // other courses.
    for (std::size_t k = 0; k < kOmbrelRankings; ++k) {
        const std::vector<RankEntry>* ranking = nullptr;
        if (trials != nullptr && k < trials->size())
            if (const auto it = state.rankings.find("ot:" + (*trials)[k].name);
                it != state.rankings.end() && !it->second.empty())
                ranking = &it->second;
        write_ranking(out, g + kRankingsAt + kRankingBytes * k, ranking, false);
    }

    // A name without a flag, or with one outside the 74 bytes, is left out, so the write stays
    // within the flag block.
    for (const std::string& name : progress.presents())
        if (const auto flag = present_flag(data, name); flag && *flag >= 0 && *flag < static_cast<std::int32_t>(kFlagCount))
            out[g + kFlagsAt + static_cast<std::size_t>(*flag)] = 1;

    put_options(out, g + kOptionsAt, state, data);
    return close_payload(std::move(out), kOmbrelGameDataVersion, ombrel_save_rule(data.gcf_path).header_word);
}

GameState import_ombrel_ps2_save(std::span<const std::uint8_t> bytes, const VxData& data) {
    const std::vector<std::uint8_t> body = open_payload(bytes, kOmbrelGameDataVersion, "GAMEDATA");
    // The header must be complete before the count at 48 can be read.
    if (body.size() <= 303) throw FormatError("GAMEDATA: payload too small");
    const ByteView view(body);
    const std::uint32_t n = view.u32(48);
    // The cap comes before the size test, and that test works in size_t, so a huge count cannot
    // wrap to a small size. Two records need at least 42636 + 1032 = 43668 bytes; a longer body is
    // accepted.
    if (n > kGameDataCars) throw FormatError("GAMEDATA: bad counts");
    if (body.size() < kOmbrelFixedBytes + kGarageCarBytes * std::size_t{n}) throw FormatError("GAMEDATA: payload too small");
    const std::size_t g = garage_end(n);
    const OmbrelRules& rules = data.ombrel_rules;

    VxMode mode = view_of(data);
    GameState& s = mode.state;
    OmbrelState progress = ombrel_of(s);
    s.day = view.u32(0);
    s.races = view.u32(4);
    s.wins = view.u32(12);
    s.credits = view.i64(16);
    s.prize_money = view.i64(24);
    s.distance = static_cast<double>(view.u32(32)) * 2.0;
    s.player = fixed_str(body, 112, 16);
    s.rng = view.u32(204);

    const std::vector<std::string> entries = ombrel_garage_entries(mode);
    for (std::size_t i = 0; i < n; ++i) {
        GarageCar car = read_garage_car(std::span(body).subspan(kHead + kGarageCarBytes * i, kGarageCarBytes), data.db);
        if (i >= entries.size()) continue;
        const std::optional<GarageCar> fresh = ombrel_new_car(mode, entries[i]);
        // A record whose label differs from the entry's new car does not belong to that entry and
        // is dropped.
        if (!fresh || car.label != fresh->label) continue;
        // The text2 name is what saved_cars looks for, so a kept car finds its record again on the
        // next export.
        car.text2 = fresh->text2;
        // A car that is still as new is not stored, since export makes the same one again from
        // ombrel_new_car.
        if (same_car(car, *fresh)) continue;
        car.serial = s.next_serial++;
        // Inserting at the front turns the order round: kept records 0, 1, 2 end up in the garage
        // as 2, 1, 0.
        s.garage.insert(s.garage.begin(), std::move(car));
    }

    for (std::size_t i = 0; i < kOmbrelLicenses; ++i) {
        const std::size_t at = g + kLicenseBytes * i;
        std::vector<RankEntry> rows;
        for (std::size_t k = 0; k < kLicenseRows; ++k) {
            const std::uint32_t ms = view.u32(at + 100 + 4 * k);
            // The first row without a time ends the list, so rows after a gap are not read. Zero
            // is taken as no time as well.
            if (ms == 0 || ms == kNoTime) break;
            RankEntry row;
            row.time = static_cast<double>(ms) / 1000.0;
            row.text2 = fixed_str(body, at + 4 + 16 * k, 16);
            row.value2 = view.u32(at + 124 + 4 * k);
            row.text3 = read_code(body, at + 148 + 32 * k);
            rows.push_back(std::move(row));
        }
        const std::uint32_t medal = view.u32(at);
        // Only 0, 1 and 2 are medals. The value 0xFFFFFFFF and others create no licence entry,
        // though the rows are still kept as a ranking.
        if (medal <= 2) {
            OmbrelState::License& license = s.ombrel_licenses[static_cast<std::int32_t>(i)];
            license.result = static_cast<std::int32_t>(medal);
            // This has to read the first row before the rows are moved into the rankings below.
            license.time = rows.empty() ? -1.0 : rows.front().time;
        }
        if (i < rules.licenses.size() && !rows.empty()) s.rankings["lic:" + rules.licenses[i]] = std::move(rows);
    }

    const std::size_t c = rules.courses.size();
    for (std::size_t level = 0; c >= 1 && level < 3; ++level)
        for (std::size_t course = 0; course < c; ++course) {
            // The index is the one export uses, level times courses plus course, so both must
            // count the same courses.
            const std::size_t j = level * c + course;
            if (j >= kOmbrelPlaces) continue;
            const std::uint32_t place = view.u32(g + kPlacesAt + kPlaceBytes * j + 16);
            if (place < kNoPlace)
                s.ombrel_places[{static_cast<std::int32_t>(level), static_cast<std::int32_t>(course)}] =
                    static_cast<std::int32_t>(place);
        }

    if (const auto* trials = time_attack(data))
        for (std::size_t k = 0; k < kOmbrelRankings && k < trials->size(); ++k) {
            std::vector<RankEntry> ranking = read_ranking(body, g + kRankingsAt + kRankingBytes * k, false, data.db);
            if (!ranking.empty()) s.rankings["ot:" + (*trials)[k].name] = std::move(ranking);
        }

    for (const char* special : kSpecials)
        if (const auto flag = present_flag(data, special); flag && body[g + kFlagsAt + static_cast<std::size_t>(*flag)] != 0)
            progress.presents().insert(special);
    if (const data::Gcf::Section* section = data.gcf.section(15)) {
        const std::size_t count = std::min<std::size_t>(section->entries.size(), kOmbrelKeyFlags);
        // Here the position of an entry in the section is itself the index of its flag byte, with
        // no lookup by name.
        for (std::size_t f = 0; f < count; ++f)
            if (body[g + kFlagsAt + f] != 0) progress.presents().insert(section->entries[f].name);
    }

    // The block is kept raw and at full size, which is the condition put_options sets for writing
    // it back unchanged.
    s.ps2_options.assign(body.begin() + static_cast<std::ptrdiff_t>(g + kOptionsAt),
                         body.begin() + static_cast<std::ptrdiff_t>(g + kOptionsAt + kOptionsBytes));
    // The state is a member of a local object, so without the explicit move the return would copy
    // it.
    return std::move(mode.state);
}

std::vector<std::uint8_t> ombrel_ps2_thumbnail(const GameState& state, const VxData& data) {
    std::vector<std::uint8_t> out(kThumbnailBytes, 0);
    const OmbrelState progress = ombrel_of(state);
    put_le32_at(out, 16, static_cast<std::uint32_t>(ombrel_open_car_count(data, progress)));
    // The completion is a fraction and the field a percentage, so 0.25 is stored as 25.0.
    wrf(out, 28, ombrel_completion(data.ombrel_rules, progress) * 100.0f);
    put_text(out, 40, state.comment, 15);
    return out;
}

// The position in the list is the step number, so the empty strings must stay in place. A region
// without a configuration path counts as the default release.
std::vector<std::string> ombrel_attract_steps(const RegionData& region) {
    const std::string gcf = region.gcf.value_or("");
    if (europe_or_chinese(gcf))
        return {"", "stream/tvcm_VXOJP1.pss", "", "stream/tvcm_VXOJP2.pss", "", "stream/opening.pss"};
    if (gcf == kKoreanGcf && !region.gcfs_per_language) return {"", "", "", "", "stream/opening.pss"};
    return {"", "", "", "stream/opening.pss"};
}

std::pair<std::int64_t, std::int32_t> ombrel_transfer_rule(const RegionData& region) {
    if (region.gcf.value_or("") == kEuropeGcf) return {10000000, 2};
    return {1000000000, 0};
}

// The first number is the release's own region as given by ombrel_transfer_rule, 2 for the
// European release and 0 for the others, so the two functions must be changed together.
std::vector<std::int32_t> ombrel_transfer_regions(const RegionData& region) {
    if (region.gcf.value_or("") == kEuropeGcf) return {2, 1, 0};
    return {0, 1, 2};
}

} // namespace torv::game
