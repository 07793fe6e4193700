// The built tool's sound compare on recordings made by sox and ffmpeg: its usage and option
// errors, finding and fitting ours in a reference, the sections its options add, references
// that go through ffmpeg (Ogg, upper-case WAV, names with blanks and quotes) and a search path
// without ffmpeg; and that "sound <disc> ..." still reaches the command table.

#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

namespace fs = std::filesystem;

// Error tests compare stderr whole against an error line plus this text, so a change in the tool's
// usage wording or option order has to be repeated here. The adjacent literals join into a single
// line with one newline at its end.
const char* const kUsage =
    "usage: kelvtool sound compare <ours.wav> <reference.wav | video> [--ours A:B] [--ref A:B] [--find] [--fit] "
    "[--at T[:S]] [--band LO:HI] [--pitch LO:HI] [--onsets LO:HI] [--rise DB] [--peaks N] [--track LO:HI[:STEP]] "
    "[--seconds]\n";

// With a start position of 0, rfind can match at the front or not at all, so this is a prefix test
// that does not scan the line.
bool starts(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

// getline drops the newlines, and a final newline adds no empty last entry, so the size is the
// number of printed lines. Blank lines in the middle are kept.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Gives the first match, or an empty string when no line matches. Tests use that both ways:
// comparing with "" proves a section absent, and starts() on the result fails when the line is
// missing.
std::string line_starting(const std::string& text, const std::string& prefix) {
    for (const std::string& line : lines_of(text))
        if (starts(line, prefix)) return line;
    return "";
}

// The tool with the search path limited to a folder without ffmpeg.
ToolRun run_without_ffmpeg(const std::vector<std::string>& args) {
    TempDir dir;
    // The assignment in front of the command changes PATH for that command alone, not for the test
    // process. KELVTOOL is joined to the blank before it at compile time, so it has to be a string
    // literal.
    std::string line = "PATH=" + (dir / "bin").string() + " " KELVTOOL;
    // Quoting keeps a name with blanks or quotes as one argument when the shell splits the line.
    for (const std::string& arg : args) line += " " + shell_quote(arg);
    line += " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
    ToolRun run;
    run.status = run_command(line);
    // Both outputs are read into run while dir is still alive, since the files lie inside it.
    run.out = read_file(dir / "out");
    run.err = read_file(dir / "err");
    return run;
}

// The recordings are made once and shared by the tests, so a test must leave them as they are and
// write its own files under other names.
class SoundCompare : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Leaving here keeps dir_ null, which SetUp takes as the sign to skip.
        if (!have_program("sox") || !have_program("ffmpeg")) return;
        dir_ = new TempDir;
        // A 30 s reference whose sound changes all along (a sweep over noise), and ours cut
        // from it at 12.53 s for 2 s.
        const auto sox = [](const std::string& args) { ASSERT_EQ(run_command("sox -R " + args + " 2>/dev/null"), 0) << args; };
        // The sweep gives every moment its own pitch, so a short cut fits one place in the 30 s.
        // -R makes sox's noise repeatable from run to run.
        sox("-n -r 48000 -c 2 -b 16 '" + path("reference.wav") + "' synth 30 sine 100/8000 synth 30 pinknoise mix vol 0.3");
        // trim takes a start and a length. 12.53 s at 48000 Hz is frame 601440 exactly, so the
        // true place falls on a whole frame and the fit can be held to about one frame.
        sox("'" + path("reference.wav") + "' '" + path("ours.wav") + "' trim 12.53 2");
        // A sawtooth has a known fundamental and harmonics above it, which gives the pitch, peak
        // and band sections something definite to report.
        sox("-n -r 48000 -c 2 -b 16 '" + path("tone.wav") + "' synth 1 sawtooth 220 vol 0.4");
        // The suffix in "1s" means samples, not seconds: this file holds a single frame.
        sox("-n -r 48000 -c 2 -b 16 '" + path("one.wav") + "' synth 1s sine 440");
    }
    static void TearDownTestSuite() {
        // Deleting null does nothing, so this also holds when the suite was skipped.
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so path() does not dereference a null
        // dir_.
        if (!dir_) GTEST_SKIP() << "sox or ffmpeg missing";
    }
    static std::string path(const std::string& name) { return (*dir_ / name).string(); }
    static ToolRun compare(const std::vector<std::string>& words) {
        std::vector<std::string> args = {"sound", "compare"};
        args.insert(args.end(), words.begin(), words.end());
        return run_tool(args);
    }
    // A pointer, so that the folder is made in SetUpTestSuite and null can mean that the programs
    // are missing.
    static TempDir* dir_;
};

TempDir* SoundCompare::dir_ = nullptr;

TEST_F(SoundCompare, WrongFormsGetTheUsageOrAnErrorAndTwo) {
    const ToolRun one = compare({path("ours.wav")});
    EXPECT_EQ(one.status, 2);
    EXPECT_EQ(one.err, std::string("kelvtool sound: missing <reference.wav | video>\n") + kUsage);
    EXPECT_EQ(one.out, "");
    const ToolRun none = run_tool({"sound", "compare"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, std::string("kelvtool sound: missing <ours.wav>\n") + kUsage);

    // The known --find comes first and is accepted; the message has to name the option that is
    // not.
    const ToolRun unknown = compare({path("ours.wav"), path("reference.wav"), "--find", "--loud"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, std::string("kelvtool sound: unknown option --loud\n") + kUsage);
    EXPECT_EQ(unknown.out, "");
    const ToolRun valueless = compare({path("ours.wav"), path("reference.wav"), "--at"});
    EXPECT_EQ(valueless.status, 2);
    EXPECT_EQ(valueless.err, std::string("kelvtool sound: --at needs a value\n") + kUsage);
    // Values that read only in part keep the rest of their defaults.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--ref", "1:"}, {"--rise", "abc"}, {"--ours", "abc"}, {"--band", "100:"}, {"--peaks", "x"},
          {"--track", "100:"}, {"--at", "abc", "--ref", "0.5:"}}) {
        std::vector<std::string> args = {path("tone.wav"), path("tone.wav")};
        args.insert(args.end(), words.begin(), words.end());
        const ToolRun partial = compare(args);
        // Each list above holds at least two words, so words[1] exists. Status 0 and a spectra
        // line show that a half-read value still gives a full comparison.
        EXPECT_EQ(partial.status, 0) << words[0] << " " << words[1] << "\n" << partial.err;
        EXPECT_NE(line_starting(partial.out, "spectra: "), "") << words[0];
    }
    // Every option that takes a value is put last in turn, where nothing is left for it to take.
    for (const char* option : {"--ours", "--ref", "--at", "--band", "--pitch", "--onsets", "--rise", "--peaks", "--track"}) {
        const ToolRun last = compare({path("ours.wav"), path("reference.wav"), option});
        EXPECT_EQ(last.status, 2) << option;
        EXPECT_EQ(last.out, "") << option;
        EXPECT_NE(last.err, "") << option;
    }
}

TEST_F(SoundCompare, FindAndFitPlaceOursInTheReference) {
    // --find is not given, yet a found line is expected: --fit on its own also searches for the
    // place.
    const ToolRun o = compare({path("ours.wav"), path("reference.wav"), "--fit"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string found = line_starting(o.out, "ours found in the reference at:");
    double first = 0, match = 0;
    // sscanf counts the values it read, so 2 means the wording up to the second number matched as
    // well. A missing line is empty and fails here.
    ASSERT_EQ(std::sscanf(found.c_str(), "ours found in the reference at: %lf s (match %lf)", &first, &match), 2) << o.out;
    EXPECT_NEAR(first, 12.53, 0.05) << "within a feature window";
    EXPECT_GT(match, 0.7);
    const std::string placed = line_starting(o.out, "placed at ");
    double at = 0, correlation = 0, gain = 0;
    ASSERT_EQ(std::sscanf(placed.c_str(), "placed at %lf s (waveforms correlate %lf): gain left %lf", &at, &correlation, &gain),
              3)
        << o.out;
    // The fit is much finer than the search: 1.5 frames are about 0.00003 s, against 0.05 s above.
    EXPECT_NEAR(at, 12.53, 1.5 / 48000);
    EXPECT_GT(correlation, 0.999);
    // Ours was cut without a change of volume, so no gain is left over.
    EXPECT_NEAR(gain, 1.0, 1e-3);
    EXPECT_NE(placed.find("explains 100.0% of the reference's power there"), std::string::npos) << placed;
    // The reference is cut to ours' place and length: the two levels agree.
    const std::string ours = line_starting(o.out, "ours     "), reference = line_starting(o.out, "reference ");
    // Both labels fill nine characters, "ours" being padded with blanks, so what follows is the
    // length and level in the same columns.
    EXPECT_EQ(ours.substr(9), reference.substr(9)) << o.out;
    EXPECT_TRUE(starts(ours.substr(9), "    2.00 s  rms ")) << ours;
    EXPECT_NE(line_starting(o.out, "spectra: ").find("shapes match 1.000"), std::string::npos) << o.out;
}

TEST_F(SoundCompare, AtFitsAroundItsTimeInTheCutReference) {
    const ToolRun o = compare({path("ours.wav"), path("reference.wav"), "--ref", "10:20", "--at", "12.5"});
    ASSERT_EQ(o.status, 0) << o.err;
    // The given time is taken as the place without a search, so the match stays at 0.000.
    EXPECT_EQ(line_starting(o.out, "ours found in the reference at:"),
              "ours found in the reference at:  12.50 s (match 0.000)");
    double at = 0;
    ASSERT_EQ(std::sscanf(line_starting(o.out, "placed at ").c_str(), "placed at %lf s", &at), 1) << o.out;
    EXPECT_NEAR(at, 12.53, 1.5 / 48000) << "12.5 plus the fit, in the uncut reference's time";
    // Searching only 0.01 s around 12.5 cannot reach 12.53.
    const ToolRun narrow = compare({path("ours.wav"), path("reference.wav"), "--ref", "10:20", "--at", "12.5:0.01"});
    ASSERT_EQ(narrow.status, 0) << narrow.err;
    ASSERT_EQ(std::sscanf(line_starting(narrow.out, "placed at ").c_str(), "placed at %lf s", &at), 1);
    // The fit may move 0.01 s from 12.5, up to 12.51, while the true place is 0.03 s away. The
    // extra 0.0001 allows for rounding in the printed time.
    EXPECT_LE(at, 12.5101);
}

TEST_F(SoundCompare, FindWithOursLongerFindsNothingAndCutsNothing) {
    const ToolRun o = compare({path("reference.wav"), path("ours.wav"), "--fit"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_FALSE(lines.empty());
    // 30 s cannot lie within 2 s, so the heading stands with no place after it, and the run still
    // succeeds.
    EXPECT_EQ(lines[0], "ours found in the reference at:");
    // With no place found, --fit has nothing to start from and prints no line.
    EXPECT_EQ(line_starting(o.out, "placed at "), "");
    EXPECT_TRUE(starts(line_starting(o.out, "reference "), "reference    2.00 s")) << o.out;
    EXPECT_TRUE(starts(line_starting(o.out, "ours     "), "ours        30.00 s")) << o.out;
}

TEST_F(SoundCompare, TheOptionsAddTheirSections) {
    const ToolRun plain = compare({path("tone.wav"), path("tone.wav")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::string> lines = lines_of(plain.out);
    // Six lines are the whole report without options; a section printed unasked would change the
    // count.
    ASSERT_EQ(lines.size(), 6u) << plain.out;
    EXPECT_TRUE(starts(lines[0], "ours         1.00 s  rms "));
    EXPECT_TRUE(starts(lines[1], "reference    1.00 s  rms "));
    EXPECT_TRUE(starts(lines[2], "spectra: centroid "));
    EXPECT_NE(lines[2].find("ours sits +0 cents from the reference (match 1.000)"), std::string::npos) << lines[2];
    EXPECT_TRUE(starts(lines[3], "octaves (Hz: ours / reference dB):  40: "));
    EXPECT_TRUE(starts(lines[4], "onsets 200..8000 Hz, ours ("));
    EXPECT_TRUE(starts(lines[5], "onsets 200..8000 Hz, reference ("));

    const ToolRun one_value = compare({path("tone.wav"), path("tone.wav"), "--pitch", "100"});
    ASSERT_EQ(one_value.status, 0);
    // Comparing the whole output also shows that two runs on the same files print the same text.
    EXPECT_EQ(one_value.out, plain.out) << "a pitch band needs both values";

    const ToolRun all = compare({path("tone.wav"), path("tone.wav"), "--pitch", "100:1000", "--peaks", "3", "--track",
                                 "100:1000:0.25", "--seconds", "--onsets", "300:4000", "--rise", "12"});
    ASSERT_EQ(all.status, 0) << all.err;
    const std::string fundamental = line_starting(all.out, "fundamental 100..1000 Hz: ours ");
    double ours = 0, reference = 0;
    ASSERT_EQ(std::sscanf(fundamental.c_str(), "fundamental 100..1000 Hz: ours %lf Hz, reference %lf Hz", &ours, &reference), 2)
        << all.out;
    // 0.8 % of 220 Hz is 1.76 Hz, or about 14 cents.
    EXPECT_NEAR(ours, 220, 220 * 0.008);
    EXPECT_EQ(ours, reference);
    EXPECT_NE(fundamental.find("(median), +0 cents"), std::string::npos);
    const std::string every = line_starting(all.out, "  every 0.5 s (ours / reference):");
    // The heading has one slash itself and each pair adds one: 1 + 2 = 3.
    EXPECT_EQ(std::count(every.begin(), every.end(), '/'), 3) << "two pairs, at 0 and 0.5 s: " << every;
    const std::string peaks = line_starting(all.out, "peaks, ours:");
    // Matching the leading digits lets a peak a few Hz off 220 pass.
    EXPECT_NE(peaks.find(" 22"), std::string::npos) << peaks;
    // The labels are 17 and 12 characters long; past them the two lists must be equal, as both
    // come from the same file.
    EXPECT_EQ(line_starting(all.out, "peaks, reference:").substr(17), peaks.substr(12));
    EXPECT_EQ(line_starting(all.out, "100..1000 Hz every 250 ms (ours / reference, dB):"),
              "100..1000 Hz every 250 ms (ours / reference, dB):");
    // A step of 0.25 s over one second gives rows at 0, 0.25, 0.5 and 0.75 s; this is the last.
    EXPECT_TRUE(starts(line_starting(all.out, "    0.750 / "), "    0.750 /   0.750 s ")) << all.out;
    EXPECT_EQ(line_starting(all.out, "each second (ours / reference, rms dB):"), "each second (ours / reference, rms dB):");
    EXPECT_TRUE(starts(line_starting(all.out, "     0.0 s "), "     0.0 s ")) << all.out;
    EXPECT_EQ(line_starting(all.out, "     1.0 s "), "") << "one second: one row";
    EXPECT_TRUE(starts(line_starting(all.out, "onsets 300..4000 Hz, ours ("), "onsets 300..4000 Hz, ours (")) << all.out;
}

TEST_F(SoundCompare, ReferencesOtherThanWavGoThroughFfmpeg) {
    // Ogg, made by ffmpeg from ours, under a name with blanks and quotes.
    const std::string ogg = path("it's a \"ref\" file.ogg");
    ASSERT_EQ(run_command("ffmpeg -nostdin -loglevel error -y -i " + shell_quote(path("ours.wav")) +
                          " -c:a libvorbis -q:a 8 " + shell_quote(ogg)),
              0);
    const ToolRun o = compare({path("ours.wav"), ogg});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(starts(line_starting(o.out, "reference "), "reference    2.00 s  rms ")) << o.out;
    double match = 0;
    const std::string spectra = line_starting(o.out, "spectra: ");
    // This has to stop the test on failure, since the next line adds 13, the length of the
    // searched words, to the position found.
    ASSERT_NE(spectra.find("shapes match "), std::string::npos);
    match = std::atof(spectra.c_str() + spectra.find("shapes match ") + 13);
    // Vorbis is lossy, so the shapes come close but need not reach the 1.000 of an exact copy.
    EXPECT_GT(match, 0.9) << spectra;

    // An upper-case WAV goes through ffmpeg too: without ffmpeg it cannot be read, while the
    // same file under a lower-case name can.
    const std::string upper = path("COPY.WAV");
    fs::copy_file(path("ours.wav"), upper, fs::copy_options::overwrite_existing);
    const ToolRun through = compare({path("ours.wav"), upper});
    ASSERT_EQ(through.status, 0) << through.err;
    // Swapping the nine-character label lets the two lines be compared whole: the way through
    // ffmpeg changed neither length nor level.
    EXPECT_EQ(line_starting(through.out, "reference "), line_starting(through.out, "ours     ").replace(0, 9, "reference"));
    const ToolRun missing = run_without_ffmpeg({"sound", "compare", path("ours.wav"), upper});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "error: cannot run ffmpeg\n");
    EXPECT_EQ(missing.out, "");
    // The counterpart to the failure above: with the same search path a lower-case name works, so
    // the failure comes from needing ffmpeg.
    const ToolRun lower = run_without_ffmpeg({"sound", "compare", path("ours.wav"), path("ours.wav")});
    EXPECT_EQ(lower.status, 0) << lower.err;
    const ToolRun ogg_missing = run_without_ffmpeg({"sound", "compare", path("ours.wav"), ogg});
    EXPECT_EQ(ogg_missing.status, 1);
    EXPECT_EQ(ogg_missing.err, "error: cannot run ffmpeg\n");
}

TEST_F(SoundCompare, UnreadableRecordingsAreErrorsOfStatusOne) {
    const ToolRun absent = compare({path("absent.wav"), path("ours.wav")});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.err, "error: cannot read " + path("absent.wav") + "\n");
    write_file(*dir_ / "text.wav", "this is not a recording");
    const ToolRun text = compare({path("text.wav"), path("ours.wav")});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, "error: not a WAV file\n");
    // ffmpeg fails on a file it cannot decode; what it leaves fails as a WAV file.
    write_file(*dir_ / "junk.ogg", std::string(5000, 'j'));
    const ToolRun junk = compare({path("ours.wav"), path("junk.ogg")});
    EXPECT_EQ(junk.status, 1);
    // Searched for rather than compared whole, as ffmpeg's own messages may share stderr.
    EXPECT_NE(junk.err.find("error: not a WAV file\n"), std::string::npos) << junk.err;
    // A path that looks like a protocol is a local file name.
    const ToolRun url = compare({path("ours.wav"), "http://localhost:1/x.ogg"});
    EXPECT_EQ(url.status, 1);
    EXPECT_NE(url.err.find("error: "), std::string::npos);
    // A recording of one frame is compared.
    const ToolRun one = compare({path("one.wav"), path("one.wav"), "--fit", "--seconds", "--peaks", "2"});
    // One frame is far shorter than any analysis step, so just a normal end is asked for, not any
    // figures.
    EXPECT_EQ(one.status, 0) << one.err;
}

TEST_F(SoundCompare, SoundWithADiscStillReachesTheCommandTable) {
    const ToolRun o = run_tool({"sound", path("no-such-disc.iso"), "survey"});
    EXPECT_EQ(o.status, 1);
    // The word after "sound" decides: a path there must not be taken for a compare call, whose
    // usage would then show up.
    EXPECT_EQ(o.err.find("usage: kelvtool sound compare"), std::string::npos) << o.err;
    EXPECT_NE(errors(o.err).find("error: "), std::string::npos) << o.err;
    const ToolRun players = run_tool({"sound", "players"});
    EXPECT_EQ(players.status, 2);
    // Another word after "sound" answers with its own usage, not the one for compare.
    EXPECT_EQ(players.err, "kelvtool sound: missing <memory dump...>\nusage: kelvtool sound players <memory dump...>\n");
}

} // namespace
} // namespace kelv::test
