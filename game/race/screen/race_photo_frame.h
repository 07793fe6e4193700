#pragma once

// What the race screen adds to a photo pause's film when the player saves it: the car's
// variation text, the course gadgets' slots and the two frames of car records with the
// figures' postures (the moment, then one recorded step later).
//
// Main thread, with the database and race world they read.

#include "game/driver/skeleton.h"
#include "game/race/photo/film_records.h"
#include "game/race/photo/photo_shots.h"
#include "game/race/scenery/gadget_bodies.h"
#include "game/race/screen/race_photo_pause.h"
#include "game/sim/state/simulation.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::db {
class SpecDb;
}

namespace kelv::race {

// The car's variation label up to its last "_" (all of it without one), through its
// "GENERIC_CAR" id, its "CAR_VARIATION_american" row's first word and "VARIATIONamerican";
// empty when any of them is missing or the row is shorter than 4 bytes.
std::string photo_variation(db::SpecDb* db, const std::string& label);

// kGadgetSlots slots, zero-filled, from the bodies in order.
std::vector<kelv::photo::film::GadgetSlot> photo_gadget_slots(const GadgetBodies& bodies);

// A car's solved figure skeleton (seat 0 the driver, 1 the navigator), if any.
using FigureSkeleton = std::function<std::optional<posture::Skeleton>(std::size_t car, std::size_t seat)>;

// Fills the film's two frames with one car record a car (as many as both the film's car list
// and `now` hold): frame 0 from `now`, frame 1 from `next` (or `now` again when `next` is empty)
// with `now` as the previous states and a smoke block each; the figures' payloads where
// `skeleton` gives one; the gadgets and no particles in the last frame.
void add_car_frames(kelv::photo::film::Film& film, std::span<const CarState> now, std::span<const CarState> next,
                    const FigureSkeleton& skeleton, std::span<const kelv::photo::film::GadgetSlot> gadgets);

} // namespace kelv::race

namespace kelv {

class Race;

// The photo pause's scene of the race moment (the focus car, its
// box and flat axes, the drawn view, the roadside places near it, the course's ground and
// obstacles, the seed from `now_ns`); none without the focus car's visual.
std::optional<race::photo::ShotScene> photo_scene_of(const Race& race, std::uint64_t now_ns);
// The six answers of the race to the photo pause, over the race's focus car.
RacePhotoPause::Race photo_callbacks(Race* race);

} // namespace kelv
