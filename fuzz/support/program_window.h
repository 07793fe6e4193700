#pragma once

// The program image the car harnesses fill from their input: the window of the running
// program that holds the conversion's tables, zeroed once and then overwritten per input.

#include "engine/base/log.h"
#include "engine/base/program_image.h"
#include "game/program/program.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

namespace kelv::fuzz {

constexpr std::uint32_t kTableWindowLoad = 0x620200;
constexpr std::uint32_t kTableWindowEnd = 0x622340;

// One zeroed image of the window [Load, End) a harness keeps; quiets logging below errors on
// first use.
template <std::uint32_t Load, std::uint32_t End>
const std::shared_ptr<torv::CoreImage>& window_image() {
    static const std::shared_ptr<torv::CoreImage> image = [] {
        torv::log_set_level(torv::LogLevel::Error);
        auto i = std::make_shared<torv::CoreImage>();
        i->load = Load;
        i->memory.assign(End - Load, 0);
        i->size = static_cast<std::uint32_t>(i->memory.size());
        return i;
    }();
    return image;
}

inline const std::shared_ptr<torv::CoreImage>& table_window_image() {
    return window_image<kTableWindowLoad, kTableWindowEnd>();
}

// A full-game program over the table window, zeroed and then filled with `bytes` from its
// start (what the window cannot hold is left out).
inline kelv::sim::Program table_window_program(std::span<const std::uint8_t> bytes) {
    const std::shared_ptr<torv::CoreImage>& image = table_window_image();
    std::fill(image->memory.begin(), image->memory.end(), std::uint8_t{0});
    std::copy_n(bytes.begin(), std::min(bytes.size(), image->memory.size()), image->memory.begin());
    kelv::sim::Program program;
    program.image = image;
    program.base = kTableWindowLoad;
    program.full_game = true;
    return program;
}

} // namespace kelv::fuzz
