// The settings screen's frame: pages and tabs, the per-frame order of work, drawing, dropped
// files, the mod install job and the saves-folder move.

#include "game/screens/settings/settings_screen.h"

#include "engine/base/log.h"
#include "engine/ui/ui.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/app/version.h"
#include "game/screens/page_header.h"
#include "game/screens/screens.h"
#include "game/sound/app_sound.h"
#include "game/sound/menu_sound.h"

#include <algorithm>
#include <utility>

namespace kelv {

namespace {

using torv::PadButton;
using torv::pad_bit;
using torv::rgba;

// Indexed by page number, so the order must match the switch in build() and the header's kDiscPage
// (4) and kModsPage (5).
constexpr const char* kTabTitles[SettingsScreen::kPages] = {
    "Display", "Audio", "Controls", "Views & replays", "Disc & saves", "Mods",
};
constexpr torv::Color kGrey = rgba(140, 140, 150);
constexpr torv::Color kRed = rgba(240, 90, 80);
constexpr torv::Color kGreen = rgba(90, 210, 120);
constexpr torv::Color kAmber = rgba(255, 196, 40);
constexpr torv::Color kPanelFill = rgba(28, 30, 38);
constexpr torv::Color kTitle = rgba(230, 230, 235);
constexpr int kMaxReplaceLines = 6;

bool pressed(const App& app, PadButton button) { return (app.menu_input().pressed & pad_bit(button)) != 0; }

// The dimmed window and the progress panel of a worker.
void progress_panel(torv::Ui& ui, const std::string& title, float fraction) {
    ui.fill(0, 0, ui.width, ui.height, rgba(0, 0, 0, 170));
    // The box and the bar share one centre: 170 + 300 / 2 and 190 + 260 / 2 are both 320.
    ui.fill_round(170, 150, 300, 60, 6, kPanelFill);
    ui.text_center(162, title, kTitle);
    ui.bar(190, 182, 260, 6, fraction, kAmber);
}

} // namespace

// Zero takes the plural, so 0 gives "0 files" and 1 gives "1 file".
std::string count_text(std::uint64_t count, std::string_view singular, std::string_view plural) {
    return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

InstallJob::InstallJob(std::string mods_dir, std::string staging_dir, std::string path, torv::ModInstallBudget budget)
    : mods_dir_(std::move(mods_dir)), staging_dir_(std::move(staging_dir)), budget_(budget) {
    // Started in the body, once every member exists: the worker writes archive_ and plan_, which
    // are declared after worker_. It owns its copy of the path.
    worker_ = std::thread([this, path = std::move(path)] {
        archive_ = torv::ZipArchive::open(path, &error_);
        if (archive_)
            plan_ = torv::plan_mod_install(*archive_, torv::platform::picked_file_name(path), mods_dir_, &error_,
                                           budget_);
        // An archive that did not open leaves plan_ empty, so this one test covers both failures.
        // The store comes last because it publishes archive_, plan_ and error_ to the main thread.
        finish(plan_ ? State::planned : State::failed);
    });
}

InstallJob::~InstallJob() {
    // Destroying a joinable std::thread ends the program. An install cannot be interrupted, so
    // this waits until it is through.
    if (worker_.joinable()) worker_.join();
}

void InstallJob::install() {
    // A second call finds the state already past planned and does nothing, so one plan is
    // installed at most once.
    if (state() != State::planned) return;
    // The first worker has stored its state but is still joinable, and assigning over a joinable
    // std::thread would end the program.
    if (worker_.joinable()) worker_.join();
    // Set before the thread starts: stored later, it could overwrite the worker's own installed or
    // failed, and the screen would wait forever.
    finish(State::installing);
    worker_ = std::thread([this] {
        const bool ok =
            torv::install_mod_archive(*archive_, *plan_, mods_dir_, staging_dir_, &progress_, &error_, budget_);
        finish(ok ? State::installed : State::failed);
    });
}

float InstallJob::fraction() const {
    const std::uint64_t total = progress_.total.load(std::memory_order_acquire);
    if (total == 0) return 0.0f;
    const std::uint64_t done = progress_.done.load(std::memory_order_acquire);
    // The clamp keeps the share at 1 or below even if done passes total; 50 of 200 bytes gives
    // 0.25.
    return static_cast<float>(static_cast<double>(std::min(done, total)) / static_cast<double>(total));
}

SettingsScreen::SettingsScreen(App& app, int page, std::string archive)
    : scripted_(app.unattended()), page_(std::clamp(page, 0, kPages - 1)),
      pending_archive_(std::move(archive)) {}

SettingsScreen::~SettingsScreen() {
    // The dump is told to stop before it is waited for, while the install job can only be waited
    // for. Both happen here while the screen's other members still exist.
    dump_.stop_and_join();
    job_.reset();
}

bool SettingsScreen::takes_dropped_file(const std::string& path) const {
    if (job_ || dump_.running()) return true;
    return is_zip(path);
}

bool SettingsScreen::is_zip(std::string_view path) { return torv::is_zip_name(path); }

void SettingsScreen::on_event(App& app, const SDL_Event& event) {
    if (event.type == SDL_EVENT_DROP_FILE && event.drop.data) {
        const std::string name = event.drop.data;
        if (is_zip(name)) install(app, name);
    } else if (event.type == SDL_EVENT_WINDOW_FOCUS_GAINED) {
        // Only a flag: update() does the rescan, and not before a running job or dump has ended.
        refresh_ = true;
    }
}

void SettingsScreen::install(App& app, const std::string& path) {
    // One worker job at a time. Drops, the file window and the constructor's archive all come
    // through here, so this guard covers each of them.
    if (job_ || dump_.running()) return;
    page_ = kModsPage;
    selected_mod_.clear();
    message_.clear();
    tab_focus_ = false;
    message_is_error_ = false;
    job_ = std::make_unique<InstallJob>(app.data_dir() + "mods", app.data_dir() + "mods-staging", path,
                                        torv::mod_install_budget(app.settings()));
}

// Moves the job on, once a frame: failed and installed report and drop it, planned installs at
// once or asks first, and reading and installing are left alone.
void SettingsScreen::poll(App& app) {
    if (!job_) return;
    switch (job_->state()) {
    case InstallJob::State::failed:
        // The text is built before the reset, which destroys the job that owns the error.
        say("Not installed: " + job_->error(), true);
        job_.reset();
        return;
    case InstallJob::State::installed: {
        std::string names;
        // Copied out and joined as "A, B" before the reset destroys the plan. The reset also joins
        // the worker, so the rescan starts after the install has ended.
        for (const torv::ArchiveMod& m : job_->plan()->mods) names += (names.empty() ? "" : ", ") + m.name;
        job_.reset();
        app.rescan_mods();
        say("Installed: " + names, false);
        return;
    }
    case InstallJob::State::planned:
        // Another question may be on the panel; the plan then waits for it to close. asking_ keeps
        // the same plan from being asked about twice.
        if (!question_.open && !asking_) {
            std::vector<std::string> lines;
            bool replaces = false;
            for (const torv::ArchiveMod& m : job_->plan()->mods) {
                replaces = replaces || m.replaces;
                // Skips only the text: replaces is updated first, so with eight mods a replacement
                // in the eighth still brings up the question although six lines are shown.
                if (lines.size() == kMaxReplaceLines) continue;
                std::string line = m.name;
                if (!m.version.empty()) line += " " + m.version;
                if (m.replaces)
                    line += "  (replaces " + (m.installed_version.empty() ? "the one there" : m.installed_version) + ")";
                lines.push_back(std::move(line));
            }
            if (replaces) {
                asking_ = true;
                // Runs on "Replace" alone. It clears asking_ and moves the job past planned, which
                // is how the check at the end of poll() tells consent from a cancel.
                question_.ask("Replace what is installed?", std::move(lines), "Replace", "Cancel", [this] {
                    if (job_) job_->install();
                    asking_ = false;
                });
            } else {
                job_->install();
            }
        }
        break;
    default: break;
    }
    // The question has closed but its action did not run, so it was cancelled: the plan is dropped
    // with nothing installed. This is noticed on the frame after the panel closes.
    if (job_ && asking_ && !question_.open && job_->state() == InstallJob::State::planned) {
        job_.reset();
        asking_ = false;
    }
}

void SettingsScreen::turn_to(App& app, int page, bool focus_tabs) {
    // Choosing the open page again keeps its cursor, message and open mod.
    if (page == page_) return;
    if (preview_playing_) {
        preview_playing_ = false;
        if (audio::AppSound* sound = app.sound()) sound->menu().stop_music();
    }
    page_ = page;
    selected_mod_.clear();
    message_.clear();
    showing_songs_ = false;
    // The next build() puts the cursor on the new page's first selectable row; the old focus index
    // belongs to other rows.
    first_row_ = true;
    tab_focus_ = focus_tabs;
    refresh_ = page == 4 || page == kModsPage;
}

void SettingsScreen::update(App& app, double) {
    // The exchange empties the member before the install starts, so later frames do not install
    // the archive again.
    if (!pending_archive_.empty()) install(app, std::exchange(pending_archive_, std::string()));
    std::string path, error;
    // A result with neither path nor error is passed over without a message.
    if (archive_window_.take(path, error)) {
        if (!error.empty()) say(error, true);
        else if (!path.empty()) install(app, path);
    }
    if (folder_window_.take(path, error)) {
        if (!error.empty()) say(error, true);
        else if (!path.empty()) use_save_folder(app, path);
    }
    // The disc page's dialog, when it could not open.
    if (std::string failure = app.take_dialog_failure(*this); !failure.empty()) say(failure, true);
    // running() stays true until the join, so finished() is what tells that the worker is done.
    // The message is read after joining.
    if (dump_.running() && dump_.finished()) {
        dump_.join();
        say(dump_.message(), !dump_.ok());
    }
    poll(app);
    // set_folder_picks() can store an empty function, and calling one would throw.
    if (folder_picks_)
        if (const std::optional<torv::platform::FolderPick> pick = folder_picks_()) {
            picking_folder_ = false;
            if (pick->status == torv::platform::kFolderChosen) {
                app.set_music_folder(pick->path.value_or(std::string()));
            } else {
                // A cancelled pick is silent, any other failure is reported; both go on to
                // follow_music_folder().
                if (pick->status != torv::platform::kFolderCancelled) say("A folder picker could not be shown", true);
                app.follow_music_folder(false);
            }
        }
    // While a worker is busy the flag stays set, so the rescan is put off rather than lost and
    // does not run beside an install.
    if (refresh_ && !job_ && !dump_.running()) {
        refresh_ = false;
        known_loaded_ = false;
        if (page_ == kModsPage) app.rescan_mods();
        if (page_ == 1) app.follow_music_folder(true);
    }
    // An open question takes the whole frame's input, so the rows and tabs behind it do not react.
    if (question_.open) {
        question_.update(app);
        return;
    }
    // Reading and installing block input. A job still planned here got there after poll() looked,
    // and the next frame's poll() handles it.
    if (job_ && job_->state() != InstallJob::State::planned) return;
    if (dump_.running()) {
        // Only asks: the panel stays until the worker finishes and a later frame joins it.
        if (pressed(app, PadButton::Triangle)) dump_.request_stop();
        return;
    }

    // Input must act on rows that match the live state, and it may change that state or the page,
    // so they are built again for render().
    build(app);
    take_input(app);
    build(app);
}

void SettingsScreen::take_input(App& app) {
    for (const torv::PointerInput::Action& a : app.pointer_actions()) {
        if (a.kind != torv::PointerInput::Action::Tap) continue;
        for (int i = 0; i < kPages; ++i) {
            // Tested against the rectangles the last render() stored. A hit uses up the frame, so
            // buttons and rows are not read after it.
            if (!tabs_[static_cast<std::size_t>(i)].contains(a.x, a.y)) continue;
            turn_to(app, i, false);
            return;
        }
    }

    // Goes back one level at a time: from the song list to the audio rows, from a mod's page to
    // the list, and from there out of the screen.
    if (pressed(app, PadButton::Triangle)) {
        if (showing_songs_) {
            showing_songs_ = false;
            first_row_ = true;
        } else if (!selected_mod_.empty()) {
            selected_mod_.clear();
            message_.clear();
            // Puts the cursor back on the row the mod was opened from, instead of the first row.
            rows_.focus = saved_cursor_[0];
            rows_.top = saved_cursor_[1];
        } else {
            if (preview_playing_) {
                preview_playing_ = false;
                if (audio::AppSound* sound = app.sound()) sound->menu().stop_music();
            }
            app.pop();
        }
        return;
    }
    if (pressed(app, PadButton::L1) || pressed(app, PadButton::R1)) {
        // Wraps both ways. Adding kPages keeps the left step from going negative: from page 0, (0
        // + 6 - 1) % 6 is 5. With both buttons pressed R1 wins.
        const int next = pressed(app, PadButton::R1) ? (page_ + 1) % kPages : (page_ + kPages - 1) % kPages;
        turn_to(app, next, false);
        return;
    }
    if (tab_focus_) {
        const int h = app.menu_input().horizontal();
        // Passing true keeps the focus on the tabs, so repeated presses walk through the pages;
        // down or Cross hands it to the rows.
        if (h != 0) turn_to(app, (page_ + h + kPages) % kPages, true);
        else if (app.menu_input().vertical() > 0 || pressed(app, PadButton::Cross)) tab_focus_ = false;
        return;
    }
    if (rows_.update(app).up_at_top) tab_focus_ = true;
}

void SettingsScreen::build(App& app) {
    // Only the rows are cleared. Focus and scroll position stay, which lets the cursor survive a
    // rebuild on every frame.
    rows_.rows.clear();
    switch (page_) {
    case kModsPage:
        if (!selected_mod_.empty()) mod(app);
        else mods(app);
        break;
    case 0: display(app); break;
    case 1:
        if (showing_songs_) {
            song_list(app);
        } else {
            audio(app);
            your_music(app);
        }
        break;
    case 2: controls(app); break;
    case 3: views(app); break;
    case kDiscPage: disc(app); break;
    }
    if (!first_row_) return;
    first_row_ = false;
    rows_.top = 0;
    rows_.focus = -1;
    // Stops at the first selectable row, so a heading at index 0 followed by a choice gives focus
    // 1. With none selectable it stays -1.
    for (std::size_t i = 0; i < rows_.rows.size() && rows_.focus < 0; ++i)
        if (rows_.rows[i].selectable()) rows_.focus = static_cast<int>(i);
}

void SettingsScreen::render(App& app, torv::Ui& ui) {
    page_header(app, ui, "SETTINGS", std::string(kProductName) + " " + version(), "< Back");
    float x = 20;
    for (int i = 0; i < kPages; ++i) {
        const bool open = i == page_;
        const float w = ui.tab(x, 25, 17, kTabTitles[i], open, open && tab_focus_);
        // Kept for take_input(), since a tab's width is known only once it is drawn.
        tabs_[static_cast<std::size_t>(i)] = {x, 25, w, 17};
        x += w + 6;
    }
    // Without a file system nothing is said; a list that could not be had reads the same as an
    // empty one.
    if (page_ == kModsPage && selected_mod_.empty())
        if (torv::Vfs* vfs = app.vfs())
            if (const auto list = vfs->mods(); !list || list->empty()) ui.text(30, 150, "No mods are installed.", kGrey);
    rows_.render(ui, {20, 48, 600, 273}, !tab_focus_);
    if (!message_.empty()) ui.text(24, 327, torv::Ui::elide(message_, 590), message_is_error_ ? kRed : kGreen);

    const std::string back = selected_mod_.empty() ? "{Triangle}: back" : "{Triangle}: the list";
    if (tab_focus_) {
        ui.footer("{Left/Right}: page  " + back);
    } else {
        std::string hint = rows_.hint();
        if (!hint.empty()) hint += "  ";
        ui.footer(hint + "{L1} {R1}: page  " + back);
    }

    if (job_) {
        // Read once, because the worker may change it between the test and the choice of title.
        const InstallJob::State state = job_->state();
        if (state == InstallJob::State::reading || state == InstallJob::State::installing)
            progress_panel(ui, state == InstallJob::State::reading ? "Reading the archive" : "Installing",
                           job_->fraction());
    }
    if (dump_.running()) {
        progress_panel(ui, "Saving the textures (" + std::to_string(dump_.saved()) + ")", dump_.progress());
        ui.text_center(194, "{Triangle}: stop", kGrey);
    }
    // Drawn last, so it lies over the rows and any progress panel.
    question_.render(ui);
}

void SettingsScreen::show(App&, const std::string& folder) {
    if (scripted_) {
        say("(not opened in a scripted run) " + folder, false);
        return;
    }
    if (!torv::platform::open_user_folder(folder)) say("It could not be opened: " + folder, true);
}

void SettingsScreen::use_save_folder(App& app, const std::string& folder) {
    bool already_there = false;
    // An empty string means success; already_there then picks between the two messages.
    const std::string error = app.set_save_dir(folder, &already_there);
    if (!error.empty()) {
        say(error, true);
        return;
    }
    say(std::string(already_there ? "The games already there are used: " : "Games, replays and photos are kept there now: ") +
            (app.save_dir_chosen() ? app.save_dir() : std::string("the data folder")),
        false);
}

ScreenPtr make_settings_screen(App& app, int page, const std::string& path) {
    return std::make_unique<SettingsScreen>(app, page, path);
}

} // namespace kelv
