#pragma once

#include <cstdint>

namespace torv {

enum class LogLevel : std::int32_t { Debug = 0, Info = 1, Warn = 2, Error = 3 };

// printf-style; formats at most 2,048 bytes and hands the line to SDL's log. Never fails;
// may be called from any thread.
void log_message(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace torv
