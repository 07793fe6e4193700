/*
 * Drives the log through whole sessions, from opening to closing or crashing, and checks what is
 * left on disk. Each test runs its scenario in a forked child through in_child, where start
 * captures the console and opens the log in the test's own temporary folder. gtest failures inside
 * the child would be lost with it, so the child reports by exit code and in_child turns a non-zero
 * code into a failure. The parent then reads the file, splits it with lines_of and checks the time
 * prefix with text_of.
 */
#include "engine/base/log.h"

#include "tests/support/temp_dir.h"

#include <SDL3/SDL_log.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using torv::LogLevel;
namespace log_file = torv::log_file;

namespace {

// The log's state lasts as long as the process (limits and the crash flag are never reset),
// so every scenario runs in a child process and the parent reads the file it left.
void in_child(const std::function<void()>& scenario) {
    // The child inherits a copy of any stdio text not yet written. Emptying the buffers first
    // keeps the child from printing that text a second time.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    // ASSERT macros return from in_child only, so the calling test still goes on to its file
    // checks after a failure here.
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        // An exception must not get out of here, or the child would go on as a second test runner.
        // Code 3 marks one. Leaving through _exit also skips destructors and exit handlers, so a
        // log the scenario did not close gets no help in reaching the disk.
        try {
            scenario();
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
}

// Console output of the children, kept instead of printed.
std::string* g_console = nullptr;
void SDLCALL keep_console(void*, int, SDL_LogPriority, const char* message) {
    if (g_console) *g_console += std::string(message) + "\n";
}

// The console function goes in before open, so that it is the one the log puts back on close, and
// so does the identity, since its stem names the file. The console text is static because the
// callback still uses it after start returns.
void start(const std::string& folder) {
    static std::string console;
    g_console = &console;
    SDL_SetLogOutputFunction(keep_console, nullptr);
    torv::set_app_identity({"Kelvara", "0.1.0", "kelv"});
    if (!log_file::open(folder)) ::_exit(4);
}

// A final newline adds no empty line, and a last line without one is still kept: "a\nb" and
// "a\nb\n" both give two lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The text of a line with the prefix "%9.3f <word> ", or "?" and the line when the prefix
// is not that.
std::string text_of(const std::string& line, std::string_view word) {
    // For "    1.500 INFO  hello" the point is at 5, the padded word at 10 and the text at 16.
    // Longer times push the point to the right, so everything is measured from it. The length test
    // has to stand before the indexed reads, which rely on it.
    std::size_t dot = line.find('.');
    std::size_t lead = line.find_first_not_of(' ');
    bool ok = dot != std::string::npos && dot >= 5 && lead <= 5 && all_digits(std::string_view(line).substr(lead, dot - lead)) &&
              line.size() >= dot + 5 + word.size() + 1 && all_digits(std::string_view(line).substr(dot + 1, 3)) &&
              line[dot + 4] == ' ' && std::string_view(line).substr(dot + 5, word.size()) == word &&
              line[dot + 5 + word.size()] == ' ';
    if (!ok) return "?" + line;
    return line.substr(dot + 6 + word.size());
}

// "Kelvara 0.1.0 on Linux, started YYYY-MM-DD HH:MM:SS"
bool is_header(const std::string& line) {
    const std::string head = "Kelvara 0.1.0 on Linux, started ";
    if (line.size() != head.size() + 19 || line.compare(0, head.size(), head) != 0) return false;
    std::string stamp = line.substr(head.size());
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        // '0' stands for any digit. Only the shape is checked, so a month of 99 would pass.
        char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (want == '0' ? !(stamp[i] >= '0' && stamp[i] <= '9') : stamp[i] != want) return false;
    }
    return true;
}

// "thread <t> line <i>"
bool is_thread_line(const std::string& text) {
    // The thread is one digit from 0 to 5, to fit the six threads of ThreadsWriteWholeLines;
    // starting more there means widening this check.
    return text.size() > 14 && text.compare(0, 7, "thread ") == 0 && text[7] >= '0' && text[7] <= '5' &&
           text.compare(8, 6, " line ") == 0 && all_digits(std::string_view(text).substr(14));
}

class LogFile : public ::testing::Test {
protected:
    // The slash at the end is needed: the log's path is this text with the file name put straight
    // after it.
    std::string folder() const { return dir.path().string() + "/"; }
    std::string log() const { return kelv::test::read_file(dir / "kelv.log"); }
    kelv::test::TempDir dir;
};

} // namespace

TEST_F(LogFile, OpenWritesHeaderLinesAndClosingLine) {
    kelv::test::write_file(dir / "kelv.log", "last run\n");
    kelv::test::write_file(dir / "kelv.prev.log", "the run before\n");
    in_child([&] {
        start(folder());
        if (log_file::path() != folder() + "kelv.log") ::_exit(5);
        // A second rotation here would leave this run's own log under the .prev name, and the
        // check for "last run" would fail.
        if (!log_file::open(folder())) ::_exit(6); // already open: nothing changes
        torv::log_message(LogLevel::Info, "disc %s, %d files", "a.iso", 12);
        torv::log_message(LogLevel::Warn, "slow frame");
        SDL_LogMessage(SDL_LOG_CATEGORY_SYSTEM, SDL_LOG_PRIORITY_ERROR, "from SDL");
        log_file::close();
        if (!log_file::path().empty()) ::_exit(7);
        log_file::close();
        torv::log_message(LogLevel::Info, "after close");
    });
    EXPECT_EQ(kelv::test::read_file(dir / "kelv.prev.log"), "last run\n");
    auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 5u) << log();
    EXPECT_TRUE(is_header(lines[0])) << lines[0];
    EXPECT_EQ(text_of(lines[1], "INFO "), "disc a.iso, 12 files");
    EXPECT_EQ(text_of(lines[2], "WARN "), "slow frame");
    EXPECT_EQ(text_of(lines[3], "ERROR"), "from SDL");
    EXPECT_EQ(lines[4], "Closed normally");
    // lines_of gives the same result without a last newline, so that byte is checked by itself.
    EXPECT_EQ(log().back(), '\n');
}

TEST_F(LogFile, OpenFailsWithoutAFolder) {
    in_child([&] {
        torv::set_app_identity({"Kelvara", "0.1.0", "kelv"});
        if (log_file::open("")) ::_exit(5);
        if (log_file::open(folder() + "missing/")) ::_exit(6);
        if (!log_file::path().empty()) ::_exit(7);
        // Were the crash flag set here, the warning below would not be written, since ordinary
        // lines stop after a crash note.
        log_file::crash_note("nowhere"); // no log: nothing, and no crash flag either
        if (!log_file::open(folder())) ::_exit(8);
        torv::log_message(LogLevel::Warn, "still logging");
        log_file::close();
    });
    EXPECT_NE(log().find("WARN  still logging\n"), std::string::npos) << log();
    EXPECT_FALSE(std::filesystem::exists(dir / "kelv.prev.log"));
}

TEST_F(LogFile, LongAndMultiLineMessages) {
    in_child([&] {
        start(folder());
        std::string big(3000, 'x');
        // Changing letters show which part survives the cut: the text must still begin with "abc",
        // so the first 2047 characters are the ones kept.
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
        torv::log_message(LogLevel::Info, "%s", big.c_str());
        torv::log_message(LogLevel::Info, "ends\r\n\n");
        torv::log_message(LogLevel::Info, "first\nsecond");
        log_file::close();
    });
    auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 6u) << log();
    std::string cut = text_of(lines[1], "INFO ");
    EXPECT_EQ(cut.size(), 2047u);
    EXPECT_EQ(cut.substr(0, 3), "abc");
    EXPECT_EQ(text_of(lines[2], "INFO "), "ends");
    EXPECT_EQ(text_of(lines[3], "INFO "), "first");
    EXPECT_EQ(lines[4], "second");
}

TEST_F(LogFile, RepeatsFold) {
    in_child([&] {
        start(folder());
        for (int i = 0; i < 5; ++i) torv::log_message(LogLevel::Info, "same");
        torv::log_message(LogLevel::Info, "different");
        torv::log_message(LogLevel::Info, "twice");
        // The level plays no part in folding. The count is still open at close, which has to write
        // it before the closing line.
        torv::log_message(LogLevel::Warn, "twice");
        log_file::close();
    });
    auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 7u) << log();
    EXPECT_EQ(text_of(lines[1], "INFO "), "same");
    EXPECT_EQ(lines[2], "        (repeated 4 more times)");
    EXPECT_EQ(text_of(lines[3], "INFO "), "different");
    EXPECT_EQ(text_of(lines[4], "INFO "), "twice");
    EXPECT_EQ(lines[5], "        (repeated 1 more time)");
    EXPECT_EQ(lines[6], "Closed normally");
}

TEST_F(LogFile, LevelsAndSdlPriorities) {
    in_child([&] {
        start(folder());
        // Lets verbose messages through SDL itself. The log's own level holds back log_message
        // only: at the default Info, "hidden debug" is dropped while SDL's verbose message is
        // written, as DEBUG.
        SDL_SetLogPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_VERBOSE);
        torv::log_message(LogLevel::Debug, "hidden debug");
        SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_VERBOSE, "verbose");
        SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_CRITICAL, "critical");
        torv::log_set_level(LogLevel::Debug);
        torv::log_message(LogLevel::Debug, "shown debug");
        torv::log_set_level(LogLevel::Warn);
        torv::log_message(LogLevel::Info, "hidden info");
        torv::log_message(LogLevel::Error, "error");
        log_file::close();
    });
    auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 6u) << log();
    EXPECT_EQ(text_of(lines[1], "DEBUG"), "verbose");
    EXPECT_EQ(text_of(lines[2], "ERROR"), "critical");
    EXPECT_EQ(text_of(lines[3], "DEBUG"), "shown debug");
    EXPECT_EQ(text_of(lines[4], "ERROR"), "error");
}

TEST_F(LogFile, MasksHomeFolderAndUserName) {
    in_child([&] {
        ::setenv("HOME", "/home/player", 1);
        start(folder());
        torv::log_message(LogLevel::Info, "open /home/player/discs/a.iso");
        torv::log_message(LogLevel::Info, "open /mnt/player/a.iso");
        torv::log_message(LogLevel::Info, "open /HOME/Player\\x");
        torv::log_message(LogLevel::Info, "open /home/player2/a.iso");
        if (log_file::redact("/home/player/x") != "~/x") ::_exit(5);
        // Room for 7 characters and the terminator. Masking comes before the cut; the other way
        // round would leave "/home/p".
        char fixed[8];
        log_file::redact_to("/home/player/abcdefgh", fixed, sizeof fixed);
        if (std::string(fixed) != "~/abcde") ::_exit(6);
        log_file::close();
    });
    auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 6u) << log();
    EXPECT_EQ(text_of(lines[1], "INFO "), "open ~/discs/a.iso");
    EXPECT_EQ(text_of(lines[2], "INFO "), "open /mnt/<user>/a.iso");
    EXPECT_EQ(text_of(lines[3], "INFO "), "open ~\\x");
    EXPECT_EQ(text_of(lines[4], "INFO "), "open /home/player2/a.iso");
}

TEST_F(LogFile, SizeLimits) {
    in_child([&] {
        start(folder());
        // The number put in front of this body keeps the texts different, so none of the lines
        // folds into a repeat count.
        std::string body(1000, 'i');
        // 2,200 lines of about 1 KiB pass 2 MiB.
        for (int i = 0; i < 2200; ++i) torv::log_message(LogLevel::Info, "%d %s", i, body.c_str());
        torv::log_message(LogLevel::Warn, "warning after the soft limit");
        torv::log_message(LogLevel::Info, "info after the soft limit");
        // Each line is at least 1,019 bytes with its prefix and newline, so 2,200 of them add over
        // 2.24 million to the roughly 2 MiB already there and pass 4 MiB.
        for (int i = 0; i < 2200; ++i) torv::log_message(LogLevel::Error, "%d %s", i, body.c_str());
        torv::log_message(LogLevel::Error, "after the hard limit");
        log_file::close();
    });
    std::string text = log();
    auto lines = lines_of(text);
    // The 200 bytes leave room for the note and the closing line, which come after the limit is
    // reached.
    EXPECT_LE(text.size(), 4u * 1024 * 1024 + 200);
    auto long_note = std::find(lines.begin(), lines.end(), "--- The log is long: only warnings and errors from here ---");
    ASSERT_NE(long_note, lines.end());
    // The note takes the place of the first info line that no longer fits, so the warning follows
    // it directly.
    EXPECT_EQ(text_of(*(long_note + 1), "WARN "), "warning after the soft limit");
    EXPECT_EQ(text.find("info after the soft limit"), std::string::npos);
    EXPECT_EQ(text.find("after the hard limit"), std::string::npos);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "--- The log is full: nothing more is written this session ---");
    EXPECT_EQ(lines.back(), "Closed normally");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), *long_note), 1);
}

TEST_F(LogFile, InfoLinesWaitInTheBufferUntilAWarning) {
    in_child([&] {
        start(folder());
        std::string path = log_file::path();
        auto begun = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) torv::log_message(LogLevel::Info, "line %d", i);
        auto size_now = std::filesystem::file_size(path);
        // A run slower than this skips the size check instead of failing on timing.
        bool quick = std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(900);
        // Only the header has been written: no system call per line.
        if (quick && size_now != lines_of(kelv::test::read_file(path))[0].size() + 1) ::_exit(5);
        torv::log_message(LogLevel::Warn, "forces the write");
        if (lines_of(kelv::test::read_file(path)).size() != 102) ::_exit(6);
        ::_exit(0); // no close: what is on disk is what the warning wrote out
    });
}

TEST_F(LogFile, CrashNoteWritesTheBufferFirstAndStopsOrdinaryLines) {
    in_child([&] {
        start(folder());
        torv::log_message(LogLevel::Info, "buffered before the crash");
        // The first note is the one kept; the second and the error after it leave nothing, while
        // crash_append still writes. With no close before the exit, all four lines must already be
        // on disk.
        log_file::crash_note("Crashed: test");
        log_file::crash_note("second note");
        torv::log_message(LogLevel::Error, "after the crash");
        log_file::crash_append("  #00 frame");
        ::_exit(0);
    });
    auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 4u) << log();
    EXPECT_EQ(text_of(lines[1], "INFO "), "buffered before the crash");
    EXPECT_EQ(lines[2], "Crashed: test");
    EXPECT_EQ(lines[3], "  #00 frame");
}

TEST_F(LogFile, ConsoleOutputGoesOnAndComesBack) {
    std::string console_path = (dir / "console.txt").string();
    in_child([&] {
        start(folder());
        torv::log_message(LogLevel::Info, "both places");
        log_file::close();
        SDL_LogOutputFunction now = nullptr;
        void* userdata = nullptr;
        SDL_GetLogOutputFunction(&now, &userdata);
        if (now != keep_console) ::_exit(5);
        torv::log_message(LogLevel::Info, "console only");
        // The text lives in the child's memory, so a file carries it to the parent. The temporary
        // stream is closed at the end of the statement, before _exit, which would not do it.
        std::ofstream(console_path) << *g_console;
    });
    EXPECT_EQ(kelv::test::read_file(console_path), "both places\nconsole only\n");
    EXPECT_EQ(log().find("console only"), std::string::npos);
}

TEST_F(LogFile, TheTerminalHearsOnlyWhatItsLevelLetsThrough) {
    std::string console_path = (dir / "console.txt").string();
    in_child([&] {
        start(folder());
        torv::log_message(LogLevel::Info, "said");
        // This holds back the console only; the file goes on taking the lines, and that includes
        // messages sent straight through SDL.
        log_file::set_terminal_level(LogLevel::Error);
        torv::log_message(LogLevel::Info, "probe");
        torv::log_message(LogLevel::Warn, "probe failed");
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "library warning");
        torv::log_message(LogLevel::Error, "broken");
        log_file::close(); // hands the terminal everything again
        torv::log_message(LogLevel::Info, "after");
        std::ofstream(console_path) << *g_console;
    });
    EXPECT_EQ(kelv::test::read_file(console_path), "said\nbroken\nafter\n");
    for (const char* text : {"said", "probe", "probe failed", "library warning", "broken"})
        EXPECT_NE(log().find(text), std::string::npos) << text;
}

TEST_F(LogFile, ThreadsWriteWholeLines) {
    in_child([&] {
        start(folder());
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([t] {
                // Every fiftieth line is a warning, which forces a write while other threads are
                // adding lines. No two texts are equal, so nothing folds and the line count is
                // exact.
                for (int i = 0; i < 400; ++i) torv::log_message(i % 50 == 0 ? LogLevel::Warn : LogLevel::Info, "thread %d line %d", t, i);
            });
        for (auto& th : threads) th.join();
        log_file::close();
    });
    auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 2u + 6 * 400);
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        std::string t = text_of(lines[i], "INFO ");
        if (t[0] == '?') t = text_of(lines[i], "WARN ");
        ASSERT_TRUE(is_thread_line(t)) << lines[i];
    }
}
