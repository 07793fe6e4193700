// The race world's per-car accessors that the race uses around the simulation step, and the
// online tyre-change prediction.

#include "game/race/world/race_world.h"

#include "engine/vfs/vfs.h"
#include "game/db/spec_db.h"
#include "game/sim/ai/pit_stops.h"

#include <limits>

namespace kelv {

namespace {

// Both lists are checked because the callers index extras while the car count comes from sim_cars,
// and the two can differ in length. A null session counts as having no cars.
bool session_car(const sim::Session* session, std::size_t car) {
    return session && car < session->sim_cars.size() && car < session->extras.size();
}

} // namespace

// Packs the event into one word: flag from bit 0, kind from bit 8, payload from bit 32. Flag 1,
// kind 2 and payload 3 give 0x300000201.
std::uint64_t pit_event_bits(const RaceWorld::PitEvent& event) {
    return std::uint64_t{event.flag} | std::uint64_t{event.kind} << 8 | std::uint64_t{event.payload} << 32;
}

void RaceWorld::set_back_crossings(std::size_t car, std::uint8_t value) {
    if (!session) return;
    const std::size_t count = session->sim_cars.size();
    if (car >= count) return;
    // The list grows on first use to one entry per car, with zero for cars not yet set, and is
    // never shortened here.
    if (session->back_crossings.size() < count) session->back_crossings.resize(count, 0);
    session->back_crossings[car] = value;
}

// With a session and a simulated car, the simulation's own flag decides. Otherwise a positive
// stored rolling speed does.
bool RaceWorld::rolling(std::size_t car) const {
    if (session && simulation && car < simulation->cars().size()) return simulation->cars()[car].computer_driven != 0;
    return car < rolling_speeds.size() && rolling_speeds[car] > 0;
}

bool RaceWorld::release_start(std::size_t car) {
    // The field is asked first, so a refusal returns before the simulation or the stored speed has
    // changed.
    if (session && field && rolling(car) && !field->release_rolling(car)) return false;
    if (simulation && rolling(car) && car <= static_cast<std::size_t>(std::numeric_limits<int>::max()))
        simulation->release_start(static_cast<int>(car));
    // Cleared last, because rolling() can fall back on this speed and the check above would then
    // skip the simulation's release.
    if (car < rolling_speeds.size()) rolling_speeds[car] = 0;
    return true;
}

bool RaceWorld::finish_car(std::size_t car, int value, bool flag) {
    if (!field || !session || computer_drives_player) return false;
    field->finish(car, value, flag);
    // Car 3 on an empty list makes four entries, the first three still false.
    if (finished_cars.size() <= car) finished_cars.resize(car + 1, false);
    finished_cars[car] = true;
    return true;
}

float RaceWorld::fuel(std::size_t car) const {
    if (!session_car(session.get(), car)) return 0.0f;
    return torv::ee::to_host(session->extras[car].drive.fuel.fuel);
}

float RaceWorld::tank(std::size_t car) const {
    if (!session_car(session.get(), car)) return 0.0f;
    return torv::ee::to_host(session->extras[car].drive.fuel.tank);
}

// Without a program, database or disc the result is a default-constructed prediction. A missing
// vfs alone doesn't prevent one: each read then yields nullopt.
RaceWorld::TireChangePrediction RaceWorld::prediction_tire_change() const {
    db::SpecDb* db = sources.db;
    Disc* disc = sources.disc;
    if (!program || !db || !disc) return {};
    torv::Vfs* vfs = sources.vfs;
    net::TireChange change = net::tire_change_on(*db, *program, [vfs](const std::string& path) {
        return vfs ? vfs->read(path) : std::nullopt;
    });
    // The program stays alive as long as the callable.
    return [shared = program, change = std::move(change)](sim::Session& remote, net::RemoteCar& car) {
        change(remote, car);
    };
}

} // namespace kelv
