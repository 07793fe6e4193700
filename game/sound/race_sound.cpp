#include "game/sound/race_sound.h"

#include <cstdio>

#include <algorithm>

namespace kelv::audio {

RaceSoundTables RaceSoundTables::from_program(std::span<const std::uint8_t>) { return {}; }

RaceSoundOptions race_sound_options(const std::map<std::string, SoundOption>&) { return {}; }

RaceSound::RaceSound(torv::Vfs&, torv::AudioEngine&, std::shared_ptr<const SoundLibrary> library, RaceSoundTables tables,
                     StreamPlayer music)
    : library_(std::move(library)), tables_(std::move(tables)), music_(std::move(music)) {}

bool RaceSound::add_car(db::SpecDb&, const std::string& car, const sim::Equipment*) {
    if (std::find(tables_.engines.begin(), tables_.engines.end(), car) == tables_.engines.end()) return false;
    cars_.push_back(car);
    return true;
}

void RaceSound::set_course(std::span<const std::uint8_t> sounds, std::shared_ptr<const course::Runway> runway) {
    course_sounds_.assign(sounds.begin(), sounds.end());
    runway_ = std::move(runway);
}

// The record keeps the latest calls only, so a long race does not grow it.
void RaceSound::record(std::string call) {
    if (calls_.size() >= 1024) calls_.erase(calls_.begin(), calls_.begin() + 512);
    calls_.push_back(std::move(call));
}

void RaceSound::update(const sim::Session&, const SoundListener&, int view_car) {
    record("update session " + std::to_string(view_car));
    extra_.clear();
}

void RaceSound::update(std::span<const race::CarState> states, const SoundListener&, int view_car) {
    record("update " + std::to_string(states.size()) + " states " + std::to_string(view_car));
    extra_.clear();
}

void RaceSound::set_extra_listeners(std::span<const SoundListener> listeners) {
    extra_.assign(listeners.begin(), listeners.end());
    record("extra " + std::to_string(listeners.size()));
}

void RaceSound::play_effect(const std::string& name, float volume) {
    char value[32];
    std::snprintf(value, sizeof value, "%.2f", static_cast<double>(volume));
    record("effect " + name + " " + value);
}

void RaceSound::refueling(bool on) { record(on ? "refueling 1" : "refueling 0"); }

void RaceSound::stop() { record("stop"); }

} // namespace kelv::audio
