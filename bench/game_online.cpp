// The connect screen: one update and render of its main page with five found lobbies, on an
// App drawing through SDL's software renderer. The lobby layer over the arcade LAN pages with
// six members on loopback: one frame with the player list open, and its panel drawn.

#include "game/online/connect_screen.h"
#include "game/online/online_menus.h"

#include "bench/private_folder.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/menu/runtime.h"
#include "engine/input/pad_state.h"
#include "engine/net/session.h"
#include "engine/ui/menu_input.h"
#include "game/net/lobby.h"
#include "tests/support/lan_pages_kit.h"
#include "tests/support/lan_datagrams.h"
#include "tests/support/menu_runtime_kit.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Runs the online screens against a real App without a window or GPU, with the other players
// simulated inside the process. SoftwareApp brings the App up and takes it down, and each
// benchmark declares it first so that the screens and menus using the App are destroyed before it
// shuts down. The connect screen is fed hand-made discovery answers, while SixMembers joins real
// lobbies over loopback and opens the player list. After its loop each benchmark checks that the
// expected state was there, so a frame that did nothing cannot pass as a fast one.
struct SoftwareApp {
    kelv::App app;
    bool up = false;
    SoftwareApp() {
        // Both variables are set before init, so that they are in place when it starts SDL and
        // looks for its data folder.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("KELV_DATA_DIR", kelv::bench::private_folder().c_str(), 1);
        std::vector<std::string> args = {"kelv", "--headless", "--pace", "off", "--no-gpu"};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change or go away before
        // init returns.
        for (auto& a : args) argv.push_back(a.data());
        up = app.init(static_cast<int>(argv.size()), argv.data());
    }
    ~SoftwareApp() { app.shutdown(); }
};

void BM_ConnectScreenFrame(benchmark::State& state) {
    SoftwareApp run;
    if (!run.up || !run.app.ui() || !run.app.renderer()) {
        // SkipWithError only marks the run, so the return is needed to keep the code below from
        // using a missing Ui or renderer.
        state.SkipWithError("no App with a software renderer");
        return;
    }
    kelv::test::RuntimeKit kit;
    auto runtime = kit.runtime();
    kelv::ConnectScreen screen(run.app, *runtime);
    kelv::net::Discovery& discovery = screen.discovery();
    discovery.set_clock([] { return 1.0; }); // the found lobbies never age out
    for (int i = 0; i < 5; ++i) {
        kelv::test::LanAnswer a;
        // The answer carries the token of this discovery object, and the five differ in port and
        // name (47700 to 47704, Host0 to Host4) though they share one address.
        a.token = discovery.token();
        a.port = static_cast<std::uint16_t>(47700 + i);
        a.name = "Host" + std::to_string(i);
        a.description = "vx3";
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_port = htons(a.port);
        from.sin_addr.s_addr = htonl(0x7F000001u);
        discovery.take(kelv::test::lan_answer(a), from, nullptr);
    }
    torv::Ui& ui = *run.app.ui();
    for (auto _ : state) {
        screen.update(run.app, 0.016);
        screen.render(run.app, ui);
    }
    // Checked after the loop, since the rows are built by the updates inside it.
    if (screen.page() != 0 || screen.rows().size() != 15) throw std::runtime_error("the main page was not built");
    kelv::net::lobby().end();
}
BENCHMARK(BM_ConnectScreenFrame)->Unit(benchmark::kMicrosecond);

// A host's layer over the LAN pages with five guests on loopback, the list open.
struct SixMembers {
    kelv::test::LanPages pages;
    kelv::test::LoopbackLan lan;
    // Bound by its initialiser to a lobby that lan hands out, so lan has to be declared above it.
    kelv::net::Lobby& host = lan.host("Host");
    std::unique_ptr<kelv::OnlineMenus> menus;

    explicit SixMembers(kelv::App& app) {
        for (int i = 0; i < 5; ++i) {
            kelv::net::Lobby& guest = lan.join(host, "Guest" + std::to_string(i));
            guest.change([i](kelv::net::Member& m) { m.sequence = 2 + i; });
        }
        // Guest i sets its sequence to 2 + i, so the last one, member 5 on the host, sends 6.
        // Waiting for the player count alone could end before that change has arrived.
        if (!lan.pump([&] { return host.session().players().size() == 6 && host.member(5).sequence == 6; }))
            throw std::runtime_error("the six members did not meet");
        // The order matters: the menus get the runtime, the runtime gets the lobby and the LAN
        // page is opened, and only then does a Select press find a list to open.
        menus = std::make_unique<kelv::OnlineMenus>(app, *pages.rt);
        pages.rt->set_lobby(&host);
        pages.start_arcade();
        pages.set_game("LANBattle");
        torv::MenuInput select;
        select.pressed = torv::pad_bit(torv::PadButton::Select);
        if (!menus->frame(app, select) || !menus->list_open()) throw std::runtime_error("the list did not open");
    }
};

void BM_OnlineMenusFrameSixMembers(benchmark::State& state) {
    SoftwareApp run;
    if (!run.up) {
        state.SkipWithError("no App");
        return;
    }
    SixMembers six(run.app);
    const torv::MenuInput idle;
    // The idle input presses nothing, so the list opened by SixMembers stays open and each
    // iteration does the same work.
    for (auto _ : state) benchmark::DoNotOptimize(six.menus->frame(run.app, idle));
    if (!six.menus->list_open() || six.host.session().players().size() != 6 || !six.menus->message().empty())
        throw std::runtime_error("the lobby did not stand");
}
BENCHMARK(BM_OnlineMenusFrameSixMembers)->Unit(benchmark::kMicrosecond);

void BM_OnlineMenusPanelSoftware(benchmark::State& state) {
    SoftwareApp run;
    if (!run.up || !run.app.ui() || !run.app.renderer()) {
        state.SkipWithError("no App with a software renderer");
        return;
    }
    SixMembers six(run.app);
    torv::Ui& ui = *run.app.ui();
    for (auto _ : state) {
        six.menus->panel(run.app, ui, 90, 60, 460, 200, false);
        // SDL queues draw commands; without the flush the rasterising would be left to some later
        // call and the panel would look cheaper than it is.
        SDL_FlushRenderer(run.app.renderer());
    }
    std::vector<torv::UiDraw> log;
    // Logging is switched on only after the timed loop, so it costs the measurement nothing. The
    // pointer is cleared again because the Ui outlives the local log.
    ui.draw_log = &log;
    six.menus->panel(run.app, ui, 90, 60, 460, 200, false);
    ui.draw_log = nullptr;
    int rows = 0;
    for (const torv::UiDraw& d : log)
        if (d.kind == torv::UiDraw::Kind::Text && d.text.rfind("Guest", 0) == 0) ++rows;
    // Only texts beginning with "Guest" count, so the host's own row is left out and six members
    // give five. A name drawn twice would fail the check too.
    if (rows != 5) throw std::runtime_error("the panel did not list the members");
}
BENCHMARK(BM_OnlineMenusPanelSoftware)->Unit(benchmark::kMicrosecond);

} // namespace
