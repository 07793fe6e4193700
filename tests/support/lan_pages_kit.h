#pragma once

// The disc's arcade LAN battle pages for menu runtimes, assembled: the project "arcade"
// (root "ArcadeProject") with the empty pages TopRoot, MatchingRoot and CourseRoot, the empty
// module CarData, the pages GameRoot, MethodRoot, MakerRoot (with Tab2p's Slot1
// and Slot2), CarRoot (with CarScroll's SelectBox) and SettingPopup (with Pane's Button's
// OK), their functions, and the project's `start_page` and `openConfirmDialog`. Every
// function logs a line to the root's `log` native: its name, the value of
// `GameRoot::current_game` and its first argument joined by " "; it throws "broken" while the
// root's `fail_now` is true. Answers: isSkipMethod 5, getCurrentCategory "category",
// getCurrentCarList ["split_a", "split_b"], MakerRoot.onInitialize 9, MakerRoot.onCancel 3,
// SelectBox.onCancel 4, OK.onActivate 6, apply_setting, start_page and openConfirmDialog
// nil. The main script requires the "menu" natives.
//
// Also sessions with lobbies on 127.0.0.1 (LAN advertising off) for the network natives.
// Callers link kelv_menu_game and kelv_net; nothing here needs GoogleTest, so benchmarks use
// it too.

#include "game/menu/runtime.h"
#include "tests/support/memory_files.h"
#include "tests/support/menu_runtime_kit.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace torv::net {
class Session;
}
namespace kelv::net {
class Lobby;
}

namespace kelv::test {

// The main script and the arcade project in the files or the kit.
void add_lan_pages(MemoryFiles& files);
inline void add_lan_pages(RuntimeKit& kit) { add_lan_pages(kit.files); }

// A booted Runtime over an empty car database and the LAN pages, without an options folder,
// with `log` and `fail_now` defined; with `forelap` the disc reads as the short edition.
struct LanPages {
    explicit LanPages(bool forelap = false);
    ~LanPages();

    MemoryFiles files;
    std::unique_ptr<menu::Runtime> rt;
    std::vector<std::string> log;

    // Starts the project "arcade" (adapted when a lobby is set).
    void start_arcade();
    // Calls the page module's function ("MakerRoot", "onCancel") with the arguments.
    script::Value call(const std::string& page, const std::string& name, std::vector<script::Value> args = {});
    void set_game(const std::string& current_game);
    // Opens the project's page on top of the open ones.
    void open(const std::string& page);
};

// Lobbies over sessions on loopback.
class LoopbackLan {
public:
    LoopbackLan();
    ~LoopbackLan();

    // A lobby whose session is closed.
    net::Lobby& closed();
    net::Lobby& host(const std::string& name = "Host");
    // Hosts through the relay server and polls until its code arrives; throws when it does not.
    net::Lobby& host_via(const std::string& server, const std::string& name = "Host");
    // Joins the host and polls until both hold each other's records; throws when they do not.
    net::Lobby& join(net::Lobby& host, const std::string& name = "Guest");
    // Polls every lobby until `done` holds, for about two seconds.
    bool pump(const std::function<bool()>& done);

private:
    std::vector<std::unique_ptr<torv::net::Session>> sessions_;
    std::vector<std::unique_ptr<net::Lobby>> lobbies_;
};

} // namespace kelv::test
