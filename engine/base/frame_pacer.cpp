/*
 * Turns measured frame times into steps by estimating the display period and rounding to whole
 * periods while timing is steady. A normal step updates period, phase and jitter, decides on the
 * lock, then picks the output and books the difference as debt. State carries over between calls,
 * so frames must come in order.
 */
#include "engine/base/frame_pacer.h"

#include <algorithm>
#include <cmath>

namespace torv::race {

double FramePacer::step(double dt) {
    if (std::isnan(dt) || dt <= 0) return 0;
    if (dt > kPacerGap) {
        period = 0;
        return dt;
    }
    if (period <= 0) {
        period = dt;
        phase = debt = jitter = outlier_sum = 0;
        outliers = short_frames = 0;
        samples = 1;
        locked = false;
        return dt;
    }

    const bool in_range = dt > 0.6 * period && dt < 1.5 * period;
    if (in_range) {
        outliers = 0;
        outlier_sum = 0;
        if (samples < kPacerMaxSamples) {
            samples += 1;
            period += (dt - period) / samples;
        }
    } else {
        outlier_sum += dt;
        outliers += 1;
        if (outliers >= kPacerRetake) {
            period = outlier_sum / outliers;
            phase = 0;
            outliers = 0;
            outlier_sum = 0;
            samples = 1;
        }
    }

    // The phase as step 4 left it (a new period starts from 0).
    const double phase_before = phase;
    const double t = phase_before + dt;
    // Rounds up from three quarters: 1.75 periods count as 2, 1.7 as 1.
    const double n = std::max(std::floor(t / period + 0.25), 1.0);
    const double e = t - n * period;
    const double q = n * period + 0.1 * e;
    phase = std::clamp(t - q, -period, period);

    if (in_range && samples >= kPacerMaxSamples) period += 0.002 * std::clamp(e, -0.3 * period, 0.3 * period);

    jitter += ((std::fabs(e) > 0.2 * period ? 1.0 : 0.0) - jitter) / 32;

    if (dt < 0.6 * period) {
        short_frames += 1;
        if (short_frames >= 2) {
            // From 1, jitter needs 60 on-time frames to fall below 0.15 and lock again.
            jitter = 1;
            locked = false;
        }
    } else {
        short_frames = 0;
    }
    if (short_frames < 2) {
        if (locked && jitter > 0.4) locked = false;
        else if (!locked && jitter < 0.15) locked = true;
    }

    // While locked, debt equal to the phase is expected, so just the excess is paid back.
    double r = locked ? q + 0.1 * (debt - phase_before) : dt + 0.1 * debt;
    debt += dt - r;
    if (std::fabs(debt) > kPacerMaxDebt) {
        r += debt;
        debt = 0;
    }
    return r;
}

} // namespace torv::race
