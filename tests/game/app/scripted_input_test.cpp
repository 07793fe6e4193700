/*
 * Runs key scripts without a window and checks what they produce frame by frame. A script is split
 * into tokens, with included files put in place, and each step call plays one frame: it returns
 * player 1's pad and sends drop and text events to the callback. Held controls, the second pad,
 * picture requests and the quit flag are read from the script after a step. Finally, inject
 * carries the pads and the held controls over into the InputManager.
 */
#include "game/app/scripted_input.h"

#include "engine/input/input_manager.h"
#include "game/app/app.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using kelv::App;
using kelv::ScriptedInput;
using torv::PadButton;

namespace {

void no_events(const SDL_Event&) {}

// The buttons of player 1's scripted pad for each of the first `count` frames.
std::vector<std::uint16_t> run(ScriptedInput& script, int count) {
    // Index 0 of the result is frame 1. Calls carry on where the script stopped, so a second run
    // does not start over.
    std::vector<std::uint16_t> out;
    for (int i = 0; i < count; ++i) out.push_back(script.step(no_events).buttons);
    return out;
}

// A script whose events go to an App, as the frame loop sends them.
torv::PadState step_into(ScriptedInput& script, App& app) {
    return script.step([&app](const SDL_Event& e) { app.event(e); });
}

} // namespace

TEST(KeyScript, ParsesTokens) {
    // Commas and line breaks both separate tokens, empty ones are dropped, and # cuts off the rest
    // of its line. Button names become lower case, but paths and typed text keep theirs, since
    // case matters there.
    EXPECT_EQ(ScriptedInput::parse(" Down , ,CROSS # a comment, ignored\nwait60,drop:/A/B.iso,type:Hello World"),
              (std::vector<std::string>{"down", "cross", "wait60", "drop:/A/B.iso", "type:Hello World"}));
    EXPECT_TRUE(ScriptedInput::parse("").empty());
    EXPECT_EQ(ScriptedInput::parse("@Keys.txt"), (std::vector<std::string>{"@Keys.txt"}));
    EXPECT_EQ(App::parse_key_script("A,b"), ScriptedInput::parse("a,B"));
}

TEST(KeyScript, PressesOnTheirFrames) {
    ScriptedInput script;
    script.load("down,down,cross,wait60,right");
    auto frames = run(script, 90);
    const auto down = torv::pad_bit(PadButton::Down), cross = torv::pad_bit(PadButton::Cross),
               right = torv::pad_bit(PadButton::Right);
    // A press holds its button for 2 frames and then leaves it up for 6, 8 in all. Three presses
    // fill frames 1 to 24, wait60 covers 25 to 84, and right comes down at 85. The gap is what
    // makes two downs in a row count as two presses.
    for (int f = 1; f <= 90; ++f) {
        std::uint16_t want = 0;
        if (f == 1 || f == 2 || f == 9 || f == 10) want = down;
        if (f == 17 || f == 18) want = cross;
        if (f == 85 || f == 86) want = right; // 24 frames of presses, 60 of waiting
        EXPECT_EQ(frames[f - 1], want) << "frame " << f;
    }
}

TEST(KeyScript, ChordsAndSecondPlayer) {
    ScriptedInput script;
    script.load("select+start,p2:l1");
    auto p = script.step(no_events);
    EXPECT_TRUE(p.is_down(PadButton::Select));
    EXPECT_TRUE(p.is_down(PadButton::Start));
    // One step and these seven use up the 8 frames of the chord, so the next step begins the p2:
    // token. That one shows on pad2 and leaves player 1's buttons at 0.
    run(script, 7);
    p = script.step(no_events);
    EXPECT_EQ(p.buttons, 0);
    EXPECT_TRUE(script.pad2().is_down(PadButton::L1));
}

TEST(KeyScript, HeldControlsTakeNoFrame) {
    ScriptedInput script;
    // A trailing 2 on the control's name means player 2, so l12 is l1 for player 2 and l1 stays
    // with player 1.
    script.load("gas=1,steer=-0.3,wait120,release,gas2=0.5,l12=1,l1=1,nosuch=1");
    script.step(no_events);
    EXPECT_EQ(script.held()[0].throttle, 1.0f);
    EXPECT_FLOAT_EQ(script.held()[0].steer, -0.3f);
    // The first step sets gas and steer and is already the first frame of wait120. With these 119
    // the wait is over, and the next step runs release and the assignments after it in one frame.
    run(script, 119);
    EXPECT_EQ(script.held()[0].throttle, 1.0f);
    script.step(no_events);
    EXPECT_EQ(script.held()[0].throttle, 0.0f);
    EXPECT_EQ(script.held()[1].throttle, 0.5f);
    EXPECT_EQ(script.held()[1].buttons, torv::pad_bit(PadButton::L1));
    EXPECT_EQ(script.held()[0].buttons, torv::pad_bit(PadButton::L1));
}

TEST(KeyScript, WaitsAndPictures) {
    ScriptedInput script;
    script.load("f12,wait0,wait1,wait3,shot:a=b,quit");
    run(script, 5); // 1 + 1 + 3 frames
    // Reading a request clears it, so one f12 gives one picture. The shot name below works the
    // same way and turns empty after its first reading.
    EXPECT_TRUE(script.take_picture());
    EXPECT_FALSE(script.take_picture());
    EXPECT_FALSE(script.quit());
    script.step(no_events);
    EXPECT_EQ(script.take_shot_name(), "a=b");
    EXPECT_EQ(script.take_shot_name(), "");
    EXPECT_EQ(script.held()[0].throttle, 0.0f); // a picture name, not an assignment
    EXPECT_FALSE(script.quit());
    // The named shot uses up a frame of its own, so quit is reached one step later and the picture
    // can still be taken.
    script.step(no_events);
    EXPECT_TRUE(script.quit());
}

TEST(KeyScript, MouseTokensQueuePointerActions) {
    ScriptedInput script;
    EXPECT_TRUE(script.pointer_token("click:10:20"));
    EXPECT_TRUE(script.pointer_token("drag:1:2:3:4"));
    EXPECT_TRUE(script.pointer_token("wheel:-2:5:6"));
    EXPECT_FALSE(script.pointer_token("click:1"));
    EXPECT_FALSE(script.pointer_token("tap:1:2"));
    auto actions = script.take_pointer_actions();
    // Three accepted tokens give four actions, because a drag queues two and ends with DragEnd at
    // index 2. The rejected tokens queue nothing.
    ASSERT_EQ(actions.size(), 4u);
    EXPECT_EQ(actions[0].kind, torv::PointerInput::Action::Tap);
    EXPECT_EQ(actions[0].x, 10);
    EXPECT_EQ(actions[2].kind, torv::PointerInput::Action::DragEnd);
    EXPECT_EQ(actions[2].start_x, 1);
    EXPECT_EQ(actions[2].x, 3);
    EXPECT_EQ(actions[3].amount, -2);
    EXPECT_TRUE(script.take_pointer_actions().empty());
}

TEST(KeyScript, FilesNestAndStop) {
    kelv::test::TempDir dir;
    // The comment ends with its line, so cross is read again, and the tokens of b.txt take the
    // place of the @ token.
    kelv::test::write_file(dir / "a.txt", "down # comment, not a key\ncross,@" + (dir / "b.txt").string());
    kelv::test::write_file(dir / "b.txt", "right");
    ScriptedInput script;
    script.load("@" + (dir / "a.txt").string());
    EXPECT_EQ(script.tokens(), (std::vector<std::string>{"down", "cross", "right"}));

    // A file that includes itself stops after eight levels.
    kelv::test::write_file(dir / "self.txt", "up,@" + (dir / "self.txt").string());
    ScriptedInput looping;
    looping.load("@" + (dir / "self.txt").string());
    // Each level adds one "up" before it opens the file again, so eight levels leave eight tokens.
    EXPECT_EQ(looping.tokens().size(), 8u);
}

TEST(KeyScript, DroppedFileBecomesAPendingDisc) {
    App app;
    ScriptedInput script;
    script.load("drop:/mods/car.ZIP,drop:/discs/game.iso");
    // Each drop takes a frame: the archive arrives in this step, the disc image in the next.
    step_into(script, app);
    EXPECT_EQ(app.dropped_mod(), ""); // no disc open: a mod archive is ignored
    step_into(script, app);
    EXPECT_EQ(app.pending_disc(), "/discs/game.iso");
}

namespace {

class TextScreen : public kelv::Screen {
public:
    std::vector<std::string> typed;
    void update(App&, double) override {}
    void render(App&, torv::Ui&) override {}
    void on_event(App&, const SDL_Event& e) override {
        // Copies the characters into a string, because the event's text pointer is not meant to be
        // kept after the event is handled.
        if (e.type == SDL_EVENT_TEXT_INPUT) typed.emplace_back(e.text.text);
    }
};

} // namespace

TEST(KeyScript, TypedTextReachesTheScreen) {
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "text.txt", "  line one\\nline two \n");
    App app;
    auto screen = std::make_unique<TextScreen>();
    // The App owns the screen after the push; this pointer stays valid as long as the screen is on
    // the stack.
    TextScreen* s = screen.get();
    app.push(std::move(screen));
    app.apply_screen_changes();
    ScriptedInput script;
    // The doubled backslash puts a backslash and an n into the script, which turn into a line
    // break when typed. A text file also loses the blanks around its text. A file that cannot be
    // read still sends an event, with an empty text.
    script.load("type:Hello World\\nBye,typefile:" + (dir / "text.txt").string() + ",typefile:/no/such/file");
    step_into(script, app);
    step_into(script, app);
    step_into(script, app);
    EXPECT_EQ(s->typed, (std::vector<std::string>{"Hello World\nBye", "line one\nline two", ""}));
}

TEST(KeyScript, InjectsHeldControlsIntoBothPlayersPads) {
    ScriptedInput script;
    script.load("gas=0.5,steer=-1,lx2=0.5,cross2=1,wait2");
    torv::InputManager input;
    script.inject(input, script.step(no_events), false);
    const torv::PadState& p1 = input.touch_pad(0);
    EXPECT_TRUE(p1.active);
    EXPECT_TRUE(p1.is_down(PadButton::Cross));
    // gas=0.5 arrives as a half-pressed Cross, so the pressure has to match as well as the button;
    // steer goes to the LX axis.
    EXPECT_EQ(p1.pressure[static_cast<std::size_t>(PadButton::Cross)], torv::PadState::pressure_byte(0.5f));
    EXPECT_NEAR(p1.axis_fine(torv::PadAxis::LX), -1.0f, 0.01f);
    const torv::PadState& p2 = input.touch_pad(1);
    EXPECT_TRUE(p2.is_down(PadButton::Cross));
    EXPECT_NEAR(p2.axis_fine(torv::PadAxis::LX), 0.5f, 0.01f);

    // An idle script leaves player 1's pad to the touch controls when they are on.
    ScriptedInput idle;
    // Clears what the first script left on the pad, then presses Circle as the touch controls
    // would.
    input.touch_pad(0) = torv::PadState{};
    input.touch_pad(0).press(PadButton::Circle, 1.0f);
    idle.inject(input, idle.step(no_events), true);
    EXPECT_TRUE(input.touch_pad(0).is_down(PadButton::Circle));
    // With the touch controls off, the idle script's empty pad replaces what was there and Circle
    // is released.
    idle.inject(input, idle.step(no_events), false);
    EXPECT_FALSE(input.touch_pad(0).is_down(PadButton::Circle));
}
