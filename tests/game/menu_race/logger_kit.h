#pragma once

// Synthetic runs for the data logger: laps that yield the pictures of a made-up run, and
// sources that carry them.

#include "game/menu_race/logger.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelv::test {

// A lap that yields the pictures in order, announcing `announced` pictures (their count by
// default).
inline menu::LoggerLap picture_lap(std::vector<menu::LoggerPicture> pictures,
                                   std::optional<std::size_t> announced = std::nullopt) {
    auto shared = std::make_shared<std::vector<menu::LoggerPicture>>(std::move(pictures));
    auto next = std::make_shared<std::size_t>(0);
    menu::LoggerLap lap;
    lap.steps = announced.value_or(shared->size());
    lap.run = [shared, next](menu::LoggerPicture& out) {
        if (*next >= shared->size()) return false;
        out = (*shared)[(*next)++];
        return true;
    };
    return lap;
}

// A lap whose pictures come from a function of the picture's number, `count` of them.
inline menu::LoggerLap generated_lap(std::uint64_t count, std::function<menu::LoggerPicture(std::uint64_t)> make,
                                     std::uint64_t announced) {
    auto next = std::make_shared<std::uint64_t>(0);
    menu::LoggerLap lap;
    lap.steps = announced;
    lap.run = [next, count, make](menu::LoggerPicture& out) {
        if (*next >= count) return false;
        out = make((*next)++);
        return true;
    };
    return lap;
}

// A run at constant speed and pedals, `per` metres a picture from 0 to `to` metres; the map
// place is (2 d, -d).
inline std::vector<menu::LoggerPicture> steady_run(float to, float per, float speed, float accelerator, float brake,
                                                   std::int32_t gear) {
    std::vector<menu::LoggerPicture> out;
    for (std::size_t i = 0;; ++i) {
        const float d = per * static_cast<float>(i);
        if (d > to) break;
        out.push_back({d, speed, accelerator, brake, gear, 2 * d, -d});
    }
    return out;
}

// A source with the tracks present as asked; its lap function yields copies of the runs.
inline std::shared_ptr<menu::LoggerSource> logger_source(std::optional<std::vector<menu::LoggerPicture>> a,
                                                         std::optional<std::vector<menu::LoggerPicture>> b,
                                                         float length = 1000) {
    auto source = std::make_shared<menu::LoggerSource>();
    source->track_a = a.has_value();
    source->track_b = b.has_value();
    source->car_a = "car_a";
    source->car_b = "car_b";
    source->time_a = 61234;
    source->time_b = 3600000;
    source->lap_length = length;
    source->course = "course";
    source->race_mode = "mode";
    source->race_sub_mode = 3;
    source->lap = [a, b](int track) -> std::optional<menu::LoggerLap> {
        const auto& run = track == 0 ? a : b;
        if (!run) return std::nullopt;
        return picture_lap(*run);
    };
    return source;
}

inline std::uint32_t word(std::uint32_t state, std::uint32_t speed, std::uint32_t accelerator, std::uint32_t brake) {
    return state | speed << 3 | accelerator << 16 | brake << 24;
}

inline std::vector<std::uint32_t> words(const menu::LoggerRun& run) {
    std::vector<std::uint32_t> out;
    for (const auto& s : run.samples) out.push_back(menu::logger_word(s));
    return out;
}

// Samples every picture with one sampler into a run of its own.
inline menu::LoggerRun sampled(const std::vector<menu::LoggerPicture>& pictures, double step = 0.5) {
    menu::LoggerRun run;
    menu::Logger::Sampler sampler;
    sampler.reset(run, step, 1000);
    for (const auto& p : pictures) sampler.sample(p);
    return run;
}

} // namespace kelv::test
