// Demonstration replays (VX2K) from outside bytes: parse, every frame's pad frame, raw pad
// bytes and inputs (and one step past the last), and the race record of the replay on a
// fixed licence-test event. Nothing here may throw: a bad file is a message.

#include "engine/third_game_data/car_database.h"
#include "engine/third_game_race/demo_replay.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

const torv::data::Event& fixed_event() {
    static const torv::data::Event e = [] {
        torv::data::Event event;
        event.label = "L01";
        event.course = "c_fuzz";
        event.record.assign(512, 0);
        event.record[452] = 1;
        event.record[453] = 2;
        event.record[498] = 5;
        event.record[499] = 2;
        return event;
    }();
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto replay = torv::race::DemoReplay::parse(std::span(data, size), &error);
    if (!replay) {
        if (error.empty()) std::abort();
        return 0;
    }
    std::array<std::uint8_t, 16> raw{};
    for (std::size_t i = 0; i <= replay->frames.size(); ++i) {
        const auto pad = replay->pad_frame(i);
        replay->pad_bytes(i, raw);
        const auto in = replay->inputs(i);
        if (in.steer < -1.0f || in.steer > 1.0f || in.throttle < 0.0f || in.throttle > 1.0f || in.brake < 0.0f ||
            in.brake > 1.0f)
            std::abort();
        if (raw[4] != static_cast<std::uint8_t>(pad.steer) || raw[0] != pad.present) std::abort();
    }
    static const torv::data::CarDatabase database;
    const auto record = torv::race::demo_record(*replay, fixed_event(), database, 1, 60, &error);
    const std::size_t frames = std::min<std::size_t>(replay->frames.size() + 60, torv::race::kMaxDemoFrames);
    if (!record || record->frames != frames || record->changes.size() != 1) std::abort();
    return 0;
}
