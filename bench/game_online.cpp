// The connect screen: one update and render of its main page with five found lobbies, on an
// App drawing through SDL's software renderer.

#include "game/online/connect_screen.h"

#include "bench/private_folder.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/menu/runtime.h"
#include "game/net/lobby.h"
#include "tests/support/lan_datagrams.h"
#include "tests/support/menu_runtime_kit.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct SoftwareApp {
    kelv::App app;
    bool up = false;
    SoftwareApp() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("KELV_DATA_DIR", kelv::bench::private_folder().c_str(), 1);
        std::vector<std::string> args = {"kelv", "--headless", "--pace", "off", "--no-gpu"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        up = app.init(static_cast<int>(argv.size()), argv.data());
    }
    ~SoftwareApp() { app.shutdown(); }
};

void BM_ConnectScreenFrame(benchmark::State& state) {
    SoftwareApp run;
    if (!run.up || !run.app.ui() || !run.app.renderer()) {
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
    if (screen.page() != 0 || screen.rows().size() != 15) throw std::runtime_error("the main page was not built");
    kelv::net::lobby().end();
}
BENCHMARK(BM_ConnectScreenFrame)->Unit(benchmark::kMicrosecond);

} // namespace
