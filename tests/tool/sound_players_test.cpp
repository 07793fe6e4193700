// sound players on synthetic 32 MB console memory dumps: players written from the layer
// player's own outputs, from the step before, with a changed pitch, with bad layer tables, in
// either edition's layout; and dumps that cannot be read.

#include "tool/sound_compare.h"

#include "engine/audio/sound_banks.h"
#include "game/sound/layer_player.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

namespace fs = std::filesystem;
using audio::LayerPlayer;
using torv::sound::EngineLayer;

// Offsets in the dump of player 0's record. kFull goes with records of 88 bytes and the state word
// at 84, kForelap with 84 bytes and the state word at 80.
constexpr std::uint32_t kFull = 0x64FBF8, kForelap = 0x516278;
constexpr std::uint32_t kLayers = 0x100000; // the layer table of every player
constexpr std::uint32_t kVoices = 0x200000; // voice records, 256 bytes apart

// Two layers with a gap between them: revs in the gap sound both.
const std::vector<EngineLayer> kTable = {{2000, 500, 2500, 16384, 4096, 0, 0}, {5000, 3500, 8000, 12000, 4096, 0x4000, 0}};

// The image starts as 32 MB of zeros, so whatever a test leaves unwritten reads as 0, including
// the state words of the other players. The put methods index without a bounds check; callers must
// stay inside the image.
struct Dump {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(32u << 20, 0);
    // Low byte first; bits above the sixteenth are dropped, so a negative 16-bit value cast to
    // unsigned keeps its pattern.
    void put16(std::uint32_t at, std::uint32_t v) {
        bytes[at] = static_cast<std::uint8_t>(v);
        bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void put32(std::uint32_t at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    }
    // A layer takes 16 bytes: four 16-bit fields, then pitch at 8 and offset at 12. With the table
    // at kLayers, the second layer begins at 0x100010.
    void table(std::uint32_t at, const std::vector<EngineLayer>& layers) {
        for (std::size_t k = 0; k < layers.size(); ++k) {
            const auto a = static_cast<std::uint32_t>(at + 16 * k);
            put16(a, layers[k].base_rpm);
            put16(a + 2, static_cast<std::uint16_t>(layers[k].rpm_low));
            put16(a + 4, static_cast<std::uint16_t>(layers[k].rpm_high));
            put16(a + 6, static_cast<std::uint16_t>(layers[k].level));
            put32(a + 8, static_cast<std::uint32_t>(layers[k].pitch));
            put32(a + 12, layers[k].offset);
        }
    }
};

// The defaults describe an empty slot: layer -1 and voice address 0.
struct SlotRecord {
    std::int32_t layer = -1;
    std::int16_t left = 0, right = 0;
    std::int32_t pitch = 0;
    std::uint32_t voice = 0; // its address; 0 for none
};

// The defaults are a started player (state 2; the tests use 1 for a stopped one) on the two-layer
// table. revs, left and right are the stored inputs, which need not be the ones the slots' outputs
// came from.
struct PlayerRecord {
    std::int32_t state = 2;
    std::array<SlotRecord, 2> slots;
    std::uint32_t table = kLayers;
    std::int32_t count = 2, revs = 0, doppler = 4096;
    std::int16_t left = 0, right = 0;
};

// Writes player i at the layout's table (record size and state word of the edition).
void write_player(Dump& d, std::uint32_t table, std::uint32_t record, std::uint32_t state, std::uint32_t i,
                  const PlayerRecord& p) {
    // Two slots of 24 bytes open the record, so the player's own fields begin at 48. Player 3 of
    // the full layout, for instance, starts at 0x64FBF8 + 3 x 88 = 0x64FD00.
    const std::uint32_t at = table + i * record;
    for (std::uint32_t s = 0; s < 2; ++s) {
        const SlotRecord& slot = p.slots[s];
        d.put32(at + 24 * s, slot.voice);
        // The layer number goes into both words, at 4 and 8, so the slot names one layer whichever
        // of them is read.
        d.put32(at + 24 * s + 4, static_cast<std::uint32_t>(slot.layer));
        d.put32(at + 24 * s + 8, static_cast<std::uint32_t>(slot.layer));
        d.put16(at + 24 * s + 12, static_cast<std::uint16_t>(slot.left));
        d.put16(at + 24 * s + 14, static_cast<std::uint16_t>(slot.right));
        d.put32(at + 24 * s + 16, static_cast<std::uint32_t>(slot.pitch));
    }
    d.put32(at + 48, p.table);
    d.put32(at + 52, static_cast<std::uint32_t>(p.count));
    d.put32(at + 64, static_cast<std::uint32_t>(p.doppler));
    d.put32(at + 72, static_cast<std::uint32_t>(p.revs));
    d.put16(at + 76, static_cast<std::uint16_t>(p.left));
    d.put16(at + 78, static_cast<std::uint16_t>(p.right));
    // Only this word's place differs between the layouts. The fields above end at byte 80, so at
    // 80 or 84 it overwrites none of them.
    d.put32(at + state, static_cast<std::uint32_t>(p.state));
}

void write_full(Dump& d, std::uint32_t i, const PlayerRecord& p) { write_player(d, kFull, 88, 84, i, p); }

// The player the layer player makes from revs and side inputs (a fresh start: no previous
// pitch or levels), with a voice record for each slot holding the chip volumes it gives.
PlayerRecord ours_from(Dump& d, std::uint32_t voices, std::int32_t revs, std::int16_t left, std::int16_t right,
                       std::int32_t stored_revs, std::int16_t stored_left, std::int16_t stored_right) {
    // Outputs are computed from revs, left and right, but the record stores the stored_ values.
    // Passing different ones builds a record whose outputs belong to one step and whose inputs
    // belong to the next.
    PlayerRecord p;
    p.revs = stored_revs;
    p.left = stored_left;
    p.right = stored_right;
    std::int32_t first = -1, second = -1;
    // Revs are raised to 200 before choosing, as for pitch and levels below; mixing raised and raw
    // revs would give outputs of no single step. At 3000 revs, between the first layer's top of
    // 2500 and the second's bottom of 3500, both indices are set.
    LayerPlayer::choose(kTable, std::max(revs, 200), first, second);
    const std::int32_t wanted[2] = {first, second};
    for (int s = 0; s < 2; ++s) {
        SlotRecord& slot = p.slots[static_cast<std::size_t>(s)];
        slot.layer = wanted[s];
        // An unused slot keeps pitch 0, sides 0 and no voice record.
        if (slot.layer < 0) continue;
        const EngineLayer& layer = kTable[static_cast<std::size_t>(slot.layer)];
        const std::int32_t other = wanted[1 - s];
        // The levels of a layer depend on the one sounding beside it, so the other slot's layer
        // goes in too, or null when this layer sounds alone.
        const EngineLayer* partner = other >= 0 ? &kTable[static_cast<std::size_t>(other)] : nullptr;
        slot.pitch = static_cast<std::int32_t>(LayerPlayer::layer_pitch(layer, std::max(revs, 200), 0));
        LayerPlayer::layer_levels(layer, partner, std::max(revs, 200), left, right, slot.left, slot.right, nullptr);
        // The two voice records lie 256 bytes apart from the given base. Players in one dump need
        // different bases, or the later call overwrites the earlier player's voices.
        slot.voice = voices + 256 * static_cast<std::uint32_t>(s);
        std::int16_t vl = 0, vr = 0;
        LayerPlayer::voice_levels(slot.left, slot.right, false, vl, vr);
        d.put32(slot.voice, 1); // stereo
        d.put16(slot.voice + 100, static_cast<std::uint16_t>(slot.left));
        d.put16(slot.voice + 102, static_cast<std::uint16_t>(slot.right));
        d.put32(slot.voice + 116, static_cast<std::uint32_t>(slot.pitch));
        d.put16(slot.voice + 144, 4096);
        // Volumes are kept in 15 bits with 0x4000 as the sign, so the mask drops the top bit of
        // the 16-bit value: -5 is stored as 0x7FFB.
        d.put16(slot.voice + 150, static_cast<std::uint16_t>(vl) & 0x7FFF);
        d.put16(slot.voice + 152, static_cast<std::uint16_t>(vr) & 0x7FFF);
    }
    return p;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each test gets its own directory for its dumps, and the command is called in the test's process
// with its output captured.
class SoundPlayers : public testing::Test {
protected:
    std::string write(const std::string& name, const Dump& d) {
        const fs::path path = dir / name;
        write_file(path, std::string(d.bytes.begin(), d.bytes.end()));
        return path.string();
    }
    CallRun players(const std::vector<std::string>& dumps) {
        std::vector<std::string> words = {"kelvtool", "sound", "players"};
        words.insert(words.end(), dumps.begin(), dumps.end());
        // The pointers refer to the strings in words, so words must be complete before this point:
        // growing it later could move the strings. The closing null is not counted in the argument
        // count passed on.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        return capture_call([&] { return kelvtool::sound_players(static_cast<int>(words.size()), argv.data()); });
    }
    TempDir dir;
};

TEST_F(SoundPlayers, AllPlayersStoppedIsNoStartedPlayer) {
    Dump d;
    d.table(kLayers, kTable);
    PlayerRecord stopped = ours_from(d, kVoices, 3000, 8000, 6000, 3000, 8000, 6000);
    // Everything else in the record is valid, so the state alone keeps the players out of the
    // report.
    stopped.state = 1;
    for (std::uint32_t i = 0; i < 24; ++i) write_full(d, i, stopped);
    const std::string path = write("stopped.bin", d);
    const CallRun o = players({path});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "== " + path + ": no started player\n");
}

TEST_F(SoundPlayers, APlayerWrittenFromOurOutputsIsOkAsWritten) {
    Dump d;
    d.table(kLayers, kTable);
    // Player 3 in the gap (both layers), player 7 in the first layer alone.
    write_full(d, 3, ours_from(d, kVoices, 3000, 8000, 6000, 3000, 8000, 6000));
    // The base 0x1000 higher keeps this player's voices clear of player 3's.
    write_full(d, 7, ours_from(d, kVoices + 0x1000, 1800, -5000, 12000, 1800, -5000, 12000));
    const std::string path = write("ours.bin", d);
    const CallRun o = players({path});
    ASSERT_EQ(o.status, 0);
    const std::vector<std::string> lines = lines_of(o.out);
    // One heading, four lines for each of the two players and the closing count make ten.
    ASSERT_EQ(lines.size(), 10u) << o.out;
    EXPECT_EQ(lines[0], "== " + path + " (Pistaro 4)");
    EXPECT_EQ(lines[1], "player  3: 2 layers, revs 3000, sides 8000 / 6000, Doppler 4096");
    EXPECT_EQ(lines[2].rfind("  slot 0: layer 0 (ours 0), pitch 6144, sides ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(", voice "), std::string::npos);
    // 3000 x 4096 / 5000 is 2457.6, cut to 2457; the first layer's 3000 x 4096 / 2000 is 6144
    // exactly.
    EXPECT_EQ(lines[3].rfind("  slot 1: layer 1 (ours 1), pitch 2457, sides ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "  ok (the inputs as written)");
    EXPECT_EQ(lines[5], "player  7: 2 layers, revs 1800, sides -5000 / 12000, Doppler 4096");
    // 1800 revs lie only in the first layer's range of 500 to 2500. The player line still says 2
    // layers because it gives the table's count, not the number sounding.
    EXPECT_EQ(lines[7], "  slot 1: none (ours -1)");
    EXPECT_EQ(lines[8], "  ok (the inputs as written)");
    EXPECT_EQ(lines[9], "2 players the same, 0 differ");
}

TEST_F(SoundPlayers, ThePlayerOfTheStepBeforeIsOkWithItsInputs) {
    Dump d;
    d.table(kLayers, kTable);
    // The console wrote the layers' outputs for revs 3100 and sides 7000 / 5000 but already
    // holds the next step's inputs.
    write_full(d, 0, ours_from(d, kVoices, 3100, 7000, 5000, 3000, 8000, 6000));
    const CallRun o = players({write("before.bin", d)});
    ASSERT_EQ(o.status, 0);
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 6u) << o.out;
    int revs = 0, left = 0, right = 0;
    ASSERT_EQ(std::sscanf(lines[4].c_str(), "  ok (the step before's: revs %d, sides %d / %d)", &revs, &left, &right), 3)
        << lines[4];
    // One rev changes this pitch by 4096 / 2000 = 2.048, so neighbouring revs cannot share a cut
    // pitch: 3099, 3100 and 3101 give 6346, 6348 and 6350.
    EXPECT_EQ(revs, 3100) << "the only revs that give the first layer's pitch back";
    // The inputs found are the first from -16,383 up that give both slots their sides.
    const PlayerRecord stored = ours_from(d, kVoices, 3100, 7000, 5000, 3000, 8000, 6000);
    // Tells whether one input gives back the stored level of the chosen side in both slots. The
    // input is passed for left and right alike, and the result for the other side is ignored.
    const auto gives = [&](int side, int input) {
        for (int s = 0; s < 2; ++s) {
            std::int16_t l = 0, r = 0;
            const std::size_t k = static_cast<std::size_t>(s);
            LayerPlayer::layer_levels(kTable[k], &kTable[1 - k], 3100, static_cast<std::int16_t>(input),
                                      static_cast<std::int16_t>(input), l, r, nullptr);
            if ((side == 0 ? l : r) != (side == 0 ? stored.slots[k].left : stored.slots[k].right)) return false;
        }
        return true;
    };
    EXPECT_TRUE(gives(0, left));
    // The next lower input must fail, which pins the value found as the lower end of its run.
    // Several inputs can give the same whole-number levels, hence also the tolerance of 3 around
    // the true inputs below.
    EXPECT_FALSE(gives(0, left - 1));
    EXPECT_TRUE(gives(1, right));
    EXPECT_FALSE(gives(1, right - 1));
    EXPECT_NEAR(left, 7000, 3);
    EXPECT_NEAR(right, 5000, 3);
}

TEST_F(SoundPlayers, AChangedPitchDiffers) {
    Dump d;
    d.table(kLayers, kTable);
    PlayerRecord p = ours_from(d, kVoices, 3000, 8000, 6000, 3000, 8000, 6000);
    // The slot's pitch becomes 6151, which no revs give: 3003 revs make 6150 and 3004 make 6152.
    // Inputs of a step before therefore cannot explain it either.
    p.slots[0].pitch += 7;
    write_full(d, 5, p);
    const std::vector<std::string> lines = lines_of(players({write("pitch.bin", d)}).out);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "  DIFFERS (the inputs as written)");
    EXPECT_EQ(lines[5], "0 players the same, 1 differ");
}

TEST_F(SoundPlayers, RevsBelow200PrintAsStoredAndComputeAt200) {
    Dump d;
    // The layer reaches down to 100 revs, so 150 is inside its range and the raising to 200 is
    // what the pitch and levels below depend on.
    d.table(kLayers, {{200, 100, 2500, 16384, 3000, 0, 0}});
    PlayerRecord p;
    p.count = 1;
    p.revs = 150;
    p.left = p.right = 10000;
    p.slots[0].layer = 0;
    p.slots[0].pitch = 3000; // 200 x 3000 / 200: at 150 it would be 2250
    LayerPlayer::layer_levels({200, 100, 2500, 16384, 3000, 0, 0}, nullptr, 200, 10000, 10000, p.slots[0].left,
                              p.slots[0].right, nullptr);
    write_full(d, 0, p);
    const std::vector<std::string> lines = lines_of(players({write("slow.bin", d)}).out);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "player  0: 1 layers, revs 150, sides 10000 / 10000, Doppler 4096");
    EXPECT_EQ(lines[4], "  ok (the inputs as written)");
}

TEST_F(SoundPlayers, BadLayerTablesAreSkippedWithoutALine) {
    Dump d;
    d.table(kLayers, kTable);
    PlayerRecord none = ours_from(d, kVoices, 3000, 8000, 6000, 3000, 8000, 6000);
    // The copies are taken before none.count is cleared, so each of the four records has exactly
    // one bad value.
    PlayerRecord many = none, past = none, zero_address = none;
    none.count = 0;
    many.count = 65;
    past.table = (32u << 20) - 16; // the table's second layer lies past the dump's end
    zero_address.table = 0;
    write_full(d, 0, none);
    write_full(d, 1, many);
    write_full(d, 2, past);
    write_full(d, 3, zero_address);
    const std::string bad = write("bad.bin", d);
    EXPECT_EQ(players({bad}).out, "== " + bad + ": no started player\n") << "no player fits the layout";
    // With one good player in the same dump the layout is recognised, and the four bad records add
    // neither lines nor counts.
    write_full(d, 9, ours_from(d, kVoices, 3000, 8000, 6000, 3000, 8000, 6000));
    const std::vector<std::string> lines = lines_of(players({write("one.bin", d)}).out);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1].rfind("player  9:", 0), 0u);
    EXPECT_EQ(lines[5], "1 players the same, 0 differ");
}

TEST_F(SoundPlayers, ForelapsLayoutIsFoundAfterTheFullEditions) {
    Dump d;
    d.table(kLayers, kTable);
    // The full editions' table stays zero in this dump, so no started player is found there and
    // the other layout gets its turn.
    write_player(d, kForelap, 84, 80, 2, ours_from(d, kVoices, 3000, 8000, 6000, 3000, 8000, 6000));
    const std::string path = write("forelap.bin", d);
    const std::vector<std::string> lines = lines_of(players({path}).out);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "== " + path + " (Forelap)");
    EXPECT_EQ(lines[1].rfind("player  2:", 0), 0u);
    EXPECT_EQ(lines[4], "  ok (the inputs as written)");
}

TEST_F(SoundPlayers, AVoiceWhoseVolumeDiffersMakesThePlayerDiffer) {
    Dump d;
    d.table(kLayers, kTable);
    PlayerRecord p = ours_from(d, kVoices, 3000, 8000, 6000, 3000, 8000, 6000);
    // The stored 0x4005 is 16389; with 0x4000 as the sign it reads as 16389 - 32768 = -16379, the
    // number looked for in the slot's line.
    d.put16(p.slots[1].voice + 152, 0x4000 | 5); // a negative right volume
    write_full(d, 0, p);
    const std::vector<std::string> lines = lines_of(players({write("voice.bin", d)}).out);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[3].find(", voice "), std::string::npos);
    EXPECT_NE(lines[3].find(" / -16379 (ours "), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "  DIFFERS (the inputs as written)");
}

TEST_F(SoundPlayers, AnUnreadableDumpBesideAGoodOneGivesOne) {
    Dump d;
    d.table(kLayers, kTable);
    write_full(d, 0, ours_from(d, kVoices, 3000, 8000, 6000, 3000, 8000, 6000));
    const std::string good = write("good.bin", d);
    const std::string missing = (dir / "missing.bin").string();
    // The missing dump comes first, so the test also shows that the run goes on to the good one
    // and still ends with status 1.
    const CallRun o = players({missing, good});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "error: cannot read " + missing + "\n");
    EXPECT_EQ(lines_of(o.out).back(), "1 players the same, 0 differ");
    // A dump shorter than 32 MB reads as zeros past its end.
    write_file(dir / "short.bin", std::string(1000, '\x02'));
    // The 1000 bytes of 2 end far below both player tables, so all the state words read as 0.
    EXPECT_EQ(players({(dir / "short.bin").string()}).out, "== " + (dir / "short.bin").string() + ": no started player\n");

    const ToolRun usage = run_tool({"sound", "players"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "kelvtool sound: missing <memory dump...>\nusage: kelvtool sound players <memory dump...>\n");
    // The same dump through run_tool must give the same text as the direct call, which ties the
    // other tests' results to the command line.
    const ToolRun built = run_tool({"sound", "players", good});
    EXPECT_EQ(built.status, 0);
    EXPECT_EQ(built.out, players({good}).out);
}

} // namespace
} // namespace kelv::test
