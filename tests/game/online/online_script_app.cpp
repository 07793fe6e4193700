// The scripted online screen on windowless Apps drawing through SDL's software renderer:
// its statuses, hosting and joining over loopback against a lobby the test drives, the relay
// code file, the races it starts and the quit request after the last one.

#include "game/online/online_script.h"

#include "engine/base/file.h"
#include "engine/net/relay.h"
#include "engine/net/session.h"
#include "engine/net/socket.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/disc/disc.h"
#include "game/net/lobby.h"
#include "game/net/online_disc.h"
#include "game/net/online_race.h"
#include "game/net/version.h"
#include "game/online/online_setup.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_harness.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace {

using namespace kelv;
namespace fs = std::filesystem;
using H = test::ScreenHarness;

// The synthetic disc of two ring cars, "car_a" and "car_b", on course "c1".
const fs::path& race_disc() {
    // Both statics live until the process ends, so the disc image is built at the first call and
    // shared by the tests after it. The folder is declared first and is therefore removed last,
    // after the path into it.
    static test::TempDir dir;
    static const fs::path iso = test::make_game_iso(dir / "race.iso", test::race_world_disc(test::two_car_ring(), true));
    return iso;
}

// The lobby's mod-car hooks are set once and keep the App they were made with: each test's
// App sets its own.
void forget_mod_car_hooks() {
    net::Lobby& lobby = net::lobby();
    lobby.car_changed = nullptr;
    lobby.needs_package = nullptr;
    lobby.install_package = nullptr;
}

// The disc's program tables as an identified release, for as long as the object lives.
struct Release {
    Release() {
        forget_mod_car_hooks();
        // Drops what an earlier test found out about its disc, so that the next App identifies its
        // disc through the loader set below.
        reset_online_disc();
        set_program_loader([](Disc&) {
            return sim::Program::from_core(test::marked_release(sim::Release::us, test::race_program_bytes()).image(),
                                           false, test::fake_spec());
        });
    }
    ~Release() {
        forget_mod_car_hooks();
        // The loader goes before the last reset, so nothing made from the synthetic program stays
        // behind for a test that runs without a Release.
        set_program_loader({});
        reset_online_disc();
    }
};

// Opening port 0 lets the system choose an unused port. The socket ends with the function, which
// leaves the number for a host to open.
int free_port() {
    torv::net::UdpSocket s;
    std::string error;
    EXPECT_TRUE(s.open(0, &error)) << error;
    return s.local_port();
}

// A short rest between polls. The loops below are bounded by passes, so 3000 passes allow at least
// 6 seconds for packets and timers before a test gives up.
void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

// The races the screen asked for; each race screen returns at its first frame where `over`
// answers true (none: at once).
struct Races {
    std::vector<RaceStart> started;
    std::function<bool()> over;
    // The maker holds `this`, so a Races must outlive the screen that was given it; the tests
    // declare it before the Script.
    RaceScreenMaker maker() {
        return [this](App&, const RaceStart& start) -> ScreenPtr {
            started.push_back(start);
            auto screen = std::make_unique<test::CallScreen>();
            screen->on_update = [this](App& app) {
                // `over` is looked up at each frame, so a test may set it after the maker has been
                // handed out.
                if (!over || over()) app.pop();
            };
            return screen;
        };
    }
};

// The screen over an App with a disc, KELV_ONLINE set while it is made; the lobby ends with it.
struct Script {
    // Declared before the harness so that the program loader is in place when the App opens the
    // disc, and is taken away only after the App is gone.
    Release release;
    H h;
    // Points to a screen the App owns. It is valid only while that screen is on the App's stack.
    OnlineScript* screen = nullptr;

    std::string made_status; // before the first frame

    Script(const fs::path& disc, std::optional<std::string> online, RaceScreenMaker races = {}) : h({disc.string()}) {
        test::ScopedEnv env("KELV_ONLINE", std::move(online));
        auto made = std::make_unique<OnlineScript>(h.app(), std::move(races));
        // Read before open(), which already runs a frame and may move the status on, for example
        // from "hosting" to the count of players.
        made_status = made->status();
        screen = &h.open(std::move(made));
    }
    // The digest this disc's own checker gives a car. It needs the disc to be identified, which
    // making the screen does.
    std::uint64_t digest(const std::string& car) const {
        net::CarChoice c;
        c.label = car;
        return online_disc_state().car_checker->digest(c);
    }
};

// A lobby of the test's own with this game's identity; once it hears the host it gets ready
// with a car, and after each race it took it gets ready again.
struct Peer {
    // A session apart from the global net::lobby(), so both ends of a connection can live in one
    // process and be stepped by one thread.
    torv::net::Session session;
    net::Lobby lobby{session};
    net::CarChoice car;
    bool ready = false;
    int races = 0;
    std::optional<net::OnlineRace> last;

    explicit Peer(App& app, std::uint64_t digest) {
        // Dereferenced without a check, so the App's disc must be identified first, by an
        // OnlineScript made on it or by a call to online_setup().
        session.disc = *net::online_disc(app.disc()->disc_info);
        net::name_the_game(session);
        car.label = "car_b";
        car.paint = 0;
        car.digest = digest;
    }
    ~Peer() { lobby.end(); }
    // One turn of the peer, to be called over and over in step with the App's frames. It never
    // waits, since a blocking call would also stop the other end, which runs in the same thread.
    void step() {
        lobby.poll();
        if (!lobby.in_session()) return;
        if (auto race = lobby.take_race()) {
            ++races;
            last = std::move(race);
            // The peer does not drive: it hands the race back at once and counts it. Clearing
            // `ready` makes it publish its car again below, without which a second race would
            // never start.
            lobby.end_race();
            ready = false;
        }
        // A guest holds back until it has heard member 0, the host. A host has nobody to wait for.
        if (!ready && (lobby.is_host() || lobby.heard(0))) {
            lobby.enter_sync();
            lobby.change([this](net::Member& me) {
                me.car = car;
                // 8 is the sequence the tests look for in a member that is ready. Car and sequence
                // go out in one change, so the other side does not see a ready member without a
                // car.
                me.sequence = 8;
            });
            ready = true;
        }
    }
};

bool header(const H& h, const std::string& text) {
    for (const torv::UiDraw& d : h.drawn(torv::UiDraw::Kind::Header))
        if (d.text == text) return true;
    return false;
}

// No Release is made here, so the disc is not identified and no setting is given either. The
// screen still opens, shows why it cannot play and leaves the network alone.
TEST(OnlineScript, WithoutOnlinePlayItSaysSoAndOpensNothing) {
    forget_mod_car_hooks();
    reset_online_disc();
    H h;
    test::ScopedEnv env("KELV_ONLINE", std::nullopt);
    OnlineScript& s = h.open(std::make_unique<OnlineScript>(h.app()));
    EXPECT_EQ(s.status(), "no online races on this disc");
    EXPECT_TRUE(s.settings().host);
    // No frame has been asked for yet: open() has drawn the first one.
    EXPECT_TRUE(header(h, "ONLINE"));
    const torv::UiDraw& status = h.drawn_text("no online races on this disc");
    EXPECT_EQ(status.x, 24);
    EXPECT_EQ(status.y, 60);
    EXPECT_EQ(status.color, 0xFFEBE6E6u);
    h.frame();
    EXPECT_FALSE(net::lobby().session().socket().is_open());
    EXPECT_FALSE(h.app().quit_requested());
}

// The car is checked before the session is opened, so a wrong name leaves no socket behind
// although the settings ask for a host.
TEST(OnlineScript, ACarTheDiscLacksIsShownAndLogged) {
    test::LogCapture log;
    Script s(race_disc(), "host,car=gone");
    EXPECT_EQ(s.screen->status(), "this disc has no car gone");
    EXPECT_TRUE(log.contains("Online script: this disc has no car gone"));
    EXPECT_NE(s.h.text("this disc has no car gone"), nullptr);
    EXPECT_FALSE(net::lobby().session().socket().is_open());
    EXPECT_FALSE(net::lobby().active());
}

TEST(OnlineScript, AHostRunsEachRaceTheLobbyStartsAndQuitsAfterTheLast) {
    // Chosen up front because the guest has to be told the same number further down.
    const int port = free_port();
    Races races;
    Script s(race_disc(),
             "host,name=Hana,car=car_b,paint=0,course=c1,laps=3,wear=1,races=2,port=" + std::to_string(port),
             races.maker());
    // The status set by the constructor; by the first frame it has already changed to the one
    // checked below.
    EXPECT_EQ(s.made_status, "hosting");
    net::Lobby& lobby = net::lobby();
    ASSERT_TRUE(lobby.session().socket().is_open()) << s.screen->status();
    EXPECT_EQ(lobby.session().socket().local_port(), port);
    EXPECT_EQ(lobby.me().laps, 3);
    EXPECT_TRUE(lobby.me().tire_damage);
    // After its first frame it is in step and ready, alone.
    EXPECT_EQ(lobby.me().sequence, 8);
    ASSERT_TRUE(lobby.me().car);
    EXPECT_EQ(lobby.me().car->label, "car_b");
    EXPECT_NE(lobby.me().car->digest, 0u);
    EXPECT_EQ(s.screen->status(), "1 players, waiting for another player");
    // The host is ready but has not asked for a race, since with no player count in the settings
    // one player is not enough.
    EXPECT_FALSE(s.screen->race_asked());

    ASSERT_NE(s.digest("car_b"), 0u);
    // The guest names the digest that the host's disc gives for car_b, as a player with the same
    // disc would.
    Peer guest(s.h.app(), s.digest("car_b"));
    // Keeps the host's race screen up until the guest has taken as many races as the host has
    // started. After the first start that means guest.races must reach 1. Set only now because the
    // guest did not exist when the maker was passed on.
    races.over = [&] { return guest.races >= static_cast<int>(races.started.size()); };
    std::string error;
    ASSERT_TRUE(guest.session.join("127.0.0.1:" + std::to_string(port), "Gus", "", 0, &error)) << error;
    guest.lobby.begin("Gus");
    bool waited = false;
    // Both ends advance in turn on this thread. Leaving out either call would starve the other
    // side of answers.
    for (int i = 0; i < 3000 && races.started.empty(); ++i) {
        guest.step();
        s.h.frame();
        if (s.screen->status().starts_with("2 players, waiting for ")) {
            waited = true;
            EXPECT_EQ(s.screen->status(), "2 players, waiting for " + lobby.waiting_for());
        }
        pause();
    }
    // The waiting status lasts only until the guest is ready, and may fall between two frames. A
    // race that started is taken as proof enough that both met.
    EXPECT_TRUE(waited || races.started.size() == 1);
    ASSERT_EQ(races.started.size(), 1u) << s.screen->status();
    EXPECT_TRUE(s.screen->race_asked());
    const RaceStart& start = races.started[0];
    EXPECT_EQ(start.course, "c1");
    EXPECT_EQ(start.car, "car_b");
    EXPECT_EQ(start.paint, 0);
    EXPECT_EQ(start.cars, 2);
    EXPECT_EQ(start.laps, 3);
    ASSERT_NE(start.online_race, nullptr);
    EXPECT_EQ(start.online_race->name, "c1");
    ASSERT_EQ(start.online_race->cars.size(), 2u);
    // `local` is the index of this machine's own car among the race's cars.
    EXPECT_EQ(start.online_race->cars[start.online_race->local].car, "car_b");
    EXPECT_TRUE(start.online_race->tire_damage);
    EXPECT_EQ(start.menus, nullptr);
    EXPECT_TRUE(s.screen->race_running());

    // The race screen returns once the guest has taken its race too; one race is left, so
    // the lobby goes on to the next.
    for (int i = 0; i < 3000 && s.screen->race_running(); ++i) {
        guest.step();
        s.h.frame();
        pause();
    }
    EXPECT_FALSE(s.screen->race_running());
    // races=2 in the settings, less the one just run.
    EXPECT_EQ(s.screen->races_left(), 1);
    EXPECT_FALSE(s.h.app().quit_requested());
    // The guest's step() makes it ready again, and the host does the same by itself; the test
    // sends nothing else to bring on the second race.
    for (int i = 0; i < 3000 && races.started.size() < 2; ++i) {
        guest.step();
        s.h.frame();
        pause();
    }
    ASSERT_EQ(races.started.size(), 2u) << s.screen->status();
    // The second race screen also has to return before the quit, so the guest is stepped on until
    // it has taken that race.
    for (int i = 0; i < 3000 && !s.h.app().quit_requested(); ++i) {
        guest.step();
        s.h.frame();
        pause();
    }
    EXPECT_EQ(guest.races, 2);
    EXPECT_EQ(s.screen->races_left(), 0);
    EXPECT_TRUE(s.h.app().quit_requested());
    EXPECT_EQ(s.h.result, SDL_APP_SUCCESS);
}

TEST(OnlineScript, ALoneHostAsksForTheRaceAtOnceWithOnePlayerWanted) {
    Script s(race_disc(), "host,car=car_b,players=1,port=" + std::to_string(free_port()));
    ASSERT_TRUE(net::lobby().session().socket().is_open()) << s.screen->status();
    // True straight after opening: players=1 is met by the host alone, so no further frame or
    // guest is needed.
    EXPECT_TRUE(s.screen->race_asked());
    EXPECT_EQ(s.screen->settings().players, 1);
}

TEST(OnlineScript, AGuestJoinsTheAddressWithThePortAndGetsReady) {
    Release release;
    H h({race_disc().string()});
    // Identifies the disc before the Peer is made, whose constructor reads the result.
    ASSERT_TRUE(online_setup(h.app()));
    // The digest is of no use here: this host is only polled, never stepped, so it does not
    // publish a car or become ready. That keeps the guest at "2 players" with no race asked for.
    Peer host(h.app(), 0);
    const int port = free_port();
    std::string error;
    ASSERT_TRUE(host.session.host(static_cast<std::uint16_t>(port), "Host", "", 0, &error)) << error;
    host.lobby.begin("Host");
    test::ScopedEnv env("KELV_ONLINE", "join=127.0.0.1,port=" + std::to_string(port) + ",name=Gus,car=car_b,paint=0");
    OnlineScript& s = h.open(std::make_unique<OnlineScript>(h.app()));
    EXPECT_FALSE(s.settings().host);
    EXPECT_EQ(s.settings().name, "Gus");
    // Loopback may answer within the first frame or not, so both statuses are right at this point.
    EXPECT_TRUE(s.status() == "joining" || s.status() == "2 players") << s.status();
    // The session may first send the record an earlier lobby of this process left in it.
    const auto ready = [&] { return host.lobby.member(1).account_name == "Gus" && host.lobby.member(1).sequence == 8; };
    for (int i = 0; i < 2000 && !ready(); ++i) {
        host.lobby.poll();
        h.frame();
        pause();
    }
    ASSERT_TRUE(host.lobby.heard(1));
    const net::Member& guest = host.lobby.member(1);
    EXPECT_EQ(guest.sequence, 8);
    EXPECT_EQ(guest.account_name, "Gus");
    EXPECT_EQ(guest.sync_step, 1);
    ASSERT_TRUE(guest.car);
    EXPECT_EQ(guest.car->label, "car_b");
    EXPECT_TRUE(s.ready_sent());
    EXPECT_EQ(s.status(), "2 players");
    EXPECT_FALSE(s.race_asked());

    // The host leaves: the lobby's error becomes the status and is logged.
    test::LogCapture log;
    host.lobby.end();
    for (int i = 0; i < 3000 && !log.contains("Online script: "); ++i) {
        h.frame();
        pause();
    }
    EXPECT_TRUE(log.contains("Online script: " + s.status()));
    EXPECT_NE(s.status(), "2 players");
    // The error does not close the screen; it stays on top and keeps showing the status.
    EXPECT_EQ(h.app().top(), &s);
    h.app().pop();
    h.frame();
}

TEST(OnlineScript, ARelayHostWritesItsCodeFileOnce) {
    test::TempDir dir;
    const fs::path file = dir / "code";
    test::TestRelay relay;
    Script s(race_disc(), "host,car=car_b,server=" + relay.loopback_text() + ",codefile=" + file.string());
    torv::net::Session& session = net::lobby().session();
    ASSERT_TRUE(session.socket().is_open()) << s.screen->status();
    // The code comes from the relay, so it takes some frames before there is anything to write.
    for (int i = 0; i < 1000 && !s.screen->code_written(); ++i) {
        s.h.frame();
        pause();
    }
    ASSERT_TRUE(s.screen->code_written());
    const auto written = torv::read_host_file(file.string());
    ASSERT_TRUE(written);
    // The file holds the bare code, with no line end, so it can be compared byte for byte.
    EXPECT_EQ(std::string(written->begin(), written->end()), session.relay.code);
    EXPECT_TRUE(torv::net::valid_code(session.relay.code));
    // With the file removed, twenty more frames show that it is written once and not kept up to
    // date.
    fs::remove(file);
    for (int i = 0; i < 20; ++i) s.h.frame();
    EXPECT_FALSE(fs::exists(file));
}

TEST(OnlineScript, ARelayGuestJoinsOnceTheCodeFileHoldsEightBytes) {
    test::TempDir dir;
    const fs::path file = dir / "code";
    test::TestRelay relay;
    Release release;
    H h({race_disc().string()});
    ASSERT_TRUE(online_setup(h.app()));
    Peer host(h.app(), 0);
    std::string error;
    ASSERT_TRUE(host.session.host_via(relay.loopback_text(), "Host", "", 0, &error)) << error;
    host.lobby.begin("Host");
    // The guest's file can be filled only after the relay has given the host its code.
    for (int i = 0; i < 1000 && host.session.relay.code.empty(); ++i) {
        host.lobby.poll();
        pause();
    }
    ASSERT_FALSE(host.session.relay.code.empty());

    test::ScopedEnv env("KELV_ONLINE", "server=" + relay.loopback_text() + ",codefile=" + file.string() + ",car=car_b");
    OnlineScript& s = h.open(std::make_unique<OnlineScript>(h.app()));
    // Counts the join requests that reached the relay, which shows whether the guest asked too
    // early.
    const auto joins = [&] { return relay.count(static_cast<int>(torv::net::Rv::JoinByCode)); };
    EXPECT_TRUE(s.waiting_for_code());
    for (int i = 0; i < 5; ++i) h.frame();
    EXPECT_TRUE(s.waiting_for_code());
    // Seven of the eight characters, as if the writer were caught halfway. The guest must go on
    // waiting and not open a socket with a short code. The stream is a temporary and closes at the
    // end of the statement, so the next frame finds the bytes on disk.
    std::ofstream(file) << host.session.relay.code.substr(0, 7);
    for (int i = 0; i < 5; ++i) h.frame();
    EXPECT_TRUE(s.waiting_for_code());
    EXPECT_FALSE(net::lobby().session().socket().is_open());
    EXPECT_EQ(joins(), 0u);

    // Opening the file again empties it, so the seven characters do not remain. The blank and the
    // line end around the code must not spoil the join.
    std::ofstream(file) << " " << host.session.relay.code << "\n";
    h.frame();
    EXPECT_FALSE(s.waiting_for_code());
    for (int i = 0; i < 2000 && !(host.lobby.heard(1) && host.lobby.member(1).sequence == 8); ++i) {
        host.lobby.poll();
        h.frame();
        pause();
    }
    // At least one and not exactly one, because a request over UDP may be sent again before its
    // answer arrives.
    EXPECT_GE(joins(), 1u);
    EXPECT_TRUE(host.lobby.heard(1));
    EXPECT_EQ(host.lobby.member(1).sequence, 8);
    h.app().pop();
    h.frame();
}

TEST(OnlineScript, ACodeFileOfGarbageEndsTheWaitWithTheJoinsError) {
    test::TempDir dir;
    const fs::path file = dir / "code";
    // 1 << 20 is 1048576 bytes, far past the eight that end the wait, and none of them can belong
    // to a code.
    std::ofstream(file, std::ios::binary) << std::string(1 << 20, '\x01');
    test::TestRelay relay;
    Script s(race_disc(), "server=" + relay.loopback_text() + ",codefile=" + file.string() + ",car=car_b");
    EXPECT_FALSE(s.screen->waiting_for_code());
    EXPECT_FALSE(s.screen->status().empty());
    EXPECT_FALSE(net::lobby().active());
    // The code is turned down on this side: the relay hears nothing.
    EXPECT_TRUE(relay.requests().empty());
    s.h.frame();
    EXPECT_NE(s.h.text(s.screen->status()), nullptr);
}

TEST(OnlineScript, AGuestWithAServerAndNoCodeFileNeverJoins) {
    test::TestRelay relay;
    Script s(race_disc(), "server=" + relay.loopback_text() + ",car=car_b");
    for (int i = 0; i < 20; ++i) {
        s.h.frame();
        pause();
    }
    // Without a file to read there is no code, so the screen keeps waiting; no error is shown and
    // no request goes out.
    EXPECT_TRUE(s.screen->waiting_for_code());
    EXPECT_FALSE(net::lobby().session().socket().is_open());
    EXPECT_TRUE(relay.requests().empty());
}

TEST(OnlineScript, ASessionThatCannotOpenShowsItsError) {
    // 256 is above the 255 an IPv4 part can hold, so the address cannot be used and opening the
    // session fails.
    Script s(race_disc(), "join=256.1.1.1:5,car=car_b");
    EXPECT_FALSE(s.screen->status().empty());
    EXPECT_NE(s.screen->status(), "joining");
    EXPECT_FALSE(net::lobby().active());
    s.h.frame();
    EXPECT_NE(s.h.text(s.screen->status()), nullptr);
}

TEST(OnlineScript, ARaceScreenThatCannotBeMadeIsLoggedAndTheScreenStays) {
    test::LogCapture log;
    Script s(race_disc(), "host,car=car_b,players=1,port=" + std::to_string(free_port()),
             [](App&, const RaceStart&) -> ScreenPtr { throw std::runtime_error("no course here"); });
    Peer guest(s.h.app(), s.digest("car_b"));
    std::string error;
    // The port is read back from the open socket, since free_port() was called inside the settings
    // text and its number was not kept.
    ASSERT_TRUE(guest.session.join("127.0.0.1:" + std::to_string(net::lobby().session().socket().local_port()), "Gus",
                                   "", 0, &error));
    guest.lobby.begin("Gus");
    for (int i = 0; i < 3000 && !log.contains("Online script: no course here"); ++i) {
        guest.step();
        s.h.frame();
        pause();
    }
    EXPECT_TRUE(log.contains("Online script: no course here"));
    // The failed race must not count as running, or the screen would wait for a race screen that
    // never existed.
    EXPECT_FALSE(s.screen->race_running());
    EXPECT_FALSE(s.h.app().quit_requested());
    EXPECT_EQ(s.h.app().top(), s.screen);
}

} // namespace
