// The race's driving modes (the player drives, or a computer driver whom the player directs),
// the B-Vex pit command, A-Vex points, the replay buttons and two race sounds.

#include "game/race/screen/race_run.h"

#include "engine/base/log.h"

namespace kelv {

void Race::set_driving_mode(bool bvex) {
    // Asking for the current mode does nothing, which keeps a second B-vex call from saving -1
    // over the player's view.
    if (bvex == bvex_mode || setup.autodrive) return;
    bvex_mode = bvex;
    if (bvex) {
        cameras.view_saved_ = view;
        view = -1;
    } else if (cameras.view_saved_) {
        view = *cameras.view_saved_;
        cameras.view_saved_.reset();
    }
    cameras.view_cut_ = true;
    cameras.replay_camera_.shot = nullptr;
    // Both modes start on car 0. If another car was watched, its split, result, note and camera
    // history are dropped so they are not shown for car 0.
    if (bvex_recorder.focus_ != 0) {
        bvex_recorder.focus_ = 0;
        results.split_since_ = results.since_end_ = -1;
        results.result_ms_ = -1;
        results.result_note_.clear();
        // The focus clock starts at 0 only for a live B-vex run; -1 leaves it off.
        results.focus_since_ = bvex && !replaying && !standing ? 0 : -1;
        if (!world->simulation->cars().empty()) cameras.drive_camera_.reset(world->simulation->cars()[0]);
        cameras.replay_camera_.shot = nullptr;
        cameras.cars_before_.clear();
    }
    pad_recorder.keep_ = false;
    world->set_driving_mode(bvex);
    torv::log_message(torv::LogLevel::Info, "Drive: the driving mode at %.1f s: %s",
                      static_cast<double>(player_clock_ms()) / 1000.0, bvex ? "B-vex" : "A-vex");
}

void Race::bvex_pit() {
    if (!bvex_mode || flow.cars.empty() || flow.cars[0].crossings < 1) return;
    // With 5 laps the command is taken after crossings 1 to 4. A lap count below 1 sets no upper
    // limit.
    if (setup.laps >= 1 && flow.cars[0].crossings >= setup.laps) return;
    // The command works as a toggle: 1 asks for a stop, and 0 is sent when the car already has one
    // requested.
    std::uint8_t arg = 1;
    if (world->pit_stops && !world->cars.empty() && !world->pit_stops->cars.empty() &&
        (world->pit_stops->cars[0].flags & sim::ai::PitCar::kPitRequested) != 0)
        arg = 0;
    // The order is only stored here; post_session_mail carries it to the session.
    pad_recorder.mail_.command = 6;
    pad_recorder.mail_.command_arg = arg;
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
    // Any distance driven in B-vex mode forfeits the points, unless release is 2.
    if (bvex_recorder.distance_ > 0 && release != 2) return 0;
    return static_cast<int>(world->avex_points(setup.sequence == "mission"));
}

// Presses are combined with those already waiting, so a short press between two reads is not lost.
// Held buttons are overwritten instead, so that letting go is noticed.
void Race::view_input(const race::ReplayPad& pad) {
    director.replay_pad_.up = director.replay_pad_.up || pad.up;
    director.replay_pad_.down = director.replay_pad_.down || pad.down;
    director.replay_pad_.cross = director.replay_pad_.cross || pad.cross;
    director.replay_pad_.square = director.replay_pad_.square || pad.square;
    director.replay_pad_.circle = director.replay_pad_.circle || pad.circle;
    director.replay_pad_.l1 = director.replay_pad_.l1 || pad.l1;
    director.replay_pad_.r1 = director.replay_pad_.r1 || pad.r1;
    director.replay_pad_.l2 = director.replay_pad_.l2 || pad.l2;
    director.replay_pad_.r2 = director.replay_pad_.r2 || pad.r2;
    director.replay_pad_.l3 = director.replay_pad_.l3 || pad.l3;
    director.replay_pad_.left_held = pad.left_held;
    director.replay_pad_.right_held = pad.right_held;
    director.replay_pad_.triangle_held = pad.triangle_held;
}

void Race::post_session_mail() {
    if (!world->session || world->session->pad_mail.empty() || world->computer_drives_player) return;
    sim::rules::PadMail& box = world->session->pad_mail[0];
    // Zero means no order. The pit order and the command are copied separately, so an empty one
    // leaves what the box already holds.
    if (pad_recorder.mail_.pit_kind != 0) {
        box.pit_kind = pad_recorder.mail_.pit_kind;
        box.front_tyres = pad_recorder.mail_.front_tyres;
        box.rear_tyres = pad_recorder.mail_.rear_tyres;
        box.stay = pad_recorder.mail_.stay;
    }
    if (pad_recorder.mail_.command != 0) {
        box.command = pad_recorder.mail_.command;
        box.command_arg = pad_recorder.mail_.command_arg;
    }
}

void Race::pause_sound(bool pause) {
    if (audio::RaceSound* sound = world->sound()) sound->pause(pause);
}

void Race::license_sound(int level) {
    if (license.result_sound_played_) return;
    // The flag is set before the sound is looked up, so a call made while there is no sound still
    // uses up the one play.
    license.result_sound_played_ = true;
    if (audio::RaceSound* sound = world->sound()) sound->license_result(level);
}

} // namespace kelv
