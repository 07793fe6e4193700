// The update dialog over a screen of the App's stack on a windowless, scripted App driven by
// the screen harness: when it opens by itself, what it draws, and how its buttons, the pad
// and the pointer close it.

#include "game/app/updates.h"

#include "game/app/app.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace kelv {
namespace {

using test::ScreenHarness;
using torv::PadButton;
namespace fs = std::filesystem;

// A screen that counts its updates; whether the dialog may open over it is the test's choice.
class Counting final : public Screen {
public:
    // The flag is fixed at construction and is the screen's whole answer to update_prompts, so a
    // test picks "may open by itself" or "may not" once per run.
    explicit Counting(bool prompts) : prompts_(prompts) {}
    void update(App&, double) override { ++updates; }
    void render(App&, torv::Ui& ui) override { ui.text(10, 10, "counting", torv::colors::kText); }
    bool update_prompts() const override { return prompts_; }
    int updates = 0;

private:
    bool prompts_;
};

ScreenTable no_screens() { return {}; }

// One App run over a single Counting screen. updates() is reached through a free function and its
// state outlives the run, so what the constructor sets there the destructor has to put back. The
// screen pointer does not own: ownership went to the harness with open.
struct DialogRun {
    std::unique_ptr<ScreenHarness> h;
    Counting* screen = nullptr;

    // The text in online goes under the [online] heading as it stands, so pass whole "key = value"
    // lines, each with its line break. The asset name is set before the harness is built, so it is
    // in place while the App starts.
    explicit DialogRun(const std::string& online, bool prompts = true, const std::string& asset = "") {
        updates().set_release_asset(asset);
        h = std::make_unique<ScreenHarness>(
            std::vector<std::string>{},
            [&online](const fs::path& data) { test::write_file(data / "config.ini", "[online]\n" + online); },
            &no_screens);
        screen = &h->open(std::make_unique<Counting>(prompts));
    }
    // Without this a test's asset name would stay set for the tests that run after it in the same
    // process.
    ~DialogRun() { updates().set_release_asset(net::this_release_asset()); }
    ScreenHarness& operator*() { return *h; }
    ScreenHarness* operator->() { return h.get(); }
    bool has_text(const std::string& s) const { return h->text(s) != nullptr; }
    // The result points into the harness's draw log, so read its position before the log changes,
    // and look the button up again after drawing more frames.
    const torv::UiDraw* button(const std::string& label) const {
        for (const torv::UiDraw& d : h->log)
            if (d.kind == torv::UiDraw::Kind::Button && d.text == label) return &d;
        return nullptr;
    }
    // Frames without input until the dialog is open; the number of frames it took.
    int open_within(int frames) {
        // The look comes before each frame, so a dialog that is already open draws nothing more
        // and gives 1. With -1 for "not open in time", callers test for a result above 0.
        for (int i = 1; i <= frames; ++i) {
            if (updates().is_open()) return i;
            h->frame();
        }
        return updates().is_open() ? frames : -1;
    }
};

// Sets held and leaves pressed alone: a button still down from an earlier frame, not a new press.
ScreenHarness::Input held(PadButton b) {
    ScreenHarness::Input in;
    in.menu.held = torv::pad_bit(b);
    return in;
}

TEST(UpdateDialog, OpensOverAnAllowingScreenAfterTheFirstFrameAndLogsIt) {
    test::LogCapture log;
    DialogRun run("update_latest = 0.2.0\n");
    ASSERT_TRUE(run->up());
    // The harness drew one frame when it opened the screen: not open then.
    EXPECT_TRUE(updates().due());
    EXPECT_GT(run.open_within(5), 0);
    // One frame from the harness and two from open_within make 3, while the log line names the
    // frame in which the dialog opened as 2.
    EXPECT_EQ(run->app().frames(), 3);
    EXPECT_TRUE(log.contains("Update dialog: update available (frame 2)"));
    // open_within stops as soon as the dialog is open, so one more frame is drawn before the texts
    // and buttons are looked for.
    run->frame();
    EXPECT_TRUE(run.has_text("Update available"));
    EXPECT_TRUE(run.has_text("Kelvara 0.2.0 is available. You have 0.1.0."));
    EXPECT_NE(run.button("Download update"), nullptr);
    EXPECT_NE(run.button("Later"), nullptr);
    // The screen under it is drawn but not updated.
    EXPECT_TRUE(run.has_text("counting"));
    // A press is sent along with the frame, so an unchanged count shows that the screen gets no
    // update even when there is input.
    const int before = run.screen->updates;
    run->frame(ScreenHarness::press(PadButton::Down));
    EXPECT_EQ(run.screen->updates, before);
}

// Ten frames are well beyond the two that were enough over an allowing screen. The prompt stays
// due all the while: the screen holds it back but does not use it up.
TEST(UpdateDialog, NeverOpensByItselfOverAScreenThatDoesNotAllowIt) {
    DialogRun run("update_latest = 0.2.0\n", false);
    for (int i = 0; i < 10; ++i) run->frame();
    EXPECT_FALSE(updates().is_open());
    EXPECT_TRUE(updates().due());
    // The settings page's request opens it anywhere.
    updates().open_dialog();
    run->frame();
    EXPECT_TRUE(run.has_text("Update available"));
}

// The button that closes the dialog stays latched until it is let go. The held frame keeps the
// latch and the frame without input clears it, yet the screen's count is still the old one after
// both. The next frame raises it by one, so the screen gets no update from a frame in which Cross
// was down.
TEST(UpdateDialog, LaterWithCrossRemembersAndTheCrossNeverReachesTheScreen) {
    DialogRun run("update_latest = 0.2.0\n");
    ASSERT_GT(run.open_within(5), 0);
    const int before = run.screen->updates;
    run->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(updates().selection(), Updates::kLater);
    run->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_FALSE(updates().is_open());
    EXPECT_TRUE(updates().latched());
    // The version goes into the config, not just a yes or no, and the whole config is printed if
    // the line is absent.
    EXPECT_NE(run->config().find("update_dismissed = 0.2.0"), std::string::npos) << run->config();
    run->frame(held(PadButton::Cross));
    EXPECT_TRUE(updates().latched());
    run->frame();
    EXPECT_FALSE(updates().latched());
    EXPECT_EQ(run.screen->updates, before);
    run->frame();
    EXPECT_EQ(run.screen->updates, before + 1);
    // Dismissed: it does not open again this run.
    for (int i = 0; i < 5; ++i) run->frame();
    EXPECT_FALSE(updates().is_open());
}

// Triangle needs no move to "Later" first and leaves the same line in the config as that button
// does.
TEST(UpdateDialog, TriangleClosesAndRemembers) {
    DialogRun run("update_latest = 0.3.0\n");
    ASSERT_GT(run.open_within(5), 0);
    run->frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_FALSE(updates().is_open());
    EXPECT_NE(run->config().find("update_dismissed = 0.3.0"), std::string::npos);
}

TEST(UpdateDialog, TheDownloadButtonClosesWithoutRememberingAndAScriptedRunOpensNoBrowser) {
    test::LogCapture log;
    DialogRun run("update_latest = 0.2.0\nupdate_url = https://srv/get\n");
    ASSERT_GT(run.open_within(5), 0);
    // The dialog opens with the download button chosen, so Cross alone is enough to press it.
    EXPECT_EQ(updates().selection(), Updates::kDownload);
    run->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_FALSE(updates().is_open());
    EXPECT_TRUE(updates().latched());
    EXPECT_TRUE(log.contains("Scripted run: not opening https://srv/get"));
    EXPECT_FALSE(log.contains("Opened "));
    // Choosing the download is no refusal, so no dismissed version may be written to the config.
    EXPECT_EQ(run->config().find("update_dismissed"), std::string::npos);
}

TEST(UpdateDialog, EqualLinksDrawNoReleaseNotesAndDownDoesNothing) {
    DialogRun run("update_latest = 0.2.0\nupdate_url = https://srv/r/download/v2/{asset}\n");
    ASSERT_GT(run.open_within(5), 0);
    run->frame(ScreenHarness::press(PadButton::Down));
    EXPECT_EQ(updates().selection(), Updates::kDownload);
    EXPECT_FALSE(run.has_text("Release notes"));
}

TEST(UpdateDialog, AClickOnReleaseNotesOpensThemAndKeepsTheDialog) {
    test::LogCapture log;
    // The address is the same as in the test above. The asset name is what differs in the setup,
    // and with it the release notes get a link of their own.
    DialogRun run("update_latest = 0.2.0\nupdate_url = https://srv/r/download/v2/{asset}\n", true, "kelv-android.apk");
    ASSERT_GT(run.open_within(5), 0);
    run->frame();
    const torv::UiDraw* notes = run->text("Release notes");
    ASSERT_NE(notes, nullptr);
    run->frame(ScreenHarness::pointer({ScreenHarness::tap(notes->x + 4, notes->y)}));
    EXPECT_TRUE(updates().is_open());
    EXPECT_EQ(updates().selection(), Updates::kNotes);
    EXPECT_TRUE(log.contains("Scripted run: not opening https://srv/r"));
    // Up goes back to the download button; Down to the notes again.
    run->frame(ScreenHarness::press(PadButton::Up));
    EXPECT_EQ(updates().selection(), Updates::kDownload);
    run->frame(ScreenHarness::press(PadButton::Down));
    EXPECT_EQ(updates().selection(), Updates::kNotes);
    // A tap on "Later" closes it, remembering.
    run->frame();
    // Searched for after a fresh frame, and tapped a little in from its corner so that the point
    // lies inside the button.
    const torv::UiDraw* later = run.button("Later");
    ASSERT_NE(later, nullptr);
    run->frame(ScreenHarness::pointer({ScreenHarness::tap(later->x + 2, later->y + 2)}));
    EXPECT_FALSE(updates().is_open());
    EXPECT_NE(run->config().find("update_dismissed = 0.2.0"), std::string::npos);
}

TEST(UpdateDialog, ANewerMinimumWithoutALatestNeedsAnUpdate) {
    DialogRun run("update_min_online = 0.2.5\n");
    ASSERT_GT(run.open_within(5), 0);
    run->frame();
    EXPECT_TRUE(run.has_text("Update required to play online"));
    std::string body;
    // A sentence may be drawn as several texts when it is broken into lines. Joining them all with
    // spaces lets the search find it wherever the break falls.
    for (const std::string& t : run->texts()) body += t + " ";
    EXPECT_NE(body.find("Online play needs Kelvara 0.2.5 or newer."), std::string::npos) << body;
    EXPECT_NE(body.find("You have 0.1.0."), std::string::npos) << body;
    EXPECT_EQ(updates().badge_text(), "Update required for online");
}

// Both versions equal the running 0.1.0, and equal is not newer. Even the explicit request, which
// does open the dialog over a screen that forbids prompts, has nothing to show.
TEST(UpdateDialog, NothingToOfferOpensNothing) {
    DialogRun run("update_latest = 0.1.0\nupdate_min_online = 0.1.0\n");
    for (int i = 0; i < 5; ++i) run->frame();
    updates().open_dialog();
    run->frame();
    EXPECT_FALSE(updates().is_open());
    EXPECT_FALSE(run.has_text("Update available"));
}

TEST(UpdateCheck, AScriptedRunAsksAtLaunchOnlyWhenTheVariableBeginsWithOne) {
    // Atomic so that the count holds if the transport is called from another thread, which the
    // waiting loop further down allows for.
    std::atomic<int> queries{0};
    // Set before either run starts, because the question is asked at launch. The lambda refers to
    // the local counter, so it must be taken out again before the test returns.
    updates().set_transport([&queries](const net::VersionCheck::Query&, const std::atomic<bool>&) {
        ++queries;
        net::VersionResult r;
        r.ok = true;
        r.latest = {0, 4, 0, {}};
        return r;
    });
    {
        // Declared before the run, so the variable is set when the App launches and is restored
        // after the App is gone.
        test::ScopedEnv env("KELV_UPDATE_CHECK", "0");
        DialogRun run("server = srv\n");
        for (int i = 0; i < 3; ++i) run->frame();
        EXPECT_EQ(queries, 0);
    }
    {
        test::ScopedEnv env("KELV_UPDATE_CHECK", "1yes");
        DialogRun run("server = srv\n");
        // Waits for the answer for at most 200 rounds of 2 ms or more, about 0.4 s, and leaves as
        // soon as the state is no longer checking.
        for (int i = 0; i < 200 && updates().state() == Updates::State::checking; ++i) {
            run->frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(queries, 1);
        EXPECT_EQ(updates().latest().number(), "0.4.0");
        // The fetched version is written under the same key the other tests put in the config by
        // hand, and the dialog then opens from it in the usual way.
        EXPECT_NE(run->config().find("update_latest = 0.4.0"), std::string::npos);
        EXPECT_GT(run.open_within(5), 0);
    }
    updates().set_transport({});
}

} // namespace
} // namespace kelv
