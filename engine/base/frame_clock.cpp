/*
 * Serves times, counters and seeds from either the system or one stepped nanosecond value, with
 * g_fixed choosing the source at each call. counter and counter_frequency switch together, so
 * their quotient is in seconds in both modes.
 */
#include "engine/base/frame_clock.h"

#include <SDL3/SDL_timer.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace torv::frame_clock {
namespace {

constexpr std::uint32_t kFixedSeed = 0x6A09E667u;

std::atomic<bool> g_fixed{false};
std::atomic<std::uint64_t> g_fixed_ns{1'000'000'000};

// When the device cannot be read, a value that still differs between runs and calls.
std::uint32_t fallback_seed() {
    // Keeps two calls within the same clock tick apart.
    static std::atomic<std::uint64_t> calls{0};
    std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    x ^= static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15u;
    x += calls.fetch_add(1, std::memory_order_relaxed) * 0xBF58476D1CE4E5B9u;
    // The shifts carry high bits down, since the return keeps just the low 32.
    x ^= x >> 31;
    x *= 0x94D049BB133111EBu;
    x ^= x >> 29;
    return static_cast<std::uint32_t>(x);
}

} // namespace

std::uint64_t now_ns() {
    return g_fixed ? g_fixed_ns.load(std::memory_order_relaxed) : SDL_GetTicksNS();
}

std::uint64_t counter() {
    return g_fixed ? g_fixed_ns.load(std::memory_order_relaxed) : SDL_GetPerformanceCounter();
}

std::uint64_t counter_frequency() {
    return g_fixed ? 1'000'000'000u : SDL_GetPerformanceFrequency();
}

std::uint32_t random_seed() {
    if (g_fixed) return kFixedSeed;
    std::uint32_t value = 0;
    if (std::FILE* device = std::fopen("/dev/urandom", "rb")) {
        const std::size_t got = std::fread(&value, sizeof value, 1, device);
        std::fclose(device);
        if (got == 1) return value;
    }
    // Reached when the device is missing or gives fewer than four bytes.
    return fallback_seed();
}

bool fixed() { return g_fixed.load(); }

void set_fixed() { g_fixed.store(true); }

void step(std::uint64_t ns) {
    // Relaxed order is enough for an atomic sum, as no other data is published through the time.
    if (g_fixed) g_fixed_ns.fetch_add(ns, std::memory_order_relaxed);
}

} // namespace torv::frame_clock
