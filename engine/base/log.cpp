/*
 * Carries messages from log_message through SDL's logger into the log file. log_message filters
 * and formats, SDL calls output, and output masks the text, formats a line, passes it through
 * LogLimiter and appends the result to a memory buffer. open publishes the redactor and the
 * descriptor under the log mutex before it hooks output into SDL; close takes the descriptor away
 * under the same mutex and then unhooks. The crash calls skip the mutex and read buffer, count and
 * descriptor directly, so the order in which these are updated matters.
 */
#include "engine/base/log.h"

#include "engine/base/text.h"

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_platform.h>
#include <SDL3/SDL_timer.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>

namespace torv {

namespace {

std::atomic<std::int32_t> g_min_level{static_cast<std::int32_t>(LogLevel::Info)};

constexpr std::size_t kBufferSize = 16384;
constexpr std::uint64_t kFlushIntervalMs = 1000;

// What the crash paths touch: constant-initialised and never destroyed, so a signal
// handler can use it at any time without a lock.
std::atomic<int> g_fd{-1};
// Once set it stays set, and output then returns before it takes the mutex.
std::atomic<bool> g_crashed{false};
// Number of valid bytes at the start of g_buffer. It is raised after the bytes are copied, so a
// crash handler reading it without the lock does not count bytes that are not there yet.
std::atomic<std::uint64_t> g_buffered{0};
char g_buffer[kBufferSize];
// Points into LogState::redactors. close leaves it in place, so redact goes on masking after the
// log is closed.
std::atomic<const LogRedactor*> g_redactor{nullptr};
std::atomic<SDL_LogOutputFunction> g_previous_output{nullptr};
std::atomic<void*> g_previous_userdata{nullptr};
std::atomic<LogLevel> g_terminal_level{LogLevel::Debug};
std::atomic<void (*)()> g_open_hook{nullptr};

// The rest, guarded by `mutex` (the log mutex). Created on first use and never destroyed,
// so threads that log during exit find it intact.
struct LogState {
    std::mutex mutex;
    std::mutex open_mutex; // serialises open and close; never taken while logging
    std::string log_path;
    std::uint64_t last_flush_ms = 0;
    // Not reset by open: the written count and the two flags carry over when a log is closed and
    // opened again.
    LogLimiter limiter;
    // A deque, because emplace_back leaves the addresses of earlier elements valid and g_redactor
    // may still be in use by a lock-free reader.
    std::deque<LogRedactor> redactors; // every redactor ever published stays alive
};

LogState& state() {
    static LogState* s = new LogState;
    return *s;
}

// Writes until done, the log is closed, or a write fails; the rest of the piece is dropped.
void write_all(const char* bytes, std::size_t length) {
    while (length > 0) {
        // Loaded again for each write, so a close in between ends the loop.
        int fd = g_fd.load(std::memory_order_acquire);
        if (fd < 0) return;
        ssize_t n = ::write(fd, bytes, length);
        // A signal interrupted the call before a byte was written; the same piece is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

// The count drops to zero after the write, so a crash between the two steps can repeat lines in
// the file but does not lose them.
void write_out_buffer(LogState& s, std::uint64_t now_ms) {
    std::uint64_t n = g_buffered.load(std::memory_order_acquire);
    if (n > 0) write_all(g_buffer, static_cast<std::size_t>(n));
    g_buffered.store(0, std::memory_order_release);
    s.last_flush_ms = now_ms;
}

// The log mutex must be held. now_ms: SDL's millisecond ticks.
void append_locked(LogState& s, std::string_view bytes, bool flush, std::uint64_t now_ms) {
    // A piece larger than the buffer is written directly, after the older buffered bytes so that
    // the file keeps its order.
    if (bytes.size() > kBufferSize) {
        write_out_buffer(s, now_ms);
        write_all(bytes.data(), bytes.size());
        return;
    }
    std::uint64_t buffered = g_buffered.load(std::memory_order_acquire);
    // With 16000 bytes buffered and 500 to add, 16500 exceeds 16384: the old bytes go out first
    // and the new ones start at offset 0.
    if (buffered + bytes.size() > kBufferSize) {
        write_out_buffer(s, now_ms);
        buffered = 0;
    }
    std::memcpy(g_buffer + buffered, bytes.data(), bytes.size());
    g_buffered.store(buffered + bytes.size(), std::memory_order_release);
    // Age is tested only when something is appended. After a quiet spell the buffered lines wait
    // for the next append, for close or for crash_note.
    if (!flush && now_ms - s.last_flush_ms < kFlushIntervalMs) return;
    write_out_buffer(s, now_ms);
}

void append_locked(LogState& s, std::string_view bytes, bool flush) { append_locked(s, bytes, flush, SDL_GetTicks()); }

const char* level_word(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO ";
    case LogLevel::Warn: return "WARN ";
    case LogLevel::Error: return "ERROR";
    }
    return "INFO ";
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Bytes from 0x80 up are parts of multi-byte UTF-8 characters; counting them as name bytes keeps a
// match from ending in the middle of a longer, accented name.
bool is_name_byte(char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
           c == '_' || c >= 0x80;
}

// Letters lowered and '\\' made '/': the two compare alike when masking.
constexpr auto kFold = [] {
    std::array<char, 256> table{};
    for (int i = 0; i < 256; ++i) {
        char c = static_cast<char>(i);
        c = to_lower(c);
        if (c == '\\') c = '/';
        table[static_cast<std::size_t>(i)] = c;
    }
    return table;
}();

char fold(char c) { return kFold[static_cast<unsigned char>(c)]; }

// True when word stands at text[pos] (ignoring case and separator kind) and does not run
// on into a name byte.
bool matches_at(std::string_view text, std::size_t pos, std::string_view word) {
    // pos must not exceed text.size(), or the unsigned subtraction would wrap and let the loop
    // read past the end.
    if (word.size() > text.size() - pos) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (fold(text[pos + i]) != fold(word[i])) return false;
    std::size_t end = pos + word.size();
    return end == text.size() || !is_name_byte(text[end]);
}

// The masking walk; sink(bytes) receives the output in pieces (unmasked runs whole).
template <typename Sink>
void redact_walk(const LogRedactor& r, std::string_view text, Sink&& sink) {
    // Locals, so the hot loop does not reload the strings after each call of sink.
    const std::string_view home = r.home;
    const std::string_view user = r.user;
    const char home_first = home.empty() ? 0 : fold(home[0]);
    const char user_first = user.empty() ? 0 : fold(user[0]);
    const std::size_t size = text.size();
    // Start of the unmasked text not yet handed to sink.
    std::size_t run = 0;
    std::size_t pos = 0;
    while (pos < size) {
        char c = fold(text[pos]);
        std::string_view mask;
        std::size_t skip = 0;
        // Home is tried before the user name, so the longer match wins. With home "/home/abc", the
        // text "open /home/abc/x" becomes "open ~/x", while "/home/abcd" stays because 'd' is a
        // name byte. The empty() test is needed since a NUL in the text would equal the
        // placeholder first byte 0.
        if (c == home_first && !home.empty() && matches_at(text, pos, home)) {
            mask = "~";
            skip = home.size();
        } else if (c == user_first && !user.empty() && pos > 0 && is_separator(text[pos - 1]) && matches_at(text, pos, user)) {
            mask = "<user>";
            skip = user.size();
        }
        if (skip == 0) {
            ++pos;
            continue;
        }
        if (pos > run) sink(text.substr(run, pos - run));
        sink(mask);
        // Continues behind the match in the source text, so a mask is not itself scanned again.
        pos += skip;
        run = pos;
    }
    if (run < size) sink(text.substr(run));
}

// "%9.3f" of the seconds. printf's float path is the slowest step of a log line, so times
// well away from a rounding tie are written from integer milliseconds; the rest (ties,
// negative or huge values) still go through snprintf, so the text is always printf's.
std::size_t format_seconds(double seconds, char* out, std::size_t capacity) {
    if (seconds >= 0.0 && seconds < 1e6) {
        double scaled = seconds * 1000.0;
        double whole = std::floor(scaled);
        double fraction = scaled - whole;
        // Near a tie, the multiplication by 1000 may have moved the value to the wrong side of one
        // half; those cases are left to snprintf.
        if (std::fabs(fraction - 0.5) > 1e-6) {
            // Rounds to the nearest millisecond: 12.3456 s scales to 12345.6, so whole is 12345,
            // the fraction 0.6 adds one, and ms is 12346.
            auto ms = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
            char digits[24];
            std::size_t n = 0;
            // Digits are produced last first: 12346 gives "643", then '.', then "21". Copied
            // backwards behind three blanks this reads "   12.346", nine characters wide.
            for (int i = 0; i < 3; ++i, ms /= 10) digits[n++] = static_cast<char>('0' + ms % 10);
            digits[n++] = '.';
            // A do loop, so that a time under one second still gets its "0" before the point.
            do {
                digits[n++] = static_cast<char>('0' + ms % 10);
                ms /= 10;
            } while (ms != 0);
            std::size_t width = n < 9 ? 9 : n;
            if (width >= capacity) return 0;
            std::size_t pad = width - n;
            std::memset(out, ' ', pad);
            for (std::size_t i = 0; i < n; ++i) out[pad + i] = digits[n - 1 - i];
            out[width] = '\0';
            return width;
        }
    }
    int n = std::snprintf(out, capacity, "%9.3f", seconds);
    // snprintf returns the length it wanted, which may exceed what fitted; the result is capped to
    // the bytes really in out.
    return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), capacity - 1);
}

std::string strip_separators(std::string text) {
    while (!text.empty() && is_separator(text.back())) text.pop_back();
    return text;
}

} // namespace

void log_set_level(LogLevel level) { g_min_level.store(static_cast<std::int32_t>(level), std::memory_order_relaxed); }

// Relaxed order is enough here and in log_set_level, since no other data is published along with
// the level.
LogLevel log_level() { return static_cast<LogLevel>(g_min_level.load(std::memory_order_relaxed)); }

void log_message(LogLevel level, const char* format, ...) {
    // Tested before formatting, so a dropped message costs one atomic load.
    if (static_cast<std::int32_t>(level) < g_min_level.load(std::memory_order_relaxed)) return;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    SDL_LogPriority priority = SDL_LOG_PRIORITY_INFO;
    switch (level) {
    case LogLevel::Debug: priority = SDL_LOG_PRIORITY_DEBUG; break;
    case LogLevel::Warn: priority = SDL_LOG_PRIORITY_WARN; break;
    case LogLevel::Error: priority = SDL_LOG_PRIORITY_ERROR; break;
    default: break;
    }
    // The finished text goes through "%s" because it may itself contain percent signs. SDL can
    // still drop it by its own category priority.
    SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, priority, "%s", text);
}

namespace {
AppIdentity& identity_storage() {
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static AppIdentity identity;
    return identity;
}
} // namespace

const AppIdentity& app_identity() { return identity_storage(); }

// The replacement is not locked, and app_identity hands out a reference to the same object; it
// therefore has to happen before other threads read the identity. open takes the file stem and the
// header text from it.
void set_app_identity(AppIdentity identity) {
    const AppIdentity defaults;
    if (identity.name.empty()) identity.name = defaults.name;
    if (identity.version.empty()) identity.version = defaults.version;
    if (identity.stem.empty()) identity.stem = defaults.stem;
    identity_storage() = std::move(identity);
}

LogRedactor::LogRedactor(std::string home_folder, std::string user_name)
    : home(strip_separators(std::move(home_folder))), user(std::move(user_name)) {
    // Very short strings would match inside ordinary text. A home of "/" is already empty after
    // its separator is stripped.
    if (home.size() < 3) home.clear();
    if (user.size() < 3) user.clear();
}

std::string LogRedactor::apply(std::string_view text) const {
    if (home.empty() && user.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    redact_walk(*this, text, [&](std::string_view piece) { out += piece; });
    return out;
}

std::size_t LogRedactor::apply_to(std::string_view text, char* out, std::size_t capacity) const {
    if (capacity == 0) return 0;
    std::size_t length = 0;
    auto sink = [&](std::string_view piece) {
        // length never passes capacity - 1, so the subtraction cannot wrap and a byte is left for
        // the NUL. Once the buffer is full, later pieces copy zero bytes.
        std::size_t n = std::min(piece.size(), capacity - 1 - length);
        std::memcpy(out + length, piece.data(), n);
        length += n;
    };
    if (home.empty() && user.empty())
        sink(text);
    else
        redact_walk(*this, text, sink);
    out[length] = '\0';
    return length;
}

// Decides in a fixed order: full log, repeat, hard limit, soft limit, then the line itself. A
// repeat is judged by the masked text, not by the line, whose timestamp differs each time.
std::string LogLimiter::feed(LogLevel level, std::string_view text, std::string_view line) {
    if (full) return {};
    // An empty message is not folded, since an empty last also means that nothing has been written
    // yet.
    if (!last.empty() && text == last) {
        ++repeats;
        return {};
    }
    // A different text ends the run, and its summary goes ahead of the new line so that it stands
    // below the message it counts. Three equal messages in a row give one line and "(repeated 2
    // more times)".
    std::string out = repeats != 0 ? finish() : std::string();
    if (written + line.size() > hard_limit) {
        full = true;
        std::string_view note = log_file::kFullNote;
        written += note.size();
        out += note;
        return out;
    }
    // Measured with this line included, so a short INFO line may still fit after a longer one was
    // dropped. Dropped lines leave last unchanged.
    if ((level == LogLevel::Debug || level == LogLevel::Info) && written + line.size() > soft_limit) {
        if (!long_noted) {
            long_noted = true;
            std::string_view note = log_file::kLongNote;
            written += note.size();
            out += note;
        }
        return out;
    }
    last = text;
    written += line.size();
    out += line;
    return out;
}

// Resets repeats but keeps last, so further copies of the same text start a new count.
std::string LogLimiter::finish() {
    if (repeats == 0) return {};
    std::string summary = "        (repeated " + std::to_string(repeats) + (repeats == 1 ? " more time)\n" : " more times)\n");
    written += summary.size();
    repeats = 0;
    return summary;
}

std::string LogLimiter::take(std::string text) {
    written += text.size();
    return text;
}

namespace log_file {

namespace {

LogLevel level_of(SDL_LogPriority priority) {
    switch (priority) {
    case SDL_LOG_PRIORITY_TRACE:
    case SDL_LOG_PRIORITY_VERBOSE:
    case SDL_LOG_PRIORITY_DEBUG: return LogLevel::Debug;
    case SDL_LOG_PRIORITY_WARN: return LogLevel::Warn;
    case SDL_LOG_PRIORITY_ERROR:
    case SDL_LOG_PRIORITY_CRITICAL: return LogLevel::Error;
    default: return LogLevel::Info;
    }
}

void SDLCALL output(void* userdata, int category, SDL_LogPriority priority, const char* message) {
    // Runs before the mutex is taken, so the earlier output function does not hold up other users
    // of the log mutex. It receives the message as SDL passed it; masking is applied to the file's
    // text.
    if (SDL_LogOutputFunction previous = g_previous_output.load(std::memory_order_acquire);
        previous && level_of(priority) >= g_terminal_level.load(std::memory_order_relaxed))
        previous(g_previous_userdata.load(std::memory_order_acquire), category, priority, message);
    if (!message || g_crashed.load(std::memory_order_acquire)) return;

    const LogLevel level = level_of(priority);
    // Warnings and errors are written out at once, along with everything buffered before them.
    const bool flush = level >= LogLevel::Warn;

    LogState& s = state();
    std::lock_guard lock(s.mutex);
    // Tested under the mutex because close clears the descriptor there. A thread that waited while
    // the log closed leaves here, before the limiter counts its line.
    if (g_fd.load(std::memory_order_relaxed) < 0) return;
    const LogRedactor* redactor = g_redactor.load(std::memory_order_acquire);
    std::string text = redactor ? redactor->apply(message) : std::string(message);
    // One clock reading serves both the printed seconds and, divided down to milliseconds, the
    // flush timer.
    std::uint64_t now_ns = SDL_GetTicksNS();
    std::string out = s.limiter.feed(level, text, format_line(static_cast<double>(now_ns) / 1e9, level, text));
    if (!out.empty()) append_locked(s, out, flush, now_ns / 1000000);
}

// Signal-safe: no allocation, only strlen and write.
void write_line(const char* text) {
    if (text) write_all(text, std::strlen(text));
    write_all("\n", 1);
}

} // namespace

std::string format_line(double seconds, LogLevel level, std::string_view text) {
    char number[40];
    std::size_t n = format_seconds(seconds, number, sizeof number);
    std::string line;
    // Seven bytes for the two blanks and the five-letter level word, one for the newline.
    line.reserve(n + 7 + text.size() + 1);
    line.append(number, n);
    line += ' ';
    line += level_word(level);
    line += ' ';
    if (line.size() > 39) line.resize(39); // the prefix fits a 40-byte buffer
    line += text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line += '\n';
    return line;
}

std::string file_name(bool previous) { return app_identity().stem + (previous ? ".prev.log" : ".log"); }

bool open(const std::string& folder) {
    if (folder.empty()) return false;
    LogState& s = state();
    std::lock_guard open_lock(s.open_mutex);
    // open_mutex makes this test and the opening below one step; two threads cannot both rename
    // and truncate.
    if (g_fd.load(std::memory_order_acquire) >= 0) return true;

    // SDL calls may log (SDL_SetError does at DEBUG), so none runs under the log mutex.
    std::string current = folder + file_name(false);
    // The result is ignored, as there may be no earlier log. The rename has to come before
    // O_TRUNC, which would empty the old file.
    SDL_RenamePath(current.c_str(), (folder + file_name(true)).c_str());
    int fd = ::open(current.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;

    const char* home_folder = SDL_GetUserFolder(SDL_FOLDER_HOME);
    std::string home = strip_separators(home_folder ? home_folder : "");
    std::size_t cut = home.find_last_of("/\\");
    // The last component of the home path serves as the user name: "/home/abc" gives "abc".
    std::string user = cut == std::string::npos ? std::string() : home.substr(cut + 1);

    char started[64] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S", &local);
    const AppIdentity& id = app_identity();
    std::string header = id.name + " " + id.version + " on " + SDL_GetPlatform() + ", started " + started + "\n";

    SDL_LogOutputFunction previous = nullptr;
    void* previous_userdata = nullptr;
    SDL_GetLogOutputFunction(&previous, &previous_userdata);
    if (previous == output) previous = nullptr; // a log closed and opened again
    {
        std::lock_guard lock(s.mutex);
        s.log_path = current;
        // The redactor is published before the descriptor, so a thread that gets past the
        // descriptor test in output finds it ready.
        s.redactors.emplace_back(std::move(home), std::move(user));
        g_redactor.store(&s.redactors.back(), std::memory_order_release);
        s.last_flush_ms = SDL_GetTicks();
        g_previous_output.store(previous, std::memory_order_release);
        g_previous_userdata.store(previous_userdata, std::memory_order_release);
        g_fd.store(fd, std::memory_order_release);
        // The header bypasses the limiter and is written before SDL is given output, so it is the
        // first line of the file.
        append_locked(s, header, true);
    }
    SDL_SetLogOutputFunction(output, nullptr);

    // The log mutex is free here, so the hook may log. open_mutex is still held, so it must not
    // call open or close.
    if (auto hook = g_open_hook.load(std::memory_order_acquire)) hook();
    return true;
}

void set_terminal_level(LogLevel level) { g_terminal_level.store(level, std::memory_order_relaxed); }

void set_open_hook(void (*hook)()) { g_open_hook.store(hook, std::memory_order_release); }

void close() {
    LogState& s = state();
    std::lock_guard open_lock(s.open_mutex);
    if (g_fd.load(std::memory_order_acquire) < 0) return;
    // Copied now because the globals are cleared at the end.
    SDL_LogOutputFunction previous = g_previous_output.load(std::memory_order_acquire);
    void* previous_userdata = g_previous_userdata.load(std::memory_order_acquire);
    {
        std::lock_guard lock(s.mutex);
        // The summary and the closing line go straight to the buffer, so they appear even when the
        // limiter is full; the flush on the second writes both.
        std::string summary = s.limiter.finish();
        if (!summary.empty()) append_locked(s, summary, false);
        append_locked(s, kClosedLine, true);
        // From here on write_all finds no descriptor, so the number is no longer used once ::close
        // has released it.
        int fd = g_fd.exchange(-1, std::memory_order_acq_rel);
        ::close(fd);
        s.log_path.clear();
    }
    // Outside the log mutex: SDL holds its own lock while it calls the output function.
    SDL_SetLogOutputFunction(previous ? previous : SDL_GetDefaultLogOutputFunction(), previous ? previous_userdata : nullptr);
    // Cleared after SDL has been given another function; earlier, messages still arriving in
    // output would miss the terminal.
    g_previous_output.store(nullptr, std::memory_order_release);
    g_previous_userdata.store(nullptr, std::memory_order_release);
    g_terminal_level.store(LogLevel::Debug, std::memory_order_relaxed);
}

std::string path() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    return s.log_path;
}

std::string redact(std::string_view text) {
    const LogRedactor* redactor = g_redactor.load(std::memory_order_acquire);
    return redactor ? redactor->apply(text) : std::string(text);
}

std::size_t redact_to(std::string_view text, char* out, std::size_t capacity) {
    const LogRedactor* redactor = g_redactor.load(std::memory_order_acquire);
    // With no redactor published yet, an empty one copies the text, cut to fit and NUL-terminated
    // in the same way.
    return redactor ? redactor->apply_to(text, out, capacity) : LogRedactor().apply_to(text, out, capacity);
}

void crash_note(const char* text) {
    // Leaves before g_crashed is set, so a note made while no log is open does not use up the
    // single one allowed.
    if (g_fd.load(std::memory_order_acquire) < 0) return;
    int saved_errno = errno; // the interrupted code may be looking at it
    // The exchange lets just one caller through, even when two threads crash together, and stops
    // output from adding lines behind the note.
    if (g_crashed.exchange(true, std::memory_order_acq_rel)) return;
    std::uint64_t n = g_buffered.load(std::memory_order_acquire);
    if (n > kBufferSize) n = kBufferSize;
    if (n > 0) write_all(g_buffer, static_cast<std::size_t>(n));
    g_buffered.store(0, std::memory_order_release);
    write_line(text);
    errno = saved_errno;
}

void crash_append(const char* text) {
    if (g_fd.load(std::memory_order_acquire) < 0) return;
    int saved_errno = errno;
    write_line(text);
    errno = saved_errno;
}

} // namespace log_file

} // namespace torv
