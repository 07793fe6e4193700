/*
 * Answers where HUD elements go, from rows loaded out of two database tables or, for a mode those
 * do not list, from the constant rows below. A load joins mode records to detail records by id and
 * moves the finished map into one process-wide store under a fresh generation number. Lookups
 * choose a layout by mode and take the first fitting row, so row order matters. Row pointers from
 * a loaded layout dangle after the next successful load or clear. The functions at the end keep no
 * state and turn run, play and target values into a mode, event switches or a view index.
 */
#include "engine/race_hud/hud_tables.h"

#include "engine/base/bytes.h"
#include "engine/base/vxdt_table.h"

#include <array>
#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace torv::race {
namespace {

// part, sub, variant, x, y, w, h, anchor, valign
constexpr HudRow kRace[] = {
    {1, 0, 127, 40, 64, 100, 100, 4, 0},  {2, 0, 127, 615, 48, 0, 0, 5, 0},   {6, 0, 127, 320, 305, 0, 0, 2, 2},
    {7, 0, 127, 320, 130, 0, 0, 2, 2},    {9, 100, 127, 16, 80, 100, 100, 4, 0}, {11, 3, 127, 615, 84, 0, 0, 5, 0},
    {3, 0, 0, 0, 0, 0, 0, 0, 0},          {3, 1, 1, 0, 0, 0, 0, 0, 0},        {26, 0, 127, 320, 160, 500, 0, 2, 0},
    {5, 0, 127, 20, 435, 0, 0, 4, 1},     {11, 4, 127, 615, 112, 0, 0, 5, 0}, {11, 5, 127, 615, 140, 0, 0, 5, 0},
};
// The three rows of part 8 differ in sub 0 to 2, so a lookup needs the rank as its type; a
// negative type stops at sub 0, the first one listed.
constexpr HudRow kLicense[] = {
    {11, 3, 127, 615, 84, 0, 0, 5, 0},    {11, 10, 127, 615, 112, 0, 0, 5, 0}, {3, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 1, 1, 0, 0, 0, 0, 0, 0},          {9, 0, 127, 16, 32, 100, 100, 4, 0}, {8, 0, 127, 615, 140, 8, -7, 5, 0},
    {8, 1, 127, 615, 168, 8, -7, 5, 0},   {8, 2, 127, 615, 196, 8, -7, 5, 0},  {26, 0, 127, 320, 160, 500, 0, 2, 0},
    {7, 0, 127, 320, 130, 0, 0, 2, 0},
};
constexpr HudRow kMachineTime[] = {
    {3, 0, 0, 0, 0, 0, 0, 0, 0},          {3, 1, 1, 0, 0, 0, 0, 0, 0},         {9, 0, 127, 16, 16, 100, 100, 4, 0},
    {11, 6, 127, 615, 84, 0, 0, 5, 0},    {11, 10, 127, 615, 112, 0, 0, 5, 0}, {6, 0, 127, 320, 305, 0, 0, 2, 2},
    {7, 0, 127, 320, 130, 0, 0, 2, 2},    {26, 0, 127, 320, 160, 480, 0, 2, 0},
};
constexpr HudRow kMachineSpeed[] = {
    {3, 0, 0, 0, 0, 0, 0, 0, 0},          {3, 1, 1, 0, 0, 0, 0, 0, 0},         {9, 100, 127, 16, 16, 100, 100, 4, 0},
    {5, 0, 127, 20, 435, 0, 0, 4, 1},     {11, 11, 127, 615, 84, 0, 0, 5, 0},  {11, 12, 127, 615, 112, 0, 0, 5, 0},
    {26, 0, 127, 320, 160, 400, 0, 2, 0},
};
// The two rows of part 23 are told apart by variant: player 0 gets (16, 290), player 1 gets (615,
// 433), and player 2 finds no row.
constexpr HudRow kReplay[] = {
    {9, 0, 127, 16, 16, 100, 100, 4, 0},  {2, 0, 127, 615, 48, 0, 0, 0, 0},    {24, 0, 127, 20, 32, 100, 100, 4, 0},
    {23, 0, 0, 16, 290, 300, 100, 4, 2},  {23, 0, 1, 615, 433, 320, 100, 5, 2}, {11, 5, 127, 615, 84, 0, 0, 5, 0},
    {3, 0, 0, 0, 0, 0, 0, 0, 0},          {12, 0, 127, 40, 350, 100, 100, 4, 2}, {5, 0, 127, 20, 435, 0, 0, 4, 1},
    {13, 0, 127, 68, 435, 20, 0, 4, 1},   {26, 0, 127, 320, 160, 500, 0, 2, 0}, {25, 0, 1, 615, 400, 320, 100, 5, 2},
    {7, 0, 127, 320, 130, 400, 0, 2, 0},  {26, 1, 127, 320, 220, 400, 0, 2, 0}, {18, 0, 1, 170, 433, 5, 0, 4, 1},
    {19, 0, 1, 250, 420, 0, 0, 4, 1},     {3, 64, 1, 210, 436, 70, 30, 4, 1},
};
// The row of part 7 has variant 0, not 127, so a lookup for player 1 gives null here.
constexpr HudRow kDemo[] = {
    {24, 0, 127, 20, 32, 100, 100, 4, 0}, {25, 0, 127, 610, 425, 570, 100, 5, 0}, {7, 0, 0, 320, 130, 0, 0, 2, 0},
};

constexpr HudRow kEndurance[] = {
    {11, 2, 127, 615, 84, 0, 0, 5, 0},    {11, 3, 127, 615, 112, 0, 0, 5, 0},  {11, 1, 127, 615, 140, 0, 0, 5, 0},
    {11, 5, 127, 615, 216, 0, 0, 5, 0},   {3, 0, 0, 0, 0, 0, 0, 0, 0},         {3, 1, 1, 0, 0, 0, 0, 0, 0},
    {9, 0, 127, 16, 96, 100, 100, 4, 0},  {1, 0, 127, 40, 60, 100, 100, 0, 0}, {2, 0, 127, 615, 48, 0, 0, 0, 0},
    {6, 0, 127, 320, 305, 0, 0, 2, 2},    {7, 0, 127, 320, 130, 320, 0, 2, 2}, {26, 0, 127, 320, 160, 400, 0, 2, 0},
    {5, 0, 127, 20, 435, 100, 100, 4, 1},
};
constexpr HudRow kFreeRun[] = {
    {3, 0, 0, 0, 0, 0, 0, 0, 0},          {3, 1, 1, 0, 0, 0, 0, 0, 0},         {9, 0, 127, 16, 16, 100, 100, 4, 0},
    {2, 0, 127, 615, 48, 0, 0, 5, 0},     {11, 8, 127, 615, 84, 0, 0, 5, 2},   {11, 3, 127, 615, 112, 0, 0, 5, 2},
    {11, 1, 127, 615, 140, 0, 0, 5, 2},   {11, 5, 127, 615, 216, 0, 0, 5, 2},  {6, 0, 127, 320, 305, 0, 0, 2, 2},
    {7, 0, 127, 320, 130, 400, 0, 2, 2},  {26, 0, 127, 320, 160, 500, 0, 2, 0}, {5, 0, 127, 20, 435, 0, 0, 4, 1},
};
// No anchor in the two battle layouts has bit 2 set, unlike most other layouts, so these elements
// do not follow the side edge.
constexpr HudRow kBattle[] = {
    {1, 0, 127, 24, 48, 80, 80, 0, 0},    {2, 0, 127, 615, 36, 0, 0, 1, 0},    {6, 0, 127, 320, 200, 0, 0, 2, 2},
    {7, 0, 127, 320, 75, 320, 0, 2, 2},   {9, 0, 127, 16, 80, 70, 70, 0, 0},   {18, 0, 127, 440, 210, 3, 0, 1, 1},
    {16, 0, 127, 605, 208, 48, 25, 1, 1}, {19, 0, 127, 520, 195, 0, 0, 1, 2},  {3, 64, 127, 610, 211, 128, 31, 1, 1},
    {11, 13, 127, 615, 64, 0, 0, 1, 2},   {11, 4, 127, 615, 88, 0, 0, 1, 2},   {11, 5, 127, 615, 112, 0, 0, 1, 2},
    {26, 0, 127, 320, 120, 0, 0, 2, 2},   {12, 0, 127, 150, 188, 0, 0, 0, 1},  {5, 0, 127, 20, 212, 0, 0, 0, 1},
    {13, 0, 127, 68, 212, 20, 0, 0, 1},
};
// There is no row of part 3 here, so a dial lookup in this mode gives null, while kBattle answers
// it with the compact panel, sub 64.
constexpr HudRow kBattleWide[] = {
    {1, 0, 127, 16, 60, 80, 80, 0, 0},    {2, 0, 127, 310, 60, 0, 0, 1, 0},    {6, 0, 127, 213, 384, 0, 0, 2, 2},
    {7, 0, 127, 213, 165, 384, 0, 2, 2},  {9, 0, 127, 10, 105, 70, 70, 0, 0},  {18, 0, 127, 220, 435, 3, 0, 1, 1},
    {16, 0, 127, 413, 435, 65, 25, 1, 1}, {19, 0, 127, 313, 422, 0, 0, 1, 2},  {11, 13, 127, 413, 96, 0, 0, 1, 2},
    {11, 4, 127, 413, 120, 0, 0, 1, 2},   {11, 5, 127, 413, 144, 0, 0, 1, 2},  {26, 0, 127, 213, 210, 360, 0, 2, 2},
    {12, 0, 127, 40, 307, 0, 0, 0, 1},    {5, 0, 127, 20, 392, 0, 0, 0, 1},    {13, 0, 127, 68, 392, 20, 0, 0, 1},
};
constexpr HudRow kFreePractice[] = {
    {3, 0, 0, 0, 0, 0, 0, 0, 0},          {3, 1, 1, 0, 0, 0, 0, 0, 0},          {1, 0, 127, 40, 60, 100, 100, 4, 0},
    {2, 0, 127, 615, 48, 0, 0, 5, 0},     {11, 9, 127, 615, 84, -99, -4, 5, 2}, {11, 3, 127, 615, 112, 0, 0, 5, 0},
    {11, 1, 127, 615, 140, 0, 0, 5, 0},   {11, 5, 127, 615, 216, 0, 0, 5, 0},   {9, 0, 127, 16, 96, 100, 100, 4, 0},
    {6, 0, 127, 320, 305, 0, 0, 2, 2},    {7, 0, 127, 320, 130, 0, 0, 2, 2},    {26, 0, 127, 320, 150, 480, 0, 2, 2},
    {5, 0, 127, 20, 435, 0, 0, 4, 1},     {26, 1, 127, 320, 220, 400, 0, 2, 2},
};
constexpr HudRow kTimeTrial[] = {
    {3, 0, 0, 0, 0, 0, 0, 0, 0},          {3, 1, 1, 0, 0, 0, 0, 0, 0},         {9, 0, 127, 16, 32, 100, 100, 4, 0},
    {2, 0, 127, 615, 48, 0, 0, 5, 0},     {11, 3, 127, 615, 84, 0, 0, 5, 0},   {11, 14, 127, 615, 112, 0, 0, 5, 0},
    {6, 0, 127, 320, 305, 0, 0, 2, 2},    {7, 0, 127, 320, 130, 0, 0, 2, 2},   {26, 0, 127, 320, 160, 500, 0, 2, 0},
    {5, 0, 127, 20, 435, 0, 0, 4, 1},
};
// hud_mode does not return Logger; this layout is reached by passing that mode directly.
constexpr HudRow kLogger[] = {
    {12, 0, 127, 42, 70, 100, 100, 0, 1}, {16, 0, 127, 24, 200, 48, 25, 0, 0}, {13, 0, 127, 24, 150, 20, 100, 0, 1},
    {19, 1, 127, 44, 180, 0, 0, 0, 0},
};

// Modes 3, 5, 10 and values above 15 have no built-in rows.
std::span<const HudRow> builtin_rows(HudMode mode) {
    // The arrays have static storage, so these spans, unlike those into the store, stay valid for
    // the whole run.
    switch (mode) {
    case HudMode::Race: return kRace;
    case HudMode::Endurance: return kEndurance;
    case HudMode::License: return kLicense;
    case HudMode::MachineTime: return kMachineTime;
    case HudMode::FreeRun: return kFreeRun;
    case HudMode::Battle: return kBattle;
    case HudMode::BattleWide: return kBattleWide;
    case HudMode::MachineSpeed: return kMachineSpeed;
    case HudMode::Replay: return kReplay;
    case HudMode::Demo: return kDemo;
    case HudMode::FreePractice: return kFreePractice;
    case HudMode::TimeTrial: return kTimeTrial;
    case HudMode::Logger: return kLogger;
    default: return {};
    }
}

// The generation is 0 before the first load and after a clear; a successful load makes it non-zero
// even if the mode table had no records.
struct Store {
    std::map<std::uint8_t, std::vector<HudRow>> modes;
    std::uint64_t generation = 0;
};

// The store is created on first use, so it does not depend on the initialisation order of other
// globals.
Store& store() {
    static Store instance;
    return instance;
}

// Kept outside the store so that a clear does not rewind it: after load 1, clear and load 2, an
// owner still holding 1 cannot release the second store.
std::uint64_t g_last_generation = 0;

// Needs at least 34 bytes, which the caller checks: the last field read is the i16 at 32. The
// 16-bit part, sub and variant keep their low byte.
HudRow row_of(const ByteView& d) {
    HudRow row;
    row.part = static_cast<std::uint8_t>(d.u16(8));
    row.sub = static_cast<std::uint8_t>(d.u16(10));
    row.valign = d.u8(12);
    row.anchor = d.u8(18);
    row.variant = static_cast<std::uint8_t>(d.u16(24));
    row.x = d.i16(26);
    row.y = d.i16(28);
    row.w = d.i16(30);
    row.h = d.i16(32);
    return row;
}

using ModeMap = std::map<std::uint8_t, std::vector<HudRow>>;

// Nothing when a mode record is too short; parse errors throw.
std::optional<ModeMap> build(std::span<const std::uint8_t> modes_bytes,
                             std::span<const std::uint8_t> details_bytes) {
    const db::Table modes = db::Table::parse(modes_bytes);
    const db::Table details = db::Table::parse(details_bytes);
    std::unordered_map<std::uint64_t, std::span<const std::uint8_t>> by_id;
    by_id.reserve(details.records.size());
    // Assigning through the index lets a later record replace an earlier one with the same id. The
    // map holds spans, not copies, so the records must outlive the loop below.
    for (const auto& record : details.records) by_id[ByteView(record).u64(0)] = record;
    const std::uint64_t end_marker = db::id_hash("(Null)");

    ModeMap out;
    for (const auto& record : modes.records) {
        // One short mode record rejects the whole load, whereas a bad detail record below costs
        // just its own element.
        if (record.size() < kHudModeRecordSize) return std::nullopt;
        const ByteView m(record);
        // The index creates the entry at once, so a mode whose slots yield nothing is still
        // listed, with an empty layout that hides the built-in rows. A second record for the same
        // mode appends to the first one's rows.
        auto& rows = out[m.u8(8)];
        for (int i = 0; i < kHudModeSlots; ++i) {
            // The last slot, 31, starts at 16 + 248 = 264 and ends at 272, exactly the record size
            // checked above.
            const std::uint64_t id = m.u64(16 + 8 * static_cast<std::uint64_t>(i));
            // The marker ends the list, so ids after it are ignored; it is tested before the
            // lookup, which would otherwise skip it as an unknown id and go on.
            if (id == end_marker) break;
            const auto found = by_id.find(id);
            if (found == by_id.end() || found->second.size() < kHudDetailRecordSize) continue;
            const ByteView d(found->second);
            if (d.u16(8) == 0) continue;
            rows.push_back(row_of(d));
        }
    }
    return out;
}

} // namespace

bool set_hud_tables(std::span<const std::uint8_t> modes, std::span<const std::uint8_t> details) {
    try {
        // The new map is built completely in a local first; a throw or a rejected record therefore
        // leaves the current store and its generation as they were.
        auto built = build(modes, details);
        if (!built) return false;
        Store& s = store();
        s.modes = std::move(*built);
        // The increment comes first, so the first load gets 1 and 0 stays free to mean an empty
        // store.
        s.generation = ++g_last_generation;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::uint64_t hud_tables_generation() { return store().generation; }

bool release_hud_tables(std::uint64_t generation) {
    Store& s = store();
    // Generation 0 is refused explicitly, so an owner whose load failed can pass its 0 without
    // effect. A stale number is refused because a later load has changed the store's.
    if (generation == 0 || s.generation != generation) return false;
    clear_hud_tables();
    return true;
}

void clear_hud_tables() {
    Store& s = store();
    s.modes.clear();
    s.generation = 0;
}

std::span<const HudRow> hud_layout(HudMode mode) {
    const Store& s = store();
    // The fallback works per mode: a store that lists just mode 0 still answers mode 7 with
    // kBattle.
    if (!s.modes.empty()) {
        const auto found = s.modes.find(static_cast<std::uint8_t>(mode));
        if (found != s.modes.end()) return found->second;
    }
    return builtin_rows(mode);
}

namespace {

const HudRow* find_row(std::span<const HudRow> rows, HudPart part, int type, int player) {
    // Negative players are turned away before the scan, so even rows with variant 127 do not match
    // them; kHudFirstPlayer and kHudSecondPlayer are therefore no valid argument here.
    if (player < 0) return nullptr;
    for (const HudRow& row : rows) {
        if (row.part != static_cast<std::uint8_t>(part)) continue;
        if (type >= 0 && row.sub != type) continue;
        // The first fit wins. In kRace, part 3 with a negative type gives sub 0 for player 0, sub
        // 1 for player 1 and null for player 2.
        if (row.variant == kHudAnyPlayer || row.variant == player) return &row;
    }
    return nullptr;
}

} // namespace

const HudRow* hud_row(HudMode mode, HudPart part, int type, int player) {
    // The enum can hold any byte. hud_layout would return a loaded layout for mode 16, but this
    // lookup stops at 15.
    if (static_cast<std::uint8_t>(mode) > kHudMaxMode) return nullptr;
    return find_row(hud_layout(mode), part, type, player);
}

const HudRow* hud_builtin_row(HudMode mode, HudPart part, int type, int player) {
    if (static_cast<std::uint8_t>(mode) > kHudMaxMode) return nullptr;
    return find_row(builtin_rows(mode), part, type, player);
}

std::string_view time_line_label(TimeLine line) {
    // Indexed by the TimeLine value, so the order must follow the enum: 9 gives "P.P." and 13
    // gives "Fastest".
    static constexpr std::string_view kLabels[] = {
        "", "", "Total", "Best", "Last", "Lap", "Best", "Record", "Record Lap", "P.P.", "Time", "Record", "Best",
        "Fastest", "Time",
    };
    const auto i = static_cast<std::size_t>(line);
    return i < std::size(kLabels) ? kLabels[i] : std::string_view{};
}

HudMode hud_mode(const HudModeSelect& s) {
    // Battles are settled first, so lap count and endurance have no say in them, and a battle demo
    // keeps a battle layout instead of Demo.
    if (s.run == HudRun::Battle) {
        if (s.play == HudPlay::Replay && !s.battle_replay) return HudMode::Replay;
        return s.wide ? HudMode::BattleWide : HudMode::Battle;
    }
    if (s.play == HudPlay::Replay) return HudMode::Replay;
    if (s.play == HudPlay::Demo) return HudMode::Demo;
    // Tested before the lap count, so a free practice of 20 laps keeps its own layout.
    if (s.run == HudRun::FreePractice) return HudMode::FreePractice;
    // Takes precedence over the remaining runs: a time trial of 9 laps gets TimeTrial, one of 10
    // gets Endurance.
    if (s.laps > 9 || s.endurance != 0) return HudMode::Endurance;
    switch (s.run) {
    case HudRun::TimeTrial: return HudMode::TimeTrial;
    case HudRun::FreeRun: return HudMode::FreeRun;
    case HudRun::License: return HudMode::License;
    case HudRun::MachineTime: return HudMode::MachineTime;
    case HudRun::MachineSpeed: return HudMode::MachineSpeed;
    default: return HudMode::Race;
    }
}

int lap_list_lines(int lines) { return lines >= 1 && lines <= 3 ? lines : 3; }

LapEventRules lap_event_rules(HudRun run, HudPlay play) {
    using Row = std::array<bool, 7>;
    // Both rows are indexed by switch number. Replay is not simply a subset of live: a license
    // replay turns on switch 5, which is off when live.
    struct Entry {
        Row live;
        Row replay;
    };
    static constexpr Entry kRace{{1, 1, 1, 0, 1, 0, 0}, {1, 1, 1, 0, 0, 0, 0}};
    static constexpr Entry kTimed{{1, 1, 0, 1, 1, 0, 0}, {1, 1, 0, 0, 0, 0, 0}};
    static constexpr Entry kLicenseRules{{0, 1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 1, 0}};
    static constexpr Entry kMachineTimeRules{{1, 1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0}};
    static constexpr Entry kMachineSpeedRules{{0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 1}};
    const Entry* entry = nullptr;
    switch (run) {
    case HudRun::Race:
    case HudRun::Battle: entry = &kRace; break;
    case HudRun::TimeTrial:
    case HudRun::FreeRun:
    case HudRun::FreePractice: entry = &kTimed; break;
    case HudRun::License: entry = &kLicenseRules; break;
    case HudRun::MachineTime: entry = &kMachineTimeRules; break;
    case HudRun::MachineSpeed: entry = &kMachineSpeedRules; break;
    default: return {};
    }
    // A demo shows no lap events whatever the run is.
    if (play == HudPlay::Demo) return {};
    return {play == HudPlay::Live ? entry->live : entry->replay};
}

int event_display_of(int target, HudPlay play, int followed) {
    // In a replay the player constants have no special meaning; the target is compared with the
    // followed car. With car 3 followed, target 3 gives 0 and target 4 gives -1.
    if (play == HudPlay::Replay) return target == followed ? 0 : -1;
    if (target == kHudFirstPlayer) return 0;
    if (target == kHudSecondPlayer) return 1;
    return -1;
}

int lap_list_of(int target, HudPlay play, int followed) {
    // Tested before the replay case, unlike in event_display_of: in a replay following car 3,
    // kHudSecondPlayer gives lap list 1 here but event display -1 there.
    if (target == kHudSecondPlayer) return 1;
    if (play == HudPlay::Replay) return target == followed ? 0 : -1;
    return target == kHudFirstPlayer ? 0 : -1;
}

} // namespace torv::race
