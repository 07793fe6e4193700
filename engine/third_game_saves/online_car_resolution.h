#pragma once

// Another player's third-game car made usable here: its base car and paint key, the paint to
// show, its car spec, race parameters and their digest, whether it is present on this machine
// (CarHere), whether its mod package may be offered, the setup problem a lobby refuses, and
// the words describing this disc to the lobby.
//
// Errors of online_car_spec, written to `error` when given: "no car <label> here",
// "arcade car <arcade label> is not a <label>", the arcade car builder's and the car spec
// builder's messages. Nothing here throws: a failed parameter build gives none.
//
// Threads: reads the database only; the paint calls also read the published custom paint
// registry (received paints take its lock). Any thread.

#include "engine/base/sha256.h"
#include "engine/base/third_game_disc.h"
#include "engine/sim/exact/program_data.h"
#include "engine/third_game_cars/online_car.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/car_spec.h"
#include "engine/third_game_exact/convert_params.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace torv::game {

enum class CarHere : std::uint8_t {
    Here = 0,
    NeedsPackage = 1, // a mod car not installed whose package can come from its sender
    NotOnDisc = 2,
    Different = 3,    // its race parameters differ here
    NoModel = 4,
    IllegalSetup = 5,
};

// "" for Here and NeedsPackage, else "is not on this disc", "is different on this disc",
// "has no model on this disc", "is not a legal setup".
std::string_view car_here_text(CarHere here);

// The car of an arcade car's variant (its label or "_" + label), else the label; "" when the
// database has neither.
std::string online_car_base(const data::CarDatabase& db, const OnlineCar& car);
// The base car's paint key, or "".
std::string online_paint_key(const data::CarDatabase& db, const OnlineCar& car);
// Clears the custom colour and takes the index (clamped to 0..255); a car other than a garage
// car takes the disc paint and colour of the custom paint at that index.
void set_online_car_paint(const data::CarDatabase& db, OnlineCar& car, int index);
// The paint index to show here: the livery's paint when it is known, else the paint, else
// the received paint of the custom colour.
int online_car_local_paint(const data::CarDatabase& db, const OnlineCar& car, const std::string& sender);

// The course label goes only to the arcade car builder.
std::optional<sim::CarSpec> online_car_spec(const data::CarDatabase& db, const OnlineCar& car, std::string* error,
                                            const std::string& course);
// The race parameter image as an online race builds it, on the online program data.
std::optional<sim::exact::ParamImage> online_car_params(const data::CarDatabase& db,
                                                        const sim::exact::ProgramData& program, const OnlineCar& car);
// SHA-256 of online_car_params.
std::optional<Sha256Digest> online_car_digest(const data::CarDatabase& db, const sim::exact::ProgramData& program,
                                              const OnlineCar& car);

using HasModel = std::function<bool(const std::string& model)>;
// Tested in order: a mod car not installed, a spec that cannot be built, a digest that
// differs (only with a program), a setup problem (written to `problem` when given), a base
// car without a model here.
CarHere online_car_here(const data::CarDatabase& db, const sim::exact::ProgramData* program, const OnlineCar& car,
                        const HasModel& has_model, std::string* problem);

// A mod car not installed whose donor is a disc car here.
bool mod_download_offered(const data::CarDatabase& db, const OnlineCar& car);
// "" for a legal setup.
std::string lobby_setup_problem(const data::CarDatabase& db, const OnlineCar& car);

// A key and a sentence: ("vx3", "a Pistaro 3 release") for an unmodified known full game,
// else "files:" + the disc's file digest; without disc information the game kind's name.
std::pair<std::string, std::string> online_disc(const DiscInfo* info, GameKind kind);

} // namespace torv::game
