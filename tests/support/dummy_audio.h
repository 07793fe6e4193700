#pragma once

// SDL's dummy audio driver for a whole test program: register it once, in one source file,
// with `::testing::AddGlobalTestEnvironment(new kelv::test::DummyAudio)`.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kelv::test {

class DummyAudio : public ::testing::Environment {
public:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
};

// Polls `done` every 5 ms until it holds, for at most a minute: on a loaded machine the audio
// thread may be scheduled late.
template <typename F>
bool eventually(F done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

} // namespace kelv::test
