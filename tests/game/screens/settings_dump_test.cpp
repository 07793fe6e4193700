// The settings screen's texture dump over a disc of Tex1 sets: the question, the pictures
// (decoded by python3's zlib), the list file, stopping, failed writes, damaged files, the
// same output as kelvtool's textures command, and the worker's end when the screen or the
// disc goes mid-dump or mid-install.

#include "game/screens/settings/settings_screen.h"

#include "engine/vfs/mod_install.h"
#include "game/app/app.h"
#include "game/disc/disc.h"
#include "game/screens/screens.h"
#include "tests/support/game_disc.h"
#include "tests/support/immutable_path.h"
#include "tests/support/log_capture.h"
#include "tests/support/screen_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;
using test::TempDir;
using torv::PadButton;
namespace fs = std::filesystem;

// One 16 x 16 T8 texture whose palette's alpha and texel shift make it differ from the others.
std::string tex1_set(std::uint32_t alpha, std::uint8_t shift = 0) {
    test::Tex1Builder b;
    test::Tex0Fields f;
    f.psm = torv::kPsmT8;
    // The sizes are powers of two: 4 means 2^4 = 16 texels each way, matching the 16 x 16 buffer
    // below.
    f.tw = 4;
    f.th = 4;
    // Must be the same number as in the clut() call below, or the texture would not find its
    // palette.
    f.cbp = 64;
    b.texture(f);
    std::vector<std::uint8_t> texels(256);
    // Counts up from shift and wraps after 255, so shift 1 gives 1, 2, ... 255, 0. Each palette
    // entry is still used exactly once, but at another place.
    std::iota(texels.begin(), texels.end(), shift);
    b.buffer(0, 1, torv::kPsmT8, 16, 16, texels);
    b.clut(64, test::ramp_colours(256, alpha));
    const std::vector<std::uint8_t> bytes = b.build();
    return std::string(bytes.begin(), bytes.end());
}

// A set whose texture table lies far past its end.
std::string broken_set() {
    std::string set = tex1_set(0x30);
    std::vector<std::uint8_t> bytes(set.begin(), set.end());
    // Changes just the four bytes at offset 24; the rest remains an intact set.
    test::poke_u32(bytes, 24, 0x7FFFFF00u);
    return std::string(bytes.begin(), bytes.end());
}

// Two sets one after the other, the second on a 16-byte boundary.
std::string two_sets(std::uint32_t first, std::uint32_t second) {
    std::string out = tex1_set(first);
    // At least 64 zero bytes separate the sets, plus what reaches the next multiple of 16. A first
    // set of 100 bytes would get 64 + 12, putting the second at 176. The outer remainder keeps an
    // already aligned size from gaining 16 more.
    out += std::string(64 + (16 - out.size() % 16) % 16, '\0');
    return out + tex1_set(second);
}

// Two texture folders' files, a movie and a sound file that hold sets too, and a damaged set.
std::vector<test::GameFile> texture_files(bool with_broken) {
    // The alphas all differ, so no two textures are alike. A dump should yield three pictures, one
    // from car/alpha and two from menu/title.tm2; the sets in the movie and the sound file must
    // not show up.
    std::vector<test::GameFile> files = {
        {"car/alpha", tex1_set(0x80), false},
        {"menu/title.tm2", two_sets(0x40, 0x60), true},
        {"menu/intro.pss", tex1_set(0x20), false},
        {"sound/bank", tex1_set(0x10), false},
    };
    // Goes in second place, so that intact files follow the damaged one in the list.
    if (with_broken) files.insert(files.begin() + 1, {"car/broken", broken_set(), false});
    return files;
}

// The screens these runs make by name: the home screen and this one.
ScreenTable settings_table() {
    ScreenTable table;
    table["hub"] = [](App&, const ScreenArgs& args) { return make_hub_screen(args.flag); };
    table["settings"] = [](App& app, const ScreenArgs& args) { return make_settings_screen(app, args.page, args.path); };
    return table;
}

// An app on a disc of the given files, showing the home screen. The before callback is handed to
// the harness, while change_iso may edit the finished image. The harness is declared last and so
// destroyed first, while the folder with the image still exists.
struct DumpRun {
    TempDir dir;
    fs::path iso;
    std::unique_ptr<ScreenHarness> h;
    explicit DumpRun(std::vector<test::GameFile> files, const std::function<void(const fs::path&)>& before = {},
                     const std::function<void(const fs::path&)>& change_iso = {}) {
        iso = test::make_game_iso(dir / "game.iso", test::full_disc(files));
        // Has to come before the harness is made, because the app opens the image at launch.
        if (change_iso) change_iso(iso);
        h = std::make_unique<ScreenHarness>(std::vector<std::string>{iso.string(), "--screen", "hub"}, before,
                                            &settings_table);
        h->frame();
    }
    ScreenHarness& operator*() { return *h; }
    ScreenHarness* operator->() { return h.get(); }
    // Page 5 is the one whose rows include "Save the game's textures".
    SettingsScreen& open() { return h->open(std::make_unique<SettingsScreen>(h->app(), 5, "")); }
};

std::string focused(const SettingsScreen& s) {
    // A negative focus means that no row has it. It is handled first because the cast below would
    // turn it into a huge index.
    const int f = s.rows().focus;
    return f < 0 ? std::string() : s.rows().rows[static_cast<std::size_t>(f)].label;
}

bool frames_until(ScreenHarness& h, const std::function<bool()>& done) {
    // The condition is tested before each frame, so one that already holds costs no frame.
    // Otherwise 4000 rounds of 5 ms allow at least 20 seconds, and a last test follows the last
    // frame.
    for (int i = 0; i < 4000; ++i) {
        if (done()) return true;
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Opens the dump question from its row and answers Save.
void save_textures(ScreenHarness& h, SettingsScreen& s) {
    for (int i = 0; i < 10 && focused(s) != "Save the game's textures"; ++i) h.frame(ScreenHarness::press(PadButton::Down));
    // A failed ASSERT leaves only this helper, which must return void for that reason; the calling
    // test carries on with its next line.
    ASSERT_EQ(focused(s), "Save the game's textures");
    h.frame(ScreenHarness::press(PadButton::Cross));
    ASSERT_TRUE(s.question().open);
    // The question opens with Cancel focused, so Right is needed before Cross can mean Save.
    h.frame(ScreenHarness::press(PadButton::Right));
    ASSERT_TRUE(s.question().yes_focused);
    h.frame(ScreenHarness::press(PadButton::Cross));
}

// The pictures under a folder, by their path relative to it.
std::vector<std::string> pictures(const fs::path& folder) {
    std::vector<std::string> out;
    // Iterating over a missing folder would throw; here it simply means no pictures.
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".png") out.push_back(fs::relative(e.path(), folder).string());
    // Folders are walked in no fixed order, so the names are sorted to let two dumps be compared.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(TextureDump, FolderNamesKeepToSafeCharacters) {
    // Letters, digits, '-', '_' and '.' are kept, and other bytes each become '_': the two-byte é
    // turns into two. A name made only of one or two dots would mean a folder itself, so its dots
    // are replaced, while "...a" may stay. An empty key gives "_".
    const std::pair<const char*, const char*> cases[] = {
        {"ABCD-12345", "ABCD-12345"}, {"disc-0123abcd", "disc-0123abcd"}, {"..", "__"}, {".", "_"},
        {"", "_"},                    {"../../x", ".._.._x"},             {"a/b\\c:d", "a_b_c_d"},
        {"x.y_z", "x.y_z"},           {"\xC3\xA9t\xC3\xA9", "__t__"},    {"...a", "...a"},
    };
    for (const auto& [key, name] : cases) EXPECT_EQ(dump_folder_name(key), name) << key;
}

TEST(TextureDump, SavesEveryTextureOfTheTextureFoldersAsPictures) {
    DumpRun run(texture_files(false));
    SettingsScreen& s = run.open();
    const std::string folder = run->app().data_dir() + "textures/" + run->app().disc()->disc_info.key;
    ASSERT_EQ(s.dump_dir(run->app()), folder);
    for (int i = 0; i < 3; ++i) run->frame(ScreenHarness::press(PadButton::Down));
    run->frame(ScreenHarness::press(PadButton::Cross));
    ASSERT_TRUE(s.question().open);
    EXPECT_EQ(s.question().title, "Save the game's textures?");
    // The folder is shortened with the same call the screen is expected to use, since the length
    // of a temporary path differs between machines.
    EXPECT_EQ(s.question().lines,
              (std::vector<std::string>{"Every car's, course's and figure's texture as a PNG picture,",
                                        "a few minutes and about a gigabyte, into", torv::Ui::elide(folder, 340)}));
    EXPECT_EQ(s.question().yes_label, "Save");
    EXPECT_EQ(s.question().no_label, "Cancel");
    EXPECT_FALSE(s.question().yes_focused);
    // Cancel saves nothing.
    run->frame(ScreenHarness::press(PadButton::Cross));
    // One more frame, so that a dump wrongly started by Cancel would have had its chance to show.
    run->frame();
    EXPECT_FALSE(s.dump().running());
    EXPECT_FALSE(fs::exists(folder));

    save_textures(*run, s);
    ASSERT_TRUE(frames_until(*run, [&] { return !s.dump().running(); }));
    // Draws the result message, whose colour is read from the drawn text below.
    run->frame();
    EXPECT_EQ(s.message(), "3 textures saved in " + folder);
    EXPECT_FALSE(s.message_is_error());
    EXPECT_EQ(run->drawn_text("3 textures saved in " + folder).color, torv::rgba(90, 210, 120));

    const std::vector<std::string> names = pictures(folder);
    ASSERT_EQ(names.size(), 3u);
    std::set<std::string> keys;
    for (const std::string& name : names) {
        // A name ends in '-', 16 hex digits and ".png", 21 characters in all. The key therefore
        // starts 20 from the end and the dash stands 21 from it; the check keeps both positions
        // inside the string.
        ASSERT_GT(name.size(), 21u);
        const std::string key = name.substr(name.size() - 20, 16);
        EXPECT_EQ(name[name.size() - 21], '-') << name;
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
        keys.insert(key);
        EXPECT_TRUE(name.starts_with("car/alpha/") || name.starts_with("menu/title.tm2/")) << name;
    }
    // Three different keys show that the three textures were told apart, including the two that
    // share one file.
    EXPECT_EQ(keys.size(), 3u);
    // python3 reads each picture: 16 x 16 RGBA, its inflated rows one filter byte and 64 bytes each.
    const test::CommandOutput decoded = test::command_output(
        "cd '" + folder +
        "' && python3 -c \"import sys,zlib,struct,glob\n"
        "for p in sorted(glob.glob('**/*.png',recursive=True)):\n"
        "  b=open(p,'rb').read(); assert b[:8]==b'\\x89PNG\\r\\n\\x1a\\n'\n"
        "  i=8; data=b''\n"
        "  while i<len(b):\n"
        "    n,t=struct.unpack('>I4s',b[i:i+8]); c=b[i+8:i+8+n]\n"
        "    if t==b'IHDR': w,h,d,k=struct.unpack('>IIBB',c[:10])\n"
        "    if t==b'IDAT': data+=c\n"
        "    i+=12+n\n"
        "  raw=zlib.decompress(data); print(w,h,d,k,len(raw)==h*(1+4*w))\"");
    ASSERT_EQ(decoded.status, 0);
    // Width, height, 8 bits per channel and colour type 6, which is RGBA in PNG. True confirms the
    // inflated size: 16 rows of 1 + 64 bytes, 1040 in all.
    EXPECT_EQ(decoded.out, "16 16 8 6 True\n16 16 8 6 True\n16 16 8 6 True\n");

    // The list names every key with its file.
    const std::string list = test::read_file(fs::path(folder) / "textures.txt");
    std::set<std::string> listed;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\n', at);
        const std::string line = list.substr(at, end - at);
        // A last line without a newline still ends the loop, by moving to the end of the text.
        at = end == std::string::npos ? list.size() : end + 1;
        if (line.empty() || line[0] == '#') continue;
        // Lines starting with '#' are skipped; in the others the key is what comes before the
        // first tab.
        listed.insert(line.substr(0, line.find('\t')));
        EXPECT_TRUE(line.find("\tcar/alpha\t") != std::string::npos || line.find("\tmenu/title.tm2\t") != std::string::npos)
            << line;
    }
    EXPECT_EQ(listed, keys);

    // A second dump after the first works the same.
    save_textures(*run, s);
    ASSERT_TRUE(frames_until(*run, [&] { return !s.dump().running(); }));
    EXPECT_EQ(s.message(), "3 textures saved in " + folder);
    // The names are unchanged, so the second dump wrote over the first one's pictures instead of
    // adding more.
    EXPECT_EQ(pictures(folder), names);
}

TEST(TextureDump, KelvtoolWritesTheSameNamesAndBytes) {
    DumpRun run(texture_files(false));
    SettingsScreen& s = run.open();
    save_textures(*run, s);
    ASSERT_TRUE(frames_until(*run, [&] { return !s.dump().running(); }));
    ASSERT_EQ(s.message().substr(0, 2), "3 ");
    const std::string folder = s.dump_dir(run->app());
    TempDir tool;
    ASSERT_EQ(test::run_command(std::string(KELVTOOL) + " textures '" + run.iso.string() + "' '" +
                                (tool / "out").string() + "' >/dev/null 2>&1"),
              0);
    // Changing into the folder keeps its own path out of the output, and sorting in the C locale
    // fixes the order, so the two listings can be compared as text.
    const auto sums = [](const std::string& dir) {
        return test::command_output("cd '" + dir + "' && find . -type f | LC_ALL=C sort | xargs sha256sum");
    };
    const test::CommandOutput ours = sums(folder), theirs = sums((tool / "out").string());
    ASSERT_EQ(ours.status, 0);
    // Three pictures and textures.txt. The count also keeps two empty listings from passing as
    // equal.
    EXPECT_EQ(std::count(ours.out.begin(), ours.out.end(), '\n'), 4);
    EXPECT_EQ(ours.out, theirs.out);
}

TEST(TextureDump, TheScreenShowsTheDumpAndTriangleStopsIt) {
    std::vector<test::GameFile> files;
    // Alpha i / 256 and shift i % 256 together differ for each file: 300 gives 1 and 44. That
    // makes 3000 distinct textures, enough work for the dump to be still running when it is looked
    // at.
    for (int i = 0; i < 3000; ++i)
        files.push_back({"car/c" + std::to_string(i), tex1_set(static_cast<std::uint32_t>(i / 256), static_cast<std::uint8_t>(i)), false});
    DumpRun run(files);
    SettingsScreen& s = run.open();
    save_textures(*run, s);
    ASSERT_TRUE(s.dump().running());
    run->frame();
    bool panel = false;
    for (const std::string& text : run->texts()) panel = panel || text.starts_with("Saving the textures (");
    EXPECT_TRUE(panel);
    EXPECT_EQ(run->drawn_text(torv::Ui::expand_prompts("{Triangle}: stop")).y, 194);
    // Rows and pages take nothing meanwhile.
    run->frame(ScreenHarness::press(PadButton::R1));
    // R1 would normally change the page; during a dump it must not.
    EXPECT_EQ(s.page(), 5);
    run->frame(ScreenHarness::press(PadButton::Triangle));
    ASSERT_TRUE(frames_until(*run, [&] { return !s.dump().running(); }));
    EXPECT_TRUE(s.message().starts_with("Stopped. ")) << s.message();
    EXPECT_NE(s.message().find(" textures saved in " + s.dump_dir(run->app())), std::string::npos);
    // Fewer pictures than files shows that the stop cut the work short.
    EXPECT_LT(pictures(s.dump_dir(run->app())).size(), 3000u);
    EXPECT_TRUE(fs::exists(fs::path(s.dump_dir(run->app())) / "textures.txt"));
    // The home screen and this one are both still there: Triangle stopped the dump and did not
    // also close the screen.
    EXPECT_EQ(run->app().screen_count(), 2u);
}

TEST(TextureDump, StoppingAtOnceStillWritesTheList) {
    DumpRun run(texture_files(false));
    const std::string folder = (run->data_dir() / "stopped").string();
    TextureDump dump;
    // The stop is asked for before run() starts, and run() must honour it and not reset it. It is
    // called directly, so the test needs no waiting.
    dump.request_stop();
    dump.run(*run->app().disc(), folder);
    EXPECT_EQ(dump.message(), "Stopped. 0 textures saved in " + folder);
    // Being stopped is not a failure, so the result still counts as good.
    EXPECT_TRUE(dump.ok());
    EXPECT_TRUE(fs::exists(fs::path(folder) / "textures.txt"));
    EXPECT_TRUE(pictures(folder).empty());
}

TEST(TextureDump, AFolderThatCannotBeWrittenEndsInRed) {
    DumpRun run(texture_files(false));
    SettingsScreen& s = run.open();
    const std::string folder = s.dump_dir(run->app());
    // The folder must exist before it can be locked against writing.
    fs::create_directories(folder);
    bool ended = false;
    {
        test::Immutable locked(folder);
        ASSERT_TRUE(locked.ok());
        save_textures(*run, s);
        // The outcome is kept and checked after the block, when the lock has been lifted; the lock
        // itself lasts for the whole dump.
        ended = frames_until(*run, [&] { return !s.dump().running(); });
    }
    ASSERT_TRUE(ended);
    run->frame();
    EXPECT_EQ(s.message(), "0 textures saved in " + folder + " (some could not be written)");
    EXPECT_TRUE(s.message_is_error());
    EXPECT_EQ(run->drawn_text(s.message()).color, torv::rgba(240, 90, 80));
}

TEST(TextureDump, DamagedFilesAreLoggedAndTheWalkGoesOn) {
    // The packed file's deflate stream is spoilt in the image, so reading it throws.
    const std::string packed_content = tex1_set(0x70);
    std::vector<test::GameFile> files = texture_files(true);
    // Put in front, so that the intact files come after it in the list.
    files.insert(files.begin(), {"car/aaa_packed", packed_content, true});
    DumpRun run(files, {}, [&](const fs::path& iso) {
        std::string image = test::read_file(iso);
        const std::string stored = test::packed_file(packed_content);
        const std::size_t at = image.find(stored);
        ASSERT_NE(at, std::string::npos);
        // The first 8 bytes stay as they were and the rest is overwritten at the same length, so
        // nothing else in the image moves.
        for (std::size_t i = at + 8; i < at + stored.size(); ++i) image[i] = static_cast<char>(0xFF);
        test::write_file(iso, image);
    });
    // The damage must be confined to one file: the disc itself still has to open.
    ASSERT_NE(run->app().disc(), nullptr);
    test::LogCapture logs;
    SettingsScreen& s = run.open();
    save_textures(*run, s);
    ASSERT_TRUE(frames_until(*run, [&] { return !s.dump().running(); }));
    const std::string folder = s.dump_dir(run->app());
    // The same three as on an undamaged disc: the two spoilt files add none and cost none of the
    // others.
    EXPECT_EQ(s.message(), "3 textures saved in " + folder);
    bool packed_warned = false, set_warned = false;
    for (const test::LogCapture::Line& line : logs.lines()) {
        if (line.priority != SDL_LOG_PRIORITY_WARN) continue;
        packed_warned = packed_warned || line.text.starts_with("Textures: car/aaa_packed: ");
        set_warned = set_warned || line.text.starts_with("Textures: car/broken");
    }
    EXPECT_TRUE(packed_warned);
    EXPECT_TRUE(set_warned);
}

TEST(TextureDump, ClosingTheScreenMidDumpJoinsTheWorker) {
    DumpRun run(texture_files(false));
    SettingsScreen& s = run.open();
    save_textures(*run, s);
    run->app().pop();
    // The screen count is read after a frame has followed the pop.
    run->frame();
    EXPECT_EQ(run->app().screen_count(), 1u);
    // Opening another disc drops the screens, and with them a running dump, first.
    SettingsScreen& again = run.open();
    save_textures(*run, again);
    TempDir other;
    const fs::path iso = test::make_game_iso(other / "other.iso", test::full_disc(texture_files(false)));
    // An empty string means that the disc was opened. The dump reads from the app's current disc,
    // so its worker has to end before that disc is replaced.
    EXPECT_EQ(run->app().open_disc(iso.string(), true), "");
    EXPECT_EQ(run->app().screen_count(), 0u);
}

TEST(TextureDump, OpeningAnotherDiscMidInstallWaitsForTheJob) {
    DumpRun run(texture_files(false));
    TempDir src;
    test::write_file(src / "in" / "m" / "mod.ini", "[mod]\nname = M\n");
    ASSERT_EQ(test::run_command("cd '" + (src / "in").string() + "' && zip -qr '" + (src / "m.zip").string() + "' ."), 0);
    // Atomic because the probe and the releasing thread use them alongside this thread.
    std::atomic<bool> held{false}, released{false};
    // Holds the install at its free-space question until released is set, so the job is certain to
    // be unfinished when the other disc is opened.
    torv::detail::set_free_space_probe([&](const std::string&) -> std::optional<std::uint64_t> {
        held = true;
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // No value means the free space is unknown; the install is expected to go on regardless.
        return std::nullopt;
    });
    // Giving the screen the path of an archive starts its install without a button press.
    SettingsScreen& s = run->open(std::make_unique<SettingsScreen>(run->app(), 5, (src / "m.zip").string()));
    ASSERT_TRUE(frames_until(*run, [&] { return held.load(); }));
    ASSERT_NE(s.job(), nullptr);
    // The release needs a thread of its own, because open_disc() below blocks this one until the
    // job ends.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
    });
    TempDir other;
    const fs::path iso = test::make_game_iso(other / "other.iso", test::full_disc(texture_files(false)));
    EXPECT_EQ(run->app().open_disc(iso.string(), true), "");
    // The job cannot end before the release, so this must be true by the time open_disc() returns.
    EXPECT_TRUE(released.load());
    releaser.join();
    // The probe refers to this test's local variables, so it must be removed before they go.
    torv::detail::set_free_space_probe(nullptr);
    // The mod is in place: opening another disc let the install finish and did not abandon it.
    EXPECT_TRUE(fs::exists(run->data_dir() / "mods" / "m" / "mod.ini"));
}

} // namespace
} // namespace kelv
