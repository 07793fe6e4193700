/*
 * Holds player records twice by id, as raw bytes to spot a change and decoded for reading, with
 * poll() as the engine: it drains session events, publishes the own record, reads the others' and,
 * on the host, trims the roster and starts a wanted race. The session's Load event turns the held
 * records into a race, which take_race() hands out; polling then rests until end_race(). begin()
 * has to come first, since poll() and publish() do nothing while the lobby is inactive. Changes
 * raise count_, which changed() compares with the value last seen.
 */
#include "game/net/lobby.h"

#include "engine/base/log.h"
#include "engine/net/session.h"
#include "game/net/version.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelv::net {

namespace {

// Lets member() return a reference even when no record is held.
const Member kDefaultMember{};

constexpr double kTwo32 = 4294967296.0;

} // namespace

Lobby::Lobby(torv::net::Session& session) : session_(session) {}

bool Lobby::in_session() const { return session_.socket().is_open() && (session_.hosting() || session_.own_id() >= 0); }

bool Lobby::is_host() const { return session_.hosting(); }

// A negative own id would wrap in the cast, -1 to 255, so publish() checks in_session() before
// storing anything under it.
std::uint8_t Lobby::my_id() const { return session_.hosting() ? 0 : static_cast<std::uint8_t>(session_.own_id()); }

bool Lobby::out_of_date() const { return session_.update_required.has_value(); }

int Lobby::roster_size() const { return static_cast<int>(session_.players().size()); }

const Member* Lobby::record_of(std::uint8_t id) const {
    const auto it = members_.find(id);
    return it == members_.end() ? nullptr : &it->second;
}

const Member& Lobby::host_record() const { return member(0); }

std::uint16_t Lobby::host_race_number() const { return heard(0) ? host_record().race_number : 1; }

int Lobby::roster_index(std::uint8_t id) const {
    for (std::size_t i = 0; i < session_.players().size(); ++i)
        if (session_.players()[i].id == id) return static_cast<int>(i);
    return -1;
}

// Clearing records_ makes the fresh record go out even if its bytes equal those last sent. active_
// has to be set before publish(), which returns without it.
void Lobby::begin(const std::string& name) {
    me_ = Member{};
    me_.account_name = name;
    members_.clear();
    records_.clear();
    problems_.clear();
    downloads_.clear();
    sync_floor_ = 0;
    wanted_race_.reset();
    race_.reset();
    error_.clear();
    loading_ = ended_ = racing_ = false;
    active_ = true;
    ++count_;
    publish();
}

// Leaves error_ alone, so a screen can still take the reason after the lobby has ended.
void Lobby::end() {
    if (session_.socket().is_open()) session_.close();
    members_.clear();
    records_.clear();
    wanted_race_.reset();
    race_.reset();
    loading_ = ended_ = racing_ = active_ = false;
    me_ = Member{};
}

void Lobby::change(const std::function<void(Member&)>& fn) {
    fn(me_);
    // Runs after any change while a car is chosen, not just a change of car, and before publish(),
    // so what the hook alters goes out in the same record.
    if (me_.car && car_changed) car_changed(*me_.car);
    publish();
}

void Lobby::publish() {
    if (!session_.socket().is_open() || !in_session() || !active_) return;
    std::vector<std::uint8_t> bytes = encode_member(me_, session_.hosting());
    if (bytes.size() > torv::net::kCarInfoMax) return;
    const std::uint8_t id = my_id();
    // poll() calls this each time, so an unchanged record stops here and is neither sent nor
    // counted as a change.
    if (const auto it = records_.find(id); it != records_.end() && it->second == bytes) return;
    session_.set_car_info(bytes);
    records_[id] = std::move(bytes);
    members_[id] = me_;
    ++count_;
}

void Lobby::refresh() {
    const int mine = session_.hosting() ? 0 : session_.own_id();
    for (const torv::net::Player& p : session_.players()) {
        if (p.id == mine) continue;
        const std::vector<std::uint8_t>* bytes = session_.car_info(p.id);
        if (!bytes) continue;
        if (const auto it = records_.find(p.id); it != records_.end() && it->second == *bytes) continue;
        // The bytes are kept even when decoding fails, so a bad record is not decoded again until
        // it changes. Its older decoded form is dropped, and the player then counts as not heard.
        records_[p.id] = *bytes;
        if (auto m = decode_member(*bytes))
            members_[p.id] = std::move(*m);
        else
            members_.erase(p.id);
        ++count_;
    }
}

void Lobby::fetch_packages() {
    if (!needs_package || !install_package) return;
    const int mine = session_.hosting() ? 0 : session_.own_id();
    for (const auto& [id, m] : members_) {
        if (id == mine || !m.car || m.car->package_digest.empty()) continue;
        const std::string& name = m.car->package_digest;
        if (downloads_.contains(name) || !needs_package(*m.car)) continue;
        // Creates an empty entry that marks the package as asked for. Entries stay until begin(),
        // so a package that failed is not requested again in this session.
        downloads_[name];
        session_.request_package(name, id);
    }
}

void Lobby::poll() {
    if (!active_ || racing_) return;
    const bool open = session_.socket().is_open();
    // Events are drained even when the socket is closed, so the reason for a lost connection
    // reaches error_ before the lobby is marked ended. The socket is tested again below because it
    // may have closed meanwhile.
    if (open) session_.poll();
    while (auto e = session_.next_event()) on_event(*e);
    if (!session_.socket().is_open()) {
        ended_ = true;
        return;
    }
    // Puts the own record into members_, where waiting_for() looks for it; refresh() skips the own
    // id.
    publish();
    refresh();
    fetch_packages();
    if (!session_.hosting()) return;
    while (session_.players().size() > kLobbyPlayers) {
        const std::uint8_t last = session_.players().back().id;
        session_.kick(last, "the session is full");
        // If the same player is still last, the kick has not shortened the roster yet; without
        // this break the loop would never end.
        if (!session_.players().empty() && session_.players().back().id == last) break;
    }
    // loading_ prevents a second load() while race_phase still reads 0. wanted_race_ stays set
    // until enter_sync(), end_race(), begin() or end() clears it.
    if (wanted_race_ && !loading_ && session_.race_phase == 0 && waiting_for().empty()) {
        // Starts from a copy of the current settings, so fields not assigned here keep their
        // values.
        torv::net::Settings s = session_.settings;
        s.race = *wanted_race_;
        s.laps = me_.laps;
        s.opt_flag_3 = me_.tire_damage;
        s.opt_value_1 = me_.ghost_ms;
        session_.set_settings(s);
        session_.load();
        loading_ = true;
    }
}

void Lobby::on_event(const torv::net::Event& e) {
    using torv::net::Event;
    switch (e.kind) {
    case Event::Joined:
        ++count_;
        // publish() does nothing until an id is held, so a record that begin() could not send goes
        // out here.
        publish();
        return;
    case Event::Error:
    case Event::Disconnected:
        error_ = refusal_text(e.text.empty() ? "The connection was lost." : e.text, out_of_date());
        ended_ = true;
        return;
    case Event::Roster:
        // Both maps drop players who left. A stale entry in records_ would make a newcomer with
        // the same id and equal bytes look unchanged, and so never be decoded.
        std::erase_if(members_, [&](const auto& m) { return roster_index(m.first) < 0; });
        std::erase_if(records_, [&](const auto& r) { return roster_index(r.first) < 0; });
        ++count_;
        return;
    case Event::PackageReady:
    case Event::PackageFailed: {
        std::string& entry = downloads_[e.text];
        if (e.kind == Event::PackageFailed) {
            entry = "its files did not come: " + e.text2;
        } else if (auto bytes = session_.take_package(e.text)) {
            // The first member whose car names this package supplies the car and owner for the
            // install. One install serves all who share the digest, and the bytes are moved away
            // by it, hence the break.
            for (const auto& [id, m] : members_) {
                if (!m.car || m.car->package_digest != e.text) continue;
                std::string owner = m.account_name;
                if (owner.empty())
                    if (const int i = roster_index(id); i >= 0) owner = session_.players()[i].name;
                entry = install_package ? install_package(e.text, std::move(*bytes), *m.car, owner) : std::string();
                break;
            }
        }
        // A car's check may come out differently once its package is installed, so cached results
        // are dropped.
        problems_.clear();
        ++count_;
        return;
    }
    case Event::Load:
        // Takes in the newest records first, since the grid is built from them and not from the
        // event.
        refresh();
        build_race(e);
        return;
    case Event::Lobby:
        loading_ = false;
        race_.reset();
        return;
    case Event::RaceRefused:
        error_ = refusal_text(e.text, out_of_date());
        loading_ = false;
        return;
    default:
        return;
    }
}

// Race rules come from the host's record, and cars follow the order of ids in the event. A player
// without a car is skipped, so later cars move up and an index in race.cars need not match one in
// e.bytes.
void Lobby::build_race(const torv::net::Event& e) {
    const Member& host = host_record();
    OnlineRace race;
    race.name = e.text2;
    race.laps = e.number > 0 ? e.number : host.laps;
    race.tire_damage = host.tire_damage;
    race.handicap = host.handicap;
    race.boost = host.boost;
    race.penalty = host.penalty;
    race.heavy = host.heavy;
    race.ghost_ms = host.ghost_ms;
    race.race_number = host.race_number;
    const std::uint8_t mine = my_id();
    for (const std::uint8_t id : e.bytes) {
        const Member* m = record_of(id);
        if (!m || !m->car) {
            torv::log_message(torv::LogLevel::Warn, "Online: player %u has no car", unsigned{id});
            continue;
        }
        const CarChoice& c = *m->car;
        RaceCar car;
        car.player = id;
        if (const int i = roster_index(id); i >= 0) car.name = name(i);
        car.car = c.label;
        car.paint = c.paint;
        if (c.tuned) {
            car.equipment = c.equipment;
            car.condition = c.garage_tail;
        }
        // When installed, the hook has the last word: its result replaces a tuned car's own
        // equipment, even when that result is empty.
        if (race_equipment) car.equipment = race_equipment(c, race.name);
        car.automatic = c.automatic;
        car.asm_on = c.asm_on;
        car.tcs_on = c.tcs_on;
        car.active_steering = c.active_steering;
        car.steering_assist = c.steering_assist;
        car.value = static_cast<std::int64_t>(c.digest);
        // The size before push_back is the index the own car is about to get.
        if (id == mine) race.local = race.cars.size();
        race.cars.push_back(std::move(car));
    }
    race_ = std::move(race);
}

// Empty means all are ready. The step must equal the host's race number, so a record left from an
// earlier race does not count: with the host at 4, a player still at step 3 is named. The own
// record is held to the same test.
std::string Lobby::waiting_for() {
    if (!in_session()) return "the connection";
    if (session_.players().size() < 2) return "another player";
    const std::uint16_t step = host_race_number();
    for (int i = 0; i < roster_size(); ++i) {
        const Member* m = record_of(session_.players()[i].id);
        if (!m || m->sequence < 8 || !m->car || m->sync_step != step) return name(i);
        if (std::string p = car_problem(i); !p.empty()) return name(i) + ": " + p;
    }
    return {};
}

std::string Lobby::car_problem(int i) {
    const Member* m = i >= 0 && i < roster_size() ? record_of(session_.players()[i].id) : nullptr;
    if (!m || !m->car || !car_check) return {};
    // The limits are not part of the cache key, so a change in them has to empty the cache.
    const LobbyLimits limits = host_record().limits;
    if (!(limits == host_limits_)) {
        problems_.clear();
        host_limits_ = limits;
    }
    const CarChoice& car = *m->car;
    if (!car.package_digest.empty()) {
        // Looked at before the cache because the progress text changes as bytes arrive. An install
        // error also takes precedence over the car check.
        if (const auto it = downloads_.find(car.package_digest); it != downloads_.end()) {
            if (!it->second.empty()) return it->second;
            if (const auto* in = session_.download(car.package_digest); in && !in->done)
                return "its files are on their way (" + std::to_string(in->received / 1024) + " of " +
                       std::to_string(in->total / 1024) + " KB)";
        }
    }
    torv::net::Writer key;
    write_choice(key, car);
    if (const auto it = problems_.find(key.data); it != problems_.end()) return it->second;
    if (problems_.size() > kProblemCacheMax) problems_.clear();
    std::string text = car_check(car, limits);
    problems_[std::move(key.data)] = text;
    return text;
}

void Lobby::enter_sync() {
    wanted_race_.reset();
    loading_ = false;
    // After race 3, take_race() leaves a floor of 4, so a guest who returns before the host's new
    // record arrives still enters step 4, not 3.
    const std::uint16_t step = std::max(host_race_number(), sync_floor_);
    me_.sync_step = step;
    // Falling back to 2 at most and dropping the car keeps waiting_for(), which wants at least 8,
    // from passing on the last race's choices.
    me_.sequence = std::min(me_.sequence, 2);
    me_.ready = 0;
    me_.car.reset();
    publish();
}

// False only while some player is behind the own step. Step 0 and missing records hold nobody up:
// at own step 4, others at 4 and 0 are synced, one at 3 is not.
bool Lobby::synced() const {
    if (!in_session() || session_.players().empty() || members_.empty()) return true;
    for (const torv::net::Player& p : session_.players()) {
        const Member* m = record_of(p.id);
        if (m && m->sync_step != 0 && m->sync_step < me_.sync_step) return false;
    }
    return true;
}

bool Lobby::menus_ended() const {
    const std::uint16_t step = host_race_number();
    for (const torv::net::Player& p : session_.players()) {
        const Member* m = record_of(p.id);
        // One player at the host's current race number is enough; 0 never matches.
        if (m && m->menu_end != 0 && m->menu_end == step) return true;
    }
    return false;
}

bool Lobby::all_connected() const {
    if (session_.players().empty() || members_.empty()) return false;
    int c = 0;
    std::uint32_t t = 0;
    for (const torv::net::Player& p : session_.players()) {
        const Member* m = record_of(p.id);
        if (!m) return false;
        c = std::max(c, m->client_count);
        t = std::max(t, m->time);
    }
    if (c < 1 || c > roster_size()) return false;
    const auto now = static_cast<std::uint32_t>(game_time());
    // The signed difference still works when the clock has wrapped past t: now 5 and t 4294967291
    // give 10, so the time has passed.
    return static_cast<std::int32_t>(now - t) > 0;
}

std::uint8_t Lobby::id_of(int i) const {
    if (i < 0 || i >= roster_size()) return 255;
    return session_.players()[i].id;
}

// The reference may point into members_, so don't hold it across calls that can erase or replace
// the record, such as poll() or end().
const Member& Lobby::member(int i) const {
    if (i < 0 || i >= roster_size()) return kDefaultMember;
    const Member* m = record_of(session_.players()[i].id);
    return m ? *m : kDefaultMember;
}

bool Lobby::heard(int i) const { return i >= 0 && i < roster_size() && record_of(session_.players()[i].id); }

int Lobby::my_index() const {
    const int i = roster_index(my_id());
    return i < 0 ? 0 : i;
}

std::string Lobby::base_name(int i) const {
    if (heard(i) && !member(i).account_name.empty()) return member(i).account_name;
    return i >= 0 && i < roster_size() ? session_.players()[i].name : std::string();
}

// Numbers repeated names by roster order: three players called Ann become "Ann", "Ann (2)" and
// "Ann (3)". Suffixes can shift when someone earlier leaves.
std::string Lobby::name(int i) const {
    std::string base = base_name(i);
    int k = 0;
    for (int j = 0; j < i && j < roster_size(); ++j)
        if (base_name(j) == base) ++k;
    if (k > 0) base += " (" + std::to_string(k + 1) + ")";
    return base;
}

int Lobby::style_count(const std::string& style) const {
    if (session_.players().empty()) return 0;
    // With no record held yet, the whole roster is taken to have the "play" style.
    if (members_.empty()) return style == "play" ? roster_size() : 0;
    int n = 0;
    for (int i = 0; i < roster_size(); ++i)
        if (member(i).style == style) ++n;
    return n;
}

std::int64_t Lobby::game_time() const {
    if (!in_session()) return 0;
    const double t = session_.now() + session_.clock_offset_ms();
    // Drops whole multiples of 2^32, so 4294967396 ms gives 100 and the time fits the 32-bit times
    // in the records.
    return static_cast<std::int64_t>(std::round(t - std::trunc(t / kTwo32) * kTwo32));
}

std::string Lobby::take_error() { return std::exchange(error_, std::string()); }

bool Lobby::changed() {
    const bool answer = count_ != seen_count_;
    seen_count_ = count_;
    return answer;
}

std::optional<std::string> Lobby::download_text(const std::string& name) const {
    const auto it = downloads_.find(name);
    if (it == downloads_.end()) return std::nullopt;
    return it->second;
}

std::optional<OnlineRace> Lobby::take_race() {
    if (!race_) return std::nullopt;
    racing_ = true;
    sync_floor_ = static_cast<std::uint16_t>(host_race_number() + 1);
    std::optional<OnlineRace> out = std::move(race_);
    // A moved-from optional still holds a value, so without this a second call would return an
    // emptied race.
    race_.reset();
    return out;
}

void Lobby::end_race() {
    racing_ = loading_ = false;
    wanted_race_.reset();
    race_.reset();
    if (!session_.socket().is_open()) {
        ended_ = true;
        return;
    }
    if (!session_.hosting()) return;
    if (session_.race_phase != 0) session_.lobby();
    // Goes from 65535 to 1 because 0 means "no step" in synced() and menus_ended(). change() also
    // publishes the number, which guests need for their next step.
    change([](Member& m) { m.race_number = m.race_number == 65535 ? 1 : static_cast<std::uint16_t>(m.race_number + 1); });
}

Lobby& lobby() {
    static Lobby the_lobby(torv::net::online());
    return the_lobby;
}

} // namespace kelv::net
