#pragma once

// The update check of the run: what the version server last announced (kept in the
// settings' [online] section), the query at launch and on request, and the modal update
// dialog drawn over the top screen. Every call runs on the main thread; the query's own
// thread lives in net::VersionCheck and is reached only through poll and stop.

#include "engine/net/game_version.h"
#include "game/net/version.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace torv {
class Ui;
class IniDocument;
} // namespace torv

namespace kelv {

class App;

// The internet server the settings offer, and the version server asked when none is set:
// build settings, empty unless the build names them.
extern const char* const kOfferedServer;
extern const char* const kVersionServer;

// A download address kept from an answer: "https://" followed by at most 2,047 bytes with no
// control byte or blank; anything else reads as empty.
std::string web_address(std::string_view text);

class Updates {
public:
    enum class State : std::int32_t { idle = 0, checking = 1, answered = 2, failed = 3 };
    enum Button : int { kDownload = 0, kLater = 1, kNotes = 2 };

    Updates() = default;
    ~Updates() { stop(); }
    Updates(const Updates&) = delete;
    Updates& operator=(const Updates&) = delete;

    // Settings.
    static bool enabled(App& app);
    static bool enabled(const torv::IniDocument& settings);
    static void set_enabled(App& app, bool on);
    static std::string server(App& app);

    // The query: what answers it (tests hand in a fake), its start and its end.
    void set_transport(net::VersionCheck::Transport transport) { query_.set_transport(std::move(transport)); }
    // The release file the download link names, by default this platform's.
    void set_release_asset(std::string asset) { asset_ = std::move(asset); }
    // What opens a link in the system browser, by default SDL_OpenURL; false with SDL's error set.
    void set_url_opener(std::function<bool(const std::string&)> opener) { opener_ = std::move(opener); }
    void startup(App& app, bool allow);
    void check_now(App& app);
    void start(App& app, const std::string& server);
    void poll(App& app);
    // Abandons a running query (a test transport's thread is joined).
    void stop() { query_.stop(); }
    void set_answer(App& app, const net::VersionAnswer& answer);
    void store(App& app);
    void update_due();

    bool required() const;
    bool available() const;
    int prompt() const;
    std::pair<std::string, std::string> links() const;
    std::string status_text() const;
    bool open_download();
    bool open_notes();

    // The dialog.
    void frame(App& app, bool may_show);
    void dialog_update(App& app);
    void dialog_render(torv::Ui& ui);
    void open_dialog();
    void close_dialog(App& app, bool remember);
    void activate(App& app, int button);
    std::string badge_text() const;

    // What the settings page and tests read.
    const torv::net::GameVersion& latest() const { return latest_; }
    const torv::net::GameVersion& minimum() const { return minimum_; }
    const torv::net::GameVersion& dismissed() const { return dismissed_; }
    const std::string& url() const { return url_; }
    const std::string& checked() const { return checked_; }
    State state() const { return state_; }
    bool due() const { return due_; }
    bool is_open() const { return open_; }
    bool latched() const { return latch_; }
    int selection() const { return selection_; }
    // Whether App::iterate hands this frame to dialog_update instead of the top screen.
    bool holds_input() const { return open_ || latch_; }

private:
    void open();
    bool open_link(const std::string& link);
    torv::net::GameVersion shown_prompt() const;

    net::VersionCheck query_;
    torv::net::GameVersion latest_, minimum_, dismissed_, shown_;
    std::string url_, checked_, error_;
    // The server of the last query; empty when none was set, so none was asked.
    std::string asked_;
    std::string asset_ = net::this_release_asset();
    std::function<bool(const std::string&)> opener_;
    State state_ = State::idle;
    bool due_ = false;
    bool open_ = false;
    bool latch_ = false;
    bool scripted_ = false;
    std::uint8_t kind_ = 0;
    int selection_ = 0;
    float download_rect_[4] = {}, later_rect_[4] = {}, notes_rect_[4] = {};
};

// The run's one update check.
Updates& updates();

} // namespace kelv
