#pragma once

// The third game's car settings record: 52 signed 32-bit values in five runs (8, 13, five
// pairs, 8 and 13). A value-initialised record is all zero. `at` numbers the values 0 to
// 51 in their declared order, the order a save lists them in.

#include <array>
#include <cstddef>
#include <cstdint>

namespace torv::sim {

struct CarSettings {
    struct Pair {
        std::int32_t first = 0;
        std::int32_t second = 0;
        friend bool operator==(const Pair&, const Pair&) = default;
    };

    static constexpr std::size_t kCount = 52;

    std::array<std::int32_t, 8> run_a{};
    std::array<std::int32_t, 13> run_b{};
    std::array<Pair, 5> pairs{};
    std::array<std::int32_t, 8> run_d{};
    std::array<std::int32_t, 13> run_e{};

    // Value i of 0 to 51; i must lie below kCount.
    std::int32_t& at(std::size_t i) {
        if (i < 8) return run_a[i];
        if (i < 21) return run_b[i - 8];
        if (i < 31) return (i - 21) % 2 == 0 ? pairs[(i - 21) / 2].first : pairs[(i - 21) / 2].second;
        if (i < 39) return run_d[i - 31];
        return run_e[i - 39];
    }
    std::int32_t at(std::size_t i) const { return const_cast<CarSettings&>(*this).at(i); }

    friend bool operator==(const CarSettings&, const CarSettings&) = default;
};

} // namespace torv::sim
