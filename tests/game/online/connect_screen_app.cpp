// The connect screen and online setup on windowless Apps drawing through SDL's software
// renderer: pages, rows, joining, hosting on the LAN ports, beginning a lobby, the settings it
// writes, and the process-wide disc state and power unit.

#include "game/online/connect_screen.h"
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
    test::RuntimeKit kit;
    std::unique_ptr<menu::Runtime> runtime = kit.runtime();
    H h;
    ConnectScreen* screen = nullptr;

    explicit Connect(const std::string& config = {}, std::vector<std::string> args = {})
        : h(std::move(args), [config](const fs::path& data) {
              if (!config.empty()) std::ofstream(data / "config.ini") << config;
          }) {
        screen = &h.open(std::unique_ptr<ConnectScreen>(
            static_cast<ConnectScreen*>(make_connect_screen(h.app(), *runtime).release())));
    }
    ~Connect() { net::lobby().end(); }

    int row(const std::string& label) const {
        const auto& rows = screen->rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].label == label) return static_cast<int>(i);
        ADD_FAILURE() << "no row " << label;
        return -1;
    }
    // Runs a row's action or adjust as Cross or Left/Right would.
    void act(const std::string& label) {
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

std::string option_text(menu::Runtime& rt, const std::string& key) { return rt.state().option_text(key); }

TEST(PowerText, IsOneFusedMultiplyAddTruncated) {
    reset_power_unit();
    EXPECT_EQ(power_text(300), "300 PS");
    // A factor whose product lies just under a half: the fused form keeps the low bits.
    const float factor = 0.98632f;
    int differing = -1;
    for (int p = 0; p <= 1500 && differing < 0; ++p) {
        const float fused = std::fmaf(static_cast<float>(p), factor, 0.5f);
        const float product = static_cast<float>(p) * factor;
        const float rounded = product + 0.5f;
        if (static_cast<int>(fused) != static_cast<int>(rounded)) differing = p;
    }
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

TEST(PowerText, TakesTheMenusUnitAndPsWhenNone) {
    test::RuntimeKit kit;
    auto rt = kit.runtime();
    take_power_unit(rt->state());
    const auto [factor, text] = rt->state().power_unit();
    EXPECT_EQ(power_unit().factor, factor);
    EXPECT_EQ(power_unit().text, text.empty() ? "PS" : text);
    reset_power_unit();
}

// A python3 process holding `held` loopback UDP ports from a base where four are free.
struct HeldPorts {
    FILE* pipe = nullptr;
    int base = 0;
    explicit HeldPorts(int held) {
        test::TempDir dir;
        const fs::path out = dir / "base";
        const std::string script =
            "import os,socket,sys\n"
            "n=int(sys.argv[1]); out=sys.argv[2]; base=0; keep=[]\n"
            "for b in range(41000,60000,4):\n"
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
        pipe = popen(("python3 " + py.string() + " " + std::to_string(held) + " " + out.string()).c_str(), "w");
        for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream(out) >> base;
    }
    ~HeldPorts() {
        if (pipe) pclose(pipe);
    }
};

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
    HeldPorts held(4);
    ASSERT_GT(held.base, 0);
    torv::net::Session session;
    std::string error;
    EXPECT_FALSE(host_lan(session, held.base, "Ann", &error));
    EXPECT_FALSE(error.empty());

    Connect c("[online]\nport = " + std::to_string(held.base) + "\n");
    c.act("Open a lobby");
    c.act("Open it");
    EXPECT_EQ(c.screen->page(), 1);
    EXPECT_EQ(c.screen->notice(), net::refusal_text(error, false));
}

} // namespace
