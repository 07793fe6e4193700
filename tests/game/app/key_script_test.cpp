/*
 * Checks the key scripts that play input into App without a person. load_keys splits a script into
 * tokens and opens nested files, then each call of scripted_keys() plays one frame and returns
 * player 1's pad. Everything else a token does is left in App for the tests to read: the second
 * pad, held controls, pointer actions, a dropped disc, a picture name or the quit flag. Since
 * every call uses up a frame, the number and order of calls decide which token is being played.
 */
#include "game/app/app.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using kelv::App;
using torv::PadButton;

namespace {

// The buttons of player 1's scripted pad for each of the first `count` frames.
std::vector<std::uint16_t> run(App& app, int count) {
    // Frames played here are gone: a later call of scripted_keys() goes on from the frame after
    // the last one.
    std::vector<std::uint16_t> out;
    for (int i = 0; i < count; ++i) out.push_back(app.scripted_keys().buttons);
    return out;
}

} // namespace

TEST(KeyScript, ParsesTokens) {
    // Names are trimmed and put in lower case, empty items vanish, and a line end separates tokens
    // as a comma does. What follows drop: or type: keeps its case and inner blanks.
    EXPECT_EQ(App::parse_key_script(" Down , ,CROSS # a comment, ignored\nwait60,drop:/A/B.iso,type:Hello World"),
              (std::vector<std::string>{"down", "cross", "wait60", "drop:/A/B.iso", "type:Hello World"}));
    EXPECT_TRUE(App::parse_key_script("").empty());
    // Parsing leaves a file token as it is. Opening the file is left to load_keys.
    EXPECT_EQ(App::parse_key_script("@Keys.txt"), (std::vector<std::string>{"@Keys.txt"}));
}

TEST(KeyScript, PressesOnTheirFrames) {
    App app;
    app.load_keys("down,down,cross,wait60,right", 0);
    auto frames = run(app, 90);
    const auto down = torv::pad_bit(PadButton::Down), cross = torv::pad_bit(PadButton::Cross),
               right = torv::pad_bit(PadButton::Right);
    for (int f = 1; f <= 90; ++f) {
        std::uint16_t want = 0;
        // A press takes 8 frames, 2 down and 6 up, so keys start at frames 1, 9 and 17. The wait
        // covers frames 25 to 84, and right starts at 85.
        if (f == 1 || f == 2 || f == 9 || f == 10) want = down;
        if (f == 17 || f == 18) want = cross;
        if (f == 85 || f == 86) want = right; // 24 frames of presses, 60 of waiting
        EXPECT_EQ(frames[f - 1], want) << "frame " << f;
    }
}

TEST(KeyScript, ChordsAndSecondPlayer) {
    App app;
    app.load_keys("select+start,p2:l1", 0);
    auto p = app.scripted_keys();
    EXPECT_TRUE(p.is_down(PadButton::Select));
    EXPECT_TRUE(p.is_down(PadButton::Start));
    // With the call above, these 7 frames finish the chord's 8. The next call is the first frame
    // of the second player's key.
    run(app, 7);
    p = app.scripted_keys();
    EXPECT_EQ(p.buttons, 0);
    EXPECT_TRUE(app.pad2.is_down(PadButton::L1));
}

TEST(KeyScript, HeldControlsTakeNoFrame) {
    App app;
    app.load_keys("gas=1,steer=-0.3,wait120,release,gas2=0.5,l12=1,l1=1,nosuch=1", 0);
    // Both assignments and the first waiting frame happen in this one call. The 119 that follow
    // complete the wait, and the next call runs release and every assignment after it.
    app.scripted_keys();
    EXPECT_EQ(app.held[0].throttle, 1.0f);
    EXPECT_FLOAT_EQ(app.held[0].steer, -0.3f);
    run(app, 119);
    EXPECT_EQ(app.held[0].throttle, 1.0f);
    app.scripted_keys();
    EXPECT_EQ(app.held[0].throttle, 0.0f);
    EXPECT_EQ(app.held[1].throttle, 0.5f);
    // A trailing 2 names the second player, so l12 is l1 for player 2. The unknown nosuch changes
    // nothing.
    EXPECT_EQ(app.held[1].buttons, torv::pad_bit(PadButton::L1));
    EXPECT_EQ(app.held[0].buttons, torv::pad_bit(PadButton::L1));
}

TEST(KeyScript, WaitsAndPictures) {
    App app;
    app.load_keys("wait0,wait1,wait3,shot:a=b,quit", 0);
    // wait0 still takes a frame, as wait1 does.
    run(app, 5); // 1 + 1 + 3 frames
    EXPECT_FALSE(app.quit);
    app.scripted_keys();
    EXPECT_EQ(app.shot_name, "a=b");
    EXPECT_EQ(app.held[0].throttle, 0.0f); // a picture name, not an assignment
    EXPECT_FALSE(app.quit);
    app.scripted_keys();
    EXPECT_TRUE(app.quit);
}

TEST(KeyScript, MouseTokensQueuePointerActions) {
    App app;
    EXPECT_TRUE(app.pointer_token("click:10:20"));
    EXPECT_TRUE(app.pointer_token("drag:1:2:3:4"));
    EXPECT_TRUE(app.pointer_token("wheel:-2:5:6"));
    EXPECT_FALSE(app.pointer_token("click:1"));
    EXPECT_FALSE(app.pointer_token("tap:1:2"));
    // Three of the five tokens were accepted, and the drag queued two actions: 1 + 2 + 1 = 4.
    // Index 2 is therefore the end of the drag, which also carries its start.
    ASSERT_EQ(app.scripted_actions.size(), 4u);
    EXPECT_EQ(app.scripted_actions[0].kind, torv::PointerInput::Action::Tap);
    EXPECT_EQ(app.scripted_actions[0].x, 10);
    EXPECT_EQ(app.scripted_actions[2].kind, torv::PointerInput::Action::DragEnd);
    EXPECT_EQ(app.scripted_actions[2].start_x, 1);
    EXPECT_EQ(app.scripted_actions[2].x, 3);
    EXPECT_EQ(app.scripted_actions[3].amount, -2);
}

TEST(KeyScript, FilesNestAndStop) {
    kelv::test::TempDir dir;
    // The comma inside the comment does not separate tokens, and the comment ends with its line,
    // so cross is still read.
    kelv::test::write_file(dir / "a.txt", "down # comment, not a key\ncross,@" + (dir / "b.txt").string());
    kelv::test::write_file(dir / "b.txt", "right");
    App app;
    app.load_keys("@" + (dir / "a.txt").string(), 0);
    EXPECT_EQ(app.keys, (std::vector<std::string>{"down", "cross", "right"}));

    // A file that includes itself stops after eight levels.
    kelv::test::write_file(dir / "self.txt", "up,@" + (dir / "self.txt").string());
    App looping;
    looping.load_keys("@" + (dir / "self.txt").string(), 0);
    EXPECT_EQ(looping.keys.size(), 8u);
}

TEST(KeyScript, DroppedFileBecomesAPendingDisc) {
    App app;
    app.mutex = SDL_CreateMutex();
    app.load_keys("drop:/mods/car.ZIP,drop:/discs/game.iso", 0);
    app.scripted_keys();
    // The upper-case ending is still taken for a mod archive. Each drop uses a call of its own, so
    // the disc is not pending yet.
    EXPECT_EQ(app.dropped_mod, ""); // no disc open: a mod archive is ignored
    app.scripted_keys();
    EXPECT_EQ(app.pending_disc, "/discs/game.iso");
}

namespace {

// Records text input events as the app delivers them. Each text is copied into a string, so it
// outlives the event.
class TextScreen : public kelv::Screen {
public:
    std::vector<std::string> typed;
    void update(App&, double) override {}
    void render(App&, torv::Ui&) override {}
    void on_event(App&, const SDL_Event& e) override {
        if (e.type == SDL_EVENT_TEXT_INPUT) typed.emplace_back(e.text.text);
    }
};

} // namespace

TEST(KeyScript, TypedTextReachesTheScreen) {
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "text.txt", "  line one\\nline two \n");
    App app;
    auto screen = std::make_unique<TextScreen>();
    // The app owns the screen after push. The pointer is only for looking at what was typed.
    TextScreen* s = screen.get();
    app.push(std::move(screen));
    app.apply_screen_changes();
    app.load_keys("type:Hello World\\nBye,typefile:" + (dir / "text.txt").string() + ",typefile:/no/such/file", 0);
    app.scripted_keys();
    app.scripted_keys();
    app.scripted_keys();
    // The two characters \n become a line break, and blanks around the file's text are cut. A file
    // that cannot be read still sends one event, with empty text.
    EXPECT_EQ(s->typed, (std::vector<std::string>{"Hello World\nBye", "line one\nline two", ""}));
}
