// The connect screen and online setup on windowless Apps drawing through SDL's software
// renderer: pages, rows, joining, hosting on the LAN ports, beginning a lobby, the settings it
// writes, and the process-wide disc state and power unit.

#include "game/online/connect_screen.h"
#include "game/online/online_settings.h"
#include "game/online/online_setup.h"

#include "engine/net/session.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/menu/runtime.h"
#include "game/net/lobby.h"
#include "game/net/presence_text.h"
#include "game/net/version.h"
#include "game/session/game_state.h"
#include "tests/support/game_disc.h"
#include "tests/support/lan_datagrams.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/screen_harness.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_relay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace kelv;
namespace fs = std::filesystem;
using torv::PadButton;
using H = test::ScreenHarness;

// A connect screen over a menu runtime on a windowless App; the lobby is ended afterwards.
struct Connect {
    // The runtime comes from the kit and the screen inside h uses the runtime. Declared in this
    // order, h goes first on destruction and the screen does not outlive what it refers to.
    test::RuntimeKit kit;
    std::unique_ptr<menu::Runtime> runtime = kit.runtime();
    H h;
    ConnectScreen* screen = nullptr;

    explicit Connect(const std::string& config = {}, std::vector<std::string> args = {})
        : h(std::move(args), [config](const fs::path& data) {
              if (!config.empty()) std::ofstream(data / "config.ini") << config;
          }) {
        // The factory returns a pointer to a more general screen type. It is released, cast and
        // wrapped again, so that h takes ownership while the test keeps a plain pointer with the
        // full interface; that pointer is good until the app drops the screen.
        screen = &h.open(std::unique_ptr<ConnectScreen>(
            static_cast<ConnectScreen*>(make_connect_screen(h.app(), *runtime).release())));
    }
    // The lobby is shared by the whole process. Left open, it would carry its socket and members
    // into the next test.
    ~Connect() { net::lobby().end(); }

    // A label that is not found fails the test but does not stop it, so callers have to check for
    // -1 before they index.
    int row(const std::string& label) const {
        const auto& rows = screen->rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].label == label) return static_cast<int>(i);
        ADD_FAILURE() << "no row " << label;
        return -1;
    }
    // Runs a row's action or adjust as Cross or Left/Right would.
    void act(const std::string& label) {
        // Looked up at each call, because the rows differ from page to page and an index from an
        // earlier page could mean another row.
        const int i = row(label);
        if (i >= 0) screen->rows()[static_cast<std::size_t>(i)].action();
        h.frame();
    }
    void adjust(const std::string& label, int step) {
        const int i = row(label);
        if (i >= 0) screen->rows()[static_cast<std::size_t>(i)].adjust(step);
        h.frame();
    }
    // Types a text into the open field and ends it with Enter or Escape.
    void type(const std::string& text, bool done = true) {
        h.frame(); // starts the text input
        // The field may open with the previous text in it. 80 backspaces empty it, as long as that
        // text has no more than 80 characters.
        for (int i = 0; i < 80; ++i) key(SDLK_BACKSPACE);
        h.type(text);
        key(done ? SDLK_RETURN : SDLK_ESCAPE);
        h.frame();
    }
    void key(SDL_Keycode code) {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.key = code;
        e.key.down = true;
        h.app().event(e);
    }
};

void set_option(menu::GameState& state, const std::string& key, int value) { state.options[key] = value; }

std::string option_text(menu::Runtime& rt, const std::string& key) { return rt.state().option_text(key); }

// The text is the power times the factor plus 0.5, cut to a whole number, with one rounding for
// the multiplication and addition together. 250 gives 246.58 + 0.5 = 247.08, so 247 HP.
TEST(PowerText, IsOneFusedMultiplyAddTruncated) {
    reset_power_unit();
    EXPECT_EQ(power_text(300), "300 PS");
    // A factor whose product lies just under a half: the fused form keeps the low bits.
    const float factor = 0.98632f;
    // Looks for the first power where rounding the product before the addition gives another whole
    // number. If there is none up to 1500 it stays -1 and the extra check below is skipped.
    int differing = -1;
    for (int p = 0; p <= 1500 && differing < 0; ++p) {
        const float fused = std::fmaf(static_cast<float>(p), factor, 0.5f);
        const float product = static_cast<float>(p) * factor;
        const float rounded = product + 0.5f;
        if (static_cast<int>(fused) != static_cast<int>(rounded)) differing = p;
    }
    // Writes through a reference to the unit of the whole process, so the reset at the end of the
    // test is needed, or later tests would show HP.
    power_unit() = {factor, "HP"};
    for (int p : {0, 1, 7, 250, 999, 1500}) {
        const float fused = std::fmaf(static_cast<float>(p), factor, 0.5f);
        EXPECT_EQ(power_text(p), std::to_string(static_cast<int>(fused)) + " HP") << p;
    }
    if (differing >= 0) {
        const float fused = std::fmaf(static_cast<float>(differing), factor, 0.5f);
        EXPECT_EQ(power_text(differing), std::to_string(static_cast<int>(fused)) + " HP");
    }
    reset_power_unit();
    EXPECT_EQ(power_unit().text, "PS");
}

// The unit is copied from the menu state, but an empty text becomes PS, so that a number is not
// shown without a unit.
TEST(PowerText, TakesTheMenusUnitAndPsWhenNone) {
    test::RuntimeKit kit;
    auto rt = kit.runtime();
    take_power_unit(rt->state());
    const auto [factor, text] = rt->state().power_unit();
    EXPECT_EQ(power_unit().factor, factor);
    EXPECT_EQ(power_unit().text, text.empty() ? "PS" : text);
    reset_power_unit();
}

// A python3 process holding `held` loopback UDP ports from a base where four are free, the
// first such base from `from` on (tests that run at once search apart).
struct HeldPorts {
    FILE* pipe = nullptr;
    int base = 0;
    // With held = 0 the process keeps no port and the object just finds a base with four free
    // ones. The search covers 4000 ports, and the tests start 4000 apart, so their ranges do not
    // overlap.
    explicit HeldPorts(int held, int from = 41000) {
        test::TempDir dir;
        const fs::path out = dir / "base";
        // The script binds four ports at a time and moves on by four if one is taken. It writes
        // the base to a temporary name and renames it, so a file that exists is complete. Then it
        // reads its input until that ends, which keeps the ports bound.
        const std::string script =
            "import os,socket,sys\n"
            "n=int(sys.argv[1]); out=sys.argv[2]; base=0; keep=[]\n"
            "for b in range(int(sys.argv[3]),int(sys.argv[3])+4000,4):\n"
            "    socks=[]\n"
            "    try:\n"
            "        for k in range(4):\n"
            "            s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); socks.append(s); s.bind(('127.0.0.1',b+k))\n"
            "    except OSError:\n"
            "        [s.close() for s in socks]; continue\n"
            "    [s.close() for s in socks[n:]]; keep=socks[:n]; base=b; break\n"
            "open(out+'.t','w').write(str(base)); os.rename(out+'.t',out)\n"
            "sys.stdin.read()\n";
        const fs::path py = dir / "hold.py";
        std::ofstream(py) << script;
        pipe = popen(("python3 " + py.string() + " " + std::to_string(held) + " " + out.string() + " " + std::to_string(from)).c_str(), "w");
        // Waits up to 5 s for the file. If it does not come, base stays 0, which callers can test
        // before using it.
        for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream(out) >> base;
    }
    ~HeldPorts() {
        // Closing the pipe ends the script's input; it exits and its ports are free again. pclose
        // also waits for that exit.
        if (pipe) pclose(pipe);
    }
};

// host_lan tries the given port and the three after it. With base to base + 2 taken it must end on
// base + 3.
TEST(HostLan, OpensOnTheFourthPortWhenThreeAreHeld) {
    HeldPorts held(3);
    ASSERT_GT(held.base, 0);
    torv::net::Session session;
    std::string error;
    ASSERT_TRUE(host_lan(session, held.base, "Ann", &error)) << error;
    EXPECT_EQ(session.socket().local_port(), held.base + 3);
    session.close();
}

TEST(HostLan, FailsWithTheLastErrorWhenAllFourAreHeld) {
    HeldPorts held(4, 45000);
    ASSERT_GT(held.base, 0);
    torv::net::Session session;
    std::string error;
    EXPECT_FALSE(host_lan(session, held.base, "Ann", &error));
    EXPECT_FALSE(error.empty());

    // The same failure through the screen: the port comes from the settings, the screen stays on
    // the page for opening, and its notice is built from the error that host_lan gave above.
    Connect c("[online]\nport = " + std::to_string(held.base) + "\n");
    c.act("Open a lobby");
    c.act("Open it");
    EXPECT_EQ(c.screen->page(), 1);
    EXPECT_EQ(c.screen->notice(), net::refusal_text(error, false));
}


// A loopback sender address with a port of its own for each n. Port and address are put into
// network byte order, as the socket structure requires.
sockaddr_in from(int n) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(47700 + n));
    a.sin_addr.s_addr = htonl(0x7F000001u);
    return a;
}

// Compares the whole text, so a header that merely contains the words does not count.
bool drew(const H& h, torv::UiDraw::Kind kind, const std::string& text) {
    for (const torv::UiDraw& d : h.drawn(kind))
        if (d.text == text) return true;
    return false;
}
bool header(const H& h, const std::string& text) { return drew(h, torv::UiDraw::Kind::Header, text); }
bool footer(const H& h, const std::string& text) { return drew(h, torv::UiDraw::Kind::Footer, text); }

// The suffix has 8 characters, so a longer label means that there is a host name in front of it.
int lobby_rows(const ConnectScreen& screen) {
    int n = 0;
    for (const auto& r : screen.rows())
        if (r.label.size() > 8 && r.label.ends_with("'s lobby")) ++n;
    return n;
}

TEST(ConnectScreen, ListsTheFirstFiveLobbiesOfTheDiscsTag) {
    Connect c;
    // Answers are handed straight to the discovery, so the list is tested without network traffic
    // or waiting.
    net::Discovery& d = c.screen->discovery();
    for (int i = 0; i < 7; ++i) {
        test::LanAnswer a;
        a.token = d.token();
        a.port = static_cast<std::uint16_t>(47700 + i);
        a.name = "Host" + std::to_string(i);
        a.description = "vx3"; // no disc: the tag of a disc without one
        // Host1 is the one lobby that is not open, which the list shows as racing.
        a.open = i == 1 ? 0 : 1;
        ASSERT_TRUE(d.take(test::lan_answer(a), from(i), nullptr));
    }
    test::LanAnswer other;
    other.token = d.token();
    other.name = "Other";
    // The other lobby differs from those of this disc by its tag and must not be listed. It is
    // added last, when the five rows are already taken by lobbies that match.
    other.description = "vx4";
    other.port = 47790;
    d.take(test::lan_answer(other), from(9), nullptr);
    c.h.frame();
    EXPECT_EQ(lobby_rows(*c.screen), 5);
    // Row 0 is not a lobby, so Host0 to Host4 are in rows 1 to 5, and Host5 and Host6 are cut off.
    const auto& rows = c.screen->rows();
    EXPECT_EQ(rows[1].label, "Host0's lobby");
    EXPECT_EQ(rows[1].value, "2 of 6");
    EXPECT_EQ(rows[2].value, "2 of 6, racing");
    EXPECT_EQ(rows[5].label, "Host4's lobby");
    EXPECT_EQ(rows[1].help, "Join it (127.0.0.1:47700).");
    for (const auto& r : rows) EXPECT_NE(r.label, "Other's lobby");
}

TEST(ConnectScreen, DrawsItsPagesOnTheSoftwareRenderer) {
    Connect c("[online]\nname = Ann\n");
    EXPECT_TRUE(header(c.h, "MULTI-LAN RACE"));
    net::PresenceText presence;
    EXPECT_TRUE(c.screen->presence(c.h.app(), presence));
    EXPECT_EQ(presence.details, "Multi-LAN Race");
    EXPECT_EQ(presence.state, "Finding a lobby");

    c.act("Open a lobby");
    EXPECT_EQ(c.screen->page(), 1);
    EXPECT_TRUE(header(c.h, "OPEN A LOBBY ON THE LOCAL NETWORK"));
    // Triangle goes back one page. The second frame, without a press, draws the page that the
    // first one switched to.
    c.h.frame(H::press(PadButton::Triangle));
    c.h.frame();
    EXPECT_EQ(c.screen->page(), 0);

    // A code needs a server, so without one the screen goes to page 2 first. Choosing the default
    // saves it in the settings and carries on to page 1, where the player was heading.
    c.act("Open a lobby with a code"); // no server: the choice of one first
    EXPECT_EQ(c.screen->page(), 2);
    c.act("Use " + std::string(kDefaultRelayHost));
    EXPECT_EQ(c.screen->page(), 1);
    EXPECT_TRUE(c.screen->with_code());
    EXPECT_EQ(c.screen->server(), kDefaultRelayHost);
    EXPECT_NE(c.h.config().find("server = " + std::string(kDefaultRelayHost)), std::string::npos);
    EXPECT_TRUE(header(c.h, "OPEN A LOBBY WITH A CODE"));
    EXPECT_NE(c.h.text("Open it and get a code"), nullptr);

    c.h.frame(H::press(PadButton::Triangle));
    c.h.frame();
    c.act("Join by address");
    ASSERT_TRUE(c.screen->typing());
    // The footer and the prompt are read from what was drawn, so a frame has to run after the
    // field opens.
    c.h.frame();
    EXPECT_TRUE(footer(c.h, "Enter: done   Esc: cancel"));
    EXPECT_NE(c.h.text("The lobby's address"), nullptr);
}

TEST(ConnectScreen, CarsFromOtherPlayersAreOffUntilThePlayerTurnsThemOn) {
    Connect c;
    // The index is kept across both adjusts: they change the row's value but not its place.
    const int row = c.row("Cars from other players");
    ASSERT_GT(row, c.row("This copy"));
    EXPECT_EQ(c.screen->rows()[static_cast<std::size_t>(row)].value, "not fetched");
    c.adjust("Cars from other players", 1);
    EXPECT_TRUE(accepts_other_cars(c.h.app().settings()));
    EXPECT_NE(c.h.config().find("accept_cars = 1"), std::string::npos);
    EXPECT_EQ(c.screen->rows()[static_cast<std::size_t>(row)].value, "fetched and installed");
    c.adjust("Cars from other players", -1);
    EXPECT_FALSE(accepts_other_cars(c.h.app().settings()));
}

// Refusing a server ends the attempt: back to page 0, nothing stored as the server and no field
// open for a code.
TEST(ConnectScreen, NoServerGoesBackAndLeavesTheServerUnset) {
    Connect c;
    c.act("Join with a code");
    EXPECT_EQ(c.screen->page(), 2);
    c.act("No server");
    EXPECT_EQ(c.screen->page(), 0);
    EXPECT_TRUE(c.screen->server().empty());
    EXPECT_FALSE(c.screen->typing());
}

TEST(ConnectScreen, JoinsAnAddressWithThePortSettingAppended) {
    Connect c("[online]\nport = 47999\n");
    c.act("Join by address");
    c.type("127.0.0.1");
    // The address is remembered as typed. The port from the settings is added just for joining, so
    // a later change of the setting still takes effect.
    EXPECT_EQ(c.screen->last_address(), "127.0.0.1");
    EXPECT_EQ(c.screen->page(), 3);
    EXPECT_EQ(c.screen->status(), "Joining 127.0.0.1:47999...");
    EXPECT_TRUE(footer(c.h, "{Triangle}: stop"));
    EXPECT_NE(c.h.text("Joining 127.0.0.1:47999..."), nullptr);
    // Joining also prepares the menu's own options for a guest: LAN_host is 0 here and 1 when
    // hosting.
    EXPECT_EQ(option_text(*c.runtime, "LAN_style"), "play");
    EXPECT_EQ(c.runtime->state().option_int("LAN_host", -1), 0);
    // Stopping must close the socket as well as change the page, or the attempt would go on behind
    // the menu.
    c.h.frame(H::press(PadButton::Triangle));
    EXPECT_EQ(c.screen->page(), 0);
    EXPECT_FALSE(net::lobby().session().socket().is_open());
    c.h.frame();

    c.act("Join by address");
    c.type("127.0.0.1:47001", false); // cancelled: nothing joined, the text kept
    EXPECT_EQ(c.screen->page(), 0);
    EXPECT_EQ(c.screen->last_address(), "127.0.0.1");
    c.act("Your name");
    c.type("   "); // all blank: dropped
    EXPECT_EQ(c.screen->name(), "Player1");
    c.act("Your name");
    c.type("Bob", false);
    EXPECT_EQ(c.screen->name(), "Player1");
    c.act("Your name");
    c.type("  Bob  ");
    EXPECT_EQ(c.screen->name(), "Bob");
    EXPECT_NE(c.h.config().find("name = Bob"), std::string::npos);
}

// The length is checked before anything is sent, so the relay hears nothing and no socket is
// opened. The wrong code is still remembered, so that the player can correct it, while a code
// cancelled with Escape is not.
TEST(ConnectScreen, ASevenCharacterCodeContactsNothing) {
    test::TestRelay relay;
    Connect c("[online]\nserver = " + relay.loopback_text() + "\n");
    c.act("Join with a code");
    c.type("ABCD234");
    EXPECT_EQ(c.screen->notice(), "A code has eight letters and digits.");
    EXPECT_EQ(c.screen->last_code(), "ABCD234");
    EXPECT_EQ(c.screen->page(), 0);
    EXPECT_FALSE(net::lobby().session().socket().is_open());
    EXPECT_TRUE(relay.requests().empty());
    EXPECT_NE(c.h.text("A code has eight letters and digits."), nullptr);
    c.act("Join with a code");
    c.type("WXYZ", false);
    EXPECT_EQ(c.screen->last_code(), "ABCD234");
}

TEST(ConnectScreen, AnUnknownCodeReturnsToPageZeroWithTheLobbysError) {
    test::TestRelay relay;
    Connect c("[online]\nserver = " + relay.loopback_text() + "\n");
    c.act("Join with a code");
    // Lower case is accepted: the code is put into capitals and shown in two groups of four.
    c.type("abcd2345");
    EXPECT_EQ(c.screen->status(), "Joining ABCD-2345...");
    // The answer comes over a socket, so the frames go on for up to 200 rounds of 5 ms until the
    // screen leaves page 3 by itself.
    for (int i = 0; i < 200 && c.screen->page() == 3; ++i) {
        c.h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(c.screen->page(), 0);
    EXPECT_FALSE(c.screen->notice().empty());
    EXPECT_FALSE(relay.requests().empty());
}

TEST(ConnectScreen, AStandingHostLeavesAtOnceWithItsRulesAndLimits) {
    HeldPorts free(0, 49000);
    ASSERT_GT(free.base, 0);
    Connect c("[online]\nport = " + std::to_string(free.base) + "\nghost_ms = 2000\nmax_power = 400\nplayers = 9\n");
    // Values outside the range are brought to its end when read: 2000 ms become 1000 and 9 players
    // become 6.
    EXPECT_EQ(c.screen->contact_ms(), 1000);
    EXPECT_EQ(c.screen->players(), 6);
    c.act("Open a lobby");
    set_option(c.runtime->state(), "split_race_laps", 7);
    c.adjust("Contact", -1);
    // One step down from 1000 must land at 500 or below, and the next one is at 475. The two tests
    // allow for where the first step lands.
    EXPECT_GE(c.screen->contact_ms(), 0);
    EXPECT_LE(c.screen->contact_ms(), 500);
    c.adjust("Contact", -1);
    EXPECT_EQ(c.screen->contact_ms(), 475);
    const std::size_t screens = c.h.app().screen_count();
    // act would run a frame too, and the checks on page and status have to come before that frame
    // takes the screen away.
    c.screen->rows()[static_cast<std::size_t>(c.row("Open it"))].action(); // the next frame pops it
    EXPECT_EQ(c.screen->page(), 3);
    EXPECT_EQ(c.screen->status(), "Opening the lobby...");
    EXPECT_EQ(c.runtime->state().option_int("LAN_host", -1), 1);
    EXPECT_EQ(c.runtime->state().option_int("LAN_player_num", -1), 6);
    EXPECT_EQ(c.runtime->state().option_int("LAN_monitor_num", -1), 0);
    EXPECT_EQ(option_text(*c.runtime, "LAN_machine_name"), "Player1");
    // The rules reach the lobby through the host's own member record: the laps set in the menu
    // options, the contact time after both steps, and the power limit from the settings.
    const net::Member& me = net::lobby().me();
    EXPECT_EQ(me.laps, 7);
    EXPECT_EQ(me.ghost_ms, 475);
    EXPECT_EQ(me.limits, (net::LobbyLimits{400, true, true}));
    const std::string config = c.h.config();
    // Opening saves what was changed, including the number of players in its corrected form, 6
    // instead of 9.
    EXPECT_NE(config.find("ghost_ms = 475"), std::string::npos);
    EXPECT_NE(config.find("players = 6"), std::string::npos);
    EXPECT_TRUE(fs::exists(c.kit.options / "options.ini") || !fs::is_empty(c.kit.options.path()));
    c.h.frame();
    EXPECT_EQ(c.h.app().screen_count(), screens - 1);
}

// Opening with the values as they came must not write them out: neither the players line in the
// settings nor a file in the options folder may appear.
TEST(ConnectScreen, OpeningWithoutAChangeSavesNothing) {
    HeldPorts free(0, 53000);
    Connect c("[online]\nport = " + std::to_string(free.base) + "\n");
    c.act("Open a lobby");
    c.screen->rows()[static_cast<std::size_t>(c.row("Open it"))].action();
    EXPECT_EQ(c.screen->page(), 3);
    EXPECT_EQ(c.h.config().find("players ="), std::string::npos);
    EXPECT_TRUE(fs::is_empty(c.kit.options.path()));
}

TEST(ConnectScreen, AGuestLeavesOnceTheHostsRecordIsHeard) {
    HeldPorts free(0, 57000);
    // The host is a second lobby with its own session, as net::lobby() is the guest in the same
    // process. The session is declared first because the lobby works on it and must not outlive
    // it.
    torv::net::Session host_session;
    net::Lobby host(host_session);
    std::string error;
    ASSERT_TRUE(host_session.host(static_cast<std::uint16_t>(free.base), "Host", "", 0, &error)) << error;
    host.begin("Host");
    Connect c;
    const std::size_t screens = c.h.app().screen_count();
    c.act("Join by address");
    c.type("127.0.0.1:" + std::to_string(free.base));
    ASSERT_EQ(c.screen->page(), 3);
    bool heard_when_left = false;
    // One thread runs both sides: poll moves the host on and frame moves the guest on. The loop
    // ends when the guest's screen is popped, or after 400 rounds of 5 ms.
    for (int i = 0; i < 400 && c.h.app().screen_count() == screens; ++i) {
        host.poll();
        // Read before the frame, because that frame may pop the screen. After the loop c.screen
        // may point to a screen that is gone, so the checks use the app and the lobby.
        heard_when_left = net::lobby().heard(0);
        c.h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(c.h.app().screen_count(), screens - 1);
    EXPECT_TRUE(heard_when_left || net::lobby().heard(0));
    host.end();
}

TEST(OnlineSetup, AnswersFalseWithoutADisc) {
    // The disc state belongs to the process, so an earlier test could have left a disc in it. The
    // other setup tests begin with the same reset.
    reset_online_disc();
    H h;
    EXPECT_FALSE(online_setup(h.app()));
}


// A synthetic disc with an empty car database; its program identifies no release.
const fs::path& plain_disc() {
    // Built once and shared by the tests that need a disc. The folder is static so that the image
    // stays on disk until the process ends.
    static test::TempDir dir;
    static const fs::path iso = [] {
        const test::DbBytes list = test::label_list({});
        std::vector<test::GameFile> files{{"specdb/DB/GENERIC_CAR.idi", std::string(list.begin(), list.end())}};
        return test::make_game_iso(dir / "plain.iso", test::full_disc(files));
    }();
    return iso;
}

TEST(OnlineSetup, AnswersFalseOnADiscWithoutAnIdentifiedRelease) {
    reset_online_disc();
    set_program_loader({});
    H h({plain_disc().string()});
    ASSERT_NE(h.app().disc(), nullptr);
    ASSERT_NE(h.app().db(), nullptr);
    EXPECT_FALSE(online_setup(h.app()));
    // The disc itself is still recorded, as its id is filled, but without a known release no car
    // checker is made.
    EXPECT_EQ(online_disc_state().car_checker, nullptr);
    EXPECT_FALSE(online_disc_state().disc_id.empty());
}

TEST(OnlineSetup, WiresTheLobbyOnceWithAnIdentifiedRelease) {
    reset_online_disc();
    int loads = 0;
    set_program_loader([&loads](Disc&) {
        // Counts how often the program is loaded, to show that the second setup reuses the first
        // one's work.
        ++loads;
        return sim::Program::from_core(test::fake_release_image(sim::Release::us, 0, 1), false, test::fake_spec());
    });
    H h({plain_disc().string()});
    net::Lobby& lobby = net::lobby();
    // The hooks sit on the lobby of the whole process and may be set already. Cleared here, they
    // prove that this call has set them.
    lobby.digest_hook = nullptr;
    lobby.car_check = nullptr;
    lobby.race_equipment = nullptr;
    ASSERT_TRUE(online_setup(h.app()));
    EXPECT_TRUE(lobby.digest_hook && lobby.car_check && lobby.race_equipment);
    EXPECT_TRUE(lobby.car_changed && lobby.needs_package && lobby.install_package);
    const net::CarBuilder* checker = online_disc_state().car_checker.get();
    ASSERT_NE(checker, nullptr);
    EXPECT_TRUE(online_setup(h.app()));
    EXPECT_EQ(online_disc_state().car_checker.get(), checker); // kept for the same disc and database
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(lobby.digest_hook(net::CarChoice{}), 0u); // no such car on this disc
    // The loader refers to the local counter, so it has to be taken out before the test returns.
    set_program_loader({});
    reset_online_disc();
}

TEST(OnlineSetup, LogsAProgramThatCannotBeLoaded) {
    reset_online_disc();
    // Whatever stops the program from loading must end as false with a log line that holds the
    // reason, not as an exception in the menu.
    set_program_loader([](Disc&) -> sim::Program { throw std::runtime_error("bad image"); });
    H h({plain_disc().string()});
    test::LogCapture log;
    EXPECT_FALSE(online_setup(h.app()));
    EXPECT_TRUE(log.contains("Online: the program: bad image"));
    set_program_loader({});
    reset_online_disc();
}

} // namespace
