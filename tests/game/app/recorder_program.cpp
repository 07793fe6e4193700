// A --record run of the kelv program through Debian's ffmpeg, checked with ffprobe and sox.

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

namespace {

using Result = kelv::test::CommandOutput;

Result run(const std::string& command) { return kelv::test::command_output(command + " 2>&1"); }

// Changes into the temporary directory first, so the relative out.mkv lands there, while the user
// data goes to data/ below it. The window is an odd 1281x721 on purpose: the recording has to come
// out as 1280x720. The timeout keeps a hanging run from blocking the tests.
std::string kelv_in(const kelv::test::TempDir& dir, const std::string& env) {
    return "cd \"" + dir.path().string() + "\" && SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy KELV_WINDOW=1281x721 " +
           "KELV_DATA_DIR=\"" + dir.path().string() + "/data/\" " + env + " timeout 300 \"" KELV_BINARY "\" ";
}

TEST(RecorderProgram, TenFramesThroughFfmpeg) {
    for (const char* tool : {"ffmpeg", "ffprobe", "soxi", "sox"})
        if (!kelv::test::require_program(tool)) return;
    kelv::test::TempDir dir;
    Result r = run(kelv_in(dir, "") + "--headless --record out.mkv --record-frames 10");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string log = kelv::test::read_file(dir / "data" / "kelv.log");
    EXPECT_NE(log.find("Recording 1280x720 at 60 frames a second to out.mkv\n"), std::string::npos) << log;
    // Ten frames at 60 a second are 0.1667 s, shown as 0.17.
    EXPECT_NE(log.find("Recording finished: 10 frames (0.17 s), ffmpeg exit 0\n"), std::string::npos) << log;

    Result probe = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                       "stream=width,height,nb_read_frames -of csv=p=0 \"" + (dir / "out.mkv").string() + "\"");
    EXPECT_EQ(probe.out, "1280,720,10\n");
    std::string wav = (dir / "out.sfx.wav").string();
    EXPECT_EQ(run("soxi -r \"" + wav + "\"").out, "48000\n");
    EXPECT_EQ(run("soxi -c \"" + wav + "\"").out, "2\n");
    // 48000 samples a second over 60 frames make 800 a frame, so ten frames give 8000.
    EXPECT_EQ(run("soxi -s \"" + wav + "\"").out, "8000\n");
    // 8000 samples of two channels with two bytes each are 32000 bytes, after a 44 byte WAV
    // header.
    EXPECT_EQ(std::filesystem::file_size(wav), 44u + 32000u);
    Result stat = run("sox \"" + wav + "\" -n stat");
    // The track is silent yet has its full length, so quiet frames are written too.
    EXPECT_NE(stat.out.find("Maximum amplitude:     0.000000"), std::string::npos) << stat.out;
}

TEST(RecorderProgram, EncoderThatStopsEndsTheRun) {
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "bin" / "ffmpeg", "#!/bin/sh\nexit 1\n");
    std::filesystem::permissions(dir / "bin" / "ffmpeg", std::filesystem::perms::owner_all);
    Result r = run(kelv_in(dir, "PATH=\"" + (dir / "bin").string() + ":$PATH\"") + "--headless --record out.mkv");
    // 124 is what timeout returns when it had to end the command.
    EXPECT_NE(r.status, 124) << r.out; // not ended by the timeout
    std::string log = kelv::test::read_file(dir / "data" / "kelv.log");
    EXPECT_NE(log.find("Recording: ffmpeg stopped taking frames (is it installed? KELV_RECORD_CODEC?)\n"),
              std::string::npos) << log;
    // 256 is the raw wait status: exit code 1 stands in its second byte, 1 * 256.
    EXPECT_NE(log.find("Recording finished: 0 frames (0.00 s), ffmpeg exit 256\n"), std::string::npos) << log;
}

} // namespace
