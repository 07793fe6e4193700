/*
 * Turns a course's emitter records into summed levels, pitches, tunnel switches and a reverb
 * depth. load replaces all emitters and settles which stretch of the course each one covers.
 * update then moves the fades from the car positions and rebuilds the outputs from their rest
 * values by adding up every listener's share. Only the fades and the reverb depth carry over from
 * one update to the next, and both move by a fixed step per call, so their speed depends on how
 * often update is called.
 */
#include "game/sound/course_sound.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelv::audio {

namespace {

constexpr float kSound = 331.45f;
constexpr float kHalfPi = static_cast<float>(std::numbers::pi / 2);

// A stretch with from above to runs across the start of the course: from 4900 to 100 holds 4950
// and 50 but not 2500.
bool in_stretch(const CourseSound::Emitter& e, float p) {
    if (e.from <= e.to) return e.from <= p && p <= e.to;
    return p <= e.to || p >= e.from;
}

// Moves by at most one step and lands exactly on the target instead of swinging around it.
float toward(float value, float target, float up, float down) {
    return value < target ? std::min(value + up, target) : std::max(value - down, target);
}

} // namespace

const char* CourseSound::effect_name(int kind, bool float_layout) {
    static const char* const kInteger[kKinds] = {"air", "city", "crowds", "cheer", "sea"};
    static const char* const kFloat[kKinds] = {"air", "city", nullptr, "crowds", "sea"};
    if (kind < 0 || kind >= kKinds) return nullptr;
    return (float_layout ? kFloat : kInteger)[kind];
}

void CourseSound::clear() {
    for (auto& list : emitters) list.clear();
    outputs.fill({0, 0, 1});
    tunnel1 = tunnel2 = 0;
    reverb = reverb_target = 0.125f;
}

bool CourseSound::empty() const {
    return std::all_of(emitters.begin(), emitters.end(), [](const auto& list) { return list.empty(); });
}

void CourseSound::load(const torv::sound::CrssData& crss, const std::function<bool(const V3&, float*)>& course_position,
                       float course_length) {
    clear();
    const float half = course_length * 0.5f;
    for (int k = 0; k < kKinds; ++k)
        for (const torv::sound::CrssEmitter& record : crss.lists[static_cast<std::size_t>(k)]) {
            Emitter e;
            e.ends = {record.from, record.to};
            e.points = record.points;
            float a = 0, b = 0;
            // An emitter with equal ends, or with an end that cannot be placed, keeps from and to
            // at 0, which update takes as always on.
            if (e.ends[0] != e.ends[1] && course_position && course_position(e.ends[0], &a) &&
                course_position(e.ends[1], &b)) {
                const float lo = std::min(a, b), hi = std::max(a, b);
                // Takes the shorter way round. On a course of 5000, ends at 100 and 4900 lie 4800
                // apart, more than 2500, so the stretch runs from 4900 over the start to 100.
                if (hi - lo > half) e.from = hi, e.to = lo;
                else e.from = lo, e.to = hi;
            }
            emitters[static_cast<std::size_t>(k)].push_back(std::move(e));
        }
}

void CourseSound::update(const std::vector<Listener>& listeners, const std::vector<float>& car_positions) {
    for (auto& list : emitters)
        for (Emitter& e : list) {
            if (e.from == e.to) {
                e.fade = 1;
                continue;
            }
            float target = 0, weight = 1;
            for (float p : car_positions) {
                // The weight shrinks for each car, inside or not: the leader alone gives 1, the
                // second car alone 0.8, the second and third 0.8 + 0.64, capped at 1.
                if (in_stretch(e, p)) target += weight;
                weight *= 0.8f;
            }
            target = std::min(target, 1.0f);
            // A full fade takes 60 calls each way in the float layout, otherwise about 120 up and
            // 180 down.
            e.fade = float_layout ? toward(e.fade, target, 1.0f / 60.0f, 1.0f / 60.0f)
                                  : toward(e.fade, target, 0.008333334f, 0.0055555557f);
        }
    outputs.fill({0, 0, 1});
    tunnel1 = tunnel2 = 0;
    reverb_target = 0.125f;
    for (const Listener& l : listeners) {
        for (int k = 0; k < kKinds; ++k) {
            const auto& list = emitters[static_cast<std::size_t>(k)];
            Output& out = outputs[static_cast<std::size_t>(k)];
            // The beds have no position: only the first emitter's first point counts, equally on
            // both sides.
            if (k < 2) {
                if (list.empty()) continue;
                const Emitter& e = list.front();
                const float a = float_layout ? 1.0f : e.points.empty() ? 0.0f : e.points.front()[3] * e.fade;
                out.left += a;
                out.right += a;
                continue;
            }
            float doppler = 0;
            int counted = 0;
            for (const Emitter& e : list) {
                if (e.points.empty()) continue;
                float sum = 0;
                for (const auto& point : e.points) {
                    const V3 d{point[0] - l.position[0], point[1] - l.position[1], point[2] - l.position[2]};
                    float r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    // Avoids a division by zero; the direction is then all zeros, which pans to
                    // the middle.
                    if (r == 0) r = 1;
                    const V3 n{d[0] / r, d[1] / r, d[2] / r};
                    // 0 is fully left and 1 fully right. The sines below keep the power even: 0.5
                    // gives about 0.707 on each side.
                    const float q = std::clamp((n[0] * l.right[0] + n[1] * l.right[1] + n[2] * l.right[2] + 1.0f) * 0.5f, 0.0f, 1.0f);
                    float f = point[3] * e.fade;
                    // Full level up to a distance of 32, then falling with distance: half at 64.
                    if (r >= 32) f *= 32.0f / r;
                    out.left += std::sin((1.0f - q) * kHalfPi) * f;
                    out.right += std::sin(q * kHalfPi) * f;
                    const float toward_listener = n[0] * l.velocity[0] + n[1] * l.velocity[1] + n[2] * l.velocity[2];
                    // At or above the speed of sound towards the point the term has no meaning.
                    const float denominator = kSound - toward_listener;
                    if (denominator > 0) sum += (kSound / denominator - 1.0f) * f;
                }
                doppler += sum / static_cast<float>(e.points.size());
                ++counted;
            }
            // Averaged over points and then emitters, so a kind with many points does not bend
            // further. Outside the float layout only kind 2 bends.
            if ((k == 2 || float_layout) && counted > 0) out.pitch += doppler / static_cast<float>(counted);
        }
        switch ((l.ground >> 3) & 3) {
        case 1: tunnel1 = 1, reverb_target = 0.5f; break;
        case 2: tunnel2 = 1, reverb_target = 0.25f; break;
        case 3: reverb_target = 0.25f; break;
        default: break;
        }
    }
    if (listeners.size() <= 1) {
        for (Output& o : outputs) {
            o.left = std::clamp(o.left, -1.0f, 1.0f);
            o.right = std::clamp(o.right, -1.0f, 1.0f);
            o.pitch = std::clamp(o.pitch, -1.0f, 1.0f);
        }
    } else {
        // Several listeners share one output, so panning and pitch are dropped and the louder side
        // feeds both. The tunnel switches stay as set.
        for (Output& o : outputs) {
            const float both = std::max(std::clamp(o.left, -1.0f, 1.0f), std::clamp(o.right, -1.0f, 1.0f));
            o.left = o.right = both;
            o.pitch = 1;
        }
        reverb_target = 0.125f;
    }
    reverb = toward(reverb, reverb_target, 0.027777778f, 0.027777778f);
}

} // namespace kelv::audio
