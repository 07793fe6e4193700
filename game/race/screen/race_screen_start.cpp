// The race screen's start: the start rules of the run, the race, the HUD and its words, and
// the driving choices and names of the run.

#include "engine/base/log.h"
#include "engine/net/session.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/input/port_config.h"
#include "game/net/version.h"
#include "game/race/flow/race_grid.h"
#include "game/race/flow/race_mode.h"
#include "game/race/screen/race_session.h"
#include "game/race/world/race_world.h"
#include "game/race/sources/world_sources.h"
#include "game/session/game_state.h"
#include "game/session/quick_work.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace kelv {

namespace {

// Left as the start note when the App has no GPU.
constexpr const char* kNo3d = "3D drawing is not available on this system.";

} // namespace

// Without menus the label is empty, so the mode then follows from the sequence alone.
std::pair<std::string, std::int32_t> RaceScreen::race_mode() const {
    const std::string label = menus_ ? menus_->state().race_request.race_code : std::string();
    return race::race_mode(sequence_, label);
}

std::string RaceScreen::license_title() const {
    if (!menus_) return "License";
    return race::license_title(menus_->state().race_request.race_code);
}

// Starts from the setup's choice and overwrites the gearbox, the two aids, the steering fields and
// the wheel's values. The sequence decides which source is asked: the race request, the quick work
// or the saved settings. Without menus the setup's choice comes back unchanged.
PlayerChoice RaceScreen::player_choice(bool initial) const {
    if (!menus_) return setup_.choice;
    const menu::GameState& state = menus_->state();
    const menu::GameSettings settings = menu::settings_from(state.options);
    // The member is mutable: this const method also refreshes the stored controller ports, and the
    // wheel's values below are read from them.
    controllers_ = settings.controllers;
    const menu::RaceRequest& asked = state.race_request;
    const bool forelap = app_.db() && app_.db()->forelap();
    const std::string& seq = sequence_;
    const bool arcade = seq == "time_trial" || seq == "single_race";
    PlayerChoice choice = setup_.choice;
    bool automatic = true;
    bool asm_on = true;
    bool tcs_on = true;
    // Tested before the arcade branches, so a Forelap single race reads the request on the first
    // call and on later ones too. TCS keeps its default of on.
    if (seq == "single_race" && forelap) {
        automatic = asked.manual == 0;
        asm_on = asked.assist_type != 0;
    } else if (initial && arcade) {
        // While the screen is made the request decides. ASM brings TCS with it: assist_asm 1 with
        // assist_tcs 0 turns both on, while 0 with 1 turns on TCS alone.
        automatic = asked.manual == 0;
        asm_on = asked.assist_asm != 0;
        tcs_on = asked.assist_asm != 0 || asked.assist_tcs != 0;
    } else if (arcade) {
        // Later calls follow the Quick Tune values. Assist 0 turns both aids off, 1 leaves TCS
        // alone and 2 gives both. Without a quick work both values read 0, which means automatic
        // gears and no aids.
        const std::shared_ptr<menu::QuickWork> work = menu::quick_work(menus_->state());
        const std::int32_t transmission = work ? work->get("QuickTuneTransmission") : 0;
        const std::int32_t assist = work ? work->get("QuickTuneDrivingAssist") : 0;
        automatic = transmission == 0;
        asm_on = assist == 2;
        tcs_on = assist == 1 || assist == 2;
    } else if ((seq == "license" || seq == "license_race") && forelap) {
        // Only the gearbox is chosen here; both aids stay on.
        automatic = !settings.license_transmission_mt;
    } else {
        automatic = settings.automatic_gear;
    }
    // For a configured setup its own choice is a second condition: an aid or the automatic gearbox
    // is on only when both sides have it on. A setup with manual gears stays manual even where the
    // menus say automatic.
    if (setup_.configured) {
        automatic = automatic && setup_.choice.automatic;
        asm_on = asm_on && setup_.choice.asm_on;
        tcs_on = tcs_on && setup_.choice.tcs_on;
    }
    choice.automatic = automatic;
    choice.asm_on = asm_on;
    choice.tcs_on = tcs_on;
    choice.active_steering = settings.active_steering;
    // Text other than these two words, an empty one included, gives 0.
    choice.steering_assist = settings.steering_assist == "SIMULATION"     ? 2
                             : settings.steering_assist == "PROFESSIONAL" ? 1
                                                                          : 0;
    wheel_power(controllers_[0], choice);
    return choice;
}

void wheel_power(const input::PortConfig& port, PlayerChoice& choice) {
    const auto wheel = input::Device::cheetah;
    const input::DeviceConfig& config = port[wheel];
    // Clamped before narrowing to 16 bits: a stored 5 becomes 2 and a negative value 0.
    choice.feedback_power = static_cast<std::int16_t>(std::clamp(input::get_feedback(config, wheel, "POWER"), 0, 2));
    choice.power_assist = static_cast<std::int16_t>(input::get_feedback(config, wheel, "POWER_ASSIST"));
}

// Failures inside the try end up in the start note and the log, not at the caller. If the Race
// constructor throws, race_ keeps its earlier value; if a later step throws, race_ already holds
// the new race. A caller therefore learns from race_ whether a race exists and from the note
// whether the start went through.
void RaceScreen::start(App& app) {
    start_note_.clear();
    if (!app.gpu()) {
        start_note_ = kNo3d;
        return;
    }
    menu::GameState* state = menus_ ? &menus_->state() : nullptr;
    // Runs before the race is built from the setup. It stands outside the try, so an exception
    // from it leaves this method.
    test_rule_ = settle_start(race_data(app, &world_hooks_), setup_, sequence_, state);
    try {
        // The old race goes once the new one exists.
        race_ = std::make_unique<Race>(app, setup_, car_rows_, world_hooks_);
        Race& race = *race_;
        // Before the countdown, while the loading picture stays on the screen, the start-up
        // warming ends and every pipeline the race draws with is built: none is made behind
        // the race's frames, which a driver that shares its queue with its compiler stalls.
        if (race.world) {
            app.warmer.finish();
            race.world->build_pipelines();
        }
        // The online race: a new one over the setup's, attached to the new race.
        if (setup_.online_race) {
            // Only an online setup replaces online_; the names below follow the order of its
            // standings.
            online_ = std::make_unique<net::NetRace>(torv::net::online(), setup_.online_race);
            if (race.world) race.attach_online(online_.get());
            // The menus name the cars by their players, as the other machines sent the names.
            for (const net::NetRace::Standing& standing : online_->standings())
                race.menu_texts.push_back(net::shown_name(standing.name));
        }
        bvex_run_ = setup_.bvex;

        // A race without a world has no scene, and the HUD then gets empty data.
        const race::CourseScene* scene = race.world ? race.world->scene.get() : nullptr;
        const std::span<const std::uint8_t> hud_data = scene ? scene->section(33) : std::span<const std::uint8_t>{};
        // Made on each start, even when it turns out not to be ready, because the words, units and
        // language below are asked of it without a null test.
        hud_ = std::make_unique<RaceHud>(hud_sources(app), hud_data);
        // Dropped first, so that a Forelap HUD from an earlier run cannot stay beside a race HUD
        // that is ready. It is kept again only when the race HUD is not ready and the Forelap one
        // is.
        forelap_hud_.reset();
        if (!hud_->ready()) {
            std::optional<sim::Program> program;
            auto forelap = std::make_unique<ForelapHud>(forelap_hud_sources(app, program), hud_data);
            if (forelap->ready()) {
                forelap_hud_ = std::move(forelap);
                const std::span<const std::uint8_t> logo = scene ? scene->section(49) : std::span<const std::uint8_t>{};
                // The size test comes first so that the four-byte compare stays inside the data.
                if (logo.size() >= 4 && std::memcmp(logo.data(), "Tex1", 4) == 0) forelap_hud_->set_course_logo(logo);
            }
        }
        race.results.set_lap_label(hud_->word("WordOfLap"));
        race.results.set_laps_label(hud_->word("WordOfLaps"));

        test_times_ = setup_.medal_times;
        // The medal times go to the quick work only for a licence test that has them, and only
        // while its gold time still holds the no-time value. Times already there are kept.
        if (state && is_license(sequence_) && test_times_[0] > 0)
            if (const std::shared_ptr<menu::QuickWork> work = menu::quick_work(*state);
                work && work->get("goldTime") == static_cast<std::int32_t>(menu::kNoTime)) {
                work->set("goldTime", static_cast<std::int32_t>(test_times_[0]));
                work->set("silverTime", static_cast<std::int32_t>(test_times_[1]));
                work->set("bronzeTime", static_cast<std::int32_t>(test_times_[2]));
            }

        // Without options the HUD keeps the unit it was made with.
        if (!setup_.options.empty())
            hud_->set_mph(menu::settings_from(setup_.options).velocity_unit.label.find("mph") != std::string::npos);
        if (const auto language = setup_.options.find("language"); language != setup_.options.end())
            if (const auto* text = std::get_if<std::string>(&language->second)) hud_->set_language(app.vfs(), *text);
        if (torv::Vfs* vfs = app.vfs())
            if (const auto logo = vfs->read("piece/crs_logo/" + setup_.course + ".img")) hud_->set_course_logo(*logo);

        // Without menus the tire index is 4, the same number make_own_menus puts into its request.
        race.hud_facts.set_shown_tire(state ? state->race_request.tire_idx : 4);
        const bool license = is_license(sequence_);
        std::pair<std::string, std::int32_t> mode{"NOTHING", -1};
        if (state && !license) mode = race_mode();
        // A licence title is passed with "=" in front, so without menus the name is "=License".
        // Other runs pass a mode word, with "ARCADE_SINGLE_RACE" in place of "NOTHING".
        if (license) mode.first = "=" + license_title();
        else if (mode.first == "NOTHING") mode.first = "ARCADE_SINGLE_RACE";
        race.hud_facts.set_mode_name(mode.first);
        // Sequences other than "mission" pass -1, whatever number the mode came with.
        race.hud_facts.set_mission_number(sequence_ == "mission" ? mode.second : -1);

        // A new run's fixed-step time and per-run counters.
        step_time_ = 0;
        step_fraction_ = 0;
        steps_ns_ = 0;
        // Reset only when the steps above went through, so the new run can report its result once.
        result_reported_ = false;
    } catch (const std::exception& e) {
        start_note_ = e.what();
        torv::log_message(torv::LogLevel::Warn, "Drive: %s", e.what());
    }
}

} // namespace kelv
