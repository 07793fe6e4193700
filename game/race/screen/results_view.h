#pragma once

// What the race screen shows of a finished run: the results movies and their player, the
// licence result pages, the phase of the results and the standing order shown, the movie's
// screen external and car icons, and the licence trophy with its model and clock.
//
// Threads: the main thread only.

#include "game/race/hud/race_hud.h"
#include "game/race/scenery/license_trophy.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

class ResultsView {
public:
    // A car icon an external asks for; drawn with the race world's icons.
    struct ResultIcon {
        std::int32_t car = -1;
        float x = 0;
        float y = 0;
        float alpha = 0;
        bool current = false;
    };

    const std::shared_ptr<const race::StrobeMovie>& results_movie() const { return results_movie_; }
    const std::shared_ptr<const race::StrobeMovie>& license_results_movie() const { return license_results_movie_; }
    const std::unique_ptr<race::StrobePlayer>& results_player() const { return results_player_; }
    bool license_pages() const { return license_pages_; }
    bool license_retry() const { return license_retry_; }
    bool results_closed() const { return results_closed_; }
    const std::string& license_holder() const { return license_holder_; }
    std::int32_t results_phase() const { return results_phase_; }
    const std::vector<std::uint64_t>& shown_order() const { return shown_order_; }
    std::int32_t trophy_kind() const { return trophy_kind_; }
    bool hud_canvas_set() const { return hud_canvas_set_; }
    const std::vector<ResultIcon>& result_icons() const { return result_icons_; }
    int trophy_asked() const { return trophy_asked_; }
    const std::shared_ptr<torv::render::GpuModel>& trophy_model() const { return trophy_model_; }
    const std::array<float, 4>& hud_canvas() const { return hud_canvas_; }
    const std::string& screen_external() const { return screen_external_; }
    const std::shared_ptr<const race::StrobeMovie>& results_player_movie() const { return results_player_movie_; }
    // Tests and the race screen set these.
    void set_hud_canvas_set(bool value) { hud_canvas_set_ = value; }
    void set_license_holder(std::string value) { license_holder_ = std::move(value); }
    void set_license_pages(bool value) { license_pages_ = value; }
    void set_results_movie(std::shared_ptr<const race::StrobeMovie> value) { results_movie_ = std::move(value); }
    void set_results_movie_read(bool value) { results_movie_read_ = value; }
    void set_results_phase(std::int32_t value) { results_phase_ = value; }
    void set_results_player(std::unique_ptr<race::StrobePlayer> value) { results_player_ = std::move(value); }
    void set_results_player_movie(std::shared_ptr<const race::StrobeMovie> value) {
        results_player_movie_ = std::move(value);
    }
    void set_shown_order(std::vector<std::uint64_t> value) { shown_order_ = std::move(value); }

private:
    friend class RaceScreen;
    std::shared_ptr<const race::StrobeMovie> results_movie_;
    std::shared_ptr<const race::StrobeMovie> license_results_movie_;
    std::unique_ptr<race::StrobePlayer> results_player_;
    bool results_movie_read_ = false;
    bool license_movie_read_ = false;
    bool license_pages_ = false;
    bool license_retry_ = false;
    bool results_closed_ = false;
    std::string license_holder_;
    // 0 race results, 1 points display, 2 points adding, 3 ranking.
    std::int32_t results_phase_ = 0;
    std::vector<std::uint64_t> shown_order_;
    // The drawing values the results reset: the trophy's kind and whether the screen
    // external places the licence-end view.
    std::int32_t trophy_kind_ = -1;
    bool hud_canvas_set_ = true;
    std::vector<ResultIcon> result_icons_;
    // How many times the frame's externals asked for the trophy, and where.
    int trophy_asked_ = 0;
    std::vector<RaceHud::MovieExternal> trophy_places_;
    std::shared_ptr<torv::render::GpuModel> trophy_model_;
    race::LicenseTrophy trophy_;
    float trophy_opacity_ = 1.0f;
    std::uint64_t trophy_clock_ = 0;
    // x, y, scale and opacity of the results movie's screen external, and its name.
    std::array<float, 4> hud_canvas_{320, 240, 2.1333334f, 1};
    std::string screen_external_ = "_EXT";
    // The movie the results player plays.
    std::shared_ptr<const race::StrobeMovie> results_player_movie_;
};

} // namespace kelv
