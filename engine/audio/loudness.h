#pragma once

// Integrated loudness (ITU-R BS.1770: K-weighting, 400 ms blocks overlapping by 75 %, the
// absolute gate at -70 LUFS and the relative gate 10 LU below) and the sample peak of a music
// stream, over at most its first 20 minutes. A mono stream counts its channel twice, as if it
// played on both sides.
//
// Threads: one call works on one stream that only its thread uses; `cancel` is read with a
// relaxed load before every read.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace torv {

class MusicStream;

struct Loudness {
    double lufs = 0.0;
    float peak = 0.0f; // the largest absolute sample / 32,768
};

inline constexpr std::size_t kLoudnessReadFrames = 4096;
inline constexpr double kLoudnessMaxSeconds = 1200.0;

// Empty when the stream has no rate or channels, when `cancel` was seen set, when fewer than
// four 100 ms sub-blocks were read, or when no block passes the gates. Exceptions of the
// stream's read pass through.
std::optional<Loudness> measure_loudness(MusicStream& stream, const std::atomic<bool>* cancel);

// 100 ms in frames at the rate (at least 1).
std::size_t loudness_sub_block(std::uint32_t sample_rate);

} // namespace torv
