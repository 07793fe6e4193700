#pragma once

// The game's view of an online session while the disc's race menus run on every machine: it
// publishes this player's member record as the session's car info, keeps every other
// player's record, answers the menus' network natives (names, counts, styles, the shared game
// time, the synchronised menu steps), tells whom the host still waits for, checks every car
// through hooks the online screens install (with a cache of at most 65 results), fetches the
// mod-car packages that are missing, and turns the session's Load event into the race the
// race screen takes.
//
// Players are roster indexes (the host first); a player whose record is not held answers
// with the default Member. A record that fails to decode counts as not held; a record over
// 1,024 bytes is never published. The host keeps at most 6 players, kicking the rest with
// "the session is full". Texts for the screens: "the connection", "another player", a name
// with ": " and a car problem, "its files are on their way (N of M KB)", "its files did not
// come: " + reason, the refusal sentences ("The connection was lost." when no reason came).
// Logs WARN "Online: player %u has no car" for a grid entry without a car.
//
// Threads: the main thread, like the session calls it makes.

#include "game/net/car_choice.h"
#include "game/net/member.h"
#include "game/net/online_race.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace torv::net {
class Session;
struct Event;
} // namespace torv::net

namespace kelv::net {

inline constexpr std::size_t kLobbyPlayers = 6;
inline constexpr std::size_t kProblemCacheMax = 64; // emptied when it holds more

class Lobby {
public:
    explicit Lobby(torv::net::Session& session);
    Lobby(const Lobby&) = delete;
    Lobby& operator=(const Lobby&) = delete;

    // Installed by the online screens; an empty hook is skipped.
    std::function<std::uint64_t(const CarChoice&)> digest_hook; // not called here
    std::function<std::string(const CarChoice&, const LobbyLimits&)> car_check;
    std::function<std::optional<sim::Equipment>(const CarChoice&, const std::string& race)> race_equipment;
    std::function<void(CarChoice&)> car_changed;
    std::function<bool(const CarChoice&)> needs_package;
    std::function<std::string(const std::string& name, std::vector<std::uint8_t> bytes, const CarChoice&,
                              const std::string& owner)>
        install_package;

    torv::net::Session& session() const { return session_; }
    // The socket is open and this side hosts or holds an id.
    bool in_session() const;
    bool is_host() const;

    void begin(const std::string& name);
    void end();
    void change(const std::function<void(Member&)>& fn);
    void poll();

    void want_race(const std::string& race) { wanted_race_ = race; }
    std::optional<OnlineRace> take_race();
    void end_race();

    void enter_sync();
    bool synced() const;
    bool menus_ended() const;
    bool all_connected() const;

    std::string waiting_for();
    std::string car_problem(int i);

    std::uint8_t id_of(int i) const;
    const Member& member(int i) const;
    bool heard(int i) const;
    int my_index() const;
    int roster_size() const;
    std::string name(int i) const;
    int style_count(const std::string& style) const;
    std::int64_t game_time() const;

    std::string take_error();
    bool changed();

    const Member& me() const { return me_; }
    bool active() const { return active_; }
    bool ended() const { return ended_; }
    bool racing() const { return racing_; }
    bool loading() const { return loading_; }
    std::size_t cached_problems() const { return problems_.size(); }
    // The package's text: empty while waiting or after success; none when never asked for.
    std::optional<std::string> download_text(const std::string& name) const;

private:
    void publish();
    void refresh();
    void fetch_packages();
    void on_event(const torv::net::Event& e);
    void build_race(const torv::net::Event& e);
    const Member* record_of(std::uint8_t id) const;
    const Member& host_record() const;
    std::uint16_t host_race_number() const;
    std::string base_name(int i) const;
    int roster_index(std::uint8_t id) const;
    std::uint8_t my_id() const;
    bool out_of_date() const;

    torv::net::Session& session_;
    Member me_;
    std::map<std::uint8_t, Member> members_;
    std::map<std::uint8_t, std::vector<std::uint8_t>> records_;
    std::optional<std::string> wanted_race_;
    std::optional<OnlineRace> race_;
    std::string error_;
    std::map<std::vector<std::uint8_t>, std::string> problems_;
    std::map<std::string, std::string> downloads_;
    LobbyLimits host_limits_;
    std::uint64_t count_ = 0;
    std::uint64_t seen_count_ = 0;
    std::uint16_t sync_floor_ = 0;
    bool active_ = false;
    bool ended_ = false;
    bool racing_ = false;
    bool loading_ = false;
};

// The program's lobby, over torv::net::online(); made on first use.
Lobby& lobby();

} // namespace kelv::net
