/*
 * Checks the slide show by stepping it one frame at a time over small JPEGs built in memory and
 * reading back layer states, picture widths, log lines and pixels. The fixture puts a real
 * MenuSlides on a page canvas; after each drawn frame it waits for outstanding decodes, which
 * makes frame counts exact. Shows live by being drawn, so a test draws at least one frame before
 * it looks at a layer. The remaining tests cover the time and JPEG size helpers, the placement
 * arithmetic and the photo face, whose change counter decides when pixels are uploaded again.
 */
#include "game/menu_pages/menu_slides.h"

#include "game/menu/jpeg_frame.h"
#include "game/race/photo/photo_shoot.h"

#include "tests/game/menu_pages/page_fixture.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelv::test {
namespace {

// A grey JPEG of `blocks` 8 × 8 blocks across and one down, of level 128 + dc / 8.
std::string grey_jpeg(int blocks, int dc) {
    JpegScanWriter scan;
    scan.block(dc);
    // A block's DC is coded as the difference from the block before, so a difference of 0 repeats
    // the first block's level across the whole width.
    for (int i = 1; i < blocks; ++i) scan.block(0);
    const JpegBytes b = jpeg_join({jpeg_soi(), jpeg_flat_quant(0, 1), jpeg_block_tables(),
                                   jpeg_frame(8 * blocks, 8, {{1, 0x11, 0}}), jpeg_scan({{1, 0x00}}), scan.finish(),
                                   jpeg_eoi()});
    return std::string(b.begin(), b.end());
}

TEST(SlideTimes, FromTheAlbumOptions) {
    // Sixty frames to a second, held between 180 and 3600: 2 is raised to 3 seconds, 8 gives 480,
    // 100 is cut to 60 seconds. The transition has no such lower bound and takes a negative option
    // as 0.
    EXPECT_EQ(slide_play_frames(2), 180);
    EXPECT_EQ(slide_play_frames(3), 180);
    EXPECT_EQ(slide_play_frames(8), 480);
    EXPECT_EQ(slide_play_frames(100), 3600);
    EXPECT_EQ(slide_transition_frames(4), 240);
    EXPECT_EQ(slide_transition_frames(-1), 0);
}

TEST(JpegFrameSize, ReadsTheFirstFrameHeader) {
    const JpegBytes file =
        jpeg_join({jpeg_soi(), jpeg_flat_quant(0, 1), jpeg_frame(5000, 12, {{1, 0x11, 0}}), jpeg_eoi()});
    const auto size = menu::jpeg_frame_size(file);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (std::pair<std::int32_t, std::int32_t>{5000, 12}));
    // The call stands left of the &&, so it runs on every prefix of the file; only prefixes under
    // 20 bytes have to give no size.
    for (std::size_t cut = 0; cut < file.size(); ++cut)
        EXPECT_FALSE(menu::jpeg_frame_size(std::span(file).first(cut)) && cut < 20) << cut;
}

class SlideShows : public PageCanvas {
protected:
    std::unique_ptr<MenuSlides> slides;
    std::shared_ptr<menu::LiveWidget> show_face;
    std::uint64_t counter = 0;

    void TearDown() override {
        // The slides work with the renderer and a bare pointer to the vfs, both set up through the
        // base class, so they go before its teardown.
        slides.reset();
        PageCanvas::TearDown();
    }

    void make(std::vector<VolumeFile> photos, bool shuffle = false) {
        start(std::move(photos));
        // Needs start() to have run, since the vfs pointer is taken here.
        slides = std::make_unique<MenuSlides>(MenuSlides::Services{renderer, vfs.get()});
        LayoutWidget f = boxed("SlideShowFace", "Slides", 0, 0, 640, 480);
        f.set("slide_playing", 1.0);
        f.set("shuffle", shuffle ? 1.0 : 0.0);
        show_face = page(boxed("Pane", "Page", 0, 0, 640, 480).child(f))->children.front();
        // Drops the lines logged during setup, so a test that expects an empty log sees the show's
        // own lines alone.
        logged.clear();
    }

    // One frame: the show is stepped once and drawn; decodes are waited for afterwards.
    void frame() {
        ++counter;
        slides->begin_frame(counter);
        slides->draw(*show_face, menu::Rect{0, 0, 640, 480}, SDL_FRect{0, 0, 640, 480}, 1);
        slides->end_frame();
        // Without this wait a picture would arrive after an unknown number of frames; with it, one
        // asked for in this frame is ready in the next.
        slides->settle();
    }

    MenuSlides::Layer& front() {
        // Null until a frame has drawn the face with slide_playing on, and the result is used
        // unchecked: call frame() first.
        MenuSlides::Show* show = slides->show_of(*show_face);
        return show->layers[static_cast<std::size_t>(show->front)];
    }
};

TEST_F(SlideShows, ShuffleOffShowsTheDiscPhotosInOrderAndBeginsAgain) {
    make({{"photo/000.JPG", grey_jpeg(1, 0)}, {"photo/001.JPG", grey_jpeg(2, 0)}, {"photo/002.JPG", grey_jpeg(3, 0)}});
    slides->disc_photos = 3;
    slides->play_frames = 4;
    slides->transition_frames = 2;
    std::vector<int> widths;
    for (int i = 0; i < 200 && widths.size() < 5; ++i) {
        frame();
        const int w = front().width;
        // The width names the photo, 8 pixels per block. Width 0 means no picture yet, and repeats
        // are dropped because a picture stays up for several frames.
        if (w && (widths.empty() || widths.back() != w)) widths.push_back(w);
    }
    EXPECT_EQ(widths, (std::vector<int>{8, 16, 24, 8, 16}));
}

TEST_F(SlideShows, PictureFadesInStaysToItsPlayTimeAndCrossFadesWhenTheNextIsReady) {
    make({{"photo/000.JPG", grey_jpeg(1, 800)}, {"photo/001.JPG", grey_jpeg(2, 800)}});
    slides->disc_photos = 2;
    frame(); // made, not stepped
    EXPECT_EQ(front().state, 5);
    frame(); // asks
    frame(); // the picture is waiting and comes in
    ASSERT_EQ(front().state, 0);
    EXPECT_EQ(front().width, 8);
    // The fade in takes 240 frames: after 239 the layer is still in state 0, and the next one
    // brings state 1.
    for (int i = 0; i < 239; ++i) frame();
    EXPECT_EQ(front().state, 0);
    frame();
    EXPECT_EQ(front().state, 1);
    // Whole and centred: 8 × 8 fitted to 480 × 480 from x 80.
    EXPECT_EQ(at(320, 240), (Pixel{228, 228, 228, 255}));
    EXPECT_EQ(at(70, 240), (Pixel{0, 0, 0, 255}));
    // 240 + 239 = 479 frames of the picture's life, one short of its play time.
    for (int i = 0; i < 239; ++i) frame();
    EXPECT_EQ(front().width, 8);
    frame(); // frame 480 of its life: due, and the next one is waiting
    EXPECT_EQ(front().width, 16);
    EXPECT_EQ(front().state, 0);
    MenuSlides::Show* show = slides->show_of(*show_face);
    // The two layers swap roles, so the picture that is leaving sits at index 1 - front.
    EXPECT_EQ(show->layers[static_cast<std::size_t>(1 - show->front)].state, 3);
}

TEST_F(SlideShows, NothingToShowAsksNothingAndLogsNothing) {
    make({});
    for (int i = 0; i < 10; ++i) frame();
    // Ten frames ran but the count stands at 4: the show gives up instead of trying on every
    // frame.
    EXPECT_EQ(slides->show_of(*show_face)->failures, 4);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(lit(0, 0, 640, 480), 0);
}

TEST_F(SlideShows, DamagedAndOversizedPicturesAreLogged) {
    // A header without a scan. The log names the size and not the missing scan, so the size is
    // judged before any picture data is decoded.
    const JpegBytes big =
        jpeg_join({jpeg_soi(), jpeg_flat_quant(0, 1), jpeg_frame(4097, 8, {{1, 0x11, 0}}), jpeg_eoi()});
    make({{"photo/000.JPG", "\xFF\xD8\xFF\xD9"}, {"photo/001.JPG", std::string(big.begin(), big.end())}});
    slides->disc_photos = 2;
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_TRUE(logged_line("Slide show photo/000.JPG: JPEG: no scan"));
    EXPECT_TRUE(logged_line("Slide show photo/001.JPG: picture too large"));
    EXPECT_EQ(slides->show_of(*show_face)->failures, 4);
}

TEST_F(SlideShows, ShowStopsWithSlidePlayingOffAndWhenNotDrawn) {
    make({{"photo/000.JPG", grey_jpeg(1, 0)}});
    slides->disc_photos = 1;
    frame();
    ASSERT_NE(slides->show_of(*show_face), nullptr);
    show_face->set_property("slide_playing", script::Value::of_int(0));
    frame();
    EXPECT_EQ(slides->show_of(*show_face), nullptr);
    show_face->set_property("slide_playing", script::Value::of_int(1));
    frame();
    ASSERT_NE(slides->show_of(*show_face), nullptr);
    // A frame that begins and ends with no draw between; the counter still moves on, so it counts
    // as a new frame.
    slides->begin_frame(++counter);
    slides->end_frame();
    EXPECT_EQ(slides->show_of(*show_face), nullptr);
}

TEST_F(SlideShows, PlacementZoomsFromTheSubjectOnlyWithEffectAndFocus) {
    make({});
    MenuSlides::Layer layer;
    layer.width = 640;
    layer.height = 480;
    auto [scale, centre] = slides->placement(layer);
    EXPECT_EQ(scale, 1.0f);
    EXPECT_EQ(centre.x, 320.0f);

    // A box wider than the picture and jitter 0: q = 1, only the centre pans.
    layer.focus = MenuSlides::Focus{0.5f, 0.5f, -1.5f, -1, 1.5f, 1};
    layer.zoom_draw = 0.7f;
    layer.zoom_jitter = 0;
    layer.pan_frames = 0;
    std::tie(scale, centre) = slides->placement(layer);
    EXPECT_EQ(scale, 1.0f);
    EXPECT_EQ(centre.x, 320.0f) << "the picture is no wider than the page: no pan across";

    // A small box zooms in on the subject at the start and shows the whole at the end.
    layer.width = 1280;
    layer.height = 960;
    layer.focus = MenuSlides::Focus{0.5f, 0.5f, 0.4f, 0.4f, 0.6f, 0.6f};
    layer.zoom_draw = 0;
    std::tie(scale, centre) = slides->placement(layer);
    EXPECT_FLOAT_EQ(scale, 1.0f) << "fit 0.5 over q 0.5";
    // The centre is in picture pixels. At scale 1 the page covers 640 × 480 of the 1280 × 960
    // picture, so 960 = 1280 - 320 and 240 = 480 / 2 hold the view flush in a corner, without
    // leaving the picture.
    EXPECT_FLOAT_EQ(centre.x, 960.0f);
    EXPECT_FLOAT_EQ(centre.y, 240.0f);
    // The play time plus a transition at either end, 960 frames: the pan is over and the whole
    // picture shows, centred on 1280 / 2.
    layer.pan_frames = 480 + 2 * 240;
    std::tie(scale, centre) = slides->placement(layer);
    EXPECT_FLOAT_EQ(scale, 0.5f);
    EXPECT_FLOAT_EQ(centre.x, 640.0f);
    slides->effect = false;
    // At frame 0 with the focus still set, the zoom would give scale 1 as above; only the effect
    // switch makes it 0.5.
    layer.pan_frames = 0;
    std::tie(scale, centre) = slides->placement(layer);
    EXPECT_FLOAT_EQ(scale, 0.5f);
    EXPECT_FLOAT_EQ(centre.x, 640.0f);
}

TEST_F(SlideShows, PhotoFaceRefillsOnlyWhenTheChangeCounterMoves) {
    make({});
    std::vector<std::uint32_t> pixels(4 * 2, 0xFF0000FFu);
    PhotoFaces::Picture p;
    p.identity = &pixels;
    p.width = 4;
    p.height = 2;
    // A view, not a copy: the vector has to outlive the draws.
    p.pixels = pixels;
    PhotoFaces faces(renderer);
    // Captures p by reference, so later edits to p are what the next draw sees.
    faces.picture = [&] { return std::optional<PhotoFaces::Picture>(p); };
    faces.draw(menu::Rect{0, 0, 100, 100}, SDL_FRect{0, 0, 100, 100}, 1);
    faces.draw(menu::Rect{0, 0, 100, 100}, SDL_FRect{0, 0, 100, 100}, 1);
    EXPECT_EQ(faces.uploads, 1);
    // 2:1 fitted into the square: 100 × 50 centred.
    EXPECT_EQ(at(50, 30), (Pixel{255, 0, 0, 255}));
    // The picture fills rows 25 to 75, so row 30 is red while row 20 is still background.
    EXPECT_EQ(at(50, 20), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(50, 120), (Pixel{0, 0, 0, 255}));
    p.changes = 1;
    faces.draw(menu::Rect{0, 0, 100, 100}, SDL_FRect{0, 0, 100, 100}, 1);
    EXPECT_EQ(faces.uploads, 2);
    p.pixels = std::span(pixels).first(7);
    faces.draw(menu::Rect{0, 0, 100, 100}, SDL_FRect{0, 0, 100, 100}, 1);
    EXPECT_EQ(faces.uploads, 2) << "too few pixels draws nothing";
}

TEST(PhotoFaceSource, DecodesTheRuntimesPhotoOnceAndAgainWhenItChanges) {
    PhotoFaceSource source;
    EXPECT_FALSE(source.picture(nullptr));
    auto photo = std::make_shared<menu::PhotoPicture>();
    const std::string grey = grey_jpeg(2, 64);
    photo->jpeg.assign(grey.begin(), grey.end());
    photo->ofs_x = 3;
    photo->ofs_y = -2;
    photo->scale = 1.5f;
    const auto first = source.picture(photo);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->identity, photo.get());
    EXPECT_EQ(first->width, 16);
    EXPECT_EQ(first->height, 8);
    ASSERT_EQ(first->pixels.size(), 16u * 8u);
    EXPECT_EQ(first->pixels[0], 0xFF888888u); // level 128 + 64 / 8
    EXPECT_EQ(first->offset_x, 3.0f);
    EXPECT_EQ(first->offset_y, -2.0f);
    EXPECT_EQ(first->magnification, 1.5f);
    const auto again = source.picture(photo);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->changes, first->changes);
    EXPECT_EQ(again->pixels.data(), first->pixels.data()); // not decoded again

    // The same photo object gets new bytes, so its identity stays equal and only the change
    // counter can tell. The level becomes 128 - 64 / 8 = 120, or 0x78.
    const std::string darker = grey_jpeg(2, -64);
    photo->jpeg.assign(darker.begin(), darker.end());
    const auto changed = source.picture(photo);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->changes, first->changes);
    EXPECT_EQ(changed->pixels[0], 0xFF787878u);
}

TEST(PhotoFaceSource, APhotoThatDoesNotDecodeGivesNothingAndIsLoggedOnce) {
    LogCapture log;
    PhotoFaceSource source;
    auto photo = std::make_shared<menu::PhotoPicture>();
    const std::string grey = grey_jpeg(2, 0);
    // The file is cut after 20 bytes. The second request must remember the failure, or the log
    // would gain a line on every drawn frame.
    photo->jpeg.assign(grey.begin(), grey.begin() + 20);
    EXPECT_FALSE(source.picture(photo));
    EXPECT_FALSE(source.picture(photo));
    EXPECT_EQ(log.starting("Photo face: ").size(), 1u);
}

// A 640 × 480 photo written by cjpeg, drawn at page scale 1 once faded in, against djpeg's
// float decoding: every channel within 2, at most 2% of them different.
TEST_F(SlideShows, DiscPhotoWrittenByCjpegDrawsAsDjpegDecodesIt) {
    for (const char* tool : {"cjpeg", "djpeg"})
        ASSERT_TRUE(have_program(tool)) << tool << " is missing (scripts/setup.sh installs it)";
    TempDir dir;
    std::string ppm = "P6\n640 480\n255\n";
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // A ramp, a wave and hard-edged checks give the decoders both smooth areas and sharp
            // colour steps to agree on.
            const double wave = 0.5 + 0.5 * std::sin(x * 0.05 + y * 0.03);
            ppm += static_cast<char>(x * 255 / 640);
            ppm += static_cast<char>(static_cast<int>(wave * 255));
            ppm += static_cast<char>(((x / 40 + y / 30) % 2) != 0 ? 200 : 60);
        }
    write_file(dir / "in.ppm", ppm);
    ASSERT_EQ(run_command("cjpeg -quality 90 -outfile " + (dir / "p.jpg").string() + " " + (dir / "in.ppm").string()), 0);
    ASSERT_EQ(run_command("djpeg -dct float -nosmooth -ppm -outfile " + (dir / "out.ppm").string() + " " +
                          (dir / "p.jpg").string()),
              0);
    const std::string theirs = read_file(dir / "out.ppm");
    const std::string header = "P6\n640 480\n255\n";
    ASSERT_EQ(theirs.substr(0, header.size()), header);
    // Guards the indexing below, which reads three bytes for each of the 640 × 480 pixels.
    ASSERT_EQ(theirs.size(), header.size() + 640 * 480 * 3);

    make({{"photo/000.JPG", read_file(dir / "p.jpg")}});
    slides->disc_photos = 1;
    slides->transition_frames = 2;
    // Two frames to load, the picture comes in on the third and is whole two frames later; eight
    // leave a margin well within the play time.
    for (int i = 0; i < 8; ++i) frame();
    ASSERT_EQ(front().state, 1);
    // Clears what the fade left, so the comparison sees one frame of the fully shown picture.
    wipe();
    frame();
    SDL_FlushRenderer(renderer);
    std::size_t differing = 0;
    int worst = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const Pixel p = at(x, y);
            const int ours[3] = {p.r, p.g, p.b};
            for (int c = 0; c < 3; ++c) {
                // Through unsigned char, because a plain char may be signed and would turn 200
                // into -56.
                const int t = static_cast<unsigned char>(theirs[header.size() + (static_cast<std::size_t>(y) * 640 + x) * 3 + c]);
                if (ours[c] != t) ++differing;
                worst = std::max(worst, std::abs(ours[c] - t));
            }
        }
    EXPECT_LE(worst, 2);
    EXPECT_LE(differing, 640u * 480u * 3u / 50u);
}

} // namespace
} // namespace kelv::test
