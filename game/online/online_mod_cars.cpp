/*
 * Connects the lobby's package hooks to the car database, the mods folder and the session. On the
 * sending side a changed car choice is matched to its mod file, packed, hashed and offered, and
 * the result is kept in a map for the rest of the run. On the receiving side consent is tested
 * both before a package is asked for and again when its bytes arrive, and nothing is written until
 * the bytes have been parsed and validated. The hooks share one set of services, which look up the
 * database at each call, because an install rescans the mods and runs the online setup again.
 */
#include "game/online/online_mod_cars.h"

#include "engine/base/log.h"
#include "engine/base/sha256.h"
#include "engine/net/mod_package.h"
#include "engine/net/session.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/mod_cars/mod_car_file.h"
#include "game/net/lobby.h"
#include "game/net/mod_package.h"
#include "game/online/online_settings.h"

#include <exception>
#include <map>
#include <memory>

namespace kelv {

namespace {

// Entries are removed only by forget_cached_packages(); a std::map keeps its elements in place, so
// the pointer cached_package() returns stays good while other cars are added.
std::map<std::string, CachedPackage>& cache() {
    static std::map<std::string, CachedPackage> packages;
    return packages;
}

const db::ModCarDef* mod_car(db::SpecDb& db, const std::string& label) {
    const db::ModCars* mods = db.mod_cars();
    return mods ? mods->def(label) : nullptr;
}

// A list that throws counts as not holding the car, so the failure is logged and goes no further
// than here.
bool generic_car(db::SpecDb& db, const std::string& label) {
    try {
        const db::Labels* cars = db.labels("GENERIC_CAR");
        return cars && cars->id(label).has_value();
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Online: the car list: %s", e.what());
        return false;
    }
}

// Fills the package fields of this player's own choice. A car without a mod definition gets them
// cleared, so that the package of a mod car chosen earlier is not announced for it.
void prepare(const ModCarServices& s, net::CarChoice& choice) {
    db::SpecDb* db = s.db ? s.db() : nullptr;
    const db::ModCarDef* def = db ? mod_car(*db, choice.label) : nullptr;
    if (!def) {
        choice.package_digest.clear();
        choice.package_size = 0;
        choice.donor.clear();
        return;
    }
    // The key is the car file's path, so a car chosen again is neither packed, hashed nor offered
    // a second time.
    auto it = cache().find(def->path);
    if (it == cache().end()) {
        std::string error;
        auto bytes = net::build_package(*db, choice.label, &error);
        if (!bytes) {
            torv::log_message(torv::LogLevel::Warn, "Online: mod car %s: no package: %s", choice.label.c_str(), error.c_str());
            return;
        }
        // Digest and size are taken here because the bytes are moved away by the offer on the next
        // line.
        CachedPackage entry{torv::sha256_hex(*bytes), static_cast<std::uint32_t>(bytes->size())};
        if (s.offer) s.offer(entry.name, std::move(*bytes));
        it = cache().emplace(def->path, std::move(entry)).first;
    }
    choice.package_digest = it->second.name;
    choice.package_size = it->second.size;
    choice.donor = def->donor;
}

// Consent is asked first, and a missing accepts_cars service counts as a refusal. A car already in
// the GENERIC_CAR list needs no package, and the donor must pass net::disc_car, as the mod car
// builds on it.
bool wanted(const ModCarServices& s, const net::CarChoice& choice) {
    if (!s.accepts_cars || !s.accepts_cars()) return false;
    db::SpecDb* db = s.db ? s.db() : nullptr;
    if (!db || generic_car(*db, choice.label)) return false;
    return net::disc_car(*db, choice.donor);
}

std::string refused(const std::string& owner, const net::CarChoice& choice, const std::string& error) {
    torv::log_message(torv::LogLevel::Warn, "Online: %s's package for %s refused: %s", owner.c_str(), choice.label.c_str(),
                      error.c_str());
    return "its files were refused: " + error;
}

// Returns an empty string on success, otherwise the reason. Each test ends the install before
// install_mod_package is reached, so a package that fails one leaves no files behind.
std::string install(const ModCarServices& s, const std::string& package_name, const std::vector<std::uint8_t>& bytes,
                    const net::CarChoice& choice, const std::string& owner) {
    db::SpecDb* db = s.db ? s.db() : nullptr;
    if (!db) return "no car database";
    // A package asked for before the player turned the consent off.
    if (!s.accepts_cars || !s.accepts_cars()) return "cars from other players are turned off";
    std::string error;
    const auto package = torv::game::parse_mod_package(bytes, &error);
    if (!package) return refused(owner, choice, error);
    if (!net::validate_package(*package, *db, choice.label, &error)) return refused(owner, choice, error);
    // The label stands in as the name when the package has no .ini file or its first one does not
    // parse; the break after that first file means later .ini files are not looked at.
    std::string mod_name = choice.label;
    for (const auto& file : package->files) {
        if (!file.path.ends_with(".ini")) continue;
        const std::string_view text(reinterpret_cast<const char*>(file.data.data()), file.data.size());
        if (const auto def = db::parse_mod_car(text, nullptr, nullptr)) mod_name = def->name;
        break;
    }
    const auto folder =
        torv::game::install_mod_package(*package, package_name, s.mods_folder ? s.mods_folder() : std::string(), mod_name,
                                        owner, &error);
    if (!folder) return "its files were not written: " + error;
    torv::log_message(torv::LogLevel::Info, "Online: %s's car %s installed in %s", owner.c_str(), choice.label.c_str(),
                      folder->c_str());
    // Comes last because the rescan may change the database that db points to; nothing after it
    // uses that pointer.
    if (s.installed) s.installed();
    return {};
}

} // namespace

// A hook that is already set is kept. This matters after an install: the install hook is still
// running when the setup comes through here again, and replacing it would destroy the function
// being executed. The services of that later call are simply dropped.
void set_mod_car_hooks(net::Lobby& lobby, ModCarServices services) {
    const auto s = std::make_shared<const ModCarServices>(std::move(services));
    if (!lobby.car_changed) lobby.car_changed = [s](net::CarChoice& choice) { prepare(*s, choice); };
    if (!lobby.needs_package) lobby.needs_package = [s](const net::CarChoice& choice) { return wanted(*s, choice); };
    if (!lobby.install_package)
        lobby.install_package = [s](const std::string& name, std::vector<std::uint8_t> bytes, const net::CarChoice& choice,
                                    const std::string& owner) { return install(*s, name, bytes, choice, owner); };
}

// The services hold app and lobby by reference, so both must outlive the hooks. Database, folder,
// consent and session are fetched at the time of use, so a changed setting counts from the next
// call.
void online_mod_cars(App& app, net::Lobby& lobby, std::function<void(App&)> set_up_again) {
    ModCarServices s;
    s.db = [&app] { return app.db(); };
    s.mods_folder = [&app] { return app.data_dir() + "mods"; };
    s.accepts_cars = [&app] { return accepts_other_cars(app.settings()); };
    s.offer = [&lobby](const std::string& name, std::vector<std::uint8_t> bytes) {
        lobby.session().offer_package(name, std::move(bytes));
    };
    s.installed = [&app, again = std::move(set_up_again)] {
        app.rescan_mods();
        if (again) again(app);
    };
    set_mod_car_hooks(lobby, std::move(s));
}

const CachedPackage* cached_package(const std::string& car_path) {
    const auto it = cache().find(car_path);
    return it == cache().end() ? nullptr : &it->second;
}

void forget_cached_packages() { cache().clear(); }

} // namespace kelv
