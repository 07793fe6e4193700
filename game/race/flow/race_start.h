#pragma once

// What a screen hands the race screen to start a race: the menus' race request, what the
// race drives (filled from the request by the menu viewer, the quick-race screens and the
// online menus) and, when menus started it, what the race asks of them. A plain record;
// the race screen reads it.

#include "game/session/race_request.h"
#include "game/session/race_result.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torv {
class Ui;
struct MenuInput;
struct PadState;
} // namespace torv

namespace kelv::menu {
struct PhotoPicture;
class GameState;
class QuickWork;
}

namespace kelv::net {
struct OnlineRace;
}

namespace kelv {

class App;

// A mark of the course map a menu page shows: a course point, and whether it is Track B's.
struct MapMark {
    float x = 0;
    float z = 0;
    bool track_b = false;
};
// A page's map widget in window pixels.
struct MapRect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
};
// Draws a page's course map for the race: the widget's marks (at most two), its rectangle,
// window pixels per page unit and the widget's opacity.
using MapHook = std::function<void(const std::vector<MapMark>& marks, const MapRect& rect, float scale, float opacity)>;

// What a photo saved from the race hands the menus' "photo_save" project: the course, the
// shown car's label, the race-mode byte, the encoded film (empty when a film is developed) and
// the photo the pause developed. The menus make it their pending photo, which the save reads.
struct FilmRequest {
    std::string course;
    std::string car;
    std::uint8_t race_mode = 0;
    std::vector<std::uint8_t> film;
    std::shared_ptr<const menu::PhotoPicture> picture;
};

// What the race asks of the menus that started it; the menu viewer implements it. Main
// thread.
class RaceMenus {
public:
    virtual ~RaceMenus();
    // Writes the race's outcome into the menus' game state. No race runs yet, so the
    // outcome is none: the menus' race sequence is dropped.
    virtual void write_result() = 0;
    // Finishes the menus' project, so that the menus go on after the race.
    virtual void finish_project() = 0;

    // The menus' game state.
    virtual menu::GameState& state() = 0;
    // Finishes the menus (the running project ends) and whether they were finished since.
    virtual void finish() = 0;
    virtual bool finished() const = 0;
    // Whether the menus run the Forelap edition's scripts.
    virtual bool is_forelap() = 0;
    // Prepares the quick menu of the request's sequence.
    virtual void start_quick_work(menu::RaceRequest& request) = 0;
    // Draws the open pages at window pixel = (x, 0) + scale x page unit; a page's course map
    // goes to the map hook (none: maps draw nothing).
    virtual void draw_pages(torv::Ui& ui, float x, float scale) = 0;
    virtual void set_map_hook(MapHook hook) = 0;

    // One menus frame over the race: the frame's keys, the pointer, the pad and one update.
    // Answers the error text of an update that threw, else nothing.
    virtual std::optional<std::string> frame(const torv::MenuInput& input, const torv::PadState& pad) = 0;
    // Keeps a text in the menus' notes.
    virtual void note(const std::string& text) = 0;
    // Whether the running project has finished.
    virtual bool project_finished() const = 0;
    // Starts a project of the menus (throws what the start throws).
    virtual void start_project(const std::string& name) = 0;
    // The error of the last menus frame or project start that failed (none before one), kept
    // for the screen that asked for the race to say why the race stopped.
    virtual std::exception_ptr failure() const { return nullptr; }
    // The film slot that a photo save fills and drops.
    virtual void set_film_request(std::shared_ptr<const FilmRequest> request) = 0;
    virtual void drop_film_request() = 0;

    // Quick menu over the race: fills the player's car fields of the quick work (the race's
    // first car's label); hides the guide pages' "ButtonTex" captions; sends the first scene
    // view of the pages the guide's end, false when the pages hold none.
    virtual void fill_player_car(menu::QuickWork& work, const std::string& label) {
        (void)work;
        (void)label;
    }
    virtual void hide_guide_buttons() {}
    virtual bool end_guide() { return false; }
    // Drawing over the race: the black cover of the menus' page fade, 0 (none) to 1 (black).
    virtual float fade_cover() { return 0.0f; }

    // Results.
    // Books a finished run into the game state and answers the prize won; may throw.
    virtual std::int64_t race_finished(const menu::RaceResult& result) = 0;
    // The messages the menus noted, oldest first.
    virtual std::vector<std::string> notes() const = 0;
    // The championship points of a 0-based place.
    virtual std::int32_t points_for_place(std::int32_t place) = 0;
    // Moves the replay play list on as the menus do when a race is left.
    virtual void play_list_next(bool leaving, bool stop) = 0;
    // Results menus and the next race: the licence test after a test label (empty after the
    // last), a race request's course, car and entrants filled from the game state, the grid
    // places of a championship's entrants (car label, equipment as raced), and the licence
    // script's calls: its default holder name, a new one, and a method of the test's script
    // unit with an integer (-1 when a lookup finds nothing). None of them throws.
    virtual std::string next_license_test(const std::string& code) {
        (void)code;
        return {};
    }
    virtual void complete_race_request(menu::RaceRequest& request) { (void)request; }
    virtual std::vector<std::int32_t>
    championship_grid_places(const std::vector<std::pair<std::string, std::optional<sim::Equipment>>>& entries) {
        (void)entries;
        return {};
    }
    virtual std::string license_default_name() { return {}; }
    virtual void set_license_default_name(const std::string& name) { (void)name; }
    virtual std::int32_t license_rank(const std::string& method, std::int32_t value) {
        (void)method;
        (void)value;
        return -1;
    }
};

// Makes and boots the menus of a race that no menu asked for; throws what the boot throws.
using OwnMenusFactory = std::function<std::shared_ptr<RaceMenus>(App& app)>;

struct RaceStart {
    menu::RaceRequest request;       // what the menus asked for, whole
    std::string course;
    std::string car;
    std::int32_t paint = 0;          // negatives drive as 0
    std::int32_t cars = 6;           // the race screen clamps to 1..16
    std::int32_t laps = 3;           // the race screen clamps to 1..99
    std::shared_ptr<RaceMenus> menus; // none for a test drive
    std::string sequence;            // "split_battle" makes the split-screen race
    bool demo = false;
    std::shared_ptr<const net::OnlineRace> online_race;
    std::map<std::string, std::string> settings;
    std::vector<std::int32_t> per_car;
};

} // namespace kelv
