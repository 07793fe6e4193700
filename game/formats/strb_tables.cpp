/*
 * Reads STRB Lists from a byte view and bounds-checks the tables and blobs they name. Each table
 * then draws its decoded size from one shared budget that only shrinks, while blob() checks the
 * range and charges nothing.
 */
#include "game/formats/strb_tables.h"

#include "engine/base/error.h"

namespace kelv::formats {

StrbTables::StrbTables(std::span<const std::uint8_t> bytes, const char* spent)
    : view_(bytes), budget_(std::uint64_t{bytes.size()} * kStrbBudgetFactor), spent_(spent) {}

StrbList StrbTables::list_at(std::uint64_t at) const {
    view_.need(at, 8);
    return {view_.u32(at), view_.u32(at + 4)};
}

void StrbTables::table(std::uint64_t offset, std::uint64_t count, std::uint64_t record, std::uint64_t decoded) {
    // Counts come from 32-bit fields and records are small, so the products cannot overflow.
    if (!view_.has(offset, count * record)) throw torv::FormatError(kStrbOutside);
    charge(count * decoded);
}

StrbList StrbTables::table_at(std::uint64_t at, std::uint64_t record, std::uint64_t limit, std::uint64_t decoded) {
    const StrbList list = list_at(at);
    if (list.count > limit) throw torv::FormatError(kStrbTooLong);
    // An 8-entry List with 12-byte records needs 96 bytes in the file; at 32 decoded bytes each it
    // costs 256.
    table(list.offset, list.count, record, decoded);
    return list;
}

std::span<const std::uint8_t> StrbTables::blob(StrbList list) const {
    if (!view_.has(list.offset, list.count)) throw torv::FormatError(kStrbOutside);
    return view_.sub(list.offset, list.count);
}

void StrbTables::charge(std::uint64_t bytes) {
    // Tested before subtracting, so the unsigned budget cannot wrap.
    if (bytes > budget_) throw torv::FormatError(spent_);
    budget_ -= bytes;
}

} // namespace kelv::formats
