#pragma once

// The game program image read by console address, for the race side's tables (HUD places,
// dial faces). A read below the image's base or past its end answers false (a float word
// then reads as a quiet NaN); addresses and lengths are summed in 64 bits, so no address
// wraps. The release is asked once, of the identification records given or the shipped ones.
//
// Threads: a view is a plain value over immutable bytes; any thread.

#include "game/program/program_tables.h"

#include <cstdint>
#include <optional>
#include <span>

namespace kelv::race {

class ProgramView {
public:
    // `records`: the identification records to name the release by; none: the shipped ones.
    ProgramView(std::span<const std::uint8_t> image, std::uint32_t base,
                std::optional<std::span<const sim::ReleaseCode>> records = std::nullopt);

    std::span<const std::uint8_t> image() const { return image_; }
    std::uint32_t base() const { return base_; }
    bool japan() const { return japan_; }
    // `us` for the US and EU releases and any unknown program, `jp` for the JP release.
    std::uint32_t pick(std::uint32_t us, std::uint32_t jp) const { return japan_ ? jp : us; }

    // True when [address, address + count) lies in the image.
    bool has(std::uint64_t address, std::uint64_t count) const;
    bool u8(std::uint64_t address, std::uint8_t& out) const;
    bool u32(std::uint64_t address, std::uint32_t& out) const;
    bool f32(std::uint64_t address, float& out) const;

private:
    std::span<const std::uint8_t> image_;
    std::uint32_t base_ = 0;
    bool japan_ = false;
};

} // namespace kelv::race
