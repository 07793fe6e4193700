#pragma once

// The one logging road. log_message hands each text to SDL's log; once log_file::open has
// run, SDL's output reaches the log file as timestamped, masked lines, folded and limited
// in size. Every call here may run on any thread; the crash calls are safe in a signal
// handler and take no lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torv {

enum class LogLevel : std::int32_t { Debug = 0, Info = 1, Warn = 2, Error = 3 };

// Messages below the level are dropped by log_message (INFO at start).
void log_set_level(LogLevel level);
LogLevel log_level();

// printf-style; formats at most 2,047 bytes and hands the text to SDL's log. Never fails.
void log_message(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Product name, version and the stem that names the log files.
struct AppIdentity {
    std::string name = "Torvane";
    std::string version = "0.9.0";
    std::string stem = "torv";
};

// Set once at start, before the log opens; empty fields take the engine defaults.
const AppIdentity& app_identity();
void set_app_identity(AppIdentity identity);

// Masks the user's home folder as '~' and the user's name after a path separator as
// "<user>". Letter case and the two separators '/' and '\' are not told apart; a match
// must not run on into a name byte (letter, digit, '-', '.', '_', 0x80 and above).
struct LogRedactor {
    std::string home; // trailing separators removed; empty when shorter than 3 bytes
    std::string user; // empty when shorter than 3 bytes

    LogRedactor() = default;
    LogRedactor(std::string home_folder, std::string user_name);

    std::string apply(std::string_view text) const;
    // The same into a fixed buffer without allocating (NUL-terminated, cut to fit);
    // returns the length written.
    std::size_t apply_to(std::string_view text, char* out, std::size_t capacity) const;
};

// Keeps the log file small: folds repeats, drops DEBUG and INFO past soft_limit and
// everything past hard_limit, each with one note.
struct LogLimiter {
    std::uint64_t soft_limit = 2 * 1024 * 1024;
    std::uint64_t hard_limit = 4 * 1024 * 1024;
    std::uint64_t written = 0;
    bool long_noted = false;
    bool full = false;
    std::string last;
    std::uint64_t repeats = 0;

    // What to write for one message (text masked, line = its formatted line): empty, or
    // notes, or notes followed by line.
    std::string feed(LogLevel level, std::string_view text, std::string_view line);
    // The pending "(repeated N more times)" line, or empty.
    std::string finish();
    std::string take(std::string text);
};

namespace log_file {

inline constexpr const char* kLongNote = "--- The log is long: only warnings and errors from here ---\n";
inline constexpr const char* kFullNote = "--- The log is full: nothing more is written this session ---\n";
inline constexpr const char* kClosedLine = "Closed normally\n";

// "%9.3f %s " of the seconds and the level word, the text, one '\n'.
std::string format_line(double seconds, LogLevel level, std::string_view text);
// The identity's stem and ".log" (".prev.log" for the previous run's log).
std::string file_name(bool previous);

// Opens <folder><stem>.log (folder ends with a separator), moving an earlier log to
// <stem>.prev.log, and hooks SDL's log output. True when open (also when already open).
bool open(const std::string& folder);
// Writes the pending repeat summary and the closing line, unhooks, closes.
void close();
// Messages below `level` go to the log file only, not to the output that was there before
// the log opened (the terminal); Debug, the start value that close restores, passes all on.
void set_terminal_level(LogLevel level);
// A call open makes each time it opens a log (the platform layer's crash handlers register
// here, so the log needs no link to them); null removes it.
void set_open_hook(void (*hook)());
// The open log's path, or empty.
std::string path();
// The text masked by the redactor of the open log. Takes no lock, so the terminate
// handler may call it; redact_to allocates nothing.
std::string redact(std::string_view text);
std::size_t redact_to(std::string_view text, char* out, std::size_t capacity);

// Crash paths: no lock, no allocation, only strlen and write. crash_note writes out what
// is buffered and then its text, once per process (later notes do nothing) and stops
// ordinary lines; crash_append writes a line after it. Both do nothing with no log open.
void crash_note(const char* text);
void crash_append(const char* text);

} // namespace log_file

} // namespace torv
