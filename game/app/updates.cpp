/*
 * Keeps what the version server last announced and turns it into a prompt, a status line and a
 * modal dialog. `startup` loads the stored answer and may start a query; `poll` collects the
 * result, and `set_answer` cleans it, saves it and has `update_due` decide again whether a prompt
 * is owed. `frame` opens the dialog once one is due. From then on `dialog_render` records the
 * button rectangles it draws, and `dialog_update` tests the pointer against those, so the two
 * share both the rectangles and `selection_`.
 */
#include "game/app/updates.h"

#include "engine/base/ini.h"
#include "engine/base/log.h"
#include "engine/base/text.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_misc.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#ifndef KELV_OFFERED_SERVER
#define KELV_OFFERED_SERVER ""
#endif
#ifndef KELV_VERSION_SERVER
#define KELV_VERSION_SERVER ""
#endif

namespace kelv {

const char* const kOfferedServer = KELV_OFFERED_SERVER;
const char* const kVersionServer = KELV_VERSION_SERVER;

namespace {

using torv::net::GameVersion;
using torv::PadButton;
using torv::pad_bit;

constexpr const char* kSection = "online";
constexpr int kQueryMs = 3000;
// Counts the whole address, scheme included: 2,047 bytes pass, 2,048 do not.
constexpr std::size_t kMaxAddress = 2048;

// A missing key and a text that does not parse both give a default version, so a damaged entry
// reads like one never written. The suffix goes, as it does for fresh answers, so that stored and
// announced versions compare alike.
GameVersion stored_version(const torv::IniDocument& settings, const char* key) {
    const auto text = settings.get(kSection, key);
    if (!text) return {};
    auto v = torv::net::parse_game_version(torv::trim(*text));
    if (!v) return {};
    v->suffix.clear();
    return *v;
}

// An unset version is written as empty text, which replaces an older number left in the settings.
std::string version_text(const GameVersion& v) { return v.none() ? std::string() : v.number(); }

GameVersion without_suffix(GameVersion v) {
    v.suffix.clear();
    return v;
}

// Left and top edges count, right and bottom do not: x = 10 with width 24 covers 10 up to but not
// including 34. A rectangle zeroed by `dialog_render` is never hit.
bool hit(const float (&r)[4], float x, float y) {
    return r[2] > 0 && x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
}

void set_rect(float (&r)[4], float x, float y, float w, float h) {
    r[0] = x;
    r[1] = y;
    r[2] = w;
    r[3] = h;
}

} // namespace

std::string web_address(std::string_view text) {
    if (text.size() >= kMaxAddress || text.rfind("https://", 0) != 0) return {};
    for (const char c : text) {
        // Compared unsigned: where char is signed, bytes from 0x80 up would be negative and fail
        // the blank test.
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) return {};
    }
    return std::string(text);
}

bool Updates::enabled(const torv::IniDocument& settings) {
    // Anything but "off", in any case, leaves the check on, a missing key included.
    return torv::to_lower(settings.get(kSection, "update_check").value_or("on")) != "off";
}

bool Updates::enabled(App& app) { return enabled(app.settings()); }

void Updates::set_enabled(App& app, bool on) {
    app.settings().set(kSection, "update_check", on ? "on" : "off");
    app.save_config();
}

std::string Updates::server(App& app) {
    std::string s(torv::trim(app.settings().get(kSection, "server").value_or("")));
    return s.empty() ? std::string(kVersionServer) : s;
}

// Resets the run's state and reads the stored answer back, so a prompt can fall due before or
// without a query. `shown_` must be cleared before `update_due`, which would otherwise hold back a
// version shown earlier.
void Updates::startup(App& app, bool allow) {
    const torv::IniDocument& settings = app.settings();
    query_.stop();
    scripted_ = app.unattended();
    state_ = State::idle;
    error_.clear();
    shown_ = {};
    open_ = latch_ = false;
    selection_ = kDownload;
    latest_ = stored_version(settings, "update_latest");
    minimum_ = stored_version(settings, "update_min_online");
    dismissed_ = stored_version(settings, "update_dismissed");
    url_ = web_address(settings.get(kSection, "update_url").value_or(""));
    checked_ = settings.get(kSection, "update_checked").value_or("");
    update_due();
    // Only a server named in the settings is asked at launch; the fallback of `server` serves
    // `check_now` alone.
    const std::string named(torv::trim(settings.get(kSection, "server").value_or("")));
    if (allow && enabled(app) && !named.empty()) start(app, named);
}

// A request by hand, so it does not look at the update_check setting.
void Updates::check_now(App& app) { start(app, server(app)); }

void Updates::start(App&, const std::string& server) {
    error_.clear();
    asked_ = std::string(torv::trim(server));
    if (asked_.empty()) {
        // Ends an earlier query too, so that its answer cannot replace the failed state set here.
        query_.stop();
        state_ = State::failed;
        error_ = "no update server is set";
        torv::log_message(torv::LogLevel::Info, "Update check: no update server is set; nothing asked");
        return;
    }
    state_ = State::checking;
    query_.start(asked_, net::this_version(), torv::net::this_platform(), kQueryMs);
}

// Does nothing until the query has a result. A failure changes only the state and the error text:
// the versions and address already known stay, and with them the badge and the prompt.
void Updates::poll(App& app) {
    std::optional<net::VersionResult> result = query_.take();
    if (!result) return;
    if (!result->ok) {
        state_ = State::failed;
        error_ = result->error;
        torv::log_message(torv::LogLevel::Info, "Update check: %s", error_.c_str());
        return;
    }
    set_answer(app, net::VersionAnswer{result->latest, result->min_online, result->url});
    const GameVersion self = net::this_version();
    const char* note = required() ? " (update required)" : available() ? " (update available)" : "";
    torv::log_message(torv::LogLevel::Info, "Update check: this is %s; latest %s, online play needs %s%s",
                      self.to_string().c_str(), latest_.none() ? "(none)" : latest_.number().c_str(),
                      minimum_.none() ? "any" : minimum_.number().c_str(), note);
}

// Takes an answer in place of the old one as a whole: a version or address it lacks clears the
// stored one. The address passes through `web_address` first, so what is stored and later opened
// has met its rules.
void Updates::set_answer(App& app, const net::VersionAnswer& answer) {
    state_ = State::answered;
    latest_ = without_suffix(answer.latest);
    minimum_ = without_suffix(answer.minimum);
    url_ = web_address(answer.url);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[40];
    // Gives 20 characters for a four-digit year, well within the buffer.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
    checked_ = text;
    store(app);
    update_due();
}

// Writes the announced values only; the dismissed version is saved by `close_dialog`.
void Updates::store(App& app) {
    torv::IniDocument& s = app.settings();
    s.set(kSection, "update_latest", version_text(latest_));
    s.set(kSection, "update_min_online", version_text(minimum_));
    s.set(kSection, "update_url", url_);
    s.set(kSection, "update_checked", checked_);
    app.save_config();
}

GameVersion Updates::shown_prompt() const { return torv::net::prompt_version(latest_, minimum_); }

void Updates::update_due() {
    const GameVersion self = net::this_version();
    due_ = torv::net::show_startup_prompt(self, latest_, minimum_, dismissed_);
    // Once a dialog was shown in this run, only a higher version makes another due: after showing
    // 1.4.0, an answer of 1.4.0 stays quiet and 1.5.0 prompts again.
    if (due_ && !shown_.none()) due_ = torv::net::compare_core(shown_prompt(), shown_) > 0;
}

bool Updates::required() const { return !torv::net::meets_minimum(net::this_version(), minimum_); }

bool Updates::available() const { return torv::net::update_available(net::this_version(), latest_); }

// 0 means nothing to offer, 1 an update available, 2 an update required for online play; `open`,
// `badge_text` and `dialog_render` depend on these values.
int Updates::prompt() const { return torv::net::update_prompt(net::this_version(), latest_, minimum_); }

// The download link comes first, the release notes second.
std::pair<std::string, std::string> Updates::links() const {
    return torv::net::update_links(url_, asset_);
}

std::string Updates::status_text() const {
    if (state_ == State::checking) return "checking...";
    // The network code words its failures for the player ("no answer from " and the server).
    if (state_ == State::failed)
        return asked_.empty() ? std::string("No update server is set") : "could not check (" + torv::one_line(error_) + ")";
    // From here on the stored versions speak, so the last answer is reported even before a query
    // in this run. With neither version known, the time of the last check tells "never asked" from
    // "asked, nothing announced".
    if (latest_.none() && minimum_.none()) return checked_.empty() ? "not checked yet" : "no release announced";
    if (!required()) return available() ? "version " + latest_.number() + " is available" : "up to date";
    // With no latest announced the minimum is the version to get.
    return "update required to play online: version " + shown_prompt().number();
}

bool Updates::open_link(const std::string& link) {
    // Tested before the empty link, so a scripted run reports success for any link and starts no
    // browser.
    if (scripted_) {
        torv::log_message(torv::LogLevel::Info, "Scripted run: not opening %s", link.c_str());
        return true;
    }
    if (link.empty()) return false;
    if (opener_ ? opener_(link) : SDL_OpenURL(link.c_str())) {
        torv::log_message(torv::LogLevel::Info, "Opened %s", link.c_str());
        return true;
    }
    torv::log_message(torv::LogLevel::Warn, "Could not open %s: %s", link.c_str(), SDL_GetError());
    return false;
}

bool Updates::open_download() { return open_link(links().first); }

bool Updates::open_notes() { return open_link(links().second); }

void Updates::open() {
    const int kind = prompt();
    if (kind == 0) return;
    // Fixed at opening: `dialog_render` picks its wording and colours from it, so an answer
    // arriving meanwhile does not turn one kind of dialog into the other.
    kind_ = static_cast<std::uint8_t>(kind);
    // Opening again while it is up keeps the player's selection.
    if (!open_) selection_ = kDownload;
    open_ = true;
    // Remembered for `update_due`, which then asks for something newer before prompting again in
    // this run.
    shown_ = shown_prompt();
    due_ = false;
}

void Updates::frame(App& app, bool may_show) {
    scripted_ = app.unattended();
    // A due prompt is not lost when the dialog may not show yet: `due_` stays set and the next
    // frame tries again.
    if (!due_ || !may_show || open_ || latch_ || app.frames() < 2) return;
    torv::log_message(torv::LogLevel::Info, "Update dialog: %s (frame %d)",
                      prompt() == 2 ? "update required" : "update available", app.frames());
    open();
}

void Updates::open_dialog() { open(); }

// With `remember`, the offered version is saved as dismissed, which counts in later runs too;
// without it only this dialog ends.
void Updates::close_dialog(App& app, bool remember) {
    if (remember) {
        dismissed_ = shown_prompt();
        app.settings().set(kSection, "update_dismissed", version_text(dismissed_));
        app.save_config();
    }
    open_ = false;
    // Keeps `holds_input` true until the buttons are let go, so the press that closed the dialog
    // does not also act on the screen below.
    latch_ = true;
}

// Download closes without recording a dismissal, so a later launch can prompt again; Later records
// one; the notes leave the dialog open.
void Updates::activate(App& app, int button) {
    switch (button) {
    case kDownload:
        open_download();
        open_ = false;
        latch_ = true;
        break;
    case kLater: close_dialog(app, true); break;
    case kNotes: open_notes(); break;
    default: break;
    }
}

std::string Updates::badge_text() const {
    switch (prompt()) {
    case 1: return "Update available";
    case 2: return "Update required for online";
    default: return {};
    }
}

void Updates::dialog_update(App& app) {
    const torv::MenuInput& in = app.menu_input();
    constexpr std::uint16_t kButtons = pad_bit(PadButton::Start) | pad_bit(PadButton::Triangle) |
                                       pad_bit(PadButton::Circle) | pad_bit(PadButton::Cross) |
                                       pad_bit(PadButton::Square);
    if (!open_) {
        if ((in.held & kButtons) == 0) latch_ = false;
        return;
    }
    const auto [download, notes] = links();
    // Must match the test in `dialog_render`, or the pad could select a notes link that is not
    // drawn.
    const bool has_notes = !notes.empty() && notes != download;

    // The rectangles are those of the last `dialog_render`. Hovering only moves the selection; a
    // tap also activates.
    for (const torv::PointerInput::Action& a : app.pointer_actions()) {
        const bool focusing = a.kind == torv::PointerInput::Action::Hover;
        const bool picking = a.kind == torv::PointerInput::Action::Tap;
        if (!focusing && !picking) continue;
        int target = -1;
        if (hit(download_rect_, a.x, a.y)) target = kDownload;
        if (hit(later_rect_, a.x, a.y)) target = kLater;
        if (hit(notes_rect_, a.x, a.y)) target = kNotes;
        if (target < 0) continue;
        selection_ = target;
        if (picking) {
            activate(app, target);
            // The tap may have closed the dialog, so the frame's other actions and pad presses are
            // dropped.
            return;
        }
    }

    const int h = in.horizontal();
    // Left and right do nothing on the notes link; up leaves it, and then lands on Download
    // whichever button came before.
    if (h != 0 && (selection_ == kDownload || selection_ == kLater)) selection_ = h > 0 ? kLater : kDownload;
    const int v = in.vertical();
    if (v > 0 && has_notes) selection_ = kNotes;
    else if (v < 0 && selection_ == kNotes) selection_ = kDownload;

    const auto pressed = [&in](PadButton b) { return (in.pressed & pad_bit(b)) != 0; };
    if (pressed(PadButton::Cross) || pressed(PadButton::Start)) activate(app, selection_);
    else if (pressed(PadButton::Triangle) || pressed(PadButton::Circle)) close_dialog(app, true);
}

void Updates::dialog_render(torv::Ui& ui) {
    // Cleared before the early returns, so a closed dialog or an absent notes link leaves nothing
    // to hit.
    set_rect(download_rect_, 0, 0, 0, 0);
    set_rect(later_rect_, 0, 0, 0, 0);
    set_rect(notes_rect_, 0, 0, 0, 0);
    if (!open_) return;
    namespace c = torv::colors;
    const GameVersion self = net::this_version();
    const bool required = kind_ == 2;
    std::string title, body;
    if (required) {
        // Without a minimum the latest version stands in, so the sentence still names a number.
        const GameVersion& v = minimum_.none() ? latest_ : minimum_;
        title = "Update required to play online";
        body = "Online play needs Kelvara " + v.number() + " or newer. You have " + self.to_string() +
               ". Offline play is not affected.";
    } else {
        title = "Update available";
        body = "Kelvara " + latest_.number() + " is available. You have " + self.to_string() + ".";
    }
    const auto [download, notes] = links();
    const bool has_notes = !notes.empty() && notes != download;

    ui.fill(0, 0, ui.width, ui.height, torv::rgba(0, 0, 0, 160));
    // A 480 wide screen gives 340, a 300 wide one 268; the text wraps 14 in from either side.
    const float w = std::floor(std::min(ui.width - 32, 340.0f));
    const std::vector<std::string> lines = torv::Ui::wrap(body, w - 28);
    const float n = static_cast<float>(lines.size());
    // Two lines with a notes link give 22 + 90 + 24 = 136. The link then ends at 119, leaving 17
    // below it, the same as under the buttons when there is no link.
    const float h = 11 * n + 90 + (has_notes ? 24 : 0);
    const float x = std::floor((ui.width - w) / 2), y = std::floor((ui.height - h) / 2);
    ui.fill_round(x, y, w, h, 6, c::kPanel);
    ui.frame_round(x, y, w, h, 6, 1, required ? c::kBad : c::kOutline);
    ui.text_big(x + 14, y + 14, title, 2, required ? c::kBad : c::kAccent);
    for (std::size_t i = 0; i < lines.size(); ++i)
        ui.text(x + 14, y + 40 + 11 * static_cast<float>(i), lines[i], c::kText);

    const float top = y + 40 + 11 * n + 9;
    // The 36 is two margins of 14 and a gap of 8: at a width of 340 the buttons get 152 each.
    const float bw = std::floor((w - 36) / 2);
    set_rect(download_rect_, x + 14, top, bw, 24);
    set_rect(later_rect_, x + 14 + bw + 8, top, bw, 24);
    ui.button({x + 14, top, bw, 24}, "Download update", selection_ == kDownload, false, true);
    ui.button({x + 14 + bw + 8, top, bw, 24}, "Later", selection_ == kLater, false, false);
    if (!has_notes) return;
    const float nw = torv::Ui::text_width("Release notes", 1) + 16;
    const float nx = std::floor(x + (w - nw) / 2), ny = top + 32;
    set_rect(notes_rect_, nx, ny, nw, 16);
    const bool selected = selection_ == kNotes;
    if (selected) ui.fill_round(nx, ny, nw, 16, 4, c::kHighlight);
    const torv::Color colour = selected ? c::kAccent : c::kDim;
    ui.text_center_in(nx, nw, ny + 4, "Release notes", colour);
    ui.fill(nx + 8, ny + 4 + 10, nw - 16, 1, colour);
}

Updates& updates() {
    // Made at the first call; its destructor at exit stops a query still running.
    static Updates instance;
    return instance;
}

} // namespace kelv
