/*
 * Replaces SDL's log output function with one that stores each message, and puts the earlier
 * function back on destruction. SDL calls a static function with the object as its data pointer;
 * that function appends under the mutex, and the queries search a copy taken under the same mutex,
 * so other threads may log while a test reads. Captures that overlap must end in the reverse order
 * of their creation, since each one restores what it found.
 */
#pragma once

// Collects what the program logs through SDL while the object lives (every level, DEBUG
// included), for tests that check messages. Header-only: the test links SDL itself.

#include "engine/base/log.h"

#include <SDL3/SDL_log.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace kelv::test {

class LogCapture {
public:
    // The old function and level are read before anything changes, as the destructor needs them.
    // Captured messages are not passed on to the old function.
    LogCapture() {
        SDL_GetLogOutputFunction(&old_function_, &old_data_);
        old_level_ = torv::log_level();
        SDL_SetLogPriorities(SDL_LOG_PRIORITY_VERBOSE);
        torv::log_set_level(torv::LogLevel::Debug);
        SDL_SetLogOutputFunction(&LogCapture::output, this);
    }
    // SDL's priorities return to its defaults, not to values set earlier; the program's own level
    // returns to the saved one.
    ~LogCapture() {
        SDL_SetLogOutputFunction(old_function_, old_data_);
        SDL_ResetLogPriorities();
        torv::log_set_level(old_level_);
    }
    // SDL holds this object's address, so a copy would not receive messages and its destructor
    // would end the capture early.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line {
        SDL_LogPriority priority;
        std::string text;
    };

    // Returns a copy, so the caller can walk it without the lock. The mutex is not recursive: a
    // method that calls this must not hold it already.
    std::vector<Line> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool has(const std::string& text) { return count(text) > 0; }
    // Compares whole messages, unlike count_containing().
    std::size_t count(const std::string& text) {
        auto l = lines();
        return static_cast<std::size_t>(std::count_if(l.begin(), l.end(), [&](const Line& x) { return x.text == text; }));
    }
    // The lines' texts, in order.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (auto& x : lines()) out.push_back(x.text);
        return out;
    }
    // Lines that hold the text anywhere.
    int count_containing(const std::string& text) {
        auto l = lines();
        return static_cast<int>(
            std::count_if(l.begin(), l.end(), [&](const Line& x) { return x.text.find(text) != std::string::npos; }));
    }
    bool contains(const std::string& text) { return count_containing(text) > 0; }
    // Lines that begin with the prefix.
    std::vector<Line> starting(const std::string& prefix) {
        std::vector<Line> out;
        // A line shorter than the prefix compares as unequal, and an empty prefix takes every
        // line.
        for (auto& x : lines())
            if (x.text.compare(0, prefix.size(), prefix) == 0) out.push_back(x);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    // The message is copied into a string because SDL's pointer is good only for the call. The log
    // category is dropped.
    static void output(void* data, int, SDL_LogPriority priority, const char* message) {
        auto* self = static_cast<LogCapture*>(data);
        std::lock_guard lock(self->mutex_);
        self->lines_.push_back({priority, message});
    }
    SDL_LogOutputFunction old_function_ = nullptr;
    void* old_data_ = nullptr;
    torv::LogLevel old_level_ = torv::LogLevel::Info;
    std::mutex mutex_;
    std::vector<Line> lines_;
};

} // namespace kelv::test
