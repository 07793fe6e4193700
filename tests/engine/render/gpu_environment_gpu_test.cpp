// The GPU tests' X server as Apps brought up one after another meet it: an App's shutdown ends
// SDL (SDL_Quit) and with it every connection the program had, and the next App connects at
// once. The server must still be there, the same one, when its last client has gone.

#include "tests/engine/render/gpu_fixture.h"

#include <SDL3/SDL.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The server's connections to clients: its connected local sockets (a display number it
// tried and found taken leaves it an unconnected one); -1 when its files cannot be read.
int clients_of(int pid) {
    std::set<std::string> connected;
    std::ifstream unix_sockets("/proc/net/unix");
    std::string line;
    std::getline(unix_sockets, line);
    while (std::getline(unix_sockets, line)) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode;
        fields >> num >> refs >> protocol >> flags >> type >> state >> inode;
        if (state == "03") connected.insert(inode);
    }
    int clients = 0;
    std::error_code ec;
    fs::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", ec);
    if (ec) return -1;
    for (; !ec && fd != fs::directory_iterator(); fd.increment(ec)) {
        std::error_code gone; // a file closed meanwhile
        const std::string target = fs::read_symlink(fd->path(), gone).string();
        if (target.rfind("socket:[", 0) == 0 && connected.count(target.substr(8, target.size() - 9))) ++clients;
    }
    return ec ? -1 : clients;
}

// Waits until the server has closed every connection it had.
bool without_clients(int pid) {
    for (int i = 0; i < 3000; ++i) {
        const int clients = clients_of(pid);
        if (clients < 0) return false;
        if (clients == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

const char kAtom[] = "KELV_TEST_SERVER_KEPT";

// The atom of that name, made when `make`; 0 when it is not known.
xcb_atom_t atom(xcb_connection_t* c, bool make) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, make ? 0 : 1, std::strlen(kAtom), kAtom), nullptr);
    const xcb_atom_t a = reply ? reply->atom : 0;
    std::free(reply);
    return a;
}

// The first client is the App's last one. A server that resets when it leaves refuses the
// second client while it resets, and forgets the atom the first one made once it has.
TEST(GpuTestEnvironment, TheXServerOutlivesTheLastClientOfAnApp) {
    const kelv::test::Xvfb* server = kelv::test::gpu_test_server();
    ASSERT_NE(server, nullptr);
    const int pid = server->pid();
    // As an App's shutdown ends the environment's SDL video too; brought up again after.
    struct SdlVideoAgain {
        ~SdlVideoAgain() {
            SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
            EXPECT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        }
    } again;
    SDL_Quit();
    ASSERT_TRUE(without_clients(pid)) << "SDL's connections were closed";

    xcb_connection_t* first = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(first), 0);
    const xcb_atom_t made = atom(first, true);
    EXPECT_NE(made, 0u);
    xcb_disconnect(first);
    ASSERT_TRUE(without_clients(pid)) << "the server saw the first client leave";

    xcb_connection_t* second = xcb_connect(nullptr, nullptr);
    EXPECT_EQ(xcb_connection_has_error(second), 0) << "the server takes a client after its last one left";
    if (!xcb_connection_has_error(second)) {
        EXPECT_EQ(atom(second, false), made) << "the same server, not one reset since the first client";
    }
    xcb_disconnect(second);
}

} // namespace
