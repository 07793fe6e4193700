/*
 * Checks the parts of the log one at a time, with no file opened: how a line is laid out, how
 * repeats fold and sizes are limited, how home folder and user name are masked, and which names
 * and level are in force. LogLimiter and LogRedactor are plain objects that the tests make for
 * themselves. The app identity and the minimum level belong to the whole process, so their tests
 * expect the defaults first and put them back at the end.
 */
#include "engine/base/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using torv::LogLevel;
using torv::LogLimiter;
using torv::LogRedactor;
namespace log_file = torv::log_file;

// The level word is padded to five characters so the texts line up. Trailing line ends are
// replaced by a single newline, inner ones stay, and an unknown level reads as INFO. A time too
// long for nine characters widens the line.
TEST(LogLine, PrefixAndLineEnds) {
    struct Case {
        double seconds;
        LogLevel level;
        std::string text;
        std::string line;
    } cases[] = {
        {1.5, LogLevel::Info, "hello", "    1.500 INFO  hello\n"},
        {0.0, LogLevel::Debug, "d", "    0.000 DEBUG d\n"},
        {12.3456, LogLevel::Warn, "w", "   12.346 WARN  w\n"},
        {123456.0, LogLevel::Error, "e", "123456.000 ERROR e\n"},
        {2.0, static_cast<LogLevel>(7), "odd level", "    2.000 INFO  odd level\n"},
        {1.0, LogLevel::Info, "abc\r\n\n", "    1.000 INFO  abc\n"},
        {1.0, LogLevel::Info, "first\nsecond", "    1.000 INFO  first\nsecond\n"},
        {1.0, LogLevel::Info, "", "    1.000 INFO  \n"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_file::format_line(c.seconds, c.level, c.text), c.line);
}

// The time is written without printf where that is safe; it must still read exactly as
// printf's "%9.3f" would, ties and rounding included.
TEST(LogLine, TimeReadsAsPrintfWould) {
    // 1.0625 is exact in binary, so its third decimal is a true tie; 0.0005 is not, and falls to
    // the side of its binary error.
    std::vector<double> values{0.0, 0.0005, 0.0015, 0.9995, 1.0625, 1.0005, 2.5, 9.9995, 99999.9995, 999999.9995,
                               999999.999, 1e6, 1e7 + 0.0625, 123456789.1234, -0.0004, -1.5, 1e30, 1e-300};
    for (int k = 0; k < 20000; ++k) values.push_back(k / 16.0 + k * 1e-9);
    for (int k = 0; k < 20000; ++k) values.push_back(k * 0.0005);
    // A fixed start value gives the same numbers on every run, so a failure can be repeated. It
    // must not be zero, which these shifts would never leave.
    std::uint64_t x = 88172645463325252ull;
    for (int k = 0; k < 20000; ++k) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        values.push_back(static_cast<double>(x % 1000000000000ull) / 1e6);
    }
    for (double v : values) {
        char want[80];
        std::snprintf(want, sizeof want, "%9.3f %s ", v, "WARN ");
        // The prefix is cut at 39 characters. Here only 1e30 goes beyond that: 35 for the time and
        // 7 after it make 42.
        std::string expected = std::string(want).substr(0, 39) + "t\n";
        ASSERT_EQ(log_file::format_line(v, LogLevel::Warn, "t"), expected) << v;
    }
}

TEST(LogLimiter, FoldsRepeats) {
    LogLimiter limiter;
    EXPECT_EQ(limiter.feed(LogLevel::Info, "same", "L1\n"), "L1\n");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(limiter.feed(LogLevel::Info, "same", "L1\n"), "");
    EXPECT_EQ(limiter.feed(LogLevel::Info, "other", "L2\n"), "        (repeated 4 more times)\nL2\n");
    EXPECT_EQ(limiter.feed(LogLevel::Warn, "other", "L2\n"), ""); // the level plays no part
    EXPECT_EQ(limiter.finish(), "        (repeated 1 more time)\n");
    EXPECT_EQ(limiter.finish(), "");
    // The notes count as written too: 32 bytes for the one that says 4 times, 31 for the single
    // "time".
    EXPECT_EQ(limiter.written, 3u + 32u + 3u + 31u);
    // An empty text is never taken as a repeat.
    EXPECT_EQ(limiter.feed(LogLevel::Info, "", "E\n"), "E\n");
    EXPECT_EQ(limiter.feed(LogLevel::Info, "", "E\n"), "E\n");
}

TEST(LogLimiter, SoftThenHardLimit) {
    LogLimiter limiter;
    limiter.soft_limit = 100;
    limiter.hard_limit = 250;
    std::string line(40, 'x');
    EXPECT_EQ(limiter.feed(LogLevel::Info, "a", line), line);
    EXPECT_EQ(limiter.feed(LogLevel::Info, "b", line), line); // 80
    EXPECT_EQ(limiter.feed(LogLevel::Info, "c", line), log_file::kLongNote); // 140 with the note
    EXPECT_EQ(limiter.feed(LogLevel::Debug, "d", line), "");
    EXPECT_EQ(limiter.written, 140u);
    // A dropped line is not remembered, so repeats are still measured against the last line
    // written.
    EXPECT_EQ(limiter.last, "b");
    EXPECT_EQ(limiter.feed(LogLevel::Warn, "e", line), line); // 180
    EXPECT_EQ(limiter.feed(LogLevel::Error, "f", line), line); // 220
    EXPECT_EQ(limiter.feed(LogLevel::Error, "f", line), "");   // folded
    // The open repeat count is settled first, then 251 + 40 passes 250 and the full note replaces
    // the line. The total ends at 313: the limit holds back lines, not the notes.
    EXPECT_EQ(limiter.feed(LogLevel::Error, "g", line), std::string("        (repeated 1 more time)\n") + log_file::kFullNote);
    EXPECT_TRUE(limiter.full);
    EXPECT_EQ(limiter.written, 220u + 31u + 62u);
    EXPECT_EQ(limiter.feed(LogLevel::Error, "h", "short\n"), "");
    EXPECT_EQ(limiter.feed(LogLevel::Error, "g", "short\n"), "");
}

TEST(LogLimiter, NotesHaveTheCountedLengths) {
    EXPECT_EQ(std::string(log_file::kLongNote).size(), 60u);
    EXPECT_EQ(std::string(log_file::kFullNote).size(), 62u);
    LogLimiter limiter;
    EXPECT_EQ(limiter.take("abc"), "abc");
    EXPECT_EQ(limiter.written, 3u);
}

TEST(LogRedactor, MasksHomeAndUser) {
    // The home folder has to win over the user name, or "/home/player" would become
    // "/home/<user>". A byte that can go on a name, such as 2, a point or the start of a UTF-8
    // letter, stops the match.
    LogRedactor r("/home/player", "player");
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"/home/player/discs/a.iso", "~/discs/a.iso"},
        {"/mnt/player/a.iso", "/mnt/<user>/a.iso"},
        {"/HOME/Player\\x", "~\\x"},
        {"\\home\\player", "~"},
        {"/home/player2/a.iso", "/home/player2/a.iso"},
        {"/home/player.bak", "/home/player.bak"},
        {"/home/player\xC3\xA9", "/home/player\xC3\xA9"},
        {"player/x", "player/x"},         // not after a separator
        {"/players", "/players"},         // runs on into a name byte
        {"a /home/player b /data/player", "a ~ b /data/<user>"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(r.apply(c.in), c.out) << c.in;
}

TEST(LogRedactor, ShortPartsMaskNothing) {
    struct Case {
        std::string home, user;
        std::string want_home, want_user;
    } cases[] = {
        {"/", "player", "", "player"},
        {"/home/ab/", "ab", "/home/ab", ""},
        {"/home/player//", "player", "/home/player", "player"},
        {"C:\\Users\\ann\\", "ann", "C:\\Users\\ann", "ann"},
        {"ab", "x", "", ""},
    };
    // Separators at the end are stripped, so "/" leaves nothing. A user name of two characters is
    // dropped, one of three is kept.
    for (const auto& c : cases) {
        LogRedactor r(c.home, c.user);
        EXPECT_EQ(r.home, c.want_home);
        EXPECT_EQ(r.user, c.want_user);
    }
    LogRedactor none("/", "ab");
    EXPECT_EQ(none.apply("/ab/x /"), "/ab/x /");
}

TEST(LogRedactor, FixedBufferFormCutsToFit) {
    LogRedactor r("/home/player", "player");
    char out[16];
    EXPECT_EQ(r.apply_to("/home/player/a", out, sizeof out), 3u);
    EXPECT_STREQ(out, "~/a");
    // Masked first, then cut to 15 characters and a terminator. The result is the length written,
    // not the length needed.
    EXPECT_EQ(r.apply_to("x /mnt/player/abcdefgh", out, sizeof out), 15u);
    EXPECT_STREQ(out, "x /mnt/<user>/a");
    EXPECT_EQ(r.apply_to("abc", out, 0), 0u);
    LogRedactor none;
    EXPECT_EQ(none.apply_to("plain", out, 4), 3u);
    EXPECT_STREQ(out, "pla");
}

TEST(AppIdentity, DefaultsAndFileNames) {
    EXPECT_EQ(torv::app_identity().name, "Torvane");
    EXPECT_EQ(torv::app_identity().version, "0.9.0");
    EXPECT_EQ(log_file::file_name(false), "torv.log");
    // An empty field falls back to its default, which is also how the empty identity below brings
    // the first stem back.
    torv::set_app_identity({"Kelvara", "", "kelv"});
    EXPECT_EQ(torv::app_identity().name, "Kelvara");
    EXPECT_EQ(torv::app_identity().version, "0.9.0");
    EXPECT_EQ(log_file::file_name(false), "kelv.log");
    EXPECT_EQ(log_file::file_name(true), "kelv.prev.log");
    torv::set_app_identity({});
    EXPECT_EQ(torv::app_identity().stem, "torv");
}

TEST(LogLevel, MinimumLevel) {
    EXPECT_EQ(torv::log_level(), LogLevel::Info);
    torv::log_set_level(LogLevel::Warn);
    EXPECT_EQ(torv::log_level(), LogLevel::Warn);
    torv::log_set_level(LogLevel::Info);
}
