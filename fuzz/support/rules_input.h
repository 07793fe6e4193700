#pragma once

// The input of the car-step harnesses: a flags byte, the program window of
// program_window.h, then plain records filled byte for byte from the input (zero past its
// end) and words taken as console floats. A car record's hybrid car pointer is nulled, as in
// every record the program makes.

#include "engine/base/ee_float.h"
#include "fuzz/support/program_window.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kelv::fuzz {

class RulesInput {
public:
    RulesInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= std::uint32_t{byte()} << (8 * k);
        return v;
    }
    torv::ee::F f() { return torv::ee::F{u32()}; }

    template <class T>
    void fill(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        auto* out = reinterpret_cast<unsigned char*>(&value);
        for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = byte();
    }

    // The flags byte (bit 0: the full edition's tables; bits 1-2: the release) and the window
    // [Load, End) of the program.
    template <std::uint32_t Load = kTableWindowLoad, std::uint32_t End = kTableWindowEnd>
    sim::Program program() {
        const std::uint8_t flags = byte();
        const std::shared_ptr<torv::CoreImage>& image = window_image<Load, End>();
        for (std::uint8_t& b : image->memory) b = byte();
        sim::Program p;
        p.image = image;
        p.base = Load;
        p.full_game = (flags & 1) != 0;
        p.release = static_cast<sim::Release>(((flags >> 1) & 3) % 3);
        return p;
    }

    void record(sim::Record& r) {
        fill(r);
        r.extra.drive.hybrid_car = nullptr;
    }

    std::size_t left() const { return size_ - at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace kelv::fuzz
