// The race screen's frame while a replay is watched or a demonstration runs: Select pauses,
// resumes or opens the photo pause, the replay controls reach the race's replay view, an
// attract run stops on any button, a demonstration ends at its last recorded step or on Start,
// and a watched replay ends on Start or when its frames run out. Also the frame's per-race
// settings and the "photo_develop" session's film.

#include "engine/base/log.h"
#include "engine/base/text.h"
#include "game/app/app.h"
#include "game/race/flow/race_frame.h"
#include "game/race/screen/race_session.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <string>

namespace kelv {

namespace pad = race::pad;

namespace {

std::string camera_setting(const App& app, const char* key, const char* fallback) {
    return torv::to_lower(app.settings().get("cameras", key).value_or(fallback));
}

// The steps a demonstration's recording lasts: the first entry's records x 60 / its rate,
// rounded up; 0 without entries or a rate.
std::uint64_t demo_length(const sim::ai::DemoRun& demo) {
    if (demo.demonstration().entries.empty() || demo.rate() <= 0) return 0;
    const auto rate = static_cast<std::uint64_t>(demo.rate());
    return (static_cast<std::uint64_t>(demo.pads().size()) * 60 + rate - 1) / rate;
}

race::ReplayPad replay_pad_of(const torv::MenuInput& input) {
    const auto pressed = [&](std::uint16_t bit) { return (input.pressed & bit) != 0; };
    const auto held = [&](std::uint16_t bit) { return (input.held & bit) != 0; };
    race::ReplayPad p;
    p.up = pressed(pad::kUp);
    p.down = pressed(pad::kDown) && !p.up;
    p.cross = pressed(pad::kCross);
    p.square = pressed(pad::kSquare);
    p.circle = pressed(pad::kCircle);
    p.l1 = pressed(pad::kL1);
    p.r1 = pressed(pad::kR1);
    p.l2 = pressed(pad::kL2);
    p.r2 = pressed(pad::kR2);
    p.l3 = pressed(pad::kL3);
    p.left_held = held(pad::kLeft);
    p.right_held = held(pad::kRight);
    p.triangle_held = held(pad::kTriangle);
    return p;
}

} // namespace

void RaceScreen::frame_settings(App& app, double dt) {
    if (!race_) return;
    race_->director.set_all_views(camera_setting(app, "race_views", "original") == "all");
    race_->cameras.edit_drive_camera().shake = camera_setting(app, "in_car_shake", "on") != "off";
    race_->hud_facts.set_display_config(settings_.display_config);
    race_->hud_facts.age_notice(dt);
    if (race_->world) race_->world->effect_settings = race::ReplayEffectSettings::load(app.settings());
    race_->director.set_replay_view_mode(settings_.replay_mode == "DIVE" ? 2 : 1 - (settings_.replay_display ? 1 : 0));
}

void RaceScreen::read_film() {
    film.reset();
    if (!menus_) return;
    menu::GameState& state = menus_->state();
    std::vector<std::uint8_t> bytes = std::move(state.film);
    state.film.clear();
    film = photo::film::Film::decode(bytes);
    if (!film || film->cars.empty()) {
        torv::log_message(torv::LogLevel::Warn, "Photo: the film does not read");
        film.reset();
        return;
    }
    // A grid holds at most kMaxGridCars cars: a film's further cars are not raced.
    const std::size_t cars = std::min<std::size_t>(film->cars.size(), kMaxGridCars);
    setup_.course = film->course;
    setup_.opponents.clear();
    setup_.opponent_equipment.clear();
    setup_.paints.clear();
    setup_.car = film->cars[0].label;
    setup_.paint = film->cars[0].color & 0xFF;
    setup_.paints.push_back(setup_.paint);
    for (std::size_t i = 1; i < cars; ++i) {
        setup_.opponents.push_back(film->cars[i].label);
        setup_.paints.push_back(film->cars[i].color & 0xFF);
    }
    setup_.cars = static_cast<std::int32_t>(cars);
    setup_.laps = 0;
    setup_.start_type = race::StartType::kAtOnce;
    setup_.start_given = true;
    setup_.start_on_course = false;
    setup_.equipment.reset();
    setup_.condition.reset();
}

bool RaceScreen::watch_frame(App& app, const torv::MenuInput& input) {
    Race& race = *race_;
    const race::RaceFacts f = race_facts();
    // 8. A replay of the standing race whose player has finished keeps the results' controls.
    const bool finished_stand = f.replaying && race.replay_from_stand && f.player_finished && !f.demo_runs &&
                                !f.run_finished && f.player_row;
    if (paused_ || !(f.demo_runs || f.replaying) || finished_stand) {
        replay_paused_ = false;
    } else {
        bool toggle = false;
        if (input.pressed & pad::kSelect) {
            if (!race.replay_over) {
                if (photo_pause_here() && !replay_paused_) {
                    open_photo(app);
                    return true;
                }
                toggle = true;
            }
        } else if ((input.pressed & pad::kTriangle) && replay_paused_ && !race.replay_over) {
            toggle = true;
        }
        if (toggle) {
            replay_paused_ = !replay_paused_;
            race.pause_sound(replay_paused_);
        }
        if (replay_paused_) return true;
        race.view_input(replay_pad_of(input));
    }

    // 9. An attract run stops on any button; the menus read "terminate".
    bool stopped = false;
    if (attract_ && menus_ && race.demo.run() && input.pressed != 0) {
        menus_->state().menu_result = "terminate";
        stopped = true;
    }
    // 10. The demonstration's end.
    if (race.demo.run() &&
        (stopped || race.demo.step() >= demo_length(*race.demo.run()) || (input.pressed & pad::kStart))) {
        race.end_demo();
        race.run_finished = true;
        finish_run(app);
        return true;
    }
    return false;
}

bool RaceScreen::watched_replay_end(App& app, const torv::MenuInput& input) {
    Race& race = *race_;
    if (!race.replaying || race.replay_from_stand) return false;
    const auto end_replay = [&] {
        race.replay_from_stand = false;
        race.replaying = false;
        race.replay_over = true;
    };
    if (attract_ && menus_ && input.pressed != 0) {
        menus_->state().menu_result = "terminate";
        end_replay();
    }
    if (input.pressed & pad::kStart) {
        end_replay();
        start_exit_ = true;
        finish_run(app);
        return true;
    }
    if (race.replay_over) {
        finish_run(app);
        return true;
    }
    return false;
}

} // namespace kelv
