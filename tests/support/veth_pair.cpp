/*
 * Runs two processes in separate network namespaces and keeps them in step with single bytes over
 * two pipes. The peer reports its namespace with 'n', the caller makes the link and sends 'l', and
 * the peer sets up its end and answers 'r'. Only then does the body run, and 'd' ends the peer. An
 * 'x' from either side stands for failure and makes the other skip its work.
 */
#include "tests/support/veth_pair.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelv::test {

namespace {

// A new namespace starts with lo down. The && chain stops at the first failing command, and the
// device is up before the routes that need it.
bool configure(const std::string& device, const VethEnd& end) {
    std::string script = "ip link set lo up && ip link set " + device + " up";
    for (const auto& a : end.addresses) script += " && ip addr add " + a + " dev " + device;
    for (const auto& r : end.routes) script += " && ip route add " + r;
    return std::system(script.c_str()) == 0;
}

bool write_byte(int fd, char c) { return ::write(fd, &c, 1) == 1; }

bool read_byte(int fd, char& c) {
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1) return true;
        // A signal only interrupts the wait; end of file returns false, so a peer that died does
        // not leave the caller hanging.
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

} // namespace

void with_veth_peer(const VethEnd& here, const VethEnd& there, const std::function<void(const std::function<bool()>& done)>& peer,
                    const std::function<void()>& body) {
    ASSERT_TRUE(require_program("ip"));
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "cannot make a network namespace: " << std::strerror(errno);
    int to_peer[2], from_peer[2];
    ASSERT_EQ(pipe(to_peer), 0);
    ASSERT_EQ(pipe(from_peer), 0);
    // Output still buffered at the fork would be printed by both processes.
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(to_peer[1]);
        ::close(from_peer[0]);
        char c = 0;
        const bool entered = unshare(CLONE_NEWNET) == 0;
        EXPECT_TRUE(entered) << "cannot make a network namespace: " << std::strerror(errno);
        write_byte(from_peer[1], entered ? 'n' : 'x');
        // 'l' when the link exists, then 'd' when the calling side is done.
        if (entered && read_byte(to_peer[0], c) && c == 'l') {
            const bool ready = configure("kv1", there);
            EXPECT_TRUE(ready) << "cannot set up kv1";
            write_byte(from_peer[1], ready ? 'r' : 'x');
            if (ready) {
                const int stop_fd = to_peer[0];
                peer([stop_fd] {
                    pollfd p{stop_fd, POLLIN, 0};
                    // A zero timeout makes this a check without waiting, and the byte stays
                    // unread, so later calls keep returning true.
                    return ::poll(&p, 1, 0) > 0;
                });
            }
        }
        std::fflush(nullptr);
        // The peer's failures exist only in its own process, so the exit status carries them over;
        // _exit skips the exit handlers inherited from the caller, hence the flush by hand.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ::close(to_peer[0]);
    ::close(from_peer[1]);
    char c = 0;
    bool ready = read_byte(from_peer[0], c) && c == 'n';
    EXPECT_TRUE(ready) << "the peer has no namespace";
    if (ready) {
        // kv1 goes to the namespace the peer is in now, which is why its 'n' has to come first.
        const std::string link = "ip link add kv0 type veth peer name kv1 netns " + std::to_string(pid);
        ready = std::system(link.c_str()) == 0;
        EXPECT_TRUE(ready) << "cannot make the veth pair";
        ready = ready && configure("kv0", here);
        EXPECT_TRUE(ready) << "cannot set up kv0";
        write_byte(to_peer[1], ready ? 'l' : 'x');
        ready = ready && read_byte(from_peer[0], c) && c == 'r';
    }
    if (ready) body();
    write_byte(to_peer[1], 'd');
    ::close(to_peer[1]);
    ::close(from_peer[0]);
    int status = 0;
    // This blocks until the peer ends, so a peer function must return once done() is true.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the peer ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the peer's failures are printed above";
}

} // namespace kelv::test
