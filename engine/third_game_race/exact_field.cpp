#include "engine/third_game_race/exact_field.h"

namespace torv::race {

ExactField::ExactField(const FieldConfig& config) : config(config), options(config) {
    player_.field = this;
    laps.field = this;
}

ExactField::~ExactField() = default;

bool ExactField::build(const data::CarDatabase&, std::string* error) {
    if (error)
        *error = "the exact field cannot be built yet";
    return false;
}

void ExactField::finish_build(const data::CarDatabase&, const sim::exact::RaceSetup&, const std::vector<std::string>&,
                              int, int) {}

std::unique_ptr<RaceField> make_exact_field(const RaceTrack*, const data::CarDatabase& database, const FieldConfig& config,
                                            std::string* error) {
    auto field = std::make_unique<ExactField>(config);
    if (!field->build(database, error))
        return nullptr;
    return field;
}

std::unique_ptr<RaceField> RaceField::create(const RaceTrack* track, const data::CarDatabase& database,
                                             const FieldConfig& config, std::string* error) {
    return make_exact_field(track, database, config, error);
}

} // namespace torv::race
