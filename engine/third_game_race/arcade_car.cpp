/*
 * Looks up an arcade car, works out a tyre kind from the course, swaps the matching tyre rows into
 * a copy of the car's parts and builds the spec from that copy. An unknown label fails before any
 * part is touched, and a failed spec build also returns nothing. The first function just picks a
 * starting tyre kind and leaves the rest to the second.
 */
#include "engine/third_game_race/arcade_car.h"

#include "engine/base/vxdt_table.h"

namespace torv::race {

std::optional<ArcadeCar> arcade_car(const data::CarDatabase& database, const std::string& label, int tires,
                                    const std::string& course, std::string* error) {
    return arcade_car_on(database, label, tires == 1 ? 11 : 10, course, error);
}

std::optional<ArcadeCar> arcade_car_on(const data::CarDatabase& database, const std::string& label, int tire,
                                       const std::string& course, std::string* error) {
    const data::CarVariant* record = nullptr;
    // The first match in database order wins, under either spelling.
    for (const data::CarVariant& arcade : database.arcade_cars())
        if (arcade.label == label || arcade.label == "_" + label) {
            record = &arcade;
            break;
        }
    if (record == nullptr) {
        if (error) *error = "not an arcade car: " + label;
        return std::nullopt;
    }

    int kind = tire;
    for (const data::Course& c : database.courses()) {
        if (c.label != course) continue;
        // Kind 10 becomes 23 here, which gives the letter 'x' below; category 2 replaces the
        // requested kind instead, giving 'm'.
        if (c.category == 1) kind += 13;
        else if (c.category == 2) kind = 12;
    }

    data::Parts parts = record->parts;
    const std::string letter(1, static_cast<char>('a' + kind));
    for (std::size_t s = 0; s < data::kPartSlots; ++s) {
        const data::TableId table = data::kCarPartTables[s];
        if (table != data::TableId::front_tire && table != data::TableId::rear_tire) continue;
        const std::string row =
            (table == data::TableId::front_tire ? "ft_" : "rt_") + record->base_label + "_" + letter;
        const std::uint64_t id = db::id_hash(row);
        if (database.record(table, id)) parts[s] = id;
    }

    auto spec = sim::build_car_spec(database, record->base_label, parts, error);
    if (!spec) return std::nullopt;
    return ArcadeCar{record->label, record->base_label, kind, std::move(*spec)};
}

} // namespace torv::race
