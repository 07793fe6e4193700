/*
 * Reads bytes, words and floats out of a program image by console address. The constructor settles
 * the release once, u8 and u32 ask has before they touch the image, and f32 goes through u32.
 */
#include "game/program/program_view.h"

#include "engine/base/bytes.h"

#include <bit>
#include <limits>

namespace kelv::race {

ProgramView::ProgramView(std::span<const std::uint8_t> image, std::uint32_t base,
                         std::optional<std::span<const sim::ReleaseCode>> records)
    : image_(image), base_(base) {
    // Records given but empty still count as given; the shipped ones are not used then.
    const std::optional<sim::Release> release =
        records ? sim::release_of(image, base, *records) : sim::release_of(image, base);
    japan_ = release == sim::Release::japan;
}

bool ProgramView::has(std::uint64_t address, std::uint64_t count) const {
    // The base is compared first because address - base_ would wrap for a lower address.
    return address >= base_ && torv::ByteView(image_).has(address - base_, count);
}

bool ProgramView::u8(std::uint64_t address, std::uint8_t& out) const {
    if (!has(address, 1)) return false;
    out = image_[static_cast<std::size_t>(address - base_)];
    return true;
}

bool ProgramView::u32(std::uint64_t address, std::uint32_t& out) const {
    if (!has(address, 4)) return false;
    out = torv::ByteView(image_).u32(address - base_);
    return true;
}

bool ProgramView::f32(std::uint64_t address, float& out) const {
    std::uint32_t word = 0;
    // Unlike u8 and u32, which leave out untouched on failure, this overwrites it.
    if (!u32(address, word)) {
        out = std::numeric_limits<float>::quiet_NaN();
        return false;
    }
    out = std::bit_cast<float>(word);
    return true;
}

} // namespace kelv::race
