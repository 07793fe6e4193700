// The Disc & saves page of the settings screen: the open disc and the images opened before,
// the saves folder, the internet server, the update-check and presence rows, and the app's
// own folders, logs and version.

#include "game/screens/settings/settings_screen.h"

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/base/region.h"
#include "engine/base/text.h"
#include "engine/platform/discord_presence.h"
#include "game/app/app.h"
#include "game/app/presence.h"
#include "game/app/updates.h"
#include "game/app/version.h"
#include "game/disc/disc.h"
#include "game/net/version.h"
#include "game/screens/saves_screens.h"

#include <SDL3/SDL_clipboard.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_filesystem.h>

namespace kelv {

namespace {

// The width given to Ui::wrap for both the disc's problem and the open error, so the two texts
// break alike.
constexpr float kWrapWidth = 560;

// The path's last component.
std::string last_component(const std::string& path) {
    // Looks for either separator, so "/games/a.iso" and "games\a.iso" both give "a.iso". A path
    // without one is returned whole.
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

} // namespace

// Joins the logs under a line with each file's name, the current session first. A log with an
// empty path or one that cannot be read is skipped, so the result is an empty string when neither
// is there.
std::string SettingsScreen::both_logs(const std::string& current, const std::string& previous) {
    std::string text;
    for (const std::string* path : {&current, &previous}) {
        if (path->empty()) continue;
        const auto bytes = torv::read_host_file(*path);
        if (!bytes) continue;
        text += "--- " + last_component(*path) + "\n";
        // Appended by length, because the bytes read from the file have no terminating zero.
        text.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        text += "\n";
    }
    return text;
}

std::string SettingsScreen::copied_note(std::size_t bytes) {
    // Whole kilobytes plus one, so a short text never shows as 0 KB: 500 bytes give 1, and 2048
    // bytes give 3.
    return "Copied (" + std::to_string(bytes / 1024 + 1) + " KB).";
}

void SettingsScreen::copy_logs(App& app) {
    const std::string text =
        both_logs(torv::log_file::path(), app.data_dir() + torv::log_file::file_name(true));
    // A scripted run skips the clipboard, leaving the user's own contents alone, and still goes on
    // to the note below.
    if (!scripted_ && !SDL_SetClipboardText(text.c_str())) {
        say(std::string("Not copied: ") + SDL_GetError(), true);
        return;
    }
    say(copied_note(text.size()), false);
}

PageRow& SettingsScreen::disc(App& app) {
    // The paths are checked and their records fetched once, then kept in known_, so building the
    // page again does not go to the disk for every disc. Clearing known_loaded_ makes the next
    // build read the list afresh.
    if (!known_loaded_) {
        known_loaded_ = true;
        known_.clear();
        for (const std::string& path : app.recent_discs()) {
            Known k;
            k.path = path;
            // A path with "://" in it is not a plain host path and is taken as present without a
            // check. For the others path_exists_ is asked if it is set, and the host's file system
            // if not.
            k.exists = path.find("://") != std::string::npos ||
                       (path_exists_ ? path_exists_(path) : torv::host_path_exists(path));
            k.record = app.disc_record(path);
            known_.push_back(std::move(k));
        }
    }

    const Disc* open = app.disc();
    if (open) {
        const DiscInfo& info = open->disc_info;
        std::string title = info.title;
        if (!info.serial.empty()) title += ", " + torv::short_serial(info.serial) + " v" + info.version;
        rows_.info("Disc", title);
        // verified is tested first, so it decides the text even if modified is set too.
        rows_.info("Its files", info.verified   ? "a tested release's own"
                                : info.modified ? "a modified copy of a tested release"
                                                : "not a tested release");
        if (info.problem.empty()) {
            rows_.info("The image", "complete");
        } else {
            rows_.info("The image", "not complete").warn = true;
            // Each wrapped line becomes a row of its own with an empty value.
            for (std::string& line : torv::Ui::wrap(info.problem, kWrapWidth)) rows_.info(std::move(line), "");
        }
    }
    rows_.action("Open a disc image", ".iso or .chd", "choose the file", [&app] { app.show_open_dialog(); });
    if (!app.disc_error().empty()) {
        rows_.info("The last one could not be opened", "").warn = true;
        for (std::string& line : torv::Ui::wrap(app.disc_error(), kWrapWidth)) rows_.info(std::move(line), "");
    }

    if (!known_.empty()) {
        rows_.heading("Discs opened before");
        // The saved path counts only while a disc is open. Otherwise it could mark a disc as in
        // use that is not loaded.
        const std::string in_use_path = open ? app.settings().get("game", "disc").value_or("") : std::string();
        for (const Known& k : known_) {
            // Compared through same_disc_path rather than as plain strings, so the platform
            // decides when two paths mean the same disc.
            const bool in_use = !in_use_path.empty() && torv::platform::same_disc_path(k.path, in_use_path);
            std::string value;
            // The first state that applies wins: in use, then not found, then the recorded title.
            // A disc that is present but has no record gets an empty value.
            if (in_use) value = "in use";
            else if (!k.exists) value = "not found";
            else if (k.record) value = k.record->title + (k.record->modified ? ", modified" : "");
            // A disc in use or missing keeps its row, so it can still be taken off the list, but
            // pressing it does nothing.
            const bool opens = !in_use && k.exists;
            PageRow& row = rows_.action(torv::platform::disc_file_name(k.path), std::move(value), opens ? "open" : "",
                                        [&app, path = k.path, opens] {
                                            if (opens) app.request_disc(path);
                                        });
            row.warn = !k.exists;
            row.square_hint = "off the list";
            // The path is copied into the action, because known_ is cleared and filled again when
            // the list is reloaded.
            row.on_square = [this, &app, path = k.path] {
                app.forget_disc(path);
                // Makes the next build reload the list, so the forgotten disc disappears from it.
                known_loaded_ = false;
            };
        }
    }

    rows_.heading("Saves");
    const bool chosen = app.save_dir_chosen();
    PageRow& folder = rows_.action("Save folder", chosen ? app.save_dir() : std::string("the data folder"),
                                   "choose another", [this, &app] { folder_window_.open_folder(app); });
    if (chosen) {
        folder.square_hint = "the data folder";
        // An empty path goes back to the data folder. As with the music folder, this is offered
        // only when another folder is chosen.
        folder.on_square = [this, &app] { use_save_folder(app, ""); };
    }
    rows_.action("Saved games", "", "open the list", [&app] { app.push(make_saves_screen(app, {})); });

    rows_.heading("Online races");
    const std::string server = app.settings().get("online", "server").value_or("");
    // Starts with "none", then adds the offered server if there is one, then a saved server that
    // differs from it. The saved value thus has exactly one row, and a server entered elsewhere is
    // not lost from the list.
    std::vector<std::pair<std::string, std::string>> servers = {{"", "none"}};
    const std::string offered = kOfferedServer;
    if (!offered.empty()) servers.emplace_back(offered, offered);
    if (!server.empty() && server != offered) servers.emplace_back(server, server);
    rows_.pick("Internet server", servers, server, [&app](const std::string& value) {
        app.settings().set("online", "server", value);
        app.save_config();
    });

    updates_rows(app);

    rows_.heading("This app");
    // Anything other than "hub", including a missing key, counts as starting in the game.
    const bool hub = app.settings().get("game", "start").value_or("") == "hub";
    rows_.choice("Starts in", {"The game", "The home screen"}, hub ? 1 : 0, [&app](std::size_t i) {
        app.settings().set("game", "start", i == 1 ? "hub" : "game");
        app.save_config();
    });
    // File names are joined to this path without a separator in between, so it has to end with
    // one.
    const std::string data = app.data_dir();
    rows_.action("Data folder", data, "open it", [this, &app, data] { show(app, data); });
    rows_.action("Screenshots (F12)", "", "open the folder", [this, &app, data] {
        const std::string folder = data + "screenshots";
        // Created before it is opened, as the folder may not exist until a first screenshot. SDL
        // reports success if it is already there.
        SDL_CreateDirectory(folder.c_str());
        show(app, folder);
    });
    const std::string log = torv::log_file::path();
    // With no log file in use, the rows for both logs and for copying them are left out.
    if (!log.empty()) {
        rows_.action("Log of this session", "", "open it", [this, &app, log] { show(app, log); });
        const std::string previous = data + torv::log_file::file_name(true);
        // The earlier log gets a row only if the file exists, as it may not after a first run.
        // Copying both logs needs no such check, since both_logs skips a file it cannot read.
        if (torv::host_path_exists(previous))
            rows_.action("Log of the session before", "", "open it", [this, &app, previous] { show(app, previous); });
        rows_.action("Copy both logs", "to the clipboard", "copy", [this, &app] { copy_logs(app); });
    }
    rows_.info("Version", std::string(kProductName) + " " + version() + ", engine " + engine_version());
    // The last row is handed back to the caller.
    return rows_.info("Settings file", data + "config.ini");
}

void SettingsScreen::updates_rows(App& app) {
    Updates& u = updates();
    rows_.heading("Updates");
    rows_.choice("Check for updates", {"Only when asked", "At startup"}, Updates::enabled(app) ? 1 : 0,
                 [&app](std::size_t i) { Updates::set_enabled(app, i == 1); });
    const std::string server = Updates::server(app);
    // The row stays even without a server, and its hint then tells the player what to set first.
    rows_.action("Check now", u.status_text(),
                 server.empty() ? std::string("set an internet server to check for updates") : "ask " + server,
                 [&app] { updates().check_now(app); });
    rows_.info("This version", net::this_version().to_string());
    std::string latest = u.latest().none() ? std::string("unknown") : u.latest().number();
    if (!u.checked().empty()) latest += "  (as of " + u.checked() + ")";
    rows_.info("Latest release", std::move(latest));
    rows_.info("Online play needs",
               u.minimum().none() ? std::string("any version") : "version " + u.minimum().number() + " or later");
    // A nonzero prompt means there is something to offer, and it alone enables the download row
    // further down.
    const int prompt = u.prompt();
    // Three cases in order: a version to offer, nothing known about any release, and otherwise up
    // to date. If only a minimum is known and there is no prompt, the text is "up to date".
    std::string download = prompt != 0 ? "version " + torv::net::prompt_version(u.latest(), u.minimum()).number()
                           : u.latest().none() && u.minimum().none() ? std::string("no release known")
                                                                       : std::string("up to date");
    rows_.action("Download update", std::move(download), "open the update", [] { updates().open_dialog(); }).enabled =
        prompt != 0;
    // An empty link shows as not known yet and disables the row, so the page cannot be opened
    // without one.
    const std::string notes = u.links().second;
    rows_.action("Release notes", notes.empty() ? std::string("not known yet") : notes, "open the page",
                 [] { updates().open_notes(); })
        .enabled = !notes.empty();

    // The Discord rows need both platform support and an application id. They must stay last here,
    // because this return skips everything after it.
    if (!torv::platform::DiscordPresence::supported() || Presence::app_id(app).empty()) return;
    rows_.heading("Discord");
    rows_.choice("Show what you're playing", {"No", "Yes"}, Presence::enabled(app) ? 1 : 0,
                 [&app](std::size_t i) { discord_status().set_enabled(app, i == 1); });
    rows_.info("Discord", discord_status().status_text(app));
}

} // namespace kelv
