#pragma once

// The connect screen: lists the lobbies found on the local network, joins by address or by a
// lobby code, opens a lobby on the local network or through the relay server, sets the
// player's name and the relay server, and edits a lobby's race options before opening it.
// Page 0 is the main page, 1 the options of a lobby about to be opened, 2 the choice of a
// relay server, 3 connecting. Once the lobby stands it removes itself (one counted pop).
//
// Notices: "The connection could not be opened." or the refusal text of the session's error;
// "A code has eight letters and digits."; "The connection was lost." for a lobby that ends
// while connecting. Typed texts are trimmed and an empty result is dropped.
//
// Threads: the main thread only.

#include "engine/ui/text_keyboard.h"
#include "game/app/screen.h"
#include "game/net/discovery.h"
#include "game/online/online_settings.h"
#include "game/screens/page_rows.h"

#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torv::net {
class Session;
}

namespace kelv {

namespace menu {
class Runtime;
}

// The relay server offered when none is chosen; a reserved name until one is run.
inline constexpr std::string_view kDefaultRelayHost = "relay.kelv.example";

class ConnectScreen final : public Screen {
public:
    struct Row {
        std::string label, value, help;
        std::function<void()> action;
        std::function<void(int)> adjust;
    };

    ConnectScreen(App& app, menu::Runtime& runtime);
    ~ConnectScreen() override;

    void update(App& app, double dt) override;
    void render(App& app, torv::Ui& ui) override;
    void on_event(App& app, const SDL_Event& event) override;
    bool presence(App& app, net::PresenceText& text) override;

    void build(App& app);
    void join(App& app, const std::string& address);
    void begin(App& app, bool opened, const std::string& error, bool host, std::string status);
    void type(std::string title, std::string initial, std::function<void(const std::string&)> done);
    void set_server(App& app, const std::string& text);

    // Read by tests.
    int page() const { return page_; }
    const std::vector<Row>& rows() const { return rows_; }
    const std::string& notice() const { return notice_; }
    const std::string& status() const { return status_; }
    const std::string& server() const { return settings_.server; }
    const std::string& name() const { return settings_.name; }
    const std::string& last_address() const { return last_address_; }
    const std::string& last_code() const { return last_code_; }
    bool with_code() const { return with_code_; }
    bool typing() const { return typing_; }
    int contact_ms() const { return settings_.ghost_ms; }
    int players() const { return settings_.players; }
    net::Discovery& discovery() { return discovery_; }

private:
    void page_rows(App& app);
    void options_rows(App& app);
    void server_rows(App& app);
    void open_lobby(App& app);
    void join_code(App& app, const std::string& code);
    void type_code(App& app);
    void end_typing(App& app, int end);
    void end_lobby();
    void go(int page) { page_ = page; }

    menu::Runtime& runtime_;
    net::Discovery discovery_;
    std::string disc_tag_;
    int page_ = 0, drawn_page_ = -1;
    std::vector<Row> rows_;
    PageRows widget_;
    OnlineSettings settings_; // the copy the rows edit; "accept_cars" is read from the App each frame
    bool with_code_ = false, options_changed_ = false;
    std::string notice_, status_, last_address_, last_code_;
    std::function<void()> continuation_;
    std::function<void()> deferred_; // a row's action that changes the rows, run after the widget
    torv::TextKeyboard keyboard_;
    bool typing_ = false, start_input_ = false;
    int pending_end_ = 0;
    std::string title_, text_;
    std::function<void(const std::string&)> done_;
    SDL_Window* text_window_ = nullptr;
};

ScreenPtr make_connect_screen(App& app, menu::Runtime& runtime);

// Hosts on the port or the next three; false with the last try's error.
bool host_lan(torv::net::Session& session, int port, const std::string& name, std::string* error);

} // namespace kelv
