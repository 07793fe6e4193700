// Program streams made by ffmpeg (-f vob, MPEG-2 video, no sound) play through Movie with
// the frames of ffmpeg's own decode, within the decoder's known rounding (see
// mpeg2_ffmpeg_test.cpp), and Movie's probe agrees with ffprobe on size and rate.

#include "engine/video/movie.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using torv::video::Frame;
using torv::video::Movie;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One encoder setup. The rate stays text because it goes into the command line as it is, which
// keeps 30000/1001 exact.
struct VobCase {
    const char* name;
    int width, height;
    const char* rate;
    std::string options;
};
// Lets GoogleTest name a case by its name instead of dumping the bytes of the struct.
void PrintTo(const VobCase& c, std::ostream* os) { *os << c.name; }

// A file that cannot be opened gives an empty result, not an error.
Bytes read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class MovieFfmpeg : public testing::TestWithParam<VobCase> {};

TEST_P(MovieFfmpeg, FramesAndInfoMatchFfmpeg) {
    const VobCase& c = GetParam();
    // A missing tool fails the test and does not skip it.
    ASSERT_TRUE(kelv::test::have_program("ffmpeg")) << "ffmpeg is part of the setup";
    ASSERT_TRUE(kelv::test::have_program("ffprobe")) << "ffprobe is part of the setup";
    kelv::test::TempDir dir;
    const std::string vob = (dir / "m.vob").string(), raw = (dir / "m.yuv").string(), probe = (dir / "p.txt").string();
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    ASSERT_EQ(kelv::test::run_command(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") + size + ":rate=" + c.rate +
                                      " -frames:v 24 -an -c:v mpeg2video -pix_fmt yuv420p " + c.options + " -f vob " + vob),
              0);
    // One thread, the integer transform and bitexact keep the reference repeatable. The
    // passthrough mode neither repeats nor drops frames to hold a rate, so the frame counts can be
    // compared.
    ASSERT_EQ(kelv::test::run_command("ffmpeg -v error -y -threads 1 -idct int -flags +bitexact -i " + vob +
                                      " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + raw),
              0);
    // Prints one line such as 176,144,25/1, which the scan below takes apart. All four numbers
    // have to be found.
    ASSERT_EQ(kelv::test::run_command("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate "
                                      "-of csv=p=0 " +
                                      vob + " > " + probe),
              0);
    int pw = 0, ph = 0, rn = 0, rd = 1;
    ASSERT_EQ(std::sscanf(kelv::test::read_file(probe).c_str(), "%d,%d,%d/%d", &pw, &ph, &rn, &rd), 4);

    const auto file = std::make_shared<Bytes>(read_bytes(vob));
    // The reader holds its own share of the bytes, so they live as long as it does. It copies
    // without a range check and relies on Movie staying within the size passed beside it.
    Movie m([file](std::uint64_t offset, void* dst, std::size_t n) { std::memcpy(dst, file->data() + offset, n); },
            file->size());
    EXPECT_EQ(m.info.width, pw);
    EXPECT_EQ(m.info.height, ph);
    EXPECT_NEAR(m.info.frame_rate, static_cast<double>(rn) / rd, 1e-9);
    // A start time below 0 would mean that none was found.
    EXPECT_GE(m.info.video_start_pts, 0);
    EXPECT_FALSE(m.info.has_audio);

    const Bytes reference = read_bytes(raw);
    const std::size_t cw = static_cast<std::size_t>(c.width + 1) / 2, ch = static_cast<std::size_t>(c.height + 1) / 2;
    // Luma plus two chroma planes rounded up: 176 x 144 gives 25344 + 2 x 88 x 72 = 38016 bytes.
    const std::size_t frame_bytes = static_cast<std::size_t>(c.width * c.height) + 2 * cw * ch;
    ASSERT_EQ(reference.size() % frame_bytes, 0u);
    std::vector<Frame> frames;
    Frame f;
    while (m.next_frame(f)) frames.push_back(f);
    // Asking again after the end must keep giving false.
    EXPECT_FALSE(m.next_frame(f));
    ASSERT_EQ(frames.size(), reference.size() / frame_bytes);
    std::size_t differing = 0, total = 0;
    std::int64_t last_pts = -1;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& fr = frames[i];
        ASSERT_EQ(fr.width, c.width);
        ASSERT_EQ(fr.height, c.height);
        EXPECT_GT(fr.pts, last_pts) << "frame " << i; // display order
        last_pts = fr.pts;
        // The raw file stores Y, then Cb, then Cr for each frame, so the planes are joined in that
        // order before comparing.
        Bytes ours = fr.y;
        ours.insert(ours.end(), fr.cb.begin(), fr.cb.end());
        ours.insert(ours.end(), fr.cr.begin(), fr.cr.end());
        int worst = 0;
        for (std::size_t k = 0; k < ours.size(); ++k) {
            const int diff = std::abs(ours[k] - reference[i * frame_bytes + k]);
            differing += diff != 0;
            worst = std::max(worst, diff);
        }
        EXPECT_LE(worst, 1) << "frame " << i;
        total += ours.size();
    }
    // At most one sample in 1000 may differ over the whole stream, by 1 at the most. For 24 frames
    // of 176 x 144 that is 912 of 912384. Multiplying avoids the rounding of a division.
    EXPECT_LE(differing * 1000, total) << differing << " of " << total << " samples differ";
}

// With -bf 2 the B pictures are stored after the later picture they refer to, so those two streams
// need reordering to give rising times. The first stream has none and is already in display order.
INSTANTIATE_TEST_SUITE_P(Streams, MovieFfmpeg,
                         testing::Values(VobCase{"intra_and_p", 176, 144, "25", "-bf 0 -g 8"},
                                         VobCase{"with_b_pictures", 320, 240, "30000/1001", "-bf 2 -g 12"},
                                         VobCase{"full_screen", 640, 448, "25", "-bf 2 -g 15 -b:v 4M"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
