#pragma once

// SDL's dummy audio driver for a whole test program: register it once, in one source file,
// with `::testing::AddGlobalTestEnvironment(new kelv::test::DummyAudio)`.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

namespace kelv::test {

class DummyAudio : public ::testing::Environment {
public:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
};

} // namespace kelv::test
