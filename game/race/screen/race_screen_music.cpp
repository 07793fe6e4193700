/*
 * Steps between songs during the race and on the pause screen, and draws the song panel.
 * song_controls and pause_song_controls each turn their input into a direction and pass it to
 * step_songs with their own entry of song_holds, so a hold on one does not carry into the other. A
 * skip that succeeds restarts caption_clock, which song_controls counts down and render reads to
 * decide whether the caption shows.
 */
#include "engine/input/input_manager.h"
#include "game/app/app.h"
#include "game/race/screen/race_music.h"
#include "game/race/screen/race_session.h"

#include <algorithm>

namespace kelv {

namespace {

void step_songs(RaceScreen& screen, torv::race::SongSkipHold& hold, int pressed, int held, double dt) {
    // A new press is passed as held too, so the hold sees the same direction in both values even
    // if the held reading is still 0.
    const int step = hold.update(pressed, pressed != 0 ? pressed : held, dt);
    if (step == 0) return;
    // Without a race sound, or when skip_song reports failure, the caption clock is left as it
    // was.
    if (audio::RaceSound* sound = screen.race_sound(); sound && sound->skip_song(step))
        screen.caption_clock = race::changed_song_clock(screen.paused());
}

} // namespace

audio::RaceSound* RaceScreen::race_sound() const {
    return race_ && race_->world ? race_->world->sound() : nullptr;
}

void RaceScreen::song_controls(App& app, double dt) {
    const torv::InputManager* input = app.input();
    const torv::TouchControls& touch = app.touch().controls;
    const int pressed = input ? race::song_direction(input->action_pressed(0), input->action_pressed(1), app.touch_on(),
                                                     touch.actions_pressed)
                              : race::song_direction(0, 0, app.touch_on(), touch.actions_pressed);
    const int held = input ? race::song_direction(input->action_held(0), input->action_held(1), app.touch_on(), touch.actions)
                           : race::song_direction(0, 0, app.touch_on(), touch.actions);
    step_songs(*this, song_holds[0], pressed, held, dt);
    caption_clock = std::max(caption_clock - dt, 0.0);
    // NaN frame times leave no NaN clock behind.
    if (!(caption_clock >= 0)) caption_clock = 0;
}

void RaceScreen::pause_song_controls(App& app, std::uint16_t pressed, std::uint16_t held, double dt) {
    if (!app.show_song()) return;
    step_songs(*this, song_holds[1], race::pause_song_direction(pressed), race::pause_song_direction(held), dt);
}

void RaceScreen::music_caption(App& app) {
    const audio::RaceSound* sound = race_sound();
    // The song library is looked up only when the race has a sound of its own; otherwise the texts
    // are built from two nulls.
    const audio::AppSound* app_sound = sound ? app.sound() : nullptr;
    song_texts = race::music_caption_texts(sound, app_sound ? &app_sound->library() : nullptr);
}

void RaceScreen::draw_song(App& app, torv::Ui& ui, bool paused_panel) {
    const std::optional<race::SongPanel> panel =
        race::song_panel(race_sound(), app.show_song() && race_ != nullptr, paused_panel, ui.width);
    if (panel) race::draw_song_panel(ui, *panel, paused_panel);
}

} // namespace kelv
