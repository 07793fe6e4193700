/*
 * Reads an event's opponent pool and draws computer opponents from it, then maps run kinds to what
 * follows. draw_opponents_with lists the labels, marks those whose car is not offered, lets
 * draw_pool_with choose indices, and turns each index into a label and a colour. Pool positions
 * must stay aligned with the event row throughout, because the same index selects both.
 */
#include "engine/third_game_race/opponent_pool.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "engine/base/vxdt_table.h"

namespace torv::race {

namespace {

constexpr std::size_t kPoolSlots = 32;
// The 32 eight-byte ids starting at byte 16 end exactly here.
constexpr std::size_t kColors = 272;
constexpr std::size_t kRegionByte = 247;
constexpr const char* kNoLabel = "?";

// The id at bytes 8..15 of a link record, or the id unchanged.
std::uint64_t follow(const data::CarDatabase& database, data::TableId table, std::uint64_t id) {
    // Keeping the id when there is no usable link lets a label that already names a later table
    // pass through the chain unchanged.
    const auto r = database.record(table, id);
    if (!r || r->size() < 16) return id;
    return ByteView(*r).u64(8);
}

} // namespace

std::vector<std::string> event_pool(const data::CarDatabase& database, const data::Event& event) {
    std::vector<std::string> pool;
    const ByteView row(event.record);
    for (std::size_t i = 0; i < kPoolSlots; ++i) {
        // Entry i needs bytes up to 24 + 8i, so a short record simply ends the list early.
        if (row.size() < 24 + 8 * i) break;
        const std::uint64_t id = row.u64(16 + 8 * i);
        if (id == db::kDashId) break;
        std::string label = database.names().name(id);
        // An id without a label still takes a place; skipping it would shift every later entry
        // against its colour.
        pool.push_back(label.empty() ? kNoLabel : std::move(label));
    }
    return pool;
}

bool pool_entry_available(const data::CarDatabase& database, const std::string& label) {
    std::uint64_t id = db::id_hash(label);
    id = follow(database, data::TableId::arcade_car, id);
    id = follow(database, data::TableId::car_variant, id);
    const auto car = database.record(data::TableId::car, id);
    if (!car || car->size() <= kRegionByte) return false;
    return data::car_region_offered((*car)[kRegionByte], database.language());
}

// Checked against the 32 slots, not the pool's length, so a slot past the end of the list can
// still have a colour. Index 3 reads bytes 284 to 287.
int pool_color_id(const data::Event& event, int index) {
    if (index < 0 || index >= static_cast<int>(kPoolSlots)) return -1;
    const std::size_t at = kColors + 4 * static_cast<std::size_t>(index);
    if (event.record.size() < at + 4) return -1;
    return static_cast<int>(ByteView(event.record).u32(at));
}

// Draws without repeats while it can: a taken or blocked index moves on to the next free one,
// wrapping round. Once no free entry is left, repeats are allowed and only blocked entries are
// skipped. With three entries, the middle one blocked, and a random of 0.5 each time, the starting
// index is always 1 and the results are 2, 0, 2.
std::vector<int> draw_pool_with(const std::function<float()>& rand01, const std::vector<bool>& blocked, int count) {
    const int n = static_cast<int>(blocked.size());
    std::vector<bool> taken = blocked;
    // Starts at the full pool size, blocked entries included, so with some blocked the first phase
    // ends when the search finds nothing.
    int remaining = n;
    std::vector<int> out;
    if (count > 0) out.reserve(static_cast<std::size_t>(count));
    const auto wrap = [n](int index) { return index >= 0 && index < n ? index : 0; };
    for (int k = 0; k < count; ++k) {
        // Called before any branch, so each draw uses one random value however the search goes.
        int candidate = ps2::to_int(ps2::mul(rand01(), static_cast<float>(n)));
        if (remaining >= 1 && n >= 1) {
            int found = -1;
            for (int j = 0, at = wrap(candidate); j < n; ++j, at = wrap(at + 1))
                if (!taken[static_cast<std::size_t>(at)]) {
                    found = at;
                    break;
                }
            if (found >= 0) {
                taken[static_cast<std::size_t>(found)] = true;
                if (--remaining > 0) {
                    out.push_back(found);
                    continue;
                }
                candidate = found;
            }
        }
        // Setting this to 0 makes the change of phase permanent for the remaining draws.
        remaining = 0;
        // An index outside the pool is passed on as it is; draw_opponents_with turns it into a
        // placeholder label.
        if (candidate < 0 || candidate >= n || !blocked[static_cast<std::size_t>(candidate)]) {
            out.push_back(candidate);
            continue;
        }
        // If every entry is blocked, the loop finds nothing and the drawn index stands.
        int result = candidate;
        for (int j = 0, at = wrap(candidate + 1); j < n; ++j, at = wrap(at + 1))
            if (!blocked[static_cast<std::size_t>(at)]) {
                result = at;
                break;
            }
        out.push_back(result);
    }
    return out;
}

std::vector<std::string> draw_opponents_with(const data::CarDatabase& database, const data::Event& event, int count,
                                             const std::function<float()>& rand01, std::vector<int>* colors) {
    // Cleared before the early return, so an empty pool leaves no stale colours with the caller.
    if (colors) colors->clear();
    const std::vector<std::string> pool = event_pool(database, event);
    std::vector<std::string> out;
    if (pool.empty()) return out;
    std::vector<bool> blocked(pool.size());
    for (std::size_t i = 0; i < pool.size(); ++i) blocked[i] = !pool_entry_available(database, pool[i]);
    for (int index : draw_pool_with(rand01, blocked, count)) {
        // An index past the pool names no label; its colour is still the row's.
        const bool in_pool = index >= 0 && index < static_cast<int>(pool.size());
        out.push_back(in_pool ? pool[static_cast<std::size_t>(index)] : kNoLabel);
        if (colors) colors->push_back(pool_color_id(event, index));
    }
    return out;
}

// Kinds 2 to 5 carry the level on; kinds 0, 6 and 7 carry the value, depending on status. With
// value 3 and status 1, kind 0 gives 0 while kinds 6 and 7 give 3; a negative status gives 0 for
// all three.
PostRun post_run(int kind, const RunOutcome& outcome) {
    switch (kind) {
    case 2:
    case 3:
    case 4: return {0, outcome.level, true};
    case 5: return {0, outcome.level, false};
    case 0: return {outcome.status == 0 ? outcome.value : std::uint8_t{0}, 0, true};
    case 6:
    case 7: return {outcome.status >= 0 ? outcome.value : std::uint8_t{0}, 0, true};
    case 1: return {0, 0, true};
    default: return {0, 0, false};
    }
}

int menu_backdrop(int kind, bool flag) {
    switch (kind) {
    case 2:
    case 3:
    case 4: return 1;
    case 5: return 2;
    case 6:
    case 7:
    case 8: return flag ? 1 : 0;
    default: return 0;
    }
}

bool replay_over(int mode, bool flag) { return mode == 1 && flag; }

} // namespace torv::race
