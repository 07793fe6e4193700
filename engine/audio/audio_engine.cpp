#include "engine/audio/audio_engine.h"

#include <algorithm>
#include <cmath>

namespace torv {

namespace {

float volume_of(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; }

} // namespace

AudioEngine::AudioEngine(const std::string& device) : device_(device) {}

AudioEngine::~AudioEngine() = default;

void AudioEngine::device_event(const SDL_Event&) {}

void AudioEngine::stop_music() {}

void AudioEngine::set_output_device(const std::string& name) { device_ = name; }

void AudioEngine::set_music_volume(float volume) { music_volume_ = volume_of(volume); }

void AudioEngine::set_sfx_volume(float volume) { sfx_volume_ = volume_of(volume); }

} // namespace torv
