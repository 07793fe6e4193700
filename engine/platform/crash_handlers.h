#pragma once

// Last words in the log: signal and terminate handlers that write the cause (and, for
// faults, a backtrace) through the log file's lock-free crash calls, then let the system's
// own handling end the process.

namespace torv::platform {

// Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (on a 64 KiB
// alternate stack) and the terminate handler; later calls do nothing. Call from the main
// thread.
void install_crash_handlers();
// Has the log file install the handlers once it opens (at once when it is already open),
// so that they write to an open log. Call from the main thread, before log_file::open.
void register_crash_handlers();

// Crashes on purpose for the crash tests: "segv" faults on address 0, "throw" throws an
// uncaught error naming a file in the home folder, "abort" aborts; anything else (and
// null) does nothing.
void crash_test(const char* text);

} // namespace torv::platform
