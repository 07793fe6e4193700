/*
 * Writes a last note to the log when the process dies from a fatal signal or an uncaught
 * exception, then lets the earlier handlers finish the job. register_crash_handlers ties
 * installation to the log file, and install_crash_handlers saves the previous actions that
 * on_signal and on_terminate later pass control to. Signal notes are built in fixed buffers, since
 * the heap may be unusable at that point. An uncaught exception normally passes through both
 * handlers, because abort raises SIGABRT.
 */
#include "engine/platform/crash_handlers.h"

#include "engine/base/log.h"

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_stdinc.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace torv::platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr int kMaxFrames = 48;

// Set once by install_crash_handlers; read by the handlers.
bool g_installed = false;
std::terminate_handler g_previous_terminate = nullptr;
// Entry i holds the earlier action for kSignals[i]; installing and restoring both depend on that
// pairing.
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
// Static, because it must exist before a crash and remain valid as long as the handlers are
// installed.
alignas(16) unsigned char g_alt_stack[kAltStackSize];

// A line of at most 511 characters built without allocating.
class Line {
public:
    // Cuts silently at 511 characters and ends the buffer after every append, so c_str() is valid
    // at any point.
    Line& text(const char* s) {
        while (*s && length_ < sizeof buffer_ - 1) buffer_[length_++] = *s++;
        buffer_[length_] = '\0';
        return *this;
    }
    // Lower-case hexadecimal without leading zeros, at least one digit.
    Line& hex(std::uintptr_t v) {
        char digits[2 * sizeof v + 1];
        int n = 0;
        // The digits come out lowest first: 0x1f is stored as "f1" and then reversed. The loop
        // body runs once even for zero, which gives "0".
        do {
            digits[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v != 0);
        char reversed[sizeof digits];
        for (int i = 0; i < n; ++i) reversed[i] = digits[n - 1 - i];
        reversed[n] = '\0';
        return text(reversed);
    }
    // For 0 to 99: 7 gives "07". Frame numbers stay below kMaxFrames, so they fit.
    Line& two_digits(int v) {
        const char digits[3] = {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10), '\0'};
        return text(digits);
    }
    const char* c_str() const { return buffer_; }

private:
    char buffer_[512] = {};
    std::size_t length_ = 0;
};

const char* signal_name(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bad memory access)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    default: return "signal";
    }
}

void write_backtrace() {
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    for (int i = 0; i < count; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        Line line;
        line.text("  #").two_digits(i).text(" ");
        Dl_info info{};
        if (dladdr(frames[i], &info) != 0 && info.dli_fname != nullptr) {
            const char* slash = std::strrchr(info.dli_fname, '/');
            // Writes the offset within the module, which stays the same wherever the module was
            // loaded: address 0x55d0001a40 with base 0x55d0000000 gives "+0x1a40".
            line.text(slash ? slash + 1 : info.dli_fname).text("+0x").hex(address - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
            if (info.dli_sname != nullptr) line.text("  ").text(info.dli_sname);
        } else {
            line.text("0x").hex(address);
        }
        log_file::crash_append(line.c_str());
    }
}

void on_signal(int signal, siginfo_t* info, void*) {
    Line note;
    // An abort is a deliberate call, so it has no fault address to report, and its backtrace is
    // left out.
    if (signal == SIGABRT) {
        note.text("Closed by abort()");
    } else {
        note.text("Crashed: ").text(signal_name(signal));
        if (info != nullptr) note.text(" at address 0x").hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    log_file::crash_note(note.c_str());
    if (signal != SIGABRT) write_backtrace();

    // The previous action (a crash reporter, or the default end of the process) follows.
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        if (kSignals[i] == signal) sigaction(signal, &g_previous[i], nullptr);
    // The signal is blocked while its own handler runs, so this one stays pending and is delivered
    // under the restored action when the handler returns.
    raise(signal);
}

[[noreturn]] void on_terminate() {
    char text[512];
    if (std::exception_ptr error = std::current_exception()) {
        try {
            // Rethrowing is the way to reach the exception's type and its text. Without a current
            // exception, std::terminate was called directly.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::snprintf(text, sizeof text, "Closed by an uncaught error: %s", e.what());
        } catch (...) {
            std::snprintf(text, sizeof text, "Closed by an uncaught error (not a std::exception)");
        }
    } else {
        std::snprintf(text, sizeof text, "Closed by an uncaught error (std::terminate with no error)");
    }
    // Masked without the log mutex: the thread that failed may hold it.
    char masked[512];
    log_file::redact_to(text, masked, sizeof masked);
    log_file::crash_note(masked);
    if (g_previous_terminate) g_previous_terminate();
    // Reached when there is no previous handler or it returns; a terminate handler must not
    // return.
    std::abort();
}

// A store to address 0 that the sanitizers leave alone, so the signal handler sees the
// fault as a real one.
__attribute__((noinline, no_sanitize("address", "undefined"))) void fault_at_zero() {
    // The volatile read hides the zero from the compiler, which could otherwise treat the store as
    // undefined and drop or replace it.
    static volatile std::uintptr_t address = 0;
    *reinterpret_cast<volatile int*>(address) = 1;
}

} // namespace

void install_crash_handlers() {
    // A second run would save on_signal and on_terminate as their own predecessors, and a crash
    // would then keep coming back to them.
    if (g_installed) return;
    g_installed = true;
    g_previous_terminate = std::set_terminate(on_terminate);

    stack_t stack{};
    stack.ss_sp = g_alt_stack;
    stack.ss_size = sizeof g_alt_stack;
    // Gives the handler room to run when the normal stack is exhausted. The setting belongs to the
    // calling thread, and it comes before the handlers that use it through SA_ONSTACK.
    sigaltstack(&stack, nullptr);

    // Loads the unwinder now rather than inside a crash.
    void* frame[1];
    backtrace(frame, 1);

    struct sigaction action {};
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

void register_crash_handlers() {
    log_file::set_open_hook(install_crash_handlers);
    // Covers a log that already has its path at this point; g_installed makes a later call from
    // the hook harmless.
    if (!log_file::path().empty()) install_crash_handlers();
}

// Triggers one of the fatal paths on request: "segv" reaches on_signal, "throw" reaches
// on_terminate if nothing catches it, and "abort" raises SIGABRT. Null or any other text does
// nothing.
void crash_test(const char* text) {
    const std::string what = text ? text : "";
    if (what == "segv") {
        fault_at_zero();
    } else if (what == "throw") {
        const char* home = SDL_GetUserFolder(SDL_FOLDER_HOME);
        // The folder from SDL already ends with a separator, so the file name follows directly. It
        // also puts a real home path through redact_to.
        throw std::runtime_error(std::string("TORV_CRASH_TEST: could not read ") + (home ? home : "") + "test.bin");
    } else if (what == "abort") {
        std::abort();
    }
}

} // namespace torv::platform
