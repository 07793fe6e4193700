// The race record file: its number, pad and store codes, the versions it writes and the old
// ones it reads (built here field by field, since no old files exist), every refusal from a
// hand-made file, and records that come back from their file unchanged. With
// KELV_RACE_RECORD_SEEDS set to a folder the files built here are written there as seeds.

#include "engine/base/error.h"
#include "engine/third_game_exact/race_record.h"
#include "engine/third_game_exact/race_record_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace torv::sim::exact;
using Bytes = std::vector<std::uint8_t>;
using torv::sim::own_behaviour;

void keep_seed(const std::string& name, const Bytes& bytes) {
    const char* dir = std::getenv("KELV_RACE_RECORD_SEEDS");
    if (dir == nullptr) return;
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A plain little-endian writer for the hand-made files.
struct Out {
    Bytes b;
    void u8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v) { u8(v & 0xFF), u8((v >> 8) & 0xFF); }
    void u32(std::uint32_t v) { for (int i = 0; i < 4; ++i) u8((v >> (8 * i)) & 0xFF); }
    void u64(std::uint64_t v) { for (int i = 0; i < 8; ++i) u8(static_cast<unsigned>((v >> (8 * i)) & 0xFF)); }
    void var(std::uint64_t v) {
        do {
            const unsigned low = v & 0x7F;
            v >>= 7;
            u8(low | (v ? 0x80 : 0));
        } while (v);
    }
    void raw(const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
};

// One snapshot of a file: all zero, with the given flags and electric byte.
Bytes snapshot_bytes(unsigned flags, std::uint32_t version, std::uint32_t time = 0) {
    Out o;
    o.u8(0), o.u8(0);
    o.u32(0), o.u32(0), o.u32(0), o.u32(time);
    o.raw(Bytes(kImageSize, 0));
    o.u8(flags);
    if (flags & 2) o.u32(7), o.raw(Bytes(8, 1));
    if (flags & 1) {
        for (int g = 0; g < 8; ++g) {
            for (int k = 0; k < 9; ++k) o.u32(static_cast<std::uint32_t>(g * 100 + k));
            o.u8(1);
            for (int k = 10; k < 16; ++k) o.u32(static_cast<std::uint32_t>(g * 100 + k));
        }
    }
    if (version >= 6) o.u8(0);
    return o.b;
}

// A file of any version field by field; each member is what the file holds, not checked.
struct HandFile {
    std::string magic = "XRCD";
    std::uint32_t version = 7;
    unsigned release = 0, steps = 60;
    unsigned mode = 0;
    unsigned flags = 4;
    std::uint64_t record_count = 0;
    std::uint64_t history = 0;
    std::uint64_t extra_pairs = 0;
    unsigned cars = 1;
    std::vector<std::uint32_t> entry_words; // the word after each entry's equipment
    std::vector<unsigned> entry_flags;
    std::uint32_t grid_slot = 0;
    std::uint32_t frames = 0;
    std::vector<Bytes> pads; // per car; missing ones are empty streams
    std::uint64_t change_count = 0;
    Bytes changes;
    std::uint64_t extra_count = 0;
    Bytes extras;
    Bytes recorders; // empty: the default for the version
    std::uint64_t spark_lists = 0;
    std::uint64_t spark_points = 0;
    unsigned made_grid = 0;
    Bytes tail;

    Bytes bytes() const {
        Out o;
        o.raw(Bytes(magic.begin(), magic.end()));
        o.u32(version);
        o.u64(0x1122334455667788ull), o.u64(0x99);
        o.u8(release), o.u8(steps);
        o.var(3), o.raw({'a', 'b', 'c'});
        o.u8(1), o.u8(mode), o.u8(0);
        for (int i = 0; i < 7; ++i) o.u32(static_cast<std::uint32_t>(i));
        o.u8(flags);
        o.u32(0), o.u32(0);
        for (int i = 0; i < 5; ++i) o.u32(kNoTime);
        o.var(record_count);
        for (std::uint64_t r = 0; r < std::min<std::uint64_t>(record_count, 9); ++r) {
            for (int i = 0; i < 4; ++i) o.u32(0);
            o.var(history);
            for (std::uint64_t i = 0; i < std::min<std::uint64_t>(history, 100001); ++i) o.u32(static_cast<std::uint32_t>(i));
            for (int i = 0; i < 12; ++i) o.u32(kNoTime);
            if (version >= 2) {
                o.var(extra_pairs);
                for (std::uint64_t i = 0; i < std::min<std::uint64_t>(extra_pairs, 100001); ++i) o.u32(7), o.u32(static_cast<std::uint32_t>(i));
            }
        }
        for (int i = 0; i < 3; ++i) o.u32(0);
        o.u8(0);
        o.u32(0);
        o.raw(Bytes(64, 0));
        for (int i = 0; i < (version >= 2 ? 4 : 3); ++i) o.u32(0);
        o.u8(cars);
        for (unsigned c = 0; c < std::min(cars, 32u); ++c) {
            for (int i = 0; i < 31; ++i) o.u64(0);
            for (int i = 0; i < 55; ++i) o.u32(0);
            o.u32(c < entry_words.size() ? entry_words[c] : 0);
            o.u8(c < entry_flags.size() ? entry_flags[c] : 0);
            o.u32(c == 0 ? grid_slot : c);
            for (int i = 0; i < 3; ++i) o.u32(0);
            o.u8(0);
            for (int i = 0; i < 10; ++i) o.u32(0);
            if (version >= 5) o.u8(0);
        }
        o.u32(frames);
        for (unsigned c = 0; c < cars; ++c) {
            const Bytes code = c < pads.size() ? pads[c] : Bytes{};
            o.var(code.size());
            o.raw(code);
        }
        o.var(change_count);
        o.raw(changes);
        o.var(extra_count);
        o.raw(extras);
        if (!recorders.empty()) o.raw(recorders);
        else if (version >= 3) o.u8(0), o.u8(255), o.u8(0), o.var(0);
        else if (version == 2) o.u8(0);
        if (version >= 4) {
            o.var(spark_lists);
            for (std::uint64_t l = 0; l < std::min<std::uint64_t>(spark_lists, 33); ++l) {
                o.var(spark_points);
                for (std::uint64_t p = 0; p < std::min<std::uint64_t>(spark_points, 65); ++p) o.u32(1), o.u32(2), o.u32(3);
            }
        }
        if (version >= 7) o.u8(made_grid);
        o.u64(0xABCDEF);
        o.raw(tail);
        return o.b;
    }
};

std::string refusal(const Bytes& bytes) {
    try {
        RaceRecord::parse(bytes);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "(accepted)";
}

ThirdPadFrame frame_f() {
    ThirdPadFrame f;
    f.present = 3;
    f.steer_kind = 2;
    f.steer = -300;
    f.cross = 4096;
    return f;
}

TEST(RaceRecordFile, VarNumbers) {
    record_file::Writer w;
    w.var(128);
    EXPECT_EQ(w.out, (Bytes{0x80, 0x01}));
    struct Case {
        Bytes in;
        std::uint32_t value;
        std::string error;
    };
    const Case cases[] = {
        {{0x00}, 0, ""},
        {{0x7F}, 127, ""},
        {{0x80, 0x01}, 128, ""},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 4294967295u, ""},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, 4294967295u, ""}, // bits above 32 are dropped
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, "race record: bad number"},
        {{0x80, 0x80}, 0, "race record truncated"},
    };
    for (const Case& c : cases) {
        record_file::Reader r{c.in};
        if (c.error.empty()) {
            EXPECT_EQ(r.var(), c.value);
            EXPECT_EQ(r.left(), 0u);
        } else {
            try {
                r.var();
                ADD_FAILURE() << c.error;
            } catch (const torv::FormatError& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        }
    }
    for (std::uint32_t v : {0u, 1u, 127u, 128u, 16383u, 16384u, 0x0FFFFFFFu, 0x10000000u, 0xFFFFFFFFu}) {
        record_file::Writer out;
        out.var(v);
        record_file::Reader in{out.out};
        EXPECT_EQ(in.var(), v);
        EXPECT_EQ(in.left(), 0u) << v;
    }
}

Bytes code_of(const std::vector<ThirdPadFrame>& frames, std::uint32_t count) {
    record_file::Writer w;
    record_file::encode_pads(w, count, [&](std::uint32_t i) { return frames[i]; }, static_cast<std::uint32_t>(frames.size()));
    return w.out;
}

TEST(RaceRecordFile, PadStreams) {
    EXPECT_EQ(code_of({}, 5), (Bytes{0x00, 0x05}));
    EXPECT_EQ(code_of({}, 0), Bytes{});
    const ThirdPadFrame f = frame_f();
    const Bytes six = code_of({{}, {}, f, f, f, {}}, 6);
    // 0 run 2; mask present|steer_kind|steer|cross with 3, 2, -300, 4096; run 2; back to zero.
    const Bytes want{0x00, 0x02, 0x1B, 0x03, 0x02, 0xD4, 0xFE, 0x00, 0x10, 0x00, 0x02, 0x1B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(six, want);
    const auto back = record_file::decode_pads(six, 6);
    EXPECT_EQ(back, (std::vector<ThirdPadFrame>{{}, {}, f, f, f})) << "the trailing empty frame is dropped";
    // A list shorter than the frame count plays empty frames after it.
    EXPECT_EQ(code_of({f}, 4), (Bytes{0x1B, 0x03, 0x02, 0xD4, 0xFE, 0x00, 0x10, 0x1B, 0, 0, 0, 0, 0, 0, 0x00, 0x02}));

    struct Bad {
        Bytes code;
        std::uint32_t count;
        std::string error;
    };
    const Bad bad[] = {
        {{0x00, 0x00}, 3, "race record: bad frame run"},
        {{0x00, 0x04}, 3, "race record: bad frame run"},
        {{0x00, 0x03, 0x00}, 3, "race record: frames past the end"},
        {{0x00}, 0, "race record: frames past the end"},
        {{0x00, 0x02}, 3, "race record truncated"},
        {{0x08, 0x01}, 1, "race record truncated"},
    };
    for (const Bad& b : bad) {
        try {
            record_file::decode_pads(b.code, b.count);
            ADD_FAILURE() << b.error;
        } catch (const torv::FormatError& e) {
            EXPECT_EQ(std::string(e.what()), b.error);
        }
    }
}

TEST(RaceRecordFile, DecodedFramesHaveABudget) {
    // Two leading runs, then one frame: what stays in the list counts, trailing empties do not.
    const ThirdPadFrame f = frame_f();
    const Bytes code = code_of({{}, {}, {}, f}, 1000);
    std::uint64_t budget = 4;
    EXPECT_EQ(record_file::decode_pads(code, 1000, budget).size(), 4u);
    EXPECT_EQ(budget, 0u);
    budget = 3;
    EXPECT_THROW(record_file::decode_pads(code, 1000, budget), torv::FormatError);
    // Huge empty runs cost nothing.
    budget = 0;
    EXPECT_TRUE(record_file::decode_pads(Bytes{0x00, 0x80, 0xB4, 0xBC, 0x02}, 5184000, budget).empty());
}

TEST(RaceRecordFile, ChangeFramesGoAsDeltas) {
    RaceRecord r;
    r.entries.resize(1);
    r.frames = 10;
    r.changes = {{5, 1, 0, 1, 2, 3}, {3, 5, 0, 0, 0, 0}, {9, 6, 0, 4, 0, 0}};
    const RaceRecord back = RaceRecord::parse(r.serialize());
    ASSERT_EQ(back.changes.size(), 3u);
    EXPECT_EQ(back.changes[0].frame, 5u);
    EXPECT_EQ(back.changes[1].frame, 5u);
    EXPECT_EQ(back.changes[2].frame, 9u);
    EXPECT_EQ(back.changes[0].value3, 3u);
    // The written deltas: 5, 0, 4 (each change is 15 bytes at most here).
    const Bytes file = r.serialize();
    HandFile h;
    h.frames = 10;
    h.pads = {{0x00, 0x0A}};
    h.change_count = 3;
    Out c;
    for (const auto& [d, kind, v1] : {std::tuple{5, 1, 1}, std::tuple{0, 5, 0}, std::tuple{4, 6, 4}}) {
        c.var(static_cast<std::uint64_t>(d)), c.u8(static_cast<unsigned>(kind)), c.u8(0), c.u32(static_cast<std::uint32_t>(v1));
        c.u32(kind == 1 ? 2 : 0), c.u32(kind == 1 ? 3 : 0);
    }
    h.changes = c.b;
    const RaceRecord hand = RaceRecord::parse(h.bytes());
    ASSERT_EQ(hand.changes.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hand.changes[i], back.changes[i]);
    EXPECT_NE(std::search(file.begin(), file.end(), c.b.begin(), c.b.end()), file.end()) << "the writer's deltas";
}

TEST(RaceRecordFile, StoreBlocks) {
    struct Case {
        std::vector<std::size_t> set;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;
    };
    const Case cases[] = {
        {{}, {}},
        {{100, 164}, {{100, 65}}},
        {{100, 165}, {{100, 1}, {165, 1}}},
        {{0, 131071}, {{0, 1}, {131071, 1}}},
        {{131000, 131063}, {{131000, 64}}},
    };
    for (const Case& c : cases) {
        Bytes store(131072, 0);
        for (std::size_t at : c.set) store[at] = 0x5A;
        EXPECT_EQ(record_file::store_blocks(store), c.blocks);
    }
}

TEST(RaceRecordFile, TheVersionFollowsTheMadeGrid) {
    for (unsigned grid : {0u, 1u, 2u}) {
        RaceRecord r;
        r.entries.resize(1);
        r.made_grid = static_cast<std::uint8_t>(grid);
        const Bytes file = r.serialize();
        EXPECT_EQ(file[4], grid == 2 ? 8 : 7);
        EXPECT_EQ(RaceRecord::parse(file).made_grid, grid);
    }
    HandFile h;
    h.made_grid = 2;
    EXPECT_EQ(refusal(h.bytes()), "race record: unknown made grid");
    h.version = 8;
    EXPECT_EQ(RaceRecord::parse(h.bytes()).made_grid, 2);
    h.made_grid = 3;
    EXPECT_EQ(refusal(h.bytes()), "race record: unknown made grid");
}

TEST(RaceRecordFile, RuleOverridesAndWideFlagsDoNotSurvive) {
    RaceRecord r;
    r.entries.resize(1);
    r.behaviour = own_behaviour(torv::sim::Program::pal);
    r.behaviour.steps_per_second = 50;
    r.behaviour.overrides[3] = 6;
    r.unjudged = 5;
    r.effects = 0;
    r.endless = 2;
    const RaceRecord back = RaceRecord::parse(r.serialize());
    EXPECT_EQ(back.behaviour, [] {
        auto b = own_behaviour(torv::sim::Program::pal);
        b.steps_per_second = 50;
        return b;
    }());
    EXPECT_EQ(back.unjudged, 1);
    EXPECT_EQ(back.effects, 0);
    EXPECT_EQ(back.endless, 0);
}

TEST(RaceRecordFile, EveryRefusal) {
    struct Case {
        std::string error;
        std::function<void(HandFile&)> make;
    };
    const auto v2_recorders = [](std::uint64_t count) {
        Out o;
        o.u8(1);
        for (int i = 0; i < 3; ++i) o.raw(snapshot_bytes(0, 2));
        o.u8(0), o.u32(0), o.u32(0);
        o.var(count), o.var(0);
        return o.b;
    };
    const auto recorders = [](unsigned flags, std::uint64_t blocks, std::uint64_t offset, std::uint64_t length, std::uint64_t run) {
        Out o;
        o.u8(1), o.u8(0);
        for (int i = 0; i < 4; ++i) o.raw(snapshot_bytes(i == 2 ? flags : 0, 7));
        o.var(blocks);
        if (blocks == 1) o.var(offset), o.var(length), o.raw(Bytes(std::min<std::uint64_t>(length, 8), 1));
        o.u8(255), o.u8(0), o.var(run);
        return o.b;
    };
    const Case cases[] = {
        {"not a race record", [](HandFile& h) { h.magic = "XRCE"; }},
        {"race record version 0 is not supported", [](HandFile& h) { h.version = 0; }},
        {"race record version 9 is not supported", [](HandFile& h) { h.version = 9; }},
        {"race record: unknown behaviour", [](HandFile& h) { h.release = 8; }},
        {"race record: unknown behaviour", [](HandFile& h) { h.steps = 30; }},
        {"race record: unknown race mode", [](HandFile& h) { h.mode = 9; }},
        {"race record: bad records count", [](HandFile& h) { h.record_count = 9; }},
        {"race record: bad lap list", [](HandFile& h) { h.record_count = 1, h.history = 100001; }},
        {"race record: bad entry words", [](HandFile& h) { h.record_count = 1, h.extra_pairs = 100001; }},
        {"race record: bad car count", [](HandFile& h) { h.cars = 0; }},
        {"race record: bad car count", [](HandFile& h) { h.cars = 33; }},
        {"race record: bad grid slot", [](HandFile& h) { h.grid_slot = 32; }},
        {"race record: bad frame count", [](HandFile& h) { h.frames = 5184001; }},
        {"race record: bad frame count", [&](HandFile& h) { h.version = 2, h.recorders = v2_recorders(5184001); }},
        {"race record: bad frame run", [](HandFile& h) { h.frames = 3, h.pads = {{0x00, 0x04}}; }},
        {"race record: frames past the end", [](HandFile& h) { h.pads = {{0x00, 0x01}}; }},
        {"race record: bad change count", [](HandFile& h) { h.change_count = 100000; }},
        {"race record: bad extra step count", [](HandFile& h) { h.frames = 2, h.pads = {{0x00, 0x02}}, h.extra_count = 3; }},
        {"race record: bad extra step", [](HandFile& h) { h.frames = 2, h.pads = {{0x00, 0x02}}, h.extra_count = 1, h.extras = {0x00, 9}; }},
        {"race record: bad snapshot flags", [&](HandFile& h) { h.recorders = recorders(4, 0, 0, 0, 0); }},
        {"race record: bad record memory", [&](HandFile& h) { h.recorders = recorders(0, 131073, 0, 0, 0); }},
        {"race record: bad record memory", [&](HandFile& h) { h.recorders = recorders(0, 1, 131073, 0, 0); }},
        {"race record: bad record memory", [&](HandFile& h) { h.recorders = recorders(0, 1, 131070, 3, 0); }},
        {"race record: bad recording", [&](HandFile& h) { h.recorders = recorders(0, 0, 0, 0, 131073); }},
        {"race record: bad spark point lists", [](HandFile& h) { h.spark_lists = 33; }},
        {"race record: bad spark points", [](HandFile& h) { h.spark_lists = 1, h.spark_points = 65; }},
        {"race record: unknown made grid", [](HandFile& h) { h.made_grid = 2; }},
        {"race record: bad number", [](HandFile& h) { h.frames = 1, h.pads = {{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}; }},
        {"race record: bytes past the end", [](HandFile& h) { h.tail = {0}; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        HandFile h;
        c.make(h);
        const Bytes file = h.bytes();
        keep_seed("refused_" + std::to_string(n++), file);
        EXPECT_EQ(refusal(file), c.error);
    }
    const Bytes good = HandFile{}.bytes();
    EXPECT_EQ(refusal(good), "(accepted)");
    EXPECT_EQ(refusal(Bytes(good.begin(), good.end() - 1)), "race record truncated");
    EXPECT_EQ(refusal(Bytes(good.begin(), good.begin() + 3)), "race record truncated");
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_EQ(refusal(longer), "race record: bytes past the end");
}

TEST(RaceRecordFile, TinyFilesWithHugeCountsAllocateNothingByThem) {
    // 32 cars, each a single run of 5,184,000 frames ending in one changed frame: 165 million
    // frames decoded, past the cap.
    HandFile h;
    h.cars = 32;
    h.frames = 5184000;
    for (int c = 0; c < 32; ++c) {
        Out o;
        o.u8(0), o.var(5183999), o.u8(0x08), o.u16(5);
        h.pads.push_back(o.b);
    }
    const Bytes file = h.bytes();
    EXPECT_LT(file.size(), 60000u);
    EXPECT_EQ(refusal(file), "race record: bad frame count");
    // The same runs of empty frames only decode to empty lists.
    for (auto& p : h.pads) p = {0x00, 0x80, 0xB4, 0xBC, 0x02};
    const RaceRecord r = RaceRecord::parse(h.bytes());
    for (const auto& list : r.pads) EXPECT_TRUE(list.empty());
}

TEST(RaceRecordFile, OldVersionsGiveTheirRecordersAndGhostCar) {
    // Version 1, free run: empty recorders, the ghost the last later car marked as one.
    HandFile v1;
    v1.version = 1;
    v1.mode = 3;
    v1.cars = 4;
    v1.entry_words = {5, 5, 0, 5};
    v1.entry_flags = {1, 1, 1, 0};
    keep_seed("version_1", v1.bytes());
    RaceRecord r = RaceRecord::parse(v1.bytes());
    ASSERT_TRUE(r.recorders);
    EXPECT_EQ(r.recorders->free_run, 1);
    EXPECT_EQ(r.recorders->later_layout, 0);
    EXPECT_TRUE(r.recorders->stores_empty());
    EXPECT_EQ(r.ghost_hold, 1);
    EXPECT_EQ(r.ghost_car, 1);
    EXPECT_EQ(r.start_words[3], 0u);
    EXPECT_TRUE(r.spark_points.empty());
    v1.entry_flags = {1, 0, 1, 0};
    EXPECT_EQ(RaceRecord::parse(v1.bytes()).ghost_car, -1);
    v1.mode = 0;
    EXPECT_FALSE(RaceRecord::parse(v1.bytes()).recorders);
    EXPECT_EQ(RaceRecord::parse(v1.bytes()).ghost_car, -1);

    // Version 2: three slot lists as pad code, re-recorded into slots 1, 2 and 0.
    const ThirdPadFrame f = frame_f();
    ThirdPadFrame g = f;
    g.steer = 700;
    const std::vector<std::vector<ThirdPadFrame>> lists = {{f, f, g, {}}, {g, g, g}, {{}, f}};
    HandFile v2;
    v2.version = 2;
    v2.release = 6; // a later store layout
    v2.cars = 2;
    v2.entry_words = {0, 9};
    v2.entry_flags = {0, 1};
    Out rec;
    rec.u8(1);
    rec.raw(snapshot_bytes(0, 2, 11));
    rec.raw(snapshot_bytes(2, 2, 22));
    rec.raw(snapshot_bytes(1, 2, 33));
    rec.u8(1);
    rec.u32(0xDEAD), rec.u32(0xBEEF);
    for (const auto& list : lists) {
        const Bytes code = code_of(list, static_cast<std::uint32_t>(list.size()));
        rec.var(list.size()), rec.var(code.size()), rec.raw(code);
    }
    v2.recorders = rec.b;
    keep_seed("version_2", v2.bytes());
    r = RaceRecord::parse(v2.bytes());
    ASSERT_TRUE(r.recorders);
    const SoloRecorders& solo = *r.recorders;
    const bool later = later_store(r.behaviour);
    EXPECT_EQ(solo.free_run, 1);
    EXPECT_EQ(solo.ghost_empty, 0);
    EXPECT_EQ(solo.snapshots[1].time, 11u);
    EXPECT_EQ(solo.snapshots[2].time, 22u);
    EXPECT_EQ(solo.snapshots[0].time, 33u);
    EXPECT_EQ(solo.snapshots[2].car.later.ratio.bits, 7u);
    EXPECT_FALSE(solo.snapshots[2].has_body);
    EXPECT_TRUE(solo.snapshots[0].has_body);
    EXPECT_EQ(solo.snapshots[0].body[16 + 9], 1u);
    EXPECT_EQ(solo.snapshots[0].body[16 + 10], 110u);
    EXPECT_EQ(r.ghost_car, 1);
    EXPECT_EQ(r.ghost_hold, 1);
    // Each slot reads back through a recorder as the list it was given.
    const int slots[3] = {1, 2, 0};
    for (int k = 0; k < 3; ++k) {
        ControlRecorder rc;
        const auto slot = static_cast<std::uint32_t>(slots[k]);
        rc.bind(slot * kPadSlotBytes + (later ? kPadLaterSlotHeader : kPadSlotHeader), later ? kPadLaterSlotCapacity : kPadSlotCapacity);
        rc.rewind();
        EXPECT_EQ(rc.header_frames(solo.ghost_store), lists[static_cast<std::size_t>(k)].size()) << "slot " << slot;
        // A recording of N frames reads back its first N - 1.
        for (std::size_t i = 0; i + 1 < lists[static_cast<std::size_t>(k)].size(); ++i)
            EXPECT_EQ(pad_of(rc.read(solo.ghost_store)), lists[static_cast<std::size_t>(k)][i]) << "slot " << slot << " frame " << i;
    }
}

ThirdPadFrame pad_n(int n) {
    ThirdPadFrame f;
    f.present = static_cast<std::uint8_t>(n & 0x1F);
    f.steer_kind = 2;
    f.shift = n % 50 == 0 ? 1 : 0;
    f.steer = static_cast<std::int16_t>((n * 37) % 8000 - 4000);
    f.cross = static_cast<std::uint16_t>(n % 4097);
    f.square = static_cast<std::uint16_t>(n / 7 % 3);
    f.triangle = static_cast<std::uint16_t>(n % 11 == 0);
    f.circle = static_cast<std::uint16_t>(n % 13 == 0);
    return f;
}

// Everything a record holds that a file carries, with non-default values.
RaceRecord full_record() {
    RaceRecord r;
    r.program_fingerprint = 0x0102030405060708ull;
    r.data_fingerprint = 0x8877665544332211ull;
    r.behaviour = own_behaviour(torv::sim::Program::ombrel_third_europe);
    r.name = "course 7, lap 3";
    r.course_category = 2;
    r.mode = Conductor::free_run;
    r.flow_gate = 9;
    r.laps = 5, r.start_type = -1, r.start_seconds = 3, r.battle_laps = 4, r.battle_wear = -7;
    r.start_option = 0xF00Du, r.battle_catch_up = 2;
    r.endless = 1, r.unjudged = 1, r.no_records = 1, r.effects = 0;
    r.logger_times = 12, r.logger_snapshots = 13;
    r.best_splits = {1, 2, 3, 4};
    r.best_lap = 70000;
    EntryRecords e;
    e.no_history = 1, e.laps = 3, e.dropped = 2, e.total = 210000;
    e.history = {70000, 71000, 69000};
    e.best_splits = {10, 20, 30, 40};
    e.best_lap = 69000;
    e.splits = {11, 21, 31, 41};
    e.last_lap = 69500, e.best_clean = 70000;
    e.top_speed = F{0x42C80000u};
    e.extra = {{-3, 9}, {40, 1}, {4000, 0xFFFFFFFFu}};
    r.entry_records = {e, EntryRecords{}};
    r.licence_limits = {100, 200, 300};
    r.speed_unit = 1;
    r.ghost_draw = 3;
    for (std::size_t i = 0; i < r.config.size(); ++i) r.config[i] = static_cast<std::uint8_t>(i * 3);
    r.start_words = {1, 2, 3, 48040};
    r.made_grid = 1;
    for (int c = 0; c < 3; ++c) {
        StartEntry s;
        s.equipment.car = 1000u + static_cast<unsigned>(c);
        s.equipment.part[5] = 77;
        s.equipment.settings[54] = 9;
        s.record_tag = static_cast<std::uint32_t>(c);
        s.player = c == 1;
        s.grid_slot = static_cast<std::uint32_t>(31 - c);
        s.pedal_style = 1;
        s.spec_option = 2;
        s.wheel_type = 3;
        s.entry_flag_a = 1;
        s.entry_flag_b = c == 2;
        s.driver_address = 10;
        if (c == 1) {
            s.driver_overrides_on = 1;
            s.driver_overrides[15] = 0xEE;
        }
        r.entries.push_back(s);
    }
    auto solo = std::make_shared<SoloRecorders>(true, later_store(r.behaviour));
    solo->best_goes_to_ghost = 0;
    solo->ghost_empty = 0;
    solo->snapshots[1].units = 2;
    solo->snapshots[1].phase = 1;
    solo->snapshots[1].input = 5;
    solo->snapshots[1].fraction = F{0x3F000000u};
    solo->snapshots[1].car.rpm = 4000;
    solo->snapshots[1].car.emulation = r.behaviour;
    solo->snapshots[1].car.electric.on = 1;
    solo->snapshots[1].car.electric.shift_held = 1;
    solo->snapshots[1].car.electric.power = F{0x40000000u};
    solo->snapshots[3].has_body = true;
    solo->snapshots[3].body[9] = 1;
    solo->snapshots[3].body[100] = 0x12345678u;
    solo->snapshots[3].car.later.special[0] = 4;
    for (auto& s : solo->snapshots) s.car.emulation = r.behaviour;
    for (std::size_t i = 0; i < 300; ++i) solo->ghost_store[40000 + i * 5] = static_cast<std::uint8_t>(i | 1);
    r.recorders = solo;
    r.ghost_car = 1;
    r.ghost_hold = 1;
    r.run_recording = {1, 2, 3, 0, 0, 4};
    r.spark_points = {{{F{1u}, F{2u}, F{3u}}}, {}, {{F{4u}, F{5u}, F{6u}}, {F{7u}, F{8u}, F{9u}}}};
    for (int k = 0; k < 600; ++k) {
        const ThirdPadFrame frames[3] = {pad_n(k / 3), k < 200 ? ThirdPadFrame{} : pad_n(k), {}};
        if (k == 10) r.add_change(RaceChange{0, 3, 1, 7, 8, 9});
        r.add_frame(frames);
        if (k == 50 || k == 51) r.add_nested(frames);
    }
    r.hash = 0xFEEDFACECAFEBEEFull;
    return r;
}

bool same_snapshot(const Snapshot& a, const Snapshot& b) {
    Bytes ia(kImageSize, 0), ib(kImageSize, 0);
    store_image(a.car, ia);
    store_image(b.car, ib);
    return a.units == b.units && a.phase == b.phase && a.input == b.input && a.input_delta == b.input_delta &&
           a.fraction == b.fraction && a.time == b.time && ia == ib && a.car.later.ratio == b.car.later.ratio &&
           a.car.later.special == b.car.later.special && a.car.electric.on == b.car.electric.on &&
           a.car.electric.power == b.car.electric.power && a.car.electric.shift_held == b.car.electric.shift_held &&
           a.car.emulation == b.car.emulation && a.body == b.body && a.has_body == b.has_body;
}

TEST(RaceRecordFile, ARecordComesBackFromItsFile) {
    const RaceRecord r = full_record();
    const Bytes file = r.serialize();
    keep_seed("full_record", file);
    const RaceRecord b = RaceRecord::parse(file);
    EXPECT_EQ(b.program_fingerprint, r.program_fingerprint);
    EXPECT_EQ(b.data_fingerprint, r.data_fingerprint);
    EXPECT_EQ(b.behaviour, r.behaviour);
    EXPECT_EQ(b.name, r.name);
    EXPECT_EQ(b.mode, r.mode);
    EXPECT_EQ(b.course_category, 2);
    EXPECT_EQ(b.flow_gate, 9);
    EXPECT_EQ(b.battle_wear, -7);
    EXPECT_EQ(b.start_type, -1);
    EXPECT_EQ(b.start_option, 0xF00Du);
    EXPECT_EQ(b.endless + b.unjudged + b.no_records, 3);
    EXPECT_EQ(b.effects, 0);
    EXPECT_EQ(b.logger_snapshots, 13u);
    EXPECT_EQ(b.best_splits, r.best_splits);
    EXPECT_EQ(b.entry_records, r.entry_records);
    EXPECT_EQ(b.licence_limits, r.licence_limits);
    EXPECT_EQ(b.config, r.config);
    EXPECT_EQ(b.start_words, r.start_words);
    EXPECT_EQ(b.made_grid, 1);
    EXPECT_EQ(b.entries, r.entries);
    EXPECT_EQ(b.frames, 600u);
    EXPECT_EQ(b.pads, r.pads);
    EXPECT_EQ(b.pads[1].size(), 600u);
    EXPECT_TRUE(b.pads[2].empty());
    EXPECT_EQ(b.changes, r.changes);
    ASSERT_EQ(b.extra_steps.size(), 2u);
    EXPECT_EQ(b.extra_steps[1].frame, 51u);
    EXPECT_EQ(b.extra_steps[1].frames, r.extra_steps[1].frames);
    ASSERT_TRUE(b.recorders);
    EXPECT_EQ(b.recorders->ghost_store, r.recorders->ghost_store);
    EXPECT_EQ(b.recorders->free_run, 1);
    EXPECT_EQ(b.recorders->best_goes_to_ghost, 0);
    EXPECT_EQ(b.recorders->ghost_empty, 0);
    EXPECT_EQ(b.recorders->later_layout, 1);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(same_snapshot(b.recorders->snapshots[i], r.recorders->snapshots[i])) << i;
    EXPECT_EQ(b.ghost_car, 1);
    EXPECT_EQ(b.ghost_hold, 1);
    EXPECT_EQ(b.run_recording, r.run_recording);
    ASSERT_EQ(b.spark_points.size(), 3u);
    EXPECT_EQ(b.spark_points[2][1].y.bits, 8u);
    EXPECT_EQ(b.hash, r.hash);
    EXPECT_EQ(b.serialize(), file);

    RaceRecord plain;
    plain.entries.resize(1);
    const Bytes small = plain.serialize();
    keep_seed("plain_record", small);
    EXPECT_EQ(RaceRecord::parse(small).serialize(), small);
    EXPECT_FALSE(RaceRecord::parse(small).recorders);
    EXPECT_EQ(RaceRecord::parse(small).ghost_car, -1);
}

} // namespace
