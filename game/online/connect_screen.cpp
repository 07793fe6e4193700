/*
 * Runs the screen that opens or joins a lobby on the local network, by address or through a relay
 * server's code. Each update polls the discovery and rebuilds rows_ for the current page: 0 is the
 * main list, 1 the race options and 2 the choice of server, while 3 has no rows and waits for the
 * connection. Rows carry callbacks, which update copies into the widget and runs after the widget
 * has finished. Opening and joining all meet in begin, which leads to page 3, and from there the
 * screen pops itself once the lobby stands or returns to page 0 with a notice. Text entry lies
 * over whichever page started it and hands its text to a stored callback.
 */
#include "game/online/connect_screen.h"

#include "engine/base/text.h"
#include "engine/net/relay.h"
#include "engine/net/session.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/disc/disc.h"
#include "game/menu/runtime.h"
#include "game/menu_online/battle_rules.h"
#include "game/net/lobby.h"
#include "game/net/online_disc.h"
#include "game/net/presence_text.h"
#include "game/net/version.h"
#include "game/online/online_settings.h"
#include "game/online/online_setup.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <utility>

namespace kelv {

namespace {

// Counted after lobbies with another disc tag are left out, so those take up none of the places.
constexpr std::size_t kListedLobbies = 5;
constexpr torv::UiRect kRowsRect{16, 30, 608, 250};

bool pressed(const App& app, torv::PadButton button) { return (app.menu_input().pressed & torv::pad_bit(button)) != 0; }
bool back_pressed(const App& app) { return pressed(app, torv::PadButton::Triangle) || pressed(app, torv::PadButton::Circle); }

// Without a disc, or with one that online_disc does not identify, this gives the tag of a default
// OnlineDisc. page_rows compares it with the description of each lobby found.
std::string the_disc_tag(App& app) {
    if (Disc* disc = app.disc())
        if (const auto identity = net::online_disc(disc->disc_info)) return identity->tag;
    return torv::net::OnlineDisc{}.tag;
}

void set_option(menu::GameState& state, const std::string& key, menu::OptionValue value) {
    state.options[key] = std::move(value);
}

} // namespace

// Tries up to four ports in a row, so a port already in use does not stop the lobby from opening.
// From 65534 it tries 65534 and 65535 and skips the two numbers past the range. The error is
// cleared before each attempt, so after a failure it tells of the last port tried; if no port was
// in range it is left untouched.
bool host_lan(torv::net::Session& session, int port, const std::string& name, std::string* error) {
    for (int k = 0; k < 4; ++k) {
        const int p = port + k;
        if (p < 1 || p > 65535) continue;
        if (error) error->clear();
        if (session.host(static_cast<std::uint16_t>(p), name, "", 0, error)) return true;
    }
    return false;
}

ConnectScreen::ConnectScreen(App& app, menu::Runtime& runtime) : runtime_(runtime) {
    online_setup(app);
    take_power_unit(runtime_.state());
    settings_ = read_online_settings(app.settings());
    disc_tag_ = the_disc_tag(app);
    discovery_.search(loopback_wanted());
}

// text_window_ is set only while text input is on, so this matters when the screen goes away in
// the middle of typing.
ConnectScreen::~ConnectScreen() {
    if (text_window_) torv::stop_text_input(text_window_);
}

ScreenPtr make_connect_screen(App& app, menu::Runtime& runtime) { return std::make_unique<ConnectScreen>(app, runtime); }

// Called on every update, so the rows show current values without any refresh after a change. Page
// 3 leaves the list empty.
void ConnectScreen::build(App& app) {
    rows_.clear();
    if (page_ == 0) page_rows(app);
    else if (page_ == 1) options_rows(app);
    else if (page_ == 2) server_rows(app);
}

void ConnectScreen::page_rows(App& app) {
    rows_.push_back({"On the local network", "", "", {}, {}});
    std::size_t listed = 0;
    for (const net::FoundLobby& found : discovery_.found()) {
        if (found.description != disc_tag_) continue;
        // The sixth lobby with the right tag ends the loop: listed is 5 by then, and the first
        // five are already in the rows.
        if (listed++ == kListedLobbies) break;
        std::string value = std::to_string(found.players) + " of " + std::to_string(found.capacity);
        if (!found.open) value += ", racing";
        // The address is copied into the callback because found refers to an entry of the
        // discovery's list, which a later poll may change.
        rows_.push_back({found.name + "'s lobby", value, "Join it (" + found.address + ").",
                         [this, &app, address = found.address] { join(app, address); }, {}});
    }
    rows_.push_back({"Open a lobby", "",
                     "This machine hosts: the others on the local network find it here, or join its address.",
                     [this] {
                         // Both ways of opening share page 1, so each sets with_code_ first;
                         // otherwise the choice from an earlier visit would decide how the lobby
                         // is opened.
                         with_code_ = false;
                         go(1);
                     },
                     {}});
    rows_.push_back({"Join by address", last_address_, "A lobby's address and port, for example 192.168.1.5:47634.",
                     [this, &app] {
                         type("The lobby's address", last_address_, [this, &app](const std::string& text) {
                             last_address_ = text;
                             join(app, text);
                         });
                     },
                     {}});
    rows_.push_back({"Over the internet", "", "", {}, {}});
    rows_.push_back({"Open a lobby with a code", "",
                     "The server gives the lobby a code; the others join with it. No port needs to be opened.",
                     [this] {
                         // Kept as a callable so that it can run at once when a server is set, or
                         // wait in continuation_ until server_rows has got one.
                         auto open = [this] {
                             with_code_ = true;
                             go(1);
                         };
                         if (!settings_.server.empty()) return open();
                         continuation_ = open;
                         go(2);
                     },
                     {}});
    rows_.push_back({"Join with a code", last_code_, "The code of the lobby's host.",
                     [this, &app] {
                         if (!settings_.server.empty()) return type_code(app);
                         // Without a server the code prompt waits in the same way, and opens as
                         // soon as one has been chosen.
                         continuation_ = [this, &app] { type_code(app); };
                         go(2);
                     },
                     {}});
    rows_.push_back({"This copy", "", "", {}, {}});
    rows_.push_back({"Your name", settings_.name, "What the other players see. Your own, apart from the Pistaro mode player's name.",
                     [this, &app] {
                         type("Your name", settings_.name, [this, &app](const std::string& text) {
                             // The typed name goes through online_name, so it is cut to its limit
                             // here and the row shows what others will see.
                             settings_.name = net::online_name(text);
                             app.settings().set(kOnlineSection, "name", settings_.name);
                             app.save_config();
                         });
                     },
                     {}});
    rows_.push_back({"Internet server", settings_.server.empty() ? "none chosen" : settings_.server,
                     "The server that gives the codes and carries what cannot go straight. Your own can be typed here.",
                     [this, &app] {
                         // With no server chosen the field starts with the default host, but that
                         // is only a proposal: nothing is stored until the typing is finished.
                         type("The server", settings_.server.empty() ? std::string(kDefaultRelayHost) : settings_.server,
                              [this, &app](const std::string& text) { set_server(app, text); });
                     },
                     {}});
    const bool accept = accepts_other_cars(app.settings());
    // A row with no action but an adjust callback becomes a choice. The step is ignored, so either
    // direction flips the setting, and the next build reads the new value back.
    rows_.push_back({"Cars from other players", accept ? "fetched and installed" : "not fetched",
                     "Mod cars the others race are fetched from them and installed in the mods folder.", {},
                     [&app, accept](int) {
                         app.settings().set(kOnlineSection, "accept_cars", accept ? "0" : "1");
                         app.save_config();
                     }});
}

// The laps, tires and boost rows change the menu's own option state; the others change settings_.
// Both kinds set options_changed_, which makes open_lobby save them.
void ConnectScreen::options_rows(App& app) {
    menu::GameState& state = runtime_.state();
    auto changed = [this] { options_changed_ = true; };
    rows_.push_back({"The race (the 2 Player Battle's options)", "", "", {}, {}});
    rows_.push_back({"Players", std::to_string(settings_.players),
                     "The race's menus begin once so many are there; or with those who are, by the host's Start.", {},
                     [this, changed](int step) {
                         settings_.players = std::clamp(settings_.players + step, kHostPlayersMin, kHostPlayersMax);
                         changed();
                     }});
    // The clamped value is what the row shows and what its callback steps from. A stored 120 shows
    // as 99, and one step down stores 98.
    const int laps = std::clamp(state.option_int("split_race_laps", 2), 1, 99);
    rows_.push_back({"Laps", std::to_string(laps), "", {}, [&state, laps, changed](int step) {
                         set_option(state, "split_race_laps", std::clamp(laps + step, 1, 99));
                         changed();
                     }});
    const int tires = state.option_int("split_tire_damage", 0);
    rows_.push_back({"Tires", tires != 0 ? "wear" : "do not wear", "", {}, [&state, tires, changed](int) {
                         set_option(state, "split_tire_damage", tires == 0 ? 1 : 0);
                         changed();
                     }});
    static const char* const kBoost[] = {"none", "weak", "strong"};
    // The clamp also keeps the index inside kBoost, whatever number the options hold.
    const int boost = std::clamp(state.option_int("split_boost_level", 0), 0, 2);
    rows_.push_back({"Boost for the cars behind", kBoost[boost], "", {}, [&state, boost, changed](int step) {
                         set_option(state, "split_boost_level", std::clamp(boost + step, 0, 2));
                         changed();
                     }});
    rows_.push_back({"What may race", "", "", {}, {}});
    rows_.push_back({"Power", settings_.max_power == 0 ? std::string("no limit") : "up to " + power_text(settings_.max_power),
                     "The car's power as it races, its parts and settings counted.", {}, [this, changed](int step) {
                         // Steps of 25, with 0 standing for no limit: one step up from no limit
                         // gives 25, and a step down from 25 lifts the limit again. The clamp
                         // comes before the cast, so a negative sum cannot wrap round to a large
                         // limit.
                         settings_.max_power = static_cast<std::uint16_t>(std::clamp(settings_.max_power + 25 * step, 0, kPowerLimitMax));
                         changed();
                     }});
    rows_.push_back({"Garage cars", settings_.garage_cars ? "with their parts and settings" : "not allowed",
                     "Pistaro mode's cars off the memory cards, as in the 2 Player Battle.", {},
                     [this, changed](int) {
                         settings_.garage_cars = !settings_.garage_cars;
                         changed();
                     }});
    rows_.push_back({"Car choice", settings_.any_car ? "every car" : "each player's favorites",
                     "The favorites alone are the original's LAN Battle.", {}, [this, changed](int) {
                         settings_.any_car = !settings_.any_car;
                         changed();
                     }});
    rows_.push_back({"Contact",
                     settings_.ghost_ms == 0 ? std::string("always") : "up to a round trip of " + std::to_string(settings_.ghost_ms) + " ms",
                     "Cars whose machines are further apart drive through each other.", {}, [this, changed](int step) {
                         // Here 0 means contact at any distance, and the range ends at 500 ms, so
                         // a step up from there changes nothing.
                         settings_.ghost_ms = std::clamp(settings_.ghost_ms + 25 * step, 0, 500);
                         changed();
                     }});
    rows_.push_back({with_code_ ? "Open it and get a code" : "Open it", "", "", [this, &app] { open_lobby(app); }, {}});
}


void ConnectScreen::server_rows(App& app) {
    rows_.push_back({"Internet races meet through a server", "", "", {}, {}});
    rows_.push_back({"Use " + std::string(kDefaultRelayHost),
                     "",
                     "The server sees this machine's internet address while a lobby is open, and passes it to the "
                     "players who join it. Nothing is sent to it until this is chosen.",
                     [this, &app] {
                         set_server(app, std::string(kDefaultRelayHost));
                         // The order matters: the continuation may move on to page 1, and a go(0)
                         // after it would undo that.
                         go(0);
                         // The exchange empties continuation_ before the call, so the stored step
                         // runs once.
                         if (continuation_) std::exchange(continuation_, nullptr)();
                     },
                     {}});
    rows_.push_back({"Another server", "", "Its name, or its address and port.",
                     [this, &app] {
                         type("The server", "", [this, &app](const std::string& text) {
                             set_server(app, text);
                             go(0);
                             // The stored step needs a server, so it runs only when set_server has
                             // left a name that is not empty.
                             if (!settings_.server.empty() && continuation_) std::exchange(continuation_, nullptr)();
                         });
                     },
                     {}});
    rows_.push_back({"No server", "", "The local network and addresses stay.", [this] { go(0); }, {}});
}

// The values go into the settings document each time, but the files are written only if an option
// row was used. A lobby with a code is hosted through the server, any other on the configured port
// or one of the next three.
void ConnectScreen::open_lobby(App& app) {
    torv::IniDocument& ini = app.settings();
    ini.set(kOnlineSection, "max_power", std::to_string(settings_.max_power));
    ini.set(kOnlineSection, "garage_cars", settings_.garage_cars ? "1" : "0");
    ini.set(kOnlineSection, "any_car", settings_.any_car ? "1" : "0");
    ini.set(kOnlineSection, "ghost_ms", std::to_string(settings_.ghost_ms));
    ini.set(kOnlineSection, "players", std::to_string(settings_.players));
    if (options_changed_) {
        app.save_config();
        runtime_.save_options();
    }
    torv::net::Session& session = net::lobby().session();
    std::string error;
    if (with_code_) {
        const bool opened = session.host_via(settings_.server, settings_.name, "", 0, &error);
        begin(app, opened, error, true, "Asking " + settings_.server + " for a code...");
    } else {
        const bool opened = host_lan(session, settings_.port, settings_.name, &error);
        begin(app, opened, error, true, "Opening the lobby...");
    }
}

void ConnectScreen::join(App& app, const std::string& address) {
    if (address.empty()) return;
    std::string to = address;
    if (to.find(':') == std::string::npos) to += ":" + std::to_string(settings_.port);
    std::string error;
    const bool opened = net::lobby().session().join(to, settings_.name, "", 0, &error);
    begin(app, opened, error, false, "Joining " + to + "...");
}

void ConnectScreen::type_code(App& app) {
    type("The lobby's code", last_code_, [this, &app](const std::string& text) { join_code(app, text); });
}

void ConnectScreen::join_code(App& app, const std::string& code) {
    // Stored before the check, so a mistyped code stands in the field next time and can be
    // corrected.
    last_code_ = code;
    const std::string normal = torv::net::normalize_code(code);
    if (!torv::net::valid_code(normal)) {
        notice_ = "A code has eight letters and digits.";
        return;
    }
    std::string error;
    const bool opened = net::lobby().session().join_code(settings_.server, code, settings_.name, "", 0, &error);
    begin(app, opened, error, false, "Joining " + torv::net::format_code(normal) + "...");
}

// The common end of all four ways to open or join. A failure only sets the notice and leaves the
// page as it is; success fills in the LAN options, starts the lobby under the player's name and
// goes to the waiting page.
void ConnectScreen::begin(App&, bool opened, const std::string& error, bool host, std::string status) {
    if (!opened) {
        notice_ = error.empty() ? std::string("The connection could not be opened.") : net::refusal_text(error, false);
        return;
    }
    menu::GameState& state = runtime_.state();
    set_option(state, "LAN_host", host ? 1 : 0);
    set_option(state, "LAN_style", std::string("play"));
    set_option(state, "LAN_machine_name", settings_.name);
    set_option(state, "LAN_player_num", settings_.players);
    set_option(state, "LAN_monitor_num", 0);
    net::Lobby& lobby = net::lobby();
    lobby.begin(settings_.name);
    if (host) {
        menu::BattleRules rules = menu::rules_from_options(state);
        // The rules are built from the menu's options, while the contact limit lives in settings_,
        // so it is added by hand before the rules are put into the host's member entry.
        rules.ghost_ms = settings_.ghost_ms;
        const net::LobbyLimits limits{settings_.max_power, settings_.garage_cars, settings_.any_car};
        lobby.change([&rules, &limits](net::Member& me) {
            menu::put_rules(me, rules);
            // The member holds 16 bits, so the value is clamped first; a plain cast would keep
            // only the low bits of a larger number.
            me.ghost_ms = static_cast<std::uint16_t>(std::clamp(rules.ghost_ms, 0, 0xFFFF));
            me.limits = limits;
        });
    }
    status_ = std::move(status);
    go(3);
}

void ConnectScreen::set_server(App& app, const std::string& text) {
    settings_.server = std::string(torv::trim(text));
    app.settings().set(kOnlineSection, "server", settings_.server);
    app.save_config();
}

// Only prepares the typing; the next update starts the window's text input. pending_end_ is
// cleared so that an answer left from an earlier field cannot close this one. done gets trimmed
// text and is not called for a cancelled or empty entry.
void ConnectScreen::type(std::string title, std::string initial, std::function<void(const std::string&)> done) {
    title_ = std::move(title);
    text_ = std::move(initial);
    done_ = std::move(done);
    pending_end_ = 0;
    typing_ = true;
    start_input_ = true;
    if (!torv::Ui::prompts_keyboard())
        keyboard_.open(title_, "Done", true, torv::TextKeyboard::Layout::letters);
}

void ConnectScreen::end_lobby() { net::lobby().end(); }

// Everything of this entry is put away before done runs, because done may call type again: naming
// a server can lead straight to the code prompt. Clearing typing_ afterwards would close that new
// prompt.
void ConnectScreen::end_typing(App& app, int end) {
    typing_ = false;
    keyboard_.is_open = false;
    if (text_window_) torv::stop_text_input(text_window_);
    text_window_ = nullptr;
    // A copy, since a done that calls type overwrites text_ while it still holds a reference to
    // its argument.
    const std::string text(torv::trim(text_));
    if (end == torv::TextKeyboard::Finished && !text.empty()) {
        // done_ is emptied before the call, so a callback stored by a nested type is kept.
        if (auto done = std::exchange(done_, nullptr)) done(text);
    }
    (void)app;
}

void ConnectScreen::update(App& app, double) {
    net::Lobby& lobby = net::lobby();
    discovery_.poll();
    build(app);

    if (page_ == 3) {
        lobby.poll();
        torv::net::Session& s = lobby.session();
        const bool through_relay = !s.server().empty();
        // A host on the local network stands as soon as it is in session; a host through the relay
        // must also have its code, as the others cannot join without it.
        const bool stands = lobby.in_session() && (!s.hosting() || !through_relay || !s.relay.code.empty());
        // A joiner also waits until heard(0) is true. The screen then pops without ending the
        // lobby, which goes on without it.
        if (stands && (s.hosting() || lobby.heard(0))) {
            app.pop();
            return;
        }
        // The error is taken before end_lobby, so the reason can still be shown on the main page.
        const std::string error = lobby.take_error();
        if (!error.empty() || lobby.ended()) {
            end_lobby();
            notice_ = error.empty() ? std::string("The connection was lost.") : error;
            go(0);
            return;
        }
        if (back_pressed(app)) {
            end_lobby();
            go(0);
        }
        return;
    }

    if (typing_) {
        // The first update after type only starts the text input and returns; the on-screen
        // keyboard reads buttons from the update after that.
        if (start_input_) {
            start_input_ = false;
            text_window_ = app.window();
            if (text_window_) torv::start_text_input(text_window_, false, 0);
            return;
        }
        // An answer noted by on_event comes first; the on-screen keyboard is asked only when there
        // is none.
        int end = std::exchange(pending_end_, 0);
        if (end == 0 && keyboard_.is_open) end = keyboard_.update(app.menu_input(), {}, text_);
        if (end != 0) end_typing(app, end);
        return;
    }

    // Focus and scroll position belong to the page drawn before, so they are reset before the new
    // rows go in.
    if (page_ != drawn_page_) {
        widget_.focus = -1;
        widget_.top = 0;
        drawn_page_ = page_;
    }
    // The widget must get one row for each entry of rows_, in the same order, because render uses
    // the widget's focus as an index into rows_ to find the help text.
    widget_.rows.clear();
    for (Row& row : rows_) {
        if (row.action) {
            // The widget's callback only stores the choice. The action may change the page or open
            // a prompt, so it waits until widget_.update has returned.
            widget_.action(row.label, row.value, "choose", [this, action = row.action] {
                deferred_ = [this, action] {
                    // The old notice is cleared before the action, so one that the action sets
                    // itself, such as for a bad code, stays on the screen.
                    notice_.clear();
                    action();
                };
            });
        } else if (row.adjust) {
            PageRow& r = widget_.rows.emplace_back();
            r.kind = PageRow::Kind::Choice;
            r.label = row.label;
            r.value = row.value;
            r.step = [this, adjust = row.adjust](int step) { deferred_ = [adjust, step] { adjust(step); }; };
        } else {
            widget_.heading(row.label);
        }
    }
    const PageRows::Result result = widget_.update(app);
    // Returning here means that a back press in the same update is not acted on as well.
    if (deferred_) {
        std::exchange(deferred_, nullptr)();
        return;
    }
    // Back leads from the options and server pages to the main list, and only from there out of
    // the screen, ending the lobby first.
    if (!result.acted && back_pressed(app)) {
        notice_.clear();
        if (page_ != 0) {
            go(0);
        } else {
            end_lobby();
            app.pop();
        }
    }
}

void ConnectScreen::render(App&, torv::Ui& ui) {
    const char* title = page_ == 1 ? (with_code_ ? "OPEN A LOBBY WITH A CODE" : "OPEN A LOBBY ON THE LOCAL NETWORK")
                                   : "MULTI-LAN RACE";
    ui.header(title, settings_.name);
    if (page_ == 3) {
        ui.text_center(150, status_, 0xFFEBE6E6u);
        ui.footer("{Triangle}: stop");
        return;
    }
    widget_.render(ui, kRowsRect, !typing_);
    std::string help;
    if (widget_.focus >= 0 && widget_.focus < static_cast<int>(rows_.size()))
        help = rows_[static_cast<std::size_t>(widget_.focus)].help;
    // A notice takes the place of the focused row's help and has its own colour; clearing it
    // brings the help back.
    const std::string& under = notice_.empty() ? help : notice_;
    const torv::Color colour = notice_.empty() ? 0xFF968C8Cu : 0xFF505AF0u;
    float y = 288;
    for (const std::string& line : torv::Ui::wrap(under, 600)) {
        ui.text(24, y, line, colour);
        y += 12;
    }
    if (typing_) {
        // With the on-screen keyboard closed, a plain box shows the text with "_" as its cursor.
        if (keyboard_.is_open) {
            keyboard_.draw(ui, text_);
        } else {
            ui.fill_round(80, 140, 480, 64, 5, 0xFF261E1Cu);
            ui.text(96, 152, title_, 0xFF28C4FFu);
            ui.text(96, 172, text_ + "_", 0xFFEBE6E6u);
            ui.footer("Enter: done   Esc: cancel");
        }
        return;
    }
    ui.footer("{Up/Down}: select  " + widget_.hint() + "  {Triangle}: back");
}

// Edits text_ and notes how the entry ended; update does the closing. Events outside text entry
// are ignored.
void ConnectScreen::on_event(App&, const SDL_Event& event) {
    if (!typing_) return;
    const bool text = event.type == SDL_EVENT_TEXT_INPUT;
    // Typed text shows that a real keyboard is in use, so the on-screen one closes and render
    // changes to the plain box.
    if (text) keyboard_.is_open = false;
    if (const int answer = torv::text_field_event(event, text_, text || !keyboard_.is_open); answer != 0)
        pending_end_ = answer;
}

bool ConnectScreen::presence(App&, net::PresenceText& text) {
    text.details = "Multi-LAN Race";
    text.state = "Finding a lobby";
    return true;
}

} // namespace kelv
