// The built kelvtool's sound command on a synthetic disc with the menus' sound files and a
// bank of a one-shot, a looping and a silent sequence: the usage, the listings and the survey,
// and music and menu effects rendered into WAV files read back by sox.

#include "tests/game/sound/menu_sound_kit.h"
#include "engine/audio/ads_stream.h"
#include "game/db/parts.h"
#include "game/sound/sqt_bank.h"
#include "tests/game/sound/car_sound_rig.h"
#include "tests/game/sound/sox_stat.h"
#include "tests/support/course_files.h"
#include "tests/support/layout_builder.h"
#include "tests/support/recorded_race_disc.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/game_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

// Sequence 0 plays one note and ends; 1 loops a second-long note forever (16 ticks a driver
// tick); 2 holds a note.
Bytes tune_bank() {
    // Each sequence's place in this list is the number the commands take and print, so reordering
    // them breaks the expected listings and the loop test.
    std::vector<SsqtSequence> list(3);
    list[0].events = SssqWriter().program(0, 0).delta(0).note_on(0, 60, 100).delta(160).note_off(0, 60).delta(0).end().bytes();
    // Controller 99 with value 20 opens the loop and with value 30 closes it. The 960 ticks
    // between them, at 480 a beat, are listed as a loop of 1.00 s.
    list[1].events = SssqWriter().program(0, 0).delta(0).control(0, 99, 20).delta(0).note_on(0, 69, 100).delta(960)
                         .note_off(0, 69).delta(0).control(0, 99, 30).delta(0).end().bytes();
    // Channel 1 and program 2 differ from the other two sequences, so the listing has to show
    // channels 0002 and programs 2 here instead of repeating 0001 and 0.
    list[2].events = SssqWriter().program(1, 2).delta(0).note_on(1, 64, 90).delta(480).note_off(1, 64).delta(0).end().bytes();
    return ssqt_bank(list);
}

// The menus' files, the tune bank, and files the survey must pass by: a stream and a course
// file whose bytes would fail as sequence banks, and an older-layout instrument bank.
std::vector<GameFile> sound_disc_files(const std::vector<GameFile>& more = {}) {
    std::vector<GameFile> files;
    for (const VolumeFile& f : menu_sound_files()) files.push_back({f.path, f.bytes});
    files.push_back({"music/us/tunes.sqt", as_text(tune_bank())});
    files.push_back({"music/us/tunes.ins", as_text(driver_bank_file())});
    // The text starts with the tag of a sequence bank on purpose: a survey that went by the tag
    // alone would count this stream, and the course file below, as failed banks.
    files.push_back({"bgm/us/s0.ads", "Ssqt broken stream bytes"});
    files.push_back({"crs/nowhere", "Ssqt broken course bytes"});
    // The survey reports this one on its own line as the Pistaro 3 layout, apart from the other
    // INST banks and not as a failure.
    files.push_back({"sound/old.ins", "INST and then an older layout"});
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

// Builds a fresh disc image for each test and runs the tool on it as a separate program, so the
// tests see what a user sees: exit status, standard output, standard error and the files written.
class SoundCommand : public testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so no test sees an empty iso_.
        if (!require_program("xorriso") || !require_program("sox")) GTEST_SKIP();
        iso_ = make_game_iso(dir_ / "game.iso", full_disc(sound_disc_files())).string();
    }
    // sox's sample rate, channels and length in seconds of a file.
    static std::string sox_info(const std::string& path) {
        // sox ends each answer with a line break, so the three join into one string such as
        // "48000\n2\n1.250000\n". The single quotes let the path hold spaces, but not a single
        // quote.
        const CommandOutput rate = command_output("sox --i -r '" + path + "'");
        const CommandOutput channels = command_output("sox --i -c '" + path + "'");
        const CommandOutput length = command_output("sox --i -D '" + path + "'");
        return rate.out + channels.out + length.out;
    }
    // Holds the image and the WAV files of one test. iso_ is a path inside it and is of use only
    // while this object lives.
    TempDir dir_;
    std::string iso_;
};

TEST_F(SoundCommand, AnEffectThatEndsGetsItsFirstTicksAndASecondOfTail) {
    const std::string out = (dir_ / "wav" / "once.wav").string(); // the folder is made
    const ToolRun run = run_tool({"sound", iso_, "se-wav", "once", out});
    ASSERT_EQ(run.status, 0) << run.err;
    // Searching backwards from position 0 can match at the start alone, so this tests how the
    // output begins. The peak's value is left open.
    EXPECT_EQ(run.out.rfind(out + ": 1.25 s, peak ", 0), 0u) << run.out;
    // The 75 ticks make 60,000 frames, which is 1.25 s at 48,000 a second.
    EXPECT_EQ(sox_info(out), "48000\n2\n1.250000\n"); // 15 + 60 ticks of 800 frames
    EXPECT_GT(audio::sox_stat(out, 0, 0.1).maximum, 0.0) << "the effect sounds at its start";
}

TEST_F(SoundCommand, AnEffectThatKeepsSoundingStopsAfterTwentySeconds) {
    const std::string out = (dir_ / "ok.wav").string();
    const ToolRun run = run_tool({"sound", iso_, "se-wav", "ok", out});
    ASSERT_EQ(run.status, 0) << run.err;
    // 15 ticks, then 6 at a time while a voice sounds until 960,000 frames (1,203 ticks),
    // then 60: 1,263 ticks.
    EXPECT_EQ(sox_info(out), "48000\n2\n21.050000\n");
    // 1,197 ticks make 957,600 frames, short of the limit, so one more batch of 6 runs and the
    // tail begins at 20.05 s. This window from 19 to 20 s therefore hears the held effect and not
    // its tail.
    const audio::Stat held = audio::sox_stat(out, 19.0, 1.0);
    EXPECT_GT(held.rms, 0.005) << "the looping effect still sounds at 19 s";
    EXPECT_NE(run.out.find("sounding until 21.05 s"), std::string::npos) << run.out;
}

TEST_F(SoundCommand, AnUnknownEffectIsAnError) {
    // "lost" does appear in the effects listing, with a bank path, yet asking for it gives the
    // same error as a name that is not listed. The 10,000-letter name must come back whole in the
    // message.
    for (const std::string& name : {std::string("nope"), std::string("lost"), std::string(10000, 'x')}) {
        const ToolRun run = run_tool({"sound", iso_, "se-wav", name, (dir_ / "no.wav").string()});
        // The length stands for the name here so that a failure does not print 10,000 letters.
        EXPECT_EQ(run.status, 1) << name.size();
        const std::string line = "error: no effect named " + name + "\n"; // after the disc's own warnings
        // The size is checked first because the subtraction is unsigned: with a shorter standard
        // error it would wrap to a huge position and compare would throw.
        EXPECT_TRUE(run.err.size() >= line.size() && run.err.compare(run.err.size() - line.size(), line.size(), line) == 0)
            << run.err.substr(0, 200);
        EXPECT_FALSE(std::filesystem::exists(dir_ / "no.wav"));
    }
}

TEST_F(SoundCommand, WrongFormsSayWhatIsMissingAndShowTheirForm) {
    // One incomplete command: the words after the disc path, and the text that has to close
    // standard error.
    struct Case {
        std::vector<std::string> form;
        std::string err; // the end of standard error, after the disc's own warnings
    };
    // Each message names the first word that is missing: "se-wav ok" has its name, so <out.wav> is
    // reported. Words in square brackets are optional and are not reported.
    const std::vector<Case> cases = {
        {{"seq"}, "kelvtool sound: missing <bank>\nusage: kelvtool sound <disc> seq <bank> [n]\n"},
        {{"bank"}, "kelvtool sound: missing <path.ins>\nusage: kelvtool sound <disc> bank <path.ins>\n"},
        {{"se-wav", "ok"}, "kelvtool sound: missing <out.wav>\nusage: kelvtool sound <disc> se-wav <name> <out.wav>\n"},
        {{"seq-wav", "music/us/tunes", "1"},
         "kelvtool sound: missing <out.wav>\nusage: kelvtool sound <disc> seq-wav <bank> <n> <out.wav> [loops] "
         "[volume]\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> command{"sound", iso_};
        command.insert(command.end(), c.form.begin(), c.form.end());
        const ToolRun run = run_tool(command);
        // Status 2 marks a command that is put wrongly. A well-formed command that fails, such as
        // one naming an unknown effect, ends with 1.
        EXPECT_EQ(run.status, 2) << c.form[0];
        // Stops the test before the substr below, whose start would wrap around and throw if
        // standard error were shorter than the expected text.
        ASSERT_GE(run.err.size(), c.err.size()) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - c.err.size()), c.err) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // An unknown request lists every form, the two without a disc among them.
    const ToolRun nope = run_tool({"sound", iso_, "nope"});
    EXPECT_EQ(nope.status, 2);
    EXPECT_NE(nope.err.find("kelvtool sound: unknown request 'nope'; the requests are survey, bank, "), std::string::npos)
        << nope.err;
    // The seven spaces set the later forms under the first one, since "usage: " is seven letters
    // wide.
    EXPECT_NE(nope.err.find("\n       kelvtool sound compare <ours.wav> "), std::string::npos) << nope.err;
    EXPECT_NE(nope.err.find("\n       kelvtool sound players <memory dump...>\n"), std::string::npos) << nope.err;
}

TEST_F(SoundCommand, SeqListsEverySummaryAndTheEventsOfTheChosenSequence) {
    const ToolRun run = run_tool({"sound", iso_, "seq", "music/us/tunes", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The channels figure has one bit per channel: channel 0 gives 0001 and channel 1 gives 0002.
    // In the event lines the first column is the tick since the start, not the delta the writer
    // was given, so both the note's end and the end event stand at 480.
    EXPECT_EQ(run.out,
              "sequence 0: 160 ticks at 480 a beat, 1 notes, channels 0001, intro 0.00 s, loop 0.00 s, programs 0\n"
              "sequence 1: 960 ticks at 480 a beat, 1 notes, channels 0001, intro 0.00 s, loop 1.00 s, programs 0\n"
              "sequence 2: 480 ticks at 480 a beat, 1 notes, channels 0002, intro 0.00 s, loop 0.00 s, programs 2\n"
              "        0 ch  1 program    2   0 0\n"
              "        0 ch  1 on        64  90 0\n"
              "      480 ch  1 off       64   0 0\n"
              "      480 ch 15 end       47   0 0\n");
    const ToolRun all = run_tool({"sound", iso_, "seq", "music/us/tunes"});
    ASSERT_EQ(all.status, 0);
    // The expected text is the first run's output cut before its first event line, so leaving out
    // the number must give the same three summaries and nothing after them.
    EXPECT_EQ(all.out, run.out.substr(0, run.out.find("        0 ch")));
    const ToolRun missing = run_tool({"sound", iso_, "seq", "music/us/none"});
    EXPECT_EQ(missing.status, 1);
    // The bank is named without its extension. The message shows the path with ".sqt" added.
    EXPECT_NE(missing.err.find("error: no such file: music/us/none.sqt\n"), std::string::npos) << missing.err;
}

TEST_F(SoundCommand, SeqWavStopsAtTheAskedLoopEndAndWritesTheTail) {
    const std::string out = (dir_ / "tune.wav").string();
    // The "1" picks the looping sequence and the last "2" asks for two passes of its loop. The
    // volume is left to its default.
    const ToolRun run = run_tool({"sound", iso_, "seq-wav", "music/us/tunes", "1", out, "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t loops = run.out.find("loop ends at ");
    ASSERT_NE(loops, std::string::npos) << run.out;
    double first = 0, second = 0, stopped = 0;
    // Both times have to be read, which shows that the second pass was reached. Their values are
    // compared below.
    ASSERT_EQ(std::sscanf(run.out.c_str() + loops, "loop ends at %lf s %lf s\n", &first, &second), 2) << run.out;
    ASSERT_EQ(std::sscanf(run.out.c_str() + run.out.find("stopped at "), "stopped at %lf", &stopped), 1);
    // At 16 sequence ticks a driver tick, the 960 ticks of the loop take 60 driver ticks, which is
    // one second.
    EXPECT_NEAR(second - first, 1.0, 0.02);
    // The margin is smaller than one tick of 1/60 s (0.0167 s), so rendering has to stop on the
    // tick of the second loop end and not on the next one.
    EXPECT_NEAR(stopped, second, 0.006);
    // When there is too little music to judge, the tuning line is still printed, with -50 cents
    // and a contrast of 0.00 as its values.
    EXPECT_NE(run.out.find("\ntuning: -50 cents from A440 (contrast 0.00)\n"), std::string::npos)
        << "under 5 s of music holds no block: " << run.out;
    // Two loops and the two-second tail.
    const CommandOutput length = command_output("sox --i -D '" + out + "'");
    EXPECT_NEAR(std::atof(length.out.c_str()), second + 2.0, 0.02) << length.out;
    // The window from 0.2 to 0.7 s lies inside the first second-long note, clear of its start and
    // its end.
    EXPECT_GT(audio::sox_stat(out, 0.2, 0.5).rms, 0.001);
}

TEST_F(SoundCommand, BankEffectsAndMusicList) {
    // Unlike seq, this request takes the full path with its extension.
    const ToolRun bank = run_tool({"sound", iso_, "bank", "music/us/tunes.ins"});
    ASSERT_EQ(bank.status, 0) << bank.err;
    EXPECT_EQ(bank.out.rfind("music/us/tunes.ins: ", 0), 0u) << bank.out;
    EXPECT_NE(bank.out.find("\nprogram 0: first match, volume 127, keys from 0, 1 tones\n"), std::string::npos) << bank.out;
    // A bank's effect programs are listed apart from its music programs. With both end keys
    // counted, 48 to 84 makes 37 tones, one for each key.
    EXPECT_NE(bank.out.find("\neffect program 0: by key, volume 127, keys from 48 to 84, 37 tones\n"), std::string::npos);
    EXPECT_EQ(bank.out.find("program 1:"), bank.out.find("program 1: first match")) << "a tone without a sample is left out";

    const ToolRun effects = run_tool({"sound", iso_, "effects"});
    ASSERT_EQ(effects.status, 0) << effects.err;
    // An effect is either a tone, given as program and key, or a sequence, given as two numbers
    // with a dot. The next check covers the second kind.
    EXPECT_NE(effects.out.find("ok               sound/vx4sys.ins       program 0 key 0\n"), std::string::npos) << effects.out;
    EXPECT_NE(effects.out.find("seq              sound/vx4sys.ins       sequence 0.0\n"), std::string::npos);
    EXPECT_NE(effects.out.find("lost             sound/vx4race.ins      program 0 key 0\n"), std::string::npos);

    const ToolRun music = run_tool({"sound", iso_, "music"});
    ASSERT_EQ(music.status, 0) << music.err;
    // These 4 pieces and the 5 of the other index are the 9 index records that the survey reports.
    EXPECT_NE(music.out.find("music/us/mid.inf: version 2, 2 groups, 4 pieces\n"), std::string::npos) << music.out;
    EXPECT_NE(music.out.find(" sequence 1\n"), std::string::npos);
    EXPECT_NE(music.out.find("bgm/us/ads.inf: version 2, 3 groups, 5 pieces\n"), std::string::npos);
}

TEST_F(SoundCommand, SurveyCountsTheSoundFilesAlone) {
    const ToolRun run = run_tool({"sound", iso_, "survey"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The list of failures in brackets is printed when a format has one, as the broken-bank test
    // shows. Its absence here covers all formats at once, those not named below included.
    EXPECT_EQ(run.out.find("failed  ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("INST (Pistaro 3 layout)            1 files, 0 failed\n"), std::string::npos) << run.out;
    // The tune bank and one bank of the menus make two. Had the stream or the course file been
    // taken for a bank, the counts would be higher.
    EXPECT_NE(run.out.find("Ssqt                               2 files, 0 failed\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("MSEQ v2                            1 files, 0 failed\n"), std::string::npos);
    EXPECT_NE(run.out.find("SDVL                               1 files, 0 failed\n"), std::string::npos);
    // The tune bank gives three sequences of one note each, so the menus' bank adds three more of
    // each. Controllers are printed in hexadecimal: 63 is controller 99, seen twice as the start
    // and the end of sequence 1's loop.
    EXPECT_NE(run.out.find("\nsequences: 6, 6 notes; controllers: 63 x2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("music index records: 9;"), std::string::npos);
}

// Uses no fixture because it needs its own disc with damaged files. The survey writes no WAV, so
// sox is not asked for.
TEST(SoundSurvey, ABrokenBankIsOneFailureWithItsPath) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    Bytes cut = tune_bank();
    // Half the bytes are kept, so the tag at the start survives and the file is still taken for a
    // sequence bank, but its contents run out.
    cut.resize(cut.size() / 2);
    std::string message;
    try {
        // Run in the test itself to learn the reader's own message. The tool's output is then
        // compared with it, so the wording can change without touching this test.
        sound::SqtBank::parse(cut);
    } catch (const std::exception& e) {
        message = e.what();
    }
    // An empty message would mean that the reader took the cut bank, and the comparisons below
    // would then prove nothing.
    ASSERT_FALSE(message.empty()) << "the cut bank must fail to parse";
    Bytes cut_bank = driver_bank_file();
    cut_bank.resize(200);
    std::string bank_message;
    try {
        sound::InstBank::parse(cut_bank);
    } catch (const std::exception& e) {
        bank_message = e.what();
    }
    ASSERT_FALSE(bank_message.empty()) << "the cut instrument bank must fail to parse";
    // Layers whose samples lie in the other order: the engine sound's reader takes them, the
    // engine layer's own does not.
    Bytes samples;
    // Two different values give the two layers different samples, laid one after the other.
    for (std::uint8_t nibble : {3, 6}) {
        const auto loop = looping_constant(2, nibble);
        samples.insert(samples.end(), loop->begin(), loop->end());
    }
    // The last figure of each layer is where its sample starts: 32 for the first layer and 0 for
    // the second, the reverse of the order in which the layers are listed.
    const Bytes swapped =
        engine_bank({{1000, 500, 2500, 0x4000, 4096, 32}, {5000, 3500, 9000, 0x4000, 4096, 0}}, samples);
    const std::string iso =
        make_game_iso(dir / "game.iso", full_disc(sound_disc_files({{"music/us/cut.sqt", as_text(cut)},
                                                                     {"sound/cut.ins", as_text(cut_bank)},
                                                                     {"sound/engine/00001", as_text(swapped)}})))
            .string();
    const ToolRun run = run_tool({"sound", iso, "survey"});
    // One failed file sets the status to 1, but the survey goes on through the rest of the disc
    // and prints its totals.
    EXPECT_EQ(run.status, 1);
    // Three files are the two good banks of the shared disc and the cut one. The brackets hold the
    // failed path and the reader's message.
    EXPECT_NE(run.out.find("Ssqt                               3 files, 1 failed  (music/us/cut.sqt: " + message + ")\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("INST                               4 files, 1 failed  (sound/cut.ins: " + bank_message + ")\n"),
              std::string::npos)
        << run.out;
    // Layers out of order are reported as a remark and not as a failure, so the ENGN count checked
    // next stays at 0 failed.
    EXPECT_NE(run.out.find("sound/engine/00001: layers not in data order\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ENGN                               1 files, 0 failed\n"), std::string::npos) << run.out;
    // The total is the same as on the undamaged disc, so the cut bank added none of its sequences,
    // not even ones that lie before the cut.
    EXPECT_NE(run.out.find("\nsequences: 6, 6 notes;"), std::string::npos) << "the good banks still count";
    EXPECT_NE(run.out.find("\nengine sounds: 2 layers;"), std::string::npos) << run.out;

    // The listings let the reader's error through.
    const ToolRun seq = run_tool({"sound", iso, "seq", "music/us/cut"});
    EXPECT_EQ(seq.status, 1);
    EXPECT_NE(seq.err.find("error: " + message + "\n"), std::string::npos) << seq.err;
    const ToolRun bank = run_tool({"sound", iso, "bank", "sound/cut.ins"});
    EXPECT_EQ(bank.status, 1);
    EXPECT_NE(bank.err.find("error: " + bank_message + "\n"), std::string::npos) << bank.err;
    // The bank is read before anything is printed, so a failure leaves no half listing on standard
    // output.
    EXPECT_EQ(bank.out, "");
}

// A disc with the menus' sound files, a car "mine" whose engine sound 42 is the two-layer bank
// (its exhaust bank missing), a car "nosound" without parts, and ADS streams.
std::vector<GameFile> engine_disc_files() {
    PartDb db;
    DbBytes engine(32, 0);
    // Byte 24 of the engine row carries the engine sound number: 42 is what the car listing prints
    // and what names the file sound/engine/00042.
    engine[24] = 42;
    DbBytes muffler(8, 0);
    // The 2 in this byte leads to the "normal2" folder for the exhaust bank.
    muffler[6] = 0x02;
    // The labels tie the rows to the car: "mine" sits in the middle of both, and each points at
    // the row number given here. A label whose number has no row would leave the car without its
    // sound.
    db.row(db::PartTable::Engine, 5, engine)
        .row(db::PartTable::Muffler, 7, muffler)
        .labels("ENGINE", {{"en_mine_a", 5}}, db::PartTable::Engine)
        .labels("MUFFLER", {{"mu_mine_a", 7}}, db::PartTable::Muffler);
    std::vector<GameFile> files = database_files(db);
    for (const VolumeFile& f : menu_sound_files()) files.push_back({f.path, f.bytes});
    // There is no sound/normal2/00042 beside it, so the tests also cover a car whose exhaust bank
    // is absent.
    files.push_back({"sound/engine/00042", text_of(two_layer_engine_bank())});
    Bytes pcm;
    // 44,100 samples are one second for two sides at 22,050 a second. The values swing between
    // about 6,000 and -3,000, which gives the file a peak that can be checked after decoding.
    for (int i = 0; i < 2 * 22050; ++i) {
        const auto v = static_cast<std::int16_t>(i % 2 ? -3000 : 6000 + i % 100);
        // Stored with the low byte first, as the two lines below do.
        pcm.push_back(static_cast<std::uint8_t>(v));
        pcm.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    files.push_back({"bgm/pcm.ads", text_of(ads_file(torv::kAdsCodecPcm16, 22050, 2, 0x100, pcm))});
    // The body holds ten blocks of 0x800 bytes for each side, which is what the expected sample
    // count in the stream test is worked out from.
    files.push_back({"bgm/adpcm.ads", text_of(ads_file(torv::kAdsCodecAdpcm, 44100, 2, 0x800, adpcm_body(2, 0x800, 10, 7)))});
    // The interleave of 0x101 is an odd number of bytes and would cut a 16-bit sample in two. The
    // reader has to refuse this file.
    files.push_back({"bgm/bad.ads", text_of(ads_file(torv::kAdsCodecPcm16, 22050, 2, 0x101, pcm))});
    // The last argument declares a body of nearly 4 GiB over the same one second of samples.
    files.push_back({"bgm/short.ads", text_of(ads_file(torv::kAdsCodecPcm16, 22050, 2, 0x100, pcm, 0xFFFFFF00))});
    // Course sound: kind 0 one emitter along 10 m, kind 2 two at a point; a course without it.
    const CrssEmitterRecord along{{0, 0, 0}, {0, 0, 10}, {{0, 0, 5, 1}}};
    // Both ends are the same place, which makes this emitter a point.
    const CrssEmitterRecord point{{4, 1, 2}, {4, 1, 2}, {}};
    // The course's sound lies in section 35. The two courses below have no such section, one
    // because it holds something else and one because it is no course at all.
    files.push_back({"crs/loud", text_of(course_file({{35, crss_section({{{along}, {}, {point, point}, {}, {}}})}}, 64))});
    files.push_back({"crs/quiet", text_of(course_file({{1, CourseBytes(64, 0)}}))});
    files.push_back({"crs/broken", "not a course"});
    // Menu pages: one with music and navigation sound, one with neither, one with music alone.
    LayoutWidget home("RootWindow");
    home.set("name", std::string("home")).set("bgm", std::string("menu1")).set("navigate_sound", std::string("tick"));
    LayoutWidget quiet("RootWindow");
    quiet.set("name", std::string("quiet"));
    LayoutWidget shop("RootWindow");
    shop.set("name", std::string("shop")).set("bgm", std::string("menu1"));
    // Puts "shop" one level deeper than the other pages, so the page search has to go down the
    // tree and not just through the children of the root.
    LayoutWidget holder("Pane");
    holder.child(shop);
    LayoutWidget top("Composite");
    top.child(home).child(quiet).child(holder);
    files.push_back({"projects/arcade/top.mproject", top.text()});
    // The open brace is never closed, so this project fails to read. The pages request has to
    // report it and still list the others.
    files.push_back({"projects/gt/broken.mproject", "Composite {"});
    return files;
}

// The counterpart of SoundCommand for engine, course, page and stream requests, on the engine
// disc. EngineSoundTables builds on it and uses its helpers with another disc.
class EngineSound : public testing::Test {
protected:
    void SetUp() override {
        if (!require_program("xorriso") || !require_program("sox")) GTEST_SKIP();
        iso_ = make_game_iso(dir_ / "game.iso", full_disc(engine_disc_files())).string();
    }
    // When sox cannot read the file its output is no number and this gives 0, so a missing WAV
    // fails the length checks below.
    static double seconds_of(const std::string& path) {
        return std::atof(command_output("sox --i -D '" + path + "'").out.c_str());
    }
    // The revs of each "  t s: r rpm" line of drive-wav.
    static std::vector<double> revs_of(const std::string& out) {
        std::vector<double> revs;
        std::istringstream lines(out);
        // A line counts when both numbers are read, and other lines are passed over. The space
        // that opens the format takes up the padding before the time.
        for (std::string line; std::getline(lines, line);) {
            double t = 0, rpm = 0;
            if (std::sscanf(line.c_str(), " %lf s: %lf rpm", &t, &rpm) == 2) revs.push_back(rpm);
        }
        return revs;
    }
    TempDir dir_;
    std::string iso_;
};

TEST_F(EngineSound, PagesCountEveryPageAndListThoseWithSound) {
    const ToolRun run = run_tool({"sound", iso_, "pages"});
    ASSERT_EQ(run.status, 0) << run.err;
    // "quiet" has neither kind of sound, so it is counted among the 3 pages but not listed. A page
    // without a navigation sound shows a dash, and the last line counts how many pages use each
    // tune.
    EXPECT_EQ(run.out,
              "  arcade                 home                         music menu1        navigation sound tick\n"
              "  arcade                 shop                         music menu1        navigation sound -\n"
              "3 pages; menu1 x2\n");
    // The unreadable project goes to standard error, and the run still ends with status 0.
    EXPECT_NE(run.err.find("projects/gt/broken.mproject: "), std::string::npos) << run.err;
}

TEST_F(EngineSound, CrssListsTheCoursesWithSound) {
    const ToolRun run = run_tool({"sound", iso_, "crss"});
    ASSERT_EQ(run.status, 0) << run.err;
    // One pair for each of the five kinds: the number of emitters, then in brackets how many
    // entries their last lists hold together. The line emitter has one entry and the two points
    // have none. The other two courses print nothing.
    EXPECT_EQ(run.out, "  loud                     1(1) 0(0) 2(0) 0(0) 0(0)\n");
}

TEST_F(EngineSound, RaceTablesOfAProgramWithoutThem) {
    const ToolRun run = run_tool({"sound", iso_, "race-tables"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("gains not found, microphones not found, numbers not found\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\n  in-car, its car   1.00  1.00"), std::string::npos) << run.out;
    // This 32 / distance rule is also what the drive test with tables works its wheel gain from,
    // since its program holds no microphones either.
    EXPECT_NE(run.out.find("\nmicrophones: none: every sound at 32 / its distance, at most 1 (Forelap's panner)\n"),
              std::string::npos);
    // The neutral tables' figures, and a word where the tables hold no figure.
    EXPECT_NE(run.out.find("\nwind: gain 0.000000, 0.0..1.0 m/s -> 2500..2500 rpm, at most 1.00\n"
                           "cabin: gain 0.000000, 0.0..1.0 m/s -> pitch 1.00..1.00, at most 1.00\n"
                           "road roar: gain 0.00 (narrow and wide tyre factors unknown), 0.0..1.0 m/s -> pitch 1.00..1.00, at most 1.00\n"
                           "gear whine: gain 0.00..0.00 at 1 N m, pitch 1.00 + 0.00000 per rad/s\n"
                           "levels: engine 0.50, exhaust 0.50, spool unknown, blow-off unknown; contacts x1.00\n"),
              std::string::npos)
        << run.out;
}

TEST_F(EngineSound, CarListsItsBanksAndWritesNothingWithoutAnOutput) {
    const ToolRun run = run_tool({"sound", iso_, "car", "mine"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The banks are listed twice: first the paths the car's parts lead to, then what each file
    // holds. An absent exhaust bank is reported as missing and does not make the command fail.
    EXPECT_EQ(run.out,
              "mine: engine sound 42, normal2\n  sound/engine/00042\n  sound/normal2/00042\n"
              "  sound/engine/00042: 2 layers at 1000 5000 rpm\n  sound/normal2/00042: missing\n");
    std::size_t entries = 0;
    // The loop just counts. The attribute keeps the compiler quiet about the unused entry.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "only the disc image";

    const ToolRun none = run_tool({"sound", iso_, "car", "nosound", (dir_ / "none.wav").string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("error: no sound found for car nosound\n"), std::string::npos) << none.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "none.wav"));
}

TEST_F(EngineSound, CarWavSweepsTheRevsForTwelveSecondsAndAHalf) {
    const std::string out = (dir_ / "sweep.wav").string();
    const ToolRun run = run_tool({"sound", iso_, "car-wav", "mine", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NEAR(seconds_of(out), 750 / 60.0, 1e-6); // 720 ticks and 30 after the stop
    // Listens from 1 to 2 s, early in the sweep.
    EXPECT_GT(audio::sox_stat(out, 1.0, 1.0).rms, 0.001) << "the engine sounds while the revs rise";
}

TEST_F(EngineSound, DriveWavHoldsOrRampsTheRevs) {
    const std::string steady = (dir_ / "steady.wav").string();
    const ToolRun held = run_tool({"sound", iso_, "drive-wav", "mine", steady, "3000"});
    ASSERT_EQ(held.status, 0) << held.err;
    // One line is printed for each 60 ticks, so five equal figures also show that the default
    // drive lasts five seconds.
    EXPECT_EQ(revs_of(held.out), (std::vector<double>{3000, 3000, 3000, 3000, 3000})) << held.out;
    // Without the program's tables the road noise is quiet and the tyres do not skid.
    EXPECT_NE(held.out.find(" wind 0.000, cabin 0.000, roar 0.000\n"), std::string::npos) << held.out;
    EXPECT_NEAR(seconds_of(steady), 318 / 60.0, 1e-6); // 300 ticks and an 18-tick tail
    EXPECT_GT(audio::sox_stat(steady, 1.0, 3.0).rms, 0.001);

    const std::string ramp = (dir_ / "ramp.wav").string();
    // Two revs with a colon make a ramp, followed by its length in seconds and the view to hear it
    // from.
    const ToolRun ramped = run_tool({"sound", iso_, "drive-wav", "mine", ramp, "2000:6000", "8", "incar"});
    ASSERT_EQ(ramped.status, 0) << ramped.err;
    std::vector<double> expected;
    // The ramp is divided by 479 and not 480, so that the last tick lands on 6,000 itself. At tick
    // 60 it gives 2000 + 240000 / 479 = 2501.04, printed as 2501.
    for (int i = 0; i < 480; i += 60) expected.push_back(std::round(2000 + 4000.0 * i / 479)); // 6,000 at tick 479
    EXPECT_EQ(revs_of(ramped.out), expected) << ramped.out;
    EXPECT_NEAR(seconds_of(ramp), 498 / 60.0, 1e-6);
}

TEST_F(EngineSound, DriveWavReadsARevFile) {
    const std::string revs = (dir_ / "revs.txt").string();
    // A line holds a time and the revs at that time. With a single point the revs stay at 4,000
    // for the whole drive. The stream is a temporary that closes at the end of this statement, so
    // the tool finds the text written.
    std::ofstream(revs) << "0 4000\n";
    const std::string out = (dir_ / "file.wav").string();
    const ToolRun run = run_tool({"sound", iso_, "drive-wav", "mine", out, "@" + revs, "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(revs_of(run.out), (std::vector<double>{4000, 4000, 4000})) << run.out;

    // A word, a number on its own and an empty line: none of them is a time with revs, so the file
    // opens but yields nothing.
    std::ofstream(dir_ / "junk.txt") << "junk\n1\n\n";
    // The first file is never made, so it cannot be opened. The first pair spells out its type,
    // from which the type of the list follows, and the second can then be plain braces.
    for (const auto& [name, message] : {std::pair<std::string, std::string>{"missing", "error: cannot read "},
                                        {"junk.txt", "error: no revs in "}}) {
        const std::string path = (dir_ / name).string();
        const ToolRun bad = run_tool({"sound", iso_, "drive-wav", "mine", (dir_ / "no.wav").string(), "@" + path});
        EXPECT_EQ(bad.status, 1) << name;
        EXPECT_NE(bad.err.find(message + path + "\n"), std::string::npos) << bad.err;
    }
    // Both failures were given this same output path, so one check after the loop covers them.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "no.wav"));
}

TEST_F(EngineSound, TypedSecondsAreClampedToAnHour) {
    const std::string out = (dir_ / "none.wav").string();
    // Minus five seconds counts as zero. The run still succeeds and writes the 18-tick tail, 0.3 s
    // long.
    const ToolRun negative = run_tool({"sound", iso_, "drive-wav", "mine", out, "3000", "-5"});
    ASSERT_EQ(negative.status, 0) << negative.err;
    EXPECT_NEAR(seconds_of(out), 18 / 60.0, 1e-6) << "no ticks, only the tail";
}

TEST_F(EngineSound, PassWavPrintsTheCarPassing) {
    const std::string out = (dir_ / "pass.wav").string();
    const ToolRun run = run_tool({"sound", iso_, "pass-wav", "mine", out, "108"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 108 km/h is 30 m/s, so 2.5 s before passing the car is 75 m away, on the negative side of z.
    EXPECT_NE(run.out.find("  -2.50 s: z  -75.0 m, Doppler "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("   0.00 s: z    0.0 m, Doppler "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" wind 0.000 (L "), std::string::npos) << run.out;
    // 2.5 s either side of the listener are 300 ticks, and 30 more follow.
    EXPECT_NEAR(seconds_of(out), 330 / 60.0, 1e-6);
    const ToolRun none = run_tool({"sound", iso_, "pass-wav", "nosound", out});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("error: the car's engine sounds do not load\n"), std::string::npos) << none.err;
}

// Each figure of a pass-wav line, or nothing when the line is not one.
std::optional<std::vector<float>> pass_figures(const std::string& line) {
    // Sized before the read because sscanf writes straight into the elements. Their order is time,
    // z, Doppler, engine, exhaust, wind, left and right.
    std::vector<float> f(8);
    // All eight must be read, so a line that fits just in part is turned down. %f also accepts
    // "inf" and "nan", which lets the caller find such a figure instead of losing the line.
    if (std::sscanf(line.c_str(), " %f s: z %f m, Doppler %f, engine %f exhaust %f wind %f (L %f R %f)", &f[0], &f[1], &f[2],
                    &f[3], &f[4], &f[5], &f[6], &f[7]) != 8)
        return std::nullopt;
    return f;
}

TEST_F(EngineSound, PassWavRefusesASpeedThatTakesTheCarPastTheLargestFloat) {
    // The pass reaches 2.5 s either side; 4.8e38 km/h is 1.33e38 m/s, 3.33e38 m at the ends,
    // below the largest float (3.40e38); 5e38 km/h would reach 3.47e38 m.
    const std::string out = (dir_ / "fast.wav").string();
    const ToolRun fastest = run_tool({"sound", iso_, "pass-wav", "mine", out, "4.8e38"});
    ASSERT_EQ(fastest.status, 0) << fastest.err;
    std::istringstream lines(fastest.out);
    std::size_t passing = 0;
    for (std::string line; std::getline(lines, line);)
        if (const auto figures = pass_figures(line)) {
            ++passing;
            for (const float f : *figures) EXPECT_TRUE(std::isfinite(f)) << line;
        }
    // Without this count the loop would pass on output in which no line was recognised.
    EXPECT_EQ(passing, 10u) << fastest.out;
    // The first is too large by a little and the other two by far, one of them negative, so the
    // limit has to hold for the size of the speed and not just for its upper side.
    for (const char* speed : {"5e38", "1e300", "-1e300"}) {
        // Each speed gets its own file name, so a file left by one case cannot hide or cause a
        // failure in another.
        const std::string refused_out = (dir_ / (std::string(speed) + ".wav")).string();
        const ToolRun refused = run_tool({"sound", iso_, "pass-wav", "mine", refused_out, speed});
        EXPECT_EQ(refused.status, 1) << speed;
        EXPECT_EQ(refused.out, "") << speed;
        // The message repeats the speed as it was typed, "5e38" and not a number printed anew.
        EXPECT_EQ(errors(refused.err),
                  "error: a pass at " + std::string(speed) + " km/h takes the car farther than a position holds\n");
        EXPECT_FALSE(std::filesystem::exists(refused_out)) << speed;
    }
}

TEST_F(EngineSound, DriveWavRefusesRevsPastTheLargestFloat) {
    // 3e38 rpm held is a float; 1e39 is none; a ramp from -3e38 to 3e38 spans 6e38, and one
    // from 0 to 3e38 over 8 s (480 ticks) reaches 1.44e41 before its division by the steps.
    const ToolRun held = run_tool({"sound", iso_, "drive-wav", "mine", (dir_ / "held.wav").string(), "3e38"});
    ASSERT_EQ(held.status, 0) << held.err;
    EXPECT_EQ(revs_of(held.out).size(), 5u) << held.out;
    // The line reader above would accept "nan" and "inf" as numbers, so the text itself is
    // searched for them.
    EXPECT_EQ(held.out.find("nan"), std::string::npos) << held.out;
    EXPECT_EQ(held.out.find("inf"), std::string::npos) << held.out;
    // The first element names its type so that the rest can be plain braces. The last case has a
    // second word, the seconds, because its overflow depends on the length of the ramp.
    for (const std::vector<std::string>& revs :
         {std::vector<std::string>{"1e39"}, {"-1e39"}, {"-3e38:3e38"}, {"0:3e38", "8"}}) {
        const std::string refused_out = (dir_ / "refused.wav").string();
        std::vector<std::string> words{"sound", iso_, "drive-wav", "mine", refused_out};
        words.insert(words.end(), revs.begin(), revs.end());
        const ToolRun refused = run_tool(words);
        EXPECT_EQ(refused.status, 1) << revs[0];
        EXPECT_EQ(refused.out, "") << revs[0];
        // The message quotes the revs word alone. The seconds of the last case are not repeated.
        EXPECT_EQ(errors(refused.err), "error: the revs " + revs[0] + " are beyond the largest revs the engine sound takes\n");
        EXPECT_FALSE(std::filesystem::exists(refused_out)) << revs[0];
    }
}

// The engine disc with a program holding the integer gains (entry k of row r is 3 (24 r + k),
// the marker's 100 from entry 17) and tuning bytes that each say one figure.
class EngineSoundTables : public EngineSound {
protected:
    // Does not call the base's SetUp, which would build a disc without the tables. That is why the
    // check for the two programs is repeated here.
    void SetUp() override {
        if (!require_program("xorriso") || !require_program("sox")) GTEST_SKIP();
        SoundProgram program;
        // 120 entries are five rows of 24. Every entry has a value of its own, so a gain read from
        // the wrong row or column shows up in the output.
        for (int i = 0; i < 120; ++i) program.gains.push_back(static_cast<std::int16_t>(3 * i));
        // Bytes that the list below does not name stay 0.
        program.tuning.assign(42, 0);
        const std::pair<int, int> set[] = {{0, 20},  {1, 80},  {2, 5},   {3, 30},  {4, 10},   {6, 40},  {7, 90},  {8, 200},
                                           {9, 20},  {10, 80}, {11, 60}, {12, 140}, {13, 9},  {14, 12}, {15, 30}, {16, 10},
                                           {17, 60}, {18, 15}, {19, 40}, {20, 8},   {22, 25}, {23, 30}, {24, 90}, {25, 80},
                                           {26, 120}, {27, 7}, {28, 64}, {29, 32},  {30, 97}, {31, 9},  {38, 150}};
        for (auto [i, v] : set) program.tuning[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
        // Kept so that q() can work out the expected figures from the same bytes the disc holds.
        tuning_ = program.tuning;
        GameDiscSpec disc = full_disc(engine_disc_files());
        disc.program = program_file(0x100000, as_text(sound_program(program)));
        iso_ = make_game_iso(dir_ / "tables.iso", disc).string();
    }
    // Tuning byte i as a float, so that dividing it by 10 or 100 keeps the fraction.
    float q(int i) const { return static_cast<float>(tuning_[static_cast<std::size_t>(i)]); }
    // The table holds hundredths: row 2, entry 9 is 3 x 57 = 171, a gain of 1.71.
    static float gain(int row, int entry) { return static_cast<float>(3 * (24 * row + entry)) * 0.01f; }
    // The road noise's (byte 15) or the cabin's (byte 22) gain: (q14 / 10) x (q[byte] / 10 / 100) squared.
    float noise_gain(int byte) const {
        // For byte 15 this gives 12 / 10 = 1.2 and 30 / 10 / 100 = 0.03, so 1.2 x 0.0009 =
        // 0.00108. The float divisions are kept as separate steps because another order can round
        // differently, and the results are compared as printed text.
        const float loud = q(14) / 10;
        float f = q(byte) / 10;
        f = f / 100;
        return loud * (f * f);
    }
    // min(cap, (1 - damping 0) x (((gain x road factor 0.3) x speed) x speed)).
    static float noise_level(float gain, float cap, float speed) {
        // With the wind's gain of 0.00108 at 30 m/s: 0.00108 x 0.3 x 30 x 30 = 0.2916, below its
        // cap of 0.8.
        float level = gain * 0.3f;
        level = level * speed;
        level = level * speed;
        level = 1.0f * level;
        return std::min(cap, level);
    }
    // The lines of the output that hold `mark`.
    static std::vector<std::string> lines_with(const std::string& out, const std::string& mark) {
        std::vector<std::string> found;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.find(mark) != std::string::npos) found.push_back(line);
        return found;
    }
    // The attribute makes the compiler check the arguments against the format. Since the method is
    // static there is no hidden first argument, so the format counts as number 1.
    [[gnu::format(printf, 1, 2)]] static std::string line_of(const char* format, ...) {
        char text[512];
        va_list list;
        va_start(list, format);
        // A line longer than the buffer is cut to 511 letters and not written past its end.
        std::vsnprintf(text, sizeof text, format, list);
        va_end(list);
        return text;
    }
    static constexpr float kTenKmh = 2.777778f; // the tables count speeds in tens of km/h
    // The effect level the tool's race mix holds: the menus' volume table level (1, 2) is 1.
    static constexpr float kEffectLevel = 1.0f * 115.0f / 128.0f;
    std::vector<std::uint8_t> tuning_;
};

TEST_F(EngineSoundTables, RaceTablesPrintTheWindTheRoadRoarAndTheLevels) {
    const ToolRun run = run_tool({"sound", iso_, "race-tables"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The program holds gains and tuning bytes but no microphones, so that one table is still not
    // found.
    EXPECT_EQ(run.out.rfind("gains found, microphones not found, numbers found\n", 0), 0u) << run.out;
    // Wind, the road-noise figures.
    const std::string wind = line_of("wind: gain %.6f, %.1f..%.1f m/s -> %.0f..%.0f rpm, at most %.2f", noise_gain(15),
                                     q(16) * kTenKmh, q(17) * kTenKmh, q(18) * 100, q(19) * 100, q(20) / 10);
    // Written out by hand to check the helpers as well as the tool. Speeds are 10 and 60 tens of
    // km/h, revs are 15 and 40 hundreds, and the cap is 8 tenths.
    EXPECT_EQ(wind, "wind: gain 0.001080, 27.8..166.7 m/s -> 1500..4000 rpm, at most 0.80"); // worked by hand
    // The road roar, the skid figures; the tyre factors stay a word.
    const std::string roar = line_of("road roar: gain %.2f (narrow and wide tyre factors unknown), %.1f..%.1f m/s -> pitch "
                                     "%.2f..%.2f, at most %.2f",
                                     q(8) / 100, q(9) * kTenKmh, q(10) * kTenKmh, q(11) / 100, q(12) / 100, q(13) / 10);
    const std::string levels = line_of("levels: engine %.2f, exhaust %.2f, spool %.2f, blow-off %.2f; contacts x%.2f",
                                       q(28) / 100, q(29) / 100, q(30) / 100, q(31) / 10, q(38) / 100);
    // The divisors differ: byte 31 counts in tenths, so 9 gives 0.90, while byte 30 counts in
    // hundredths, so 97 gives 0.97.
    EXPECT_EQ(levels, "levels: engine 0.64, exhaust 0.32, spool 0.97, blow-off 0.90; contacts x1.50");
    // The line breaks on both sides make each match a whole line and not a part of a longer one.
    for (const std::string& line : {wind, roar, levels}) EXPECT_NE(run.out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << run.out;
}

TEST_F(EngineSoundTables, DriveAndPassWavPrintTheCarSoundsWindAndRoar) {
    // drive-wav at 3000 rpm and 100 rpm per m/s: 30 m/s in the chase view (gain row 2), the car
    // and its wheels 5 m ahead: every distance gain 32 / 5 times the effect level, at most 1.
    const ToolRun drive = run_tool({"sound", iso_, "drive-wav", "mine", (dir_ / "drive.wav").string(), "3000", "2", "chase", "100"});
    ASSERT_EQ(drive.status, 0) << drive.err;
    const float speed = 30;
    // Wind: the road noise.
    const float wind = noise_level(noise_gain(15), q(20) / 10, speed);
    // Roar: a grounded wheel's skid at the default slip 0.2, its note scaled by gain 9.
    const float low = q(6) / 100, high = q(7) / 100;
    // Worked through: 0.065 x 0.5 / 0.22 = 0.148, plus the low end 0.4 gives 0.548. The next steps
    // scale it by 2 x 0.3 squared = 0.18 to 0.0986, well under the cap of 0.9.
    float skid = 0.2f - 0.135f;
    skid = skid * (high - low);
    skid = skid / 0.22f;
    skid = low + skid;
    float v = speed / 100;
    v = v * v;
    skid = skid * ((q(8) / 100) * v);
    skid = std::min(skid, q(13) / 10);
    // 32 / 5 = 6.4 times the effect level of 0.898 is far above 1, so the clamp gives 1 and the
    // level outside it is what remains. With the gain of 1.71 the roar comes to 0.151.
    const float wheel = std::clamp(32.0f / 5.0f * kEffectLevel, -1.0f, 1.0f) * kEffectLevel;
    const float roar = wheel * (skid * gain(2, 9));
    // Cabin: the in-car noise times (gain 7 x 1), eased up at once.
    const float cabin = noise_level(noise_gain(22), q(27) / 10, speed) * (gain(2, 7) * 1.0f);
    // The engine and exhaust numbers move halfway toward trunc(scale x 127) each tick (full
    // throttle with the default shares makes both the engine's u and the exhaust's y 1).
    const int engine_step = static_cast<int>(q(28) / 100 * 127.0f), exhaust_step = static_cast<int>(q(29) / 100 * 127.0f);
    std::vector<std::string> expected;
    int engine = 0, exhaust = 0;
    // The steps are 81 and 40. Integer division drops the half, so the engine goes 40, 60, 70, 75,
    // 78, 79 and settles at 80, and the exhaust settles at 39: neither reaches its step.
    for (int i = 0; i < 120; ++i) {
        engine = (engine + engine_step) / 2;
        exhaust = (exhaust + exhaust_step) / 2;
        // The levels are moved before the line is made, so the line for 0.00 s already shows 40 /
        // 20 and not zeros.
        if (i % 60 == 0)
            expected.push_back(line_of("  %5.2f s: %5.0f rpm, levels %d / %d, engine 1.000 exhaust 1.000 wind %.3f, cabin %.3f, roar %.3f",
                                       i / 60.0, 3000.0, engine, exhaust, wind, cabin, roar));
    }
    // A line worked by hand, so that a mistake in the arithmetic above cannot go unseen by
    // matching itself.
    EXPECT_EQ(expected[1], "   1.00 s:  3000 rpm, levels 80 / 39, engine 1.000 exhaust 1.000 wind 0.292, cabin 0.334, roar 0.151");
    EXPECT_EQ(lines_with(drive.out, " rpm, levels "), expected) << drive.out;

    // pass-wav at 108 km/h: the same wind at every line, whatever the distance.
    const ToolRun pass = run_tool({"sound", iso_, "pass-wav", "mine", (dir_ / "pass.wav").string(), "108"});
    ASSERT_EQ(pass.status, 0) << pass.err;
    const std::vector<std::string> passing = lines_with(pass.out, " s: z ");
    ASSERT_EQ(passing.size(), 10u) << pass.out;
    for (const std::string& line : passing) {
        float s = 0, z = 0, doppler = 0, engine_gain = 0, exhaust_gain = 0, left = 0, right = 0;
        // The wind is read as a word and compared as text, so all three printed decimals have to
        // agree. %31s leaves room for the closing zero in the 32 letters.
        char word[32] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), " %f s: z %f m, Doppler %f, engine %f exhaust %f wind %31s (L %f R %f)", &s, &z,
                              &doppler, &engine_gain, &exhaust_gain, word, &left, &right),
                  8)
            << line;
        EXPECT_EQ(std::string(word), line_of("%.3f", wind)) << line;
    }
}

TEST_F(EngineSound, StreamWavDecodesAtTheStreamsRate) {
    const std::string pcm = (dir_ / "pcm.wav").string();
    const ToolRun plain = run_tool({"sound", iso_, "stream-wav", "bgm/pcm.ads", pcm});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "bgm/pcm.ads: 22050 Hz, 2 sides, 1.00 s\n");
    // The three questions run in one shell command: rate, sides, then the samples of one side.
    EXPECT_EQ(command_output("sox --i -r '" + pcm + "'; sox --i -c '" + pcm + "'; sox --i -s '" + pcm + "'").out,
              "22050\n2\n22050\n");
    const audio::Stat left = audio::sox_stat(pcm, 0, 1.0);
    // The highest samples are a little over 6,000 of 32,768, about 0.183, so this bound passes if
    // they arrive at full level.
    EXPECT_GT(left.maximum, 0.18) << "the PCM samples come through";

    const std::string half = (dir_ / "half.wav").string();
    // The two halves ask for half the length and half the volume: 11,025 samples are left of
    // 22,050, and the peak falls to half.
    ASSERT_EQ(run_tool({"sound", iso_, "stream-wav", "bgm/pcm.ads", half, "0.5", "0.5"}).status, 0);
    EXPECT_EQ(command_output("sox --i -s '" + half + "'").out, "11025\n");
    EXPECT_NEAR(audio::sox_stat(half, 0, 0.5).maximum, left.maximum / 2, 0.001);

    const std::string adpcm = (dir_ / "adpcm.wav").string();
    const ToolRun decoded = run_tool({"sound", iso_, "stream-wav", "bgm/adpcm.ads", adpcm});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // Each side has 20,480 bytes in blocks of 16, and every block decodes to 28 samples, which
    // makes 35,840.
    EXPECT_EQ(command_output("sox --i -r '" + adpcm + "'; sox --i -s '" + adpcm + "'").out,
              "44100\n" + std::to_string(10 * 0x800 / 16 * 28) + "\n");
    EXPECT_GT(audio::sox_stat(adpcm, 0, 0.1).rms, 0.0);

    const std::string chip = (dir_ / "chip.wav").string();
    const ToolRun spu = run_tool({"sound", iso_, "stream-wav", "bgm/adpcm.ads", chip, "1", "1", "spu"});
    ASSERT_EQ(spu.status, 0) << spu.err;
    EXPECT_EQ(spu.out.rfind("bgm/adpcm.ads: through two SPU2 voices, ", 0), 0u) << spu.out;
    // Played through the voices, the sound comes out at 48,000 a second and no longer at the
    // stream's own 44,100.
    EXPECT_EQ(command_output("sox --i -r '" + chip + "'").out, "48000\n");

    const std::string fallback = (dir_ / "fallback.wav").string();
    const ToolRun pcm_spu = run_tool({"sound", iso_, "stream-wav", "bgm/pcm.ads", fallback, "1", "1", "spu"});
    ASSERT_EQ(pcm_spu.status, 0) << pcm_spu.err;
    // The voice path is for ADPCM alone. Asking for it here is no error, and the output line is
    // the same as without the word.
    EXPECT_EQ(pcm_spu.out, plain.out) << "a PCM stream takes the plain decode";

    // A body declared far longer than the file holds decodes what the file holds.
    const std::string cut = (dir_ / "short.wav").string();
    const ToolRun short_run = run_tool({"sound", iso_, "stream-wav", "bgm/short.ads", cut});
    ASSERT_EQ(short_run.status, 0) << short_run.err;
    // The length comes from the samples that are there, the same second as the intact file, and
    // not from the declared size.
    EXPECT_EQ(short_run.out, "bgm/short.ads: 22050 Hz, 2 sides, 1.00 s\n");
    EXPECT_EQ(command_output("sox --i -s '" + cut + "'").out, "22050\n");

    const ToolRun bad = run_tool({"sound", iso_, "stream-wav", "bgm/bad.ads", (dir_ / "bad.wav").string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("error: ADS: bad interleave\n"), std::string::npos) << bad.err;
}

} // namespace
} // namespace kelv::test
