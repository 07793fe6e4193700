#pragma once

// The program image the car harnesses fill from their input: the window of the running
// program that holds the conversion's tables, zeroed once and then overwritten per input.

#include "engine/base/log.h"
#include "engine/base/program_image.h"

#include <cstdint>
#include <memory>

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

} // namespace kelv::fuzz
