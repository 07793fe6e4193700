#pragma once

// The online lobby layer over a running menu system. While its Runtime holds the lobby it
// announces a LAN-hosted lobby on the local network, writes the relay code to the file named
// by KELV_LOBBY_CODEFILE, shows the lobby's errors in a box, draws the player list over the
// pages and takes its buttons, offers the car picker on the LAN battle's maker page, starts
// the lobby's races when the menus end with "lan_race", replaces the full edition's
// "network" project by the connect screen, and sends the menus back into the LAN battle
// after each race.
//
// Texts: "The lobby was closed."; "The race could not be started: " + the error, logged WARN
// "Online: %s"; WARN "Online: the car picker: %s" for a catalogue that cannot be made. Names
// from other machines are drawn with '{', '}' and control characters removed.
//
// Process-wide: the car display names (made once from the database's car list) and the code
// file's name (KELV_LOBBY_CODEFILE, read once); both have reset hooks for tests.
//
// Threads: the main thread only; the lobby is polled here.

#include "game/app/screen.h"
#include "game/screens/car_picker.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace torv {
class Ui;
struct MenuInput;
} // namespace torv

namespace kelv {

class App;
struct RaceStart;

namespace menu {
class Runtime;
}
namespace net {
class Discovery;
class Lobby;
} // namespace net

class OnlineMenus {
public:
    // The removal question's value for "leave the lobby"; other values are member indexes.
    static constexpr int kLeaveQuestion = 100;

    using RaceFactory = std::function<ScreenPtr(App&, const RaceStart&)>;
    using CatalogSource = std::function<std::shared_ptr<CarCatalog>(App&)>;
    using PickerFactory = std::function<ScreenPtr(App&, std::shared_ptr<CarCatalog>, CarPickerOptions,
                                                  std::function<void(const PickedCar&)>)>;

    OnlineMenus(App& app, menu::Runtime& runtime);
    ~OnlineMenus();
    OnlineMenus(const OnlineMenus&) = delete;
    OnlineMenus& operator=(const OnlineMenus&) = delete;

    // The runtime has a lobby.
    bool available() const;
    // True when it took the pad this frame.
    bool frame(App& app, const torv::MenuInput& input);
    // True when it started a race or a screen of its own because the menus ended.
    bool finished(App& app);
    void render(App& app, torv::Ui& ui, float x0, float scale);
    void panel(App& app, torv::Ui& ui, float x, float y, float w, float h, bool matching);
    // Closes the player list, drops the question and leaves the LAN pages.
    void leave();
    void offer_car_picker(App& app);

    // Set by the menu viewer when it opened the menus as the online game.
    bool in_use = false;

    // Seams: the race screen (default make_race_screen), the catalogue (CarCatalog::of) and
    // the car picker (make_car_picker).
    RaceFactory race_factory;
    CatalogSource catalog_source;
    PickerFactory picker_factory;

    // Read by tests.
    const std::string& message() const { return message_; }
    int question() const { return question_; }
    int cursor() const { return cursor_; }
    bool list_open() const { return list_open_; }
    bool race_running() const { return race_running_; }
    bool announcing() const;
    bool code_written() const { return code_written_; }

private:
    net::Lobby* lobby() const;
    bool session_up() const;
    std::string top_page() const;
    void announce(App& app);
    void write_code();
    void list_input(const torv::MenuInput& input);
    void start_race(App& app, net::Lobby& lobby);

    menu::Runtime& runtime_;
    std::unique_ptr<net::Discovery> announcer_;
    std::string disc_tag_;
    bool picker_offered_ = false;
    bool network_handled_ = false;
    bool race_running_ = false;
    bool list_open_ = false;
    int cursor_ = 0;
    int question_ = -1;
    std::string message_;
    bool code_written_ = false;
};

// A name from another machine as drawn: '{', '}' and control characters removed.
std::string screen_name(std::string_view name);
// The status word of a member without a car: by its sequence number and race number.
std::string member_status(bool heard, int sequence, unsigned race_number, unsigned lobby_race_number);
// "2 laps, no tire wear, no boost" and its additions.
std::string rules_line(int laps, bool tire_wear, int boost, int max_power, bool garage_cars, bool any_car);

// For tests: forget the car display names and the code file's name.
void reset_car_names();
void reset_lobby_code_file();

} // namespace kelv
