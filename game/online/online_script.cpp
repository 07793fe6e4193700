/*
 * Drives online races from a script, one small step per frame. The constructor reads the settings,
 * checks the car and opens a session, or leaves a relay guest waiting for its code file. After
 * that update() polls the lobby, enters the sync step, sends the car once the lobby is synced,
 * asks for the race when hosting, and pushes the race screen when the lobby hands one over. The
 * flags in_step_ and ready_sent_ keep the one-time steps of a round from repeating and are set
 * afresh after each race. The lobby is the process-wide one, so the destructor ends it.
 */
#include "game/online/online_script.h"

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/base/text.h"
#include "engine/net/session.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/net/lobby.h"
#include "game/net/online_race.h"
#include "game/net/version.h"
#include "game/online/connect_screen.h"
#include "game/online/online_setup.h"
#include "game/race/screen/race_start_screen.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace kelv {

namespace {

constexpr torv::Color kStatusColour = 0xFFEBE6E6u;

// ghost_ms is written after put_rules so that this value stands, and it is clamped to fit 16 bits:
// 70000 becomes 65535 instead of wrapping to 4464.
void set_rules(net::Member& me, const menu::BattleRules& rules) {
    menu::put_rules(me, rules);
    me.ghost_ms = static_cast<std::uint16_t>(std::clamp(rules.ghost_ms, 0, 0xFFFF));
}

} // namespace

OnlineScript::OnlineScript(App& app, RaceScreenMaker make_race) : make_race_(std::move(make_race)) {
    const char* env = SDL_getenv("KELV_ONLINE");
    settings_ = parse_online_script(env ? std::optional<std::string_view>(env) : std::nullopt);
    races_left_ = settings_.races;
    if (!make_race_) make_race_ = [](App& a, const RaceStart& start) { return make_race_screen(a, start); };

    // The setup must come before the digest, since it installs the digest_hook used below.
    if (!online_setup(app)) {
        status_ = "no online races on this disc";
        return;
    }
    net::Lobby& lobby = net::lobby();
    // A digest of 0, also used when there is no hook, means the car cannot be raced here; the
    // session is then not opened.
    settings_.car.digest = lobby.digest_hook ? lobby.digest_hook(settings_.car) : 0;
    if (settings_.car.digest == 0) {
        status_ = "this disc has no car " + settings_.car.label;
        warn(status_);
        return;
    }

    torv::net::Session& session = lobby.session();
    const std::string& name = settings_.name;
    std::string error;
    bool ok = false;
    if (settings_.host && settings_.server.empty()) {
        ok = host_lan(session, settings_.port, name, &error);
    } else if (settings_.host) {
        ok = session.host_via(settings_.server, name, "", 0, &error);
    } else if (!settings_.server.empty()) {
        // A guest on a relay server cannot join yet, as it needs the host's code; update() opens
        // the session once the code file can be read.
        waiting_code_ = true;
        return;
    } else {
        std::string address = settings_.join;
        // The port setting is added only to an address without one: "pc" becomes "pc:47634" by
        // default, while "pc:5000" stays as it is.
        if (address.find(':') == std::string::npos) address += ":" + std::to_string(settings_.port);
        ok = session.join(address, name, "", 0, &error);
    }
    opened(ok, error);
    if (ok) status_ = settings_.host ? "hosting" : "joining";
}

OnlineScript::~OnlineScript() { net::lobby().end(); }

// Shared by the direct openings and the join by code. The lobby begins only on an open session,
// and the rules are put in after begin() so that they belong to the member it sets up.
void OnlineScript::opened(bool ok, const std::string& error) {
    if (!ok) {
        status_ = error;
        return;
    }
    net::Lobby& lobby = net::lobby();
    lobby.begin(settings_.name);
    lobby.change([this](net::Member& me) { set_rules(me, settings_.rules); });
}

void OnlineScript::warn(const std::string& text) {
    torv::log_message(torv::LogLevel::Warn, "Online script: %s", text.c_str());
}

void OnlineScript::update(App& app, double) {
    net::Lobby& lobby = net::lobby();
    torv::net::Session& session = lobby.session();
    if (waiting_code_) {
        const auto bytes = torv::read_host_file_start(settings_.code_file, kCodeFileRead);
        const std::optional<std::string> code = bytes ? code_in_file(*bytes) : std::nullopt;
        // A missing or still too short file is no error; the next frame reads it again.
        if (!code) return;
        // Cleared before the join, so a failed join is not repeated and its error stays as the
        // status.
        waiting_code_ = false;
        std::string error;
        const bool ok = session.join_code(settings_.server, *code, settings_.name, "", 0, &error);
        opened(ok, error);
        return;
    }
    // The flag is set when a race screen is pushed, so running here again with it set means that
    // screen has gone. With races=2 the count falls to 1 and a new round starts, then to 0 and the
    // App quits; races=0 still runs one race.
    if (race_running_) {
        race_running_ = false;
        lobby.end_race();
        if (--races_left_ <= 0) {
            app.request_quit();
            return;
        }
        lobby.enter_sync();
        in_step_ = true;
        ready_sent_ = false;
    }

    lobby.poll();
    if (std::string error = lobby.take_error(); !error.empty()) {
        status_ = error;
        warn(error);
    }
    // Nothing below makes sense before the session is open and this machine is either the host or
    // a guest with an id of 0 or more.
    if (!session.socket().is_open() || !(session.hosting() || session.own_id() >= 0)) return;

    // write_lobby_code() gives false while there is no code yet, so the host tries again each
    // frame until the file is written.
    if (settings_.host && !code_written_) code_written_ = write_lobby_code(settings_.code_file, session);
    if (!in_step_) {
        lobby.enter_sync();
        in_step_ = true;
    }
    // Sent once a round and only after the sync, so that the car goes out with the round that is
    // about to start.
    if (lobby.synced() && !ready_sent_) {
        lobby.change([this](net::Member& me) {
            me.car = settings_.car;
            me.sequence = 8;
            set_rules(me, settings_.rules);
        });
        ready_sent_ = true;
    }
    // The request is repeated on each frame with enough players; race_asked_ only records that it
    // was made.
    if (settings_.host && session.players().size() >= static_cast<std::size_t>(settings_.players)) {
        lobby.want_race(settings_.course);
        race_asked_ = true;
    }
    status_ = std::to_string(session.players().size()) + " players";
    if (settings_.host) status_ += ", waiting for " + lobby.waiting_for();
    start_race(app);
}

// Does nothing until the lobby has a race to hand over. A maker that throws and one that returns
// null end the same way, and race_running_ is set only for a screen really pushed, so only such
// races are counted in update().
void OnlineScript::start_race(App& app) {
    net::Lobby& lobby = net::lobby();
    std::optional<net::OnlineRace> race = lobby.take_race();
    if (!race) return;
    const RaceStart start = online_race_start(std::move(*race), settings_.car.label, settings_.car.paint);
    ScreenPtr screen;
    try {
        screen = make_race_(app, start);
    } catch (const std::exception& e) {
        status_ = e.what();
        warn(status_);
    }
    if (!screen) {
        // Counted as no race: the lobby goes back between races and the screen keeps polling.
        lobby.end_race();
        return;
    }
    race_running_ = true;
    app.push(std::move(screen));
}

void OnlineScript::render(App&, torv::Ui& ui) {
    ui.header("ONLINE", settings_.host ? "host" : "guest");
    ui.text(24, 60, status_, kStatusColour);
}

} // namespace kelv
