/*
 * Feeds hand-built byte buffers to the STRB table reader and checks which tables, lists and blobs
 * it accepts and how its budget runs down, with error_of turning a FormatError into its message
 * and a normal return into "fine" so that both outcomes compare as strings.
 */
#include "game/formats/strb_tables.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kelv::test {
namespace {

using formats::StrbTables;
using Bytes = std::vector<std::uint8_t>;

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "fine";
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }

TEST(StrbTables, ListsTablesAndBlobsAreCheckedAgainstTheFile) {
    Bytes b(64, 0);
    put32(b, 0, 16);
    put32(b, 4, 6); // six 8-byte records at 16: 16 + 48 = 64, the whole file
    put32(b, 8, 60);
    put32(b, 12, 5); // a blob of 5 bytes at 60: one past the end
    StrbTables t(b, "spent");
    const auto list = t.list_at(0);
    EXPECT_EQ(list.offset, 16u);
    EXPECT_EQ(list.count, 6u);
    // The list leaves 48 bytes: six records of 8 fill them exactly, a limit of 5 refuses the
    // count, and records of 9 would need 54.
    EXPECT_EQ(error_of([&] { t.table_at(0, 8, 6, 0); }), "fine");
    EXPECT_EQ(error_of([&] { t.table_at(0, 8, 5, 0); }), formats::kStrbTooLong);
    EXPECT_EQ(error_of([&] { t.table_at(0, 9, 6, 0); }), formats::kStrbOutside);
    EXPECT_EQ(error_of([&] { t.blob(t.list_at(8)); }), formats::kStrbOutside);
    EXPECT_EQ(error_of([&] { t.blob({60, 4}); }), "fine");
    // A list is two 32-bit words, so 56 is the last offset that fits in 64 bytes.
    EXPECT_EQ(error_of([&] { t.list_at(57); }), "read past end of buffer");
    EXPECT_EQ(error_of([&] { t.list_at(56); }), "fine");
    // Counts from 32-bit fields times records cannot wrap round the check.
    EXPECT_EQ(error_of([&] { t.table(16, 0xFFFFFFFFu, 0xFFFFFFFFu, 0); }), formats::kStrbOutside);
}

TEST(StrbTables, TheBudgetIsSixtyFourTimesTheFileAndSpentWithTheGivenMessage) {
    const Bytes b(100, 0);
    StrbTables t(b, "budget gone");
    EXPECT_EQ(t.left(), 6400u);
    // Ten records at a cost of 600 spend 6000 of the 6400, leaving 400 for the next charge to use
    // up exactly.
    EXPECT_EQ(error_of([&] { t.table(0, 10, 10, 600); }), "fine");
    EXPECT_EQ(t.left(), 400u);
    EXPECT_EQ(error_of([&] { t.charge(400); }), "fine");
    EXPECT_EQ(error_of([&] { t.charge(1); }), "budget gone");
}

} // namespace
} // namespace kelv::test
