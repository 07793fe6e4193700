#pragma once

// A course's ambience from its CRSS emitters: two beds ("air", "city") and three placed kinds
// (crowds, cheering, sea), each a left level, a right level and a pitch a frame, two tunnel
// switches and a reverb depth. An emitter that covers a stretch of the course fades in while
// cars are inside it, weighted towards the leading cars.
//
// Threads: the race sound's thread.

#include "engine/audio/sound_banks.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace kelv::audio {

class CourseSound {
public:
    using V3 = std::array<float, 3>;
    struct Emitter {
        std::array<V3, 2> ends{};
        std::vector<std::array<float, 4>> points; // position, level
        float from = 0, to = 0;                   // from == to: always on
        float fade = 0;
    };
    struct Listener {
        V3 position{};
        V3 velocity{};
        V3 right{1, 0, 0};
        std::uint8_t ground = 0; // the road's flags under the listener
    };
    struct Output {
        float left = 0, right = 0, pitch = 1;
    };
    static constexpr int kKinds = 5;

    // Kinds 0..4: "air", "city", "crowds", "cheer", "sea"; with the float layout "air",
    // "city", none, "crowds", "sea". Null for none.
    static const char* effect_name(int kind, bool float_layout);

    void clear();
    bool empty() const;
    // `course_position` places a point along the course (false when it cannot).
    void load(const torv::sound::CrssData& crss, const std::function<bool(const V3&, float*)>& course_position,
              float course_length);
    // `car_positions`: the cars' course positions, leading car first. A point the listener
    // moves towards at the speed of sound or faster adds no Doppler term.
    void update(const std::vector<Listener>& listeners, const std::vector<float>& car_positions);

    bool float_layout = false;
    std::array<std::vector<Emitter>, kKinds> emitters;
    std::array<Output, kKinds> outputs{};
    float tunnel1 = 0, tunnel2 = 0;
    float reverb = 0.125f, reverb_target = 0.125f;
};

} // namespace kelv::audio
