// Socket-layer behaviour that needs a namespace of the test's own: a private hosts file in a
// mount namespace, and a network namespace holding only lo and a self-assigned address. Each
// runs in a forked child, since entering a namespace cannot be undone.

#include "engine/net/socket.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Lays a hosts file over /etc/hosts in this mount namespace. A tree without one (a bare
// debootstrap) gets /etc replaced by links to its entries, reached through a second mount of
// it, beside the new file.
void lay_hosts(const std::string& text, const fs::path& dir) {
    if (fs::exists("/etc/hosts")) {
        std::ofstream(dir / "hosts") << text;
        ASSERT_EQ(mount((dir / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        return;
    }
    const fs::path real = dir / "real", over = dir / "over";
    fs::create_directories(real);
    fs::create_directories(over);
    ASSERT_EQ(mount("/etc", real.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    for (const fs::directory_entry& e : fs::directory_iterator(real)) fs::create_symlink(e.path(), over / e.path().filename());
    std::ofstream(over / "hosts") << text;
    ASSERT_EQ(mount(over.c_str(), "/etc", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
}

TEST(SocketNamespace, ANameWithBothFamiliesResolvesToIpv4) {
    // Removed by this process once the child has ended: its mounts went with its namespace.
    const kelv::test::TempDir dir;
    kelv::test::in_child([&] {
        ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "cannot make a mount namespace: " << std::strerror(errno);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
        lay_hosts("::1 both-families.test\n127.0.0.1 both-families.test\n", dir.path());
        torv::net::Address a;
        std::string error;
        EXPECT_TRUE(torv::net::resolve("both-families.test", 47630, a, &error)) << error;
        EXPECT_EQ(a.to_string(), "127.0.0.1:47630");
    });
}

TEST(SocketNamespace, OnlyLoopbackAndSelfAssignedGiveNoAddresses) {
    ASSERT_TRUE(kelv::test::require_program("ip"));
    kelv::test::in_child([] {
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "cannot make a network namespace: " << std::strerror(errno);
        ASSERT_EQ(std::system("ip link set lo up && ip addr add 169.254.7.7/16 dev lo"), 0);
        EXPECT_TRUE(torv::net::local_addresses().empty());
        ASSERT_EQ(std::system("ip addr add 10.9.8.7/24 dev lo"), 0);
        EXPECT_EQ(torv::net::local_addresses(), std::vector<std::string>{"10.9.8.7"});
    });
}

} // namespace
