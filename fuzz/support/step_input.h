#pragma once

// The input of the harnesses that read it as a list of operations: bytes and little-endian
// words taken in order, zeros once it has run out.

#include <cstddef>
#include <cstdint>

namespace kelv::fuzz {

class StepInput {
public:
    StepInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t word() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{byte()} << (8 * i);
        return v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace kelv::fuzz
