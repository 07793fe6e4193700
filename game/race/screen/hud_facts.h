#pragma once

// What the race's HUD shows that the race keeps for it: the mission, mode and tyre the screen
// sets, the notice text and its clock, the display option, the gear flash and the start
// throttle.
//
// Threads: the main thread only.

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

class HudFacts {
public:
    std::int32_t mission_number() const { return mission_number_; }
    const std::string& mode_name() const { return mode_name_; }
    std::int32_t shown_tire() const { return shown_tire_; }
    double hud_time() const { return hud_time_; }
    const std::string& hud_text() const { return hud_text_; }
    bool display_config() const { return display_config_; }
    bool start_throttle() const { return start_throttle_; }
    // Shows a notice text from now.
    void show_notice(std::string text) {
        hud_text_ = std::move(text);
        hud_time_ = 0;
    }
    // Ages a shown notice by dt seconds.
    void age_notice(double dt) {
        if (hud_time_ >= 0) hud_time_ += dt;
    }
    // Tests and the race screen set these.
    void set_display_config(bool value) { display_config_ = value; }
    void set_hud_text(std::string value) { hud_text_ = std::move(value); }
    void set_hud_time(double value) { hud_time_ = value; }
    void set_mission_number(std::int32_t value) { mission_number_ = value; }
    void set_mode_name(std::string value) { mode_name_ = std::move(value); }
    void set_shown_tire(std::int32_t value) { shown_tire_ = value; }
    void set_start_throttle(bool value) { start_throttle_ = value; }

private:
    friend class Race;
    std::int32_t mission_number_ = -1;
    std::string mode_name_ = "ARCADE_SINGLE_RACE";
    std::int32_t shown_tire_ = 4;
    double hud_time_ = -1;
    // The HUD's notice text, shown from `hud_time` 0.
    std::string hud_text_;
    // The option "race_display_config", copied by the race screen every frame.
    bool display_config_ = false;
    float gear_flash_ = 0;
    std::int32_t shown_gear_ = 1;
    bool start_throttle_ = false;
};

} // namespace kelv
