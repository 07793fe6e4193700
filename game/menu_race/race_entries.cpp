#include "engine/base/bytes.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_race/race_natives.h"

namespace kelv::menu {

namespace {

constexpr std::uint32_t kOpponentTable = 38;

} // namespace

// The race file: u32 entry count, 4 unread bytes, 16-byte entries (u32 row id, u32 table
// number, u32 paint number + 1, 4 unread); entries of the opponent table are the entrants.
std::vector<RaceEntry> race_entries(Database& database, const std::string& race) {
    std::vector<RaceEntry> entries;
    const db::Labels* races = database.labels_of(kKindRace);
    const db::Labels* opponents = database.labels_of(kKindEnemyCars);
    if (!database.db || !races || !opponents) return entries;
    const auto id = races->id(race);
    if (!id) return entries;
    std::optional<std::vector<std::uint8_t>> file;
    try {
        file = database.db->race_file(*id);
    } catch (const std::exception&) {
        return entries;
    }
    if (!file || file->size() < 8) return entries;
    const torv::ByteView view(*file);
    const std::uint64_t count = view.u32(0);
    for (std::uint64_t i = 0; i < count && 8 + 16 * (i + 1) <= file->size(); ++i) {
        const std::uint64_t at = 8 + 16 * i;
        if (view.u32(at + 4) != kOpponentTable) continue;
        const std::string* label = opponents->label(view.u32(at));
        entries.push_back({label ? *label : std::string(), static_cast<std::int32_t>(view.u32(at + 8)) - 1});
    }
    return entries;
}

void install_race_classes(Runtime&, const std::shared_ptr<script::Module>&) {}

} // namespace kelv::menu
