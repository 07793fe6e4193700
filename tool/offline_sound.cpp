/*
 * Renders game music into memory tick by tick, measures the result and writes it as WAV.
 * OfflineSound owns the mixer, the driver and the growing sample buffer; render_music drives it
 * through play, loop counting, stop and tail, then moves the buffer out. The measuring functions
 * work on any interleaved stereo buffer, so positions in it are sample indexes that must be halved
 * to give frames.
 */
#include "tool/offline_sound.h"

#include "engine/base/file.h"
#include "engine/base/wav.h"

#include "engine/base/saturate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kelv::audio {

namespace {

constexpr int kReverbMode = 4;
constexpr std::int16_t kReverbDepth = 4095;
constexpr double kRate = 48000.0;

constexpr double kPi = 3.14159265358979323846;
// At 48,000 frames a second one block lasts about 0.34 s; shorter passages cannot be tested for
// tuning.
constexpr std::size_t kBlock = 16384;
constexpr int kOffsets = 10;
constexpr int kSemitones = 24;
constexpr int kTones = kOffsets * kSemitones;

// Zero has no logarithm, so silence is shown as -99 dB; a fraction of 0.5 gives about -6.0 dB.
double decibels(double fraction) { return fraction > 0 ? 20.0 * std::log10(fraction) : -99.0; }

// The sound's rendered frames.
std::size_t frames_of(const OfflineSound& sound) { return sound.samples.size() / 2; }

} // namespace

// Members are built in the order the class declares them, so mixer must stay declared before
// driver, which is constructed from it.
OfflineSound::OfflineSound(bool reverb) : driver(mixer) {
    mixer.set_master_volume(1.0f);
    mixer.smooth_volume = false;
    if (reverb) mixer.set_reverb(kReverbMode, kReverbDepth, kReverbDepth);
}

void OfflineSound::advance(int ticks, const std::function<void(int)>& before_tick) {
    for (int i = 0; i < ticks; ++i) {
        // The callback runs ahead of the driver's update, so what it changes in the driver can
        // take effect in this same tick.
        if (before_tick) before_tick(i);
        driver.update();
        // The old size is taken before the resize and the pointer after it, because growing the
        // vector may move its storage. Each tick adds 1,600 samples, two for each of its 800
        // frames.
        const std::size_t at = samples.size();
        samples.resize(at + 2 * kTickFrames);
        mixer.mix(samples.data() + at, kTickFrames);
        most_voices = std::max(most_voices, mixer.active_voices());
    }
}

MusicRender render_music(std::shared_ptr<const sound::InstBank> instruments,
                         std::shared_ptr<const sound::SqtBank> sequences, int sequence, int loops, double max_seconds,
                         double tail_seconds, float volume) {
    OfflineSound sound(true);
    sound.driver.set_volume(SoundDriver::Kind::music, volume);
    sound.driver.play_music(std::move(instruments), std::move(sequences), sequence);
    MusicRender out;
    // The limit is counted in ticks, 60 a second: 10 seconds allow 600 ticks.
    const int most_ticks = torv::saturate_cast<int>(max_seconds * 60.0);
    std::uint32_t counted = 0;
    for (int tick = 0; tick < most_ticks; ++tick) {
        if (!sound.driver.music_playing()) break;
        sound.advance(1);
        const std::uint32_t now = sound.driver.music_loops();
        // The loop counter is read once a tick, so loop ends fall on multiples of 800 frames. If
        // it rose by two within a tick, the same frame is stored twice, keeping one element for
        // each loop.
        for (; counted < now; ++counted) out.loop_ends.push_back(frames_of(sound));
        // Both sides are compared as signed values, so a `loops` of zero or less ends the music
        // after its first tick rather than turning into a huge unsigned count.
        if (static_cast<std::int64_t>(now) >= loops) break;
    }
    // Must be taken before the tail is rendered, since the tail goes on growing the same buffer.
    out.stopped_at = frames_of(sound);
    sound.driver.stop_music(false);
    sound.advance(torv::saturate_cast<int>(tail_seconds * 60.0 + 0.5));
    out.most_voices = sound.most_voices;
    out.samples = std::move(sound.samples);
    return out;
}

Measurement measure(const std::vector<std::int16_t>& samples) {
    Measurement m;
    double squares = 0;
    std::size_t last_sounding = 0;
    bool sounding = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int magnitude = std::abs(static_cast<int>(samples[i]));
        m.peak = std::max(m.peak, magnitude);
        squares += static_cast<double>(samples[i]) * samples[i];
        if (magnitude > 32766) ++m.clipped;
        if (magnitude >= 33) {
            // i counts samples of both channels; halving it gives the frame, so samples 6 and 7
            // both belong to frame 3.
            last_sounding = i / 2;
            sounding = true;
        }
    }
    if (!samples.empty()) m.rms = std::sqrt(squares / static_cast<double>(samples.size())) / 32768.0;
    m.seconds = static_cast<double>(samples.size() / 2) / kRate;
    // 0.0 stands both for a buffer with no sounding sample and for one that sounds in frame 0
    // alone.
    m.sounding_until = sounding ? static_cast<double>(last_sounding) / kRate : 0.0;
    return m;
}

std::vector<std::uint8_t> wav_file(const std::vector<std::int16_t>& samples, unsigned rate) {
    return torv::encode_wav(rate, 2, samples);
}

int tuning_offset_cents(const std::vector<std::int16_t>& samples, std::size_t first_frame, std::size_t frames,
                        double* contrast) {
    const std::size_t total = samples.size() / 2;
    // Limiting `frames` to what is left before adding keeps a huge count from overflowing the sum.
    // A start at or past the end gives an empty range.
    const std::size_t end = first_frame >= total ? first_frame : first_frame + std::min(frames, total - first_frame);
    std::array<double, kOffsets> energy{};
    if (end - first_frame >= kBlock) {
        std::vector<double> window(kBlock);
        // The window falls to zero at both ends of the block, which reduces the leakage of a loud
        // tone into neighbouring test frequencies.
        for (std::size_t i = 0; i < kBlock; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / (kBlock - 1));
        alignas(64) std::array<double, kTones> coefficient{};
        for (int k = 0; k < kOffsets; ++k)
            for (int j = 0; j < kSemitones; ++j) {
                // k shifts the whole semitone row in tenths of a semitone, with k = 5 on the A440
                // grid. For j = 0, k = 0 tests about 427.5 Hz and k = 5 tests 440 Hz; j = 12 with
                // k = 5 is 880 Hz.
                const double hz = 440.0 * std::pow(2.0, (j + (k - 5) * 0.1) / 12.0);
                coefficient[k * kSemitones + j] = 2.0 * std::cos(2.0 * kPi * hz / kRate);
            }
        alignas(64) std::array<double, kTones> s1{};
        alignas(64) std::array<double, kTones> s2{};
        // The tones' recurrences are independent: one sample feeds all 240 at once.
        for (std::size_t block = first_frame; block + kBlock <= end; block += kBlock) {
            // The recurrence starts from zero for each block, so the blocks' energies simply add
            // up. Frames left after the last whole block are not examined.
            s1.fill(0.0);
            s2.fill(0.0);
            const std::int16_t* in = samples.data() + 2 * block;
            for (std::size_t i = 0; i < kBlock; ++i) {
                const double x = (static_cast<double>(in[2 * i]) + in[2 * i + 1]) * 0.5 * window[i];
                for (int t = 0; t < kTones; ++t) {
                    const double s0 = x + coefficient[t] * s1[t] - s2[t];
                    // s2 has to take the old s1 before s1 is overwritten; the other order would
                    // lose the value from two samples back.
                    s2[t] = s1[t];
                    s1[t] = s0;
                }
            }
            for (int k = 0; k < kOffsets; ++k)
                for (int j = 0; j < kSemitones; ++j) {
                    const int t = k * kSemitones + j;
                    // Squared magnitude from the last two states: no phase is needed, and all 24
                    // semitones of one offset add to the same sum.
                    energy[k] += s1[t] * s1[t] + s2[t] * s2[t] - coefficient[t] * s1[t] * s2[t];
                }
        }
    }
    int best = 0;
    double sum = 0;
    for (int k = 0; k < kOffsets; ++k) {
        sum += energy[k];
        // The strict comparison keeps the lowest offset on a tie, and with no energy at all best
        // stays 0.
        if (energy[k] > energy[best]) best = k;
    }
    // The test avoids a division by zero when no other offset holds energy. With 10 in the best
    // offset and 9 spread over the other nine, the contrast is 10 / (9 / 9) = 10.
    if (contrast) *contrast = energy[best] < sum ? energy[best] / ((sum - energy[best]) / (kOffsets - 1)) : 0.0;
    return best * 10 - 50;
}

bool write_wav_file(const std::string& path, const std::vector<std::int16_t>& samples, unsigned rate) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    // A bare file name has no parent path, so there is no folder to create.
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    if (torv::write_host_file(path, wav_file(samples, rate))) return true;
    std::fprintf(stderr, "error: cannot write %s\n", path.c_str());
    return false;
}

bool write_wav(const std::string& path, const std::vector<std::int16_t>& samples) {
    if (!write_wav_file(path, samples, 48000)) return false;
    const Measurement m = measure(samples);
    std::printf("%s: %.2f s, peak %.1f dBFS, rms %.1f dBFS, %zu clipped, sounding until %.2f s\n", path.c_str(), m.seconds,
                decibels(m.peak / 32768.0), decibels(m.rms), m.clipped, m.sounding_until);
    return true;
}

} // namespace kelv::audio

namespace kelv {

bool write_sound_wav(const std::string& path, const std::vector<std::int16_t>& samples) {
    return audio::write_wav(path, samples);
}

} // namespace kelv
