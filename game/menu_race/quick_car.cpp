/*
 * Looks up a car by its label and turns database bytes or script members into the plain values the
 * quick menu shows. The two database readers share one path to the current database and catch
 * standard exceptions, leaving a note in the runtime. The text reader goes through a script car
 * object instead and catches nothing.
 */
#include "game/menu_race/quick_car.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "game/menu/menu_services.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/services_registry.h"
#include "game/script/vm.h"
#include "game/session/quick_work.h"

#include <exception>

namespace kelv::menu {

namespace {

// The Runtime's database, made current; null without services.
Database* current_database(Runtime& runtime) {
    const std::shared_ptr<CarServices> services = services_of(runtime);
    if (!services || !services->database) return nullptr;
    // Called for its effect on the database; the returned value is not needed here. The pointer
    // handed out below does not own the database.
    services->database->get(services->config);
    return services->database.get();
}

} // namespace

void fill_player_car(Runtime& runtime, QuickWork& work, const std::string& label) {
    // Stored before any lookup, so the label is in the record even when the database is absent or
    // throws.
    work.entry_car = label;
    try {
        Database* database = current_database(runtime);
        if (!database) return;
        if (const auto row = database->car_row(label); row && row->size() >= 18) {
            // A byte of 215 gives category 15.
            work.set("carCategory", (*row)[17] % 100);
            work.set("carYear", torv::ByteView(*row).i16(12));
        }
        const std::int32_t drivetrain = database->spec(label).drivetrain;
        work.set("driveTrainType", drivetrain >= 0 && drivetrain <= 4 ? drivetrain : -1);
    } catch (const std::exception& e) {
        runtime.note(std::string("the player car's quick-menu values: ") + e.what());
    }
}

StockFigures stock_figures(Runtime& runtime, const std::string& label) {
    try {
        Database* database = current_database(runtime);
        if (!database) return {};
        const auto figures = database->stock_showroom(label);
        if (!figures) return {};
        StockFigures out{torv::ee::to_int(figures->power), figures->weight};
        // The length check comes first because byte 18 needs 19 bytes. A shorter or absent row
        // leaves the power as read, and the weight is kept in either case.
        if (const auto row = database->car_row(label); row && row->size() >= 19 && ((*row)[18] & 8u) != 0)
            out.power = 0;
        return out;
    } catch (const std::exception& e) {
        runtime.note(std::string("a car's stock figures: ") + e.what());
        return {};
    }
}

std::string car_text(Runtime& runtime, const std::string& label, std::int32_t paint, const char* member) {
    if (label.empty()) return {};
    const script::Value object = menu_services().make_car_object(runtime, label, paint);
    if (object.kind == script::Kind::nil) return {};
    // The member is read through the script machine, so this may run script code.
    const script::Value text = runtime.vm().attribute(object, member);
    return text.kind == script::Kind::nil ? std::string() : text.to_string();
}

} // namespace kelv::menu
