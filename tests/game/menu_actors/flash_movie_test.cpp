/*
 * Builds small STRB movies in memory, parses them, and checks both the decoded tables and the
 * sprites sampled at chosen times. A builder turns a movie description into bytes and can report
 * where it placed each table, so a test can overwrite one field and expect a particular error.
 * Sampling tests change the description before it is written; damage tests change the bytes
 * afterwards. One movie is written by a separate Python script, so the parser is also checked
 * against bytes that do not come from the builder.
 */
#include "game/menu_actors/flash_movie.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "tests/support/case_name.h"
#include "tests/support/strb_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>

namespace kelv::test {
namespace {

using menu::FlashMovie;
using Bytes = std::vector<std::uint8_t>;

// One textured shape (bounds 0..10 × 0..20, uv matrix halving u) animated by one animator.
StrbMovie one_sprite() {
    StrbMovie m;
    m.length = 90;
    m.loop_frames = 90;
    m.images.push_back({{1, 2, 3, 4}, 7, 9});
    // Kind 1 gives the shape no image and kind 4 does, so the shape's fills list both to make the
    // parser look past the first.
    m.styles = {{1, 0, 0}, {4, 0, 0}};
    m.matrices = {strb_matrix(0.5f, 1)};
    m.shapes.push_back({{0, 0, 10, 20}, {0, 1}});
    StrbAnimator a;
    // The scale goes from 1 to 2 and the first colour byte from 128 to 255, so a sprite's size
    // tells how far between the keys it was sampled.
    a.keys = {{1, 1, 0, 0, {128, 128, 128, 128}}, {2, 2, 0, 0, {255, 0, 128, 64}}};
    m.animators.push_back(a);
    m.frames = {{0}};
    return m;
}

std::string error_of(const Bytes& bytes) {
    try {
        // Just the parser's own format error is turned into text. Another exception type escapes
        // and fails the test, which is what a wrong kind of failure should do. "parsed" stands for
        // no error and so never matches an expected message.
        FlashMovie::parse(bytes);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "parsed";
}

TEST(FlashMovie, ReadsWhatTheBuilderWrote) {
    const FlashMovie m = FlashMovie::parse(strb_file(one_sprite()));
    // The size and frame rate are not set by one_sprite; they are the builder's defaults.
    EXPECT_EQ(m.width, 100);
    EXPECT_EQ(m.height, 50);
    EXPECT_EQ(m.frame_rate, 30);
    EXPECT_EQ(m.length, 90);
    ASSERT_EQ(m.images.size(), 1u);
    EXPECT_EQ(m.images[0].size, 4u);
    EXPECT_EQ(m.images[0].first, 7);
    EXPECT_EQ(m.images[0].second, 9);
    ASSERT_EQ(m.shapes.size(), 1u);
    EXPECT_EQ(m.shapes[0].image, 0) << "the kind 1 style is passed over for the kind 4 one";
    EXPECT_EQ(m.shapes[0].uv[0], 0.5f);
    ASSERT_EQ(m.animators.size(), 1u);
    EXPECT_EQ(m.animators[0].keys[1].color[0], 255.0f / 128.0f) << "not clamped";

    // Half a frame in, the sprite is halfway between the keys: scale 1.5 turns the 10 by 20 shape
    // into 15 by 30. The uv rectangle comes from the unscaled bounds, with u halved to 5, and the
    // colour is the mean of the two keys.
    const auto sprites = m.at(0.5f / 30);
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(sprites[0].rect, (std::array<float, 4>{0, 0, 15, 30}));
    EXPECT_EQ(sprites[0].uv, (std::array<float, 4>{0, 0, 5, 20}));
    EXPECT_FLOAT_EQ(sprites[0].color[0], (1.0f + 255.0f / 128.0f) / 2);
}

struct SampleCase {
    const char* name;
    std::function<void(StrbMovie&)> change;
    float seconds;
    std::size_t sprites;
    float scale; // of the first sprite's x1 / 10
};

class FlashSampling : public testing::TestWithParam<SampleCase> {};

TEST_P(FlashSampling, GivesTheSpritesOfThatMoment) {
    StrbMovie movie = one_sprite();
    // The change must come before strb_file, since the bytes are a snapshot of the description.
    GetParam().change(movie);
    const auto sprites = FlashMovie::parse(strb_file(movie)).at(GetParam().seconds);
    ASSERT_EQ(sprites.size(), GetParam().sprites);
    if (!sprites.empty()) {
        EXPECT_FLOAT_EQ(sprites[0].rect[2] / 10, GetParam().scale);
    }
}

// With 90 frames at 30 a second the movie ends at 3 seconds: 2.99 still draws, holding the last
// key's scale of 2, and 3.0 draws nothing. A length of 0 means no end. With start 20, frame 10
// lies ten frames before the first key, and the slope of 1 per frame is carried backwards: 1 - 10
// = -9. Bad references, other kinds and unusable rates or times give no sprite rather than an
// error.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlashSampling,
    testing::Values(
        SampleCase{"Frame89At2_99", [](StrbMovie&) {}, 2.99f, 1, 2},
        SampleCase{"EndAt3", [](StrbMovie&) {}, 3.0f, 0, 0},
        SampleCase{"NoEndWithLengthZero", [](StrbMovie& m) { m.length = 0; }, 100.0f, 1, 2},
        SampleCase{"BackwardExtension", [](StrbMovie& m) { m.animators[0].start = 20; }, 10.0f / 30, 1, -9},
        SampleCase{"NegativeTime", [](StrbMovie&) {}, -1.0f, 0, 0},
        SampleCase{"NegativeRate", [](StrbMovie& m) { m.frame_rate = -30; }, 1.0f, 0, 0},
        SampleCase{"InfiniteRate", [](StrbMovie& m) { m.frame_rate = INFINITY; m.length = 0; }, 1.0f, 0, 0},
        SampleCase{"NoLoopFrames", [](StrbMovie& m) { m.loop_frames = 0; }, 0.0f, 0, 0},
        SampleCase{"OtherKind", [](StrbMovie& m) { m.animators[0].kind = 1; }, 0.0f, 0, 0},
        SampleCase{"ShapeOutside", [](StrbMovie& m) { m.animators[0].shape = 1; }, 0.0f, 0, 0},
        SampleCase{"AnimatorOutside", [](StrbMovie& m) { m.frames = {{-1, 5}}; }, 0.0f, 0, 0},
        SampleCase{"NoImage", [](StrbMovie& m) { m.shapes[0].fills = {0}; }, 0.0f, 0, 0},
        SampleCase{"LastFrameHolds",
                   [](StrbMovie& m) {
                       m.loop_frames = 10;
                       // Only the fourth frame has an entry, and frame 7 of the loop of 10 lies
                       // beyond the list, so that last entry is used.
                       m.frames = {{}, {}, {}, {0}};
                   },
                   7.0f / 30, 1, 2}),
    [](const testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

TEST(FlashMovie, RefusesDamage) {
    // The header takes 192 bytes, so 191 are too few whatever they contain.
    EXPECT_EQ(error_of(Bytes(191, 0)), "not a STRB movie");
    Bytes short_file = strb_file(one_sprite());
    // The magic is right here, which shows that the length alone is enough for refusal.
    short_file.resize(191);
    EXPECT_EQ(error_of(short_file), "not a STRB movie");
    Bytes magic = strb_file(one_sprite());
    magic[0] = 'X';
    EXPECT_EQ(error_of(magic), "not a STRB movie");

    // An empty image table whose offset lies beyond the end.
    StrbMovie empty;
    Bytes far = strb_file(empty);
    const std::uint32_t beyond = static_cast<std::uint32_t>(far.size() + 1);
    // The image table's offset is stored at byte 176. The offset is checked even though the table
    // has no entries.
    torv::put_le32_at(far, 176, beyond);
    EXPECT_EQ(error_of(far), "STRB: a table is outside the file");

    // A picture set reaching past the end.
    StrbMovie pictured = one_sprite();
    StrbLayout at;
    Bytes set_cut = strb_file(pictured, &at);
    // Raises the low byte of the picture's size from 4 to 5; a single byte too many must be
    // noticed.
    set_cut[at.images + 4] = 5;
    EXPECT_EQ(error_of(set_cut), "STRB: a table is outside the file");

    // Every table empty parses and samples to nothing.
    EXPECT_TRUE(FlashMovie::parse(strb_file(empty)).at(0).empty());

    // A count that asks for more than the file holds.
    StrbLayout layout;
    Bytes many = strb_file(one_sprite(), &layout);
    // The second word of the timeline is its animator count. Setting the low two bytes asks for
    // 65535 records of 40 bytes, over 2.6 million bytes.
    many[layout.timeline + 4] = 0xFF;
    many[layout.timeline + 5] = 0xFF;
    EXPECT_EQ(error_of(many), "STRB: a table is outside the file");

    // Cut at every length: refused with one of the messages, never read past.
    const Bytes whole = strb_file(one_sprite());
    // Goes through each shorter length, so the cut falls inside every table and between them.
    // Which message appears depends on the cut: below 192 bytes the header check speaks first.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const std::string e = error_of(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_TRUE(e == "not a STRB movie" || e == "STRB: a table is outside the file" ||
                    e == "read past end of buffer")
            << n << ": " << e;
    }
}

TEST(FlashMovie, LoopHoldsTheLastFrame) {
    StrbMovie m = one_sprite();
    m.loop_frames = 10;
    // Without an end, the thirty frames below are three turns of the loop rather than one turn and
    // silence.
    m.length = 0;
    // Only the animator of frame 3 draws.
    m.animators.resize(4, m.animators[0]);
    // Kind 1 animators draw nothing, so a sprite appears exactly when the fourth frame is current.
    for (std::size_t i = 0; i < 3; ++i) m.animators[i].kind = 1;
    m.frames = {{0}, {1}, {2}, {3}};
    const FlashMovie movie = FlashMovie::parse(strb_file(m));
    for (int frame = 0; frame < 30; ++frame) {
        const int n = frame % 10;
        // Four frames are stored in a loop of 10, so frames 3 to 9 of each turn show the last one
        // and frames 0 to 2 show nothing.
        EXPECT_EQ(movie.at(static_cast<float>(frame) / 30).size(), n >= 3 ? 1u : 0u) << frame;
    }
    EXPECT_TRUE(movie.at(NAN).empty());
    EXPECT_TRUE(movie.at(INFINITY).empty());
    EXPECT_TRUE(movie.at(-INFINITY).empty());
}

// Each header or timeline reference in turn set to an offset or count near 2^32.
TEST(FlashMovie, OffsetsAndCountsNearTheTopOfThirtyTwoBits) {
    StrbLayout layout;
    const Bytes whole = strb_file(one_sprite(), &layout);
    // These are offsets or counts in the header, the timeline, the first animator, the first shape
    // and the first frame. The values come from the layout the builder reports, so they follow its
    // placement, while the added numbers are fixed field positions inside each record.
    const std::uint64_t places[] = {48, 56, 60, 176, 180, layout.timeline, layout.timeline + 4u,
                                    layout.timeline + 24u, layout.timeline + 28u, layout.animators + 24u,
                                    layout.animators + 28u, layout.shapes + 16u, layout.frames,
                                    layout.frames + 4u};
    for (const std::uint64_t at : places) {
        // Chosen to wrap in 32-bit arithmetic: 0x10000000 image records of 16 bytes come to
        // exactly 2^32, which would look like 0, and 0xFFFFFFF0 plus 16 does the same. Sizes have
        // to be computed in a wider type or compared by division.
        for (const std::uint32_t value : {0xFFFFFFFFu, 0xFFFFFFF0u, 0x80000000u, 0x10000000u}) {
            Bytes b = whole;
            torv::put_le32_at(b, at, value);
            EXPECT_EQ(error_of(b), "STRB: a table is outside the file") << at << " = " << value;
        }
    }
}

TEST(FlashMovie, SharedTablesCannotAskForUnboundedMemory) {
    // Many animators all pointing at one large key table: each would decode it again.
    StrbMovie m = one_sprite();
    StrbAnimator a;
    a.keys.assign(200, StrbKey{});
    m.animators.assign(1, a);
    StrbLayout layout;
    Bytes b = strb_file(m, &layout);
    // 2000 animators with 200 keys each ask for 400,000 decoded keys from a file that stores 200.
    const std::size_t count = 2000;
    const std::size_t table = b.size();
    b.resize(table + count * 40);
    // Each copy keeps the key offset and count of the first animator. Every record is therefore
    // within the file when looked at alone, and the refusal has to come from the total.
    for (std::size_t i = 0; i < count; ++i)
        std::copy(b.begin() + layout.animators, b.begin() + layout.animators + 40,
                  b.begin() + static_cast<std::ptrdiff_t>(table + i * 40));
    // Points the timeline at the new table, writing its offset and then its count in little-endian
    // order, lowest byte first.
    for (int i = 0; i < 4; ++i) {
        b[layout.timeline + i] = static_cast<std::uint8_t>(table >> (8 * i));
        b[layout.timeline + 4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    }
    EXPECT_EQ(error_of(b), "STRB: a table is outside the file");
}

TEST(FlashMovie, ParsesFilesWrittenByPython) {
    TempDir dir;
    const std::string script = (dir / "w.py").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Python opens the script.
    std::ofstream(script) << R"(import struct, sys
b = bytearray(192)
b[0:4] = b'STRB'
struct.pack_into('<ff', b, 16, 300.0, 150.0)
struct.pack_into('<fh', b, 28, 24.0, 48)
def add(data):
    at = len(b); b.extend(data); return at
styles = add(struct.pack('<HHI', 3, 0, 0))
matrix = add(struct.pack('<16f', *([2.0, 0, 0, 0, 0, 3.0, 0, 0, 0, 0, 1, 0, 0.25, 0.5, 0, 1])))
fill = add(struct.pack('<h10x', 0))
ref = add(struct.pack('<II', fill, 1))
shapes = add(struct.pack('<4fII', -1.0, -2.0, 1.0, 2.0, ref, 1))
keys = add(struct.pack('<8x4f4B8x', 1.5, 1.5, 4.0, 5.0, 64, 128, 192, 255))
anims = add(struct.pack('<4h16xII8x', 0, 0, 0, 0, keys, 1))
entries = add(struct.pack('<h', 0))
frames = add(struct.pack('<II', entries, 1))
timeline = add(struct.pack('<II16xIIi', anims, 1, frames, 1, 12))
images = add(struct.pack('<IIHH4x', 0, 0, 5, 6))
struct.pack_into('<II', b, 48, timeline, 1)
struct.pack_into('<II', b, 56, shapes, 1)
struct.pack_into('<II', b, 104, styles, 1)
struct.pack_into('<II', b, 152, matrix, 1)
struct.pack_into('<II', b, 176, images, 1)
open(sys.argv[1], 'wb').write(b)
)";
    const std::string out = (dir / "m.strb").string();
    // Needs python3 on the path. The assertion stops the test here if the script fails, since
    // there would be no proper movie to read.
    ASSERT_EQ(run_command("python3 " + script + " " + out), 0);
    std::ifstream in(out, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    const FlashMovie m = FlashMovie::parse(bytes);
    EXPECT_EQ(m.width, 300);
    EXPECT_EQ(m.frame_rate, 24);
    EXPECT_EQ(m.length, 48);
    EXPECT_EQ(m.loop_frames, 12);
    ASSERT_EQ(m.images.size(), 1u);
    EXPECT_EQ(m.images[0].first, 5);
    const auto sprites = m.at(0);
    ASSERT_EQ(sprites.size(), 1u);
    // One key scales by 1.5 and moves by (4, 5): -1 * 1.5 + 4 = 2.5 and 2 * 1.5 + 5 = 8.
    EXPECT_EQ(sprites[0].rect, (std::array<float, 4>{2.5f, 2, 5.5f, 8}));
    // The matrix scales by 2 and 3 and moves by (0.25, 0.5): -1 * 2 + 0.25 = -1.75 and 2 * 3 + 0.5
    // = 6.5. The shift sits in the fourth row, so reading the matrix transposed would lose it.
    EXPECT_EQ(sprites[0].uv, (std::array<float, 4>{-1.75f, -5.5f, 2.25f, 6.5f}));
    // Here alpha is divided by 128 like the other channels, so 255 gives almost 2.
    EXPECT_EQ(sprites[0].color, (std::array<float, 4>{0.5f, 1, 1.5f, 255.0f / 128}));
}

} // namespace
} // namespace kelv::test
