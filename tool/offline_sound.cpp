#include "tool/offline_sound.h"

#include "engine/base/file.h"
#include "engine/base/wav.h"

#include <algorithm>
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

double decibels(double fraction) { return fraction > 0 ? 20.0 * std::log10(fraction) : -99.0; }

} // namespace

OfflineSound::OfflineSound(bool reverb) : driver(mixer) {
    mixer.set_master_volume(1.0f);
    mixer.smooth_volume = false;
    if (reverb) mixer.set_reverb(kReverbMode, kReverbDepth, kReverbDepth);
}

void OfflineSound::advance(int ticks, const std::function<void(int)>& before_tick) {
    for (int i = 0; i < ticks; ++i) {
        if (before_tick) before_tick(i);
        driver.update();
        const std::size_t at = samples.size();
        samples.resize(at + 2 * kTickFrames);
        mixer.mix(samples.data() + at, kTickFrames);
        most_voices = std::max(most_voices, mixer.active_voices());
    }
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
            last_sounding = i / 2;
            sounding = true;
        }
    }
    if (!samples.empty()) m.rms = std::sqrt(squares / static_cast<double>(samples.size())) / 32768.0;
    m.seconds = static_cast<double>(samples.size() / 2) / kRate;
    m.sounding_until = sounding ? static_cast<double>(last_sounding) / kRate : 0.0;
    return m;
}

bool write_wav(const std::string& path, const std::vector<std::int16_t>& samples) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    if (!torv::write_host_file(path, torv::encode_wav(48000, 2, samples))) {
        std::fprintf(stderr, "error: cannot write %s\n", path.c_str());
        return false;
    }
    const Measurement m = measure(samples);
    std::printf("%s: %.2f s, peak %.1f dBFS, rms %.1f dBFS, %zu clipped, sounding until %.2f s\n", path.c_str(), m.seconds,
                decibels(m.peak / 32768.0), decibels(m.rms), m.clipped, m.sounding_until);
    return true;
}

} // namespace kelv::audio
