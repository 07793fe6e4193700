#include "engine/third_game_exact/race_record.h"

namespace torv::sim::exact {

ThirdPadFrame RaceRecord::pad(int car, std::uint32_t frame) const {
    if (car < 0 || static_cast<std::size_t>(car) >= pads.size()) return {};
    const auto& list = pads[static_cast<std::size_t>(car)];
    return frame < list.size() ? list[frame] : ThirdPadFrame{};
}

void RaceRecord::add_change(RaceChange change) {
    change.frame = frames;
    changes.push_back(change);
}

void RaceRecord::add_frame(std::span<const ThirdPadFrame> cars) {
    pads.resize(entries.size());
    for (std::size_t i = 0; i < cars.size() && i < pads.size(); ++i) {
        const ThirdPadFrame& f = cars[i];
        auto& list = pads[i];
        if (list.size() != frames || list.empty()) {
            if (list.empty() && f.empty()) continue;
            list.resize(frames);
        }
        list.push_back(f);
    }
    ++frames;
}

void RaceRecord::add_nested(std::span<const ThirdPadFrame> cars) {
    extra_steps.push_back(Nested{frames == 0 ? 0 : frames - 1, {cars.begin(), cars.end()}});
}

std::vector<std::uint8_t> run_recording_of(const RaceRecord& record) {
    if (!record.run_recording.empty()) return record.run_recording;
    SoloRecorders solo(false, false);
    for (std::uint32_t i = 0; i < record.frames; ++i) solo.player_frame(record.pad(0, i));
    solo.end();
    return solo.run_recording();
}

} // namespace torv::sim::exact
