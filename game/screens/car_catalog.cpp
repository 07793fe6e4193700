/*
 * Builds the list of cars for the open disc and hands out their names and paints. CarCatalog::of
 * returns the cached catalogue while disc number and mods generation match; otherwise it builds
 * one through from_database or from_career, registers a disc-close hook and caches the result.
 * Paints are not read at build time: paints() fills a car's list on first request, from the save
 * editor if it is still held, else from stored counts. Callers may keep their shared pointer past
 * a close, since the hook removes only the editor from it.
 */
#include "game/screens/car_catalog.h"

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/menu/project.h"
#include "game/menu_editor/save_editor.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <utility>

namespace kelv {

namespace {

struct Cache {
    std::shared_ptr<CarCatalog> catalog;
    std::uint64_t disc = 0;
    unsigned generation = 0;
};

// Never destroyed: a disc closing at exit still runs the hook that clears it.
Cache& cache() {
    static Cache* const kept = new Cache;
    return *kept;
}

// One list shared by every catalogue: the answer for an unknown label and the last fallback for a
// car without paints.
const std::vector<CarCatalog::Paint>& one_paint() {
    static const std::vector<CarCatalog::Paint> kept{{"Color 1", 0, 0, 0}};
    return kept;
}

void graves_to_apostrophes(std::string& text) { std::replace(text.begin(), text.end(), '`', '\''); }

} // namespace

// The callbacks keep raw pointers to the file system and the disc, so whatever holds this config
// must let go of it before those are closed.
menu::RuntimeConfig disc_menus_config(App& app, const std::string& project) {
    menu::RuntimeConfig config;
    config.region = "us";
    config.language = "US";
    torv::Vfs* vfs = app.vfs();
    config.list_folder = [vfs](const std::string& folder) {
        return vfs ? vfs->list_dir(folder) : std::vector<std::string>{};
    };
    Disc* disc = app.disc();
    if (disc) {
        config.program_image = [disc] { return disc->program_image(); };
        config.region = disc->disc_info.region;
        config.card_code = disc->disc_info.save_code;
    }
    // Needs list_folder to be set already, as the project's languages are found through it.
    const std::vector<std::string> languages = menu::project_languages(config.list_folder, project);
    if (!languages.empty()) {
        config.language = languages.front();
        // With languages JP and US, a disc whose country is US gets US, while one whose country is
        // FR gets JP, the first.
        if (disc && std::find(languages.begin(), languages.end(), disc->disc_info.country) != languages.end())
            config.language = disc->disc_info.country;
    }
    return config;
}

// These are defaulted here, not in the header, because unique_ptr needs the complete SaveEditor
// type to destroy it and the header only declares it.
CarCatalog::Career::Career() = default;
CarCatalog::Career::Career(Career&&) noexcept = default;
CarCatalog::Career& CarCatalog::Career::operator=(Career&&) noexcept = default;
CarCatalog::Career::~Career() = default;

// The sizes come from cars_, not from the moved-from parameter. This relies on cars_ being
// declared before paints_ and asked_, since members are initialised in declaration order.
CarCatalog::CarCatalog(std::vector<Car> cars, Career career)
    : cars_(std::move(cars)), paints_(cars_.size()), asked_(cars_.size(), false), career_(std::move(career)) {}

CarCatalog::~CarCatalog() = default;

std::shared_ptr<CarCatalog> CarCatalog::of(App& app) {
    Cache& kept = cache();
    if (kept.catalog && kept.disc == app.disc_number() && kept.generation == app.mods_generation()) return kept.catalog;
    // Emptied before building, so a throw below cannot leave the old entry behind.
    kept = Cache{};
    db::SpecDb* db = app.db();
    torv::Vfs* vfs = app.vfs();
    if (!db || !vfs) throw torv::FormatError("This disc's cars are not read yet.");

    std::shared_ptr<CarCatalog> made;
    if (db->forelap()) {
        made = from_database(*db);
    } else {
        auto editor = std::make_unique<menu::SaveEditor>(
            [vfs](const std::string& path) { return vfs->read(path); }, disc_menus_config(app, "boot"));
        editor->start(menu::GameState{});
        made = from_career(std::move(editor), *db);
    }
    const std::uint64_t disc = app.disc_number();
    // The weak pointer keeps the hook from prolonging the catalogue's life. The disc number is
    // compared so that a hook from one disc cannot clear an entry made for another.
    app.on_disc_close([weak = std::weak_ptr<CarCatalog>(made), disc] {
        if (const std::shared_ptr<CarCatalog> catalog = weak.lock()) catalog->forget_editor();
        if (cache().disc == disc) cache() = Cache{};
    });
    kept = Cache{made, disc, app.mods_generation()};
    return made;
}

std::shared_ptr<CarCatalog> CarCatalog::from_database(db::SpecDb& db) {
    std::vector<Car> cars;
    Career career;
    for (db::CarEntry& entry : db.cars()) {
        Car car;
        car.label = entry.label;
        // The name is tested before it is moved from; an empty or undrawable one gives way to the
        // label.
        car.name = !entry.name.empty() && latin_text(entry.name) ? std::move(entry.name) : entry.label;
        graves_to_apostrophes(car.name);
        career.paint_counts.insert_or_assign(car.label, entry.variations);
        cars.push_back(std::move(car));
    }
    return std::make_shared<CarCatalog>(std::move(cars), std::move(career));
}

std::shared_ptr<CarCatalog> CarCatalog::from_career(std::unique_ptr<menu::SaveEditor> editor, db::SpecDb& db) {
    std::map<std::string, std::string, std::less<>> db_names;
    // emplace keeps the first name when a label occurs twice.
    for (db::CarEntry& entry : db.cars()) db_names.emplace(std::move(entry.label), std::move(entry.name));
    std::vector<Car> cars;
    cars.reserve(editor->car_kinds.size());
    for (const menu::SaveEditor::CarKind& kind : editor->car_kinds) {
        Car car;
        car.label = kind.code;
        car.name = kind.name;
        if (!latin_text(car.name)) {
            const auto found = db_names.find(kind.code);
            // The second choice is the database's name for the same code, the last is the code
            // itself.
            car.name = found != db_names.end() && !found->second.empty() ? found->second : kind.code;
        }
        graves_to_apostrophes(car.name);
        car.maker = kind.maker;
        if (!latin_text(car.maker)) {
            car.maker = kind.maker_label;
            // Only an ASCII lower-case first letter is raised, so "abc" becomes "Abc"; maker_code
            // below keeps the label unchanged.
            if (!car.maker.empty() && car.maker[0] >= 'a' && car.maker[0] <= 'z')
                car.maker[0] = static_cast<char>(car.maker[0] - 'a' + 'A');
        }
        car.maker_code = kind.maker_label;
        car.number = kind.price;
        cars.push_back(std::move(car));
    }
    Career career;
    // Handed over only after the loop, which reads car_kinds from the editor.
    career.editor = std::move(editor);
    return std::make_shared<CarCatalog>(std::move(cars), std::move(career));
}

// Linear search, first match wins. The pointer leads into cars_, which no method changes after
// construction, so it holds as long as the catalogue does.
const CarCatalog::Car* CarCatalog::find(std::string_view label) const {
    for (const Car& car : cars_)
        if (car.label == label) return &car;
    return nullptr;
}

std::string CarCatalog::name(std::string_view label) const {
    const Car* car = find(label);
    return car ? car->name : std::string(label);
}

const std::vector<CarCatalog::Paint>& CarCatalog::paints(std::string_view label) {
    const Car* car = find(label);
    if (!car) return one_paint();
    // The car's position in cars_ is also its index in paints_ and asked_.
    const std::size_t i = static_cast<std::size_t>(car - cars_.data());
    std::vector<Paint>& list = paints_[i];
    if (asked_[i]) return list;
    // Set before reading, so a car whose paints fail is not tried again and its warning is logged
    // once per catalogue.
    asked_[i] = true;
    if (career_.editor) {
        try {
            for (const menu::SaveEditor::Paint& paint : career_.editor->paints(car->label))
                list.push_back({paint.name, paint.red, paint.green, paint.blue});
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Car picker: the colors of %s: %s", car->label.c_str(), e.what());
        }
    }
    // A count of 3 makes three nameless black paints, which the loop at the end names "Color 1" to
    // "Color 3". A count of 0 leaves the list empty for the next fallback.
    if (list.empty())
        if (const auto count = career_.paint_counts.find(car->label); count != career_.paint_counts.end())
            list.resize(count->second);
    if (list.empty()) list = one_paint();
    // Numbers follow the position in the list, so if only the second of three names cannot be
    // drawn, it alone becomes "Color 2".
    for (std::size_t j = 0; j < list.size(); ++j)
        if (list[j].name.empty() || !latin_text(list[j].name)) list[j].name = "Color " + std::to_string(j + 1);
    return list;
}

// Lists already filled stay as they are, and calling this again does nothing.
void CarCatalog::forget_editor() { career_.editor.reset(); }

} // namespace kelv
