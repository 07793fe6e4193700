// The tests' private X server ends with the process that started it, also when that process
// never destroys it (a window kept to the end of a benchmark) or is killed.

#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Running: the process exists and is not a zombie waiting to be reaped.
bool running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool ends_within_a_second(int pid) {
    for (int i = 0; i < 100; ++i) {
        if (!running(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

enum class End { exits_keeping_it, killed };

// A child makes a server, tells its pid and ends as `end` says; the server's pid comes back.
int server_of_a_child_that(End end) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        auto* kept = new kelv::test::Xvfb("640x480x24");
        const int pid = kept->display().empty() ? -1 : kept->pid();
        if (write(fds[1], &pid, sizeof pid) != sizeof pid) _exit(2);
        if (end == End::killed) pause();
        _exit(0);
    }
    close(fds[1]);
    int pid = -1;
    EXPECT_EQ(read(fds[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
    close(fds[0]);
    if (end == End::killed) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return pid;
}

TEST(TestXServer, EndsWhenItsProcessExitsWithoutDestroyingIt) {
    const int pid = server_of_a_child_that(End::exits_keeping_it);
    ASSERT_GT(pid, 0) << "Xvfb did not start";
    EXPECT_TRUE(ends_within_a_second(pid));
}

TEST(TestXServer, EndsWhenItsProcessIsKilled) {
    const int pid = server_of_a_child_that(End::killed);
    ASSERT_GT(pid, 0) << "Xvfb did not start";
    EXPECT_TRUE(ends_within_a_second(pid));
}

TEST(TestXServer, ItsOwnerStillEndsItAndItsDisplayWorks) {
    int pid = -1;
    {
        kelv::test::Xvfb x;
        ASSERT_FALSE(x.display().empty());
        pid = x.pid();
        EXPECT_TRUE(running(pid));
    }
    EXPECT_FALSE(running(pid));
}

} // namespace
