// The race screen's photo situation: the photo pause's own frame, and its save through the
// menus' "photo_save" project, after which the pause resumes or the screen leaves to the menus.

#include "engine/base/bytes.h"
#include "game/db/spec_db.h"
#include "game/app/app.h"
#include "game/race/photo/picture_helpers.h"
#include "game/race/visuals/car_pose.h"
#include "game/race/photo/photo_hosting.h"
#include "game/race/flow/race_frame.h"
#include "game/race/screen/race_photo_pause.h"
#include "game/race/screen/race_photo_frame.h"
#include "game/race/screen/race_session.h"
#include "game/race/world/race_world.h"
#include "game/session/game_state.h"
#include "game/sound/app_sound.h"
#include "game/sound/race_sound.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <memory>
#include <string>

namespace kelv {

namespace race {

// Follows the car's label to its id, the id to its variation row, and the row's first four bytes
// to a variation label. The last '_' and what follows are cut, so "red_sport_01" gives
// "red_sport". A missing step gives an empty text.
std::string photo_variation(db::SpecDb* db, const std::string& label) {
    if (!db) return {};
    db::Labels* cars = db->labels("GENERIC_CAR");
    db::Table* table = db->table("CAR_VARIATION_american");
    db::Labels* variations = db->labels("VARIATIONamerican");
    if (!cars || !table || !variations) return {};
    const auto id = cars->id(label);
    if (!id) return {};
    const torv::ByteView row(table->row(*id));
    if (!row.has(0, 4)) return {};
    const std::string* text = variations->label(row.u32(0));
    if (!text) return {};
    const std::size_t cut = text->rfind('_');
    return cut == std::string::npos ? *text : text->substr(0, cut);
}

// The result has the film's fixed number of slots whatever the race holds: bodies beyond it are
// dropped, and slots without a body keep their default values.
std::vector<kelv::photo::film::GadgetSlot> photo_gadget_slots(const GadgetBodies& bodies) {
    std::vector<kelv::photo::film::GadgetSlot> slots(kelv::photo::film::kGadgetSlots);
    const std::size_t n = std::min(bodies.bodies.size(), slots.size());
    for (std::size_t i = 0; i < n; ++i) {
        const GadgetBodies::Body& b = bodies.bodies[i];
        kelv::photo::film::GadgetSlot& s = slots[i];
        // A retired body is no longer drawn.
        s.present = b.retired ? 0 : 1;
        // A body counts as moved until at least three of its counters stand at 2: two such
        // counters give 1, three give 0.
        s.moved = std::count(b.counters.begin(), b.counters.end(), std::uint8_t{2}) < 3 ? 1 : 0;
        s.kind = static_cast<std::uint8_t>(b.kind & 0xFF);
        s.rotation = b.angles;
        s.position = b.position;
    }
    return slots;
}

// Writes the shown moment as frame 0 and the next step as frame 1. The film's car list must be
// filled before the call, since it limits how many cars are written.
void add_car_frames(kelv::photo::film::Film& film, std::span<const CarState> now, std::span<const CarState> next,
                    const FigureSkeleton& skeleton, std::span<const kelv::photo::film::GadgetSlot> gadgets) {
    namespace pf = kelv::photo::film;
    // Without a matching next step the same states serve twice, so the film still has two frames
    // and simply shows no movement.
    if (next.size() != now.size()) next = now;
    const std::size_t cars = std::min(film.cars.size(), now.size());
    if (film.frames.size() < 2) film.frames.resize(2);
    for (std::size_t f = 0; f < 2; ++f) {
        pf::Frame& frame = film.frames[f];
        frame.cars.clear();
        for (std::size_t c = 0; c < cars; ++c) {
            const CarState& state = f == 0 ? now[c] : next[c];
            pf::CarFrame car;
            // The second frame is worked out against the car's first state; the first has nothing
            // before it and passes null.
            car.params = pf::params_of(state, f == 0 ? nullptr : &now[c]);
            for (std::size_t seat = 0; seat < 2 && skeleton; ++seat) {
                const auto bones = skeleton(c, seat);
                // A seat without a skeleton leaves its figure unset, and open_develop then keeps
                // the figure the world already has.
                if (!bones) continue;
                (seat == 0 ? car.driver : car.navigator) =
                    pf::figure_payload(*bones, car.params.position, state.side, state.up, state.forward);
            }
            if (f == 1) car.smoke = std::vector<std::uint8_t>(3, 0);
            frame.cars.push_back(std::move(car));
        }
    }
    // These go into the last frame only. That is frame 1 unless the film came with more than two
    // frames.
    film.frames.back().gadgets = pf::gadgets_payload(gadgets);
    film.frames.back().particles = pf::no_particles();
}

} // namespace race

namespace {

// The label of the car a photo shows: the race's focus car (the viewed car while replaying or
// in a demonstration, the B-Vex focus car in B-Vex mode while the race is not standing, else
// car 0); an index beyond the world's entries gives car 0.
std::string shown_car(const Race& race) {
    if (!race.world) return {};
    const std::vector<WorldEntry>& entries = race.world->setup.entries;
    std::size_t car = race.focus();
    if (car >= entries.size()) car = 0;
    return entries.empty() ? std::string() : entries[car].car;
}

// The car states of the shown moment: the replay frame while replaying, else the live states.
std::span<const race::CarState> moment_states(const Race& race) {
    if (race.replaying) {
        // An index past the recording gives no states at all, and focus_car_of then finds no car
        // instead of reading outside the frames.
        if (race.frame_index < race.frames.size()) return race.frames[race.frame_index];
        return {};
    }
    if (!race.world || !race.world->simulation) return {};
    return race.world->simulation->cars();
}

// The states one recorded step later: the next replay frame when it holds as many cars.
std::span<const race::CarState> next_states(const Race& race) {
    if (!race.replaying || race.frame_index + 1 >= race.frames.size()) return {};
    const std::vector<race::CarState>& next = race.frames[race.frame_index + 1];
    // The two moments are paired by car index when blended or written to the film, so a frame with
    // another number of cars cannot be used.
    if (next.size() != moment_states(race).size()) return {};
    return next;
}

// The pause's film completed with the race's course, sequence, cars and car records.
std::vector<std::uint8_t> race_film(const RacePhotoPause& pause, const Race& race, const std::string& sequence) {
    // Works on a copy, so the pause's own film stays as it was. The cars are listed before their
    // frames are added, as add_car_frames counts on that list.
    kelv::photo::film::Film film = pause.film();
    if (race.world) {
        const RaceWorld& world = *race.world;
        film.course = world.setup.course;
        film.sequence = sequence;
        film.cars.clear();
        for (const WorldEntry& entry : world.setup.entries)
            film.cars.push_back({entry.car, race::photo_variation(race.db, entry.car), entry.colour});
        race::add_car_frames(
            film, moment_states(race), next_states(race),
            [&](std::size_t car, std::size_t seat) { return world.driver_skeleton(car, seat); },
            race::photo_gadget_slots(world.gadget_bodies));
    }
    return film.encode();
}


// The car the photo is of: the race's focus car; an index not below `cars` gives car 0.
std::size_t photo_focus(const Race& race, std::size_t cars) {
    const std::size_t car = race.world ? race.focus() : 0;
    return car < cars ? car : 0;
}

// The focus car of the moment with its visual, or nothing without one.
struct FocusCar {
    std::size_t index = 0;
    const race::CarState* state = nullptr;
    const race::CarVisual* visual = nullptr;
    torv::render::Mat4 body;
};

std::optional<FocusCar> focus_car_of(const Race& race) {
    if (!race.world) return std::nullopt;
    const std::span<const race::CarState> states = moment_states(race);
    FocusCar f;
    // The smaller of both counts keeps the index valid for the states and the visuals alike. When
    // either is empty the index is 0, and the test below answers with nothing.
    f.index = photo_focus(race, std::min(states.size(), race.world->cars.size()));
    if (f.index >= states.size() || f.index >= race.world->cars.size() || !race.world->cars[f.index])
        return std::nullopt;
    f.state = &states[f.index];
    f.visual = race.world->cars[f.index];
    f.body = f.visual->body_matrix(*f.state);
    return f;
}

// The flat unit vector of a body column, or `fallback` when it has no length.
torv::render::Vec3 flat_axis(const torv::render::Mat4& m, int column, const torv::render::Vec3& fallback) {
    const float x = m.at(0, column), z = m.at(2, column);
    const float length = std::sqrt(x * x + z * z);
    // Written as a negation so that a length that is not a number also takes the fallback. The
    // limit keeps a nearly upright axis from being divided by almost 0.
    if (!(length > 0.0001f)) return fallback;
    return {x / length, 0, z / length};
}

// Sets the drawing callback alone and leaves the others unset; a developed film is shown with just
// this. The callback keeps the pointer, so the race must outlive the pause that holds it.
RacePhotoPause::Race photo_draw_only(Race* race) {
    RacePhotoPause::Race r;
    r.draw = [race](torv::Ui& ui, const SDL_FRect& rect, const race::ViewPose& pose, const RacePhotoPause::Lens* lens,
                    const RacePhotoPause::PostGrade& grade, float blend) {
        race->draw_photo(ui, rect, pose, lens, grade, blend);
    };
    return r;
}

} // namespace

// Adds the callbacks that need the live race or replay. Most look up the focus car anew at each
// call, so they follow the moment shown, while the occluder's address is taken once and needs the
// world's scene to stay in place.
RacePhotoPause::Race photo_callbacks(Race* race) {
    RacePhotoPause::Race r = photo_draw_only(race);
    const torv::race::Occluder* occluder = race->world && race->world->scene ? &race->world->scene->occluder : nullptr;
    r.focus_at = [race, occluder](const torv::render::Vec3& eye, const torv::render::Mat4& view) {
        const auto car = focus_car_of(*race);
        // Without a car the focus is still searched against the course, with an empty box in place
        // of the car's.
        if (!car) return race::photo_focus_at(occluder, race::PhotoBox{}, {}, eye, view);
        return race::photo_focus_at(occluder, car->visual->box, car->body, eye, view);
    };
    r.auto_focus = [race](const torv::render::Mat4& view, float f_number, float fov) -> std::optional<float> {
        const auto car = focus_car_of(*race);
        if (!car) return std::nullopt;
        const float depth = race->world->nearest_depth(car->index, *car->state, view);
        // A depth of 0 or less, or one that is not a number, gives no focus distance.
        if (!(depth > 0)) return std::nullopt;
        // The angle comes in degrees and is halved and turned into radians: 90 degrees give 1 /
        // tan(45 degrees) = 1, and a narrower view gives a larger scale. Depth and result are both
        // held at 0.1 or more.
        const float scale = 1.0f / std::tan(fov * 0.5f * 0.017453292f);
        return std::max(photo::auto_focus(std::max(depth, 0.1f), f_number, scale), 0.1f);
    };
    r.eye_blocked = [race](const torv::render::Vec3& point, float margin) {
        const auto car = focus_car_of(*race);
        return car && race::photo_eye_blocked(car->visual->box, car->body, point, margin);
    };
    r.car_frame = [race](const torv::render::Mat4& view, float sx, float sy) -> std::optional<photo::JpegFocus> {
        const auto car = focus_car_of(*race);
        if (!car) return std::nullopt;
        const auto frame = race::photo_car_frame(car->visual->box, car->body, view, sx, sy);
        if (!frame) return std::nullopt;
        photo::JpegFocus focus;
        // The floats are stored by their bits and not converted to integers, so 1.0 becomes
        // 0x3F800000 and no fraction is lost.
        for (std::size_t i = 0; i < 6; ++i) focus.values[i] = std::bit_cast<std::uint32_t>((*frame)[i]);
        return focus;
    };
    r.motion = [race]() -> std::optional<torv::render::Mat4> {
        // Motion needs a recorded next step, so a live race and the last replay frame have none.
        if (!race->replaying || race->frame_index + 1 >= race->frames.size() || !race->world) return std::nullopt;
        const std::vector<race::CarState>& now = race->frames[race->frame_index];
        const std::vector<race::CarState>& next = race->frames[race->frame_index + 1];
        std::size_t car = photo_focus(*race, race->world->cars.size());
        if (car >= now.size()) car = 0;
        if (car >= now.size() || car >= next.size() || car >= race->world->cars.size() || !race->world->cars[car])
            return std::nullopt;
        const race::CarVisual& visual = *race->world->cars[car];
        // The inverse takes a point of the car from its present place into the car's own space,
        // and the next matrix puts it where it will be one step later. Swapping the two would not
        // give the movement in world space.
        return visual.body_matrix(next[car]) * torv::render::inverse(visual.body_matrix(now[car]));
    };
    return r;
}

namespace {

// The pause's scene of the moment: the focus car, its box and flat axes, the drawn view, the
// replay script's roadside places near it, the course's ground and obstacles, the seed.
race::photo::ShotScene photo_scene(const Race& race, const FocusCar& car, std::uint64_t now_ns) {
    race::photo::ShotScene scene;
    scene.subject = {car.state->position[0], car.state->position[1], car.state->position[2]};
    scene.side = flat_axis(car.body, 0, {1, 0, 0});
    scene.forward = flat_axis(car.body, 2, {0, 0, 1});
    const race::PhotoBox& box = car.visual->box;
    // The two side limits are halved into a distance from the middle: -0.9 and 0.9 give 0.9. The
    // front limit below changes its sign, so -2.2 is kept as 2.2.
    scene.half_width = (box[3] - box[0]) / 2;
    scene.front = -box[2];
    scene.rear = box[5];
    const race::ViewPose pose = race.current_pose(moment_states(race), false);
    scene.eye = pose.eye;
    scene.view = pose.view;
    // Narrows the view through the tangent of its half angle, because the size of a picture
    // follows the tangent and not the angle itself. A view of 60 degrees becomes about 43. The
    // angles here are in radians.
    scene.fov = 2 * std::atan(std::tan(pose.fov / 2) * 0.6869941f);
    if (!race.cameras.replay_script().spots.empty()) {
        // The lap passed to the script is one more than the crossings. The spots are then searched
        // around that distance, with the script's period to handle the wrap.
        const float d = race.cameras.replay_script().distance(car.state->crossings + 1, car.state->distance);
        scene.roadside = race::photo_spots(race.cameras.replay_script(), d, race.cameras.replay_script().period());
    }
    const RaceWorld* world = race.world.get();
    if (world && world->scene) {
        const race::CourseScene* course = world->scene.get();
        // The ground and sight functions hold the course's bare address, so the scene must not be
        // used after the world's scene is gone.
        scene.ground = [course](float x, float z, float y, float& height) {
            return course->runway.height_at(x, z, y, height);
        };
        scene.sight = [course](const torv::render::Vec3& from, const torv::render::Vec3& to) {
            return race::photo_sight(&course->occluder, from, to);
        };
    }
    // The shift drops the lowest ten bits, so the seed changes about once a microsecond. The last
    // bit is set so that it cannot be 0.
    scene.seed = static_cast<std::uint32_t>(now_ns >> 10) | 1u;
    return scene;
}

} // namespace

std::optional<race::photo::ShotScene> photo_scene_of(const Race& race, std::uint64_t now_ns) {
    const auto car = focus_car_of(race);
    if (!car) return std::nullopt;
    return photo_scene(race, *car, now_ns);
}

void Race::draw_photo(torv::Ui& ui, const SDL_FRect& rect, const race::ViewPose& pose, const RaceWorld::Lens* lens,
                      const torv::render::DrawOptions::PostGrade& grade, float blend) {
    if (!world) return;
    std::span<const race::CarState> states = moment_states(*this);
    const std::span<const race::CarState> next = next_states(*this);
    // Blending needs a next step; next_states has checked that it holds as many cars, so both can
    // be read with one index. The result lives in the race's drawing data because the span must
    // stay valid until the render below. A blend above 1 counts as 1.
    if (blend > 0 && !next.empty()) {
        drawing.photo_cars_.resize(states.size());
        for (std::size_t i = 0; i < states.size(); ++i)
            drawing.photo_cars_[i] = race::blend_states(states[i], next[i], std::min(blend, 1.0f));
        states = drawing.photo_cars_;
    }
    world->post_grade = grade;
    // A photo shows its moment alone: no camera dissolve and no motion trail over it (the race
    // drawing sets both again on its next frame).
    world->transition_start = false;
    world->transition_share = 0;
    world->effect_on = false;
    world->effect_strength = 0;
    if (lens) world->lens = *lens;
    else world->lens.reset();
    world->render(ui, rect, states, pose, photo_focus(*this, states.size()), -1, -1);
    // Cleared again after the drawing so that the photo's lens does not carry over into the race's
    // own frames.
    world->lens.reset();
}

// Opens the pause only when nothing stands against it: an open B-Vex monitor answers with the
// "disable" sound, a car in its pit sequence with a notice, and a missing focus car with nothing.
void RaceScreen::open_photo(App& app) {
    if (!race_ || !race_->world) return;
    Race& race = *race_;
    if (race.bvex_mode && monitor_player) {
        if (audio::AppSound* sound = app.sound()) sound->menu().play("disable");
        return;
    }
    const std::span<const race::CarState> states = moment_states(race);
    const std::size_t focus = photo_focus(race, std::min(states.size(), race.world->cars.size()));
    int pit = 0;
    if (race.replaying) {
        // A replay takes the pit stage from its recording, as the live world does not describe the
        // frame shown. A frame or car the recording lacks counts as not in the pits.
        if (race.frame_index < race.pit_frames.size() && focus < race.pit_frames[race.frame_index].size())
            pit = race.pit_frames[race.frame_index][focus];
    } else {
        pit = race.world->pit_stage(focus);
    }
    if (pit != 0) {
        if (hud_ && hud_->ready()) {
            race.hud_facts.show_notice(hud_->word("CantCaptureWhenPitSequence"));
        }
        return;
    }
    const auto car = focus_car_of(race);
    if (!car) return;
    RacePhotoPause::Race callbacks = photo_callbacks(&race);
    // The race is silenced only after the last refusal above, so a refused photo leaves the sound
    // running. photo_frame sets it again when the pause closes.
    if (audio::RaceSound* sound = race.world->sound()) sound->pause(true);
    const race::photo::ShotScene scene = photo_scene(race, *car, app.frame_time_ns());
    photo_ = std::make_shared<RacePhotoPause>(app, hud_.get(), std::move(callbacks), scene,
                                              menus_ ? &menus_->state() : nullptr);
    photo_saving_ = false;
}

// Shows a saved film by making it the race's replay: its frames replace the recorded ones, so the
// race's own recording is lost. The world must already be built, as the film brings states and
// figures but no models.
void RaceScreen::open_develop(App& app, const photo::film::Film& film) {
    if (!race_ || !race_->world) return;
    Race& race = *race_;
    RaceWorld& world = *race.world;
    race.frames.clear();
    race.pit_frames.clear();
    const std::size_t cars = world.cars.size();
    for (const photo::film::Frame& frame : film.frames) {
        // Each frame gets one state per car of the world, whatever the film holds. Cars the film
        // lacks keep a default state, and cars beyond the world's are left out.
        std::vector<race::CarState> states(cars);
        for (std::size_t i = 0; i < cars && i < frame.cars.size(); ++i)
            states[i] = photo::film::state_of(frame.cars[i].params);
        race.frames.push_back(std::move(states));
    }
    // Figures are taken from the first frame alone. They are stored relative to their car, so the
    // state restored above supplies the position and axes that place them.
    if (!film.frames.empty() && !race.frames.empty()) {
        const photo::film::Frame& first = film.frames.front();
        for (std::size_t i = 0; i < cars && i < first.cars.size(); ++i) {
            const race::CarState& state = race.frames.front()[i];
            for (std::size_t seat = 0; seat < 2; ++seat) {
                const auto& payload = seat == 0 ? first.cars[i].driver : first.cars[i].navigator;
                if (!payload) continue;
                const auto current = world.driver_skeleton(i, seat);
                if (!current) continue;
                // The present skeleton serves as the pattern to rebuild from. When the payload
                // gives no figure, the world keeps that skeleton unchanged.
                if (auto skeleton = photo::film::figure_of(*payload, state.position, state.side, state.up,
                                                           state.forward, *current))
                    world.set_driver_skeleton(i, seat, *skeleton);
            }
        }
    }
    // This makes moment_states read the film's frames instead of the simulation. A film without
    // frames leaves it off.
    race.replaying = !race.frames.empty();
    race.replay_over = false;
    race.frame_index = 0;
    race.cameras.edit_cars_before().clear();
    if (audio::RaceSound* sound = world.sound()) sound->pause(true);
    photo_ = std::make_shared<RacePhotoPause>(app, hud_.get(), photo_draw_only(&race), film,
                                              menus_ ? &menus_->state() : nullptr);
    photo_saving_ = false;
}

// Answers true while the photo pause owns the frame, including the one in which it closes. A frame
// either runs a save already begun or updates the pause, and starts a save once the pause is
// ready.
bool RaceScreen::photo_frame(App& app, const torv::MenuInput& input, const torv::PadState& pad, double dt) {
    if (!photo_) return false;
    if (photo_saving_) {
        // Without menus a save can neither go on nor report its end, so the pause is taken back to
        // where it was before saving.
        if (!menus_) {
            photo_saving_ = false;
            photo_->back_from_saving();
            return true;
        }
        const race::PhotoSave save = race::photo_save_frame(*menus_, input, pad, photo_->leave_asked());
        if (save == race::PhotoSave::kRunning) return true;
        // The save has ended, so the flag is cleared before either way out; otherwise the next
        // frame would run the save again.
        photo_saving_ = false;
        if (save == race::PhotoSave::kResume) photo_->back_from_saving();
        else leave_to_menus(app);
        return true;
    }

    photo_->update(input, pad, dt);
    if (photo_->state() == RacePhotoPause::kClosed) {
        photo_.reset();
        // The sound takes the replay's own pause state, so a replay that was stopped before the
        // photo stays silent.
        if (audio::RaceSound* sound = race_sound()) sound->pause(replay_paused_);
        return true;
    }
    if (photo_->state() != RacePhotoPause::kReady) return true;
    if (!menus_) {
        photo_->back_from_saving();
        return true;
    }
    auto request = std::make_shared<FilmRequest>();
    // The course and car are those of the race at first. A developed film that names at least one
    // car replaces both, so the picture is filed under what the film shows.
    request->course = setup_.course;
    if (race_) request->car = shown_car(*race_);
    // A developed film names its own course and car.
    if (photo_->developing_film() && film && !film->cars.empty()) {
        request->course = film->course;
        request->car = film->cars.front().label;
    }
    request->race_mode = race::photo_race_mode(sequence_, setup_.sequence);
    // A developed film is not written again.
    if (!photo_->developing_film() && race_)
        request->film = race_film(*photo_, *race_, sequence_.empty() ? setup_.sequence : sequence_);
    request->picture = photo_->picture();
    // The request is handed over here and must not be used afterwards. When the save cannot begin,
    // the pause is taken back at once and would otherwise stay in its ready state.
    photo_saving_ = race::begin_photo_save(*menus_, std::move(request), photo_->developing_film());
    if (!photo_saving_) photo_->back_from_saving();
    return true;
}

} // namespace kelv
