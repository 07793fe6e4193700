#include "engine/base/log.h"

#include <SDL3/SDL_log.h>

#include <cstdarg>
#include <cstdio>

namespace torv {

void log_message(LogLevel level, const char* format, ...) {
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
    SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, priority, "%s", text);
}

} // namespace torv
