#pragma once

// The open disc's cars as the native screens offer them: label (the database's car code),
// display name, maker and paints. The full edition's list comes from its career scripts run
// in a private save editor, which also gives each car's paints on first request; the Forelap
// edition's from the database's car list, with numbered black paints.
//
// `of` keeps one catalogue for the whole process, keyed on the App's disc number and mods
// generation, and drops it when the disc closes (the save editor inside goes first, while
// the disc's files are still there). Errors: "This disc's cars are not read yet."
// (torv::FormatError) without a database or file system; the save editor's failures while
// building pass through. Nothing is cached after a failure. A failure reading one car's
// paints is logged as "Car picker: the colors of <label>: <text>" and the car gets numbered
// paints. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torv {
class Vfs;
}

namespace kelv {

class App;

namespace db {
class SpecDb;
}
namespace menu {
class SaveEditor;
struct RuntimeConfig;
} // namespace menu

// A private menu runtime's configuration over the open disc: its region, save-folder code,
// program image and folders, and the first of `project`'s languages ("US" without any), the
// disc's own when the project has it.
menu::RuntimeConfig disc_menus_config(App& app, const std::string& project);

class CarCatalog {
public:
    struct Car {
        std::string label;
        std::string name;
        std::string maker;      // empty on the Forelap edition
        std::string maker_code;
        std::uint64_t number = 0; // its low 32 bits, read signed, are shown when positive
    };
    struct Paint {
        std::string name;
        std::uint8_t red = 0, green = 0, blue = 0;
    };
    // What paints are read from: the full edition's save editor, or the Forelap edition's
    // number of colour variations by label.
    struct Career {
        std::unique_ptr<menu::SaveEditor> editor;
        std::map<std::string, std::uint64_t, std::less<>> paint_counts;

        Career();
        Career(Career&&) noexcept;
        Career& operator=(Career&&) noexcept;
        ~Career();
    };

    CarCatalog(std::vector<Car> cars, Career career);
    ~CarCatalog();
    CarCatalog(const CarCatalog&) = delete;
    CarCatalog& operator=(const CarCatalog&) = delete;

    // The shared catalogue of the App's open disc, built when the disc or the mods changed.
    static std::shared_ptr<CarCatalog> of(App& app);
    // The Forelap form from the database's car list.
    static std::shared_ptr<CarCatalog> from_database(db::SpecDb& db);
    // The full form from a started save editor's car list; `db` names cars whose names
    // cannot be drawn.
    static std::shared_ptr<CarCatalog> from_career(std::unique_ptr<menu::SaveEditor> editor, db::SpecDb& db);

    const std::vector<Car>& cars() const { return cars_; }
    const Car* find(std::string_view label) const;
    // The label itself when no car has it.
    std::string name(std::string_view label) const;
    // Read on the first request for the car; the reference stays valid while the catalogue
    // lives. A label no car has gets one black paint, "Color 1".
    const std::vector<Paint>& paints(std::string_view label);

    // Drops the save editor: paints not read yet become numbered ones.
    void forget_editor();

private:
    std::vector<Car> cars_;
    std::vector<std::vector<Paint>> paints_;
    std::vector<bool> asked_;
    Career career_;
};

} // namespace kelv
