/*
 * Produces random numbers from a 32-bit congruential generator, a 23-bit shift register and a
 * replaceable hardware source. The accessors return process-wide instances, so one caller's draw
 * changes what the next one gets.
 */
#include "engine/base/game_random.h"

#include "engine/base/frame_clock.h"
#include "engine/base/saturate.h"

#include <atomic>
#include <bit>
#include <chrono>

namespace torv {
namespace {

std::uint32_t step(std::uint32_t state) { return state * 17u + 17u; }

std::atomic<HardwareRandomSource> g_hardware_source{nullptr};

} // namespace

std::uint32_t GameRandom::next(std::uint32_t& state) {
    state = step(state);
    return state ^ std::rotl(state, 16);
}

float GameRandom::rand01(std::uint32_t& state) {
    const std::uint32_t mixed = next(state);
    // Fills the fraction of a float in [1, 2) and subtracts 1: fraction 0x400000 makes 1.5 and
    // gives 0.5.
    return std::bit_cast<float>((mixed & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
}

float GameRandom::stir(std::uint32_t& state, std::uint32_t bias, std::uint32_t& other) {
    const float x = rand01(other);
    // x < 1, so x × 2^31 always fits; the sum wraps as the console's 32-bit add does.
    const auto scaled = static_cast<std::uint32_t>(saturate_cast<std::int32_t>(x * 2147483648.0f));
    // The signed remainder lies in -12..12 and values below 2 become 1, so state advances 1 to 12
    // steps.
    const auto c = static_cast<std::int32_t>(scaled + bias) % 13;
    const int n = c > 1 ? c : 1;
    for (int i = 0; i < n; ++i) state = step(state);
    return x;
}

GameRandom& shared_random() {
    static GameRandom random;
    return random;
}

GameRandom& race_info_random() {
    static GameRandom random;
    return random;
}

void Vu0Random::init(float seed) { r = (std::bit_cast<std::uint32_t>(seed) & 0x7FFFFFu) | 0x3F800000u; }

float Vu0Random::next() {
    // Bits 4 and 22 feed bit 0, so an all-zero fraction stays zero.
    const std::uint32_t feedback = ((r >> 4) ^ (r >> 22)) & 1u;
    r = ((r << 1) & 0x7FFFFFu) | feedback | 0x3F800000u;
    return std::bit_cast<float>(r) - 1.0f;
}

Vu0Random& vu0_random() {
    static Vu0Random unit;
    return unit;
}

std::uint32_t hardware_random() {
    // Pairs with the release store in the setter, so data written before installing a source is
    // visible to it. Null selects the clock, giving 0 to 47.
    if (HardwareRandomSource source = g_hardware_source.load(std::memory_order_acquire)) return source();
    const std::uint64_t ns = frame_clock::fixed()
        ? frame_clock::now_ns()
        : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
              std::chrono::steady_clock::now().time_since_epoch()).count());
    return static_cast<std::uint32_t>(ns % 48);
}

void set_hardware_random_source(HardwareRandomSource source) {
    g_hardware_source.store(source, std::memory_order_release);
}

} // namespace torv
