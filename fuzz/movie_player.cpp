// PSS movies as the program plays them: the player's decode thread decodes pictures and
// sound ahead, the frames due by a stepped clock are uploaded to a texture of a software
// renderer and drawn, and the sound goes to a stream on the dummy audio device. A second
// play loops the movie through a factory that reads the input again. Every path must end
// without a crash, a sanitizer report or a wait that never ends.

#include "engine/video/movie.h"
#include "engine/video/movie_player.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/memory_read.h"

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// The movies the harness plays for: a few seconds of pictures at the stepped clock. Some
// frames may be 4096 x 4096, which under the sanitizers takes a second each.
constexpr int kUpdates = 60;
constexpr std::uint64_t kFrameNs = 33'333'333;

SDL_Renderer* renderer() {
    static SDL_Renderer* made = [] {
        SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
        (void)SDL_InitSubSystem(SDL_INIT_AUDIO); // without audio the movies play silently
        SDL_Surface* surface = SDL_CreateSurface(kWidth, kHeight, SDL_PIXELFORMAT_RGBA32);
        return surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    }();
    return made;
}

// Updates and draws until the pictures are all shown or the updates run out.
void play(torv::video::MoviePlayer& player, std::uint64_t& now) {
    SDL_Renderer* r = renderer();
    const SDL_FRect area{0, 0, kWidth, kHeight};
    for (int i = 0; i < kUpdates; ++i) {
        now += kFrameNs;
        player.update(r);
        player.draw(r, area);
        SDL_FRect src, dst;
        player.picture_rects(area, src, dst);
        (void)player.second_field();
        if (player.decoding_finished() && player.queued_frames() == 0) break;
        // Let the decode thread fill the queue rather than stepping the clock past every frame.
        for (int wait = 0; wait < 100 && !player.decoding_finished() && player.queued_frames() == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!renderer()) return 0;
    return kelv::fuzz::guarded([&] {
        std::uint64_t now = 1'000'000'000;
        {
            torv::video::MoviePlayer player;
            player.clock = [&now] { return now; };
            player.start(std::make_unique<torv::video::Movie>(kelv::fuzz::read_fn(data, size), size), 0.0f);
            play(player, now);
            player.set_paused(true);
            now += kFrameNs;
            player.update(renderer());
            player.set_paused(false);
            (void)player.finished();
            player.stop();
        }
        // Looping: the second opening fails on purpose, which ends the loop.
        torv::video::MoviePlayer looping;
        looping.clock = [&now] { return now; };
        int opened = 0;
        looping.start_loop(
            [&]() -> std::unique_ptr<torv::video::Movie> {
                if (++opened > 2) throw std::runtime_error("enough");
                return std::make_unique<torv::video::Movie>(kelv::fuzz::read_fn(data, size), size);
            },
            0.0f);
        play(looping, now);
        looping.stop();
    });
}
