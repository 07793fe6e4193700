#pragma once

// The HUD rows of a shorter edition's disc: "database/racemode_e3.db" lists per HUD mode the
// ids of the detail records that make up its screen, "database/racedetail_e3.db" holds those
// records, each one placed HUD element. Both are VXDT tables (vxdt_table.h).
//
// Mode record, at least 272 bytes: 0 own id (not read), 8 u8 HUD mode, 16 32 × u64 detail ids
// in drawing order, ending at the first id_hash("(Null)") or after 32.
// Detail record, used only when at least 34 bytes: 0 u64 id, 8 u16 part (0: no element, the
// record is skipped), 10 u16 sub, 12 u8 valign, 18 u8 anchor, 24 u16 variant, 26 i16 x,
// 28 i16 y, 30 i16 w, 32 i16 h. Of two records with one id the later wins.
//
// The store is one process-wide map from the mode byte to its rows, without a lock: it is set,
// read and cleared on the race screen's thread only (its first creation alone is guarded). An
// empty store, or a mode the store does not list, answers the built-in rows of the mode.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace torv::race {

enum class HudMode : std::uint8_t {
    Race = 0,
    Endurance = 1,
    License = 2,
    MachineTime = 4,
    FreeRun = 6,
    Battle = 7,
    BattleWide = 8,
    MachineSpeed = 9,
    Replay = 11,
    Demo = 12,
    FreePractice = 13,
    TimeTrial = 14,
    Logger = 15,
};

// The kind of run; values of 8 and above may arrive and are treated as Race by the HUD.
enum class HudRun : std::uint8_t {
    Race = 0,
    TimeTrial = 1,
    FreeRun = 2,
    FreePractice = 3,
    License = 4,
    MachineTime = 5,
    MachineSpeed = 6,
    Battle = 7,
};

enum class HudPlay : std::uint8_t { Live = 0, Replay = 1, Demo = 2 };

// The element a row places.
enum class HudPart : std::uint8_t {
    Position = 1,
    LapCounter = 2,
    Dials = 3,        // sub: dial variant 0 or 1, or 64 for the compact panel
    TyreGauge = 5,
    CentreLine = 6,
    EventLines = 7,
    BestTimes = 8,    // sub: rank 0 to 2
    CourseMap = 9,    // w: scale in percent
    TimeLine = 11,    // sub: a TimeLine
    Steering = 12,
    Pedals = 13,
    RevBar = 16,
    Speed = 18,
    Gear = 19,
    InfoLine = 23,
    CornerMark = 24,
    CaptionBand = 25,
    Title = 26,
};

// The sub of a TimeLine row.
enum class TimeLine : std::uint8_t {
    None = 0,
    LapList = 1,
    Total = 2,
    BestLap = 3,
    LastLap = 4,
    CurrentLap = 5,
    BestTime = 6,
    Record = 7,
    RecordLap = 8,
    Pp = 9,
    RunTime = 10,
    RecordSpeed = 11,
    BestSpeed = 12,
    Fastest = 13,
    TotalTime = 14,
};

inline constexpr std::uint8_t kHudMaxMode = 15;
inline constexpr std::uint8_t kHudAnyPlayer = 127;
inline constexpr int kHudFirstPlayer = -1;
inline constexpr int kHudSecondPlayer = -2;

struct HudModeSelect {
    HudRun run = HudRun::Race;
    std::int32_t laps = 0;       // more than 9 selects the endurance layout
    std::int32_t endurance = 0;  // non-zero selects the endurance layout
    bool wide = false;           // the battle's wide layout
    HudPlay play = HudPlay::Live;
    bool battle_replay = false;  // a battle replay keeps the battle layout
};

// Seven switches, 0 to 6, of the lap events a HUD shows.
struct LapEventRules {
    std::array<bool, 7> on{};

    friend bool operator==(const LapEventRules&, const LapEventRules&) = default;
};

// One placed HUD element on the 640 × 448 console screen.
struct HudRow {
    std::uint8_t part = 0;    // what the element shows
    std::uint8_t sub = 0;     // which variant of the part
    std::uint8_t variant = 0; // display-style filter: 127 always, else drawn when it equals the HUD's style
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t w = 0;       // size in console units, or in percent for scaled parts
    std::int16_t h = 0;
    std::uint8_t anchor = 0;  // bits 0-1: left, right, centre (2 or 3); bit 2: follows the side edge
    std::uint8_t valign = 0;  // bits 0-1: top, bottom, middle (2 or 3)

    friend bool operator==(const HudRow&, const HudRow&) = default;
};

inline constexpr std::uint64_t kHudModeRecordSize = 272;
inline constexpr std::uint64_t kHudDetailRecordSize = 34;
inline constexpr int kHudModeSlots = 32;

// Builds a new store from the two files; true when it replaced the store. Parse errors, a mode
// record shorter than 272 bytes and any other standard exception give false and keep the store.
bool set_hud_tables(std::span<const std::uint8_t> modes, std::span<const std::uint8_t> details);

// Every successful set_hud_tables hands out a new generation (never 0); the store's current one
// is hud_tables_generation() (0 while empty). An owner of a store clears it through
// release_hud_tables(its generation), which leaves a newer owner's store alone.
std::uint64_t hud_tables_generation();
bool release_hud_tables(std::uint64_t generation);

// Empties the store whoever set it (the reset of tests and the tool).
void clear_hud_tables();

// The rows of a mode in table order: the store's list when it holds the mode (an empty list
// too), else the built-in rows (none for 3, 5, 10 and values above 15). Valid until the store
// is next set or cleared.
std::span<const HudRow> hud_layout(HudMode mode);

// The first row of the mode's layout with this part, this sub (any when type is negative) and a
// variant of 127 or player; null when none and for modes above 15. hud_builtin_row looks only at the built-in rows.
const HudRow* hud_row(HudMode mode, HudPart part, int type, int player);
const HudRow* hud_builtin_row(HudMode mode, HudPart part, int type, int player);

// The label of a time line; empty for none, the lap list and values above 14.
std::string_view time_line_label(TimeLine line);

HudMode hud_mode(const HudModeSelect& select);

// 1, 2 or 3 as given, anything else 3.
int lap_list_lines(int lines);

// Values other than live and demo count as replay; unknown runs switch everything off.
LapEventRules lap_event_rules(HudRun run, HudPlay play);

// The view (0 or 1) whose event display or lap list shows the target's events, or -1. The target
// is kHudFirstPlayer, kHudSecondPlayer or a car index; followed is the car a replay follows.
int event_display_of(int target, HudPlay play, int followed);
int lap_list_of(int target, HudPlay play, int followed);

} // namespace torv::race
