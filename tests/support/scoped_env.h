#pragma once

// Sets an environment variable for the scope (or removes it for no value) and puts the old
// value back, in the process environment and in SDL's copy of it, which SDL_getenv reads.
// Header-only.

#include <SDL3/SDL_stdinc.h>

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kelv::test {

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        put(value);
    }
    ~ScopedEnv() { put(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void put(const std::optional<std::string>& value) {
        SDL_Environment* sdl = SDL_GetEnvironment();
        if (value) {
            setenv(name_, value->c_str(), 1);
            if (sdl) SDL_SetEnvironmentVariable(sdl, name_, value->c_str(), true);
        } else {
            unsetenv(name_);
            if (sdl) SDL_UnsetEnvironmentVariable(sdl, name_);
        }
    }

    const char* name_;
    std::optional<std::string> old_;
};

} // namespace kelv::test
