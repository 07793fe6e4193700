// Animated course models: the walk's decisions over crafted draw programs, the task count, and
// the per-frame run (questions, key choice, blends, clock, moves) over decoded keys.

#include "game/race/scenery/animated_models.h"

#include "engine/base/bytes.h"
#include "game/mdls/script.h"
#include "tests/support/log_capture.h"
#include "tests/support/mdls_script_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace kelv::race {
namespace {

using test::reg_ref;
using torv::scene::Mesh;
using torv::scene::Vertex;

// Index switch on register r with n branches, all continuing after the list.
void put_switch(std::vector<std::uint8_t>& p, std::uint16_t r, std::uint8_t n) {
    // Each branch word holds a distance counted from its own position, not from the start of the
    // list, so the words shrink by 2 while their landing point stays the same. With n = 2 the list
    // ends at at + 8 and the words are 4 and 2. Because the branches meet there, the choice
    // changes which key is picked but not what is drawn, which is enough for tests that count
    // keys.
    const std::size_t at = p.size();
    p.insert(p.end(), {0x4D, std::uint8_t(r), std::uint8_t(r >> 8), n});
    const std::size_t after = at + 4 + 2 * std::size_t(n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto rel = static_cast<std::uint16_t>(after - (at + 4 + 2 * k));
        p.push_back(std::uint8_t(rel));
        p.push_back(std::uint8_t(rel >> 8));
    }
}

// The three entries are offsets into the script's code for the restart, tick and mesh entries, in
// that order, and -1 means the model has none. The code is a single return, so an entry of 0 is
// valid but does nothing. A caller that wants its draw program looked at has to give a tick or
// mesh entry; most tests here pass {-1, 0, -1}.
std::vector<std::uint8_t> set_of(const std::vector<std::uint8_t>& program, std::array<std::int32_t, 3> entries) {
    test::ScriptCode c;
    c.ret();
    test::ScriptSet s;
    s.code = c.bytes;
    s.registers = 4;
    s.entries = {entries};
    s.programs = {program};
    return test::script_model_set(s);
}

// The first switch reads register 0 and the second register 1; b = 0 leaves the second out. The
// closing 0 ends the program and is also where the last switch's branches land, so it has to stay.
// switches(2, 0) gives 4D 00 00 02 04 00 02 00 00.
std::vector<std::uint8_t> switches(std::uint8_t a, std::uint8_t b) {
    std::vector<std::uint8_t> p;
    put_switch(p, 0, a);
    if (b) put_switch(p, 1, b);
    p.push_back(0);
    return p;
}

// The program holds a switch that would count as animated elsewhere, so the missing tick and mesh
// entries alone decide the result. A restart entry at 0 does not make up for them, and the absence
// of a log line shows that no decode was tried.
TEST(AnimatedModels, WithoutTickOrMeshEntryNothingIsAnimated) {
    test::LogCapture log;
    const AnimatedModels m(set_of(switches(4, 0), {0, -1, -1}), 1.0f, {}, 1);
    EXPECT_TRUE(m.models().empty());
    EXPECT_TRUE(log.starting("Animated models").empty());
}

// Each program is judged alone, with a tick entry present, so the row's bytes decide the outcome.
// Two switches multiply their branches: 16 x 16 makes 256 keys and is accepted, while 16 x 17
// makes 272 and is refused. A move counts when it stands before any geometry, and the same move
// after a geometry command makes the model static.
TEST(AnimatedModels, WalkDecisions) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> program;
        bool animated;
    } cases[] = {
        {"16 x 16", switches(16, 16), true},
        {"16 x 17", switches(16, 17), false},
        {"one switch", switches(5, 0), true},
        {"0x54", {0x54, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"0x55", {0x55, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"above 0x5A", {0x5B, 0}, false},
        {"move", {0x49, 2, 0, 0}, true},
        {"move after geometry", {0x04, 0, 0x49, 2, 0, 0}, false},
        {"weight", {0x4C, 3, 0, 0}, true},
        {"nothing driven", {0x04, 0, 0}, false},
        {"operand past the set", {0x0F}, false},
    };
    for (const auto& c : cases) {
        // The capture has to exist before the models are built, because the line it looks for is
        // logged while the constructor runs.
        test::LogCapture log;
        const AnimatedModels m(set_of(c.program, {-1, 0, -1}), 1.0f, {}, 1);
        EXPECT_EQ(!m.models().empty(), c.animated) << c.name;
        // An animated set gives exactly one line with this prefix and a refused one gives none, so
        // a model that is dropped also has to be dropped silently.
        EXPECT_TRUE(log.starting("Animated models: ").size() == (c.animated ? 1u : 0u)) << c.name;
        if (c.animated) {
            const auto lines = log.starting("Animated models: ");
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(lines[0].text.find(" of the set's, "), std::string::npos) << lines[0].text;
        }
    }
}

// Both switches fold into one flat list of keys, 16 x 16 = 256. count_b is the number of branches
// of the second switch and acts as the row length when the two registers are combined into one key
// number, so it has to match the order in which the keys were decoded.
TEST(AnimatedModels, KeyCountsOfTwoSwitches) {
    const AnimatedModels m(set_of(switches(16, 16), {-1, 0, -1}), 1.0f, {}, 1);
    ASSERT_EQ(m.animated().size(), 1u);
    EXPECT_EQ(m.animated()[0].keys.size(), 256u);
    EXPECT_EQ(m.animated()[0].index_a, 0);
    EXPECT_EQ(m.animated()[0].index_b, 1);
    EXPECT_EQ(m.animated()[0].count_b, 16u);
}

void put32(std::vector<std::uint8_t>& set, std::size_t at, std::uint32_t v) { torv::put_le32_at(set, at, v); }

// Where model 0's program start word lies: byte 24 of its record.
std::size_t start_word(const std::vector<std::uint8_t>& set) { return torv::ByteView(set).u32(0x38) + 24; }

// A set whose last bytes are model 0's draw program `tail` (the set's size grows to hold it).
std::vector<std::uint8_t> set_ending_in(const std::vector<std::uint8_t>& tail) {
    // The start is taken before the tail is added, so it is the offset of the tail's first byte.
    // The start word and the size word at byte 16 are then both rewritten. With the size equal to
    // the end of the tail, an operand missing from the tail lies past the set, instead of being
    // read from whatever bytes would follow.
    std::vector<std::uint8_t> set = set_of({0}, {-1, 0, -1});
    const auto start = static_cast<std::uint32_t>(set.size());
    set.insert(set.end(), tail.begin(), tail.end());
    put32(set, start_word(set), start);
    put32(set, 16, static_cast<std::uint32_t>(set.size()));
    return set;
}

TEST(AnimatedModels, BranchesThatRunPastTheSetEndTheWalkWithoutAThrow) {
    // What became of model 0: the walk dropped it (no decode, no log line); the walk kept it
    // and its decode, which refuses the cut program, left the set still (one warning); animated.
    enum class Outcome { dropped, kept_then_still, animated };
    // Offsets count from their own word, which is at byte 4 of a tail that begins with the switch.
    // An offset of 0x40 points to byte 68 of a 7-byte tail, far past the set, while an offset of 2
    // points to byte 6, the closing 0. In the rows cut inside the targets the switch announces two
    // branches but just one word is there.
    const struct {
        const char* name;
        std::vector<std::uint8_t> tail;
        Outcome outcome;
    } cases[] = {
        // The set ends inside the switch's register operand, then inside its target list: the
        // walk ends there without a throw, and the weight command met before it still counts.
        {"inside the register", {0x4C, 2, 0, 0x4D, 1}, Outcome::kept_then_still},
        {"inside the targets", {0x4C, 2, 0, 0x4D, 1, 0, 2, 4, 0}, Outcome::kept_then_still},
        // Without the weight the walk gathered nothing: not animated, nothing decoded.
        {"inside the targets, nothing before", {0x4D, 1, 0, 2, 4, 0}, Outcome::dropped},
        // The switch fits, but its target lies past the set: the record is not supported.
        {"target past the set", {0x4D, 1, 0, 1, 0x40, 0, 0}, Outcome::dropped},
        {"target fits", {0x4D, 1, 0, 1, 2, 0, 0}, Outcome::animated},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        const auto set = set_ending_in(c.tail);
        // The optional lets the constructor run inside the no-throw check while the object stays
        // in reach for the checks below.
        std::optional<AnimatedModels> m;
        ASSERT_NO_THROW(m.emplace(set, 1.0f, torv::vxm1::Options{}, 1)) << c.name;
        // The prefix is given without its colon, so any line about animated models counts here,
        // whatever follows the words. That makes the empty result of the dropped case a stronger
        // check.
        const auto lines = log.starting("Animated models");
        switch (c.outcome) {
        case Outcome::dropped:
            EXPECT_TRUE(m->models().empty()) << c.name;
            EXPECT_TRUE(lines.empty()) << c.name;
            break;
        case Outcome::kept_then_still:
            EXPECT_TRUE(m->models().empty()) << c.name;
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_NE(lines[0].text.find("they stay still"), std::string::npos) << lines[0].text;
            break;
        case Outcome::animated:
            ASSERT_EQ(m->animated().size(), 1u) << c.name;
            EXPECT_EQ(m->animated()[0].index_a, 1) << c.name;
            // A weight register of -1 means the program names none, so the model shows its first
            // pose without a blend.
            EXPECT_EQ(m->animated()[0].weight_register, -1) << c.name;
            break;
        }
    }
}

TEST(AnimatedModels, ProgramStartsOutsideTheSetAreSkipped) {
    // Model 0's program alone would be animated (see "target fits" above).
    auto set = set_ending_in({0x4D, 1, 0, 1, 2, 0, 0});
    // These starts cover 0, the first offset past the last byte, and a value so close to the top
    // of 32 bits that adding a small length to it would wrap to a low number. A bounds check
    // written as start + length <= size in 32 bits would let the last one through.
    for (const std::uint32_t start : {0u, static_cast<std::uint32_t>(set.size()), 0xFFFFFFF0u}) {
        put32(set, start_word(set), start);
        test::LogCapture log;
        std::optional<AnimatedModels> m;
        ASSERT_NO_THROW(m.emplace(set, 1.0f, torv::vxm1::Options{}, 1)) << start;
        EXPECT_TRUE(m->models().empty()) << start;
        EXPECT_TRUE(log.starting("Animated models").empty()) << start << ": nothing decoded";
    }
}

TEST(AnimatedModels, SeveralWeightsMakeLayers) {
    // The program is weight 2, a switch of 2 on register 0, the second weight, a switch of 3 on
    // register 1, then an optional move on register 5. Each weight opens a layer and the switch
    // after it belongs to that layer, so the order of these pieces is what the checks below depend
    // on.
    const auto layered = [](bool move, std::uint16_t second_weight) {
        std::vector<std::uint8_t> p = {0x4C, 2, 0};
        put_switch(p, 0, 2);
        p.insert(p.end(), {0x4C, std::uint8_t(second_weight), 0});
        put_switch(p, 1, 3);
        if (move) p.insert(p.end(), {0x49, 5, 0});
        p.push_back(0);
        return p;
    };
    {
        const AnimatedModels m(set_of(layered(false, 4), {-1, 0, -1}), 1.0f, {}, 1);
        ASSERT_EQ(m.animated().size(), 1u);
        const auto& a = m.animated()[0];
        ASSERT_EQ(a.layers.size(), 2u);
        EXPECT_EQ(a.layers[0].weight_register, 2);
        EXPECT_EQ(a.layers[1].weight_register, 4);
        EXPECT_EQ(a.layers[1].index_register, 1);
        // The second layer has 3 keys of its own, not 2 x 3 = 6 shared ones. With layers, the
        // switches are not combined, which is why index_b stays -1 and the model's own key list
        // holds a single entry.
        EXPECT_EQ(a.layers[1].keys.size(), 3u);
        EXPECT_EQ(a.index_b, -1);
        EXPECT_EQ(a.keys.size(), 1u);
    }
    // With a move, several weights leave the model static.
    EXPECT_TRUE(AnimatedModels(set_of(layered(true, 4), {-1, 0, -1}), 1.0f, {}, 1).models().empty());
}

// The expected values follow threads / 4 rounded down and held between 1 and 3. So 7 gives 1, 8
// and 11 give 2, 12 gives 3, and 64 would give 16 but stops at 3. A thread count of 0 still gives
// one task, so there is somebody to do the work.
TEST(AnimatedModels, TaskCount) {
    const struct {
        unsigned threads, tasks;
    } cases[] = {{0, 1}, {1, 1}, {3, 1}, {4, 1}, {7, 1}, {8, 2}, {11, 2}, {12, 3}, {64, 3}};
    for (const auto& c : cases) EXPECT_EQ(AnimatedModels::task_count(c.threads), c.tasks) << c.threads;
}

TEST(AnimatedModels, SameKeysOnOneToThreeTasks) {
    // This holds at most one entry: the meshes from the run with one task, which the runs with two
    // and three tasks are compared with. Being empty marks the first round.
    std::vector<std::vector<Mesh>> first;
    for (unsigned w = 1; w <= 3; ++w) {
        // 6 x 3 branches make 18 keys of two poses each, so 36 meshes are compared by position in
        // the list. The key order must therefore not depend on which task finishes first. Names
        // and vertex counts are compared, not the vertices themselves.
        const AnimatedModels m(set_of(switches(6, 3), {-1, 0, -1}), 1.0f, {}, w);
        ASSERT_EQ(m.animated().size(), 1u) << w;
        std::vector<Mesh> keys;
        for (const auto& k : m.animated()[0].keys) {
            keys.push_back(k.first);
            keys.push_back(k.second);
        }
        if (first.empty()) {
            first.push_back(keys);
            continue;
        }
        ASSERT_EQ(keys.size(), first[0].size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].name, first[0][i].name);
            EXPECT_EQ(keys[i].vertices.size(), first[0][i].vertices.size());
        }
    }
}

TEST(AnimatedModels, FailingConversionLeavesThemStill) {
    // Branch 1 of the switch lies 32,765 bytes past its offset word: the conversion that picks
    // it cannot turn it into a jump, so the decode fails; branch 0 alone would convert.
    std::vector<std::uint8_t> p = {0x4D, 0, 0, 2, 4, 0, 0xFD, 0x7F, 4, 0, 0};
    // The second offset word lies at byte 6 and holds 0x7FFD = 32,765, so its branch starts at
    // byte 32,771. The padding grows the program to exactly that length, and the bytes added next
    // become the branch's target.
    p.resize(6 + 32765, 0);
    p.insert(p.end(), {4, 0, 0});
    test::LogCapture log;
    AnimatedModels m(set_of(p, {-1, 0, -1}), 1.0f, {}, 1);
    const auto lines = log.starting("Animated models: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Animated models: MDLS draw program too long to copy; they stay still");
    EXPECT_TRUE(m.models().empty());
    // A model left still by a failed decode has to be harmless to run: asking for a frame's meshes
    // gives an empty list.
    EXPECT_TRUE(m.meshes({}).empty());
}

// The per-frame run over hand-made keys.

Vertex vertex(float x, std::uint32_t color = 0xFF000000u) {
    // Only x and the colour vary, so a test can tell from one x value which key or pose was shown.
    // The normal points along Y, which makes a scale in a move's matrix visible in it.
    Vertex v;
    v.position = {x, 0, 0};
    v.normal = {0, 1, 0};
    v.uv = {0, 0};
    v.color = color;
    return v;
}

// All n vertices are equal, and the indices name vertex 0 three times, so they are valid for any n
// of at least 1. Tests that give keys different vertex counts use n to see that a reused buffer is
// resized.
Mesh mesh_of(float x, std::uint32_t color = 0xFF000000u, std::size_t n = 1) {
    Mesh m;
    for (std::size_t i = 0; i < n; ++i) m.vertices.push_back(vertex(x, color));
    m.indices = {0, 0, 0};
    return m;
}

// A script whose mesh entry stores the values into registers 0, 1, 2...
mdls::Script script_storing(const std::vector<std::uint32_t>& values, std::int32_t setup_entry = -1,
                            const std::vector<std::uint8_t>& setup = {}) {
    // Each value is pushed as raw 32 bits and stored into the register with its own position in
    // the list, so integers go in as they are and floats have to pass through bits(). The script
    // has 8 registers, which limits the list to 8 values.
    test::ScriptCode c;
    for (std::size_t i = 0; i < values.size(); ++i) c.push(values[i]).op16(0x14, reg_ref(std::uint16_t(i)));
    c.ret();
    // The setup code is placed after the return of the mesh entry, so the two cannot run into each
    // other. setup_entry works as a switch: any value of 0 or more installs the entry, and its
    // offset is this position, not the number passed.
    const auto setup_at = c.here();
    c.bytes.insert(c.bytes.end(), setup.begin(), setup.end());
    test::ScriptSet s;
    s.code = c.bytes;
    s.registers = 8;
    // The host variables take slots 0 and 1 in this order; the clock test reads the time from
    // host[0] and the frame's length from host[1].
    s.host = {{"time", 0}, {"deltaT", 1}};
    s.entries = {{setup_entry < 0 ? -1 : std::int32_t(setup_at), -1, 0}};
    return mdls::Script::parse(test::script_model_set(s));
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The register is read as a signed number, so -1 hides the model instead of becoming a huge index.
// With three keys, 3 is the first value past the end. Both poses of a key are equal, so the shown
// x is 10 plus the index whatever the blend does.
TEST(AnimatedModels, IndexRegisterPicksOrHidesTheKey) {
    const struct {
        std::int32_t index;
        bool shown;
        float x;
    } cases[] = {{0, true, 10}, {2, true, 12}, {-1, false, 0}, {3, false, 0}, {1000, false, 0}};
    for (const auto& c : cases) {
        AnimatedModels::Animated a;
        a.index_a = 0;
        for (int k = 0; k < 3; ++k) a.keys.push_back({mesh_of(10.0f + k), mesh_of(10.0f + k)});
        AnimatedModels m(script_storing({std::uint32_t(c.index)}), {a});
        const auto out = m.meshes({});
        ASSERT_EQ(out.size(), c.shown ? 1u : 0u) << c.index;
        if (c.shown) {
            EXPECT_EQ(out[0].vertices[0].position[0], c.x);
        }
    }
}

TEST(AnimatedModels, RegistersCarryOverFramesAndBuffersAreReused) {
    // The mesh entry adds 1 to register 0 each frame: keys 1, 2, then nothing.
    test::ScriptCode c;
    // The code reads register 0, pushes 1, adds and stores the sum back. It runs before the key is
    // picked, so the first frame already shows key 1. This works only while the registers keep
    // their values from frame to frame.
    c.op16(0x12, reg_ref(0)).push(1).op(0x30).op16(0x14, reg_ref(0)).ret();
    test::ScriptSet s;
    s.code = c.bytes;
    s.registers = 2;
    s.entries = {{-1, -1, 0}, {-1, -1, -1}};
    AnimatedModels::Animated a;
    a.index_a = 0;
    // The keys hold 1, 2 and 3 vertices, so going from key 1 to key 2 makes the output grow from 2
    // to 3 vertices. A buffer that kept its old size would be caught. The second pose is empty
    // because without a weight register it is not needed.
    for (int k = 0; k < 3; ++k) a.keys.push_back({mesh_of(10.0f + k, 0xFF000000u, std::size_t(k + 1)), {}});
    AnimatedModels::Animated still;
    still.record = 1;
    still.keys.push_back({mesh_of(7.0f), mesh_of(7.0f)});
    AnimatedModels m(mdls::Script::parse(test::script_model_set(s)), {a, still});
    const float want[3] = {11.0f, 12.0f, 7.0f};
    const std::size_t sizes[3] = {2, 3, 1};
    for (int frame = 0; frame < 3; ++frame) {
        const auto out = m.meshes({});
        // In the third frame the register is 3, past the last key, so the first model drops out
        // and the still one moves to the front of the list. That is why the last expected x is 7
        // and its size is 1.
        ASSERT_EQ(out.size(), frame < 2 ? 2u : 1u) << frame;
        EXPECT_EQ(out[0].vertices[0].position[0], want[frame]) << frame;
        EXPECT_EQ(out[0].vertices.size(), sizes[frame]) << frame;
        EXPECT_EQ(out.back().vertices[0].position[0], 7.0f) << frame;
    }
}

TEST(AnimatedModels, TwoIndexRegistersCombine) {
    AnimatedModels::Animated a;
    a.index_a = 0;
    a.index_b = 1;
    a.count_b = 2;
    for (int k = 0; k < 6; ++k) a.keys.push_back({mesh_of(float(k)), mesh_of(float(k))});
    const struct {
        std::int32_t a, b;
        float x; // -1: hidden
    } cases[] = {{0, 0, 0}, {1, 1, 3}, {2, 1, 5}, {3, 0, -1}, {0, 2, -1}, {-1, 0, -1}, {0, -1, -1}};
    // The key is a x count_b + b, so (1, 1) gives 3 and (2, 1) gives 5. Each register needs its
    // own range check: (0, 2) would give key 2, which exists but belongs to a = 1, and it has to
    // hide the model all the same. (3, 0) gives 6, past the six keys.
    for (const auto& c : cases) {
        AnimatedModels m(script_storing({std::uint32_t(c.a), std::uint32_t(c.b)}), {a});
        const auto out = m.meshes({});
        if (c.x < 0) {
            EXPECT_TRUE(out.empty()) << c.a << " " << c.b;
        } else {
            ASSERT_EQ(out.size(), 1u) << c.a << " " << c.b;
            EXPECT_EQ(out[0].vertices[0].position[0], c.x);
        }
    }
}

// The result is 2 + (6 - 2) x w with w held between 0 and 1, so 0.5 gives 4, while -1 and 1.5 give
// the two poses themselves and not points beyond them.
TEST(AnimatedModels, WeightBlendsBetweenThePoses) {
    const struct {
        float w, x;
    } cases[] = {{0.0f, 2.0f}, {-1.0f, 2.0f}, {0.5f, 4.0f}, {1.0f, 6.0f}, {1.5f, 6.0f}};
    for (const auto& c : cases) {
        AnimatedModels::Animated a;
        a.weight_register = 0;
        a.keys.push_back({mesh_of(2.0f), mesh_of(6.0f)});
        AnimatedModels m(script_storing({bits(c.w)}), {a});
        const auto out = m.meshes({});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].vertices[0].position[0], c.x) << c.w;
    }
}

// Vertex 0 differs in all four channels and vertex 1 in none, so one mesh covers the blended and
// the untouched path. Alpha is blended like the colour channels.
TEST(AnimatedModels, ColoursBlendOnlyWhereThePosesDiffer) {
    AnimatedModels::Animated a;
    a.weight_register = 0;
    Mesh x = mesh_of(0, 0x00000000u, 2);
    Mesh y = mesh_of(0, 0xFFFFFFFFu, 2);
    x.vertices[1].color = 0x12345678u;
    y.vertices[1].color = 0x12345678u;
    a.keys.push_back({x, y});
    AnimatedModels m(script_storing({bits(0.5f)}), {a});
    const auto out = m.meshes({});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].vertices[0].color, 0x80808080u); // 127.5 rounds away from zero
    EXPECT_EQ(out[0].vertices[1].color, 0x12345678u);
}

TEST(AnimatedModels, EmptyFirstPoseHidesTheModel) {
    AnimatedModels::Animated a;
    // One key exists and no index register hides it, so the empty first pose alone takes the model
    // out of the list. The move names register 4, but there are no vertices to apply it to.
    a.keys.push_back({Mesh{}, Mesh{}});
    a.moves = {{'I', 4}};
    AnimatedModels m(script_storing({}), {a});
    EXPECT_TRUE(m.meshes({}).empty());
}

TEST(AnimatedModels, QuestionsWithoutCarsAndDuringRestart) {
    AnimatedModels m(script_storing({}), {});
    const std::uint32_t args[6] = {bits(1), bits(2), bits(3), bits(1), 0, bits(1)};
    // Without cars, questions 0 and 1 give 1e9, which stands for "very far" and "very late", while
    // the angle of question 2 has no such value and gives 0. Too few arguments give 0 even for
    // question 0, so the argument count is checked before the cars.
    EXPECT_EQ(m.ask(0, args, {}), 1e9f);
    EXPECT_EQ(m.ask(1, args, {}), 1e9f);
    EXPECT_EQ(m.ask(2, args, {}), 0.0f);
    EXPECT_EQ(m.ask(0, std::span(args, 2), {}), 0.0f);

    // The restart entry asks question 2 and stores the answer in register 5.
    test::ScriptCode setup;
    setup.op16x2(0xC1, 2, reg_ref(0)).op16(0x14, reg_ref(5)).ret();
    // The 0 only switches the setup entry on. The constructor runs that entry, so the register can
    // be read without a frame having been drawn.
    AnimatedModels r(script_storing({}, 0, setup.bytes), {});
    ASSERT_NE(r.state(), nullptr);
    // During the restart the script gets 1e9 even for question 2, which answers 0 when asked with
    // no cars at other times.
    EXPECT_EQ(r.state()->register_f(5), 1e9f);
}

TEST(AnimatedModels, QuestionsAboutCars) {
    AnimatedModels m(script_storing({}), {});
    CarState near, far;
    near.position = {3, 0, 4};
    near.velocity = {-1, 0, 0};
    far.position = {30, 0, 40};
    far.velocity = {0, 0, 0};
    // The far car comes first, so taking the first car instead of the nearest would give 50 and
    // not 5 for the distance.
    const CarState cars[2] = {far, near};
    const std::uint32_t args[6] = {0, 0, 0, bits(1), 0, 0};
    EXPECT_FLOAT_EQ(m.ask(0, args, cars), 5.0f);
    // |d|^2 / (v.d) with d = P - car = (-3, 0, -4), v.d = 3.
    EXPECT_FLOAT_EQ(m.ask(1, args, cars), 25.0f / 3.0f);
    // rx, rz = (3, 4); a3 = 1, a5 = 0: atan2(-4, 3).
    EXPECT_FLOAT_EQ(m.ask(2, args, cars), std::atan2(-4.0f, 3.0f));
    // Question 2 reads the argument at position 5, so five arguments are one too few and give 0,
    // as an unknown question number does.
    EXPECT_EQ(m.ask(2, std::span(args, 5), cars), 0.0f);
    EXPECT_EQ(m.ask(7, args, cars), 0.0f);
}

// Each step is cut to whole milliseconds before it is added: 16.6 becomes 16, and two steps make
// 32. Adding first and cutting later would give 33. The script still sees the frame's length
// uncut, as float seconds in the other host slot.
TEST(AnimatedModels, ClockCountsWholeMilliseconds) {
    AnimatedModels m(script_storing({}), {});
    m.tick(0.0166f, {});
    EXPECT_EQ(m.elapsed_ms(), 16.0);
    m.tick(0.0166f, {});
    EXPECT_EQ(m.elapsed_ms(), 32.0);
    ASSERT_NE(m.state(), nullptr);
    EXPECT_EQ(m.state()->host[0], 32u); // an integer, not float bits
    EXPECT_EQ(m.state()->host[1], bits(0.0166f));
    m.restart();
    EXPECT_EQ(m.elapsed_ms(), 0.0);
}

TEST(AnimatedModels, FirstMoveIsAppliedLast) {
    // Registers: 0 = 90 degrees about Y ('J'), 1..3 = translation (5, 0, 0) ('E').
    AnimatedModels::Animated still; // no vertices: runs the mesh entry, shows nothing
    still.keys.push_back({});
    AnimatedModels m(script_storing({bits(90), bits(5), 0, 0}), {still});
    // This call comes first because move_matrix reads the registers, and they hold the script's
    // values only after the mesh entry has run once.
    EXPECT_TRUE(m.meshes({}).empty());
    const std::vector<AnimatedModels::Move> moves = {{'J', 0}, {'E', 1}};
    const auto f = m.move_matrix(moves);
    // p = (1, 0, 0): translate first, then turn: (6, 0, 0) turned about Y.
    const float p[4] = {1, 0, 0, 1};
    float q[3];
    // Points are row vectors, so the matrix is applied from the right and the translation lies in
    // elements 12 to 14. Reading it the other way round would turn the point in the opposite
    // direction and lose the translation.
    for (int c = 0; c < 3; ++c) q[c] = p[0] * f[c] + p[1] * f[4 + c] + p[2] * f[8 + c] + p[3] * f[12 + c];
    EXPECT_NEAR(q[0], 0.0f, 1e-4f);
    EXPECT_NEAR(q[2], -6.0f, 1e-4f);
    // The other order turns first: (0, 0, -1) + (5, 0, 0).
    const std::vector<AnimatedModels::Move> other = {{'E', 1}, {'J', 0}};
    const auto g = m.move_matrix(other);
    for (int c = 0; c < 3; ++c) q[c] = p[0] * g[c] + p[1] * g[4 + c] + p[2] * g[8 + c] + p[3] * g[12 + c];
    EXPECT_NEAR(q[0], 5.0f, 1e-4f);
    EXPECT_NEAR(q[2], -1.0f, 1e-4f);
}

TEST(AnimatedModels, MovesPoseTheMeshAboutTheAttachment) {
    AnimatedModels::Animated a;
    a.moves = {{'E', 0}};
    // The attachment scales by 2 and shifts by 1 on each axis, and the detachment is the identity.
    // The move comes before the attachment, so its 4 is scaled as well: (1 + 4) x 2 + 1 = 11. The
    // other order would give 1 x 2 + 1 + 4 = 7.
    a.attachment = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1};
    a.detachment = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    a.keys.push_back({mesh_of(1.0f), mesh_of(1.0f)});
    AnimatedModels m(script_storing({bits(4), 0, 0}), {a});
    const auto out = m.meshes({});
    ASSERT_EQ(out.size(), 1u);
    // p = (1, 0, 0); + (4, 0, 0); x attach = (11, 1, 1).
    EXPECT_FLOAT_EQ(out[0].vertices[0].position[0], 11.0f);
    EXPECT_FLOAT_EQ(out[0].vertices[0].position[1], 1.0f);
    EXPECT_FLOAT_EQ(out[0].vertices[0].normal[1], 2.0f); // not renormalised
}

// The posed vertices, bit for bit, against a plain form: copy the first pose, blend every float
// toward the second (x + (y - x) * w fused), round each differing colour channel to the nearest
// integer (halves away from zero) within 0 to 255, then move by detach x moves x attach.
AnimatedModels::Matrix plain_mul(const AnimatedModels::Matrix& a, const AnimatedModels::Matrix& b) {
    AnimatedModels::Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            // The sum starts at 0 and takes the terms in the order of k, each with a fused
            // multiply-add. Float sums depend on order and rounding, so another order could change
            // the last bits and break the exact comparison.
            for (int k = 0; k < 4; ++k) s = std::fma(a[i * 4 + k], b[k * 4 + j], s);
            r[i * 4 + j] = s;
        }
    return r;
}

std::vector<Vertex> plain_pose(const Mesh& x, const Mesh& y, float w, const AnimatedModels::Matrix* f) {
    std::vector<Vertex> out = x.vertices;
    // A weight of 0 leaves the copy of the first pose untouched. Where the second pose is shorter,
    // the vertices past its end also keep their first-pose values.
    if (w > 0)
        for (std::size_t i = 0; i < std::min(x.vertices.size(), y.vertices.size()); ++i) {
            auto& o = out[i];
            const auto& a = x.vertices[i];
            const auto& b = y.vertices[i];
            for (int k = 0; k < 3; ++k) o.position[k] = std::fma(b.position[k] - a.position[k], w, a.position[k]);
            for (int k = 0; k < 3; ++k) o.normal[k] = std::fma(b.normal[k] - a.normal[k], w, a.normal[k]);
            for (int k = 0; k < 2; ++k) o.uv[k] = std::fma(b.uv[k] - a.uv[k], w, a.uv[k]);
            if (a.color == b.color) continue;
            std::uint32_t c = 0;
            for (int k = 0; k < 4; ++k) {
                const float ac = float((a.color >> (8 * k)) & 0xFF);
                const float bc = float((b.color >> (8 * k)) & 0xFF);
                // The product and the sum are written as two steps here, unlike the fused blend of
                // positions, normals and texture coordinates, so a channel is rounded differently
                // from a coordinate.
                const float step = (bc - ac) * w;
                const float v = ac + step;
                const double r = std::round(double(v));
                c |= std::uint32_t(std::clamp(r, 0.0, 255.0)) << (8 * k);
            }
            o.color = c;
        }
    if (f)
        for (auto& v : out) {
            // The old position and normal are copied first because each pass of the loop
            // overwrites one component that the later passes still need.
            const auto p = v.position;
            const auto n = v.normal;
            const auto& m = *f;
            for (int c = 0; c < 3; ++c) {
                // The terms are added in the order x, y, z, translation, and this order is part of
                // the expected result. The normal takes the same three products without the
                // translation and is not brought back to unit length.
                float s = p[0] * m[c];
                s = s + p[1] * m[4 + c];
                s = s + p[2] * m[8 + c];
                v.position[c] = s + m[12 + c];
                float t = n[0] * m[c];
                t = t + n[1] * m[4 + c];
                v.normal[c] = t + n[2] * m[8 + c];
            }
        }
    return out;
}

TEST(AnimatedModels, PosedVerticesMatchThePlainFormBitForBit) {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        // The multiplication wraps at 32 bits, which is well defined for unsigned numbers. With
        // the fixed seed each run gives the same vertices, so a failure can be repeated.
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    // The top 24 bits, shifted to lie around zero, fit a float exactly, and dividing by 65,536
    // gives values from -128 to just under 128. The inputs carry no rounding of their own.
    auto value = [&next] { return float(std::int32_t(next() >> 8) - (1 << 23)) / 65536.0f; };
    auto pose_of = [&](std::size_t n) {
        Mesh m;
        for (std::size_t i = 0; i < n; ++i) {
            Vertex v;
            v.position = {value(), value(), value()};
            v.normal = {value(), value(), value()};
            v.uv = {value(), value()};
            v.color = next();
            m.vertices.push_back(v);
        }
        m.indices = {0, 1, 2};
        return m;
    };
    // None of the counts is a multiple of 4, so a loop that takes several vertices at once also
    // has to handle a rest. The weights cover no blend (0), a blend too small to move most values
    // (1e-30), the full second pose, and 1.5, which has to act as 1.
    const struct {
        std::size_t first, second; // vertex counts: the blend covers the shorter
        float w;
        bool moved;
    } cases[] = {{23, 23, 0.37f, true}, {23, 19, 0.37f, true}, {9, 9, 1.0f, false},  {17, 17, 0.5f, false},
                 {6, 6, 1.5f, true},    {5, 5, 0.0f, true},    {7, 7, 1e-30f, true}, {1, 1, 0.999f, true}};
    for (const auto& c : cases) {
        AnimatedModels::Animated a;
        a.weight_register = 0;
        Mesh x = pose_of(c.first);
        Mesh y = pose_of(c.second);
        // Equal colours stay as they are; 0 and 255 at the ends.
        for (std::size_t i = 0; i < std::min(c.first, c.second); i += 3) y.vertices[i].color = x.vertices[i].color;
        x.vertices[0].color = 0x00FF00FFu;
        if (c.second > 1) y.vertices[1].color = 0xFF00FF00u;
        a.keys.push_back({x, y});
        if (c.moved) {
            a.moves = {{'J', 1}, {'E', 2}};
            a.attachment = {1.5f, 0.25f, 0, 0, -0.5f, 2, 0.125f, 0, 0, 0.75f, 1, 0, 3, -2, 0.5f, 1};
        }
        // Register 0 is the weight, register 1 the angle of the turn and registers 2 to 4 the
        // translation, which matches the numbers given in the moves.
        AnimatedModels m(script_storing({bits(c.w), bits(33.0f), bits(1.25f), bits(-4.0f), bits(0.5f)}), {a});
        const auto out = m.meshes({});
        ASSERT_EQ(out.size(), 1u);
        // The move matrix is taken after the frame has run, so it uses the same registers as the
        // posed vertices. It is worked out for unmoved cases too, but handed on just where the
        // model has moves.
        const auto f = plain_mul(plain_mul(a.detachment, m.move_matrix(a.moves)), a.attachment);
        const auto want = plain_pose(x, y, std::min(c.w, 1.0f), c.moved ? &f : nullptr);
        ASSERT_EQ(out[0].vertices.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            const auto& g = out[0].vertices[i];
            const auto& e = want[i];
            for (int k = 0; k < 3; ++k) {
                // Comparing bit patterns is stricter than comparing floats: 0 and -0 count as
                // different, so even the sign of a zero has to match.
                EXPECT_EQ(bits(g.position[k]), bits(e.position[k])) << c.first << " w " << c.w << " v " << i;
                EXPECT_EQ(bits(g.normal[k]), bits(e.normal[k])) << c.first << " w " << c.w << " v " << i;
            }
            for (int k = 0; k < 2; ++k) EXPECT_EQ(bits(g.uv[k]), bits(e.uv[k])) << c.first << " v " << i;
            EXPECT_EQ(g.color, e.color) << c.first << " w " << c.w << " v " << i;
        }
        // A second frame over the reused buffers gives the same.
        const auto again = m.meshes({});
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(0, std::memcmp(again[0].vertices.data(), want.data(), want.size() * sizeof(Vertex)));
        EXPECT_EQ(again[0].indices, x.indices);
    }
}

} // namespace
} // namespace kelv::race
