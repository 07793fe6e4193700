#pragma once

// The overlays of an online race over the race screen: the online race's messages, name tags
// over the other players' cars, the standings, the notice while the players gather, the pause
// panel, the hint line after this player's finish and the list after this player left. They
// read the online race afresh at every draw and keep only the messages between frames.
//
// Bad input: labels past the standings, distances that are NaN or endless and `places`
// shorter than the standings draw no tag or rank those cars last; names from other machines
// are drawn without '{', '}' and control characters, so they never turn into prompts.
//
// Threads: the main thread only.

#include "game/net/net_race.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv {
class Ui;
}

namespace kelv::net {

// A name tag place the race screen projects for a car: its standing index, its screen point
// (UI units), its distance from the camera and whether it lies on the screen.
struct CarLabel {
    std::size_t car = 0;
    float x = 0;
    float y = 0;
    float depth = 0;
    bool visible = false;
};

class OnlineRaceUi {
public:
    using Label = CarLabel;
    struct Message {
        std::string text;
        double seconds = 0; // still to show
    };
    static constexpr std::size_t kMostMessages = 4;
    static constexpr double kMessageSeconds = 4.0;

    // Once a race frame: takes the race's pending messages, ages every message by `dt`
    // seconds (NaN or negative: 0) and keeps the four newest that still show. Null: nothing.
    void frame(NetRace* race, double dt);
    const std::vector<Message>& messages() const { return messages_; }

    // Drawing over the race screen (UI units, 360 high). While the race runs: the name tags,
    // the standings (`places`: each car's place by standing index) and the messages.
    void draw_race(torv::Ui& ui, const NetRace& race, std::span<const Label> labels, std::span<const int> places) const;
    // The notice before the start, drawn right after draw_race.
    static void draw_waiting(torv::Ui& ui, const NetRace& race);
    // The pause panel: `host` this machine hosts the lobby, `confirm` the player asked to leave.
    static void draw_pause(torv::Ui& ui, bool host, bool confirm);
    // The hint line once this player's car has finished.
    static void draw_results_hint(torv::Ui& ui, const NetRace& race, bool host);
    // After this player left the race: every car's finish time or state, then the hint line.
    static void draw_left(torv::Ui& ui, const NetRace& race, bool host);

private:
    std::vector<Message> messages_;
};

} // namespace kelv::net
