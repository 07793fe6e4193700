#pragma once

// The shorter edition's hybrid car monitor: a Tex1 set ("prius_monitor") of one palette
// texture whose colours the HUD rewrites every frame to animate the energy flows. The reader
// keeps the picture, each pixel's palette index and the 256-entry palette.
//
// The colour table is the set's last 16 × 16 transfer. A set without a texture, without such a
// transfer, or whose file ends before the table's 1,024 bytes gives an empty monitor (not an
// error); so do two decodes of different sizes. Sets that do not parse or whose transfers lie
// past the file throw torv::FormatError.
//
// Threads: may run on any thread at once.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::race {

struct ForelapMonitor {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> rgba;     // the picture, red in the low byte
    std::vector<std::uint8_t> indices;   // one palette index a pixel, row after row
    std::array<std::uint32_t, 256> palette{}; // red | green << 8 | blue << 16 | alpha << 24, alpha 0..255

    bool empty() const { return indices.empty(); }
};

inline constexpr std::uint64_t kMonitorTableBytes = 1024;

ForelapMonitor read_forelap_monitor(std::span<const std::uint8_t> set);

// The monitor's pixels in a frame's palette (one palette word a pixel, row after row) into
// `out`, which keeps its storage between frames.
void forelap_monitor_words(const ForelapMonitor& monitor, const std::array<std::uint32_t, 256>& palette,
                           std::vector<std::uint32_t>& out);

} // namespace kelv::race
