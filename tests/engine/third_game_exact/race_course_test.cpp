// The race course over a small synthetic course file: its blocks and built parts, the Env0
// tyre effect entries patched from table 19 against the table's plain formulas, the
// thresholds, the kept bytes, the two constants of "the soft doubles", the block sizes, and
// every refusal. A python3 script writes the same course file from the layouts.

#include "engine/third_game_exact/race_course.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "tests/support/race_course_file.h"
#include "tests/support/sha256sum.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::sim::Program;
using torv::sim::Rule;
using Table = ProgramData::Table;
using kelv::test::RaceCourseFile;

// Table 19 byte i: a pattern with a zero in every entry's place (k mod 8).
std::uint8_t table19(std::uint32_t i) {
    // Entries 0 to 7 put their zero at bytes 0 to 7 in turn, so over the eleven entries each of
    // the eight byte places is met both as zero and as non-zero. For i = 9, k and j are both 1 and
    // the byte is 0; for i = 10 it is 297 cut to 41.
    const std::uint32_t k = i / 8, j = i % 8;
    return j == k % 8 ? 0 : static_cast<std::uint8_t>(i * 29 + 7);
}

// Pokes the whole effect table over the release's synthetic data, so the words patched into Env0
// can be worked out from table19() without asking the loader.
ProgramData program(Program release = Program::ntsc_u) {
    ProgramData p = ProgramData::synthetic(release);
    for (std::uint32_t i = 0; i < ProgramData::size_of(Table::effect_params); ++i) p.poke(Table::effect_params, i, table19(i));
    return p;
}

// Reads little-endian: the bytes 45 6E 76 30 come back as 0x30766E45.
std::uint32_t word(const std::vector<std::uint8_t>& b, std::size_t at) { return torv::ByteView(b).u32(at); }

// An empty string means the load succeeded. The catch takes every std::exception, so comparing the
// text says nothing about the type thrown; the refusal test checks the type apart.
std::string error_of(const std::vector<std::uint8_t>& file, const ProgramData& p) {
    try {
        RaceCourse::load(file, p);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(RaceCourse, LoadsTheBlocksAndBuildsTheCourseParts) {
    const auto course = RaceCourse::load(RaceCourseFile{}.bytes(), program());
    // An assertion that stops the test, because the next line indexes segment 0.
    ASSERT_EQ(course->road.segments.size(), 1u);
    EXPECT_EQ(course->road.segments[0].triangles.size(), 2u);
    EXPECT_EQ(course->road.head_real2, 12.5f);
    EXPECT_TRUE(course->has_ai_lines);
    EXPECT_TRUE(course->driver_sets.empty());
    EXPECT_EQ(course->env0.size(), 2540u);
    // The pointers must be there before the next line reads through query.
    ASSERT_TRUE(course->ground && course->query && course->collision);
    EXPECT_EQ(course->query->course_length.bits, 0x42C80000u); // the lap of 100
    EXPECT_TRUE(course->ai.present);
}

TEST(RaceCourse, TheGroundAnswersOnARoadWithACellGrid) {
    const auto course = RaceCourse::load(kelv::test::large_race_course_file(8, 16, 2), program());
    EXPECT_EQ(course->road.segments.size(), 2u);
    std::array<Ground, 4> g{};
    // All four wheels get the same point, x 1.5 and z 5.25. The query writes its answers back into
    // the same array.
    for (auto& w : g) w.x = torv::ee::from_host(1.5f), w.z = torv::ee::from_host(5.25f);
    course->ground->query(g, torv::sim::own_behaviour(Program::ntsc_u));
    EXPECT_EQ(g[0].miss, 0);
    EXPECT_EQ(g[0].material, 3);
    EXPECT_EQ(g[0].flags, 1);
    EXPECT_FALSE(course->has_ai_lines);
}

TEST(RaceCourse, PythonWritesTheSameCourseFile) {
    if (!kelv::test::require_program("python3") || !kelv::test::require_program("sha256sum")) return;
    kelv::test::TempDir dir;
    const std::string script = std::string(std::getenv("KELV_THIRD_EXACT_TEST_DIR")) + "/race_course_file.py";
    ASSERT_EQ(kelv::test::run_command("python3 '" + script + "' '" + (dir / "python.crs").string() + "'"), 0);
    const auto ours = RaceCourseFile{}.bytes();
    kelv::test::write_file(dir / "ours.crs", std::string(ours.begin(), ours.end()));
    const std::string a = kelv::test::sha256sum_of(dir / "python.crs"), b = kelv::test::sha256sum_of(dir / "ours.crs");
    // A digest has 64 hex digits. Without this check two failed runs that both gave an empty
    // string would compare equal.
    ASSERT_EQ(a.size(), 64u);
    EXPECT_EQ(a, b);
    // And the python file loads as ours does.
    const auto course = RaceCourse::load(kelv::test::read_bytes(dir / "python.crs"), program());
    // The hashes compare the files; this compares what the loader makes of them, with table 19
    // patched in on both sides.
    EXPECT_EQ(course->env0, RaceCourse::load(ours, program())->env0);
}

// Works every patched word out again from table19() and compares bits. An entry has seventeen
// words: eight come from the table, eight are kept from the file, and the one at +12 is the
// threshold, which has its own test.
TEST(RaceCourse, EntriesHoldTableNineteenByThePlainFormulas) {
    for (Program release : {Program::ntsc_u, Program::ombrel_second_v200, Program::ombrel_third_europe}) {
        SCOPED_TRACE(static_cast<int>(release));
        const ProgramData p = program(release);
        const auto env0 = RaceCourse::load(RaceCourseFile{}.bytes(), p)->env0;
        const F hundredth{0x3C23D70Au};
        // The two constants are neighbouring floats, 0x3DCCCCCD being the nearest to 0.1. Releases
        // numbered up to 5 take the larger one, later releases the smaller.
        const F tenth = static_cast<int>(release) <= 5 ? F{0x3DCCCCCDu} : F{0x3DCCCCCCu};
        for (std::uint32_t k = 0; k < 11; ++k) {
            SCOPED_TRACE(k);
            // The entries start at byte 1232 and are 68 bytes apart, so entry 10 starts at 1912
            // and ends before 1980.
            const std::size_t e = 1232 + 68 * k;
            const auto t = [k](std::uint32_t i) { return table19(8 * k + i); };
            // A zero byte gives 0.0; otherwise float(byte) times the constant.
            const auto times = [](std::uint8_t byte, F c) -> std::uint32_t {
                if (byte == 0) return 0u;
                const F x = torv::ee::from_int(byte);
                // The product must come from the console multiply. A host multiply rounds to
                // nearest and can differ in the last bit, which a comparison of bits would show.
                return torv::ee::mul(x, c).bits;
            };
            EXPECT_EQ(word(env0, e + 16), times(t(0), hundredth));
            EXPECT_EQ(word(env0, e + 20), times(t(1), tenth));
            EXPECT_EQ(word(env0, e + 24), times(t(2), hundredth));
            // Byte 3 is converted to a float without any scale.
            EXPECT_EQ(word(env0, e + 28), t(3) == 0 ? 0u : torv::ee::from_int(t(3)).bits);
            EXPECT_EQ(word(env0, e + 32), times(t(4), hundredth));
            EXPECT_EQ(word(env0, e + 44), times(t(5), hundredth));
            EXPECT_EQ(word(env0, e + 48), times(t(6), hundredth));
            // Byte 7 is stored as a plain integer word, not as a float.
            EXPECT_EQ(word(env0, e + 64), t(7));
            for (std::size_t at : {0, 4, 8, 36, 40, 52, 56, 60}) EXPECT_EQ(word(env0, e + at), kelv::test::env0_kept_word(k, at));
        }
        // A word outside the entries must come through the patching unchanged.
        EXPECT_EQ(word(env0, kelv::test::kEnv0ShadeBase), kelv::test::kEnv0ShadeWord);
        EXPECT_EQ(word(env0, 0), 0x30766E45u); // "Env0"
    }
}

TEST(RaceCourse, ZeroTableBytesGiveZeroInEveryScaledField) {
    // Uses the synthetic data without the pattern of program(), so every patched field has to come
    // out as a zero word, the unscaled ones at +28 and +64 included.
    ProgramData p = ProgramData::synthetic(Program::ntsc_u);
    const auto env0 = RaceCourse::load(RaceCourseFile{}.bytes(), p)->env0;
    for (std::size_t k = 0; k < 11; ++k)
        for (std::size_t at : {16, 20, 24, 28, 32, 44, 48, 64}) EXPECT_EQ(word(env0, 1232 + 68 * k + at), 0u) << k << " " << at;
}

TEST(RaceCourse, ThresholdsBelowAHundredthBecomeOne) {
    // The threshold is the word at +12 of an entry and comes from the course file, not from table
    // 19. For entry 3 it lies at 1232 + 204 + 12 = 1448.
    const auto env0 = RaceCourse::load(RaceCourseFile{}.bytes(), program())->env0;
    struct Case {
        std::size_t entry;
        std::uint32_t bits;
    };
    // The comparison is strict, so 0.01 itself stays while zero and negative values turn into 1.0.
    // Entry 10 is the last, which shows that the loop reaches the end.
    const Case cases[] = {
        {0, 0x3F800000u},                          // 0.005
        {1, 0x3F800000u},                          // -0.5 is below 0.01
        {2, std::bit_cast<std::uint32_t>(0.01f)},  // 0.01 exactly is kept
        {3, std::bit_cast<std::uint32_t>(0.5f)},
        {4, 0x3F800000u},                          // zero
        {10, 0x3F800000u},
    };
    for (const Case& c : cases) EXPECT_EQ(word(env0, 1232 + 68 * c.entry + 12), c.bits) << c.entry;
}

TEST(RaceCourse, TheSoftDoublesChangeOnlyTheLastBitOfTheTenths) {
    // Tenths bytes of 1 to 11. The constants are one unit apart; the console product, which
    // may fall a unit short, leaves the two at most two units apart (5 x 0.1 gives 0x3F000000
    // and 0x3EFFFFFE).
    ProgramData early = program(Program::ntsc_u);
    // Byte 1 of an entry is the one scaled by a tenth. Entry k gets k + 1, so no product is zero
    // and entry 4 holds the 5 of the worked case below.
    for (std::uint32_t k = 0; k < 11; ++k) early.poke(Table::effect_params, 8 * k + 1, static_cast<std::uint8_t>(k + 1));
    // Copied after the poke and before the overrides, so the two programs differ in nothing but
    // the soft_doubles rule.
    ProgramData late = early;
    // An override holds a release number. 5 is the last release with the larger constant and 6 the
    // first with the smaller.
    early.behaviour.overrides[static_cast<std::size_t>(Rule::soft_doubles)] = 5;
    late.behaviour.overrides[static_cast<std::size_t>(Rule::soft_doubles)] = 6;
    const auto a = RaceCourse::load(RaceCourseFile{}.bytes(), early)->env0;
    const auto b = RaceCourse::load(RaceCourseFile{}.bytes(), late)->env0;
    ASSERT_EQ(a.size(), b.size());
    int differing = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        // Picks the word at +20 of each of the eleven entries; everything else in the block must
        // be equal in both.
        const bool tenths = i >= 1232 && i < 1232 + 68 * 11 && (i - 1232) % 68 == 20;
        if (!tenths) {
            EXPECT_EQ(word(a, i), word(b, i)) << i;
            continue;
        }
        // The early constant is the larger.
        EXPECT_LE(word(a, i) - word(b, i), 2u) << i;
        differing += word(a, i) != word(b, i);
    }
    // Without at least one differing word the override would have had no effect and the checks
    // above would pass for nothing.
    EXPECT_GT(differing, 0);
    EXPECT_EQ(word(a, 1232 + 68 * 4 + 20), 0x3F000000u);
    EXPECT_EQ(word(b, 1232 + 68 * 4 + 20), 0x3EFFFFFEu);
}

TEST(RaceCourse, WithoutEnvZeroTheBlockIsEmpty) {
    RaceCourseFile f;
    f.env0 = false;
    const auto course = RaceCourse::load(f.bytes(), program());
    EXPECT_TRUE(course->env0.empty());
    // The file object is reused, so Env0 is still off here and this second course lacks both
    // blocks.
    f.ai_lines = false;
    const auto bare = RaceCourse::load(f.bytes(), program());
    EXPECT_FALSE(bare->has_ai_lines);
    EXPECT_TRUE(bare->ai_lines.lines.empty());
}

TEST(RaceCourse, TheEnvZeroBlockNeedsRoomForEveryEntry) {
    RaceCourseFile f;
    // 1992 bytes is the smallest block accepted. The last entry's last word then lies at 1232 +
    // 680 + 64 = 1976, and its byte is table19(87) = 226, so a missed write would show.
    f.env0_size = 1992;
    const auto course = RaceCourse::load(f.bytes(), program());
    ASSERT_EQ(course->env0.size(), 1992u);
    EXPECT_EQ(word(course->env0, 1232 + 68 * 10 + 64), table19(8 * 10 + 7));
    f.env0_size = 1991;
    EXPECT_EQ(error_of(f.bytes(), program()), "course: the Env0 block is too short for the tyre effects");
    // A block too short to reach even the first entry gets the same message.
    f.env0_size = 8;
    EXPECT_EQ(error_of(f.bytes(), program()), "course: the Env0 block is too short for the tyre effects");
}

TEST(RaceCourse, RefusesMaterialsPastTheSurfaceTables) {
    struct Case {
        std::uint32_t material;
        bool refused;
    };
    // 0x0F is the last material accepted and 0x10 the first refused. 0x103 passes although it is
    // the largest value here: its low byte is 3, and the bits above that do not cause a refusal.
    const Case cases[] = {{0x0F, false}, {0x10, true}, {0x13, true}, {0x80, true}, {0xF3, true}, {0x103, false}};
    for (const Case& c : cases) {
        RaceCourseFile f;
        f.material = c.material;
        EXPECT_EQ(error_of(f.bytes(), program()), c.refused ? "course: a road material past the program's surface tables" : "")
            << c.material;
    }
}

TEST(RaceCourse, RefusesFilesWithoutARoadAndPassesTheFileErrorsThrough) {
    const std::string no_road = "course: no road block (slot 28)";
    // The bytes in slot 31 do not stand in for a road; slot 28 is what counts.
    EXPECT_EQ(error_of(kelv::test::course_file({{31, RaceCourseFile{}.bytes()}}, 48), program()), no_road);
    // Section 28 present but empty: its offset equals the next section's.
    EXPECT_EQ(error_of(kelv::test::course_file({{28, {}}, {32, RaceCourseFile{}.env0_bytes()}}, 48), program()), no_road);

    auto file = RaceCourseFile{}.bytes();
    // The header is 48 offsets of 4 bytes, 192 in all, so 191 bytes is one short of a whole
    // header.
    EXPECT_EQ(error_of(std::vector<std::uint8_t>(file.begin(), file.begin() + 191), program()), "course: file too small");
    // Loads again without error_of() to check the type: a FormatError is expected, and reaching
    // ADD_FAILURE means that nothing was thrown.
    try {
        RaceCourse::load(std::vector<std::uint8_t>(file.begin(), file.begin() + 191), program());
        ADD_FAILURE();
    } catch (const torv::FormatError&) {
    }
    // Slot 31's offset is the word at byte 124. It is set 4 bytes past the end of the file.
    torv::put_le32_at(file, 4 * 31, static_cast<std::uint32_t>(file.size() + 4));
    EXPECT_EQ(error_of(file, program()), "course: bad section offset");
    // A damaged road block's own error passes through.
    auto bad_road = RaceCourseFile{}.bytes();
    // Byte 192 is the first after the header, where the road block begins.
    bad_road[192] = 'X';
    // Checks that the load is refused without fixing the wording, which belongs to the road
    // reader.
    EXPECT_NE(error_of(bad_road, program()), "");
}

} // namespace
