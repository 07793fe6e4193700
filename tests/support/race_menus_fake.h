#pragma once

// The menus a race talks to, as a recording fake: a game state of its own, the calls in
// order ("write_result", "finish_project", "finish", "start_quick_work <sequence>",
// "draw_pages <x> <scale>", "set_map_hook" or "clear_map_hook", "frame <pressed>", "note
// <text>", "start_project <name>", "set_film_request", "drop_film_request"), a Forelap switch
// and the map hook kept for the test to call; `frame_error` and `start_error`, when set, make
// the frame answer that error and the project start throw it; `project_done` answers
// project_finished (finish sets it). Header-only; the test links kelv_session.

#include "game/race/flow/race_start.h"
#include "engine/input/pad_state.h"
#include "engine/ui/menu_input.h"
#include "game/session/game_state.h"

#include <stdexcept>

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
        project_done = true;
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

    std::optional<std::string> frame(const torv::MenuInput& input, const torv::PadState&) override {
        calls.push_back("frame " + std::to_string(input.pressed));
        return frame_error;
    }
    void note(const std::string& text) override { calls.push_back("note " + text); }
    bool project_finished() const override { return project_done; }
    void start_project(const std::string& name) override {
        calls.push_back("start_project " + name);
        if (start_error) throw std::runtime_error(*start_error);
    }
    void set_film_request(std::shared_ptr<const FilmRequest> request) override {
        calls.push_back("set_film_request");
        film = std::move(request);
    }
    void drop_film_request() override {
        calls.push_back("drop_film_request");
        film.reset();
    }
    // The quick menu's: "fill_player_car <label>", "hide_guide_buttons", "end_guide".
    void fill_player_car(menu::QuickWork&, const std::string& label) override {
        calls.push_back("fill_player_car " + label);
    }
    void hide_guide_buttons() override { calls.push_back("hide_guide_buttons"); }
    bool end_guide() override {
        calls.push_back("end_guide");
        return guide_answer;
    }

    // Results: the results handed over, `finish_error` makes the booking throw, `prize` the
    // prize answered, `noted` the notes answered, `points` the points of places 0, 1, ...
    std::int64_t race_finished(const menu::RaceResult& result) override {
        calls.push_back("race_finished");
        results.push_back(result);
        if (finish_error) throw std::runtime_error(*finish_error);
        return prize;
    }
    std::vector<std::string> notes() const override { return noted; }
    std::int32_t points_for_place(std::int32_t place) override {
        return place >= 0 && static_cast<std::size_t>(place) < points.size() ? points[static_cast<std::size_t>(place)] : 0;
    }
    void play_list_next(bool leaving, bool stop) override {
        calls.push_back(std::string("play_list_next ") + (leaving ? "1" : "0") + " " + (stop ? "1" : "0"));
    }
    // Results menus and the next race: "next_license_test <code>", "complete_race_request",
    // "championship_grid_places <count>", "license_default_name", "set_license_default_name
    // <name>", "license_rank <method> <value>"; `next_test`, `completed` (course and car put
    // in), `grid_answer`, `default_name` and `rank` are what they answer.
    std::string next_license_test(const std::string& code) override {
        calls.push_back("next_license_test " + code);
        return next_test;
    }
    void complete_race_request(menu::RaceRequest& request) override {
        calls.push_back("complete_race_request");
        if (completed) {
            request.course_code = completed->first;
            request.car_code = completed->second;
        }
    }
    std::vector<std::int32_t>
    championship_grid_places(const std::vector<std::pair<std::string, std::optional<sim::Equipment>>>& entries) override {
        calls.push_back("championship_grid_places " + std::to_string(entries.size()));
        return grid_answer;
    }
    std::string license_default_name() override {
        calls.push_back("license_default_name");
        return default_name;
    }
    void set_license_default_name(const std::string& name) override {
        calls.push_back("set_license_default_name " + name);
    }
    std::int32_t license_rank(const std::string& method, std::int32_t value) override {
        calls.push_back("license_rank " + method + " " + std::to_string(value));
        return rank;
    }
    std::string next_test;
    std::optional<std::pair<std::string, std::string>> completed;
    std::vector<std::int32_t> grid_answer;
    std::string default_name;
    std::int32_t rank = -1;

    std::vector<menu::RaceResult> results;
    std::optional<std::string> finish_error;
    std::int64_t prize = 0;
    std::vector<std::string> noted;
    std::vector<std::int32_t> points;

    menu::GameState game;
    std::vector<std::string> calls;
    std::vector<menu::RaceRequest> quick_requests;
    bool done = false;
    bool forelap = false;
    MapHook hook;
    std::optional<std::string> frame_error;
    std::optional<std::string> start_error;
    bool project_done = false;
    std::shared_ptr<const FilmRequest> film;
    // What end_guide answers.
    bool guide_answer = false;
    // Drawing over the race: what fade_cover answers.
    float cover = 0.0f;
    float fade_cover() override { return cover; }
};

} // namespace kelv::test
