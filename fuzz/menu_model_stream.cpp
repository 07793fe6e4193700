// read_model_stream over arbitrary bytes, then frame_at and apply at times from the input; a
// motion clock driven by ticks and ends from the input's first bytes.

#include "game/menu/model_stream.h"
#include "game/menu/motion_clock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const auto stream = kelv::menu::read_model_stream({data, size})) {
        double seconds[] = {0.0, -1.0, 1e300, std::numeric_limits<double>::quiet_NaN(), 0.5};
        if (size >= 8) std::memcpy(&seconds[4], data + size - 8, 8);
        kelv::menu::FaceView view;
        for (double s : seconds) stream->apply(stream->frame_at(s), view);
        stream->apply(stream->frames.size(), view);
    }

    kelv::menu::MotionClock clock;
    std::uint64_t ticks[3] = {0, 0, 0};
    float ends[2] = {2.0f, 1.0f};
    if (size >= 32) {
        std::memcpy(&clock.elapsed, data, 4);
        std::memcpy(ticks, data + 4, 20);
        std::memcpy(ends, data + 24, 8);
    }
    clock.loop = size % 2 == 1;
    clock.play(ticks[0]);
    bool running = false;
    (void)clock.time(ticks[1], ends[0], ends[1], &running);
    clock.stop(ticks[2]);
    (void)clock.time(ticks[1], ends[0], ends[1], nullptr);
    return 0;
}
