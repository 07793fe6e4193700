// The asset browser over a synthetic disc (as ISO and as CHD) and a mod folder, driven frame
// by frame by the screen harness on a windowless App; its preview steps also on their own.

#include "engine/audio/audio_engine.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/disc/disc.h"
#include "game/screens/browser_screen_preview.h"
#include "game/screens/screens.h"
#include "game/sound/app_sound.h"
#include "tests/support/course_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/pss_builder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_harness.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;
using test::TempDir;
using torv::PadButton;
using torv::UiDraw;
using Kind = UiDraw::Kind;
namespace colors = torv::colors;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Turns built bytes into the string that GameFile contents are given as. The iterator pair keeps
// zero bytes, at which a conversion through a C string would stop.
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// 5011 bytes, a long run that packs well and a tail. The disc holds it packed, so its unpacked and
// stored sizes differ and the info line can be checked for both.
const std::string kPackedContents = std::string(5000, 'p') + "packed tail";

// Sixteen texels a side, texel (x, y) palette entry x + 16 y; entry i is i | (i ^ 0xFF) << 8.
Bytes ramp_set() { return test::ramp_t8_set().build(); }

// One set holding `count` records of the ramp texture.
Bytes many_textures(std::size_t count) {
    // Just the texture records are repeated, each a copy of the first. The texel data and palette
    // stay single, so a thousand textures cost little more than a thousand records.
    test::Tex1Builder b = test::ramp_t8_set();
    while (b.textures.size() < count) b.textures.push_back(b.textures.front());
    return b.build();
}

// A good model set, then the same set with a model table beyond its end.
Bytes model_sets_with_a_bad_one() {
    // The set is padded to a multiple of 16 bytes, so the copy appended after it starts on a
    // 16-byte boundary. The good set is at offset 0, which is the one offset the tests expect to
    // be found.
    Bytes good = test::sample_model_set(0);
    while (good.size() % 16) good.push_back(0);
    Bytes bad = good;
    // The value is far larger than the file, so the second set starts like a real one but fails
    // once its table is checked against the size.
    test::poke_u32(bad, 56, 0x7FFFFFF0);
    Bytes file = good;
    file.insert(file.end(), bad.begin(), bad.end());
    return file;
}

// A course whose section 1 is the sample model set. The same set is also used bare in the model
// files, so the tests can tell a course from loose model sets.
Bytes course_bytes() { return test::course_file({{1, test::sample_model_set(0)}}); }

Bytes movie_bytes() {
    // Six small frames. The movie test expects the size and rate that PssMovie has by default,
    // 64x32 at 25 frames a second, so a change of those defaults changes its expected text.
    test::PssMovie movie;
    movie.frames = {{40}, {80}, {120}, {160}, {200}, {240}};
    return test::pss_movie(movie);
}

// Sizes and first bytes here are spelled out in the info lines the tests expect, and folder
// contents in the expected lists, so an edit to an entry has to be followed there. The explicit
// lengths, such as 17 for magic.bin, carry a string past its embedded zero byte. "AB\x01" "Dxyz"
// is split because the hex escape would otherwise take in the D.
std::vector<test::GameFile> disc_files() {
    std::vector<test::GameFile> files = {
        {"a/b/c.bin", "c contents"},
        {"a/d.bin", "d contents"},
        {"course/c01.crs", text_of(course_bytes())},
        {"misc/three.bin", "ABC"},
        {"misc/magic.bin", std::string("ABCDEFGH\x00\x01\x7f~ tail", 17)},
        {"misc/nonprint.bin", std::string("AB\x01" "Dxyz", 7)},
        {"misc/high.bin", "ABC\x7fxyz"},
        {"misc/edges.bin", " ~~~ edges"},
        {"misc/packed.bin", kPackedContents, true},
        {"model/sets.mdl", text_of(model_sets_with_a_bad_one())},
        {"movie/good.pss", text_of(movie_bytes())},
        {"movie/bad.pss", "this is not a movie at all"},
        {"sound/song.ads", text_of(test::ads_file(16, 44100, 2, 16, test::adpcm_body(2, 16, 8000, 1)))},
        {"sound/bad.ads", "not a stream"},
        {"sound/seq.sqt", "not a sequence bank"},
        {"sound/bank.ins", "not a bank"},
        {"tex/ramp.tex", text_of(ramp_set())},
        {"tex/many.tex", text_of(many_textures(1000))},
    };
    // Sixty entries against 25 visible rows make two full pages and a part, which the paging test
    // needs for its clamping. The zero-padded numbers make name order the same as number order.
    for (int i = 0; i < 60; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "big/f%02d.bin", i);
        files.push_back({name, "x"});
    }
    return files;
}

// 96 x 1048576 bytes, the largest size that is still previewed. One byte more is refused.
constexpr std::uint64_t kLargest = 100663296;

// Fills the data folder with the mod m1, whose files appear in the browser beside the disc's. A
// test passing its own setup to browse() calls this first to keep these entries.
void write_mods(const fs::path& data) {
    const fs::path mod = data / "mods" / "m1";
    test::write_file(mod / "mod.ini", "[mod]\nname = First\n");
    test::write_file(mod / "files" / "misc" / "modfile.bin", "MODS file");
    test::write_file(mod / "files" / "misc" / "gone.bin", "soon gone");
    // A file where the disc has a folder.
    test::write_file(mod / "files" / "a" / "b", "a file over a folder");
    // A file is created empty and then grown, because resize_file needs an existing file. The
    // added bytes read as zero, so exact.bin has no printable magic and its dump is all zeros.
    for (const auto& [name, size] : {std::pair{"exact.bin", kLargest}, std::pair{"over.bin", kLargest + 1}}) {
        const fs::path path = mod / "files" / "huge" / name;
        test::write_file(path, "");
        fs::resize_file(path, size);
    }
}

// The disc image made once for the whole program, as ISO and as CHD.
struct Images {
    // Both images live in this folder, which lasts as long as the object. The one in images() is
    // static, so the paths stay good from test to test.
    TempDir dir;
    fs::path iso, chd;
    std::uint64_t volume_size = 0;
    std::size_t file_count = 0;
    Images() {
        const std::vector<test::GameFile> files = disc_files();
        const test::GameDiscSpec spec = test::full_disc(files);
        // Kept for the disc summary test, which expects this byte count and the number of files in
        // the panel's volume line. Both are taken from the spec, so adding a file to disc_files()
        // does not upset that test.
        volume_size = spec.volumes.front().bytes.size();
        file_count = files.size();
        iso = test::make_game_iso(dir / "game.iso", spec);
        // The CHD is made from the finished ISO, so the ISO has to come first and the two hold the
        // same disc.
        chd = test::make_game_chd(dir / "game.chd", iso);
    }
};

// Built on the first call, so a run of just the size or preview tests does not make any image.
// Later calls return the same object.
const Images& images() {
    static const Images made;
    return made;
}

// One App is up at a time in a process: a test drops its harness before browsing again.
std::unique_ptr<ScreenHarness> browse(const std::string& path, bool chd = false,
                                      const std::function<void(const fs::path&)>& before = write_mods) {
    // Starts the program's App on the chosen image and draws one frame, so the caller finds the
    // first picture in the log. With a path the App opens the browser itself through --browse.
    // With an empty path the screen is pushed here by hand.
    const fs::path& image = chd ? images().chd : images().iso;
    std::vector<std::string> args = {image.string()};
    if (!path.empty()) args.insert(args.end(), {"--browse", path});
    auto h = std::make_unique<ScreenHarness>(args, before);
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(h->up());
    if (path.empty()) h->app().push(make_browser_screen(""));
    h->frame();
    return h;
}

// The list's names as drawn (texts at x 8), in order.
std::vector<std::string> listed(const ScreenHarness& h) {
    // Holds the rows in view, not the whole folder: 25 at most in the long folders. The model
    // viewer draws its list at the same x, so the viewer tests use this too.
    std::vector<std::string> out;
    for (const UiDraw& d : h.log)
        if (d.kind == Kind::Text && d.x == 8) out.push_back(d.text);
    return out;
}

// Finds the drawn row by its exact name, so "b" and "b/" are different rows. The result points
// into the harness's log and is null when the row is not in view, so use it before the next frame
// is drawn.
const UiDraw* row_text(const ScreenHarness& h, const std::string& name) {
    for (const UiDraw& d : h.log)
        if (d.kind == Kind::Text && d.x == 8 && d.text == name) return &d;
    return nullptr;
}

// The name on the row that has the cursor's fill, empty when none.
std::string cursor_name(const ScreenHarness& h) {
    // The highlight is a 250 x 12 fill at x 4, and a row's text sits 2 below the top of its fill.
    // A highlight at y 24 thus gives the name drawn at y 26.
    for (const UiDraw& f : h.drawn(Kind::Fill))
        if (f.x == 4 && f.w == 250 && f.h == 12 && f.color == colors::kHighlight)
            for (const UiDraw& d : h.log)
                if (d.kind == Kind::Text && d.x == 8 && d.y == f.y + 2) return d.text;
    return {};
}

// The texts drawn in the preview panel at x 268 and at that y.
std::string panel_text(const ScreenHarness& h, float y) {
    // Positions are compared exactly, so moving a panel line in the screen means changing the y
    // values here. Empty means that nothing was drawn at that place.
    for (const UiDraw& d : h.log)
        if (d.kind == Kind::Text && d.x == 268 && d.y == y) return d.text;
    return {};
}
// The path of the open file. With none open, the disc's title is drawn at this same place.
std::string opened(const ScreenHarness& h) { return panel_text(h, 32); }
// The model viewer's statistics bar, empty when none was drawn.
std::string viewer_stats(const ScreenHarness& h) {
    // The two spaces after the word are part of what is matched, as they separate the fields of
    // the bar.
    for (const std::string& t : h.texts())
        if (t.find(" meshes  ") != std::string::npos) return t;
    return {};
}
// Size, origin and what the preview found, joined by commas. With no file open, the line has the
// disc's identity instead, which the tests use to show that nothing was opened.
std::string info(const ScreenHarness& h) { return panel_text(h, 44); }

std::vector<std::string> dump_lines(const ScreenHarness& h) {
    std::vector<std::string> out;
    // Lines are 11 apart from y 62, so the sixteenth is at y 227. The reading stops at the first
    // gap. The disc summary also draws at y 62, so the result is a dump only while a file is open.
    for (int k = 0; k < 16; ++k) {
        const std::string line = panel_text(h, 62.0f + 11.0f * static_cast<float>(k));
        if (line.empty()) break;
        out.push_back(line);
    }
    return out;
}

std::string footer(const ScreenHarness& h) {
    const std::vector<UiDraw> f = h.drawn(Kind::Footer);
    return f.empty() ? std::string() : f.back().text;
}

// Moves the cursor onto `name` in the listed folder and presses Cross.
void open_entry(ScreenHarness& h, const std::string& name) {
    // The limit of 200 presses ends the search when the name is not there. The assertion then
    // fails and leaves this helper before Cross is pressed, though the calling test goes on.
    for (int i = 0; i < 200 && cursor_name(h) != name; ++i) h.frame(ScreenHarness::press(PadButton::Down));
    ASSERT_EQ(cursor_name(h), name);
    h.frame(ScreenHarness::press(PadButton::Cross));
}

// Gives the expected texts from a second implementation, one line for each size. Python's integers
// do not overflow, so the largest 64-bit value goes through as it is.
std::string size_text_by_python(const std::vector<std::uint64_t>& sizes) {
    TempDir dir;
    std::string list;
    // The comma after the last number is allowed in a Python list, so no special case is needed.
    for (std::uint64_t n : sizes) list += std::to_string(n) + ",";
    const fs::path out = dir / "sizes.txt";
    // The script stands in double quotes for the shell, so it uses single quotes inside. The order
    // of its branches does not matter, since the two limits cannot both hold for one number.
    const std::string command = "python3 -c \"\n"
                                "for n in [" + list + "]:\n"
                                "    if n >= 10485760: print('%.1f MB' % (n / 2**20))\n"
                                "    elif n < 10240: print('%d bytes' % n)\n"
                                "    else: print('%.1f KB' % (n / 1024))\n"
                                "\" > '" + out.string() + "'";
    EXPECT_EQ(test::run_command(command), 0);
    return test::read_file(out);
}

// The fixed expectations come before the check for python3, so the two thresholds are still tested
// on a machine without it.
TEST(BrowserSizeText, TheThresholdsAndPythonsFormattingAgree) {
    EXPECT_EQ(size_text(10485760), "10.0 MB");
    EXPECT_EQ(size_text(10239), "10239 bytes");
    EXPECT_EQ(size_text(10240), "10.0 KB");
    if (!test::require_program("python3")) return;
    // Values on both sides of each threshold and near rounding points. 10291 / 1024 is 10.0498 and
    // gives 10.0 KB, while 10538189 / 1048576 is just over 10.05 and gives 10.1 MB. 10485759 is
    // one byte short of the MB branch and gives 10240.0 KB.
    const std::vector<std::uint64_t> sizes = {0,        1,          999,        10239,       10240,        10241,
                                              10291,    1048575,    1048576,    10485759,    10485760,     10485761,
                                              10538189, 100663296,  4294967295, 4294967296,  1ull << 40,   999999999999999,
                                              18446744073709551615ull};
    std::string ours;
    for (std::uint64_t n : sizes) ours += size_text(n) + "\n";
    EXPECT_EQ(ours, size_text_by_python(sizes));
}

TEST(BrowserPreviewBytes, MagicNeedsFourPrintableBytes) {
    struct Case {
        std::string bytes;
        std::string magic;
    };
    // Space and ~ are the first and last printable characters, and 0x1F and 0x7F lie just outside
    // them. Fewer than four bytes give no magic, and bytes after the fourth do not matter. Split
    // literals keep a hex escape from running into the letters B, C and D.
    const std::vector<Case> cases = {
        {"ABC", ""},        {"ABCD", "ABCD"},  {"ABCDxyz", "ABCD"},          {std::string("AB\x01" "D", 4), ""},
        {"ABC\x7f", ""},    {" ~~~", " ~~~"},  {std::string("\x1f" "BCD"), ""}, {"", ""},
    };
    for (const Case& c : cases) {
        const Bytes b(c.bytes.begin(), c.bytes.end());
        // These cases hold no textures, so a null renderer will do.
        const BrowserPreview p = preview_bytes(b, nullptr, "x");
        EXPECT_EQ(p.magic, c.magic) << c.bytes;
        EXPECT_EQ(preview_text(p), c.magic.empty() ? "" : ", " + c.magic) << c.bytes;
    }
}

// A software renderer for the preview's textures.
struct Software {
    // Members are initialised in the order they are declared, so the surface has to stay above the
    // renderer that draws into it. If the surface cannot be made, both stay null and the test's
    // assertion reports it.
    SDL_Surface* surface = SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    // The renderer goes first because it still refers to the surface.
    ~Software() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_DestroySurface(surface);
    }
};

TEST(BrowserPreviewBytes, ThePixelBudgetStopsMakingTexturesButCountsThem) {
    // Declared before the preview, so it is destroyed after it and the renderer outlives the
    // preview's use of its textures.
    Software sw;
    ASSERT_NE(sw.renderer, nullptr) << SDL_GetError();
    // Textures of 1024 x 1024 (the largest a texture register gives) over one small buffer.
    test::Tex1Builder b = test::ramp_t8_set();
    test::Tex0Fields big;
    // The size fields are powers of two: 10 gives 1 << 10 = 1024 texels a side, so one texture
    // takes exactly 1 Mi texels of the budget.
    big.psm = 0x13;
    big.tw = 10;
    big.th = 10;
    big.cbp = 64;
    // Drops the ramp's own record and keeps its buffer and palette. A remaining 16 x 16 texture
    // would take part of the budget and spoil the exact count of 64.
    b.textures.clear();
    for (int i = 0; i < 70; ++i) b.texture(big);
    const Bytes set = b.build();
    const BrowserPreview p = preview_bytes(set, sw.renderer, "big");
    EXPECT_EQ(p.counted, 70u);
    // 64 of them fill 64 Mi texels exactly.
    ASSERT_EQ(p.textures.size(), 64u);
    // The parts are the place among the textures shown, the set's offset in the file, the place
    // among the set's textures, the size and the format. The 70 shows that the total is kept
    // although making textures stopped at 64.
    EXPECT_EQ(p.labels.back(), "64  set @0 tex 64/70  1024x1024 T8");
    EXPECT_EQ(preview_text(p), ", Tex1, 70 texture(s) (first 64 shown)");
}

// The set inside the course is still found and listed, as the viewer needs it, but the text names
// just the course. In the loose file the second set is left out because its table does not fit.
TEST(BrowserPreviewBytes, ACourseIsNotCountedAsModelSets) {
    const Bytes course = course_bytes();
    const BrowserPreview p = preview_bytes(course, nullptr, "c");
    EXPECT_TRUE(p.is_course);
    EXPECT_EQ(p.model_sets.size(), 1u);
    EXPECT_EQ(preview_text(p), ", a course");
    const BrowserPreview sets = preview_bytes(model_sets_with_a_bad_one(), nullptr, "m");
    EXPECT_FALSE(sets.is_course);
    ASSERT_EQ(sets.model_sets.size(), 1u);
    EXPECT_EQ(sets.model_sets[0].offset, 0u);
    EXPECT_EQ(preview_text(sets), ", MDLS, 1 model set(s)");
}

TEST(BrowserScreen, WithNoFileOpenThePanelSummarisesTheDisc) {
    auto h = browse("");
    const Disc* disc = h->app().disc();
    ASSERT_NE(disc, nullptr);
    EXPECT_NE(h->text("ASSET BROWSER"), nullptr);
    EXPECT_EQ(panel_text(*h, 32), disc->disc_info.title);
    EXPECT_EQ(panel_text(*h, 44), "ABCD_123.45  version 1.01  NTSC");
    EXPECT_EQ(panel_text(*h, 62), "VX4.VOL: " + std::to_string(images().file_count) + " files, " +
                                      size_text(images().volume_size));
    const UiDraw* warning = h->text("This release has not been tested.");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->y, 80);
    EXPECT_EQ(warning->color, colors::kBad);
    EXPECT_EQ(listed(*h), (std::vector<std::string>{"a/", "big/", "course/", "huge/", "misc/", "model/", "movie/",
                                                    "sound/", "tex/"}));
    EXPECT_EQ(row_text(*h, "a/")->color, colors::kAccent);

    // The flags are set on the live disc, so the next frame shows their effect without another
    // image. Modified stays true when verified is set, which shows that verified wins and removes
    // both warnings.
    h->app().disc()->disc_info.modified = true;
    h->frame();
    EXPECT_EQ(h->drawn_text("A modified copy of this release.").color, colors::kBad);
    h->app().disc()->disc_info.verified = true;
    h->frame();
    EXPECT_EQ(h->text("A modified copy of this release."), nullptr);
    EXPECT_EQ(h->text("This release has not been tested."), nullptr);
}

TEST(BrowserScreen, AStartPathNamingAFileListsItsFolderSelectsAndOpensIt) {
    auto h = browse("a/b/c.bin");
    EXPECT_EQ(listed(*h), (std::vector<std::string>{"c.bin"}));
    EXPECT_EQ(cursor_name(*h), "c.bin");
    EXPECT_EQ(opened(*h), "a/b/c.bin");
    // "c contents" is 10 bytes and its first four, with the space, are the magic.
    EXPECT_EQ(info(*h), "10 bytes, VX4.VOL, c co");
    EXPECT_NE(h->text("ASSET BROWSER"), nullptr);

    // The harness is dropped explicitly because an assignment evaluates its right side first: h =
    // browse(...) alone would start the second App while the first was still up.
    h.reset();
    h = browse("misc/packed.bin");
    EXPECT_EQ(cursor_name(*h), "packed.bin");
    // The magic comes from the unpacked contents. The stored size is recomputed with the same
    // packer that made the disc file, so it need not be written out here.
    EXPECT_EQ(info(*h), size_text(kPackedContents.size()) + ", packed (" +
                                 size_text(test::packed_file(kPackedContents).size()) + " on the disc), VX4.VOL, pppp");
}

TEST(BrowserScreen, StartPathsThatNameNoEntry) {
    {
        auto h = browse("a/nothing.bin");
        // The missing name falls back to its folder, with the cursor on the first row. Folders
        // come before files, so "b/" stands above the file "b".
        EXPECT_EQ(listed(*h), (std::vector<std::string>{"b/", "b", "d.bin"}));
        EXPECT_EQ(cursor_name(*h), "b/");
        EXPECT_EQ(h->text("d contents"), nullptr);
        EXPECT_EQ(panel_text(*h, 44), "ABCD_123.45  version 1.01  NTSC"); // nothing opened
    }
    // Paths out of the namespace, or absolute ones, name nothing in it: the root is listed.
    for (const char* path : {"../../x", "../misc/three.bin", "/etc/passwd", "//etc/"}) {
        // The harness is local to the loop body, so it is gone before the next path starts another
        // App. misc/three.bin does exist on the disc, so simply dropping the leading ".." would
        // open it and fail this test.
        auto h = browse(path);
        EXPECT_EQ(listed(*h).front(), "a/") << path;
        EXPECT_EQ(cursor_name(*h), "a/") << path;
        EXPECT_EQ(panel_text(*h, 44), "ABCD_123.45  version 1.01  NTSC") << path;
    }
}

TEST(BrowserScreen, TriangleGoesUpOntoTheFolderLeftAndClosesAtTheRoot) {
    auto h = browse("a/b/c.bin");
    const std::size_t screens = h->app().screen_count();
    // Coming up from a/b puts the cursor on "b/", the folder just left, and not on the mod's file
    // "b" beside it.
    h->frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_EQ(listed(*h), (std::vector<std::string>{"b/", "b", "d.bin"}));
    EXPECT_EQ(cursor_name(*h), "b/");
    h->frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_EQ(cursor_name(*h), "a/");
    EXPECT_EQ(h->app().screen_count(), screens);
    h->frame(ScreenHarness::press(PadButton::Triangle));
    // The closing is checked after one more plain frame, when the log shows the page beneath the
    // browser.
    h->frame();
    EXPECT_EQ(h->app().screen_count(), screens - 1);
    EXPECT_EQ(h->text("ASSET BROWSER"), nullptr);
}

// The header's back button, as on the other pages, counts as Triangle: up a folder, and
// at the root back to the page before.
TEST(BrowserScreen, TheBackButtonGoesUpAndClosesAtTheRoot) {
    auto h = browse("a/b/c.bin");
    // A copy of the draws, which keeps the reference to the back button valid while the clicks
    // below draw new frames.
    const std::vector<UiDraw> buttons = h->drawn(Kind::Button);
    ASSERT_FALSE(buttons.empty());
    const UiDraw& back = buttons[0];
    EXPECT_EQ(back.text, "< Back");
    EXPECT_EQ(back.y, 2);
    const std::size_t screens = h->app().screen_count();
    // The tap lands inside the button, 10 right and 8 down from its corner. The plain frame after
    // it separates one tap from the next and lets the result be drawn.
    const auto click = [&] {
        h->frame(ScreenHarness::pointer({ScreenHarness::tap(back.x + 10, back.y + 8)}));
        h->frame();
    };
    click();
    EXPECT_EQ(cursor_name(*h), "b/");
    click();
    EXPECT_EQ(cursor_name(*h), "a/");
    EXPECT_EQ(h->app().screen_count(), screens);
    click();
    EXPECT_EQ(h->app().screen_count(), screens - 1);
}

TEST(BrowserScreen, AModFileOverADiscFolderIsBothAFileAndTheFolder) {
    // The path names both a file and a folder, and as a start path the file wins: the cursor is on
    // "b" and its 20 bytes are open.
    auto h = browse("a/b");
    EXPECT_EQ(cursor_name(*h), "b");
    EXPECT_EQ(info(*h), "20 bytes, from the mod m1, a fi");
    EXPECT_EQ(row_text(*h, "b")->color, colors::kGood);
    EXPECT_EQ(row_text(*h, "b/")->color, colors::kAccent);
    EXPECT_EQ(row_text(*h, "d.bin")->color, colors::kText);
    // One row up is the folder "b/". Entering it shows the disc's c.bin, so the mod's file does
    // not hide what lies below the folder.
    h->frame(ScreenHarness::press(PadButton::Up));
    h->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_EQ(listed(*h), (std::vector<std::string>{"c.bin"}));
}

TEST(BrowserScreen, PointerRowsHoverSelectAndOpen) {
    auto h = browse("a/d.bin");
    ASSERT_EQ(listed(*h), (std::vector<std::string>{"b/", "b", "d.bin"}));
    // Rows are 12 high from y 24; the mouse over the first row gives it the hover fill.
    h->frame(ScreenHarness::mouse(100, 30));
    bool hovered = false;
    for (const UiDraw& f : h->drawn(Kind::Fill))
        hovered = hovered || (f.x == 4 && f.y == 24 && f.w == 250 && f.color == colors::kPanel);
    EXPECT_TRUE(hovered);
    // y 42 falls in the second row, which covers 36 to 48. The first tap on a row just moves the
    // cursor, so the open file is unchanged. A second tap on the same row opens it, and folders
    // take two taps as well.
    h->frame(ScreenHarness::pointer({ScreenHarness::tap(100, 30 + 12)}));
    EXPECT_EQ(cursor_name(*h), "b");
    EXPECT_EQ(opened(*h), "a/d.bin");
    h->frame(ScreenHarness::pointer({ScreenHarness::tap(100, 30 + 12)}));
    EXPECT_EQ(opened(*h), "a/b");
    h->frame(ScreenHarness::pointer({ScreenHarness::tap(100, 30)}));
    h->frame(ScreenHarness::pointer({ScreenHarness::tap(100, 30)}));
    EXPECT_EQ(listed(*h), (std::vector<std::string>{"c.bin"}));
}

TEST(BrowserScreen, L1AndR1MoveByAPageClamped) {
    auto h = browse("big/f00.bin");
    auto counter = [&] {
        // The counter is right-aligned, so it is found by its right edge at 250; its left edge
        // moves with the number of digits.
        for (const UiDraw& d : h->log)
            if (d.kind == Kind::Text && d.y == 330 && d.x + d.w == 250 && d.color == colors::kDim) return d.text;
        return std::string();
    };
    EXPECT_EQ(counter(), "1/60");
    // A page is 25 rows. Down the list: 1, 26, 51, then 76 is clamped to 60. Back up: 35, 10, then
    // -15 is clamped to 1. A press at either end changes nothing.
    const std::vector<std::pair<PadButton, std::string>> steps = {
        {PadButton::R1, "26/60"}, {PadButton::R1, "51/60"}, {PadButton::R1, "60/60"}, {PadButton::R1, "60/60"},
        {PadButton::L1, "35/60"}, {PadButton::L1, "10/60"}, {PadButton::L1, "1/60"},  {PadButton::L1, "1/60"},
    };
    for (const auto& [button, expected] : steps) {
        h->frame(ScreenHarness::press(button));
        EXPECT_EQ(counter(), expected);
        EXPECT_EQ(listed(*h).size(), 25u);
    }
    h->frame(ScreenHarness::press(PadButton::R1));
    // The counter starts at 1 and the file names at 00, so row 26 is f25.bin.
    EXPECT_EQ(cursor_name(*h), "f25.bin");
    // The list keeps the cursor's row in view.
    h->frame(ScreenHarness::press(PadButton::R1));
    h->frame(ScreenHarness::press(PadButton::R1));
    EXPECT_EQ(cursor_name(*h), "f59.bin");
    EXPECT_EQ(listed(*h).back(), "f59.bin");
}

TEST(BrowserScreen, MagicAndHexDump) {
    auto h = browse("misc/three.bin");
    EXPECT_EQ(info(*h), "3 bytes, VX4.VOL");
    EXPECT_EQ(dump_lines(*h), (std::vector<std::string>{"0000 41 42 43 ABC"}));
    h.reset();
    h = browse("misc/magic.bin");
    EXPECT_EQ(info(*h), "17 bytes, VX4.VOL, ABCD");
    // The offset is in hex, so the third line, at byte 16, reads 0010. Bytes outside the printable
    // range become dots, and a short last line is not padded: the 17th byte stands alone as "6c
    // l".
    EXPECT_EQ(dump_lines(*h), (std::vector<std::string>{"0000 41 42 43 44 45 46 47 48 ABCDEFGH",
                                                         "0008 00 01 7f 7e 20 74 61 69 ...~ tai",
                                                         "0010 6c l"}));
    EXPECT_EQ(h->drawn_text("0000 41 42 43 44 45 46 47 48 ABCDEFGH").color, colors::kText);
    // In these two files the third and the fourth byte are unprintable, so the info line ends
    // without a magic even though printable bytes follow.
    for (const char* name : {"misc/nonprint.bin", "misc/high.bin"}) {
        h.reset();
        h = browse(name);
        EXPECT_EQ(info(*h), "7 bytes, VX4.VOL") << name;
    }
    h.reset();
    h = browse("misc/edges.bin");
    // The two spaces are right: one follows the comma and the other is the first byte of the
    // magic.
    EXPECT_EQ(info(*h), "10 bytes, VX4.VOL,  ~~~");
}

TEST(BrowserScreen, TheHexDumpShowsAtMost128Bytes) {
    auto h = browse("misc/long.bin", false, [](const fs::path& data) {
        write_mods(data);
        std::string bytes;
        for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i);
        test::write_file(data / "mods" / "m1" / "files" / "misc" / "long.bin", bytes);
    });
    const std::vector<std::string> lines = dump_lines(*h);
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[4], "0020 20 21 22 23 24 25 26 27  !\"#$%&'");
    EXPECT_EQ(lines[15], "0078 78 79 7a 7b 7c 7d 7e 7f xyz{|}~.");
}

TEST(BrowserScreen, AModFileSaysWhichModAndIsDrawnInGood) {
    auto h = browse("misc/modfile.bin");
    EXPECT_EQ(info(*h), "9 bytes, from the mod m1, MODS");
    EXPECT_EQ(row_text(*h, "modfile.bin")->color, colors::kGood);
    EXPECT_EQ(row_text(*h, "magic.bin")->color, colors::kText);
}

TEST(BrowserScreen, FilesUpTo96MiBArePreviewedAndLargerOnesAreNotRead) {
    auto h = browse("huge/exact.bin");
    EXPECT_EQ(info(*h), "96.0 MB, from the mod m1");
    EXPECT_EQ(dump_lines(*h).size(), 16u);
    h->frame(ScreenHarness::press(PadButton::Down));
    h->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_EQ(opened(*h), "huge/over.bin");
    // One byte over the limit still rounds to 96.0 MB, so the note is what tells the two files
    // apart. The empty dump shows that no contents were displayed.
    EXPECT_EQ(info(*h), "96.0 MB, from the mod m1, too large to preview");
    EXPECT_TRUE(dump_lines(*h).empty());
}

TEST(BrowserScreen, AFileThatCannotBeReadSaysSo) {
    auto h = browse("misc/edges.bin");
    const fs::path host = h->data_dir() / "mods" / "m1" / "files" / "misc" / "gone.bin";
    // The file is removed after the browser has listed the folder, so its row is still there to
    // open and the failure comes from the read.
    ASSERT_TRUE(fs::remove(host));
    open_entry(*h, "gone.bin");
    EXPECT_EQ(opened(*h), "misc/gone.bin");
    EXPECT_EQ(info(*h), "Could not read this file");
    EXPECT_TRUE(dump_lines(*h).empty());
}

TEST(BrowserScreen, TexturesAreCountedCappedAndSteppedThrough) {
    auto h = browse("tex/many.tex");
    // 400 textures of 256 texels are 102400 texels, far below the budget of 64 Mi, so the limit
    // met here is the one on the number of textures.
    EXPECT_EQ(info(*h), size_text(many_textures(1000).size()) + ", VX4.VOL, Tex1, 1000 texture(s) (first 400 shown)");
    EXPECT_EQ(panel_text(*h, 296), "1  set @0 tex 1/1000  16x16 T8");
    EXPECT_TRUE(dump_lines(*h).empty());
    auto step = [&](PadButton b) {
        h->frame(ScreenHarness::press(b));
        return panel_text(*h, 296);
    };
    // Left from the first goes round to the last one shown, which is 400 and not 1000. Right from
    // there comes back to 1.
    EXPECT_EQ(step(PadButton::Left), "400  set @0 tex 400/1000  16x16 T8");
    EXPECT_EQ(step(PadButton::Right), "1  set @0 tex 1/1000  16x16 T8");
    EXPECT_EQ(step(PadButton::Right), "2  set @0 tex 2/1000  16x16 T8");
    // 16 x 16 at twice its size, centred in the box over 8-pixel cells of the checkerboard.
    std::vector<UiDraw> cells;
    // The cells are picked out by their two colours, which are packed with red in the lowest byte:
    // 0xFF423C3C is red 3C, green 3C, blue 42. The frame read is the one drawn by the last step
    // above.
    for (const UiDraw& d : h->drawn(Kind::Fill))
        if (d.color == 0xFF423C3C || d.color == 0xFF322C2C) cells.push_back(d);
    // The picture is 32 x 32, so 8-pixel cells give 4 x 4. They are drawn row by row, so cell 4
    // starts the second row and has the opposite colour to cell 0, and cell 5 matches cell 0
    // again.
    ASSERT_EQ(cells.size(), 16u);
    EXPECT_EQ(cells.front().x, 268 + (360 - 32) / 2);
    EXPECT_EQ(cells.front().y, 58 + (232 - 32) / 2);
    EXPECT_EQ(cells.front().color, 0xFF322C2Cu);
    EXPECT_EQ(cells[1].color, 0xFF423C3Cu);
    EXPECT_EQ(cells[4].color, 0xFF423C3Cu);
    EXPECT_EQ(cells[5].color, 0xFF322C2Cu);
}

TEST(BrowserScreen, ACourseOffersItsSevenViews) {
    auto h = browse("course/c01.crs");
    EXPECT_EQ(info(*h), size_text(course_bytes().size()) + ", VX4.VOL, a course");
    EXPECT_EQ(footer(*h), "{Cross}: open  {Square}: view models  {Triangle}: up  {L1}/{R1}: page  {Left/Right}: texture  "
                          "{Circle}: stop");
    const std::size_t screens = h->app().screen_count();
    h->frame(ScreenHarness::press(PadButton::Square));
    h->frame();
    ASSERT_EQ(h->app().screen_count(), screens + 1);
    EXPECT_EQ(listed(*h), (std::vector<std::string>{"Scenery", "Scenery, backdrop and sky", "Reflection scenery",
                                                    "Backdrop", "Sky", "Road, walls and start grid",
                                                    "Scenery with the road over it"}));
    EXPECT_NE(h->text("3D VIEWER: course/c01.crs"), nullptr);
    // "Scenery" is the world part, section 1: the sample set's two models.
    h->frame(ScreenHarness::press(PadButton::Cross));
    // rfind from position 0 tests for a prefix, so "12 meshes" would not pass as 2.
    EXPECT_EQ(viewer_stats(*h).rfind("2 meshes  ", 0), 0u) << viewer_stats(*h);
}

TEST(BrowserScreen, TheViewersLoaderSaysWhenTheFileIsGone) {
    auto h = browse("model/mod.mdl", false, [](const fs::path& data) {
        write_mods(data);
        test::write_file(data / "mods" / "m1" / "files" / "model" / "mod.mdl", text_of(test::sample_model_set(0)));
    });
    EXPECT_EQ(row_text(*h, "mod.mdl")->color, colors::kGood);
    // Removed after the browser has opened it. Square can still offer the set found then, but
    // showing it reads the file again, and that is the read that fails.
    ASSERT_TRUE(fs::remove(h->data_dir() / "mods" / "m1" / "files" / "model" / "mod.mdl"));
    h->frame(ScreenHarness::press(PadButton::Square));
    h->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_EQ(h->drawn_text("Could not read model/mod.mdl").color, colors::kBad);
}

TEST(BrowserScreen, ModelSetsOpenInTheViewerByOffset) {
    auto h = browse("model/sets.mdl");
    EXPECT_EQ(info(*h), size_text(model_sets_with_a_bad_one().size()) + ", VX4.VOL, MDLS, 1 model set(s)");
    const Bytes set = test::sample_model_set(0);
    // Two 16-bit counts, low byte first, from the set's header. The shift binds tighter than the
    // |, so bytes 02 00 give 2. Reading them here ties the expected text to the sample set and not
    // to fixed numbers.
    const unsigned models = set[22] | set[23] << 8, shapes = set[24] | set[25] << 8;
    ASSERT_GT(models, 0u);
    h->frame(ScreenHarness::press(PadButton::Square));
    h->frame();
    EXPECT_EQ(listed(*h), (std::vector<std::string>{"@0  " + std::to_string(models) + " models, " +
                                                    std::to_string(shapes) + " shapes"}));
    h->frame(ScreenHarness::press(PadButton::Cross));
    const std::string shown = viewer_stats(*h);
    EXPECT_NE(shown.find(" meshes  "), std::string::npos) << shown;
    // Rules out an empty model. The bar begins with the count, so "10 meshes" does not match this
    // prefix.
    EXPECT_NE(shown.rfind("0 meshes", 0), 0u) << shown;
}

TEST(BrowserScreen, TheFooterOffersSelectOnlyWithoutModelSets) {
    const std::string plain = "{Cross}: open  {Triangle}: up  {L1}/{R1}: page  {Left/Right}: texture  {Circle}: stop  "
                              "{Select}: another disc";
    auto h = browse("");
    EXPECT_EQ(footer(*h), plain);
    h.reset();
    h = browse("tex/ramp.tex");
    EXPECT_EQ(footer(*h), plain);
    h.reset();
    h = browse("model/sets.mdl");
    // With models to view, the footer has Square's hint and leaves out Select's. The two footers
    // above, with no file and with a texture file, are the same text.
    EXPECT_EQ(footer(*h).find("{Select}"), std::string::npos);
    EXPECT_NE(footer(*h).find("{Square}: view models"), std::string::npos);
}

TEST(BrowserScreen, SelectAsksForAnotherDisc) {
    TempDir dir;
    const std::string chosen = (dir / "another.iso").string();
    // The variable supplies the dialog's answer, so no window is needed. It is set before the App
    // starts and, being declared earlier, is restored after the App is gone. The chosen file is
    // not created: the test ends at the request for it.
    test::ScopedEnv dialog("KELV_DIALOG", chosen);
    auto h = browse("misc/magic.bin");
    EXPECT_EQ(h->app().pending_disc(), "");
    h->frame(ScreenHarness::press(PadButton::Select));
    EXPECT_EQ(h->app().pending_disc(), chosen);
}

TEST(BrowserScreen, MoviesPlayOrSayWhyNot) {
    // Has to come before browse(), which already opens the bad movie and logs the reason. Exactly
    // one message is expected, so a retry on a later frame would be noticed.
    test::LogCapture log;
    auto h = browse("movie/bad.pss");
    EXPECT_EQ(info(*h), "26 bytes, VX4.VOL, could not play this movie");
    EXPECT_EQ(log.count_containing("Movie movie/bad.pss: "), 1);
    h->frame(ScreenHarness::press(PadButton::Down));
    h->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_EQ(opened(*h), "movie/good.pss");
    EXPECT_EQ(info(*h), size_text(movie_bytes().size()) + ", VX4.VOL, movie 64x32 25.00 fps");
    EXPECT_TRUE(dump_lines(*h).empty());
    for (int i = 0; i < 20; ++i) h->frame();
    h->frame(ScreenHarness::press(PadButton::Circle));
    // Stopping the movie leaves its description in place, unlike a note that just says something
    // is playing.
    EXPECT_EQ(info(*h), size_text(movie_bytes().size()) + ", VX4.VOL, movie 64x32 25.00 fps");
}

TEST(BrowserScreen, StreamsPlayAndCircleStopsThem) {
    auto h = browse("sound/song.ads");
    const std::string size = size_text(test::ads_file(16, 44100, 2, 16, test::adpcm_body(2, 16, 8000, 1)).size());
    EXPECT_EQ(info(*h), size + ", VX4.VOL, playing");
    // Taken from the App in h, so it is not to be used after h.reset() below.
    torv::AudioEngine* audio = h->app().audio();
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->music_playing());
    h->frame();
    const std::vector<UiDraw> bars = h->drawn(Kind::Bar);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].x, 268);
    EXPECT_EQ(bars[0].y, 320);
    EXPECT_EQ(bars[0].w, 360);
    h->frame(ScreenHarness::press(PadButton::Circle));
    // Both are checked on the frame of the press itself: the music has stopped and its progress
    // bar is already gone.
    EXPECT_FALSE(audio->music_playing());
    EXPECT_TRUE(h->drawn(Kind::Bar).empty());

    h.reset();

    h = browse("sound/bad.ads");
    EXPECT_EQ(info(*h), "12 bytes, VX4.VOL, could not play this stream");
}

TEST(BrowserScreen, SoundBanksShowTheSoundPreviewsText) {
    auto h = browse("sound/seq.sqt");
    // The texts expected here need the App's sound to exist, so a missing one is reported first
    // and not as a wrong text.
    ASSERT_NE(h->app().sound(), nullptr);
    EXPECT_EQ(info(*h), "19 bytes, VX4.VOL, could not read this sequence bank");
    h.reset();
    h = browse("sound/bank.ins");
    EXPECT_EQ(info(*h), "10 bytes, VX4.VOL, could not read this bank");
}

// What a walk over the disc shows: every text of each frame.
std::vector<std::string> walk(bool chd) {
    std::vector<std::string> out;
    const std::vector<std::string> opens = {"", "misc/magic.bin", "misc/packed.bin", "a/b/c.bin", "tex/ramp.tex",
                                            "course/c01.crs", "model/sets.mdl"};
    // Takes the texts of the first frame for a path, then drops that App before the next. The
    // empty path gives the disc summary, and the others cover plain, packed, texture, course and
    // model files.
    for (const std::string& path : opens) {
        auto one = browse(path, chd);
        for (const std::string& t : one->texts()) out.push_back(t);
    }
    return out;
}

TEST(BrowserScreen, TheDiscAsIsoAndAsChdShowsTheSame) {
    const std::vector<std::string> iso = walk(false);
    const std::vector<std::string> chd = walk(true);
    // Two empty walks would also be equal. The count and the known dump line show that real
    // contents were drawn before the two are compared.
    ASSERT_GT(iso.size(), 50u);
    EXPECT_NE(std::find(iso.begin(), iso.end(), "0000 41 42 43 44 45 46 47 48 ABCDEFGH"), iso.end());
    EXPECT_EQ(iso, chd);
}

TEST(BrowserScreen, AFolderOfTenThousandEntries) {
    auto h = browse("many/f00000.bin", false, [](const fs::path& data) {
        write_mods(data);
        // Five digits keep name order equal to number order, so the last row is f09999.bin. The
        // files are empty, as the test is about the length of the list.
        for (int i = 0; i < 10000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%05d.bin", i);
            test::write_file(data / "mods" / "m1" / "files" / "many" / name, "");
        }
    });
    EXPECT_EQ(listed(*h).size(), 25u);
    EXPECT_NE(h->text("1/10000"), nullptr);
    // 399 pages of 25 rows lead from row 1 to row 9976, and the 400th is clamped to 10000, so this
    // is the fewest presses that reach the end.
    for (int i = 0; i < 400; ++i) h->frame(ScreenHarness::press(PadButton::R1));
    EXPECT_NE(h->text("10000/10000"), nullptr);
    EXPECT_EQ(cursor_name(*h), "f09999.bin");
}

} // namespace
} // namespace kelv
