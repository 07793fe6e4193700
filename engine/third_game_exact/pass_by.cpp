/*
 * Keeps, for each ordered pair of cars, a slipstream counter and a small pass-by state, and turns
 * those states with the lap gaps into one rival level per car. `pass_by_step` moves `PassByState`
 * on from the proximity results and has to run once per step, since its counters count calls.
 * `rival_level` only reads the states, so its answer is as fresh as the last step.
 */
#include "engine/third_game_exact/pass_by.h"

#include "engine/sim/exact/proximity.h"

#include <algorithm>

namespace torv::sim::exact {

void pass_by_step(PassByState& st, const Proximity& proximity, int cars, bool fifty_steps) {
    const int n = std::clamp(cars, 0, kFlowCars);
    const std::int16_t top = fifty_steps ? 250 : 300;
    const std::int16_t threshold = fifty_steps ? 51 : 61;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
            std::int16_t& count = st.counters[a][b];
            const F slip = proximity.slipstream[a][b];
            // Only a positive, non-zero slipstream counts up; a zero or negative one counts down,
            // never below 0.
            if (!torv::ee::is_zero(slip) && (slip.bits >> 31) == 0) {
                if (count < top) ++count;
            } else if (count > 0) {
                --count;
            }
            const int zone = proximity.position[a][b] & 0x0F;
            std::uint8_t& s = st.states[a][b];
            std::uint8_t& r = st.states[b][a];
            switch (s) {
            case 0:
                if (r == 0) {
                    // The zone wins over the counter. From 0, state 1 comes on the 61st slipstream
                    // step (51st with `fifty_steps`), and lasts until the counter is back at 0, so
                    // short breaks do not end it.
                    if (zone == 4) s = 3;
                    else if (zone == 5) s = 2;
                    else if (count >= threshold) s = 1;
                }
                break;
            case 1:
                if (r == 0 && zone == 4) s = 3;
                else if (r == 0 && zone == 5) s = 2;
                else if (count == 0) s = 0;
                break;
            case 2:
                if (zone == 3 || zone == 4) {
                    s = 3;
                } else if (zone == 0 || zone == 6) {
                    s = 1;
                } else if (zone == 1 || zone == 2) {
                    s = 0;
                    // The relation passes to the other car. For i < j the pair (j, i) is visited
                    // later in this same step and already sees the 2; otherwise it sees it on the
                    // next step.
                    r = 2;
                }
                break;
            case 3:
                if (zone == 1 || zone == 2) {
                    s = 0;
                    r = 2;
                } else if (zone == 5 || zone == 6) {
                    s = 2;
                }
                break;
            default: break;
            }
        }
    }
}

int rival_level(int index, int count, const PassByState& states, const GapMatrix& gaps, F lap) {
    if (index < 0 || index >= kFlowCars) return 0;
    const int n = std::clamp(count, 0, kFlowCars);
    const auto a = static_cast<std::size_t>(index);
    const F half = torv::ee::mul(lap, F{0x3F000000u});
    const F low{half.bits ^ 0x80000000u};
    int best = 0;
    for (int i = 0; i < n; ++i) {
        if (i == index) continue;
        const auto b = static_cast<std::size_t>(i);
        const int c = states.states[a][b], e = states.states[b][a];
        if (c <= 1 && e <= 1) continue;
        int h = gaps.codes[a][b];
        const F gap = gaps.gaps[a][b];
        // Moves the lap code to the nearer lap: with a lap of 4000, code -1 and gap 2400 give 0,
        // so the pair counts as on the same lap.
        if (torv::ee::compare(gap, half) > 0) ++h;
        if (torv::ee::compare(gap, low) < 0) --h;
        int level = 0;
        if (h > 0) level = 1;
        else if (h < 0) level = 2;
        else if (c == 3 || e == 3) level = 5;
        else if (c == 2) level = 4;
        else if (e == 2) level = 3;
        best = std::max(best, level);
    }
    return best;
}

int rival_level(int index, int count, const RaceInputs& inputs) {
    if (inputs.pass_by == nullptr || inputs.gaps == nullptr) return 0;
    return rival_level(index, count, *inputs.pass_by, *inputs.gaps, inputs.lap_length);
}

} // namespace torv::sim::exact
