#include "engine/race_hud/hud_tables.h"

#include "engine/base/bytes.h"
#include "engine/base/vxdt_table.h"

#include <exception>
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
constexpr HudRow kReplay[] = {
    {9, 0, 127, 16, 16, 100, 100, 4, 0},  {2, 0, 127, 615, 48, 0, 0, 0, 0},    {24, 0, 127, 20, 32, 100, 100, 4, 0},
    {23, 0, 0, 16, 290, 300, 100, 4, 2},  {23, 0, 1, 615, 433, 320, 100, 5, 2}, {11, 5, 127, 615, 84, 0, 0, 5, 0},
    {3, 0, 0, 0, 0, 0, 0, 0, 0},          {12, 0, 127, 40, 350, 100, 100, 4, 2}, {5, 0, 127, 20, 435, 0, 0, 4, 1},
    {13, 0, 127, 68, 435, 20, 0, 4, 1},   {26, 0, 127, 320, 160, 500, 0, 2, 0}, {25, 0, 1, 615, 400, 320, 100, 5, 2},
    {7, 0, 127, 320, 130, 400, 0, 2, 0},  {26, 1, 127, 320, 220, 400, 0, 2, 0}, {18, 0, 1, 170, 433, 5, 0, 4, 1},
    {19, 0, 1, 250, 420, 0, 0, 4, 1},     {3, 64, 1, 210, 436, 70, 30, 4, 1},
};
constexpr HudRow kDemo[] = {
    {24, 0, 127, 20, 32, 100, 100, 4, 0}, {25, 0, 127, 610, 425, 570, 100, 5, 0}, {7, 0, 0, 320, 130, 0, 0, 2, 0},
};

// The modes the HUD never asks for (Endurance, FreeRun, Battle, BattleWide, FreePractice,
// TimeTrial, Logger) answer no built-in rows.
std::span<const HudRow> builtin_rows(HudMode mode) {
    switch (mode) {
    case HudMode::Race: return kRace;
    case HudMode::License: return kLicense;
    case HudMode::MachineTime: return kMachineTime;
    case HudMode::MachineSpeed: return kMachineSpeed;
    case HudMode::Replay: return kReplay;
    case HudMode::Demo: return kDemo;
    default: return {};
    }
}

struct Store {
    std::map<std::uint8_t, std::vector<HudRow>> modes;
    std::uint64_t generation = 0;
};

Store& store() {
    static Store instance;
    return instance;
}

std::uint64_t g_last_generation = 0;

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
    for (const auto& record : details.records) by_id[ByteView(record).u64(0)] = record;
    const std::uint64_t end_marker = db::id_hash("(Null)");

    ModeMap out;
    for (const auto& record : modes.records) {
        if (record.size() < kHudModeRecordSize) return std::nullopt;
        const ByteView m(record);
        auto& rows = out[m.u8(8)];
        for (int i = 0; i < kHudModeSlots; ++i) {
            const std::uint64_t id = m.u64(16 + 8 * static_cast<std::uint64_t>(i));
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
        auto built = build(modes, details);
        if (!built) return false;
        Store& s = store();
        s.modes = std::move(*built);
        s.generation = ++g_last_generation;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::uint64_t hud_tables_generation() { return store().generation; }

bool release_hud_tables(std::uint64_t generation) {
    Store& s = store();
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
    if (!s.modes.empty()) {
        const auto found = s.modes.find(static_cast<std::uint8_t>(mode));
        if (found != s.modes.end()) return found->second;
    }
    return builtin_rows(mode);
}

} // namespace torv::race
