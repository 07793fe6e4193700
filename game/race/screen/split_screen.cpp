/*
 * Runs a two-player race from its setup through the results and the recorded replay back to the
 * caller. The constructor gathers the settings, either from the menus' state or from an
 * environment text, and builds the race and its HUD; a failure leaves an error text and no race.
 * Each frame, update() handles pause, replay or results first, then reads the input and lets
 * run_steps() advance the race in fixed steps. The race itself flows from live driving through
 * run_over() into the replay, and leave() hands playlist and views back to the menus. The flags
 * for paused, left and opened results decide which of these paths a frame takes.
 */
#include "game/race/screen/split_screen.h"

#include "engine/base/log.h"
#include "engine/ui/ui.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/race/flow/race_frame.h"
#include "game/race/flow/race_setup.h"
#include "game/race/screen/race_bridges.h"
#include "game/race/screen/race_music.h"
#include "game/race/screen/session_feel.h"
#include "game/race/screen/split_race.h"
#include "game/race/sources/world_sources.h"
#include "game/session/game_state.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace kelv {

namespace {

using torv::LogLevel;

// The result is a view into the caller's text, so that text must outlive it. The cast to unsigned
// char is needed because std::isspace is undefined for negative char values.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Null means either that the option is missing or that it holds another type, so callers need one
// check for both before they use their default.
const std::string* option_text(const menu::OptionMap& options, std::string_view name) {
    const auto it = options.find(name);
    return it == options.end() ? nullptr : std::get_if<std::string>(&it->second);
}

const std::int32_t* option_int(const menu::OptionMap& options, std::string_view name) {
    const auto it = options.find(name);
    return it == options.end() ? nullptr : std::get_if<std::int32_t>(&it->second);
}

// Bits of the race input's words the frame reads.
constexpr std::uint32_t kPlayView = 1u << 1;
constexpr std::uint32_t kBackView = 1u << 0;
constexpr std::uint32_t kRearView = 1u << 17;
constexpr std::uint32_t kPause = 1u << 6;

} // namespace

// "12abc" gives 12, and "-" or an empty text gives 0. The value is capped at 2^32 after each
// digit, so a text of any length cannot overflow the 64-bit sum. "-99999999999" stops at
// 4294967296, is negated and then clamps to -2147483648.
std::int32_t leading_number(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{1} << 32);
    if (negative) value = -value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Items are taken from left to right, so a repeated key keeps its last value. An item without "="
// is skipped, while one with an empty value still applies: "laps=" reads as 0 and is clamped to 1
// lap.
void apply_split_text(SplitSetup& setup, std::string_view text) {
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        if (const std::size_t eq = item.find('='); eq != std::string_view::npos) {
            const std::string_view key = trim(item.substr(0, eq));
            const std::string value(trim(item.substr(eq + 1)));
            const std::int32_t number = leading_number(value);
            // Only the exact text "0" switches an item off; "hud=" and "hud=no" both leave it on.
            const bool on = value != "0";
            // These are the kinds that view_of_word() gives for the menus' words, but here an
            // unknown text means 1, not 0.
            const auto view = [&] { return value == "roof" ? 6 : value == "in" ? 0 : 1; };
            if (key == "course") setup.course = value;
            else if (key == "car") setup.car[0] = value;
            else if (key == "car2") setup.car[1] = value;
            else if (key == "paint") setup.paint[0] = std::max(number, 0);
            else if (key == "paint2") setup.paint[1] = std::max(number, 0);
            else if (key == "laps") setup.laps = std::clamp(number, 1, 99);
            else if (key == "tires") setup.tire_damage = number;
            else if (key == "handicap") setup.handicap = number;
            else if (key == "boost") setup.boost = number;
            else if (key == "mt") setup.choice[0].bytes[0] = value == "0" ? 1 : 0;
            else if (key == "mt2") setup.choice[1].bytes[0] = value == "0" ? 1 : 0;
            else if (key == "ai") setup.autodrive = {on, on};
            else if (key == "drive") setup.autodrive[0] = value == "auto";
            else if (key == "drive2") setup.autodrive[1] = value == "auto";
            else if (key == "view") setup.view[0] = view();
            else if (key == "view2") setup.view[1] = view();
            else if (key == "wide") setup.wide = on;
            else if (key == "split") setup.split = on;
            else if (key == "hud") setup.hud = on;
            else if (key == "skip") setup.skip = std::max(number, 0);
            else if (key == "replay") setup.replay = std::max(number, 0);
        }
        // The last item has no comma after it and has been applied by now. Removing comma + 1
        // characters is valid only when a comma was found.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
}

std::int32_t view_of_word(std::string_view word) { return word == "BONNET" ? 6 : word == "OVERLOOK" ? 1 : 0; }

const char* word_of_view(std::int32_t view) { return view == 1 ? "OVERLOOK" : view == 6 ? "BONNET" : "SUBJECTIVE"; }

std::int32_t next_split_view(std::int32_t view) { return view == 0 ? 1 : view == 1 ? 6 : view == 6 ? 0 : 1; }

// A null start reads the setup from KELV_RACE, a start with menus fills it from their state, and a
// start without menus gives only the course. The order matters: options before the rules and
// settings drawn from them, and the final course name before the race is built.
SplitScreen::SplitScreen(App& app, const RaceStart* start) : app_(app) {
    // 1.
    if (!start) {
        const char* text = SDL_getenv("KELV_RACE");
        apply_split_text(setup_, text ? text : "");
    }
    // 2.
    wheel_ = input::WheelSettings::load(app.settings());
    // Player 2 gets the keyboard only if set to "auto" with no device found and no keyboard yet.
    // The flag records that this screen made the change, so the destructor undoes only its own
    // switch.
    if (torv::InputManager* input = app.input())
        if (input->player(1).controller == "auto" && input->device_name(1) == "No device" && !input->player(1).keyboard) {
            input->player(1).keyboard = true;
            switched_keyboard_ = true;
        }
    // 3.
    if (start && start->menus) {
        setup_.course = start->course;
        menus_ = start->menus;
        menu::GameState& state = menus_->state();
        const menu::RaceRequest& request = state.race_request;
        // An empty race code keeps the setup's default event.
        if (!request.race_code.empty()) setup_.event = request.race_code;
        setup_.car = {request.car_code, request.car_code_2p};
        // A negative colour becomes paint 0, as in apply_split_text().
        setup_.paint = {std::max(request.car_color, 0), std::max(request.car_color_2p, 0)};
        setup_.tire_choice = {request.tire_idx, request.tire_idx_2p};
        setup_.options = state.options;
        setup_.playlist = playlist_from(state.play_lists[0]);
        pictures_from_options(setup_.options);
        // The rules are read from the copied options, so the copy above must come first.
        const race::SplitRules rules = race::SplitRules::from_options(setup_.options);
        setup_.laps = rules.laps;
        setup_.tire_damage = rules.tire_damage;
        setup_.handicap = rules.handicap;
        setup_.boost = rules.boost_level;
        const std::string* v1 = option_text(setup_.options, "view_type");
        const std::string* v2 = option_text(setup_.options, "view_type_2p");
        setup_.view = {v1 ? view_of_word(*v1) : 0, v2 ? view_of_word(*v2) : 0};
        const std::int32_t* split = option_int(setup_.options, "replay_2p_split");
        // A missing option leaves the split on; only a stored 0 turns it off.
        setup_.split = !split || *split != 0;
        if (autodrive_asked()) setup_.autodrive = {true, true};
    } else {
        // An empty course keeps the default one, and cars not named by the text get fixed ones, so
        // the race is never built with an empty car label here.
        if (start) setup_.course = start->course.empty() ? setup_.course : start->course;
        if (setup_.car[0].empty()) setup_.car[0] = "ka_01";
        if (setup_.car[1].empty()) setup_.car[1] = "focus_st170_jp_03";
    }
    // 4.
    settings_ = menu::settings_from(setup_.options);
    if (menus_) {
        setup_.wide = settings_.wide_mode;
        // Besides the choices, these calls load ports_ from the menus' options, which
        // read_inputs() and the feedback depend on. Without menus ports_ keeps its default values.
        setup_.choice = {player_choice(0), player_choice(1)};
    }
    // 5.
    if (torv::Vfs* vfs = app.vfs(); vfs && !vfs->exists("crs/" + setup_.course) && setup_.course.starts_with("r_")) {
        torv::log_message(LogLevel::Warn, "Split: the disc has no reversed layout crs/%s: the course is driven forward",
                          setup_.course.c_str());
        // Dropping the first two characters turns "r_tsukuba" into "tsukuba".
        setup_.course.erase(0, 2);
    }
    // 6.
    if (!setup_.playlist) setup_.playlist = new_game_playlist(app, {});
    // 7-8.
    if (app.gpu() && app.db()) {
        try {
            // The HUD is built from the race's scene, and the result board needs the lap words the
            // HUD supplies, so these steps cannot be reordered. If one throws, both objects are
            // dropped, and the rest of the class can take a null race_ as the sign of failure.
            race_ = std::make_unique<SplitRace>(world_sources(app), setup_);
            hud_ = std::make_unique<RaceHud>(hud_sources(app), race_->world->scene->section(33));
            race_->lap_word = hud_->word("WordOfLap");
            race_->laps_word = hud_->word("WordOfLaps");
            race_->results.begin(2, 0, race_->lap_word, race_->laps_word, false);
            if (!setup_.options.empty()) hud_->set_mph(settings_.velocity_unit.label.find("mph") != std::string::npos);
        } catch (const std::exception& e) {
            error_ = e.what();
            torv::log_message(LogLevel::Warn, "Split: %s", e.what());
            hud_.reset();
            race_.reset();
        }
    } else {
        error_ = kSplitNo3d;
    }
    // 9.
    if (!race_ && menus_) leave(app);
}

// Feedback is stopped here too, because the screen can be destroyed without having gone through
// leave().
SplitScreen::~SplitScreen() {
    stop_feedback(app_);
    if (switched_keyboard_)
        if (torv::InputManager* input = app_.input()) input->player(1).keyboard = false;
}

// Without menus the setup's own choice is returned, with any index above 1 read as player 1. With
// menus the choice is built from their current state, and ports_ is replaced as a side effect.
RaceWorld::PlayerChoice SplitScreen::player_choice(std::size_t p) {
    RaceWorld::PlayerChoice choice;
    if (!menus_) return setup_.choice[p < 2 ? p : 0];
    const menu::GameState& state = menus_->state();
    const menu::RaceRequest& r = state.race_request;
    const bool second = p == 1;
    choice.bytes[0] = (second ? r.manual_2p : r.manual) == 0 ? 1 : 0;
    choice.bytes[1] = (second ? r.assist_tcs_2p : r.assist_tcs) != 0 ? 1 : 0;
    choice.bytes[2] = (second ? r.assist_asm_2p : r.assist_asm) != 0 ? 1 : 0;
    const std::int32_t* active = option_int(state.options, second ? "active_steering_2p" : "active_steering_1p");
    choice.bytes[3] = active && *active != 0 ? 1 : 0;
    const std::string* assist = option_text(state.options, second ? "steering_assist_2p" : "steering_assist_1p");
    // A missing or unknown assist word gives 0; "PROFESSIONAL" gives 1 and "SIMULATION" 2.
    choice.bytes[4] = !assist ? 0 : *assist == "SIMULATION" ? 2 : *assist == "PROFESSIONAL" ? 1 : 0;
    const menu::GameSettings settings = menu::settings_from(state.options);
    ports_ = settings.controllers;
    const input::DeviceConfig& config = ports_[second ? 1 : 0][input::Device::cheetah];
    choice.values[0] =
        static_cast<std::int16_t>(std::clamp(input::get_feedback(config, input::Device::cheetah, "POWER"), 0, 2));
    choice.values[1] = static_cast<std::int16_t>(input::get_feedback(config, input::Device::cheetah, "POWER_ASSIST"));
    return choice;
}

// Tells whether a player no longer drives: the car drives itself, the replay runs, the car has
// finished or there is no race. Feedback, controller watching and the pause on lost focus all go
// by this.
bool SplitScreen::player_done(std::size_t p) const {
    if (!race_) return true;
    return race_->setup.autodrive[p] || race_->replay || race_->finished(p);
}

// Each player has a separate try block, so a failure for player 1 does not leave player 2's device
// running. Catching here also matters because the destructor calls this, and an exception leaving
// a destructor ends the program.
void SplitScreen::stop_feedback(App& app) {
    torv::InputManager* input = app.input();
    if (!input) return;
    for (int p = 0; p < 2; ++p) {
        try {
            feedback_[static_cast<std::size_t>(p)].stop(*input, p);
        } catch (const std::exception& e) {
            torv::log_message(LogLevel::Warn, "Split: stopping the feedback: %s", e.what());
        }
    }
}

void SplitScreen::read_inputs(App& app) {
    // The old words must be saved before the new ones arrive, as update() finds new presses by
    // comparing the two. A second call within one frame would lose a press.
    for (std::size_t p = 0; p < 2; ++p) previous_words_[p] = {inputs_[p].views, inputs_[p].commands};
    if (given_inputs) {
        inputs_ = *given_inputs;
        return;
    }
    const torv::InputManager* input = app.input();
    const bool replaying = race_ && race_->replay;
    for (int p = 0; p < 2; ++p)
        inputs_[static_cast<std::size_t>(p)] =
            input ? input::read_player(*input, p, ports_[static_cast<std::size_t>(p)], wheel_,
                                       static_cast<input::Mode>(replaying ? race::kReadWatched : race::kReadLive))
                  : input::RaceInput{};
}

// Ends the results and starts the replay, or leaves the screen if no frames were recorded.
// Clearing the accumulator keeps leftover race time from advancing the replay.
void SplitScreen::run_over(App& app) {
    result_player_.reset();
    results_opened_ = false;
    result_exit_ = false;
    stop_feedback(app);
    if (!race_ || race_->frames.empty()) {
        leave(app);
        return;
    }
    race_->start_replay();
    accumulator_ = 0;
}

// The first call only learns the names, since an empty remembered name never counts as lost. With
// "Pad A" remembered and "No device" now, it returns true once; the new name is then stored, so
// the next call returns false.
bool controllers_lost(std::array<std::string, 2>& remembered, const std::array<std::optional<std::string>, 2>& now) {
    bool lost = false;
    for (std::size_t p = 0; p < 2; ++p) {
        if (!now[p]) continue;
        if (!lost && !remembered[p].empty() && remembered[p] != *now[p]) lost = true;
        remembered[p] = *now[p];
    }
    return lost;
}

// A keyboard player is passed as an empty name, not as unwatched. Going from a pad to the keyboard
// therefore counts as a loss, while going from the keyboard to a pad does not.
bool SplitScreen::lost_device(App& app) {
    torv::InputManager* input = app.input();
    if (!input) return false;
    std::array<std::optional<std::string>, 2> now;
    for (std::size_t p = 0; p < 2; ++p) {
        if (paused_ || player_done(p)) continue;
        const int player = static_cast<int>(p);
        // A player on the keyboard has no device name to lose.
        now[p] = input->player(player).kind == torv::DeviceKind::keyboard ? std::string() : input->device_name(player);
    }
    return controllers_lost(device_names_, now);
}

// The flag is set first, so later calls do nothing and the screen is popped once from here. The
// menus' state is filled in before finish() is called. The playlist goes back even when no race
// was built, but the views need one.
void SplitScreen::leave(App& app) {
    if (left_) return;
    left_ = true;
    stop_feedback(app);
    if (race_) race_->world->quiet();
    if (menus_) {
        menu::GameState& state = menus_->state();
        if (setup_.playlist) playlist_to(*setup_.playlist, state.play_lists[0]);
        pictures_to_options(state.options);
        if (race_) {
            state.options["view_type"] = std::string(word_of_view(race_->halves[0].view));
            state.options["view_type_2p"] = std::string(word_of_view(race_->halves[1].view));
        }
        state.during_quick_menu = 0;
        state.next_sequence.clear();
        state.last_sequence = "split_battle";
        if (state.next_menu_project.empty()) state.next_menu_project = state.last_menu_project;
        if (!menus_->finished()) menus_->finish();
    }
    app.pop();
}

// Frame time collects in accumulator_ and is spent in steps of 1/60 s. With 0.04 s collected, two
// steps run, about 0.0067 s stays for the next frame, and the ratio 0.4 goes into the blend for
// drawing between steps.
void SplitScreen::run_steps(App& app, double seconds) {
    accumulator_ += pacer_.step(seconds);
    int steps = 0;
    while (accumulator_ >= static_cast<double>(kSplitStep)) {
        accumulator_ -= static_cast<double>(kSplitStep);
        race_->step(inputs_, false);
        if (const sim::Session* session = race_->world->session.get())
            for (std::size_t p = 0; p < 2; ++p)
                if (!paused_ && !player_done(p)) feedback_[p].step(session_car_feel(*session, p), kSplitStep);
        // At the step limit the remaining time is dropped. Otherwise one long frame would leave a
        // backlog that makes the following frames long too.
        if (++steps == race::kMaxStepsAFrame) {
            accumulator_ = 0;
            break;
        }
    }
    if (torv::InputManager* input = app.input())
        for (std::size_t p = 0; p < 2; ++p) {
            // The feel is advanced per step above, but the device is written once per frame, with
            // the frame's unpaced time.
            if (paused_ || player_done(p)) feedback_[p].stop(*input, static_cast<int>(p));
            else
                feedback_[p].frame(*input, static_cast<int>(p),
                                   input::FeedbackOptions::from(ports_[p], static_cast<std::uint8_t>(wheel_.kind)),
                                   seconds);
        }
    race_->blend = race::step_fraction(accumulator_ / static_cast<double>(kSplitStep));
}

void SplitScreen::update(App& app, double seconds) {
    const torv::MenuInput& menu = given_menu ? *given_menu : app.menu_input();
    // 1.
    if (!race_) {
        if (!menus_ && !left_ && !popped_ && (menu.pressed & race::pad::kTriangle)) {
            popped_ = true;
            app.pop();
        }
        return;
    }
    if (left_) return;
    // 2.
    if (paused_ || both_done()) stop_feedback(app);
    // 3. The pause: its movie, or Start and Triangle without one.
    if (paused_) {
        // Input is read during the pause as well, so that the press that ends it is already in the
        // previous words and does not count as a new pause press in the next frame.
        read_inputs(app);
        if (pause_player_) {
            if (menu.pressed & race::pad::kTriangle) {
                pause_choice_ = "continue";
            } else {
                keys_to(app, *pause_player_, menu, true);
                if (pause_player_) pause_player_->advance(static_cast<float>(seconds));
            }
        } else if (menu.pressed & race::pad::kStart) {
            pause_choice_ = "continue";
        } else if (menu.pressed & race::pad::kTriangle) {
            pause_choice_ = "exit";
        }
        take_pause_choice(app);
        return;
    }
    // 4. The replay.
    if (race_->replay) {
        if (menu.pressed & race::pad::kStart) {
            open_pause(app);
            return;
        }
        if (race_->replay_ended) {
            leave(app);
            return;
        }
    } else if (race_->either_finished()) {
        // 5. Results: the result menu, or without one Cross ends the race.
        if (result_player_) {
            // The second car may still be racing while the menu is up, so the board is refreshed
            // each frame before the movie advances.
            race_->results.follow(race_->flow);
        } else {
            const bool opened_before = results_opened_;
            if (!results_opened_) open_results(app);
            // If the menu movie was opened in this very frame, Cross is left to the movie. Cross
            // ends the race directly only while there is no result player.
            if ((opened_before || !result_player_) && (menu.pressed & race::pad::kCross)) {
                run_over(app);
                return;
            }
        }
        if (result_player_) {
            keys_to(app, *result_player_, menu, false);
            result_player_->advance(static_cast<float>(seconds));
            // Checked only after advance() has returned, because run_over() destroys the player.
            if (result_exit_) {
                run_over(app);
                return;
            }
        }
    }
    // 6.
    read_inputs(app);
    for (std::size_t p = 0; p < 2; ++p) {
        SplitRace::Half& half = race_->halves[p];
        const std::uint32_t views = inputs_[p].views;
        // The view changes on a new press only, so a held button moves it one kind, while looking
        // back lasts as long as either of its bits is held.
        if (views & ~previous_words_[p][0] & kPlayView) half.view = next_split_view(half.view);
        half.look_back = (views & (kBackView | kRearView)) != 0;
    }
    // 7.
    if (!race_->replay && !race_->either_finished()) {
        // Only player 1's command opens the pause, and only until the first car finishes.
        if (inputs_[0].commands & ~previous_words_[0][1] & kPause) {
            open_pause(app);
            return;
        }
        if (lost_device(app)) {
            torv::log_message(LogLevel::Info, "Split: a player's controller is gone: paused");
            open_pause(app);
            return;
        }
    }
    // 8. The players' song requests.
    if (const torv::InputManager* input = app.input())
        if (audio::RaceSound* sound = race_->world->sound())
            for (int p = 0; p < 2; ++p)
                if (const int step = race::song_direction(input->action_pressed(p), 0, false, 0)) sound->skip_song(step);
    // 9-11.
    run_steps(app, seconds);
}

// Losing focus pauses the race while at least one player still drives. Windows that cannot take
// focus are ignored, and so is the event when input is still read in the background, since the
// players keep control then.
void SplitScreen::on_event(App& app, const SDL_Event& event) {
    if (event.type != SDL_EVENT_WINDOW_FOCUS_LOST || !race_ || paused_ || both_done()) return;
    if (SDL_Window* window = SDL_GetWindowFromID(event.window.windowID))
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_NOT_FOCUSABLE) return;
    if (torv::InputManager* input = app.input(); input && input->reads_background()) return;
    stop_feedback(app);
    open_pause(app);
}

ScreenPtr make_split_screen(App& app, const RaceStart* start) { return std::make_unique<SplitScreen>(app, start); }

} // namespace kelv
