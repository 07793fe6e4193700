#include "game/menu_pages/menu_handoffs.h"

#include "engine/base/log.h"
#include "game/app/app.h"
#include "game/menu/card.h"
#include "game/menu/runtime.h"
#include "game/menu/transfer.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_race/quick_project.h"
#include "game/net/lobby.h"
#include "game/net/menu_presence.h"
#include "game/photo/screen/photo_screen.h"
#include "game/screens/saves_screens.h"
#include "game/session/game_state.h"

#include <algorithm>

namespace kelv {

SavesHooks menu_saves_hooks(const std::weak_ptr<int>& alive, std::function<menu::Runtime*()> runtime_of,
                            MenuRestart restart) {
    SavesHooks hooks;
    hooks.save_now = [alive, runtime_of]() -> std::string {
        menu::Runtime* now = alive.lock() ? runtime_of() : nullptr;
        return now ? menu::save_game_now(*now) : std::string("The menus are no longer running.");
    };
    hooks.load_card = [alive, restart](const std::string& card) {
        if (alive.lock()) restart(card, std::string());
    };
    hooks.start_from = [alive, restart](const std::string& start) {
        if (alive.lock()) restart(std::string(), start);
    };
    return hooks;
}

bool hand_saves_screen(App& app, menu::Runtime& runtime, const std::weak_ptr<int>& alive,
                       std::function<menu::Runtime*()> runtime_of, MenuRestart restart) {
    if (!runtime.take_card_request()) return false;
    app.push(make_saves_screen(app, menu_saves_hooks(alive, std::move(runtime_of), std::move(restart))));
    return true;
}

std::vector<std::string> failure_notes(const std::deque<std::string>& notes) {
    std::vector<std::string> shown;
    for (std::size_t i = notes.size() > 6 ? notes.size() - 6 : 0; i < notes.size(); ++i)
        if (notes[i].find("stopped:") != std::string::npos || notes[i].find("script error") != std::string::npos)
            shown.push_back(notes[i]);
    return shown;
}

bool hand_transfer_choice(App& app, menu::Runtime& runtime, const std::weak_ptr<int>& alive,
                          std::function<menu::Runtime*()> runtime_of) {
    std::optional<menu::TransferChoice> choice = menu::take_transfer_choice(runtime);
    if (!choice) return false;
    app.push(make_earlier_saves_screen(
        std::move(*choice), [alive, runtime_of = std::move(runtime_of)](std::optional<save::EarlierGame> game) {
            if (!alive.lock()) return;
            if (menu::Runtime* now = runtime_of()) menu::answer_transfer_choice(*now, std::move(game));
        }));
    return true;
}

void hand_photo_shoot(App& app, menu::Runtime& runtime, const menu::RaceRequest& request) {
    if (audio::AppSound* sound = app.sound()) sound->stop();
    app.push(make_photo_screen(app, &runtime, request));
}

bool races_at_once(const std::string& sequence) {
    return !menu::quick_project(sequence).empty() || sequence == "replay" || sequence == "race_view" ||
           sequence == "split_battle" || sequence == "photo_develop";
}

RaceStart race_start_of(const menu::RaceRequest& request) {
    RaceStart start;
    start.course = request.course_code;
    start.car = request.car_code;
    start.paint = request.car_color;
    start.cars = std::max(request.max_entry, 1);
    start.laps = request.laps > 0 ? request.laps : 3;
    start.request = request;
    return start;
}

namespace {

class RuntimeRaceMenus final : public RaceMenus {
public:
    explicit RuntimeRaceMenus(menu::Runtime& runtime) : runtime_(runtime) {}
    void write_result() override { runtime_.state().next_sequence.clear(); }
    void finish_project() override { runtime_.finish(); }

private:
    menu::Runtime& runtime_;
};

} // namespace

std::shared_ptr<RaceMenus> race_menus_of(menu::Runtime& runtime) { return std::make_shared<RuntimeRaceMenus>(runtime); }

std::string test_drive_course(const std::string& course, const std::function<bool(const std::string&)>& exists) {
    if (course.starts_with("r_") && !exists("crs/" + course)) return course.substr(2);
    return course;
}

bool menu_viewer_presence(const std::string& project, const std::string& page, net::PresenceText& text) {
    text = net::menu_presence(project, page);
    const net::Lobby& lobby = net::lobby();
    if (lobby.in_session()) {
        text.details = "Multi-LAN Race";
        text.state = lobby.session.hosting ? "Hosting a lobby" : "In a lobby";
        text.party_size = static_cast<std::int32_t>(lobby.session.members.size());
        text.party_max = 6;
    }
    return !text.details.empty();
}

void refresh_menu_mod_cars(menu::Runtime& runtime) {
    const std::vector<std::string> added = menu::refresh_mod_cars(runtime);
    if (!added.empty())
        torv::log_message(torv::LogLevel::Info, "Menus: %zu mod cars added (%s ...)", added.size(), added[0].c_str());
}

} // namespace kelv
