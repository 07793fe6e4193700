// Demonstration playback: a run made from the input (its rate from the first byte, four
// steps from the next 32 bytes, pad records from the rest) reads every step, however large,
// as a record of the list or zeros; inputs stay in range and point at 32 readable bytes.

#include "game/race/demo_run.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelv::replay::PadRecord;
    if (size < 33) return 0;
    const int rate = (data[0] & 1) ? 50 : 60;
    std::size_t steps[4];
    std::memcpy(steps, data + 1, sizeof steps);
    std::vector<PadRecord> pads;
    for (std::size_t at = 33; at + 32 <= size; at += 32) {
        PadRecord r;
        std::memcpy(&r, data + at, 32);
        pads.push_back(r);
    }
    const kelv::sim::ai::DemoRun run("fuzz", pads, rate);
    for (std::size_t step : steps) {
        for (std::size_t s : {step, step + 1}) {
            const std::size_t index = run.record_index(s);
            if (index > s) std::abort();
            const PadRecord& r = run.record(s);
            if (index < pads.size() ? !(r == pads[index]) : !(r == PadRecord{})) std::abort();
            const kelv::race::CarInput in = run.input(s);
            if (!(in.steer >= -1.0f && in.steer <= 1.0f) || !(in.throttle >= 0.0f && in.throttle <= 1.0f) ||
                !(in.brake >= 0.0f && in.brake <= 1.0f) || !std::isnan(in.steer_angle) || in.control != 2)
                std::abort();
            if (in.aux && in.shift_up) std::abort();
            if (std::memcmp(in.pad_bytes, &r, 32) != 0) std::abort();
            const std::uint64_t mail = run.mail(s);
            if (run.repeat_step(s) && (mail != 0 || in.aux || in.shift_up)) std::abort();
            if (mail >> 48) std::abort();
        }
    }
    return 0;
}
