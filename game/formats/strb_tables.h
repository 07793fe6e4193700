#pragma once

// The bounded table check of STRB vector movies, shared by the menus' reader and the race's
// reader. Every table is an 8-byte List (u32 offset, u32 count) whose records must lie inside
// the file; what the records decode to is charged to a budget of 64 times the file size, so
// Lists that alias one another (every shape naming one long list, say) cannot make a reader
// decode more than a bounded multiple of what the file holds.
//
// Errors (torv::FormatError): kStrbOutside when records or a blob reach past the end;
// kStrbTooLong when a count is above its limit; the budget message given at construction when
// the budget is spent; "read past end of buffer" for a List or field past the end.
//
// Threads: a StrbTables is one reader's state; nothing is shared.

#include "engine/base/bytes.h"

#include <cstdint>
#include <span>

namespace kelv::formats {

inline constexpr const char* kStrbOutside = "STRB: a table is outside the file";
inline constexpr const char* kStrbTooLong = "STRB: a table is too long";
// The decoded bytes a reader may make, per byte of the file.
inline constexpr std::uint64_t kStrbBudgetFactor = 64;

struct StrbList {
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
};

class StrbTables {
public:
    // `spent` is the message thrown once the budget is spent.
    StrbTables(std::span<const std::uint8_t> bytes, const char* spent);

    const torv::ByteView& view() const { return view_; }
    std::uint64_t left() const { return budget_; }

    // The 8-byte List at `at`.
    StrbList list_at(std::uint64_t at) const;
    // Checks that `count` records of `record` bytes at `offset` lie inside the file and charges
    // `decoded` bytes for each.
    void table(std::uint64_t offset, std::uint64_t count, std::uint64_t record, std::uint64_t decoded);
    // The List at `at` with at most `limit` entries, checked and charged as by `table`.
    StrbList table_at(std::uint64_t at, std::uint64_t record, std::uint64_t limit, std::uint64_t decoded);
    // A string or blob List: its bytes must lie inside the file.
    std::span<const std::uint8_t> blob(StrbList list) const;
    void charge(std::uint64_t bytes);

private:
    torv::ByteView view_;
    std::uint64_t budget_ = 0;
    const char* spent_;
};

} // namespace kelv::formats
