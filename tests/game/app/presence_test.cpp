/*
 * Checks how the settings, the screens and the clock decide what the presence client shows. The
 * settings cases run startup and apply against a real App, then read the client's state and the
 * status text. The screen case pushes stub screens, applies the queued changes and turns the text
 * the App collects into an activity. The frame case replaces both clocks, and the last case covers
 * a course title cache that reloads when its key changes.
 */
#include "game/app/presence.h"

#include "game/app/app.h"

#include <gtest/gtest.h>

#include <stdexcept>

using kelv::App;
using kelv::Presence;
using kelv::net::PresenceText;

namespace {

// With a text it fills out and returns true. With nullopt it returns false and leaves out
// untouched, so the App goes on to the screen below.
class Answering : public kelv::Screen {
public:
    explicit Answering(std::optional<PresenceText> text) : text_(std::move(text)) {}
    void update(App&, double) override {}
    void render(App&, torv::Ui&) override {}
    bool presence(App&, PresenceText& out) override {
        if (!text_) return false;
        out = *text_;
        return true;
    }

private:
    std::optional<PresenceText> text_;
};

struct StatusCase {
    std::string note;
    std::string value;
    bool enabled;
};

class PresenceStatus : public testing::TestWithParam<StatusCase> {};

// Only the word "on" enables presence, whatever its case; "1", "true" and "yes" leave it off.
TEST_P(PresenceStatus, OnlyOnInAnyCaseEnables) {
    App app;
    app.settings().set("discord", "status", GetParam().value);
    EXPECT_EQ(Presence::enabled(app), GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(Values, PresenceStatus,
                         testing::Values(StatusCase{"On", "On", true}, StatusCase{"on", "on", true},
                                         StatusCase{"yes", "yes", false}, StatusCase{"one", "1", false},
                                         StatusCase{"true", "true", false}, StatusCase{"off", "off", false}),
                         [](const auto& info) { return info.param.note; });

TEST(Presence, MissingIdentifierKeepsTheClientStopped) {
    App app;
    app.settings().set("discord", "status", "on");
    Presence p;
    p.startup(app, true);
    EXPECT_FALSE(p.client.running());
    EXPECT_EQ(p.status_text(app), "not available in this version");
    // The spaces around 42 are trimmed by app_id, so a padded value from a hand-edited file still
    // counts as an identifier.
    app.settings().set("discord", "app_id", "  42 ");
    EXPECT_EQ(Presence::app_id(app), "42");
    // Changing a setting does not start or stop the client by itself; apply has to read the
    // settings again.
    p.apply(app);
    EXPECT_TRUE(p.client.running());
    EXPECT_EQ(p.status_text(app), p.client.status());
    app.settings().set("discord", "status", "off");
    p.apply(app);
    EXPECT_FALSE(p.client.running());
    EXPECT_EQ(p.status_text(app), "off");
}

TEST(Presence, NotAllowedNeverStarts) {
    App app;
    app.settings().set("discord", "status", "on");
    app.settings().set("discord", "app_id", "42");
    Presence p;
    p.startup(app, false);
    EXPECT_FALSE(p.client.running());
}

TEST(Presence, ActivityFromTheScreens) {
    App app;
    EXPECT_FALSE([&] {
        PresenceText t;
        return app.screen_presence(t);
    }());
    // An empty text gives the menu wording, and the second argument passes through as the start
    // time.
    auto none = Presence::activity(PresenceText{}, 99);
    EXPECT_EQ(none.details, "In the menus");
    EXPECT_EQ(none.state, "");
    EXPECT_EQ(none.start, 99);
    EXPECT_EQ(none.large_image, "logo");
    EXPECT_EQ(none.large_text, "Kelvara 0.1.0");
    EXPECT_EQ(none.party_size, 0);

    // The top screen that answers wins; one below it is not asked.
    app.push(std::make_unique<Answering>(PresenceText{"Racing", "Lap 1", 1, 4}));
    // This screen lies on top but declines, so the answer has to come from the one under it.
    app.push(std::make_unique<Answering>(std::nullopt));
    app.apply_screen_changes();
    PresenceText t;
    ASSERT_TRUE(app.screen_presence(t));
    EXPECT_EQ(t.details, "Racing");
    auto a = Presence::activity(t, 5);
    EXPECT_EQ(a.state, "Lap 1");
    EXPECT_EQ(a.party_max, 4);
}

TEST(Presence, FrameOncePerSecondAndStartFollowsTheDisc) {
    Presence p;
    double ticks = 10.0;
    std::int64_t now = 1000;
    // Two separate clocks: ticks decides when a frame is due, now supplies the start stamp.
    p.ticks = [&] { return ticks; };
    p.now = [&] { return now; };
    p.available = true;
    p.apply(true, "42", "disc-a");
    EXPECT_EQ(p.started, 1000);
    int asked = 0;
    auto ask = [&](PresenceText&) { ++asked; };
    p.frame("disc-a", ask);
    // 10.9 is only 0.9 s after the first frame, so nothing is asked; at 11.0 the full second has
    // passed.
    ticks = 10.9;
    p.frame("disc-a", ask);
    EXPECT_EQ(asked, 1);
    ticks = 11.0;
    now = 1050;
    p.frame("disc-a", ask); // the same disc keeps its start
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(p.started, 1000);
    ticks = 12.0;
    p.frame("disc-b", ask); // another disc restarts it
    EXPECT_EQ(p.started, 1050);
    EXPECT_EQ(p.disc_key, "disc-b");
    // Applying again while running keeps the start.
    now = 2000;
    p.apply(true, "42", "disc-b");
    EXPECT_EQ(p.started, 1050);
    // Zero makes the next frame due at once, so an applied change does not wait out the second.
    EXPECT_EQ(p.next_frame, 0);
    p.shutdown();
    EXPECT_FALSE(p.client.running());
    EXPECT_EQ(p.client.status(), "Off");
}

TEST(CourseTitles, CodesTitlesAndDiscChanges) {
    kelv::CourseTitles titles;
    int asked = 0;
    auto first = [&] {
        ++asked;
        // C01 stands twice and the later entry wins; C02 has an empty title, so its code is shown
        // instead.
        return std::vector<kelv::db::CourseEntry>{{1, "C01", "Ridge"}, {2, "C02", ""}, {3, "C01", "Ridge II"}};
    };
    EXPECT_EQ(titles.title("a", first, "C01"), "Ridge II");
    EXPECT_EQ(titles.title("a", first, "C02"), "C02");
    EXPECT_EQ(titles.title("a", first, "ZZZ"), "ZZZ");
    EXPECT_EQ(asked, 1);
    auto broken = []() -> std::vector<kelv::db::CourseEntry> { throw std::runtime_error("bad table"); };
    // A loader that throws leaves the code as the title, and that empty result is cached under "b"
    // like any other.
    EXPECT_EQ(titles.title("b", broken, "C01"), "C01");
    EXPECT_EQ(titles.title("b", first, "C01"), "C01"); // kept until the key changes
    EXPECT_EQ(titles.title("c", first, "C01"), "Ridge II");
}

} // namespace
