/*
 * Pins how the [video] section of a settings file becomes a Video value and goes back, and how
 * picture size, frame rate and GPU options follow from it. Text passes through IniDocument::parse
 * and Video::load, which replaces bad values instead of failing; save then writes changes into a
 * document and leaves untouched keys alone. The later tests give plain numbers to the sizing, rate
 * and resolution helpers and compare with worked results. Each test builds its own data, so their
 * order doesn't matter.
 */
#include "game/app/video_settings.h"

#include "game/app/app.h"

#include <gtest/gtest.h>

using namespace kelv::settings;
using torv::IniDocument;
using torv::platform::Aspect;

namespace {

// Puts the section header in front, so a test passes bare key lines, several if joined by
// newlines.
Video load(const std::string& text) { return Video::load(IniDocument::parse("[video]\n" + text)); }

std::vector<std::string> labels(const std::vector<Resolution>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.label);
    return out;
}

} // namespace

TEST(VideoSettings, EmptyDocumentGivesTheDefaults) {
    Video v = Video::load(IniDocument{});
    EXPECT_FALSE(v.fullscreen);
    EXPECT_TRUE(v.vsync);
    EXPECT_FALSE(v.limit_60fps);
    EXPECT_FALSE(v.show_fps);
    EXPECT_FALSE(v.dynamic_resolution);
    EXPECT_TRUE(v.screen_models);
    EXPECT_TRUE(v.texture_packs);
    EXPECT_TRUE(v.quick_loading);
    EXPECT_EQ(v.msaa, 4);
    EXPECT_EQ(v.anisotropy, 4);
    EXPECT_FALSE(v.render_scale);
    EXPECT_EQ(v.gamma, 1.0f);
    EXPECT_EQ(v.aspect, Aspect::Fill);
    EXPECT_EQ(v.gpu_mode, 0);
}

TEST(VideoSettings, ReadsValuesTheWayTheyAreWritten) {
    EXPECT_FALSE(load("vsync = No").vsync);
    EXPECT_TRUE(load("vsync = maybe").vsync);
    EXPECT_TRUE(load("fullscreen = 1 ").fullscreen);
    // Sample counts drop to a power of two: 3 becomes 2, 16 stops at 8. Unreadable text gives 1,
    // not the default 4.
    EXPECT_EQ(load("msaa = 3").msaa, 2);
    EXPECT_EQ(load("msaa = 16").msaa, 8);
    EXPECT_EQ(load("msaa = x").msaa, 1);
    EXPECT_EQ(load("anisotropy = 12").anisotropy, 8);
    EXPECT_EQ(load("render_scale = 0.3").render_scale, 0.5f);
    EXPECT_EQ(load("render_scale = 9").render_scale, 4.0f);
    EXPECT_EQ(load("render_scale = 1.5x").render_scale, 1.5f);
    EXPECT_FALSE(load("render_scale = auto").render_scale);
    EXPECT_FALSE(load("render_scale = abc").render_scale);
    // inf and nan are refused and leave the scale unset; they are not clamped to 4 as 9 is.
    EXPECT_FALSE(load("render_scale = inf").render_scale);
    EXPECT_FALSE(load("render_scale = nan").render_scale);
    EXPECT_EQ(load("gamma = 3").gamma, 2.0f);
    EXPECT_EQ(load("gamma = 0.1").gamma, 0.5f);
    EXPECT_EQ(load("gamma = x").gamma, 1.0f);
    EXPECT_EQ(load("aspect = 16:10").aspect, Aspect::Fill);
    EXPECT_EQ(load("aspect =  4:3 ").aspect, Aspect::Classic);
    EXPECT_EQ(load("aspect = 16:9").aspect, Aspect::Wide);
    EXPECT_EQ(load("gpu = OFF").gpu_mode, 3);
    EXPECT_EQ(load("gpu = gles_driver").gpu_mode, 2);
    EXPECT_EQ(load("gpu = metal").gpu_mode, 0);
    EXPECT_FALSE(load("menu_models = Console").screen_models);
    EXPECT_FALSE(load("loading_page =  original").quick_loading);
}

TEST(VideoSettings, SaveWritesOnlyWhatChanged) {
    IniDocument doc;
    Video v = Video::load(doc);
    v.save(doc);
    EXPECT_EQ(doc.serialize(), "");

    v.msaa = 8;
    v.save(doc);
    EXPECT_EQ(doc.serialize(), "[video]\nmsaa = 8\n\n");

    // The loaded value is still true, so the spelling yes survives the save.
    IniDocument yes = IniDocument::parse("[video]\nvsync = yes\n");
    Video::load(yes).save(yes);
    EXPECT_EQ(yes.get("video", "vsync"), "yes");

    IniDocument scale;
    Video s = Video::load(scale);
    s.render_scale = 1.25f;
    s.save(scale);
    EXPECT_EQ(scale.get("video", "render_scale"), "1.25");
    // With the key already in the document, going back to automatic writes the word auto; the key
    // is not removed.
    s.render_scale.reset();
    s.save(scale);
    EXPECT_EQ(scale.get("video", "render_scale"), "auto");

    IniDocument gamma = IniDocument::parse("[video]\ngamma = 1.5\n");
    Video g = Video::load(gamma);
    // 1.0004 is close enough to the default 1.0 to count as it, so the old 1.5 is removed, not
    // overwritten.
    g.gamma = 1.0004f;
    g.save(gamma);
    EXPECT_FALSE(gamma.get("video", "gamma"));
}

// Fill gives width x 360 / height: 3440 x 360 / 1440 = 860. The result is held between 480 and
// 1440; the last argument lifts the lower bound, so a square window gives 360. A zero width gives
// 640, the same as Wide.
TEST(VideoSettings, PictureWidth) {
    EXPECT_EQ(picture_width(Aspect::Fill, 1000, 1000, false), 480);
    EXPECT_EQ(picture_width(Aspect::Fill, 1000, 1000, true), 360);
    EXPECT_EQ(picture_width(Aspect::Fill, 3440, 1440, false), 860);
    EXPECT_EQ(picture_width(Aspect::Fill, 4000, 720, false), 1440);
    EXPECT_EQ(picture_width(Aspect::Fill, 1281, 720, false), 640); // 640.5 rounds to 641, made even
    EXPECT_EQ(picture_width(Aspect::Classic, 4000, 720, false), 480);
    EXPECT_EQ(picture_width(Aspect::Wide, 1000, 1000, false), 640);
    EXPECT_EQ(picture_width(Aspect::Fill, 0, 720, false), 640);
}

// The refresh rate is divided by a whole number to land near 60: 144 / 2 = 72, 165 / 3 = 55, 240 /
// 4 = 60. The answer is 0 when there is nothing to limit to: 100 / 2 = 50 is already too low.
TEST(VideoSettings, LimitedRate) {
    EXPECT_DOUBLE_EQ(limited_rate(144, true), 72);
    EXPECT_DOUBLE_EQ(limited_rate(120, true), 60);
    EXPECT_DOUBLE_EQ(limited_rate(165, true), 55);
    EXPECT_DOUBLE_EQ(limited_rate(240, true), 60);
    EXPECT_EQ(limited_rate(60, true), 0);
    EXPECT_EQ(limited_rate(75, true), 0);
    EXPECT_EQ(limited_rate(100, true), 0);
    EXPECT_EQ(limited_rate(144, false), 0);
    EXPECT_EQ(limited_rate(0, true), 0);
}

TEST(VideoSettings, ResolutionList) {
    auto full = resolutions(1, 1, 4);
    EXPECT_EQ(labels(full), (std::vector<std::string>{"50%", "60%", "70%", "75%", "80%", "90%", "Automatic (100%)",
                                                      "100%", "125%", "150%", "200%", "300%", "400%"}));
    // Automatic sits before the first step that isn't below its own scale, so 0.6 puts it between
    // 50% and 60%. The third argument ends the steps; at 0.4 no step fits and Automatic stays
    // alone.
    EXPECT_EQ(labels(resolutions(0.6f, 1, 1)),
              (std::vector<std::string>{"50%", "Automatic (up to 100%)", "60%", "70%", "75%", "80%", "90%", "100%"}));
    EXPECT_EQ(labels(resolutions(1, 1, 0.4f)), (std::vector<std::string>{"Automatic (100%)"}));
    // 1.1 is no step of the list: 100% at index 7 is 0.1 away, 125% is 0.15 away. No value means
    // Automatic, at 6.
    EXPECT_EQ(resolution_index(full, 1.1f), 7u);
    EXPECT_EQ(resolution_index(full, std::nullopt), 6u);
    EXPECT_EQ(resolution_index({}, 1.0f), 0u);
    EXPECT_EQ(percent(0.85f), "85%");
}

TEST(VideoSettings, RenderScaleRules) {
    using namespace torv::platform;
    // 2.1333 x 7680 is 16384 pixels. By that width 1920 would allow more than 8, so the cap of 4
    // decides.
    EXPECT_NEAR(supersample_limit(7680, 4320), 2.1333f, 1e-4);
    EXPECT_EQ(supersample_limit(1920, 1080), 4.0f);
    EXPECT_EQ(supersample_limit(0, 1080), 1.0f);
    EXPECT_FLOAT_EQ(auto_render_scale(2560, 1600, true), 0.625f);
    EXPECT_EQ(auto_render_scale(2560, 1600, false), 1.0f);
    EXPECT_NEAR(dynamic_ceiling(3840, 2160), 0.6667f, 1e-4);
    EXPECT_EQ(dynamic_ceiling(1920, 1080), 1.0f);
    EXPECT_FALSE(parse_render_scale("   "));
    EXPECT_EQ(parse_render_scale(" 2 "), 2.0f);
    EXPECT_EQ(parse_aspect(" fill "), Aspect::Fill);
    // The capital F is not recognised and gives Wide, while Video::load turned the unknown 16:10
    // into Fill: the two fallbacks differ.
    EXPECT_EQ(parse_aspect("Fill"), Aspect::Wide);
    EXPECT_EQ(game_width(Aspect::Fill, 1000, 1000), 480);
}

// The start's GPU options: the two GLES flags follow the [video] gpu word, the driver name is
// "auto", vsync is off without a window and the pipeline cache lies in the data folder.
TEST(VideoSettings, GpuOptionsFollowTheGpuChoice) {
    struct Case {
        const char* gpu;
        bool gles;
        bool own_library;
    };
    for (const Case& c : {Case{"auto", false, true}, Case{"gles", true, true}, Case{"GLES_DRIVER", true, false},
                          Case{"off", false, true}, Case{"metal", false, true}}) {
        const Video video = load(std::string("gpu = ") + c.gpu + "\nmsaa = 2\nanisotropy = 8\n");
        const torv::render::GpuOptions options = kelv::gpu_options_for(video, false, "/data/");
        EXPECT_EQ(options.gles, c.gles) << c.gpu;
        EXPECT_EQ(options.gles_own_library, c.own_library) << c.gpu;
        EXPECT_EQ(options.driver, "auto") << c.gpu;
        EXPECT_EQ(options.msaa, 2u);
        EXPECT_EQ(options.anisotropy, 8);
        EXPECT_TRUE(options.vsync);
        EXPECT_FALSE(options.debug);
        EXPECT_EQ(options.render_scale, 1.0f);
        EXPECT_EQ(options.pipeline_cache, "/data/vulkan_pipelines.cache");
    }
    // The default vsync is on, so the false comes from the second argument alone.
    EXPECT_FALSE(kelv::gpu_options_for(load(""), true, "/data/").vsync);
}
