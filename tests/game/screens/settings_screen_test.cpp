// The settings screen's frame and its Mods page on a windowless App over a synthetic disc,
// driven frame by frame by the screen harness: pages and tabs, mod archives made by zip and
// by python3 installed on the job's workers, the mods list, load order written into the
// mods' mod.ini files, removal, and the makers' and cars' rows.

#include "game/screens/settings/settings_screen.h"

#include "engine/base/ini.h"
#include "engine/vfs/mod_install.h"
#include "engine/vfs/vfs.h"
#include "engine/vfs/zip_archive.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/screens/screens.h"
#include "tests/support/game_disc.h"
#include "tests/support/immutable_path.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;
using test::TempDir;
using torv::PadButton;
using torv::UiDraw;
using Kind = UiDraw::Kind;
namespace fs = std::filesystem;
namespace colors = torv::colors;

// A tab's place in this list is its page number, so "Display" is page 0 and "Mods" page 5. The
// tests below pass these numbers to open() and compare them with page().
const std::vector<std::string> kTabs = {"Display", "Audio", "Controls", "Views & replays", "Disc & saves", "Mods"};

// The screens these runs make by name: the home screen and this one.
ScreenTable settings_table() {
    // The harness gets this table in place of the game's own, so "--screen" can name just these
    // two. The settings entry hands over the page and an archive path, and goes through the
    // factory that clamps the page.
    ScreenTable table;
    table["hub"] = [](App&, const ScreenArgs& args) { return make_hub_screen(args.flag); };
    table["settings"] = [](App& app, const ScreenArgs& args) { return make_settings_screen(app, args.page, args.path); };
    return table;
}

// A disc App showing the home screen, with the data folder filled by `before`.
struct SettingsRun {
    // Members are destroyed in reverse order, so the harness with its App goes first and the
    // folder holding the disc image last. Keep `dir` above `h`.
    TempDir dir;
    fs::path iso;
    std::unique_ptr<ScreenHarness> h;

    // Without `extra` the run starts on the home screen, and a test then puts its own settings
    // screen on top with open(). `files` adds files to the disc, and `forelap` picks the other
    // edition's disc.
    explicit SettingsRun(const std::function<void(const fs::path&)>& before = {}, std::vector<std::string> extra = {},
                 std::vector<test::GameFile> files = {}, bool forelap = false) {
        iso = test::make_game_iso(dir / "game.iso", forelap ? test::forelap_disc(files) : test::full_disc(files));
        std::vector<std::string> args = {iso.string()};
        if (extra.empty()) extra = {"--screen", "hub"};
        args.insert(args.end(), extra.begin(), extra.end());
        h = std::make_unique<ScreenHarness>(args, before, &settings_table);
        // One frame runs before the test body, so a test can look at drawn tabs and texts right
        // after construction.
        h->frame();
    }
    ScreenHarness& operator*() { return *h; }
    ScreenHarness* operator->() { return h.get(); }
    // Pushes the screen directly, past the factory and its clamping, so `page` has to be within 0
    // to 5. A non-empty `archive` starts an install as if it had been dropped. The reference is
    // good until the screen is popped; tests that close the screen stop using it there.
    SettingsScreen& open(int page, const std::string& archive = {}) {
        return h->open(std::make_unique<SettingsScreen>(h->app(), page, archive));
    }
    fs::path mods() const { return h->data_dir() / "mods"; }
};

// The cast gives null when another kind of screen is on top, so callers assert on it before use.
SettingsScreen* top_settings(ScreenHarness& h) { return dynamic_cast<SettingsScreen*>(h.app().top()); }

// When several footers are drawn in a frame, the last one counts. A frame without a footer gives
// an empty string, which fails a comparison instead of reading past the list.
std::string footer(const ScreenHarness& h) {
    const std::vector<UiDraw> f = h.drawn(Kind::Footer);
    return f.empty() ? std::string() : f.back().text;
}

std::vector<UiDraw> tabs(const ScreenHarness& h) { return h.drawn(Kind::Tab); }

// The drawn tab of the open page is the one marked enabled; keyboard focus is a separate flag,
// `focused`. With no enabled tab the result is -1, which matches no page.
int selected_tab(const ScreenHarness& h) {
    const std::vector<UiDraw> t = tabs(h);
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i].enabled) return static_cast<int>(i);
    return -1;
}

// Reads the page's rows themselves, not what was drawn, so rows scrolled out of view and headings
// are included.
std::vector<std::string> labels(const SettingsScreen& s) {
    std::vector<std::string> out;
    for (const PageRow& r : s.rows().rows) out.push_back(r.label);
    return out;
}

// The pointer leads into the screen's own row list, so use it before a frame or a press can
// rebuild the rows. With equal labels the first one is found.
const PageRow* row(const SettingsScreen& s, std::string_view label) {
    for (const PageRow& r : s.rows().rows)
        if (r.label == label) return &r;
    return nullptr;
}

// A focus outside the list gives an empty string, so a page with nothing focused just fails the
// comparison with a label.
std::string focused(const SettingsScreen& s) {
    const int f = s.rows().focus;
    return f < 0 || f >= static_cast<int>(s.rows().rows.size()) ? std::string()
                                                                 : s.rows().rows[static_cast<std::size_t>(f)].label;
}

// Moves the focus down to the row with that label.
void focus_on(ScreenHarness& h, SettingsScreen& s, std::string_view label) {
    // Each press costs one frame, and a row that already has the focus costs none. The limit of 40
    // turns a missing label into a failed assertion instead of an endless loop. ASSERT_EQ needs a
    // void function and leaves just this helper, so the calling test goes on after it fails.
    for (int i = 0; i < 40 && focused(s) != label; ++i) h.frame(ScreenHarness::press(PadButton::Down));
    ASSERT_EQ(focused(s), label);
}

// ... and presses Cross there.
void cross_on(ScreenHarness& h, SettingsScreen& s, std::string_view label) {
    focus_on(h, s, label);
    h.frame(ScreenHarness::press(PadButton::Cross));
}

// Frames until `done` holds, at most ten seconds.
bool frames_until(ScreenHarness& h, const std::function<bool()>& done) {
    // 2000 rounds of 5 ms make the ten seconds, with the frames' own time on top. The sleep lets
    // the install's worker thread run, while the frames let the screen pick up its result. The
    // condition is tested before the first frame, so one that holds already draws nothing new;
    // callers that check drawn texts run one more frame.
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The last round ends with a frame and a sleep, so what they brought about still has to be
    // looked at.
    return done();
}

// The folder's name is the mod's id, which selected_mod() reports; the name shown in the list
// comes from the ini text.
void write_mod(const fs::path& mods, const std::string& id, const std::string& ini) {
    test::write_file(mods / id / "mod.ini", ini);
}

// A folder of mods turned into an archive by zip or by python3's zipfile.
fs::path zip_with(const std::string& tool, const fs::path& source, const fs::path& out) {
    // Both commands store paths relative to `source`, so each mod's folder is at the top of the
    // archive. In the Python one, ds.sort() has to sort in place, because os.walk follows that
    // very list. Single quotes let paths hold spaces, as in "two mods.zip", but a path with a
    // single quote in it would break the command.
    std::string command;
    // Entries in byte order of their paths, whichever order the folder lists them in.
    if (tool == "zip") command = "cd '" + source.string() + "' && find . -type f | LC_ALL=C sort | zip -q '" + out.string() + "' -@";
    else
        command = "python3 -c \"import os,sys,zipfile\nz=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED)\n"
                  "for d,ds,fs in os.walk(sys.argv[1]):\n  ds.sort()\n  for f in sorted(fs):\n"
                  "    p=os.path.join(d,f); z.write(p,os.path.relpath(p,sys.argv[1]))\nz.close()\" '" +
                  source.string() + "' '" + out.string() + "'";
    // The function returns a value, so gtest's ASSERT macros can't be used here. A failed tool is
    // reported with its command, and the path is returned all the same.
    EXPECT_EQ(test::run_command(command), 0) << command;
    return out;
}

// An install whose free-space check waits until released: the job stays "Installing".
class HeldInstall {
public:
    // The probe runs on the install's worker thread. It notes its arrival under the lock, for
    // waiting() to see from the test's thread, and then sleeps. The lambda holds `this`, so the
    // object has to outlive any install that can call it.
    HeldInstall() {
        torv::detail::set_free_space_probe([this](const std::string&) -> std::optional<std::uint64_t> {
            std::unique_lock lock(mutex_);
            waiting_ = true;
            // The predicate covers wake-ups without a cause, and also a release() that came before
            // the worker got here: released_ is then already true and the wait ends at once.
            wake_.wait(lock, [this] { return released_; });
            // No figure for the free space. The install goes on from here, as the test that uses
            // this class sees both mods installed.
            return std::nullopt;
        });
    }
    // Releasing comes first so that no worker stays asleep on a condition variable that is about
    // to be destroyed; then the probe, which points at this object, is taken out.
    ~HeldInstall() {
        release();
        torv::detail::set_free_space_probe(nullptr);
    }
    // May be called more than once, as the destructor does after a test has already released. The
    // flag is never set back.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }
    // Tells that the probe has been reached, not that the worker is still asleep: waiting_ stays
    // true after the release.
    bool waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool waiting_ = false;
    bool released_ = false;
};

using test::Immutable;

TEST(SettingsPages, TheScreenOptionOpensDisplayWithTheTabsInARow) {
    SettingsRun run({}, {"--screen", "settings"});
    ASSERT_TRUE(run->up());
    SettingsScreen* s = top_settings(*run);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->page(), 0);
    EXPECT_EQ(selected_tab(*run), 0);
    EXPECT_NE(run->text("Kelvara 0.1.0"), nullptr);
    EXPECT_NE(run->text("SETTINGS"), nullptr);
    const std::vector<UiDraw> t = tabs(*run);
    ASSERT_EQ(t.size(), 6u);
    // Each tab's left edge is computed from the one before. A label 40.3 wide would give a tab of
    // 41 + 16 = 57, and the next tab would start at 20 + 57 + 6 = 83.
    float x = 20;
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].text, kTabs[i]);
        EXPECT_EQ(t[i].x, x) << i;
        EXPECT_EQ(t[i].y, 25) << i;
        EXPECT_EQ(t[i].h, 17) << i;
        EXPECT_EQ(t[i].w, std::ceil(torv::Ui::text_width(kTabs[i], 1)) + 16) << i;
        x += t[i].w + 6;
    }
    // The first row, a choice, has the focus: its hint comes first.
    EXPECT_EQ(footer(*run), "{Left/Right}: change  {L1} {R1}: page  {Triangle}: back");
    EXPECT_TRUE(s->menu_input_any_device());
}

TEST(SettingsPages, TheFactoryClampsThePage) {
    SettingsRun run;
    // Below the range gives the first page, above it the last; 0, 3 and 5 pass unchanged. The
    // screens are made but never pushed, so the clamped number can be read with no frame run.
    const std::pair<int, int> cases[] = {{9, 5}, {-1, 0}, {3, 3}, {5, 5}, {0, 0}};
    for (const auto& [asked, opened] : cases) {
        ScreenPtr screen = make_settings_screen(run->app(), asked, "");
        auto* s = dynamic_cast<SettingsScreen*>(screen.get());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->page(), opened) << asked;
    }
}

TEST(SettingsPages, L1AndR1TurnPagesRoundTheRow) {
    SettingsRun run;
    SettingsScreen& s = run.open(0);
    // L1 on page 0 wraps to 5 and R1 on page 5 wraps back to 0. Turning pages this way leaves the
    // focus among the rows, which the last check holds fast.
    run->frame(ScreenHarness::press(PadButton::L1));
    EXPECT_EQ(s.page(), 5);
    EXPECT_EQ(selected_tab(*run), 5);
    run->frame(ScreenHarness::press(PadButton::R1));
    EXPECT_EQ(s.page(), 0);
    run->frame(ScreenHarness::press(PadButton::R1));
    EXPECT_EQ(s.page(), 1);
    EXPECT_FALSE(s.tab_focus());
}

TEST(SettingsPages, AClickOnATabOpensIt) {
    SettingsRun run;
    SettingsScreen& s = run.open(0);
    // Starting from page 0, this order visits each tab once and never the one already open, so
    // every click has to change the page. It ends on page 2.
    for (int i : {3, 5, 1, 0, 4, 2}) {
        // The positions are read afresh from the last frame, and the click goes to the tab's
        // middle.
        const std::vector<UiDraw> t = tabs(*run);
        ASSERT_EQ(t.size(), 6u);
        const UiDraw& tab = t[static_cast<std::size_t>(i)];
        run->frame(ScreenHarness::pointer({ScreenHarness::tap(tab.x + tab.w / 2, tab.y + tab.h / 2)}));
        EXPECT_EQ(s.page(), i);
        EXPECT_EQ(selected_tab(*run), i);
    }
    // A press between two tabs opens none.
    const std::vector<UiDraw> t = tabs(*run);
    // The gap between tabs is 6 wide, so 3 past the first tab's right edge is its middle, and 30
    // is within the tabs' height, 25 to 42. The page stays at 2 from the last click.
    run->frame(ScreenHarness::pointer({ScreenHarness::tap(t[0].x + t[0].w + 3, 30)}));
    EXPECT_EQ(s.page(), 2);
}

TEST(SettingsPages, UpPastTheFirstRowFocusesTheTabs) {
    SettingsRun run;
    SettingsScreen& s = run.open(5);
    ASSERT_EQ(s.rows().focus, 0);
    run->frame(ScreenHarness::press(PadButton::Up));
    // With the tabs focused, Left and Right turn the page, so the footer offers them and drops L1
    // and R1. The focus stays on the tabs across page turns: 5 to 4, then 5 again, then round to
    // 0.
    ASSERT_TRUE(s.tab_focus());
    EXPECT_TRUE(tabs(*run)[5].focused);
    EXPECT_EQ(footer(*run), "{Left/Right}: page  {Triangle}: back");
    run->frame(ScreenHarness::press(PadButton::Left));
    EXPECT_EQ(s.page(), 4);
    EXPECT_TRUE(s.tab_focus());
    EXPECT_TRUE(tabs(*run)[4].focused);
    run->frame(ScreenHarness::press(PadButton::Right));
    run->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(s.page(), 0);
    EXPECT_TRUE(s.tab_focus());
    run->frame(ScreenHarness::press(PadButton::Down));
    EXPECT_FALSE(s.tab_focus());
    EXPECT_FALSE(tabs(*run)[0].focused);
    // A page whose rows take no focus sends Up to the tabs at once; Cross returns.
    run->frame(ScreenHarness::press(PadButton::Up));
    EXPECT_TRUE(s.tab_focus());
    // Cross on a tab goes back to the rows, as Down did above, without turning the page.
    run->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_FALSE(s.tab_focus());
    EXPECT_EQ(s.page(), 0);
}

TEST(SettingsPages, EveryPageHasRowsOfItsOwn) {
    SettingsRun run;
    SettingsScreen& s = run.open(4);
    const std::vector<std::string> disc = labels(s);
    // More than one row is asked for, so a page that held just a single placeholder row would
    // fail. The Mods page has its own tests below.
    EXPECT_GT(disc.size(), 1u);
    EXPECT_NE(std::find(disc.begin(), disc.end(), "Open a disc image"), disc.end());
    // The pages before it have rows of their own.
    for (int page = 3; page >= 0; --page) {
        run->frame(ScreenHarness::press(PadButton::L1));
        ASSERT_EQ(s.page(), page);
        EXPECT_GT(labels(s).size(), 1u) << page;
    }
}

TEST(SettingsPages, TriangleClosesTheScreen) {
    SettingsRun run({}, {"--screen", "settings"});
    // Starting with "--screen settings" still puts the home screen underneath, so closing this one
    // leaves a screen to return to.
    ASSERT_EQ(run->app().screen_count(), 2u);
    run->frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_EQ(run->app().screen_count(), 1u);
}

TEST(IsZip, ByTheLastFourCharactersInAnyCase) {
    // Something has to stand before the four characters: ".zip" alone is refused, and "azip" lacks
    // the dot. The whole path is tested, not its last part, so "dir.zip/x" fails on its ending.
    const std::pair<const char*, bool> cases[] = {
        {"a.ZIP", true},       {".zip", false},       {"a.zip.txt", false}, {"mods/pack.Zip", true},
        {"a.zi", false},       {"", false},           {"azip", false},      {"dir.zip/x", false},
    };
    for (const auto& [path, zip] : cases) {
        EXPECT_EQ(SettingsScreen::is_zip(path), zip) << path;
        // The screen and the engine have to agree on what an archive is, so the same cases run
        // through both.
        EXPECT_EQ(torv::is_zip_name(path), zip) << path;
    }
}

TEST(CountText, SingularOnlyForOne) {
    // Zero takes the plural, and large counts are written without separators.
    EXPECT_EQ(count_text(0, "car", "cars"), "0 cars");
    EXPECT_EQ(count_text(1, "car", "cars"), "1 car");
    EXPECT_EQ(count_text(2, "file", "files"), "2 files");
    EXPECT_EQ(count_text(1000000, "maker", "makers"), "1000000 makers");
}

// Two mods in a folder that the tools turn into an archive.
fs::path two_mods(const TempDir& dir) {
    // Alpha has a version and Bravo none, which covers both forms of a list label: "Alpha  1.2"
    // and "Bravo". The 3000 equal bytes shrink under deflate, so comparing them after the install
    // checks the unpacking too. The result is the folder above the mods, as zip_with expects.
    const fs::path src = dir / "src";
    test::write_file(src / "alpha" / "mod.ini", "[mod]\nname = Alpha\nversion = 1.2\n");
    test::write_file(src / "alpha" / "files" / "menu" / "a.bin", std::string(3000, 'a'));
    test::write_file(src / "bravo" / "mod.ini", "[mod]\nname = Bravo\n");
    test::write_file(src / "bravo" / "files" / "car" / "b.bin", "bravo");
    return src;
}

TEST(SettingsInstall, ArchivesOfZipAndPythonInstallThroughTheKeyScript) {
    for (const std::string tool : {"zip", "python3"}) {
        SCOPED_TRACE(tool);
        if (!test::require_program(tool)) return;
        TempDir src;
        const fs::path archive = zip_with(tool, two_mods(src), src / "two mods.zip");
        // Declared before the run, so the probe is in place before the frames that start the
        // install. Otherwise the job could finish before the test has looked at its panel.
        HeldInstall held;
        // The screen opens on its first page; the script waits three frames and then drops the
        // archive. The drop itself has to bring up the Mods page, which the check for page 5
        // shows.
        SettingsRun run({}, {"--screen", "settings", "--keys", "wait3,drop:" + archive.string()});
        SettingsScreen* s = top_settings(*run);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(frames_until(*run, [&] {
            return held.waiting() && s->job() && s->job()->state() == InstallJob::State::installing;
        }));
        // The job's state can change on the worker after a frame was drawn, so one more frame is
        // needed before the drawn panel is read.
        run->frame();
        EXPECT_EQ(s->page(), 5);
        const UiDraw& title = run->drawn_text("Installing");
        EXPECT_EQ(title.y, 162);
        EXPECT_EQ(title.color, torv::rgba(230, 230, 235));
        bool bar = false;
        for (const UiDraw& d : run->drawn(Kind::Bar))
            bar = bar || (d.x == 190 && d.y == 182 && d.w == 260 && d.h == 6 && d.color == torv::rgba(255, 196, 40));
        EXPECT_TRUE(bar);
        // Nothing is taken meanwhile: no Triangle, page turn or tab.
        run->frame(ScreenHarness::press(PadButton::Triangle));
        run->frame(ScreenHarness::press(PadButton::L1));
        // The tap is inside the first tab, which starts at 20, 25. If input were taken, Triangle
        // would leave one screen, L1 would turn to page 4 and this tap to page 0.
        run->frame(ScreenHarness::pointer({ScreenHarness::tap(30, 30)}));
        EXPECT_EQ(run->app().screen_count(), 2u);
        EXPECT_EQ(s->page(), 5);
        // A file dropped now is taken and ignored.
        EXPECT_TRUE(s->takes_dropped_file("/elsewhere/disc.iso"));
        // Comparing the pointer shows that the running job was neither replaced nor restarted. The
        // second archive is never made, so only its name matters here.
        const InstallJob* job = s->job();
        run->drop((src / "another.zip").string());
        EXPECT_EQ(s->job(), job);

        held.release();
        // The screen lets go of the job once its result is taken, so a null job means that the
        // message is set. The frame after it draws that message.
        ASSERT_TRUE(frames_until(*run, [&] { return s->job() == nullptr; }));
        run->frame();
        EXPECT_EQ(s->message(), "Installed: Alpha, Bravo");
        EXPECT_FALSE(s->message_is_error());
        const UiDraw& note = run->drawn_text("Installed: Alpha, Bravo");
        EXPECT_EQ(note.x, 24);
        EXPECT_EQ(note.y, 327);
        EXPECT_EQ(note.color, torv::rgba(90, 210, 120));
        EXPECT_EQ(test::read_file(run.mods() / "alpha" / "files" / "menu" / "a.bin"), std::string(3000, 'a'));
        ASSERT_NE(run->app().vfs(), nullptr);
        // The mods were scanned again without a restart: the App now knows both.
        EXPECT_EQ(run->app().vfs()->mods()->size(), 2u);
        ASSERT_NE(row(*s, "Alpha  1.2"), nullptr);
        ASSERT_NE(row(*s, "Bravo"), nullptr);
        // The count covers what is under the mod's "files" folder; its mod.ini is not included, or
        // this would say 2.
        EXPECT_EQ(row(*s, "Bravo")->value, "Used   1 file");
    }
}

TEST(SettingsInstall, TheFileWindowsAnswerIsInstalled) {
    TempDir src;
    const fs::path archive = zip_with("zip", two_mods(src), src / "chosen.zip");
    // In this run the variable's value stands for the file chosen in the window, so no window
    // opens and Cross on the row goes straight to the install.
    test::ScopedEnv answer("KELV_DIALOG", archive.string());
    SettingsRun run;
    SettingsScreen& s = run.open(5);
    cross_on(*run, s, "Install a mod");
    // The job is also null before the install starts, so a null job alone would prove nothing. The
    // message has to be there as well.
    ASSERT_TRUE(frames_until(*run, [&] { return s.job() == nullptr && !s.message().empty(); }));
    EXPECT_EQ(s.message(), "Installed: Alpha, Bravo");
}

TEST(SettingsInstall, ABrokenArchiveIsNotInstalledWithTheReadersError) {
    SettingsRun run;
    SettingsScreen& s = run.open(0);
    TempDir src;
    const fs::path archive = zip_with("zip", two_mods(src), src / "whole.zip");
    std::string bytes = test::read_file(archive);
    // A zip file ends with its end record, 22 bytes when it has no comment. Cutting 30 removes all
    // of it and the tail of the file list before it, so the archive can't be opened.
    test::write_file(src / "cut.zip", bytes.substr(0, bytes.size() - 30));
    // The expected words come from the reader itself, so rewording its error doesn't break this
    // test; what is checked is that the screen passes them on unchanged.
    std::string expected;
    ASSERT_EQ(torv::ZipArchive::open((src / "cut.zip").string(), &expected), nullptr);
    ASSERT_FALSE(expected.empty());
    run->drop((src / "cut.zip").string());
    ASSERT_TRUE(frames_until(*run, [&] { return s.job() == nullptr; }));
    run->frame();
    EXPECT_EQ(s.message(), "Not installed: " + expected);
    EXPECT_TRUE(s.message_is_error());
    EXPECT_EQ(run->drawn_text("Not installed: " + expected).color, torv::rgba(240, 90, 80));
    EXPECT_FALSE(fs::exists(run.mods() / "alpha"));
}

TEST(SettingsInstall, AFileThatIsNoArchiveIsLeftToTheApp) {
    SettingsRun run;
    SettingsScreen& s = run.open(5);
    EXPECT_FALSE(s.takes_dropped_file("/discs/game.iso"));
    // The whole path decides: a bare ".zip" is refused, while "/x/.zip" has characters before the
    // ending and is taken.
    EXPECT_FALSE(s.takes_dropped_file(".zip"));
    EXPECT_TRUE(s.takes_dropped_file("/x/.zip"));
    EXPECT_TRUE(s.takes_dropped_file("/x/a.ZIP"));
    run->drop("/discs/game.iso");
    // The screen turned the file down, so the App took it as the next disc and no install job
    // began.
    EXPECT_EQ(run->app().pending_disc(), "/discs/game.iso");
    EXPECT_EQ(s.job(), nullptr);
}

TEST(SettingsInstall, ReadingShowsItsPanelAndClosingTheScreenWaitsForTheWorker) {
    SettingsRun run;
    SettingsScreen& s = run.open(0);
    TempDir src;
    const fs::path pipe = src / "slow.zip";
    // Opening a pipe for reading blocks until someone opens it for writing. The worker therefore
    // stays in its reading state for as long as the test needs, with no timing involved.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    run->drop(pipe.string());
    run->frame();
    ASSERT_NE(s.job(), nullptr);
    EXPECT_EQ(s.job()->state(), InstallJob::State::reading);
    EXPECT_EQ(run->drawn_text("Reading the archive").y, 162);
    run->frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_EQ(run->app().screen_count(), 2u);

    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Set before the pipe is opened, because that opening is what frees the worker. If closing
        // the screen waits for the worker, the flag has to be true by then; if it didn't wait, the
        // check would run within the 300 ms and find it false.
        written = true;
        // Opening the write end lets the reader's open return; writing could meet a closed
        // reader and end the test with SIGPIPE.
        std::ofstream{pipe};
    });
    // Closing from code works where Triangle was ignored. `s` must not be used from here on.
    run->app().pop();
    run->frame();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(run->app().screen_count(), 1u);
    // A std::thread destroyed while still joinable ends the program. The checks above are EXPECTs,
    // so that a failure there still reaches this join.
    writer.join();
}

// An installed mod "h" and an archive of seven new mods before a new "h".
struct EightMods {
    TempDir src;
    fs::path archive;
    EightMods() {
        // Folders "a" to "g" hold New 1 to New 7: i = 1 gives 'a' and version 1.0, i = 7 gives 'g'
        // and 7.0. In byte order "h" then comes eighth, past the lines that the question has room
        // for.
        for (int i = 1; i <= 7; ++i)
            test::write_file(src / "in" / std::string(1, static_cast<char>('a' + i - 1)) / "mod.ini",
                             "[mod]\nname = New " + std::to_string(i) + "\nversion = " + std::to_string(i) + ".0\n");
        test::write_file(src / "in" / "h" / "mod.ini", "[mod]\nname = Hotel\nversion = 2.0\n");
        archive = zip_with("zip", src / "in", src / "eight.zip");
    }
};

TEST(SettingsInstall, EightModsReplacingTheEighthAskWithSixLinesAndCancelInstallsNothing) {
    EightMods eight;
    SettingsRun run([](const fs::path& data) { write_mod(data / "mods", "h", "[mod]\nname = Old hotel\n"); });
    SettingsScreen& s = run.open(5, eight.archive.string());
    ASSERT_TRUE(frames_until(*run, [&] { return s.question().open; }));
    EXPECT_EQ(s.question().title, "Replace what is installed?");
    // The mod being replaced is the eighth and falls outside the six lines, yet the question is
    // still asked: the need to ask doesn't depend on which lines fit.
    ASSERT_EQ(s.question().lines.size(), 6u);
    EXPECT_EQ(s.question().lines[0], "New 1 1.0");
    EXPECT_EQ(s.question().lines[5], "New 6 6.0");
    EXPECT_EQ(s.question().yes_label, "Replace");
    EXPECT_EQ(s.question().no_label, "Cancel");
    EXPECT_FALSE(s.question().yes_focused);
    // Cancel has the focus when the question opens, so a hasty Cross installs nothing. That goes
    // for the seven new mods too, not just the one that would be replaced, and no message is left
    // behind.
    run->frame(ScreenHarness::press(PadButton::Cross));
    run->frame();
    EXPECT_EQ(s.job(), nullptr);
    EXPECT_EQ(s.message(), "");
    EXPECT_FALSE(fs::exists(run.mods() / "a"));
    EXPECT_EQ(test::read_file(run.mods() / "h" / "mod.ini"), "[mod]\nname = Old hotel\n");
}

TEST(SettingsInstall, AReplacedModSaysWhichVersionItReplaces) {
    struct Case {
        std::string installed_ini, line;
    };
    // What is replaced is found by the folder, "h", not by the name, which differs here. The line
    // starts with the archive's name and version, and the bracket tells the installed one's
    // version, or "the one there" when it has none.
    const Case cases[] = {
        {"[mod]\nname = Old hotel\n", "Hotel 2.0  (replaces the one there)"},
        {"[mod]\nname = Old hotel\nversion = 0.9\n", "Hotel 2.0  (replaces 0.9)"},
    };
    for (const Case& c : cases) {
        TempDir src;
        test::write_file(src / "in" / "a" / "mod.ini", "[mod]\nname = Alpha\n");
        test::write_file(src / "in" / "h" / "mod.ini", "[mod]\nname = Hotel\nversion = 2.0\n");
        test::write_file(src / "in" / "h" / "files" / "menu" / "new.bin", "new");
        const fs::path archive = zip_with("zip", src / "in", src / "two.zip");
        SettingsRun run([&](const fs::path& data) { write_mod(data / "mods", "h", c.installed_ini); });
        SettingsScreen& s = run.open(5, archive.string());
        ASSERT_TRUE(frames_until(*run, [&] { return s.question().open; }));
        // Alpha is new and has no version, so its line is the bare name.
        EXPECT_EQ(s.question().lines, (std::vector<std::string>{"Alpha", c.line}));
        // Right moves from Cancel to Replace; only then does Cross install.
        run->frame(ScreenHarness::press(PadButton::Right));
        ASSERT_TRUE(s.question().yes_focused);
        run->frame(ScreenHarness::press(PadButton::Cross));
        ASSERT_TRUE(frames_until(*run, [&] { return s.job() == nullptr; }));
        EXPECT_EQ(s.message(), "Installed: Alpha, Hotel");
        EXPECT_EQ(test::read_file(run.mods() / "h" / "files" / "menu" / "new.bin"), "new");
    }
}

TEST(SettingsInstall, ALinkedModFolderIsReplacedAsTheLink) {
    TempDir outside;
    test::write_file(outside / "target" / "mod.ini", "[mod]\nname = Linked\n");
    test::write_file(outside / "target" / "files" / "menu" / "keep.bin", "kept");
    TempDir src;
    test::write_file(src / "in" / "h" / "mod.ini", "[mod]\nname = Hotel\n");
    const fs::path archive = zip_with("zip", src / "in", src / "h.zip");
    SettingsRun run([&](const fs::path& data) {
        fs::create_directories(data / "mods");
        // The mod's folder is a link to a folder outside the data folder, as someone working on a
        // mod might keep it.
        fs::create_directory_symlink(outside / "target", data / "mods" / "h");
    });
    SettingsScreen& s = run.open(5, archive.string());
    ASSERT_TRUE(frames_until(*run, [&] { return s.question().open; }));
    run->frame(ScreenHarness::press(PadButton::Right));
    run->frame(ScreenHarness::press(PadButton::Cross));
    ASSERT_TRUE(frames_until(*run, [&] { return s.job() == nullptr; }));
    EXPECT_EQ(s.message(), "Installed: Hotel");
    // A real folder stands where the link was. The two files outside tell two mistakes apart:
    // deleting through the link would lose keep.bin, and writing through it would change the
    // target's mod.ini.
    EXPECT_FALSE(fs::is_symlink(run.mods() / "h"));
    EXPECT_EQ(test::read_file(run.mods() / "h" / "mod.ini"), "[mod]\nname = Hotel\n");
    EXPECT_EQ(test::read_file(outside / "target" / "files" / "menu" / "keep.bin"), "kept");
    EXPECT_EQ(test::read_file(outside / "target" / "mod.ini"), "[mod]\nname = Linked\n");
}

TEST(SettingsMods, NoModsGivesTheFirstFourRowsAndTheNote) {
    SettingsRun run;
    SettingsScreen& s = run.open(5);
    run->frame();
    // The heading about which mod wins is missing as well, since there is nothing to order.
    EXPECT_EQ(labels(s), (std::vector<std::string>{"Install a mod", "Mods folder", "Texture packs",
                                                   "Save the game's textures"}));
    const UiDraw& note = run->drawn_text("No mods are installed.");
    EXPECT_EQ(note.x, 30);
    EXPECT_EQ(note.y, 150);
    EXPECT_EQ(note.color, torv::rgba(140, 140, 150));
    // data_dir() ends with a slash, so the name is simply added. The next check follows the
    // setting's current value instead of assuming its default.
    EXPECT_EQ(row(s, "Mods folder")->value, run->app().data_dir() + "mods");
    EXPECT_EQ(row(s, "Texture packs")->value, run->app().video().texture_packs ? "The mods' textures"
                                                                              : "The game's own textures");
    EXPECT_EQ(footer(*run), "{Cross}: choose the file  {L1} {R1}: page  {Triangle}: back");
}

TEST(SettingsMods, TheTexturePackRowSwitchesTheVideoSetting) {
    SettingsRun run;
    SettingsScreen& s = run.open(5);
    const bool before = run->app().video().texture_packs;
    cross_on(*run, s, "Texture packs");
    EXPECT_EQ(run->app().video().texture_packs, !before);
    // The change has to reach the saved settings at once, not just the running App. The file holds
    // the new value, so a setting that was on is now "off".
    const torv::IniDocument config = torv::IniDocument::parse(run->config());
    EXPECT_EQ(config.get("video", "texture_packs"), before ? "off" : "on");
}

TEST(SettingsMods, AModForAnotherDiscAndAnEmptyMod) {
    SettingsRun run([](const fs::path& data) {
        // The disc named here isn't the synthetic one, so the mod counts as being for another
        // disc. Its priority of 5 puts it above the mod that states none.
        write_mod(data / "mods", "other", "[mod]\nname = Other\npriority = 5\ndiscs = ZZZZ-99999\n");
        test::write_file(data / "mods" / "other" / "files" / "menu" / "a.bin", "a");
        write_mod(data / "mods", "empty", "[mod]\nname = Empty\nversion = 3\n");
    });
    SettingsScreen& s = run.open(5);
    run->frame();
    EXPECT_EQ(labels(s), (std::vector<std::string>{"Install a mod", "Mods folder", "Texture packs",
                                                   "Save the game's textures",
                                                   "The upper one wins where two change the same file", "Other",
                                                   "Empty  3"}));
    EXPECT_EQ(row(s, "Other")->value, "For another disc   1 file");
    EXPECT_EQ(row(s, "Empty  3")->value, "Used   nothing this game reads");
    EXPECT_EQ(run->text("No mods are installed."), nullptr);
    // Left and Right leave the other disc's mod alone; on the empty one they switch it.
    cross_on(*run, s, "Save the game's textures");
    run->frame(ScreenHarness::press(PadButton::Circle));
    ASSERT_FALSE(s.question().open);
    run->frame(ScreenHarness::press(PadButton::Down));
    ASSERT_EQ(focused(s), "Other");
    run->frame(ScreenHarness::press(PadButton::Left));
    run->frame(ScreenHarness::press(PadButton::Right));
    // The footer offers no "change" on this row, and both mods are still enabled after Left and
    // Right.
    EXPECT_EQ(footer(*run), "{Cross}: open  {Square}: remove  {L1} {R1}: page  {Triangle}: back");
    const auto mods = run->app().vfs()->mods();
    for (const torv::ModInfo& m : *mods) EXPECT_TRUE(m.enabled) << m.id;
    run->frame(ScreenHarness::press(PadButton::Down));
    run->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(row(s, "Empty  3")->value, "Not used   nothing this game reads");
    for (const torv::ModInfo& m : *run->app().vfs()->mods()) EXPECT_EQ(m.enabled, m.id != "empty") << m.id;
    // On its page the switch gives way to the discs.
    run->frame(ScreenHarness::press(PadButton::Up));
    run->frame(ScreenHarness::press(PadButton::Cross));
    ASSERT_EQ(s.selected_mod(), "other");
    ASSERT_NE(row(s, "For the discs"), nullptr);
    EXPECT_EQ(row(s, "For the discs")->value, "ZZZZ-99999");
    EXPECT_EQ(row(s, "In the game"), nullptr);
}

TEST(SettingsMods, AModsPageShowsWhatItHoldsAndTriangleReturnsToItsRow) {
    const std::string description(10000, 'w');
    SettingsRun run([&](const fs::path& data) {
        // The priorities 3, 2 and 1 list Charlie first, then Bravo, then Alpha. Each mod brings
        // one extra: an author, a description with an event file, or nothing, and the rows on
        // their pages follow from that.
        write_mod(data / "mods", "c", "[mod]\nname = Charlie\npriority = 3\nauthor = Someone\n");
        write_mod(data / "mods", "b", "[mod]\nname = Bravo\npriority = 2\ndescription = Short words here\n");
        test::write_file(data / "mods" / "b" / "events" / "e.ini", "[event]\n");
        write_mod(data / "mods", "a", "[mod]\nname = Alpha\npriority = 1\n");
    });
    SettingsScreen& s = run.open(5);
    cross_on(*run, s, "Charlie");
    ASSERT_EQ(s.selected_mod(), "c");
    // The top mod has no "Move up", the bottom one no "Move down", and Bravo in the middle has
    // both. Each move row names the neighbour it would pass.
    EXPECT_EQ(labels(s), (std::vector<std::string>{"Charlie", "In the game", "Move down", "Its folder", "Remove",
                                                   "Holds", "By"}));
    EXPECT_EQ(row(s, "Move down")->value, "under Bravo");
    EXPECT_EQ(row(s, "By")->value, "Someone");
    EXPECT_EQ(row(s, "Its folder")->value, (run.mods() / "c").string());
    EXPECT_EQ(footer(*run), "{Left/Right}: change  {L1} {R1}: page  {Triangle}: the list");
    run->frame(ScreenHarness::press(PadButton::Triangle));
    // An empty id means that the list is shown. The focus comes back to the mod just left, which
    // is why a single Down reaches the next one each time.
    EXPECT_EQ(s.selected_mod(), "");
    EXPECT_EQ(focused(s), "Charlie");
    run->frame(ScreenHarness::press(PadButton::Down));
    run->frame(ScreenHarness::press(PadButton::Cross));
    ASSERT_EQ(s.selected_mod(), "b");
    EXPECT_EQ(labels(s), (std::vector<std::string>{"Bravo", "In the game", "Move up", "Move down", "Its folder",
                                                   "Remove", "Holds", "Short words here",
                                                   "Events and liveries of mods are not read by this game yet"}));
    EXPECT_EQ(row(s, "Move up")->value, "over Charlie");
    EXPECT_EQ(row(s, "Move down")->value, "under Alpha");
    run->frame(ScreenHarness::press(PadButton::Triangle));
    run->frame(ScreenHarness::press(PadButton::Down));
    run->frame(ScreenHarness::press(PadButton::Cross));
    ASSERT_EQ(s.selected_mod(), "a");
    EXPECT_EQ(row(s, "Move down"), nullptr);
    EXPECT_NE(row(s, "Move up"), nullptr);
    EXPECT_EQ(row(s, "By"), nullptr);
    // Triangle twice: back to the list, then the screen closes.
    run->frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_EQ(run->app().screen_count(), 2u);
    run->frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_EQ(run->app().screen_count(), 1u);
}

TEST(SettingsMods, ALongDescriptionIsWrappedIntoRowsAndASingleModHasNoMoves) {
    std::string words;
    // 1500 words of six characters with their spaces make 9000, enough for many lines, with "word"
    // at the start of each.
    for (int i = 0; i < 1500; ++i) words += "word" + std::to_string(i % 10) + " ";
    SettingsRun run([&](const fs::path& data) { write_mod(data / "mods", "solo", "[mod]\nname = Solo\ndescription = " + words + "\n"); });
    SettingsScreen& s = run.open(5);
    cross_on(*run, s, "Solo");
    ASSERT_EQ(s.selected_mod(), "solo");
    EXPECT_EQ(row(s, "Move up"), nullptr);
    EXPECT_EQ(row(s, "Move down"), nullptr);
    // The same wrapping at the same width gives the expected number of lines, taken from the
    // description as it was parsed. Equal counts mean that nothing was cut off at the end.
    const std::vector<std::string> lines = torv::Ui::wrap(run->app().vfs()->mods()->front().description, 560);
    ASSERT_GT(lines.size(), 10u);
    std::size_t found = 0;
    for (const PageRow& r : s.rows().rows) found += r.kind == PageRow::Kind::Info && r.value.empty() && r.label.starts_with("word");
    EXPECT_EQ(found, lines.size());
}

// Three mods with priorities c 3, b 2, a 1, their mod.ini files as written.
struct Order {
    std::string a = "[mod]\nname = Alpha\npriority = 1\n";
    std::string b = "; the second\r\n[Mod]\r\nname = Bravo\r\npriority=2\r\n\r\n[other]\r\nkey = 1\r\n";
    std::string c = "\xEF\xBB\xBF[mod]\nname = Charlie\npriority = 3\n";
};

// `a_ini` empty writes no mod.ini for a.
void write_order(const fs::path& mods, const Order& o, const std::optional<std::string>& a_ini) {
    // Written in every case, so the folder exists and counts as a mod even without a mod.ini. An
    // absent `a_ini` skips the file, while an empty string makes an empty one.
    test::write_file(mods / "a" / "files" / "menu" / "x.bin", "x");
    if (a_ini) write_mod(mods, "a", *a_ini);
    write_mod(mods, "b", o.b);
    write_mod(mods, "c", o.c);
}

// Every mod.ini read back by python3's configparser, with its [mod] priority.
std::string python_priorities(const fs::path& mods) {
    // A second, independent reader checks that the written files are still valid ini. utf-8-sig
    // drops Charlie's byte order mark, and the section is looked up in lower case because
    // configparser tells "[Mod]" from "[mod]". The output is one line per folder, such as "b 4"; a
    // mod without a priority makes the script fail.
    const test::CommandOutput out = test::command_output(
        "python3 -c \"import configparser,sys,os\nfor m in sorted(os.listdir(sys.argv[1])):\n"
        "  c=configparser.ConfigParser(strict=False)\n"
        "  c.read(os.path.join(sys.argv[1],m,'mod.ini'),encoding='utf-8-sig')\n"
        "  s=[x for x in c.sections() if x.lower()=='mod'][0]\n  print(m,c[s]['priority'])\" '" +
        mods.string() + "'");
    EXPECT_EQ(out.status, 0);
    return out.out;
}

TEST(SettingsLoadOrder, MovingUpRaisesOnlyTheMovedMod) {
    Order o;
    SettingsRun run([&](const fs::path& data) { write_order(data / "mods", o, o.a); });
    SettingsScreen& s = run.open(5);
    cross_on(*run, s, "Bravo");
    // Taken after the mod's page is open and right before the move, so a difference later on comes
    // from the move alone.
    const unsigned generation = run->app().mods_generation();
    cross_on(*run, s, "Move up");
    // Bravo goes over Charlie, so it gets 3 + 1 = 4. Only the priority line is written anew, with
    // spaces around "="; the comment, the CRLF ends, the section's spelling and the other section
    // stay as they were.
    EXPECT_EQ(test::read_file(run.mods() / "b" / "mod.ini"),
              "; the second\r\n[Mod]\r\nname = Bravo\r\npriority = 4\r\n\r\n[other]\r\nkey = 1\r\n");
    EXPECT_EQ(test::read_file(run.mods() / "a" / "mod.ini"), o.a);
    EXPECT_EQ(test::read_file(run.mods() / "c" / "mod.ini"), o.c);
    EXPECT_NE(run->app().mods_generation(), generation);
    EXPECT_EQ(python_priorities(run.mods()), "a 1\nb 4\nc 3\n");
    // The list reads the new order back.
    run->frame(ScreenHarness::press(PadButton::Triangle));
    std::vector<std::string> mods;
    // The page also has rows for installing, folders and textures, so only the three mods are
    // picked out, in the order shown: 4, 3, 1.
    for (const std::string& l : labels(s))
        if (l == "Alpha" || l == "Bravo" || l == "Charlie") mods.push_back(l);
    EXPECT_EQ(mods, (std::vector<std::string>{"Bravo", "Charlie", "Alpha"}));
}

TEST(SettingsLoadOrder, MovingDownRaisesTheModBelowWhateverItsModIniHolds) {
    struct Case {
        const char* note;
        std::optional<std::string> before;
        std::string after;
    };
    // Moving Bravo down doesn't lower it; Alpha below it is raised to 2 + 1 = 3 instead, so only
    // Alpha's file changes. Alpha then ties with Charlie at 3. A missing or empty file becomes a
    // short new one, and a file without the section gets it in front of what it holds. The big one
    // has a comment line of 524288 characters, which has to survive whole.
    const Case cases[] = {
        {"as written", "[mod]\nname = Alpha\npriority = 1\n", "[mod]\nname = Alpha\npriority = 3\n"},
        {"missing", std::nullopt, "[mod]\npriority = 3\n"},
        {"empty", "", "[mod]\npriority = 3\n"},
        {"without a mod section", "[other]\nkey = value\n", "[mod]\npriority = 3\n[other]\nkey = value\n"},
        {"a big one", "[mod]\npriority = 1\n; " + std::string(1 << 19, 'x') + "\n",
         "[mod]\npriority = 3\n; " + std::string(1 << 19, 'x') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        Order o;
        SettingsRun run([&](const fs::path& data) { write_order(data / "mods", o, c.before); });
        SettingsScreen& s = run.open(5);
        cross_on(*run, s, "Bravo");
        cross_on(*run, s, "Move down");
        EXPECT_EQ(test::read_file(run.mods() / "a" / "mod.ini"), c.after);
        EXPECT_EQ(test::read_file(run.mods() / "b" / "mod.ini"), o.b);
        EXPECT_EQ(test::read_file(run.mods() / "c" / "mod.ini"), o.c);
        EXPECT_EQ(python_priorities(run.mods()), "a 3\nb 2\nc 3\n");
        EXPECT_FALSE(s.message_is_error());
    }
}

TEST(SettingsLoadOrder, AModIniThatCannotBeWrittenStopsWithItsPathAndNoRescan) {
    Order o;
    SettingsRun run([&](const fs::path& data) { write_order(data / "mods", o, o.a); });
    SettingsScreen& s = run.open(5);
    cross_on(*run, s, "Bravo");
    const fs::path ini = run.mods() / "b" / "mod.ini";
    Immutable locked(ini);
    // Without the lock the write would go through and the test would check the wrong thing, so it
    // stops here. The lock is declared after the run and so is destroyed before the run's folders
    // are.
    ASSERT_TRUE(locked.ok());
    const unsigned generation = run->app().mods_generation();
    cross_on(*run, s, "Move up");
    EXPECT_EQ(s.message(), "It could not be written: " + ini.string());
    EXPECT_TRUE(s.message_is_error());
    // An unchanged generation shows that the mods were not scanned again after the failed write.
    EXPECT_EQ(run->app().mods_generation(), generation);
    EXPECT_EQ(test::read_file(ini), o.b);
}

TEST(SettingsRemove, AsksWithKeepFocusedThenRemovesTheFolder) {
    SettingsRun run([](const fs::path& data) {
        write_mod(data / "mods", "b", "[mod]\nname = Bravo\n");
        test::write_file(data / "mods" / "b" / "files" / "menu" / "x.bin", "x");
        write_mod(data / "mods", "a", "[mod]\nname = Alpha\n");
    });
    SettingsScreen& s = run.open(5);
    cross_on(*run, s, "Bravo");
    cross_on(*run, s, "Remove");
    ASSERT_TRUE(s.question().open);
    EXPECT_EQ(s.question().title, "Remove Bravo?");
    // The path is shortened to the width of the panel, so the expected line goes through the same
    // function.
    EXPECT_EQ(s.question().lines,
              (std::vector<std::string>{"Its folder and everything in it is deleted:",
                                        torv::Ui::elide((run.mods() / "b").string(), 340)}));
    EXPECT_EQ(s.question().yes_label, "Remove");
    EXPECT_EQ(s.question().no_label, "Keep");
    EXPECT_FALSE(s.question().yes_focused);
    // Keep has the focus, so Cross changes nothing: the files stay and the mod's page stays open.
    run->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_TRUE(fs::exists(run.mods() / "b" / "files" / "menu" / "x.bin"));
    EXPECT_EQ(s.selected_mod(), "b");
    cross_on(*run, s, "Remove");
    // Left reaches the other button just as Right does in the other tests.
    run->frame(ScreenHarness::press(PadButton::Left));
    run->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_FALSE(fs::exists(run.mods() / "b"));
    EXPECT_EQ(s.message(), "Removed.");
    EXPECT_FALSE(s.message_is_error());
    // The page's mod is gone, so the screen falls back to the list, and the next frame shows it
    // without Bravo.
    EXPECT_EQ(s.selected_mod(), "");
    run->frame();
    EXPECT_EQ(row(s, "Bravo"), nullptr);
    EXPECT_NE(row(s, "Alpha"), nullptr);
}

TEST(SettingsRemove, AFolderThatCannotBeRemovedShowsTheSystemsMessage) {
    SettingsRun run([](const fs::path& data) {
        write_mod(data / "mods", "b", "[mod]\nname = Bravo\n");
        test::write_file(data / "mods" / "b" / "files" / "menu" / "x.bin", "x");
    });
    SettingsScreen& s = run.open(5);
    // The inner folder is locked, not the mod's own, so the removal fails on x.bin deep inside: an
    // entry can't be taken out of an immutable folder.
    Immutable locked(run.mods() / "b" / "files" / "menu");
    ASSERT_TRUE(locked.ok());
    focus_on(*run, s, "Bravo");
    // Square asks from the list itself, without opening the mod's page first.
    run->frame(ScreenHarness::press(PadButton::Square));
    ASSERT_TRUE(s.question().open);
    run->frame(ScreenHarness::press(PadButton::Right));
    run->frame(ScreenHarness::press(PadButton::Cross));
    // The message names the mod by its id, and the system's own text is looked up at run time
    // rather than written out, since it can differ between systems.
    EXPECT_EQ(s.message(), "cannot remove b: " + std::error_code(EPERM, std::generic_category()).message());
    EXPECT_TRUE(s.message_is_error());
    EXPECT_TRUE(fs::exists(run.mods() / "b" / "files" / "menu" / "x.bin"));
}

TEST(SettingsRemove, ALinkedModFolderGoesAsTheLink) {
    TempDir outside;
    test::write_file(outside / "target" / "mod.ini", "[mod]\nname = Linked\n");
    test::write_file(outside / "target" / "files" / "menu" / "keep.bin", "kept");
    SettingsRun run([&](const fs::path& data) {
        fs::create_directories(data / "mods");
        fs::create_directory_symlink(outside / "target", data / "mods" / "link");
    });
    SettingsScreen& s = run.open(5);
    cross_on(*run, s, "Linked");
    cross_on(*run, s, "Remove");
    run->frame(ScreenHarness::press(PadButton::Right));
    run->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_EQ(s.message(), "Removed.");
    // symlink_status looks at the link itself, so a link left behind would be noticed even if its
    // target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(run.mods() / "link")));
    EXPECT_EQ(test::read_file(outside / "target" / "files" / "menu" / "keep.bin"), "kept");
}

// A mod with makers and cars over a disc holding a car database.
std::vector<test::GameFile> database_files(const std::string& folder) {
    // The file's presence in the folder is what gives the App a car database; its content is a
    // filler. The folder's name differs between the two editions, and a run without this file has
    // a null db().
    return {{"specdb/" + folder + "/GENERIC_CAR.dbt", "not read here", false}};
}

void maker_mod(const fs::path& data) {
    write_mod(data / "mods", "m", "[mod]\nname = Makers\n");
    // Two makers and one car, so the page's counts cover both the plural and the singular. The
    // sections are empty; the tests look at counts, or put in statuses of their own.
    test::write_file(data / "mods" / "m" / "makers" / "apex.ini", "[maker]\n");
    test::write_file(data / "mods" / "m" / "makers" / "zeta.ini", "[maker]\n");
    test::write_file(data / "mods" / "m" / "cars" / "one.ini", "[car]\n");
}

TEST(SettingsModMakers, TheForelapEditionTakesNone) {
    SettingsRun run(maker_mod, {}, database_files("VX4_FORELAP"), true);
    ASSERT_NE(run->app().db(), nullptr);
    ASSERT_TRUE(run->app().db()->forelap());
    SettingsScreen& s = run.open(5);
    cross_on(*run, s, "Makers");
    // The counts are still shown with a reason beside them, so the player learns why the mod's
    // makers and cars don't appear.
    ASSERT_NE(row(s, "2 makers"), nullptr);
    EXPECT_EQ(row(s, "2 makers")->value, "Pistaro 4 Forelap takes no mod makers");
    ASSERT_NE(row(s, "1 car"), nullptr);
    EXPECT_EQ(row(s, "1 car")->value, "Pistaro 4 Forelap takes no mod cars");
}

TEST(SettingsModMakers, StatusesReadAsTheGameTakesThem) {
    SettingsRun run(maker_mod, {}, database_files("DB"));
    SettingsScreen& s = run.open(5);
    run->frame();
    db::SpecDb* db = run->app().db();
    ASSERT_NE(db, nullptr);
    ASSERT_FALSE(db->forelap());
    db::ModMakers* makers = db->mod_makers();
    ASSERT_NE(makers, nullptr);
    // The statuses are set by hand from here on, in place of what loading made of the nearly empty
    // files. That way each wording can be checked without building real makers.
    const std::string mine = (run.mods() / "m" / "makers" / "apex.ini").string();
    db::ModMakerDef other;
    // The same key is defined by another mod's file. The page compares this with the status of
    // `mine` and finds that "later" has taken the maker over.
    other.key = "APEX";
    other.mod = "later";
    other.path = (run.mods() / "later" / "makers" / "apex.ini").string();
    makers->defs = {other};
    // Each entry tries one rule: a replaced maker, a missing name that falls back to the key, a
    // failed one that shows its error and not its notes, another mod's entry that is left out, and
    // a plain one. ZETA has five notes: the first goes on its own row, w2 to w4 on rows without a
    // label, and w5 is dropped.
    makers->statuses = {
        {"m", mine, "APEX", "Apex Motor", "", {}},
        {"m", "zeta.ini", "ZETA", "", "", {"w1", "w2", "w3", "w4", "w5"}},
        {"m", "bad.ini", "BAD", "Bad", "no name given", {"ignored"}},
        {"n", "n.ini", "NOPE", "Not this mod's", "", {}},
        {"m", "fine.ini", "FINE", "Fine", "", {}},
    };
    db::ModCars* cars = db->mod_cars();
    ASSERT_NE(cars, nullptr);
    cars->statuses = {
        {"m", "one.ini", "one_car", "", "donor", "", {"slow"}},
        {"m", "two.ini", "two_car", "Two", "donor", "no donor car", {}},
    };
    cross_on(*run, s, "Makers");
    std::vector<std::pair<std::string, std::string>> shown;
    bool after_makers = false;
    for (const PageRow& r : s.rows().rows) {
        // Collecting starts at the makers' heading, so the Info rows above it stay out. The cars'
        // heading is of another kind and is passed over, which puts the cars' rows straight after
        // the makers'.
        if (r.label == "Its makers") after_makers = true;
        else if (after_makers && r.kind == PageRow::Kind::Info) shown.emplace_back(r.label, r.value);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Apex Motor", "replaced by later's"}, {"ZETA", "in the game; w1"}, {"", "w2"}, {"", "w3"}, {"", "w4"},
        {"Bad", "no name given"},            {"Fine", "in the game"},      {"one_car", "in the game; slow"},
        {"Two", "no donor car"},
    };
    EXPECT_EQ(shown, expected);
    EXPECT_NE(row(s, "Its cars"), nullptr);
}

TEST(SettingsModMakers, WithoutADatabaseOrSwitchedOff) {
    SettingsRun run(maker_mod);
    ASSERT_EQ(run->app().db(), nullptr);
    SettingsScreen& s = run.open(5);
    cross_on(*run, s, "Makers");
    EXPECT_EQ(row(s, "2 makers")->value, "the disc's car database is not read");
    EXPECT_EQ(row(s, "1 car")->value, "the disc's car database is not read");
    ASSERT_EQ(focused(s), "In the game");
    // Switching the mod off changes both texts, though the database is still missing: "not used"
    // comes before that reason.
    run->frame(ScreenHarness::press(PadButton::Right));
    ASSERT_FALSE(run->app().vfs()->mods()->front().enabled);
    run->frame();
    EXPECT_EQ(row(s, "2 makers")->value, "not used");
    EXPECT_EQ(row(s, "1 car")->value, "not used");
}

TEST(SettingsFolders, ShowInAScriptedRunOnlySaysSo) {
    SettingsRun run;
    SettingsScreen& s = run.open(5);
    cross_on(*run, s, "Mods folder");
    // Cross tells the path in the message and opens no window, so the test can run where there is
    // no desktop.
    EXPECT_EQ(s.message(), "(not opened in a scripted run) " + run->app().data_dir() + "mods");
    EXPECT_FALSE(s.message_is_error());
}

TEST(SettingsFolders, AFolderPickerThatFailsSaysSo) {
    SettingsRun run;
    SettingsScreen& s = run.open(1);
    std::vector<torv::platform::FolderPick> picks = {{2, std::nullopt}};
    // The screen asks this function for an answer in its frames; nothing means that none has come
    // yet. The list is captured by reference, so the test can put in a second answer further down.
    s.set_folder_picks([&picks]() -> std::optional<torv::platform::FolderPick> {
        if (picks.empty()) return std::nullopt;
        torv::platform::FolderPick pick = picks.back();
        picks.pop_back();
        return pick;
    });
    run->frame();
    EXPECT_EQ(s.message(), "A folder picker could not be shown");
    EXPECT_TRUE(s.message_is_error());
    // A chosen folder becomes the music folder.
    TempDir music;
    picks = {{torv::platform::kFolderChosen, music.path().string()}};
    run->frame();
    EXPECT_EQ(run->app().music_folder_chosen(), true);
}

TEST(SettingsFolders, TheSaveFolderMessages) {
    SettingsRun run;
    SettingsScreen& s = run.open(4);
    TempDir fresh, used;
    // A "memorycard" folder with something in it is what marks a folder as already used, and it
    // gives the second message instead of the first.
    test::write_file(used / "memorycard" / "card.txt", "x");
    s.use_save_folder(run->app(), fresh.path().string());
    EXPECT_EQ(s.message(), "Games, replays and photos are kept there now: " + run->app().save_dir());
    // The path was passed without a slash at its end, and the App adds one.
    EXPECT_EQ(run->app().save_dir(), fresh.path().string() + "/");
    s.use_save_folder(run->app(), used.path().string());
    EXPECT_EQ(s.message(), "The games already there are used: " + run->app().save_dir());
    EXPECT_FALSE(s.message_is_error());
    // The data folder is named in words in the message, not by its path.
    s.use_save_folder(run->app(), run->app().data_dir());
    EXPECT_EQ(s.message(), "Games, replays and photos are kept there now: the data folder");
}

} // namespace
} // namespace kelv
