/*
 * Lays a network lobby over the menus. The Runtime holds the lobby pointer, and frame(),
 * finished() and render() return at once when it is null. frame() polls the lobby, announces it,
 * turns its end into a message and feeds the player list. When the menu scripts finish, finished()
 * either takes the race from the lobby and pushes its screen, or opens the connect screen. The
 * first frame() after a race ends it in the lobby and points the scripts back at a menu project.
 * message_, list_open_, cursor_ and question_ carry the state from input to drawing.
 */
#include "game/online/online_menus.h"

#include "game/net/version.h"

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/input/pad_state.h"
#include "engine/net/game_version.h"
#include "engine/net/relay.h"
#include "engine/net/session.h"
#include "engine/net/socket.h"
#include "engine/ui/menu_input.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/menu/live_widget.h"
#include "game/menu/runtime.h"
#include "game/menu_online/lan_battle.h"
#include "game/menu_online/lan_pages.h"
#include "game/net/discovery.h"
#include "game/net/lobby.h"
#include "game/net/online_disc.h"
#include "game/online/connect_screen.h"
#include "game/online/online_setup.h"
#include "game/race/flow/race_start.h"
#include "game/race/screen/race_start_screen.h"
#include "game/screens/car_catalog.h"
#include "game/screens/car_picker.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "game/sound/app_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

namespace kelv {

namespace {

using torv::PadButton;
using torv::pad_bit;

constexpr torv::Color kBoxFill = 0xF0140E0C;
constexpr torv::Color kPanelFill = 0xEB140E0C;
constexpr torv::Color kEdge = 0xFF76564E;
constexpr torv::Color kText = 0xFFEBE6E6;
constexpr torv::Color kDim = 0xFF968C8C;
constexpr torv::Color kTitle = 0xFF28C4FF;
constexpr torv::Color kRowCursor = 0xFF523A34;
constexpr torv::Color kRow = 0xFF261E1C;
constexpr torv::Color kReady = 0xFF78D25A;
constexpr torv::Color kProblem = 0xFF505AF0;
constexpr torv::Color kShade = 0xBE000000;
constexpr torv::Color kCorner = 0xC8E6E6E6;

// Sent out as the capacity in the lobby's announcement; the drawing code uses the session's real
// player count instead.
constexpr int kMaxPlayers = 6;
const std::string kClosed = "The lobby was closed.";

bool pressed(const torv::MenuInput& input, PadButton button) { return (input.pressed & pad_bit(button)) != 0; }

// Process-wide tables, read once.
std::optional<std::map<std::string, std::string, std::less<>>>& car_names() {
    // The optional tells "not read yet" apart from "read but empty", and reset_car_names() returns
    // it to the first state.
    static std::optional<std::map<std::string, std::string, std::less<>>> names;
    return names;
}

std::optional<std::string>& code_file() {
    static std::optional<std::string> path;
    return path;
}

// An unset variable is cached as an empty path, so the environment is read once and a later change
// to it is noticed only after reset_lobby_code_file().
const std::string& code_file_path() {
    std::optional<std::string>& path = code_file();
    if (!path) {
        const char* v = std::getenv("KELV_LOBBY_CODEFILE");
        path = v ? std::string(v) : std::string();
    }
    return *path;
}

// Falls back to the label whenever no name can be found. Without a database the table stays
// unread, so a later call tries again once one is there.
std::string car_display_name(App& app, const std::string& label) {
    auto& names = car_names();
    if (!names)
        if (db::SpecDb* db = app.db()) {
            // Filled before the read, so a read that throws leaves the entries gathered so far and
            // is not repeated on each drawn row; cars left out show their label.
            names.emplace();
            try {
                for (const db::CarEntry& car : db->cars()) (*names)[car.label] = car.name.empty() ? car.label : car.name;
            } catch (const std::exception& e) {
                torv::log_message(torv::LogLevel::Warn, "Online: the car names: %s", e.what());
            }
        }
    if (names)
        if (const auto it = names->find(label); it != names->end()) return it->second;
    return label;
}

// The relay is tested first, so a link flagged both relayed and direct reads as "relay". Negative
// times are raised to 0 before rounding: 23.6 over a direct link gives "24 ms, direct", and -1
// gives "0 ms".
std::string link_text(const torv::net::LinkInfo& link) {
    const char* way = link.via_relay ? "relay" : link.direct ? "direct" : "via the host";
    char text[64];
    std::snprintf(text, sizeof text, "%d ms, %s", static_cast<int>(std::lround(std::max(0.0, link.rtt_ms))), way);
    return text;
}

// Takes the port from the socket itself, so the text shows the one really bound, whichever port
// was asked for. On loopback the machine's other addresses are left out.
std::string addresses_text(torv::net::Session& session) {
    const std::string port = std::to_string(session.socket().local_port());
    if (loopback_wanted()) return "Address: 127.0.0.1:" + port;
    std::string text = "Address: ";
    bool first = true;
    for (const std::string& address : torv::net::local_addresses()) {
        if (!first) text += ", ";
        first = false;
        text += address + ":" + port;
    }
    return text;
}

} // namespace

std::string screen_name(std::string_view name) { return net::shown_name(name); }

// Turns a member's menu progress into words; the first test that fits wins. A race number of 0
// skips the race test, so number 2 in a lobby at 3 gives "in the race", while 0 goes on to the
// sequence: 2 is "waiting", 4 "choosing the course", 6 "choosing a car" and 7 "ready".
std::string member_status(bool heard, int sequence, unsigned race_number, unsigned lobby_race_number) {
    if (!heard) return "joining";
    if (race_number != 0 && race_number < lobby_race_number) return "in the race";
    if (sequence < 3) return "waiting";
    if (sequence < 5) return "choosing the course";
    if (sequence < 7) return "choosing a car";
    return "ready";
}

// Mentions the power limit, sold cars and favorites only when they restrict something; a max_power
// of 0 means no limit. With 3 laps, wear on, boost 1, no limit, garage cars allowed and any_car
// off, the line is "3 laps, tires wear, weak boost, favorites only".
std::string rules_line(int laps, bool tire_wear, int boost, int max_power, bool garage_cars, bool any_car) {
    static const char* const kBoost[] = {"no boost", "weak boost", "strong boost"};
    std::string line = std::to_string(laps) + (laps == 1 ? " lap" : " laps");
    line += tire_wear ? ", tires wear" : ", no tire wear";
    // The clamp keeps the index inside the three texts: a boost of 5 reads as "strong boost", -1
    // as "no boost".
    line += std::string(", ") + kBoost[std::clamp(boost, 0, 2)];
    if (max_power != 0) line += ", up to " + power_text(max_power);
    if (!garage_cars) line += ", cars as sold";
    if (!any_car) line += ", favorites only";
    return line;
}

// Drops the table, so the next car_display_name() reads the names from the database again.
void reset_car_names() { car_names().reset(); }

void reset_lobby_code_file() { code_file().reset(); }

// The three factories are plain defaults that can be replaced after construction. The lobby is
// handed to the Runtime only if online_setup() succeeds; otherwise available() stays false. The
// announcer opens no socket here, that waits for announce().
OnlineMenus::OnlineMenus(App& app, menu::Runtime& runtime)
    : race_factory([](App& a, const RaceStart& start) { return make_race_screen(a, start); }),
      catalog_source([](App& a) { return CarCatalog::of(a); }), picker_factory(make_car_picker), runtime_(runtime),
      announcer_(std::make_unique<net::Discovery>()) {
    if (online_setup(app)) runtime_.set_lobby(&net::lobby());
}

// The lobby is ended while the Runtime still points at it; clearing the pointer first would leave
// no way to reach it here. The lobby object itself is not owned by this class.
OnlineMenus::~OnlineMenus() {
    if (net::Lobby* l = runtime_.lobby()) l->end();
    runtime_.set_lobby(nullptr);
    menu::set_lan_pick(runtime_, "");
}

bool OnlineMenus::available() const { return runtime_.lobby() != nullptr; }

bool OnlineMenus::announcing() const { return announcer_->hosting(); }

net::Lobby* OnlineMenus::lobby() const { return runtime_.lobby(); }

bool OnlineMenus::session_up() const {
    const net::Lobby* l = lobby();
    return l && l->in_session();
}

// Gives an empty string when there is no page or the last entry is null, so callers can compare
// names without checking first.
std::string OnlineMenus::top_page() const {
    const auto& pages = runtime_.pages();
    return pages.empty() || !pages.back() ? std::string() : pages.back()->name;
}

// Closes the list and its question before the pages go, so neither reappears over whatever menu
// comes next.
void OnlineMenus::leave() {
    list_open_ = false;
    question_ = -1;
    menu::leave_lan_pages(runtime_);
}

// Needs a lobby, as it dereferences the pointer unchecked; frame() tests it first.
void OnlineMenus::announce(App& app) {
    net::Lobby& l = *lobby();
    torv::net::Session& session = l.session();
    // Only a host on the local network answers searches. A guest, a closed socket or a lobby on a
    // relay server closes the announcer, so a lobby that changes state stops being listed on the
    // next frame.
    if (!(session.socket().is_open() && session.hosting() && session.server().empty())) {
        if (announcer_->fd() >= 0) announcer_->close();
        return;
    }
    if (announcer_->fd() < 0) {
        if (!announcer_->host(loopback_wanted())) return;
        // The tag is worked out once, when the announcer opens. It stays at this default when
        // there is no disc or online_disc() does not know it.
        disc_tag_ = "vx3";
        if (Disc* disc = app.disc())
            if (auto online = net::online_disc(disc->disc_info)) disc_tag_ = online->tag;
    }
    net::Discovery::Answer answer;
    answer.port = session.socket().local_port();
    answer.name = l.name(0);
    answer.description = disc_tag_;
    answer.players = static_cast<int>(session.players().size());
    answer.capacity = kMaxPlayers;
    // Built anew for each poll, so searchers see the current player count, and a lobby that is
    // loading or racing is shown as not open.
    answer.open = session.race_phase == 0 && !l.loading() && !l.racing();
    announcer_->poll(answer);
}

void OnlineMenus::write_code() {
    // A failed write (a missing folder) is tried again next frame.
    if (!code_written_) code_written_ = write_lobby_code(code_file_path(), lobby()->session());
}

// Runs one frame of the lobby. True means that a message, the open list or a button handled here
// took the input; false leaves it to the pages.
bool OnlineMenus::frame(App& app, const torv::MenuInput& input) {
    net::Lobby* l = lobby();
    if (!l) return false;
    if (session_up()) take_power_unit(runtime_.state());
    // The flag was set by start_race(), so arriving here with it means the race screen has gone,
    // or was never pushed because it failed. The race is ended before the poll, and the scripts
    // are sent to the major project they came from, or to "arcade" if none is recorded.
    if (race_running_) {
        race_running_ = false;
        l->end_race();
        menu::GameState& game = runtime_.state();
        game.next_sequence.clear();
        game.last_sequence = "lan_race";
        game.next_menu_project = game.major_menu_project.empty() ? "arcade" : game.major_menu_project;
    }
    l->poll();
    announce(app);
    write_code();
    // Checked right after the poll, which may be what ended the lobby. A message already on screen
    // is kept, so the first reason is not overwritten.
    if (l->ended() && message_.empty()) {
        message_ = l->take_error();
        if (message_.empty()) message_ = kClosed;
    }
    // Comes before the session test, so that a message can still be read and dismissed when no
    // session is up any more. Until then it takes all input.
    if (!message_.empty()) {
        if (pressed(input, PadButton::Cross) || pressed(input, PadButton::Triangle) ||
            pressed(input, PadButton::Start)) {
            message_.clear();
            leave();
        }
        return true;
    }
    if (!session_up()) return false;
    const std::string page = top_page();
    // One offer for each visit to this page: the flag holds while the page stays on top, so
    // closing the picker does not open it again at once, and any other page rearms it.
    if (page == "MakerRoot") {
        if (l->member(0).limits.any_car && !picker_offered_) {
            picker_offered_ = true;
            offer_car_picker(app);
        }
    } else {
        picker_offered_ = false;
    }
    const int players = static_cast<int>(l->session().players().size());
    // The host may begin with fewer than a full lobby, but not alone. Writing the player count
    // into the script options is what this button does; no race starts here.
    if (page == "MatchingRoot" && l->is_host() && players >= 2 && pressed(input, PadButton::Start)) {
        runtime_.state().options["LAN_player_num"] = players;
        runtime_.state().options["LAN_monitor_num"] = 0;
        return true;
    }
    if (pressed(input, PadButton::Select)) {
        list_open_ = !list_open_;
        cursor_ = 0;
        question_ = -1;
        return true;
    }
    if (!list_open_) return false;
    list_input(input);
    return true;
}

// Two states share the buttons. With question_ at -1 they move the cursor, ask something or close
// the list; otherwise Cross confirms and Triangle or Circle withdraws the question, and the list
// stays open.
void OnlineMenus::list_input(const torv::MenuInput& input) {
    net::Lobby& l = *lobby();
    torv::net::Session& session = l.session();
    const int players = static_cast<int>(session.players().size());
    // Clamped every frame because players can leave: a cursor at 3 falls to 2 when three remain.
    // With no players the upper bound would be -1, below the lower one, which std::clamp does not
    // allow, hence the separate case.
    cursor_ = players <= 1 ? 0 : std::clamp(cursor_ + input.vertical(), 0, players - 1);
    if (question_ < 0) {
        // Row 0 is the host, so it cannot be picked for removal.
        if (pressed(input, PadButton::Square) && session.hosting() && cursor_ > 0) question_ = cursor_;
        else if (pressed(input, PadButton::Start)) question_ = kLeaveQuestion;
        else if (pressed(input, PadButton::Triangle) || pressed(input, PadButton::Circle)) list_open_ = false;
        return;
    }
    if (pressed(input, PadButton::Cross)) {
        // The question is cleared before its answer is carried out, so it is closed whichever
        // branch runs.
        const int asked = std::exchange(question_, -1);
        if (asked == kLeaveQuestion) {
            leave();
        } else if (session.socket().is_open() && asked > 0 && asked < players && session.hosting()) {
            session.kick(l.id_of(asked), "removed by the host");
        }
    } else if (pressed(input, PadButton::Triangle) || pressed(input, PadButton::Circle)) {
        question_ = -1;
    }
}

// Does nothing until the lobby has a race to hand out, so finished() can call it repeatedly while
// waiting. The script options are copied as text into the start settings, so the race gets the
// values as they stood at that moment.
void OnlineMenus::start_race(App& app, net::Lobby& l) {
    std::optional<net::OnlineRace> race = l.take_race();
    if (!race) return;
    RaceStart start = online_race_start(std::move(*race));
    const menu::GameState& game = runtime_.state();
    for (const auto& entry : game.options) start.settings[entry.first] = game.option_text(entry.first);
    // Set before the push and left set if that throws, so the next frame() ends the race in the
    // lobby in both cases. The failure is then shown as a message.
    race_running_ = true;
    list_open_ = false;
    if (audio::AppSound* sound = app.sound()) sound->stop();
    try {
        app.push(race_factory(app, start));
    } catch (const std::exception& e) {
        message_ = std::string("The race could not be started: ") + e.what();
        torv::log_message(torv::LogLevel::Warn, "Online: %s", message_.c_str());
    }
}

// Deals with finished menu scripts that want a network race or the connect screen. True means the
// case was handled here, even if the race is still being waited for; false leaves it to the
// caller.
bool OnlineMenus::finished(App& app) {
    net::Lobby* l = lobby();
    if (!l || !runtime_.finished()) return false;
    if (const std::optional<menu::RaceRequest> request = runtime_.race_request()) {
        if (request->sequence != "lan_race") return false;
        torv::net::Session& session = l->session();
        // A guest without an id, or anyone with a closed socket, cannot get a race any more. The
        // pages are left at once unless a message is pending, because dismissing that message
        // calls leave() itself.
        if (!session.socket().is_open() || (!session.hosting() && session.own_id() < 0)) {
            if (message_.empty()) leave();
            return false;
        }
        // The host names the course before the race is asked for; guests skip this and only wait
        // for theirs.
        if (session.hosting()) l->want_race(request->course_code);
        start_race(app, *l);
        return true;
    }
    if (runtime_.wanted_project() != "network") return false;
    if (runtime_.is_forelap()) return false;
    // The "network" project is met twice. The first time the flag is set and the connect screen is
    // pushed; the second time, with that screen gone, the flag is cleared and the scripts are sent
    // back to their major project. Without the flag the connect screen would open again each time
    // it closed.
    if (network_handled_) {
        network_handled_ = false;
        menu::GameState& game = runtime_.state();
        game.next_menu_project = game.major_menu_project.empty() ? "arcade" : game.major_menu_project;
        game.next_menu_arg.clear();
        return false;
    }
    network_handled_ = true;
    app.push(make_connect_screen(app, runtime_));
    return true;
}

void OnlineMenus::render(App& app, torv::Ui& ui, float x0, float scale) {
    net::Lobby* l = lobby();
    if (!l) return;
    // Pages are 640 units wide, scaled and shifted, while the panels keep a fixed size around the
    // middle. With x0 at 40 and scale 1.5 the centre is 520, so the 400 wide message box starts at
    // 320.
    const float centre = x0 + 320.0f * scale;
    if (!message_.empty()) {
        const float left = centre - 200.0f;
        ui.fill_round(left, 130, 400, 80, 6, kBoxFill);
        ui.frame_round(left, 130, 400, 80, 6, 1, kEdge);
        float y = 144;
        for (const std::string& line : torv::Ui::wrap(message_, 376)) {
            ui.text_center_in(left, 400, y, line, kText);
            y += 13;
        }
        ui.text_center_in(left, 400, 192, in_use ? "{Cross}: back to the home screen" : "{Cross}: back to the menus",
                          kDim);
        return;
    }
    if (!session_up() || race_running_) return;
    torv::net::Session& session = l->session();
    // The scripts are done but the race has not come yet: the player list stays up, with a line
    // below it. A relay wait text takes precedence over the name of the player being waited for,
    // and an empty name becomes "the race".
    if (runtime_.finished())
        if (const std::optional<menu::RaceRequest> request = runtime_.race_request();
            request && request->sequence == "lan_race") {
            const std::string waited = session.hosting() ? screen_name(l->waiting_for()) : std::string("the host");
            const std::string relay = session.slots.waiting ? torv::net::relay_wait_text(session.slots) : std::string();
            const float left = centre - 230.0f;
            panel(app, ui, left, 60, 460, 220, false);
            ui.text_center_in(left, 460, 290,
                              !relay.empty() ? relay : "Waiting for " + (waited.empty() ? "the race" : waited) + "...",
                              kText);
            return;
        }
    const std::string page = top_page();
    const bool matching = page == "MatchingRoot";
    // The matching page shows the list without being asked; opening it with Select moves the panel
    // up and switches to the hints for managing players.
    if (list_open_ || matching) {
        panel(app, ui, centre - 230.0f, matching && !list_open_ ? 90.0f : 60.0f, 460, 200, matching && !list_open_);
        return;
    }
    if (runtime_.project_name() != "arcade" || page == "TopRoot" || page == "GameRoot") return;
    if (page == "CourseRoot" && !l->synced()) {
        ui.fill_round(centre - 130.0f, 150, 260, 24, 5, kShade);
        ui.text_center_in(centre - 130.0f, 260, 156, "Waiting for the others' race to end...", kText);
    }
    const int players = static_cast<int>(session.players().size());
    int ready = 0;
    for (int i = 0; i < players; ++i)
        if (l->member(i).sequence > 6) ++ready;
    std::string corner = std::to_string(players) + " players";
    if (ready > 0) corner += ", " + std::to_string(ready) + " ready";
    corner += "   {Select}";
    ui.text_right(x0 + 640.0f * scale - 6.0f, 2, corner, kCorner);
}

// Draws the list in fixed columns. At a width of 460 the name has 150 units from x + 14, the
// status 120 from x + 170, "ready" ends at x + 340 and the link text at x + 446. matching selects
// only the hint at the bottom.
void OnlineMenus::panel(App& app, torv::Ui& ui, float x, float y, float w, float h, bool matching) {
    net::Lobby* l = lobby();
    if (!l) return;
    torv::net::Session& session = l->session();
    ui.fill_round(x, y, w, h, 6, kPanelFill);
    ui.frame_round(x, y, w, h, 6, 1, kEdge);
    ui.text(x + 12, y + 10, "PLAYERS", kTitle);
    const bool open = session.socket().is_open();
    const bool host = session.hosting();
    const bool relay = !session.server().empty();
    if (relay) {
        // A relay lobby shows its code only to the host, and only once the server has given one;
        // until then the corner stays blank.
        if (!session.relay.code.empty() || !open || !host) {
            ui.text_right(x + w - 12, y + 10, host && open ? "The code to join:" : "", kDim);
            if (host && open && !session.relay.code.empty()) {
                const std::string code = torv::net::format_code(session.relay.code);
                ui.text_big(x + w - 12 - 30 - torv::Ui::text_width(code, 2), y + 24, code, 2, kText);
            }
        }
    } else if (host) {
        ui.text_right(x + w - 12, y + 10, torv::Ui::elide(addresses_text(session), w - 120), kDim);
    }
    const int players = static_cast<int>(session.players().size());
    const int me = l->my_index();
    // Until the host has been heard, 1 stands in. No non-zero number is below it, so nobody is
    // listed as "in the race" on a guess.
    const std::uint16_t lobby_race = l->heard(0) ? l->member(0).race_number : 1;
    // A relay host's rows start 20 units lower to make room for the large code.
    float row = y + (host && relay ? 50.0f : 30.0f);
    for (int i = 0; i < players; ++i, row += 18) {
        ui.fill_round(x + 8, row - 2, w - 16, 16, 3, list_open_ && i == cursor_ ? kRowCursor : kRow);
        std::string name = screen_name(l->name(i));
        if (i == 0) name += " (host)";
        if (i == me) name += " (you)";
        ui.text(x + 14, row, torv::Ui::elide(name, 150), kText);
        const net::Member& m = l->member(i);
        const std::string problem = l->car_problem(i);
        std::string status;
        torv::Color colour = kDim;
        // A problem with the car hides its name and the "ready" mark, so a member whose car is
        // refused does not look ready.
        if (!problem.empty()) {
            status = problem;
            colour = kProblem;
        } else if (m.car) {
            status = car_display_name(app, m.car->label);
            colour = kText;
        } else {
            status = member_status(l->heard(i), m.sequence, m.sync_step, lobby_race);
        }
        ui.text(x + 170, row, torv::Ui::elide(status, w - 340), colour);
        if (m.car && problem.empty() && m.sequence > 6) ui.text_right(x + w - 120, row, "ready", kReady);
        if (i != me)
            if (const torv::net::LinkInfo link = session.link(l->id_of(i)); link.up)
                ui.text_right(x + w - 14, row, link_text(link), kDim);
    }
    // The rules come from member 0, the host, so every player sees the host's settings and not
    // their own.
    const net::Member& rules = l->member(0);
    float line_y = row + 6;
    for (const std::string& line :
         torv::Ui::wrap(rules_line(rules.laps, rules.tire_damage, rules.boost, rules.limits.max_power,
                                   rules.limits.garage_cars, rules.limits.any_car),
                        w - 24)) {
        ui.text(x + 12, line_y, line, kDim);
        line_y += 12;
    }
    std::string hint;
    // Tested before the general case, since this value also passes for a question about a player
    // and would otherwise be used as an index.
    if (question_ == kLeaveQuestion) {
        hint = "Leave the lobby? {Cross}: leave  {Triangle}: stay";
    } else if (question_ >= 0) {
        hint = "Remove " + screen_name(l->name(question_)) + "? {Cross}: remove  {Triangle}: no";
    } else if (!matching) {
        hint = "{Select}: back to the page   ";
        if (host && cursor_ > 0) hint += "{Square}: remove this player   ";
        hint += "{Start}: leave the lobby";
    } else if (!host) {
        hint = "The host begins when everyone is here.   {Triangle}: leave";
    } else if (players >= 2) {
        hint = "{Start}: begin with these players   {Triangle}: close the lobby";
    } else {
        hint = "Waiting for the others...   {Triangle}: close the lobby";
    }
    ui.text(x + 12, y + h - 18, hint, question_ >= 0 ? kText : kDim);
}

// Offers the cars that are in the arcade lists and also available. The earlier pick is cleared
// first, so if there is no catalog or the lists fail to load, none is left over and the maker page
// works as usual.
void OnlineMenus::offer_car_picker(App& app) {
    menu::set_lan_pick(runtime_, "");
    std::shared_ptr<CarCatalog> catalog;
    std::set<std::string, std::less<>> arcade;
    try {
        catalog = catalog_source(app);
        if (!catalog) return;
        script::Vm& vm = runtime_.vm();
        const script::Value data = vm.lookup("ArcadeProject::CarData");
        std::set<std::string> makers;
        for (const CarCatalog::Car& car : catalog->cars()) makers.insert(car.maker);
        // Each maker's list is looked up under its name plus "_carlist". A missing table or list
        // adds nothing, so those cars are not offered.
        if (data.kind != script::Kind::nil)
            for (const std::string& maker : makers) {
                const script::Value list = vm.attribute(data, maker + "_carlist");
                if (const std::vector<script::Value>* items = list.items())
                    for (const script::Value& item : *items)
                        arcade.insert(item.kind == script::Kind::text ? item.as_string() : item.to_string());
            }
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Online: the car picker: %s", e.what());
        return;
    }
    CarPickerOptions options;
    options.title = "LAN BATTLE: YOUR CAR";
    if (const std::optional<net::CarChoice> choice = menu::choice_of_pages(runtime_)) options.car = choice->label;
    options.paint = 0;
    options.choose_paint = false;
    // Both sets are held by the function itself, so it stays valid after this method returns; cars
    // that become available while the picker is open do not appear in it.
    options.offer = [arcade = std::move(arcade), available = runtime_.state().available_cars](const CarCatalog::Car& car) {
        return arcade.contains(car.label) && available.contains(car.label);
    };
    menu::Runtime* runtime = &runtime_;
    // Polls the lobby itself, so that a lobby that ends is noticed while the picker is asking. The
    // picker may stay only while the session lives, the menus have not ended and the maker page is
    // still on top.
    options.keep_open = [runtime](App&) {
        net::Lobby* l = runtime->lobby();
        if (!l) return false;
        l->poll();
        const auto& pages = runtime->pages();
        return l->session().socket().is_open() && l->in_session() && !l->ended() && !l->menus_ended() &&
               !pages.empty() && pages.back() && pages.back()->name == "MakerRoot";
    };
    // Holding the catalog keeps the found car's data alive until the pick is stored. The Runtime
    // is held as a bare pointer, so it must outlive the picker. A label that is not in the catalog
    // changes nothing.
    app.push(picker_factory(app, catalog, std::move(options), [catalog, runtime](const PickedCar& picked) {
        if (const CarCatalog::Car* car = catalog->find(picked.car)) menu::pick_lan_car(*runtime, car->label, car->maker);
    }));
}

} // namespace kelv
