#pragma once

// The scripted online test screen: runs online races without menus, as KELV_ONLINE says.
// It hosts or joins (directly, or through the relay server with a lobby code passed in a code
// file), gets ready, lets the lobby start each race, pushes the race screen, and after the
// last race asks the App to quit. It stays at the bottom of the stack while races come and
// go; destroying it ends the lobby.
//
// KELV_ONLINE (default "host") is a list of items separated by ','; an item is a key and a
// value split at the first '=' (none: an empty value), both trimmed. Keys: host, join,
// server, codefile, name, port, players (at most 6, below 2 gives 1), races, course, laps (at
// most 99, below 2 gives 1), wear, boost, car, paint (0..255), tire (-1..12), asm, tcs, mt;
// others are ignored. Numbers are leading decimals, saturated to 32 bits. The name is cut to
// 16 bytes as every lobby name is.
//
// Statuses: "no online races on this disc"; "this disc has no car " + label (logged WARN
// "Online script: %s"); "hosting" or "joining"; a session's or lobby's error text (lobby
// errors and race screens that cannot be made are logged the same way); then
// "N players" with ", waiting for " + whom for a host.
//
// The code file: a host writes its session code as the whole file once; a guest reads at
// most 256 bytes of it every frame until it holds 8 bytes or more, then joins by its text
// trimmed.
//
// Threads: the main thread only.

#include "game/app/screen.h"
#include "game/online/online_script_text.h"
#include "game/race/flow/race_start.h"

#include <functional>
#include <string>

namespace kelv {

using RaceScreenMaker = std::function<ScreenPtr(App&, const RaceStart&)>;

class OnlineScript final : public Screen {
public:
    // Reads KELV_ONLINE and opens the lobby; `make_race` makes each race's screen (by
    // default make_race_screen).
    explicit OnlineScript(App& app, RaceScreenMaker make_race = {});
    ~OnlineScript() override;

    void update(App& app, double dt) override;
    void render(App& app, torv::Ui& ui) override;

    // Read by tests.
    const std::string& status() const { return status_; }
    const OnlineScriptSettings& settings() const { return settings_; }
    bool waiting_for_code() const { return waiting_code_; }
    bool race_running() const { return race_running_; }
    bool ready_sent() const { return ready_sent_; }
    bool code_written() const { return code_written_; }
    bool race_asked() const { return race_asked_; }
    int races_left() const { return races_left_; }

private:
    void opened(bool ok, const std::string& error);
    void start_race(App& app);
    void warn(const std::string& text);

    OnlineScriptSettings settings_;
    RaceScreenMaker make_race_;
    std::string status_;
    int races_left_ = 1;
    bool waiting_code_ = false;
    bool race_running_ = false;
    bool in_step_ = false;
    bool ready_sent_ = false;
    bool code_written_ = false;
    bool race_asked_ = false;
};

} // namespace kelv
