/*
 * Decides which body a mod car is drawn with and describes it in a CarBody. mod_car_body first
 * tries the file the definition names, through read_body; when that gives nothing it compares the
 * worn car's dimensions with the mod car's and keeps a fit if they differ. A body carries one of
 * the two, not both, and null tells the caller to draw the worn body unchanged. key turns the
 * result into text, so that equal looks can share one visual.
 */
#include "game/race/visuals/mod_car_body.h"

#include "engine/base/bytes.h"
#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/vfs/host_tree.h"
#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "game/race/visuals/car_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace kelv::race {

namespace {

// Millimetres, in the order of a fit: length, wheelbase, width, height.
struct Dimensions {
    std::array<float, 4> mm{};
    bool found = false;
};

// Length, height and wheelbase come from the chassis row as 16-bit millimetres, the width from the
// car's box in metres. found stays false if a source is missing or a value is zero, so
// mod_car_body can divide by the result.
Dimensions dimensions(db::SpecDb& db, const std::string& car) {
    Dimensions out;
    const auto parts = db::car_parts(db, car);
    if (!parts) return out;
    const db::PartRef chassis_part = parts->parts[db::PartTable::Chassis - 1];
    if (chassis_part.id == db::kNoPart) return out;
    const auto row = db::part_row(db, db::PartTable::Chassis, chassis_part.id);
    const auto chassis = db::Chassis::read(row);
    const CarBox box = car_box(db, car);
    if (!chassis || !box.found) return out;
    const torv::ByteView bytes(row);
    const std::uint16_t length = bytes.u16(0), height = bytes.u16(2), wheelbase = bytes.u16(4);
    const float width = box.figures[1] * 1000.0f;
    // A width that is not finite (a huge or broken box) could not be fitted to.
    if (length == 0 || height == 0 || wheelbase == 0 || !(box.figures[1] > 0) || !std::isfinite(width)) return out;
    out.mm = {static_cast<float>(length), static_cast<float>(wheelbase), width, static_cast<float>(height)};
    out.found = true;
    return out;
}

// The body file's bytes when the path lies inside the mod's folder and the file is small
// enough; the path is the folder followed by a name of the definition.
std::optional<std::vector<std::uint8_t>> read_body(const db::ModCarDef& def, const std::string& path) {
    const std::string folder = def.folder();
    if (folder.empty() || !path.starts_with(folder)) return std::nullopt;
    // join_inside gets the folder without its closing character and the rest of the path; a path
    // it refuses counts as a body that does not read.
    const auto inside = torv::join_inside(folder.substr(0, folder.size() - 1), path.substr(folder.size()));
    if (!inside) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*inside, ec) || ec) return std::nullopt;
    const auto file = torv::File::open(*inside);
    if (!file || file->size() > kMaxModBodyBytes) return std::nullopt;
    try {
        return file->read_at(0, static_cast<std::size_t>(file->size()));
    } catch (const torv::FormatError&) {
        return std::nullopt;
    }
}

} // namespace

std::string CarBody::key() const {
    const bool fitted = has_fit;
    char text[kBodyKeyBytes];
    std::snprintf(text, sizeof text, "%s|%.0f %.0f %.0f %.0f|%.3f %.3f %.3f|%.3f", path.c_str(),
                  fitted ? fit.wanted_length : 0.0, fitted ? fit.wanted_wheelbase : 0.0,
                  fitted ? fit.wanted_width : 0.0, fitted ? fit.wanted_height : 0.0,
                  has_paint ? paint[0] : -1.0, has_paint ? paint[1] : -1.0, has_paint ? paint[2] : -1.0,
                  static_cast<double>(height_offset));
    return text;
}

std::shared_ptr<const CarBody> mod_car_body(db::SpecDb& db, const std::string& car, bool menu, int level, int paint) {
    const db::ModCars* mods = db.mod_cars();
    const db::ModCarDef* def = mods ? mods->def(car) : nullptr;
    if (!def) return nullptr;
    auto body = std::make_shared<CarBody>();
    const std::string path = def->model_path(menu, level);
    if (!path.empty()) {
        if (auto bytes = read_body(*def, path)) {
            body->model = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
            body->path = path;
            body->height_offset = def->lower_mm * 0.001f;
            if (!def->paints.empty()) {
                // With 3 paints, 4 picks index 1 and -1 picks index 0.
                const auto& p = def->paints[static_cast<std::size_t>(std::max(paint, 0)) % def->paints.size()];
                body->paint = {static_cast<float>(p.r) / 255.0f, static_cast<float>(p.g) / 255.0f,
                               static_cast<float>(p.b) / 255.0f};
                body->has_paint = true;
            }
            // An own body returns here, so it is never fitted.
            return body;
        }
        torv::log_message(torv::LogLevel::Warn, kBodyNotRead, car.c_str(), path.c_str());
    }
    if (def->fit_body) {
        const std::string& worn = def->model.empty() ? def->donor : def->model;
        const Dimensions d = dimensions(db, worn);
        const Dimensions e = dimensions(db, car);
        if (d.found && e.found) {
            bool differs = false;
            // A ratio more than 0.002 away from 1 counts: 4510 against 4500 mm is 1.0022 and
            // differs, 4508 is 1.0018 and does not.
            for (std::size_t i = 0; i < 4; ++i) differs = differs || std::fabs(e.mm[i] / d.mm[i] - 1.0f) > 0.002f;
            if (differs) {
                // Present dimensions first, then the wanted ones, both in the order of Dimensions.
                body->fit = {d.mm[0], d.mm[1], d.mm[2], d.mm[3], e.mm[0], e.mm[1], e.mm[2], e.mm[3]};
                body->has_fit = true;
            }
        }
    }
    if (!body->has_fit) return nullptr;
    return body;
}

} // namespace kelv::race
