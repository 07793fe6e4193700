#pragma once

// The pit crew's scene and the figures of a car it serves. This form holds a car's sizes and
// their reading from its CAR4 file; the scene itself comes later.
//
// read_car_file throws torv::FormatError: "not a CAR4 car file", "car file without an info
// block", "read past end of buffer". Pure; any thread.

#include <array>
#include <cstdint>
#include <span>

namespace kelv::race {

class PitScene {
public:
    struct CarSizes {
        std::array<float, 3> sizes{};
        std::array<float, 4> wheels{}; // front and rear tyre width, front and rear wheel radius
        std::array<float, 3> point_a{0.0f, 0.6f, 1.5f};
        std::array<float, 3> point_b{-1.0f, 0.0f, 0.0f};
        std::array<float, 3> point_c{0.0f, 0.3f, 0.0f};
        std::uint16_t value = 0;
        bool from_file = false;
    };
    struct Car {};

    static void read_car_file(std::span<const std::uint8_t> car4, CarSizes& sizes);
};

} // namespace kelv::race
