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

// One image a harness keeps; quiets logging below errors on first use.
inline const std::shared_ptr<torv::CoreImage>& table_window_image() {
    static const std::shared_ptr<torv::CoreImage> image = [] {
        torv::log_set_level(torv::LogLevel::Error);
        auto i = std::make_shared<torv::CoreImage>();
        i->load = kTableWindowLoad;
        i->memory.assign(kTableWindowEnd - kTableWindowLoad, 0);
        i->size = static_cast<std::uint32_t>(i->memory.size());
        return i;
    }();
    return image;
}

} // namespace kelv::fuzz
