/*
 * Checks that pushes and pops on an App are queued and take effect in apply_screen_changes, and
 * that screens can be made by name from a table. Stub screens write a line to a shared log when
 * they are made and dropped, which makes the order of their lifetimes visible.
 */
#include "game/app/app.h"

#include <gtest/gtest.h>

using kelv::App;
using kelv::Screen;

namespace {

struct Log {
    std::vector<std::string> lines;
};

// Holds a reference to the log and writes to it in its destructor, so the log has to outlive the
// screen. The tests that push screens therefore declare the Log before the App.
class TestScreen : public Screen {
public:
    TestScreen(Log& log, std::string name, std::function<void(App&)> on_update = {})
        : log_(log), name_(std::move(name)), on_update_(std::move(on_update)) {
        log_.lines.push_back("make " + name_);
    }
    ~TestScreen() override { log_.lines.push_back("drop " + name_); }
    void update(App& app, double) override {
        if (on_update_) on_update_(app);
    }
    void render(App&, torv::Ui&) override {}

private:
    Log& log_;
    std::string name_;
    std::function<void(App&)> on_update_;
};

} // namespace

TEST(ScreenStack, PopAndPushInOneUpdate) {
    Log log;
    App app;
    app.push(std::make_unique<TestScreen>(log, "a"));
    app.apply_screen_changes();
    ASSERT_EQ(app.screen_count(), 1u);
    app.top()->update(app, 0); // nothing queued by a
    app.pop();
    // When b is updated it queues its own removal and a successor, while it is still the top
    // screen and its function is still running.
    app.push(std::make_unique<TestScreen>(log, "b", [&log](App& a) {
        a.pop();
        a.push(std::make_unique<TestScreen>(log, "c"));
    }));
    app.apply_screen_changes();
    // Clears the lines of the setup, so that only the replacement of b is compared.
    log.lines.clear();
    app.top()->update(app, 0);
    EXPECT_EQ(app.screen_count(), 1u); // nothing changes during the update
    app.apply_screen_changes();
    ASSERT_EQ(app.screen_count(), 1u);
    // The successor was made before the popped screen went away.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"make c", "drop b"}));
}

TEST(ScreenStack, ExtraPopsEmptyTheStack) {
    Log log;
    App app;
    app.push(std::make_unique<TestScreen>(log, "only"));
    app.apply_screen_changes();
    app.pop();
    // One pop more than there are screens: the stack just ends up empty and top gives null.
    app.pop();
    app.apply_screen_changes();
    EXPECT_EQ(app.screen_count(), 0u);
    EXPECT_EQ(app.top(), nullptr);
    // The extra pop is not kept for a later screen.
    app.push(std::make_unique<TestScreen>(log, "next"));
    app.apply_screen_changes();
    EXPECT_EQ(app.screen_count(), 1u);
}

TEST(ScreenStack, ScreensAreMadeByName) {
    App app;
    EXPECT_EQ(app.make_screen("hub"), nullptr); // no table
    Log log;
    std::vector<std::string> asked;
    // The function records the arguments it was given, which shows that path, page and flag arrive
    // unchanged. The screen made below is not pushed, so it is dropped at the end of its
    // statement.
    app.set_screens({{"hub", [&](App&, const kelv::ScreenArgs& args) -> kelv::ScreenPtr {
                          asked.push_back(args.path + "|" + std::to_string(args.page) + "|" + (args.flag ? "flag" : ""));
                          return std::make_unique<TestScreen>(log, "hub");
                      }}});
    EXPECT_NE(app.make_screen("hub", {.path = "p", .page = 5, .flag = true}), nullptr);
    EXPECT_EQ(app.make_screen("nosuch"), nullptr);
    // One entry only: the unknown name gave null without calling the function.
    EXPECT_EQ(asked, (std::vector<std::string>{"p|5|flag"}));
}
