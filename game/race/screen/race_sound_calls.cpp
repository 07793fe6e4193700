// The race's calls into its race sound at the run start, in the live step and when a saved
// replay plays.

#include "game/race/screen/race_run.h"

#include "game/race/flow/race_results.h"
#include "game/race/flow/recording.h"
#include "game/sound/race_music_kind.h"
#include "game/sound/race_sound.h"

namespace kelv {

void Race::begin_run_sound() {
    audio::RaceSound* sound = world->sound();
    if (!sound) return;
    sound->drop_recorded();
    if (run_started || setup.sequence.empty())
        sound->begin_run(audio::race_music(setup.sequence, setup.event, music_choice != 0),
                         static_cast<int>(flow.setup().start_type));
}

void Race::sound_step(const race::RaceFlow::Events& events, std::int32_t countdown) {
    audio::RaceSound* sound = world->sound();
    if (!sound) return;
    if (countdown >= 2) sound->count(countdown);
    if (events.go) {
        if (flow.setup().start_type == race::StartType::kOnTheMove)
            sound->start_signal();
        else
            sound->start();
    }
    if (events.player_finished && !race::is_licence_sequence(setup.sequence)) sound->finish();
}

void Race::play_saved_replay(const race::ReplayFile& replay) {
    frames = replay.steps;
    for (const race::ReplayFile::Section& section : replay.sections) {
        if (section.tag == race::replay_tag("DETL")) race::apply_details(frames, section.bytes);
        if (section.tag == race::ReplayFile::kRecording) replay_bytes = section.bytes;
    }
    audio::RaceSound* sound = world->sound();
    // The replay is heard from its own frames, none of the run before.
    if (sound) sound->drop_recorded();
    for (std::vector<race::CarState>& frame : frames) frame.resize(world->cars.size());
    run_begun = true;
    if (sound) sound->rolling();
    start_replay(false);
}

} // namespace kelv
