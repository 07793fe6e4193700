#pragma once

// Car catalogues built in code for the catalogue and picker tests: a Forelap database of
// sample cars, and a full-edition career whose save editor lists cars with makers, prices
// and paints (names and colours in the disc's variation table).

#include "game/db/spec_db.h"
#include "game/screens/car_catalog.h"
#include "tests/game/menu_editor/editor_kit.h"
#include "tests/support/game_volume.h"
#include "tests/support/spec_files.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

inline constexpr const char* kForelapCarFolder = "specdb/VX4_FORELAP/";

struct ForelapCars {
    FileTree tree;
    std::unique_ptr<db::SpecDb> db;

    explicit ForelapCars(const std::vector<SampleCar>& cars) {
        add_forelap_car_tables(tree, kForelapCarFolder, cars);
        db = std::make_unique<db::SpecDb>(tree.reader(), tree.lister(), "american", db::ModBuilders{});
    }
    std::shared_ptr<CarCatalog> catalog() { return CarCatalog::from_database(*db); }
    // The tree as files of a game volume.
    std::vector<GameFile> files() const {
        std::vector<GameFile> out;
        for (const auto& [path, bytes] : tree.files()) out.push_back({path, std::string(bytes.begin(), bytes.end())});
        return out;
    }
};

struct CareerCar {
    std::string label;
    std::string name;
    std::uint8_t maker = 0; // the maker byte of its car row
    std::uint32_t price = 0;
    std::vector<CarCatalog::Paint> paints;
};

// The career of editor_kit.h with these cars; `makers` maps maker bytes to maker codes and
// `maker_texts` gives the codes' names.
struct CareerCars {
    CareerDisc disc;

    CareerCars(const std::vector<CareerCar>& cars, std::vector<std::pair<std::string, std::string>> maker_texts = {}) {
        disc.texts = {{"TunerName", std::move(maker_texts)}};
        disc.write();
        std::vector<SampleCar> samples;
        std::vector<std::string> pool;
        std::vector<std::pair<std::string, std::uint32_t>> labels;
        std::vector<DbRow> car_rows;
        for (std::size_t i = 0; i < cars.size(); ++i) {
            const auto id = static_cast<std::uint32_t>(i + 1);
            samples.push_back({cars[i].label, id, cars[i].name, cars[i].label + "_v", id, 1});
            pool.push_back(cars[i].name);
            labels.emplace_back(cars[i].label, id);
            DbBytes row = db_row(20, {{8, cars[i].price}});
            row[16] = cars[i].maker;
            car_rows.push_back({id, row});
        }
        FileTree tree;
        add_car_tables(tree, disc.folder, samples);
        for (const auto& [path, bytes] : tree.files()) disc.files.add(path, bytes);
        std::vector<DbRow> variations;
        for (std::size_t i = 0; i < cars.size(); ++i)
            for (std::size_t k = 0; k < cars[i].paints.size(); ++k) {
                const CarCatalog::Paint& paint = cars[i].paints[k];
                DbBytes row = db_row(52, {{4, static_cast<std::uint32_t>(k + 1)}, {12, static_cast<std::uint32_t>(pool.size())}});
                row[36] = paint.red;
                row[37] = paint.green;
                row[38] = paint.blue;
                pool.push_back(paint.name);
                variations.push_back({static_cast<std::uint32_t>(i + 1), row});
            }
        disc.files.add(disc.folder + "american_StrDB.sdb", string_pool(pool));
        disc.files.add(disc.folder + "VARIATIONamerican.dbt", plain_table(52, variations));
        disc.files.add(disc.folder + "CAR_VARIATION_american.idi", label_list(labels));
        disc.files.add(disc.folder + "GENERIC_CAR.dbt", plain_table(20, car_rows));
    }

    // A started editor whose database knows the makers by byte.
    std::unique_ptr<menu::SaveEditor> editor(const std::map<int, std::string>& makers) {
        auto made = std::make_unique<menu::SaveEditor>(disc.files.reader(), disc.config());
        made->start(menu::GameState{});
        made->natives().database->db->makers = makers;
        made->read_cars();
        return made;
    }

    // The disc's files as files of a game volume.
    std::vector<GameFile> files() const {
        std::vector<GameFile> out;
        for (const auto& [path, bytes] : disc.files.files()) out.push_back({path, std::string(bytes.begin(), bytes.end())});
        return out;
    }
};

} // namespace kelv::test
