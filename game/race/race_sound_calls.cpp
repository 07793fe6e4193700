// The race's calls into its race sound at the run start and in the live step.

#include "game/race/race_run.h"

#include "game/sound/race_music_kind.h"
#include "game/sound/race_sound.h"

namespace kelv {

void Race::begin_run_sound() {
    audio::RaceSound* sound = world->sound();
    if (!sound) return;
    sound->drop_recorded();
    if (run_started || setup.sequence.empty())
        sound->begin_run(audio::race_music(setup.sequence, setup.event, music_choice != 0), flow.setup().start_type);
}

void Race::sound_step(const race::RaceFlow::Events& events, std::int32_t countdown) {
    audio::RaceSound* sound = world->sound();
    if (!sound) return;
    if (countdown >= 2) sound->count(countdown);
    if (events.go) {
        if (flow.setup().start_type == -1)
            sound->start_signal();
        else
            sound->start();
    }
    if (events.player_finished && setup.sequence != "license" && setup.sequence != "license_race") sound->finish();
}

} // namespace kelv
