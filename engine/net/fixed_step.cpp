/*
 * Both functions cap the steps at max, treat a negative max as zero and leave the remainder
 * between zero and one period.
 */
#include "engine/net/fixed_step.h"

#include <algorithm>
#include <cmath>

namespace torv::race {

int FixedStep::advance(double seconds, int max) {
    max = std::max(max, 0);
    if (!(period > 0)) return 0;
    const double x = (seconds > 0 ? seconds : 0.0) + remainder;
    if (!std::isfinite(x)) {
        remainder = 0;
        return std::isnan(x) ? 0 : max;
    }
    const double n = std::floor(x / period);
    // With period 0.02, x 0.045 and max 1, one step runs and about 0.005 stays.
    if (n > max) {
        remainder = std::fmod(x, period);
        return max;
    }
    remainder = std::clamp(x - n * period, 0.0, period);
    return static_cast<int>(n);
}

int FixedStep::follow(double target_steps, std::int64_t& done, int max) {
    max = std::max(max, 0);
    if (!std::isfinite(target_steps)) {
        remainder = 0;
        return 0;
    }
    // Far-off targets are limited before the conversion to a count.
    const double whole = std::clamp(std::floor(target_steps), -9.0e15, 9.0e15);
    const double want = whole - static_cast<double>(done);
    const auto n = static_cast<int>(std::clamp(want, 0.0, static_cast<double>(max)));
    done += n;
    // A done count ahead of the target gives 0; a backlog left by max gives a full period.
    remainder = std::clamp(period * (target_steps - static_cast<double>(done)), 0.0, period);
    return n;
}

} // namespace torv::race
