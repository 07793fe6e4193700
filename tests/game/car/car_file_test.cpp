// CAR4 headers and paints applied to body model sets.

#include "game/car/car_file.h"

#include "tests/support/car_file_builder.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

namespace kelv::car {
namespace {

using test::car_file;
using test::model_set;
using test::paint_block;

// A view, not a copy: the string must outlive the span. A temporary such as block.substr(0, 32)
// lasts until the end of the full expression, long enough for a direct call.
std::span<const std::uint8_t> span_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string text_of(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Gives the message of a FormatError, or an empty string if parsing succeeds, so a case that
// should pass lists "" as its error. Other exception types are not caught and fail the test.
std::string parse_error(const std::string& bytes) {
    try {
        CarFile::parse(span_of(bytes));
        return "";
    } catch (const torv::FormatError& e) {
        return e.what();
    }
}

// Header slot numbers, used as keys in the map given to car_file.
constexpr int kBody = 2, kPaint = 3, kWheel = 4, kFrontTire = 7, kRearTire = 8;

TEST(CarFile, HeaderChecks) {
    const std::string set = model_set(128);
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    std::string short_file = car_file({{kBody, 64}}, set).substr(0, 63);
    std::string wrong_magic = car_file({{kBody, 64}}, set);
    wrong_magic[3] = '5';
    // The set is 128 bytes behind a 64-byte header. Offset 192 is the end of the file, and 65
    // leaves 127 bytes, one too few for a set. The bad rear tyre is reported although the body is
    // missing too, so the parts are checked before the body is asked for.
    const std::vector<Case> cases = {
        {"63 bytes", short_file, "not a CAR4 car file"},
        {"wrong magic", wrong_magic, "not a CAR4 car file"},
        {"body only", car_file({{kBody, 64}}, set), ""},
        {"body at the end", car_file({{kBody, 64 + 128}}, set), "CAR4: a part is not a model set"},
        {"body past the end", car_file({{kBody, 1000}}, set), "CAR4: a part is not a model set"},
        {"body too short for a set", car_file({{kBody, 65}}, set), "CAR4: a part is not a model set"},
        {"no body", car_file({{kPaint, 64}}, set), "CAR4: no body"},
        {"bad rear tyre without body", car_file({{kRearTire, 64}}, std::string(128, 'x')), "CAR4: a part is not a model set"},
        {"bad wheel", car_file({{kBody, 64}, {kWheel, 70}}, set), "CAR4: a part is not a model set"},
        {"tyres", car_file({{kBody, 64}, {kFrontTire, 64}, {kRearTire, 64}}, set), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.bytes), c.error) << c.name;

    // Each slot holds its own number, so a field read from the wrong slot shows. Paint 4 and
    // driver 10 don't point at model sets and still parse: those offsets are not checked here.
    const std::string full = car_file({{0, 1}, {1, 2}, {kBody, 64}, {kPaint, 4}, {5, 6}, {6, 7}, {9, 10}}, set);
    const CarFile car = CarFile::parse(span_of(full));
    EXPECT_EQ(car.info, 1u);
    EXPECT_EQ(car.extra1, 2u);
    EXPECT_EQ(car.body, 64u);
    EXPECT_EQ(car.paint, 4u);
    EXPECT_EQ(car.extra2, 6u);
    EXPECT_EQ(car.extra3, 7u);
    EXPECT_EQ(car.driver, 10u);
}

TEST(PaintCount, NeedsAFullHeader) {
    // The count comes from the 32-byte header alone, so a block cut right behind it still says 3.
    // One byte less or a wrong magic gives 0, not an error.
    std::string block = paint_block({{{0, "a"}}, {{0, "b"}}, {{0, "c"}}});
    EXPECT_EQ(paint_count(span_of(block)), 3u);
    EXPECT_EQ(paint_count(span_of(block.substr(0, 32))), 3u);
    EXPECT_EQ(paint_count(span_of(block.substr(0, 31))), 0u);
    block[0] = 'p';
    EXPECT_EQ(paint_count(span_of(block)), 0u);
}

TEST(ApplyPaint, PatchesTheDeclaredSetOnly) {
    // The set declares 200 bytes; the 50 after it belong to the next part.
    const std::string body = model_set(200, '.') + std::string(50, '#');
    // The patches of paint 0 overlap and go on in order: RED fills 130 to 132, then ed! covers 131
    // to 133, leaving Red!. In reverse order the result would be RED!.
    const std::string paints = paint_block({{{130, "RED"}, {131, "ed!"}}, {{192, "1234"}, {196, "5678"}}});
    std::string want0 = model_set(200, '.');
    want0.replace(130, 4, "Red!");
    EXPECT_EQ(text_of(apply_paint(span_of(body), span_of(paints), 0)), want0);
    std::string want1 = model_set(200, '.');
    want1.replace(192, 8, "12345678"); // ends on the set's last byte
    EXPECT_EQ(text_of(apply_paint(span_of(body), span_of(paints), 1)), want1);
    // A paint number equal to the count leaves the copy unpainted.
    EXPECT_EQ(text_of(apply_paint(span_of(body), span_of(paints), 2)), model_set(200, '.'));
    EXPECT_EQ(text_of(apply_paint(span_of(body), {}, 0)), model_set(200, '.'));
}

// The same pattern as parse_error, fixed to paint 0; a case that needs another paint number has to
// make its own call.
std::string apply_error(const std::string& body, const std::string& paints) {
    try {
        apply_paint(span_of(body), span_of(paints), 0);
        return "";
    } catch (const torv::FormatError& e) {
        return e.what();
    }
}

TEST(ApplyPaint, Errors) {
    const std::string body = model_set(200);
    std::string cut_table = paint_block({{{0, "ab"}, {4, "cd"}}});
    cut_table.resize(36); // the second patch offset is gone
    std::string cut_patch = paint_block({{{0, "ab"}}});
    cut_patch.resize(cut_patch.size() - 5); // the byte count is gone
    struct Case {
        const char* name;
        std::string body;
        std::string paints;
        std::string error;
    };
    std::string bad_size = body;
    // The set declares its size at byte 16, low byte first. 127 is one below the smallest size
    // accepted.
    bad_size[16] = 127;
    bad_size[17] = 0;
    // A byte count that wraps 32 bits with the target, and a paint table near 2^32 entries.
    std::string wrapping = paint_block({{{8, "ab"}}});
    // The first table entry, at byte 32, holds the patch's offset, and the byte count lies 4 bytes
    // into the patch. Target 8 plus 0xFFFFFFF8 is 2^32, which is 0 in 32 bits and would pass a
    // plain range check.
    const std::size_t e = static_cast<unsigned char>(wrapping[32]);
    wrapping.replace(e + 4, 4, std::string("\xF8\xFF\xFF\xFF", 4));
    std::string huge_table = paint_block({{{0, "ab"}}});
    huge_table.replace(16, 4, std::string("\xFF\xFF\xFF\xFF", 4));
    // The edges are tight: 193 + 8 = 201 is one past the 200-byte set, and the cut patch keeps 2
    // of its 3 bytes.
    const std::vector<Case> cases = {
        {"length wraps", body, wrapping, "Pat0: patch out of range"},
        {"one byte past the set", body, paint_block({{{193, "12345678"}}}), "Pat0: patch out of range"},
        {"patch bytes past the block", body, paint_block({{{0, "abc"}}}).substr(0, 32 + 4 + 8 + 2), "Pat0: patch out of range"},
        {"patch table past the block", body, cut_table, "read past end of buffer"},
        {"patch header past the block", body, cut_patch, "read past end of buffer"},
        {"not a set", std::string(200, 'x'), paint_block({{{0, "a"}}}), "not an MDLS model set"},
        {"set size below 128", bad_size, paint_block({{{0, "a"}}}), "MDLS: bad size"},
        {"set size past the bytes", body.substr(0, 199), paint_block({{{0, "a"}}}), "MDLS: bad size"},
    };
    for (const Case& c : cases) EXPECT_EQ(apply_error(c.body, c.paints), c.error) << c.name;
    try {
        // Paint 0xFFFE is below the claimed count, so only the check against the block's real
        // length can stop the table read.
        apply_paint(span_of(body), span_of(huge_table), 0xFFFE);
        ADD_FAILURE() << "no error";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "read past end of buffer");
    }
}

} // namespace
} // namespace kelv::car
