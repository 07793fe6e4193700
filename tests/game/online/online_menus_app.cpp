// The online lobby layer on a windowless App over the arcade LAN pages and lobbies on
// loopback: the frame's situations, the LAN announcement and the relay code file, starting
// and returning from the lobby's race, the connect screen for the network project, what it
// draws, and the car picker on the maker page.

#include "game/online/online_menus.h"

#include "engine/net/relay.h"
#include "engine/net/session.h"
#include "engine/ui/menu_input.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/menu/live_widget.h"
#include "game/menu/runtime.h"
#include "game/menu_online/lan_battle.h"
#include "game/menu_online/lan_pages.h"
#include "game/net/discovery.h"
#include "game/net/lobby.h"
#include "game/online/connect_screen.h"
#include "game/online/online_setup.h"
#include "game/race/flow/race_start.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/lan_pages_kit.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_relay.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
// GCC 12 warns falsely inside <regex>'s std::function members.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <stdexcept>
#include <thread>

namespace kelv {
namespace {

namespace fs = std::filesystem;
using torv::PadButton;
using script::Value;

// Sets one bit in `pressed` for each listed button, so several can go down in the same frame. An
// empty list gives a frame without input, which idle() relies on.
torv::MenuInput input_of(std::initializer_list<PadButton> buttons) {
    torv::MenuInput in;
    for (PadButton b : buttons) in.pressed |= torv::pad_bit(b);
    return in;
}

// Ready for the race at the host's race number 1, with a car.
void ready(net::Lobby& l, const std::string& label, int paint = 0) {
    // change() edits the lobby's own member record through the callback. The car choice is
    // replaced as a whole, so a label or paint set earlier does not survive.
    l.change([&](net::Member& m) {
        m.sequence = 8;
        m.sync_step = 1;
        net::CarChoice c;
        c.label = label;
        c.paint = static_cast<std::uint8_t>(paint);
        m.car = c;
    });
}

// A layer over the LAN pages, drawn by a screen on top of a windowless App's stack.
struct Layer {
    test::ScreenHarness h;
    test::LanPages pages;
    test::LoopbackLan lan;
    std::vector<RaceStart> starts;
    std::unique_ptr<OnlineMenus> menus;
    Screen* layer_screen = nullptr;

    explicit Layer(bool forelap = false) : pages(forelap) {
        // These resets clear state that lives outside the layer, so names, a code file or a car
        // pick from an earlier test in the same process cannot leak in. They run before the layer
        // is made.
        reset_car_names();
        reset_lobby_code_file();
        menu::reset_lan_picks();
        make_menus();
        auto screen = std::make_unique<test::CallScreen>();
        // The callback reads `menus` at each draw, so after switch_to() the same screen draws the
        // new layer. It also means no frame may be drawn once `menus` has been reset.
        screen->on_render = [this](App& app, torv::Ui& ui) { menus->render(app, ui, 80, 0.75f); };
        // The harness takes the screen over; the pointer kept here owns nothing and serves to
        // compare with app().top().
        layer_screen = &h.open(std::move(screen));
    }
    // Destroying the layer closes the lobby and clears the runtime's pointer to it, so this
    // happens while `lan` and `pages` are still alive.
    ~Layer() { menus.reset(); }

    void make_menus() {
        menus = std::make_unique<OnlineMenus>(h.app(), *pages.rt);
        menus->race_factory = [this](App&, const RaceStart& start) -> ScreenPtr {
            starts.push_back(start);
            return std::make_unique<test::CallScreen>();
        };
    }
    // A new layer over another lobby of the same process; the old one's lobby stays.
    void switch_to(net::Lobby& l) {
        // A layer's destructor ends the lobby it finds in the runtime. Detaching the lobby first
        // keeps the old one open when make_menus() replaces, and so destroys, the old layer. Hooks
        // a test had set on the old layer are gone afterwards.
        rt().set_lobby(nullptr);
        make_menus();
        over(l);
    }

    menu::Runtime& rt() { return *pages.rt; }
    menu::GameState& game() { return pages.rt->state(); }
    // The runtime gets a plain pointer; the lobby itself belongs to `lan`. The lobby is in place
    // before the arcade project starts.
    void over(net::Lobby& l) {
        rt().set_lobby(&l);
        pages.start_arcade();
        pages.set_game("LANBattle");
    }
    // Returns what frame() returns: true when the layer took this frame's input, false when it is
    // left to the menus below.
    bool press(std::initializer_list<PadButton> buttons) { return menus->frame(h.app(), input_of(buttons)); }
    bool press(PadButton b) { return press({b}); }
    bool idle() { return press({}); }
    // The menus ended asking for the LAN race on this course.
    void ask_race(const std::string& course = "ring") {
        game().race_request.course_code = course;
        game().next_sequence = "lan_race";
        rt().set_finished(true);
    }
    // Drawn texts hold the prompts' own texts in place of "{Cross}" and the like.
    bool drew(const std::string& text) const { return h.text(torv::Ui::expand_prompts(text)) != nullptr; }
    // Matches from the first character only. Unlike drew() it does not expand prompts, so `head`
    // must not contain "{Cross}" and the like.
    bool drew_starting(const std::string& head) const {
        for (const std::string& t : h.texts())
            if (t.rfind(head, 0) == 0) return true;
        return false;
    }
};

// With no lobby in the runtime even Select and a complete LAN race request pass through, so the
// menus behave as if the layer were not there.
TEST(OnlineMenus, WithoutALobbyItTakesNothingAndDrawsNothing) {
    Layer f;
    EXPECT_FALSE(f.menus->available());
    EXPECT_FALSE(f.press(PadButton::Select));
    f.ask_race();
    EXPECT_FALSE(f.menus->finished(f.h.app()));
    f.h.frame();
    EXPECT_TRUE(f.h.texts().empty());
}

TEST(OnlineMenus, AClosedLobbyShowsItsBoxUntilDismissedAndLeavesTheLanPages) {
    // A lobby can go in two ways: an error event from the session, whose text must reach the
    // message, or a plain close, which gives a fixed sentence.
    for (const bool with_error : {false, true}) {
        SCOPED_TRACE(with_error);
        Layer f;
        net::Lobby& host = f.lan.host();
        f.over(host);
        EXPECT_TRUE(f.menus->available());
        EXPECT_FALSE(f.idle());
        if (with_error) {
            torv::net::Event e;
            e.kind = torv::net::Event::Error;
            e.text = "The host went away.";
            // The event is only queued here; the layer notices it in the next frame, the idle()
            // below.
            host.session().push(e);
        } else {
            host.session().close();
        }
        EXPECT_TRUE(f.idle());
        const std::string message = f.menus->message();
        if (with_error)
            EXPECT_NE(message.find("The host went away."), std::string::npos) << message;
        else
            EXPECT_EQ(message, "The lobby was closed.");
        // Other buttons are swallowed, not passed on: the frame returns true while the message
        // stays as it was.
        EXPECT_TRUE(f.press(PadButton::Circle));
        EXPECT_TRUE(f.press(PadButton::Square));
        EXPECT_EQ(f.menus->message(), message);
        f.h.frame();
        EXPECT_TRUE(f.drew("{Cross}: back to the menus"));
        EXPECT_FALSE(f.drew("{Cross}: back to the home screen"));
        // The flag changes the wording of the hint at the next draw; dismissing still leads to
        // "arcade" as the next project.
        f.menus->in_use = true;
        f.h.frame();
        EXPECT_TRUE(f.drew("{Cross}: back to the home screen"));
        // Start and Cross both dismiss the box; each pass of the loop tries one of them.
        EXPECT_TRUE(f.press(with_error ? PadButton::Start : PadButton::Cross));
        EXPECT_TRUE(f.menus->message().empty());
        EXPECT_EQ(f.game().next_menu_project, "arcade");
        EXPECT_TRUE(f.rt().finished());
        // The layer lets go: the menus get their input back.
        EXPECT_FALSE(f.idle());
        EXPECT_FALSE(f.press(PadButton::Select));
    }
}

TEST(OnlineMenus, TheRemovalQuestionNeedsAHostAndAnotherMember) {
    Layer f;
    net::Lobby& host = f.lan.host();
    net::Lobby& bea = f.lan.join(host, "Bea");
    // A guest's Square proposes nothing.
    f.over(bea);
    // A guest may open the list and move the cursor. Square is still taken, since the list is
    // open, but question() stays at -1, meaning that nothing is asked.
    EXPECT_TRUE(f.press(PadButton::Select));
    EXPECT_TRUE(f.menus->list_open());
    EXPECT_TRUE(f.press(PadButton::Down));
    EXPECT_EQ(f.menus->cursor(), 1);
    EXPECT_TRUE(f.press(PadButton::Square));
    EXPECT_EQ(f.menus->question(), -1);

    f.switch_to(host);
    EXPECT_TRUE(f.press(PadButton::Select));
    EXPECT_TRUE(f.press(PadButton::Square)); // the cursor is on member 0, the host itself
    EXPECT_EQ(f.menus->question(), -1);
    EXPECT_TRUE(f.press(PadButton::Down));
    EXPECT_TRUE(f.press(PadButton::Down)); // bounded to the last member
    EXPECT_EQ(f.menus->cursor(), 1);
    f.h.frame();
    EXPECT_TRUE(f.drew("{Select}: back to the page   {Square}: remove this player   {Start}: leave the lobby"));
    EXPECT_TRUE(f.press(PadButton::Square));
    // While a removal is asked, question() holds the index of the member concerned, here 1 for
    // Bea.
    EXPECT_EQ(f.menus->question(), 1);
    f.h.frame();
    EXPECT_TRUE(f.drew("Remove Bea? {Cross}: remove  {Triangle}: no"));
    // Triangle answers the question first: it goes back to -1 and the list stays open. It takes a
    // Triangle without a question to close the list.
    EXPECT_TRUE(f.press(PadButton::Triangle));
    EXPECT_EQ(f.menus->question(), -1);
    EXPECT_TRUE(f.menus->list_open());
    EXPECT_TRUE(f.press(PadButton::Square));
    EXPECT_TRUE(f.press(PadButton::Cross));
    EXPECT_EQ(f.menus->question(), -1);
    std::string reason;
    // Both ends have to see the removal: the host's player list shrinks to one and the guest
    // receives a reason. take_error() is asked only until it yields text, so a later empty answer
    // cannot overwrite the reason.
    EXPECT_TRUE(f.lan.pump([&] {
        if (reason.empty()) reason = bea.take_error();
        return host.session().players().size() == 1 && !reason.empty();
    }));
    // Leaving out the first letter accepts both "Removed" and "removed".
    EXPECT_NE(reason.find("emoved by the host"), std::string::npos) << reason;
}

TEST(OnlineMenus, TheListAloneKeepsTheCursorAtZeroAndStartThenCrossLeaves) {
    Layer f;
    net::Lobby& host = f.lan.host();
    f.over(host);
    EXPECT_FALSE(f.idle());
    EXPECT_TRUE(f.press(PadButton::Select));
    // With one member the last index is 0, so Down is taken but the cursor has nowhere to go.
    EXPECT_TRUE(f.press(PadButton::Down));
    EXPECT_EQ(f.menus->cursor(), 0);
    EXPECT_TRUE(f.press(PadButton::Start));
    // Leaving uses the same question() as a removal, with a constant of its own in place of a
    // member index.
    EXPECT_EQ(f.menus->question(), OnlineMenus::kLeaveQuestion);
    f.h.frame();
    EXPECT_TRUE(f.drew("Leave the lobby? {Cross}: leave  {Triangle}: stay"));
    EXPECT_TRUE(f.press(PadButton::Cross));
    EXPECT_FALSE(f.menus->list_open());
    EXPECT_EQ(f.game().next_menu_project, "arcade");
    // Leaving closes the host's socket within the same frame, so no further frame is needed before
    // this check.
    EXPECT_FALSE(host.session().socket().is_open());
    // Select toggles the list while the lobby stands; here it has gone.
    EXPECT_FALSE(f.press(PadButton::Select));
}

TEST(OnlineMenus, SelectTogglesTheListAndTriangleClosesIt) {
    Layer f;
    net::Lobby& host = f.lan.host();
    f.over(host);
    EXPECT_TRUE(f.press(PadButton::Select));
    EXPECT_TRUE(f.menus->list_open());
    EXPECT_TRUE(f.press(PadButton::Select));
    EXPECT_FALSE(f.menus->list_open());
    // With the list closed Cross belongs to the menus again, hence false; with it open, the
    // Triangle below is taken.
    EXPECT_FALSE(f.press(PadButton::Cross));
    EXPECT_TRUE(f.press(PadButton::Select));
    EXPECT_TRUE(f.press(PadButton::Triangle));
    EXPECT_FALSE(f.menus->list_open());
}

TEST(OnlineMenus, OnTheMatchingPageOnlyAHostWithCompanyBegins) {
    Layer f;
    net::Lobby& host = f.lan.host();
    f.over(host);
    f.pages.open("MatchingRoot");
    // The option is seeded so that the check after Start shows it was left alone. A host without
    // company gets no effect from Start, which goes on to the menus and does not open the list
    // either.
    f.game().options["LAN_player_num"] = 1;
    EXPECT_FALSE(f.press(PadButton::Start));
    EXPECT_EQ(f.game().option_int("LAN_player_num", -1), 1);
    EXPECT_FALSE(f.menus->list_open());
    f.h.frame();
    EXPECT_TRUE(f.drew("Waiting for the others...   {Triangle}: close the lobby"));
    net::Lobby& guest = f.lan.join(host, "Bea");
    // Seeding 3 makes the write visible: a Start that begins sets the monitor count to 0 and the
    // player count to the lobby's size, here 2.
    f.game().options["LAN_monitor_num"] = 3;
    EXPECT_TRUE(f.press(PadButton::Start));
    EXPECT_EQ(f.game().option_int("LAN_player_num", -1), 2);
    EXPECT_EQ(f.game().option_int("LAN_monitor_num", -1), 0);
    f.h.frame();
    EXPECT_TRUE(f.drew("{Start}: begin with these players   {Triangle}: close the lobby"));
    // A guest's matching page.
    f.switch_to(guest);
    f.pages.open("MatchingRoot");
    // Only the host may begin. The guest's Start is not taken, although the lobby has two players.
    EXPECT_FALSE(f.press(PadButton::Start));
    f.h.frame();
    EXPECT_TRUE(f.drew("The host begins when everyone is here.   {Triangle}: leave"));
}

TEST(OnlineMenus, ALanHostAnswersSearchesAndARelayHostIsNotAnnounced) {
    // Set before the fork, so the child process inherits it and both sides search and answer on
    // loopback.
    test::ScopedEnv loopback("KELV_NET_LOOPBACK", "1");
    Layer f;
    net::Lobby& host = f.lan.host("Hana");
    f.over(host);
    // The searcher runs in a second process while this one's layer answers.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Empties the stdio buffers before the fork; otherwise the child would hold a copy of pending
    // output that could be written twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        net::Discovery searcher;
        // Sent when nothing is found, so the parent fails on a readable comparison and not on an
        // empty read.
        std::string line = "none";
        if (searcher.search(true))
            for (int i = 0; i < 600; ++i) {
                searcher.poll();
                const std::vector<net::FoundLobby> found = searcher.found();
                if (!found.empty()) {
                    const net::FoundLobby& l = found[0];
                    // Packs the found lobby into one line, address, name, description, players,
                    // capacity and open or closed, which the parent compares as a whole.
                    line = l.address + "|" + l.name + "|" + l.description + "|" + std::to_string(l.players) + "|" +
                           std::to_string(l.capacity) + "|" + (l.open ? "open" : "closed");
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        const ssize_t written = write(fds[1], line.data(), line.size());
        // _exit ends the copied process here without running destructors or exit handlers, so the
        // child neither tears down the parent's fixtures nor carries on with the test run.
        _exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
    }
    // The parent must drop its write end: while it stayed open, read() below would wait for ever
    // if the child ended without writing.
    close(fds[1]);
    int status = 0;
    // The layer answers searches from frame(), so the parent keeps running frames while the child
    // lives. waitpid with WNOHANG gives 0 until the child has ended, then reaps it. 1000 rounds of
    // 5 ms, about 5 seconds, outlast the child's 3.
    for (int i = 0; i < 1000 && waitpid(child, &status, WNOHANG) == 0; ++i) {
        f.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    char buffer[512] = {};
    const ssize_t got = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    ASSERT_GT(got, 0);
    // One player of six is expected because only the host itself is in the lobby. The port is read
    // from the session, since it differs from run to run.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)),
              "127.0.0.1:" + std::to_string(host.session().socket().local_port()) + "|Hana|vx3|1|6|open");
    EXPECT_TRUE(f.menus->announcing());
    f.press(PadButton::Select);
    f.h.frame();
    EXPECT_TRUE(f.drew("Address: 127.0.0.1:" + std::to_string(host.session().socket().local_port())));
    host.session().close();
    // One frame after the close is enough for the layer to stop announcing.
    f.idle();
    EXPECT_FALSE(f.menus->announcing());

    test::TestRelay relay;
    // A lobby hosted through a relay is joined by code, so it is not announced on the LAN and its
    // list shows the code in place of an address.
    net::Lobby& relayed = f.lan.host_via(relay.loopback_text());
    f.switch_to(relayed);
    f.idle();
    EXPECT_FALSE(f.menus->announcing());
    f.press(PadButton::Select);
    f.h.frame();
    EXPECT_TRUE(f.drew("The code to join:"));
    // The panel draws the code as format_code() lays it out; the code file in the next test holds
    // it raw.
    EXPECT_TRUE(f.drew(torv::net::format_code(relayed.session().relay.code)));
    EXPECT_FALSE(f.drew_starting("Address:"));
}

TEST(OnlineMenus, TheCodeFileIsWrittenOnceItsFolderExists) {
    test::TempDir dir;
    const fs::path file = dir / "later" / "code.txt";
    // Declared before the layer, so the path is already set when the layer is made and stays set
    // until it is gone.
    test::ScopedEnv codefile("KELV_LOBBY_CODEFILE", file.string());
    test::TestRelay relay;
    Layer f;
    net::Lobby& host = f.lan.host_via(relay.loopback_text());
    f.over(host);
    // Each frame tries again while code_written() is false. Two frames without the folder must
    // neither create it nor count as written; the first frame after the folder appears succeeds.
    f.idle();
    EXPECT_FALSE(f.menus->code_written());
    f.idle();
    EXPECT_FALSE(fs::exists(file));
    fs::create_directories(dir / "later");
    f.idle();
    EXPECT_TRUE(f.menus->code_written());
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file holds the bare code, eight characters, with no line end or formatting.
    EXPECT_EQ(text, host.session().relay.code);
    EXPECT_EQ(text.size(), 8u);
}

TEST(OnlineMenus, TheCodeFileInAFolderThatCannotBeMadeIsRetriedWithoutHarm) {
    test::TempDir dir;
    // "plain" is an ordinary file, so nothing can be created beneath it, not even by making
    // folders first.
    std::ofstream(dir / "plain") << "x";
    test::ScopedEnv codefile("KELV_LOBBY_CODEFILE", (dir / "plain" / "code.txt").string());
    test::TestRelay relay;
    Layer f;
    net::Lobby& host = f.lan.host_via(relay.loopback_text());
    f.over(host);
    // A failed write stays in the background: the frame still returns false, so the menus keep
    // their input, and the next frame tries again.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(f.idle());
    EXPECT_FALSE(f.menus->code_written());
}

// A host and a guest both ready, the host's layer asked for the race until it starts.
struct Racing : Layer {
    net::Lobby& host = lan.host("Hana");
    // The guest joins `host`, so it has to be declared after it; members are initialised in the
    // order of declaration.
    net::Lobby& guest = lan.join(host, "Bea");

    Racing() {
        // The host's record carries the rules of the race. Four laps here come back as start.laps.
        host.change([](net::Member& m) { m.laps = 4; });
        ready(host, "hostcar", 3);
        ready(guest, "guestcar", 1);
        over(host);
        // An arbitrary menu option, used to show that the options travel into the settings of the
        // RaceStart.
        game().options["probe"] = std::string("kept");
        ask_race("ring");
    }
    bool run_until_started() {
        // Each round of the pump runs a frame and then asks finished(), so the lobby's traffic and
        // the layer advance together. A message also ends the wait, so a race that fails to start
        // is reported at once and not as a timeout.
        return lan.pump([&] {
            idle();
            menus->finished(h.app());
            return !starts.empty() || !menus->message().empty();
        });
    }
};

TEST(OnlineMenus, ALanRaceRequestStartsTheLobbysRaceAndTheMenusComeBack) {
    // The empty name tests the fallback: with no major project the menus return to "arcade",
    // otherwise to the project named.
    for (const std::string project : {"", "vsmode"}) {
        SCOPED_TRACE(project);
        Racing f;
        f.game().major_menu_project = project;
        ASSERT_TRUE(f.menus->finished(f.h.app())); // the menus wait
        ASSERT_TRUE(f.run_until_started());
        ASSERT_EQ(f.starts.size(), 1u);
        const RaceStart& start = f.starts[0];
        EXPECT_EQ(start.course, "ring");
        EXPECT_EQ(start.car, "hostcar");
        EXPECT_EQ(start.paint, 3);
        EXPECT_EQ(start.cars, 2);
        EXPECT_EQ(start.laps, 4);
        // Asserted before use, because the checks below look inside online_race. Its cars follow
        // the members' order, so index 1 is the guest's.
        ASSERT_TRUE(start.online_race);
        ASSERT_EQ(start.online_race->cars.size(), 2u);
        EXPECT_EQ(start.online_race->cars[1].car, "guestcar");
        EXPECT_EQ(start.settings.at("probe"), "kept");
        EXPECT_TRUE(f.menus->race_running());
        EXPECT_TRUE(f.host.racing());
        f.h.frame(); // the race screen is on top
        EXPECT_NE(f.h.app().top(), f.layer_screen);
        // Nothing is drawn or started twice while the race runs.
        EXPECT_TRUE(f.menus->finished(f.h.app()));
        EXPECT_EQ(f.starts.size(), 1u);
        // The race has ended: the first frame puts the menus back into the LAN battle.
        f.game().next_sequence = "lan_race";
        // While a race is running, the next call of frame() is taken as its end. The layer then
        // moves the sequence from next_sequence to last_sequence, so the old request cannot start
        // a second race.
        f.idle();
        EXPECT_FALSE(f.menus->race_running());
        EXPECT_FALSE(f.host.racing());
        EXPECT_TRUE(f.game().next_sequence.empty());
        EXPECT_EQ(f.game().last_sequence, "lan_race");
        EXPECT_EQ(f.game().next_menu_project, project.empty() ? "arcade" : project);
        // The host's race number goes from 1 to 2. Records still at 1 are now behind it and no
        // longer count as ready for the next race.
        EXPECT_EQ(f.host.member(0).race_number, 2);
    }
}

TEST(OnlineMenus, ARaceScreenThatCannotBeMadeShowsWhy) {
    Racing f;
    // Replaces the recording factory that the constructor installed, so it has to be set after the
    // fixture is built.
    f.menus->race_factory = [](App&, const RaceStart&) -> ScreenPtr { throw std::runtime_error("no course file"); };
    test::LogCapture log;
    // True here means that a message appeared, not that a race began: `starts` stays empty because
    // this factory throws.
    ASSERT_TRUE(f.run_until_started());
    EXPECT_EQ(f.menus->message(), "The race could not be started: no course file");
    EXPECT_TRUE(log.has("Online: The race could not be started: no course file"));
    f.h.frame();
    // The failed race put no screen on the stack, so the layer is still on top and can draw the
    // reason.
    EXPECT_EQ(f.h.app().top(), f.layer_screen);
    EXPECT_TRUE(f.drew("The race could not be started: no course file"));
}

TEST(OnlineMenus, OtherEndsOfTheMenusAreNotTheLayers) {
    Layer f;
    net::Lobby& host = f.lan.host();
    f.over(host);
    EXPECT_FALSE(f.menus->finished(f.h.app())); // the project has not ended
    f.game().race_request.course_code = "ring";
    // A course code and a finished project are not enough; the sequence name decides whether the
    // end belongs to the layer.
    f.game().next_sequence = "time_attack";
    f.rt().set_finished(true);
    EXPECT_FALSE(f.menus->finished(f.h.app()));
    EXPECT_TRUE(f.starts.empty());
}

TEST(OnlineMenus, ALanRaceWithoutASessionLeavesTheLanPages) {
    Layer f;
    net::Lobby& closed = f.lan.closed();
    f.over(closed);
    f.ask_race();
    // Cleared so that the "arcade" found below must have been written by the layer. finished()
    // returns false, so the menus go on to that project themselves.
    f.game().next_menu_project = "";
    EXPECT_FALSE(f.menus->finished(f.h.app()));
    EXPECT_EQ(f.game().next_menu_project, "arcade");
    EXPECT_TRUE(f.starts.empty());
}

TEST(OnlineMenus, ALobbyThatFailsDuringTheRequestShowsItsMessage) {
    Racing f;
    ASSERT_TRUE(f.menus->finished(f.h.app()));
    // The lobby goes after the request was accepted but before the race. The next frame drops the
    // wait and shows the message, and no race is started.
    f.host.session().close();
    EXPECT_TRUE(f.idle());
    EXPECT_EQ(f.menus->message(), "The lobby was closed.");
    EXPECT_FALSE(f.menus->finished(f.h.app())); // closed: not the layer's any more
    EXPECT_TRUE(f.starts.empty());
    EXPECT_EQ(f.menus->message(), "The lobby was closed."); // kept until dismissed
}

TEST(OnlineMenus, TheNetworkProjectBecomesTheConnectScreenOnce) {
    Layer f;
    net::Lobby& host = f.lan.host();
    f.over(host);
    f.game().next_menu_project = "network";
    f.game().next_menu_arg = "LAN";
    f.rt().set_finished(true);
    // The harness already has screens on the stack, so the checks compare with this count and not
    // with a fixed number.
    const std::size_t screens = f.h.app().screen_count();
    EXPECT_TRUE(f.menus->finished(f.h.app()));
    // The connect screen is looked for only after a frame, which gives the stack the chance to
    // take the change; the pop() below is followed by a frame for the same reason.
    f.h.frame();
    EXPECT_EQ(f.h.app().screen_count(), screens + 1);
    EXPECT_NE(dynamic_cast<ConnectScreen*>(f.h.app().top()), nullptr);
    f.h.app().pop();
    f.h.frame();
    f.game().major_menu_project = "";
    // The second call finds the connect screen already shown and closed. It opens no other one,
    // clears the argument and sends the menus to "arcade", as the major project is empty.
    EXPECT_FALSE(f.menus->finished(f.h.app()));
    EXPECT_EQ(f.game().next_menu_project, "arcade");
    EXPECT_TRUE(f.game().next_menu_arg.empty());
    EXPECT_EQ(f.h.app().screen_count(), screens);
}

TEST(OnlineMenus, TheShortEditionKeepsItsNetworkProject) {
    Layer f(true);
    net::Lobby& host = f.lan.host();
    f.over(host);
    ASSERT_TRUE(f.rt().is_forelap());
    f.game().next_menu_project = "network";
    f.rt().set_finished(true);
    // With the forelap runtime the layer neither opens a connect screen nor rewrites the project,
    // unlike in the test above.
    EXPECT_FALSE(f.menus->finished(f.h.app()));
    EXPECT_EQ(f.game().next_menu_project, "network");
}

TEST(OnlineMenusText, MemberStatusBySequenceAndRaceNumber) {
    // Not heard from gives "joining" whatever the sequence. A race number below the lobby's gives
    // "in the race", except 0, which still reads "waiting". A member ahead, 2 against 1, is judged
    // by its sequence. Among those, 0 to 2 wait, 3 and 4 choose the course, 5 and 6 a car, and 7
    // upwards, tried to 255, is ready.
    struct Case {
        bool heard;
        int sequence;
        unsigned race, lobby_race;
        const char* status;
    } cases[] = {
        {false, 9, 1, 1, "joining"},        {true, 0, 1, 1, "waiting"},
        {true, 2, 0, 7, "waiting"},         {true, 3, 1, 1, "choosing the course"},
        {true, 4, 2, 1, "choosing the course"}, {true, 5, 1, 1, "choosing a car"},
        {true, 6, 1, 1, "choosing a car"},  {true, 7, 1, 1, "ready"},
        {true, 255, 65535, 65535, "ready"}, {true, 8, 1, 2, "in the race"},
        {true, 1, 65534, 65535, "in the race"}, {true, 8, 1, 65535, "in the race"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(member_status(c.heard, c.sequence, c.race, c.lobby_race), c.status)
            << c.heard << " " << c.sequence << " " << c.race << " " << c.lobby_race;
}

TEST(OnlineMenusText, TheRulesLine) {
    // The power limit is written in the chosen unit, so the unit is reset first; otherwise the
    // "300 PS" below would depend on earlier tests.
    reset_power_unit();
    EXPECT_EQ(rules_line(2, false, 0, 0, true, true), "2 laps, no tire wear, no boost");
    EXPECT_EQ(rules_line(1, true, 1, 0, true, true), "1 lap, tires wear, weak boost");
    EXPECT_EQ(rules_line(5, false, 7, 300, false, false),
              "5 laps, no tire wear, strong boost, up to 300 PS, cars as sold, favorites only");
    // A negative boost reads like 0, "no boost", while 1 is weak and 7 strong.
    EXPECT_EQ(rules_line(3, false, -4, 0, true, true), "3 laps, no tire wear, no boost");
}

TEST(OnlineMenusText, NamesFromOtherMachinesLoseBracesAndControlCharacters) {
    EXPECT_EQ(screen_name("Bea"), "Bea");
    // Only the braces go and the word inside stays, so a name can no longer turn into a button
    // prompt. Line breaks, tabs and 0x7f are dropped too.
    EXPECT_EQ(screen_name("{Cross}Bea\n\t\x7f"), "CrossBea");
    // Bytes above 0x7f are kept even where they are not valid text; only the brace goes.
    EXPECT_EQ(screen_name("\xff\xfe{"), "\xff\xfe");
    EXPECT_EQ(screen_name(std::string(63, 'x')), std::string(63, 'x'));
}

// Three members: the host (this machine), Bea ready with a car, and a joiner with a hostile name.
struct Three : Layer {
    net::Lobby& host = lan.host("Hana");
    net::Lobby& bea = lan.join(host, "Bea");
    net::Lobby& cy = lan.join(host, "Cy{Cross}\n");

    Three() {
        ready(bea, "beacar");
        cy.change([](net::Member& m) { m.sequence = 4; });
        host.change([](net::Member& m) { m.sequence = 1; });
        // Changes made by the guests reach the host over loopback, so the fixture waits until the
        // host holds Bea's car and Cy's sequence before a test draws them.
        EXPECT_TRUE(lan.pump([&] { return host.member(1).car && host.member(2).sequence == 4; }));
        over(host);
    }
};

TEST(OnlineMenus, ThePanelListsTheMembersTheirStatesAndTheRules) {
    Three f;
    f.idle();
    f.press(PadButton::Select);
    f.h.frame();
    EXPECT_TRUE(f.drew("PLAYERS"));
    EXPECT_TRUE(f.drew("Hana (host) (you)"));
    EXPECT_TRUE(f.drew("Bea"));
    EXPECT_TRUE(f.drew("CyCross"));
    EXPECT_TRUE(f.drew("waiting"));
    EXPECT_TRUE(f.drew("beacar")); // no database: the label
    EXPECT_TRUE(f.drew("choosing the course"));
    EXPECT_TRUE(f.drew("ready"));
    EXPECT_TRUE(f.drew("2 laps, no tire wear, no boost"));
    // The whole text has to match, a time and one of three routes. Two are expected from three
    // members, as this machine's own row has no link.
    const std::regex link("\\d+ ms, (direct|relay|via the host)");
    int links = 0;
    for (const std::string& t : f.h.texts())
        if (std::regex_match(t, link)) ++links;
    EXPECT_EQ(links, 2);
    // Cy's name was sent with a line break, so this covers every text of the frame and not just
    // the name itself.
    for (const std::string& t : f.h.texts()) EXPECT_EQ(t.find('\n'), std::string::npos) << t;
}

TEST(OnlineMenus, HostileRecordsDrawWithinTheirRows) {
    Three f;
    // 63 bytes that are not valid UTF-8, sent together with the largest sequence and race number
    // their fields are tested with.
    const std::string invalid(63, '\xff');
    f.cy.change([&](net::Member& m) {
        m.account_name = invalid;
        m.sequence = 255;
        m.sync_step = 65535;
    });
    f.bea.change([](net::Member& m) { m.account_name = "{Cross}{Start}\x01\x1b[2J"; });
    ASSERT_TRUE(f.lan.pump([&] { return f.host.member(2).account_name == invalid; }));
    f.idle();
    f.press(PadButton::Select);
    f.press(PadButton::Down);
    // Opens the removal question for member 1, so that the cleaned name is checked in the question
    // as well as in its row.
    f.press(PadButton::Square);
    f.h.frame();
    EXPECT_TRUE(f.drew("CrossStart[2J"));
    EXPECT_TRUE(f.drew("Remove CrossStart[2J? {Cross}: remove  {Triangle}: no"));
    EXPECT_TRUE(f.drew("ready")); // sequence 255, race number 65535 of the lobby's 1
    // The name column (the panel at 320 - 230, names 14 in) keeps to its 150 units.
    int names = 0;
    // Goes through the draw log because positions are needed here. 320 - 230 + 14 gives 104, and
    // such small whole numbers are exact in a float, so == works.
    for (const torv::UiDraw& d : f.h.log)
        if (d.kind == torv::UiDraw::Kind::Text && d.x == 104.0f) {
            ++names;
            EXPECT_LE(torv::Ui::text_width(d.text, 1), 150.5f) << d.text;
        }
    // Makes sure the loop has measured all three rows; if the column moved, it would match nothing
    // and pass unnoticed.
    EXPECT_EQ(names, 3);
}

TEST(OnlineMenus, TheCornerLineAndTheOutOfStepBoxOnTheArcadePages) {
    Three f;
    f.idle();
    // The corner line belongs to certain pages: it is absent on GameRoot and appears on
    // CourseRoot.
    f.pages.open("GameRoot");
    f.h.frame();
    EXPECT_FALSE(f.drew_starting("3 players"));
    f.pages.open("CourseRoot");
    f.h.frame();
    // Of the three only Bea is ready: the host is at sequence 1 and Cy at 4.
    EXPECT_TRUE(f.drew("3 players, 1 ready   {Select}"));
    EXPECT_FALSE(f.drew("Waiting for the others' race to end..."));
    // Raising the host's race number to 2 leaves Bea, at 1, behind the lobby, which the layer
    // reads as a race still running. It is the host's own record, so no pump is needed.
    f.host.change([](net::Member& m) { m.sync_step = 2; });
    f.h.frame();
    EXPECT_TRUE(f.drew("Waiting for the others' race to end..."));
}

TEST(OnlineMenus, WaitingForTheRaceNamesWhomTheHostWaitsFor) {
    Three f;
    f.ask_race();
    f.idle();
    f.h.frame();
    // The host can be the one waited for: its own sequence is 1, so it is named first although Cy
    // is not ready either.
    EXPECT_TRUE(f.drew("Waiting for Hana..."));
    // While the session reports a wait for relay slots, that text takes the place of the names.
    // The slots are cleared again before the switch to Cy.
    f.host.session().slots = {true, 2, 180};
    f.h.frame();
    EXPECT_TRUE(f.drew(torv::net::relay_wait_text(f.host.session().slots)));
    EXPECT_FALSE(f.drew_starting("Waiting for "));
    f.host.session().slots = {};
    // A guest waits for the host; a peer's name is drawn clean.
    f.switch_to(f.cy);
    f.ask_race();
    f.idle();
    f.h.frame();
    EXPECT_TRUE(f.drew("Waiting for the host..."));
    EXPECT_TRUE(f.drew("CyCross (you)"));
}

// The car picker's offer: a catalogue of four cars, two arcade lists, three available cars.
struct Picker : Layer {
    net::Lobby& host = lan.host();
    // Counts how often the layer asked for a picker. `options` and `picked` keep the last call's
    // arguments, so a test can run the filter and make a pick by hand.
    int offers = 0;
    CarPickerOptions options;
    std::function<void(const PickedCar&)> picked;
    bool real_picker = false;

    Picker() {
        over(host);
        menus->catalog_source = [](App&) {
            std::vector<CarCatalog::Car> cars = {
                {"a1", "Alpha One", "M1", "", 1}, {"a2", "Alpha Two", "M1", "", 2},
                {"b1", "Beta One", "M2", "", 3},  {"x9", "Lone", "M3", "", 4}};
            return std::make_shared<CarCatalog>(std::move(cars), CarCatalog::Career{});
        };
        menus->picker_factory = [this](App& app, std::shared_ptr<CarCatalog> catalog, CarPickerOptions o,
                                       std::function<void(const PickedCar&)> p) -> ScreenPtr {
            // The arguments are copied here first, because the real picker takes them over by
            // move.
            ++offers;
            options = o;
            picked = p;
            if (real_picker) return make_car_picker(app, std::move(catalog), std::move(o), std::move(p));
            return std::make_unique<test::CallScreen>();
        };
        // Defines the arcade lists in the script module that the pages read. M3's entry is a
        // number and not an array, so x9 is on no list although the player has it.
        auto* data = script::heap_as<script::Module>(menu::page_value(rt(), "CarData"));
        data->define("M1_carlist", Value::array({Value::string("a1"), Value::string("a2")}));
        data->define("M2_carlist", Value::array({Value::string("b1")}));
        data->define("M3_carlist", Value::of_int(4));
        // a2 is on a list but not available, and x9 is available but on no list, so only a1 and b1
        // meet both conditions.
        game().available_cars = {"a1", "b1", "x9"};
    }
    std::vector<std::string> offered() {
        std::vector<std::string> out;
        // The cars passed in carry just a label, so the filter has to decide by the label.
        for (const char* label : {"a1", "a2", "b1", "x9"})
            if (options.offer(CarCatalog::Car{label, "", "", "", 0})) out.push_back(label);
        return out;
    }
};

TEST(OnlineMenus, TheMakerPageOffersTheArcadeCarsThePlayerHas) {
    Picker f;
    // An old pick is planted to show that offering the picker clears it.
    menu::set_lan_pick(f.rt(), "b1");
    f.pages.open("MakerRoot");
    EXPECT_FALSE(f.idle());
    ASSERT_EQ(f.offers, 1);
    EXPECT_TRUE(menu::lan_pick(f.rt()).empty());
    EXPECT_EQ(f.options.title, "LAN BATTLE: YOUR CAR");
    EXPECT_EQ(f.options.paint, 0);
    EXPECT_FALSE(f.options.choose_paint);
    EXPECT_EQ(f.offered(), (std::vector<std::string>{"a1", "b1"}));
    // Once per visit.
    f.idle();
    EXPECT_EQ(f.offers, 1);
    // Going to another page and back makes a new visit to MakerRoot, so the picker is offered a
    // second time.
    f.pages.open("CarRoot");
    f.idle();
    f.rt().close_page(f.rt().pages().back());
    ASSERT_EQ(f.rt().pages().back()->name, "MakerRoot");
    f.idle();
    EXPECT_EQ(f.offers, 2);
    // A picked label goes to the pages; an unknown one changes nothing.
    f.picked(PickedCar{"zz", 0});
    EXPECT_TRUE(menu::lan_pick(f.rt()).empty());
    // The label leads back to its maker: a2 stands in M1_carlist, so the page's selected_name
    // becomes "M1".
    f.picked(PickedCar{"a2", 0});
    EXPECT_EQ(menu::lan_pick(f.rt()), "a2");
    EXPECT_EQ(f.rt().vm().lookup("ArcadeProject::MakerRoot::selected_name").as_string(), "M1");
}

TEST(OnlineMenus, FavouritesOnlyOffersNoPicker) {
    Picker f;
    // With any_car off in the host's limits the layer does not open the picker, and the pages keep
    // the choice.
    f.host.change([](net::Member& m) { m.limits.any_car = false; });
    f.pages.open("MakerRoot");
    f.idle();
    EXPECT_EQ(f.offers, 0);
}

TEST(OnlineMenus, ACatalogueThatThrowsOffersNothing) {
    Picker f;
    // The exception must not leave frame(): the layer logs its text with a prefix and carries on
    // without a picker.
    f.menus->catalog_source = [](App&) -> std::shared_ptr<CarCatalog> { throw std::runtime_error("no disc"); };
    test::LogCapture log;
    f.pages.open("MakerRoot");
    f.idle();
    EXPECT_EQ(f.offers, 0);
    EXPECT_TRUE(log.has("Online: the car picker: no disc"));
}

TEST(OnlineMenus, ClosingTheLobbyRemovesTheOpenPickerWithNoPick) {
    Picker f;
    f.real_picker = true;
    f.pages.open("MakerRoot");
    f.idle();
    ASSERT_EQ(f.offers, 1);
    f.h.frame();
    ASSERT_NE(f.h.app().top(), f.layer_screen);
    // A second frame with the lobby still standing shows that the layer does not take its own
    // picker away.
    f.h.frame();
    ASSERT_NE(f.h.app().top(), f.layer_screen); // still wanted
    f.host.session().close();
    // Two frames are given for the layer to notice the closed lobby and for the picker to leave
    // the stack. Removal counts as no choice, so the pick stays empty.
    f.h.frame();
    f.h.frame();
    EXPECT_EQ(f.h.app().top(), f.layer_screen);
    EXPECT_TRUE(menu::lan_pick(f.rt()).empty());
}

TEST(OnlineMenus, TheDestructorEndsTheLobbyAndForgetsThePick) {
    Layer f;
    net::Lobby& host = f.lan.host();
    f.over(host);
    menu::set_lan_pick(f.rt(), "a1");
    // Destroys the layer ahead of the fixture, while the runtime and lobby can still be inspected.
    // The reset in ~Layer then meets a null pointer and does nothing.
    f.menus.reset();
    EXPECT_EQ(f.rt().lobby(), nullptr);
    EXPECT_FALSE(host.session().socket().is_open());
    EXPECT_TRUE(menu::lan_pick(f.rt()).empty());
}

} // namespace
} // namespace kelv
