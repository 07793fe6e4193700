#include "game/app/app.h"

#include <gtest/gtest.h>

using kelv::App;
using kelv::Screen;

namespace {

struct Log {
    std::vector<std::string> lines;
};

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
    ASSERT_EQ(app.screens.size(), 1u);
    app.top()->update(app, 0); // nothing queued by a
    app.screens.back() = std::make_unique<TestScreen>(log, "b", [&log](App& a) {
        a.pop();
        a.push(std::make_unique<TestScreen>(log, "c"));
    });
    log.lines.clear();
    app.top()->update(app, 0);
    EXPECT_EQ(app.screens.size(), 1u); // nothing changes during the update
    app.apply_screen_changes();
    ASSERT_EQ(app.screens.size(), 1u);
    // The successor was made before the popped screen went away.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"make c", "drop b"}));
}

TEST(ScreenStack, ExtraPopsEmptyTheStack) {
    Log log;
    App app;
    app.push(std::make_unique<TestScreen>(log, "only"));
    app.apply_screen_changes();
    app.pop();
    app.pop();
    app.apply_screen_changes();
    EXPECT_TRUE(app.screens.empty());
    EXPECT_EQ(app.pops, 0);
    EXPECT_EQ(app.top(), nullptr);
}
