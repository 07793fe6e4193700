/*
 * Decides whether a car described by another player can be used here, and turns it into local
 * data: base car, paint, spec, parameter image and digest. The central function is
 * online_car_here, which runs the tests in a fixed order (package, spec, digest, setup, model) and
 * reports the first that fails. Malformed database rows may throw inside the builders; the
 * functions that build a spec or an image catch that and return an empty result. Nothing is stored
 * here between calls.
 */
#include "engine/third_game_saves/online_car_resolution.h"

#include "engine/base/region.h"
#include "engine/third_game_career/vx_mode.h"
#include "engine/third_game_cars/car_colors.h"
#include "engine/third_game_exact/car_params.h"
#include "engine/third_game_exact/engine_condition.h"
#include "engine/third_game_race/arcade_car.h"
#include "engine/third_game_race/exact_adapters.h"
#include "engine/third_game_race/exact_setup.h"
#include "engine/third_game_saves/car_meets_rules.h"
#include "engine/third_game_saves/custom_paints.h"
#include "engine/third_game_saves/livery_package.h"
#include "engine/third_game_saves/setup_problem.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace torv::game {
namespace {

// Zero stands in for NaN and infinity, so a received condition value cannot spread them through
// the torque curve.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0F; }

bool in_database(const data::CarDatabase& db, const std::string& label) { return db.car(label) != nullptr; }

// A donor a package can be offered over: a disc car here that is not itself a mod car.
bool disc_donor(const data::CarDatabase& db, const std::string& donor) {
    return !donor.empty() && in_database(db, donor) && db.mod_car(donor) == nullptr;
}

// The spec builder reports by result; a throw from a malformed row becomes its message.
template <typename Build>
std::optional<sim::CarSpec> guarded_spec(std::string* error, Build&& build) {
    // The error pointer may be null, in which case only the empty result tells of the failure.
    try {
        return build();
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

// An arcade car of that label the builder makes here; a throw from a malformed row is none.
bool arcade_car_here(const data::CarDatabase& db, const std::string& label) {
    // The car is built with tyre 0 and no course, so the answer depends on the label alone and not
    // on what the sender fitted.
    try {
        return race::arcade_car(db, label, 0, "", nullptr).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// A program handed in by reference, seen through the shared pointer the online rules take.
race::ProgramDataPtr borrowed(const sim::exact::ProgramData& program) {
    // The shared pointer has an empty owner and only carries the address. It keeps nothing alive,
    // so program must outlive each use of the result.
    return race::ProgramDataPtr(std::shared_ptr<void>(), &program);
}

} // namespace

// The texts are the end of a sentence that starts with the car's name. Here and NeedsPackage give
// an empty text, as neither is a refusal.
std::string_view car_here_text(CarHere here) {
    switch (here) {
    case CarHere::NotOnDisc: return "is not on this disc";
    case CarHere::Different: return "is different on this disc";
    case CarHere::NoModel: return "has no model on this disc";
    case CarHere::IllegalSetup: return "is not a legal setup";
    case CarHere::Here:
    case CarHere::NeedsPackage: break;
    }
    return "";
}

// An arcade car whose variant is not found falls through to its plain label. The result is empty
// if that label is not in the database, and callers must test for this before they look the car
// up.
std::string online_car_base(const data::CarDatabase& db, const OnlineCar& car) {
    if (car.kind == OnlineCarKind::Arcade)
        if (const data::CarVariant* v = online_arcade_variant(db, car.arcade_label)) return v->base_label;
    return in_database(db, car.label) ? car.label : std::string();
}

std::string online_paint_key(const data::CarDatabase& db, const OnlineCar& car) {
    const std::string base = online_car_base(db, car);
    const data::Car* found = base.empty() ? nullptr : db.car(base);
    if (!found) return {};
    return race::paint_key(db, base, db.model_of(*found));
}

void set_online_car_paint(const data::CarDatabase& db, OnlineCar& car, int index) {
    // An earlier custom colour is cleared first, so a plain paint does not keep the colour of the
    // one before it.
    car.custom_color.reset();
    // The index is clamped to the byte that is sent, so 300 becomes 255. The lookup below still
    // uses the full index, since custom paints may lie beyond that range.
    car.paint = static_cast<std::uint8_t>(std::clamp(index, 0, 255));
    if (car.kind == OnlineCarKind::Garage) return;
    // The pointer is held for the rest of the function because custom points into the list it
    // owns.
    const std::shared_ptr<const race::CustomPaints> paints = race::custom_paints();
    const race::CustomPaint* custom = paints->at(online_paint_key(db, car), index);
    if (!custom) return;
    car.paint = static_cast<std::uint8_t>(custom->paint & 0xFF);
    if (custom->has_colour) car.custom_color = custom->rgb;
}

// The closest match wins: a livery known here by its hash, then the custom colour, then the plain
// paint number. A livery that is not among the local paints falls through to the colour, so the
// car still gets a paint.
int online_car_local_paint(const data::CarDatabase& db, const OnlineCar& car, const std::string& sender) {
    const std::string key = online_paint_key(db, car);
    if (!car.livery_hash.empty()) {
        std::string livery = race::livery_id_for_hash(car.livery_hash);
        if (livery.empty()) livery = downloaded_livery_id(car.livery_hash);
        const int index = race::custom_paints()->index_of_livery(key, livery);
        if (index >= 0) return index;
    }
    if (!car.custom_color) return car.paint;
    const int received = race::received_paint(key, *car.custom_color, car.paint, sender);
    return received < 0 ? car.paint : received;
}

std::optional<sim::CarSpec> online_car_spec(const data::CarDatabase& db, const OnlineCar& car, std::string* error,
                                            const std::string& course) {
    if (car.kind == OnlineCarKind::Arcade) {
        std::optional<race::ArcadeCar> built;
        try {
            built = race::arcade_car_on(db, car.arcade_label, car.tires >= 0 ? car.tires : kArcadeDefaultTire, course,
                                        error);
        } catch (const std::exception& e) {
            if (error) *error = e.what();
            return std::nullopt;
        }
        if (!built) return std::nullopt;
        // The built car must be the one the sender named. A car with a digest is let through
        // despite a different name, because online_car_here compares the digest when it is given a
        // program.
        if (built->car == car.label || car.digest) return std::move(built->spec);
        if (error) *error = "arcade car " + car.arcade_label + " is not a " + car.label;
        return std::nullopt;
    }
    if (!in_database(db, car.label)) {
        if (error) *error = "no car " + car.label + " here";
        return std::nullopt;
    }
    if (car.kind == OnlineCarKind::Garage) {
        std::optional<sim::CarSpec> spec =
            guarded_spec(error, [&] { return sim::build_car_spec(db, car.label, car.parts, car.settings, error); });
        if (spec) {
            // The condition of a garage car acts as one factor on the whole torque curve, after
            // the spec is built, so the shape of the curve stays the same.
            const float factor = VxMode::engine_factor(finite_or_zero(car.condition[0]), finite_or_zero(car.condition[1]));
            for (float& torque : spec->curve_torques) torque *= factor;
        }
        return spec;
    }
    // Without chosen tyres or settings the car is built as it stands in the database, and no parts
    // have to be worked out.
    if (car.tires < 0 && !car.custom_settings)
        return guarded_spec(error, [&] { return sim::build_car_spec(db, car.label, error); });
    const std::optional<data::Parts> parts = online_car_parts(db, car);
    const std::optional<sim::CarSettings> settings = online_car_settings(db, car);
    if (!parts || !settings) {
        if (error) *error = "no car " + car.label + " here";
        return std::nullopt;
    }
    return guarded_spec(error, [&] { return sim::build_car_spec(db, car.label, *parts, *settings, error); });
}

// The course is empty and the remaining inputs are constants, so that two machines with the same
// data and program get the same image for the same car. Changing one of these values changes the
// digests, which are then no longer comparable with those of players who have the old values.
std::optional<sim::exact::ParamImage> online_car_params(const data::CarDatabase& db,
                                                        const sim::exact::ProgramData& program, const OnlineCar& car) {
    try {
        if (car.kind == OnlineCarKind::Arcade) {
            // The car is looked up before the source is made, so an unknown label ends here with
            // an empty result.
            if (!arcade_car_here(db, car.arcade_label)) return std::nullopt;
        } else if (!in_database(db, car.label)) {
            return std::nullopt;
        }
        sim::EngineCondition condition;
        const race::ExactCarSource source = race::exact_online_source(db, car, "", &condition);
        std::optional<sim::exact::Equipment> equipment = race::exact_equipment(db, source, nullptr);
        if (!equipment) return std::nullopt;
        const race::ProgramDataPtr online = race::online_program_data(borrowed(program));
        if (!online) return std::nullopt;
        sim::exact::ConvertInputs inputs{};
        inputs.image_address = 16;
        inputs.condition_words = race::exact_condition_words(condition, 0.0F);
        return sim::exact::race_params(db, *online, *equipment, 0, true, true, inputs);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Sha256Digest> online_car_digest(const data::CarDatabase& db, const sim::exact::ProgramData& program,
                                              const OnlineCar& car) {
    const std::optional<sim::exact::ParamImage> image = online_car_params(db, program, car);
    if (!image) return std::nullopt;
    return sha256(*image);
}

CarHere online_car_here(const data::CarDatabase& db, const sim::exact::ProgramData* program, const OnlineCar& car,
                        const HasModel& has_model, std::string* problem) {
    // A mod car that is missing here is settled before the spec test, which would otherwise report
    // it as not on the disc. Without a donor name it still counts as needing a package; a named
    // donor has to be a disc car.
    if (is_online_mod_car(car) && !in_database(db, car.label)) {
        if (car.donor.empty()) return CarHere::NeedsPackage;
        return disc_donor(db, car.donor) ? CarHere::NeedsPackage : CarHere::NotOnDisc;
    }
    if (!online_car_spec(db, car, nullptr, "")) {
        // This only chooses the reason: an arcade label that builds here, but not as the sender
        // described it, is different rather than missing.
        const bool arcade_here = car.kind == OnlineCarKind::Arcade && arcade_car_here(db, car.arcade_label);
        return arcade_here ? CarHere::Different : CarHere::NotOnDisc;
    }
    if (program && car.digest) {
        const std::optional<Sha256Digest> digest = online_car_digest(db, *program, car);
        // A digest that cannot be worked out here counts as a mismatch.
        if (!digest || *digest != *car.digest) return CarHere::Different;
    }
    // The setup is tested after the digest, so a car with different data is reported as that and
    // not as an illegal setup.
    if (std::string setup = lobby_setup_problem(db, car); !setup.empty()) {
        if (problem) *problem = std::move(setup);
        return CarHere::IllegalSetup;
    }
    const std::string base = online_car_base(db, car);
    const data::Car* found = base.empty() ? nullptr : db.car(base);
    if (!found) return CarHere::NoModel;
    const std::string model = db.model_of(*found);
    // Without a has_model callback the answer is NoModel, so a caller has to supply one to get
    // Here.
    if (model.empty() || !has_model || !has_model(model)) return CarHere::NoModel;
    return CarHere::Here;
}

// This asks for more than NeedsPackage does: a car with an empty donor needs a package, but no
// download is offered for it.
bool mod_download_offered(const data::CarDatabase& db, const OnlineCar& car) {
    return is_online_mod_car(car) && !in_database(db, car.label) && disc_donor(db, car.donor);
}

// An empty text means no problem was found, which includes cars that cannot be looked up here;
// online_car_here has dealt with those before it calls this.
std::string lobby_setup_problem(const data::CarDatabase& db, const OnlineCar& car) {
    switch (car.kind) {
    case OnlineCarKind::Arcade: {
        if (car.tires < 0) return {};
        const data::CarVariant* variant = online_arcade_variant(db, car.arcade_label);
        if (variant && !tire_records(db, variant->base_label, car.tires)) return "tires the car does not have";
        return {};
    }
    case OnlineCarKind::Garage: return garage_setup_problem(db, car.label, car.parts, car.settings);
    case OnlineCarKind::Database:
    case OnlineCarKind::ModCar: break;
    }
    // A database or mod car with no tyre choice and no custom settings is as the database has it,
    // so there is nothing to test.
    if ((car.tires < 0 && !car.custom_settings) || !in_database(db, car.label)) return {};
    // Tyre 0 skips this test, but the parts it leads to still go through garage_setup_problem
    // below.
    if (car.tires > 0 && !fitted_tires(db, car.label, car.tires)) return "a part VX Mode does not fit on this car (tires)";
    const std::optional<data::Parts> parts = online_car_parts(db, car);
    const std::optional<sim::CarSettings> settings = online_car_settings(db, car);
    if (!parts || !settings) return {};
    return garage_setup_problem(db, car.label, *parts, *settings);
}

// The first string is the key that discs are compared by and the second is the text shown for it.
// Recognised, unmodified full releases share one key, whatever their serial.
std::pair<std::string, std::string> online_disc(const DiscInfo* info, GameKind kind) {
    std::pair<std::string, std::string> disc{"vx3", "a Pistaro 3 release"};
    if (info) {
        if ((info->known || info->verified) && !info->modified && info->kind == GameKind::Full) return disc;
        const std::string serial = " (" + short_serial(info->serial) + ")";
        // Every other disc is keyed by the digest of its files, so two of them match only if their
        // files do, even when title and serial are the same.
        disc.first = "files:" + info->files_digest;
        if (info->modified)
            disc.second = "a modified copy of " + info->title + serial;
        else if (info->kind == GameKind::Ombrel)
            disc.second = game_name(GameKind::Ombrel) + serial;
        else
            disc.second = "an unrecognized disc" + serial;
        return disc;
    }
    // Without disc details only the kind of game is left to tell releases apart, and a full game
    // keeps the shared key.
    if (kind != GameKind::Full) disc = {"game:" + game_name(kind), game_name(kind)};
    return disc;
}

} // namespace torv::game
