#pragma once

// The overlays of an online race over the race screen; its frame follows the online race.
//
// Threads: the main thread only.

#include "game/net/net_race.h"

#include <span>

namespace torv {
class Ui;
}
namespace kelv::race {
struct CarLabel;
}

namespace kelv::net {

class OnlineRaceUi {
public:
    // One frame of the overlays (nothing without an online race).
    void frame(const NetRace* race, double dt);
    double shown_seconds() const { return shown_; }

    // Drawing over the race screen (logical units of the Ui, 360 high). The pause panel: `host`
    // this machine hosts the lobby, `confirm` the player asked to leave.
    static void draw_pause(torv::Ui& ui, bool host, bool confirm);
    // The hint line once this player's car has finished.
    static void draw_results_hint(torv::Ui& ui, const NetRace& race, bool host);
    // After this player left the race: the online race keeps no standings yet, so only the
    // hint line.
    static void draw_left(torv::Ui& ui, const NetRace& race, bool host);
    // The name tags, standings and messages, and the notice before the start: the online race
    // keeps no standings, messages or phases yet, so they draw nothing.
    static void draw_race(torv::Ui& ui, const NetRace& race, std::span<const race::CarLabel> labels,
                          std::span<const int> places);
    static void draw_waiting(torv::Ui& ui, const NetRace& race);

private:
    double shown_ = 0;
};

} // namespace kelv::net
