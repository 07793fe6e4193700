// The race's driving modes (the player drives, or a computer driver whom the player directs),
// the B-Vex pit command, A-Vex points, the replay buttons and two race sounds.

#include "game/race/screen/race_run.h"

#include "engine/base/log.h"

namespace kelv {

void Race::set_driving_mode(bool bvex) {
    if (bvex == bvex_mode || setup.autodrive) return;
    bvex_mode = bvex;
    if (bvex) {
        view_saved = view;
        view = -1;
    } else if (view_saved) {
        view = *view_saved;
        view_saved.reset();
    }
    view_cut = true;
    replay_camera.shot = nullptr;
    if (bvex_focus != 0) {
        bvex_focus = 0;
        split_since = since_end = -1;
        result_ms = -1;
        result_note.clear();
        focus_since = bvex && !replaying && !standing ? 0 : -1;
        if (!world->simulation->cars().empty()) drive_camera.reset(world->simulation->cars()[0]);
        replay_camera.shot = nullptr;
        cars_before.clear();
    }
    keep_pads = false;
    world->set_driving_mode(bvex);
    torv::log_message(torv::LogLevel::Info, "Drive: the driving mode at %.1f s: %s",
                      static_cast<double>(player_clock_ms()) / 1000.0, bvex ? "B-vex" : "A-vex");
}

void Race::bvex_pit() {
    if (!bvex_mode || flow.cars.empty() || flow.cars[0].crossings < 1) return;
    if (setup.laps >= 1 && flow.cars[0].crossings >= setup.laps) return;
    std::uint8_t arg = 1;
    if (world->pit_stops && !world->cars.empty() && !world->pit_stops->cars.empty() &&
        (world->pit_stops->cars[0].flags & sim::ai::PitCar::kPitRequested) != 0)
        arg = 0;
    mail.command = 6;
    mail.command_arg = arg;
    torv::log_message(torv::LogLevel::Info, "Drive: B-vex pit command at %.1f s",
                      static_cast<double>(player_clock_ms()) / 1000.0);
}

bool Race::avex_race() const {
    const std::string& s = setup.sequence;
    return world->cars.size() >= 2 &&
           (s == "mission" || s == "solo_event" || s == "single_race" || s == "championship");
}

int Race::avex_taken() const {
    if (!avex_race()) return 0;
    if (flow.cars.empty() || !flow.cars[0].finished || flow.place(0) != 1) return 0;
    if (distance_bvex > 0 && release != 2) return 0;
    return static_cast<int>(world->avex_points(setup.sequence == "mission"));
}

void Race::view_input(const race::ReplayPad& pad) {
    replay_pad.up = replay_pad.up || pad.up;
    replay_pad.down = replay_pad.down || pad.down;
    replay_pad.cross = replay_pad.cross || pad.cross;
    replay_pad.square = replay_pad.square || pad.square;
    replay_pad.circle = replay_pad.circle || pad.circle;
    replay_pad.l1 = replay_pad.l1 || pad.l1;
    replay_pad.r1 = replay_pad.r1 || pad.r1;
    replay_pad.l2 = replay_pad.l2 || pad.l2;
    replay_pad.r2 = replay_pad.r2 || pad.r2;
    replay_pad.l3 = replay_pad.l3 || pad.l3;
    replay_pad.left_held = pad.left_held;
    replay_pad.right_held = pad.right_held;
    replay_pad.triangle_held = pad.triangle_held;
}

void Race::post_session_mail() {
    if (!world->session || world->session->pad_mail.empty() || world->computer_drives_player) return;
    sim::rules::PadMail& box = world->session->pad_mail[0];
    if (mail.pit_kind != 0) {
        box.pit_kind = mail.pit_kind;
        box.front_tyres = mail.front_tyres;
        box.rear_tyres = mail.rear_tyres;
        box.stay = mail.stay;
    }
    if (mail.command != 0) {
        box.command = mail.command;
        box.command_arg = mail.command_arg;
    }
}

void Race::pause_sound(bool pause) {
    if (audio::RaceSound* sound = world->sound()) sound->pause(pause);
}

void Race::license_sound(int level) {
    if (result_sound_played) return;
    result_sound_played = true;
    if (audio::RaceSound* sound = world->sound()) sound->license_result(level);
}

} // namespace kelv
