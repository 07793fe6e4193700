#include "engine/platform/crash_handlers.h"

#include "engine/base/log.h"
#include "tests/support/temp_dir.h"

#include <SDL3/SDL_stdinc.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using kelv::test::TempDir;

namespace {

struct ChildRun {
    int status = 0;
    std::vector<std::string> lines;
};

// Opens a log in `dir` in a child process, runs `body` there and gives back how the child
// ended and the lines of its log.
ChildRun run_child(const TempDir& dir, void (*body)()) {
    const std::string folder = dir.path().string() + "/";
    const pid_t pid = fork();
    if (pid == 0) {
        // A home folder the log masks, for the uncaught-error message.
        setenv("HOME", "/home/player", 1);
        SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "HOME", "/home/player", true);
        torv::platform::register_crash_handlers();
        if (!torv::log_file::open(folder)) _exit(90);
        torv::log_message(torv::LogLevel::Info, "before the crash");
        body();
        _exit(91);
    }
    ChildRun run;
    EXPECT_EQ(waitpid(pid, &run.status, 0), pid);
    std::istringstream log(kelv::test::read_file(dir / torv::log_file::file_name(false)));
    for (std::string line; std::getline(log, line);) run.lines.push_back(line);
    return run;
}

bool has_line(const ChildRun& run, const std::string& line) {
    for (const auto& l : run.lines)
        if (l == line) return true;
    return false;
}

std::size_t frame_lines(const ChildRun& run) {
    std::size_t n = 0;
    for (const auto& l : run.lines)
        if (l.rfind("  #", 0) == 0) ++n;
    return n;
}

// Exited neither normally nor through the test's own exits.
bool crashed(int status) {
    if (WIFSIGNALED(status)) return true;
    return WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 90 && WEXITSTATUS(status) != 91;
}

} // namespace

TEST(CrashHandlers, SegvLogsTheAddressAndABacktrace) {
    TempDir dir;
    const ChildRun run = run_child(dir, [] { torv::platform::crash_test("segv"); });
    EXPECT_TRUE(crashed(run.status)) << run.status;
    ASSERT_GE(run.lines.size(), 3u);
    // The buffered line is written out before the note.
    EXPECT_NE(run.lines[1].find("before the crash"), std::string::npos);
    std::size_t note = 0;
    while (note < run.lines.size() && run.lines[note].rfind("Crashed:", 0) != 0) ++note;
    ASSERT_LT(note + 1, run.lines.size());
    EXPECT_EQ(run.lines[note], "Crashed: SIGSEGV (invalid memory access) at address 0x0");
    EXPECT_EQ(run.lines[note + 1].rfind("  #00 ", 0), 0u) << run.lines[note + 1];
    EXPECT_GE(frame_lines(run), 3u);
    EXPECT_LE(frame_lines(run), 48u);
    // Frames name their module and offset.
    bool module_frame = false;
    for (const auto& l : run.lines) module_frame |= l.rfind("  #", 0) == 0 && l.find("+0x") != std::string::npos;
    EXPECT_TRUE(module_frame);
    EXPECT_FALSE(has_line(run, "Closed normally"));
}

TEST(CrashHandlers, AbortLogsOneNoteAndNoBacktrace) {
    TempDir dir;
    const ChildRun run = run_child(dir, [] { torv::platform::crash_test("abort"); });
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
    EXPECT_TRUE(has_line(run, "Closed by abort()"));
    EXPECT_EQ(frame_lines(run), 0u);
}

TEST(CrashHandlers, UncaughtErrorIsLoggedMasked) {
    TempDir dir;
    const ChildRun run = run_child(dir, [] {
        // Nothing may catch it, as in the application's start.
        [](const char* text) noexcept { torv::platform::crash_test(text); }("throw");
    });
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
    EXPECT_TRUE(has_line(run, "Closed by an uncaught error: TORV_CRASH_TEST: could not read ~/test.bin"));
    // The abort that follows adds no second note.
    EXPECT_FALSE(has_line(run, "Closed by abort()"));
    for (const auto& l : run.lines) EXPECT_EQ(l.find("/home/player"), std::string::npos) << l;
}

TEST(CrashHandlers, TerminateWithoutAnError) {
    TempDir dir;
    const ChildRun run = run_child(dir, [] { std::terminate(); });
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_TRUE(has_line(run, "Closed by an uncaught error (std::terminate with no error)"));
}

TEST(CrashHandlers, OtherTextsDoNothing) {
    TempDir dir;
    const ChildRun run = run_child(dir, [] {
        for (const char* text : {static_cast<const char*>(nullptr), "", "SEGV", "segv ", "quit"})
            torv::platform::crash_test(text);
        // Installing twice is harmless.
        torv::platform::install_crash_handlers();
        torv::platform::install_crash_handlers();
        torv::log_message(torv::LogLevel::Warn, "still running");
    });
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 91);
    // The log's first line, then only the lines written around the texts (after their times).
    ASSERT_EQ(run.lines.size(), 3u) << testing::PrintToString(run.lines);
    EXPECT_TRUE(run.lines[1].ends_with(" INFO  before the crash")) << run.lines[1];
    EXPECT_TRUE(run.lines[2].ends_with(" WARN  still running")) << run.lines[2];
}
