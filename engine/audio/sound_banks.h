#pragma once

// Two small disc formats of the race sound: a course file's CRSS section (the ambience
// emitters along the track, in five lists) and a car's ENGN engine bank (engine-speed
// layers over one block of console ADPCM samples). Both parsers are strict: every offset
// and count is checked in 64-bit arithmetic and any fault throws FormatError.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace torv::sound {

struct CrssEmitter {
    std::array<float, 3> from{};
    std::array<float, 3> to{};
    std::vector<std::array<float, 4>> points;
};

struct CrssData {
    static constexpr std::uint32_t kMaxEmitters = 256;
    static constexpr std::uint32_t kMaxPoints = 1024;

    std::array<std::vector<CrssEmitter>, 5> lists;

    static CrssData parse(std::span<const std::uint8_t> bytes);
};

struct EngineLayer {
    std::uint16_t base_rpm = 0; // engine speed at which the sample plays at `pitch`
    std::int16_t rpm_low = 0;
    std::int16_t rpm_high = 0;
    std::int16_t level = 0;     // 16,384 for full
    std::int32_t pitch = 0;
    std::uint32_t offset = 0;   // within the sample data; a multiple of 16
    std::uint32_t size = 0;     // up to the next layer, or the end of the data
};

struct EngineBank {
    static constexpr std::uint32_t kMaxLayers = 64;

    std::vector<EngineLayer> layers;
    std::uint32_t header40 = 0;
    std::uint32_t header44 = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> samples;

    EngineBank() = default;
    EngineBank(const EngineBank&) = default;
    EngineBank(EngineBank&&) noexcept = default;
    EngineBank& operator=(const EngineBank&) = default;
    EngineBank& operator=(EngineBank&&) noexcept = default;
    ~EngineBank();

    // Layers must lie in the order of their samples unless `any_order`; then each layer's
    // size runs to the next larger offset.
    static EngineBank parse(std::span<const std::uint8_t> bytes, bool any_order = false);
};

} // namespace torv::sound
