#include "game/sound/race_sound.h"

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

} // namespace kelv::audio
