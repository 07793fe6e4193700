/*
 * Checks bounds-checked byte access with small buffers whose contents and offsets can be worked
 * out by hand. Reads go through ByteView, ByteCursor and the free rd and put functions, and a
 * refused range shows up as a torv::FormatError with a fixed text. The helpers past_end and
 * write_refused turn that exception into a bool, so one line can cover one bad range. The last
 * test covers TextBudget, which charges the texts it reads against a shared allowance.
 */
#include "engine/base/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using torv::ByteCursor;
using torv::ByteView;

namespace {

// Twelve bytes, so offset 12 is the end. The zero at 10 ends the text "ab", and the last byte is
// not zero, so a string starting at 11 has no terminator.
const std::vector<std::uint8_t> kData{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 'a', 'b', 0, 'c'};

// True only for a FormatError with exactly this text. A call that returns, or fails with another
// message, gives false; an exception of another type passes through and fails the test.
bool past_end(auto&& fn) {
    try {
        fn();
    } catch (const torv::FormatError& e) {
        return std::string(e.what()) == "read past end of buffer";
    }
    return false;
}

} // namespace

TEST(Bytes, LittleAndBigEndianReads) {
    ByteView v(kData);
    EXPECT_EQ(v.u8(0), 0x01);
    EXPECT_EQ(v.u16(0), 0x0201);
    EXPECT_EQ(v.u32(1), 0x05040302u);
    EXPECT_EQ(v.u64(0), 0x0807060504030201ull);
    EXPECT_EQ(v.u16be(0), 0x0102);
    EXPECT_EQ(v.u32be(0), 0x01020304u);
    EXPECT_EQ(v.i8(7), 8);
    EXPECT_EQ(torv::byte_swap(std::uint64_t{0x0102030405060708}), 0x0807060504030201ull);
    // The four-byte field holds 'a', 'b', 0, 'c': the text stops at the zero, not at the width of
    // the field.
    EXPECT_EQ(v.text(8, 4), "ab");
    EXPECT_EQ(v.c_string(8), "ab");
}

TEST(Bytes, EveryReadChecksItsRange) {
    ByteView v(kData);
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    EXPECT_TRUE(past_end([&] { v.u8(12); }));
    EXPECT_TRUE(past_end([&] { v.u16(11); }));
    EXPECT_TRUE(past_end([&] { v.u32(9); }));
    EXPECT_TRUE(past_end([&] { v.u64(5); }));
    // Offset plus width wraps around here: huge - 1 plus 4 comes to 2, which would pass a plain
    // comparison with the size. The same goes for 4 plus huge below, which comes to 3.
    EXPECT_TRUE(past_end([&] { v.u32(huge - 1); }));
    EXPECT_TRUE(past_end([&] { v.sub(4, huge); }));
    EXPECT_TRUE(past_end([&] { v.from(13); }));
    EXPECT_TRUE(past_end([&] { v.c_string(11); })); // no terminator before the end
    // The zero at 10 would end the text at once, but the whole field 10 to 12 must lie inside the
    // buffer.
    EXPECT_TRUE(past_end([&] { v.text(10, 3); }));
    EXPECT_NO_THROW(v.u32(8));
    EXPECT_TRUE(v.from(12).empty());
    EXPECT_TRUE(v.has(12, 0));
    EXPECT_FALSE(v.has(huge, 1));
}

TEST(Bytes, CursorMovesOnlyOnSuccess) {
    ByteCursor c{ByteView(kData)};
    EXPECT_EQ(c.u16(), 0x0201);
    EXPECT_EQ(c.u32(), 0x06050403u);
    EXPECT_EQ(c.position(), 6u);
    EXPECT_TRUE(past_end([&] { c.u64(); }));
    EXPECT_EQ(c.position(), 6u);
    // Six bytes are left, so 7 is refused; the skip of 6 that follows reaches the end exactly only
    // if the refused one moved nothing.
    EXPECT_TRUE(past_end([&] { c.skip(7); }));
    c.skip(6);
    EXPECT_EQ(c.remaining(), 0u);
    EXPECT_TRUE(past_end([&] { c.u8(); }));
    EXPECT_TRUE(past_end([&] { c.seek(13); }));
    c.seek(8);
    EXPECT_EQ(c.bytes(2).size(), 2u);
}

TEST(Bytes, MagicAndSingleReads) {
    const std::vector<std::uint8_t> b{'S', 'S', 'h', 'd', 0x01, 0x02, 0x03};
    EXPECT_TRUE(torv::has_magic(b, "SShd"));
    EXPECT_TRUE(torv::has_magic(b, ""));
    EXPECT_FALSE(torv::has_magic(b, "SSbd"));
    EXPECT_TRUE(torv::has_magic(std::span(b).first(3), "SSh"));
    EXPECT_FALSE(torv::has_magic(std::span(b).first(3), "SShd"));
    EXPECT_FALSE(torv::has_magic({}, "S"));
    EXPECT_EQ(torv::rd32(b, 3), 0x03020164u);
    EXPECT_EQ(torv::rd16(b, 5), 0x0302u);
    EXPECT_TRUE(past_end([&] { torv::rd32(b, 4); }));
    EXPECT_TRUE(past_end([&] { torv::rd16(b, 6); }));
    // Cut to 32 bits this offset would be 0 and the read would succeed.
    EXPECT_TRUE(past_end([&] { torv::rd16(b, 1ull << 40); }));
}

TEST(Bytes, Writers) {
    std::vector<std::uint8_t> out;
    torv::put_u16(out, 0x0201);
    torv::put_u32(out, 0x06050403);
    torv::put_u64(out, 0x0e0d0c0b0a090807ull);
    ASSERT_EQ(out.size(), 14u);
    // The three values hold the bytes 1 to 14 in little-endian order, so a swapped or missing byte
    // shows at its index.
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i + 1);
}

namespace {

// Writes one value of the given width at an offset; true when it threw the write error.
bool write_refused(std::vector<std::uint8_t>& bytes, int width, std::uint64_t offset) {
    try {
        if (width == 2) torv::put_le16_at(bytes, offset, 0xBBAA);
        else if (width == 4) torv::put_le32_at(bytes, offset, 0xDDCCBBAAu);
        else torv::put_le64_at(bytes, offset, 0x1122334455667788ull);
    } catch (const torv::FormatError& e) {
        return std::string(e.what()) == "write past end of buffer";
    }
    return false;
}

} // namespace

TEST(Bytes, InPlaceWritersAreLittleEndianAndReadBack) {
    // The writes cover bytes 1 to 14 without a gap; the 0xEE at both ends shows that none of them
    // spills over.
    std::vector<std::uint8_t> bytes(16, 0xEE);
    torv::put_le16_at(bytes, 1, 0x0201);
    torv::put_le32_at(bytes, 3, 0x06050403u);
    torv::put_le64_at(bytes, 7, 0x0e0d0c0b0a090807ull);
    const std::vector<std::uint8_t> want{0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xEE};
    EXPECT_EQ(bytes, want);
    const ByteView view(bytes);
    EXPECT_EQ(view.u16(1), 0x0201);
    EXPECT_EQ(view.u32(3), 0x06050403u);
    EXPECT_EQ(view.u64(7), 0x0e0d0c0b0a090807ull);
}

TEST(Bytes, InPlaceWritersCheckTheirRangeAndLeaveTheBytesOnRefusal) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        int width;
        std::uint64_t offset;
        bool fits;
    };
    // With ten bytes the last offset that fits is 10 minus the width: 8, 6 and 2. The offsets near
    // kMax wrap when the width is added, as kMax - 7 plus 8 gives 0.
    const Case cases[] = {
        {2, 0, true},        {2, 8, true},         {2, 9, false},       {2, 10, false},
        {4, 6, true},        {4, 7, false},        {8, 2, true},        {8, 3, false},
        {2, kMax, false},    {4, kMax - 1, false}, {8, kMax - 7, false}, {4, kMax - 3, false},
        {8, std::uint64_t{1} << 63, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(10, 0xEE);
        const bool refused = write_refused(bytes, c.width, c.offset);
        EXPECT_EQ(refused, !c.fits) << "width " << c.width << " at " << c.offset;
        if (c.fits) {
            EXPECT_EQ(bytes[c.offset], c.width == 8 ? 0x88 : 0xAA) << c.offset; // lowest byte first
            // The other fitting cases but {2, 0} end exactly at byte 10 and have no byte after
            // them to look at.
            if (c.offset + c.width < bytes.size()) {
                EXPECT_EQ(bytes[c.offset + c.width], 0xEE);
            }
        } else {
            EXPECT_EQ(bytes, std::vector<std::uint8_t>(10, 0xEE)) << "width " << c.width << " at " << c.offset;
        }
    }
    std::vector<std::uint8_t> empty;
    EXPECT_TRUE(write_refused(empty, 2, 0));
    EXPECT_TRUE(write_refused(empty, 4, 0));
}

TEST(Bytes, TextBudgetRefusesTextsPastWhatIsLeftAndReadsNoFurther) {
    const std::vector<std::uint8_t> data = {'a', 'b', 'c', 0, 'd', 'e', 'f', 'g', 'h'};
    const torv::ByteView v(data);
    torv::TextBudget budget(5, "too much");
    // The terminator is not charged: "abc" takes 3 of 5, and "bc" then takes the remaining 2.
    EXPECT_EQ(budget.text(v, 0, 9), "abc");
    EXPECT_EQ(budget.left(), 2u);
    EXPECT_EQ(budget.text(v, 1, 8), "bc");
    EXPECT_EQ(budget.left(), 0u);
    // An empty text still fits an empty budget.
    EXPECT_EQ(budget.text(v, 3, 6), "");
    try {
        (void)budget.text(v, 4, 5);
        FAIL() << "a text past the budget was taken";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "too much");
    }
    // A refused text leaves the budget as it was.
    EXPECT_EQ(budget.left(), 0u);

    // The read stops one byte past the budget: a text running to the end of a short view is
    // refused as too much, not as a read past the end.
    torv::TextBudget small(2, "too much");
    try {
        (void)small.text(v, 4, 5);
        FAIL();
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "too much");
    }
    torv::TextBudget spent(10, "too much");
    // Spending exactly what is left is allowed; one more is refused.
    spent.spend(10);
    EXPECT_THROW(spent.spend(1), torv::FormatError);
}
