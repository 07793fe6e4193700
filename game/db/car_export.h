#pragma once

// Exporting a disc car as a mod car for the player's other discs: one mod folder per disc
// ("cars_" + export_suffix of the disc's identity) holding, relative to it:
//   "mod.ini" (only when the folder has none yet),
//   "files/car/lod/<model>_<suffix>" and "files/car/menu/<model>_<suffix>", each with its
//     ".pat" beside it (those the disc has),
//   "files/piece/<picture>/<new label>.img" for car_mini, car_pict, car_logo, car_logo2,
//   "cars/<new label>.records" (car_records.h) and, written last, "cars/<new label>.ini".
// The new label is the car's label, "_" and the suffix.
//
// Database texts become host paths and ini lines here, and a mod can replace them: a label
// or model name is taken only when made of ASCII letters, digits, "_", "." and "-" without
// a leading "."; CR and LF in written values become spaces; every path is joined inside the
// mod folder. Each file is written beside its place and renamed over it, so a failed write
// leaves the earlier file whole. Files written before a failure stay.
//
// Failures (no result, the text through `error`): those of collect_car_records, "mod.ini is
// not written", "<label> has no model", "its model is not written", "its pictures are not
// written", "its records are not written", "its car file is not written". Errors of the
// read callback, of table loading and of the standard library propagate.

#include "game/db/spec_db.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::db {

struct CarExport {
    std::string label;
    // Relative to the mod folder, in the order written.
    std::vector<std::string> files;
};

// The identity's ASCII letters (lower case) and digits; "disc" when none.
std::string export_suffix(std::string_view identity);
std::string export_mod_id(std::string_view identity);

std::optional<CarExport> export_car(SpecDb& db, const SpecDb::Read& read, const std::string& label,
                                    const std::string& mod_folder, std::string_view identity,
                                    const std::string& title, std::string* error);

} // namespace kelv::db
