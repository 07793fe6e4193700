#include "game/net/online_race_ui.h"

#include "engine/ui/ui.h"

#include <cmath>
#include <string>

namespace kelv::net {
namespace {

constexpr torv::Color kLight = torv::colors::kText;
constexpr torv::Color kGrey = torv::colors::kDim;
constexpr torv::Color kAmber = torv::colors::kAccent;
constexpr torv::Color kPanel = torv::rgba(12, 14, 20, 225);
constexpr torv::Color kEdge = torv::colors::kOutline;
constexpr torv::Color kBar = torv::rgba(0, 0, 0, 170);

} // namespace

void OnlineRaceUi::frame(const NetRace* race, double dt) {
    if (race && std::isfinite(dt) && dt > 0) shown_ += dt;
}

void OnlineRaceUi::draw_pause(torv::Ui& ui, bool host, bool confirm) {
    const float x = (ui.width - 340.0f) * 0.5f;
    ui.fill_round(x, 130, 340, 84, 6, kPanel);
    ui.frame_round(x, 130, 340, 84, 6, 1, kEdge);
    ui.text_center(140, "The race goes on", kAmber);
    if (confirm) {
        ui.text_center(160, host ? "Leave the race? The others race on; the lobby stays." : "Leave the race? The lobby stays.",
                       kLight);
        ui.text_center(188, torv::Ui::expand_prompts("{Cross}: leave   {Triangle}: race on"), kGrey);
    } else {
        ui.text_center(160, "It stops for nobody: the car rolls on without you.", kGrey);
        ui.text_center(188, torv::Ui::expand_prompts("{Start}: race on   {Square}: leave the race"), kGrey);
    }
}

void OnlineRaceUi::draw_results_hint(torv::Ui& ui, const NetRace& race, bool host) {
    std::string line;
    if (race.connection_lost) {
        line = "The connection was lost.   {Cross}: back to the menus";
    } else if (race.all_done()) {
        line = host ? "{Cross}: everyone back to the lobby"
                    : "The host takes everyone back to the lobby.   {Cross}: wait in the menus";
    } else {
        line = "Still racing: ";
        bool first = true;
        for (std::size_t i = 0; i < race.cars.size(); ++i) {
            // The local player's own car has no record.
            if (!race.cars[i] || race.car_is_done(i)) continue;
            if (!first) line += ", ";
            line += race.cars[i]->name;
            first = false;
        }
        line += host ? "   {Square}: end the race now" : "   {Cross}: wait in the menus";
    }
    ui.fill(0, 342, ui.width, 18, kBar);
    ui.text_center(346, torv::Ui::expand_prompts(line), kLight);
}

void OnlineRaceUi::draw_left(torv::Ui& ui, const NetRace& race, bool host) { draw_results_hint(ui, race, host); }

void OnlineRaceUi::draw_race(torv::Ui&, const NetRace&, std::span<const race::CarLabel>, std::span<const int>) {}

void OnlineRaceUi::draw_waiting(torv::Ui&, const NetRace&) {}

} // namespace kelv::net
