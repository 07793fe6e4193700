/*
 * Prepares the lobby for the disc in use and holds the small process-wide state this needs: the
 * loaded program, the car checker made from it and the power unit. online_setup() may be called
 * again at any time, and rebuilds only what a changed disc or database makes stale before it
 * points the lobby's hooks at the current checker. The remaining functions turn a lobby race into
 * a race start, format power figures and write the lobby code.
 */
#include "game/online/online_setup.h"

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/net/session.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/disc/disc.h"
#include "game/net/lobby.h"
#include "game/net/online_disc.h"
#include "game/net/online_race.h"
#include "game/net/version.h"
#include "game/online/online_mod_cars.h"
#include "game/race/flow/race_start.h"
#include "game/session/game_state.h"
#include "game/sim/session.h"

#include <cmath>
#include <cstdlib>
#include <span>
#include <exception>

namespace kelv {

namespace {

ProgramLoader& loader() {
    static ProgramLoader load;
    return load;
}

// The bars keep neighbouring fields apart, so "1" and "23" do not give the same id as "12" and
// "3".
std::string disc_identifier(const DiscInfo& info) {
    return info.serial + "|" + info.version + "|" + info.files_digest + "|" + info.key;
}

bool identifies_release(const sim::Program& program) { return program.full_game && program.release_known; }

} // namespace

// Only the first character counts: unset, empty and anything starting with '0' mean no.
bool loopback_wanted() {
    const char* v = std::getenv("KELV_NET_LOOPBACK");
    return v && v[0] != '\0' && v[0] != '0';
}

OnlineDisc& online_disc_state() {
    static OnlineDisc state;
    return state;
}

PowerUnit& power_unit() {
    static PowerUnit unit;
    return unit;
}

void set_program_loader(ProgramLoader load) { loader() = std::move(load); }
void reset_online_disc() { online_disc_state() = OnlineDisc{}; }
void reset_power_unit() { power_unit() = PowerUnit{}; }

// False means that online play is not possible with this disc, database or program. It runs again
// after a mod install, when the database may be another one while the disc is the same.
bool online_setup(App& app) {
    Disc* disc = app.disc();
    db::SpecDb* database = app.db();
    torv::Vfs* vfs = app.vfs();
    if (!disc || !database || !vfs) return false;
    const std::optional<torv::net::OnlineDisc> identity = net::online_disc(disc->disc_info);
    if (!identity) return false;
    net::Lobby& lobby = net::lobby();

    OnlineDisc& state = online_disc_state();
    const std::string id = disc_identifier(disc->disc_info);
    if (state.disc_id != id || state.database != database || !state.car_checker) {
        // The old checker goes first, as it was made from the program and database that are
        // replaced below.
        state.car_checker.reset();
        if (state.disc_id != id) {
            try {
                state.program = loader() ? loader()(*disc) : sim::Program::load(*disc);
            } catch (const std::exception& e) {
                torv::log_message(torv::LogLevel::Warn, "Online: the program: %s", e.what());
                // The id is stored after a failed load too, so the same disc is not loaded again
                // at each call; another disc or reset_online_disc() brings a new attempt.
                state.program = sim::Program{};
            }
        }
        state.disc_id = id;
        state.database = database;
        // Without a known release of the full game there is no checker, and the setup ends with
        // false below.
        if (identifies_release(state.program))
            state.car_checker = std::make_unique<net::CarBuilder>(
                *database, state.program, [vfs](const std::string& path) { return vfs->read(path); });
    }
    if (!state.car_checker) return false;

    if (loopback_wanted()) torv::net::Session::set_advertise_lan(false);
    torv::net::Session& session = lobby.session();
    session.disc = *identity;
    net::name_the_game(session);

    // Unlike the package hooks, these are assigned on every successful call, because they hold a
    // plain pointer to the checker and must follow it when it is rebuilt.
    const net::CarBuilder* checker = state.car_checker.get();
    lobby.digest_hook = [checker](const net::CarChoice& choice) { return checker->digest(choice); };
    lobby.car_check = [checker](const net::CarChoice& choice, const net::LobbyLimits& limits) {
        // Read at check time, so a unit taken over later shows in the next message without a new
        // setup.
        const PowerUnit& unit = power_unit();
        return net::limits_problem(*checker, choice, limits, unit.factor, unit.text);
    };
    lobby.race_equipment = [checker, database](const net::CarChoice& choice, const std::string& race) {
        const std::optional<sim::CourseRow> row = sim::course_row(*database, race);
        // A race without a course row is treated as kind 0.
        return checker->raced(choice, row ? row->kind : 0, nullptr);
    };
    // The callback runs this whole setup again after an install, so that the checker is built on
    // the rescanned database.
    online_mod_cars(app, lobby, [](App& again) { online_setup(again); });
    return true;
}

void take_power_unit(const menu::GameState& state) {
    auto [factor, text] = state.power_unit();
    power_unit() = PowerUnit{factor, text.empty() ? std::string("PS") : std::move(text)};
}

// Adding 0.5 before the cut to a whole number rounds to the nearest for powers from 0 up: 281 with
// a factor of 0.5 gives 140.5, then 141.
std::string power_text(int power) {
    const PowerUnit& unit = power_unit();
    const float shown = std::fmaf(static_cast<float>(power), unit.factor, 0.5f);
    return std::to_string(static_cast<long long>(shown)) + " " + unit.text;
}

// The local car comes from the race itself when race.local is a valid index; with two cars, 1
// takes the second and 2 falls back to the given car and paint.
RaceStart online_race_start(net::OnlineRace race, const std::string& car, int paint) {
    RaceStart start;
    start.course = race.name;
    if (race.local < race.cars.size()) {
        start.car = race.cars[race.local].car;
        start.paint = race.cars[race.local].paint;
    } else {
        start.car = car;
        start.paint = paint;
    }
    start.cars = static_cast<std::int32_t>(race.cars.size());
    start.laps = race.laps;
    // The move stays last, since the lines above still read the race.
    start.online_race = std::make_shared<const net::OnlineRace>(std::move(race));
    return start;
}

// False also means "not yet": a host without a code can call again later. True is returned only
// when the file was written.
bool write_lobby_code(const std::string& path, const torv::net::Session& session) {
    if (path.empty() || !session.hosting() || session.relay.code.empty()) return false;
    return torv::write_host_file(path, std::span(reinterpret_cast<const std::uint8_t*>(session.relay.code.data()), session.relay.code.size()));
}

} // namespace kelv
