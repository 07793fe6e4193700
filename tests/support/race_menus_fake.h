#pragma once

// The menus a race talks to, as a recording fake: a game state of its own, the calls in
// order ("write_result", "finish_project", "finish", "start_quick_work <sequence>",
// "draw_pages <x> <scale>", "set_map_hook" or "clear_map_hook"), a Forelap switch and the map
// hook kept for the test to call. Header-only; the test links kelv_session.

#include "game/race/race_start.h"
#include "game/session/game_state.h"

#include <string>
#include <vector>

namespace kelv::test {

class RecordingRaceMenus final : public RaceMenus {
public:
    void write_result() override { calls.push_back("write_result"); }
    void finish_project() override {
        calls.push_back("finish_project");
        done = true;
    }
    menu::GameState& state() override { return game; }
    void finish() override {
        calls.push_back("finish");
        done = true;
    }
    bool finished() const override { return done; }
    bool is_forelap() override { return forelap; }
    void start_quick_work(menu::RaceRequest& request) override {
        calls.push_back("start_quick_work " + request.sequence);
        quick_requests.push_back(request);
    }
    void draw_pages(torv::Ui&, float x, float scale) override {
        calls.push_back("draw_pages " + std::to_string(x) + " " + std::to_string(scale));
    }
    void set_map_hook(MapHook given) override {
        calls.push_back(given ? "set_map_hook" : "clear_map_hook");
        hook = std::move(given);
    }

    menu::GameState game;
    std::vector<std::string> calls;
    std::vector<menu::RaceRequest> quick_requests;
    bool done = false;
    bool forelap = false;
    MapHook hook;
};

} // namespace kelv::test
