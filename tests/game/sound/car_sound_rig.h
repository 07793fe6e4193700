#pragma once

// Car sound fixtures: a two-layer engine bank of looping constant samples, an effect index
// naming every car effect and wheel note in the race effect bank (bank 1, programs 0, 1 and 2
// in turn) and that bank, whose three programs each hold one looping tone.

#include "game/sound/car_sound.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"

#include <array>
#include <string>
#include <vector>

namespace kelv::test {

inline std::string text_of(const Bytes& b) { return {b.begin(), b.end()}; }

// Layer 0 at base rpm 1,000 alone from 500 to 2,500, layer 1 at 5,000 from 3,500 to 9,000.
inline Bytes two_layer_engine_bank() {
    Bytes samples;
    for (std::uint8_t nibble : {3, 6}) {
        const auto loop = looping_constant(2, nibble);
        samples.insert(samples.end(), loop->begin(), loop->end());
    }
    return engine_bank({{1000, 500, 2500, 0x4000, 4096, 0}, {5000, 3500, 9000, 0x4000, 4096, 32}}, samples);
}

inline std::vector<VxseEntry> car_effect_entries() {
    std::vector<std::string> names{"turbine", "turbine2", "in_car",   "nos",    "b_off",  "on_bound",
                                   "backfire", "backfire2", "heartbeat", "clash", "clash2", "clash4"};
    for (int i = 0; i < 10; ++i) names.push_back(audio::CarSound::wheel_note_name(i));
    std::vector<VxseEntry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) entries.push_back({names[i], 60, static_cast<std::uint8_t>(i % 3), 0, 1});
    return entries;
}

inline Bytes car_effect_bank() {
    ShdBank b;
    const auto loop = looping_constant(2, 3);
    b.samples.assign(loop->begin(), loop->end());
    ShdProgram program{first_match_layout(1), 127, 0, 0, 2, 0, 127, {ShdTone{}}};
    b.programs.assign(3, program);
    return shd_bank(b);
}

inline audio::SoundListener chase_at(std::array<float, 3> position) {
    audio::SoundListener l;
    l.kind = audio::SoundListener::Kind::chase;
    l.position = position;
    return l;
}

} // namespace kelv::test
