#pragma once

// The mod car file: an ini file in a mod's "cars" folder that names a car, the disc car it is
// built from (its donor) and what it changes. Sections and keys are read without regard to
// case; unknown ones are warned about.
//
//   [car]         label, name, maker, donor, model, records, model_name, year, price,
//                 category (normal, racing, tuning, concept), fit_body
//   [body]        weight_kg and the other millimetre figures, front_weight_pct, cd,
//                 frontal_area_m2, scale_suspension, scale_brakes
//   [powertrain]  type, power_kw / power_hp / power_ps, torque_nm / torque_lbft, max_rpm,
//                 idle_rpm, rated_kw, output_pct, sound_id, layout, aspiration, displacement,
//                 curve ("rpm:Nm" words, at most 24 points over all lines)
//   [drivetrain]  drive (FR, FF, AWD, MR, RR), front_torque_pct, gears (at most 11, each in
//                 (0, 65]; a line replaces the earlier ones), final_drive, reverse
//   [tires]       size, front, rear (e.g. 255/35R21), grip_pct
//   [model]       file, menu, race, day, eve, night, wheel, lower_mm
//   [paints]      <name> = #RRGGBB, at most 64, kept only beside a [model] file
//   [dealer]      description, picture, thumb, logo, for_sale
//   [opponent]    races
//   [raw.<table>] <offset>[:u8|u16|u32|f32] = <number>, for the car's nine own tables
//
// A value may end in a comment: ';' or '#' after a blank or a tab. Numbers are decimal or
// "0x" hexadecimal, finite and at most 1e9 in magnitude; one that does not read is warned
// about and leaves its field as it was.
//
// Nothing throws for bad content: the first error stops the reading and is written to
// *error (messages begin with the section in brackets, as "[car] name is needed"); warnings
// are appended to *warnings. Either may be null. Pure functions; any thread.

#include "game/db/mod_car_set.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::db {

// The record of a car file's text, with `mod` and `path` left empty for the caller.
std::optional<ModCarDef> parse_mod_car(std::string_view text, std::string* error, std::vector<std::string>* warnings);

// "255/35R21", "245/40ZR18", "225/45 r 17": width 100 to 1275 and aspect 5 to 100, both in
// fives, rim 10.0 to 25.5 inches.
std::optional<TireCode> parse_tire_size(std::string_view text);

} // namespace kelv::db
