#pragma once

// The settings screen: six pages of rows behind a row of tabs, a message line under them, a
// question panel, the mod-archive install job and the texture dump. The program makes it
// through make_settings_screen (screens.h); the class is declared here for its tests and
// benchmarks.
//
// Threads: everything runs on the main thread except the workers. The install job runs two
// workers one after the other (read and plan, then install) and the texture dump one; each
// hands its outcome over through atomics (stores release, loads acquire) that the screen
// polls once a frame and joins there. Destroying the screen stops the dump and waits for
// every worker, so a disc or file system the workers read outlives them.

#include "engine/platform/disc_library.h"
#include "engine/platform/services.h"
#include "engine/vfs/mod_install.h"
#include "game/app/screen.h"
#include "game/mods/mod_order.h"
#include "game/screens/file_window.h"
#include "game/screens/page_question.h"
#include "game/screens/page_rows.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace torv {
struct ModInfo;
}

namespace kelv {

class Disc;

// The count in decimal, a blank and the singular word for 1, else the plural.
std::string count_text(std::uint64_t count, std::string_view singular, std::string_view plural);

// Row actions over copies of one record: edit_copy(record, apply)(change) is the action that
// changes a copy of `record` with change(copy, value) and hands the copy to apply(copy).
template <class Record, class Apply>
auto edit_copy(Record record, Apply apply) {
    return [record, apply](auto change) {
        return [record, apply, change](auto value) {
            Record copy = record;
            change(copy, value);
            apply(copy);
        };
    };
}

// The folder without its trailing slashes or backslashes, keeping at least one character.
std::string music_folder_text(std::string folder);

// The dump folder's name for a disc key: only A-Z a-z 0-9 . _ - kept, any other byte "_",
// and a name that is empty or dots alone made of "_", so that no disc leaves "textures".
std::string dump_folder_name(std::string_view key);

// One texture dump at a time, reused for every dump a screen starts.
class TextureDump {
public:
    TextureDump() = default;
    ~TextureDump();
    TextureDump(const TextureDump&) = delete;
    TextureDump& operator=(const TextureDump&) = delete;

    // Starts a worker that dumps the App's disc into `folder`; nothing while one runs or
    // without a disc or file system.
    void start(App& app, const std::string& folder);
    // The worker's body: every file of the disc's volume archive that may hold pack textures.
    void run(const Disc& disc, const std::string& folder);

    bool running() const { return worker_.joinable(); }
    bool finished() const { return done_.load(std::memory_order_acquire); }
    void request_stop() { stop_.store(true, std::memory_order_release); }
    // Stops a running worker and waits for it.
    void stop_and_join();
    // Joins a finished worker; its message and ok stay.
    void join();

    float progress() const { return progress_.load(std::memory_order_acquire); }
    std::uint64_t saved() const { return saved_.load(std::memory_order_acquire); }
    // Read once finished() is true.
    const std::string& message() const { return message_; }
    bool ok() const { return ok_; }

private:
    std::thread worker_;
    std::atomic<bool> done_{false};
    std::atomic<bool> stop_{false};
    std::atomic<float> progress_{0.0f};
    std::atomic<std::uint64_t> saved_{0};
    std::string message_;
    bool ok_ = true;
};

// A mod archive read and planned on one worker, then installed on a second.
class InstallJob {
public:
    enum class State : std::int32_t { reading = 0, planned = 1, installing = 2, installed = 3, failed = 4 };

    // Starts the first worker on the archive at `path`.
    InstallJob(std::string mods_dir, std::string staging_dir, std::string path, torv::ModInstallBudget budget);
    ~InstallJob();
    InstallJob(const InstallJob&) = delete;
    InstallJob& operator=(const InstallJob&) = delete;

    // From planned: joins the first worker and starts the install.
    void install();
    State state() const { return static_cast<State>(state_.load(std::memory_order_acquire)); }
    // Read only once state() is planned, installed or failed.
    const std::optional<torv::ModArchivePlan>& plan() const { return plan_; }
    const std::string& error() const { return error_; }
    // The share of the install's bytes written, 0 before it knows the total.
    float fraction() const;

private:
    void finish(State state) { state_.store(static_cast<std::int32_t>(state), std::memory_order_release); }

    std::string mods_dir_;
    std::string staging_dir_;
    std::string error_;
    std::atomic<std::int32_t> state_{0};
    std::thread worker_;
    std::unique_ptr<torv::ZipArchive> archive_;
    std::optional<torv::ModArchivePlan> plan_;
    torv::ModInstallProgress progress_;
    torv::ModInstallBudget budget_;
};

class SettingsScreen final : public Screen {
public:
    static constexpr int kPages = 6;
    static constexpr int kModsPage = 5;
    static constexpr int kDiscPage = 4;
    // An image opened before, as the Disc & saves page lists it.
    struct Known {
        std::string path;
        bool exists = false;
        std::optional<torv::platform::DiscRecord> record;
    };
    // The file test of remembered images, by default torv::host_path_exists.
    using PathExists = std::function<bool(const std::string&)>;
    // The folder-picker answers, by default torv::platform::take_folder_pick.
    using FolderPicks = std::function<std::optional<torv::platform::FolderPick>()>;

    // `page` is clamped to 0..5; `archive`, when not empty, is installed on the first update.
    SettingsScreen(App& app, int page, std::string archive);
    ~SettingsScreen() override;

    void update(App& app, double dt) override;
    void render(App& app, torv::Ui& ui) override;
    void on_event(App& app, const SDL_Event& event) override;
    bool menu_input_any_device() const override { return true; }
    // Any file while a job or dump runs (it is then ignored), else a ZIP archive.
    bool takes_dropped_file(const std::string& path) const override;

    void install(App& app, const std::string& path);
    void use_save_folder(App& app, const std::string& folder);
    // Opens the folder in the system's file browser; a scripted run only says so.
    void show(App& app, const std::string& folder);
    // Shows a mod's own page on the Mods page, as its row's Cross does.
    void open_mod(const std::string& id);
    // Rebuilds the rows of the open page from the live state.
    void build(App& app);
    // A pick row over (key, text) choices bound to one key of the settings document: the
    // stored value lowered, the fallback when no choice has it; picking writes and saves.
    void config_row(App& app, std::string label, const std::string& section, const std::string& key,
                    const std::vector<std::pair<std::string, std::string>>& choices, const std::string& fallback);
    // The open disc's texture dump folder.
    std::string dump_dir(App& app) const;
    // At least five bytes ending in ".zip" in any case.
    static bool is_zip(std::string_view path);
    // What a mod holds, in one line.
    static std::string contents(const torv::ModInfo& mod);

    int page() const { return page_; }
    bool tab_focus() const { return tab_focus_; }
    const PageRows& rows() const { return rows_; }
    const PageQuestion& question() const { return question_; }
    const std::string& message() const { return message_; }
    bool message_is_error() const { return message_is_error_; }
    const std::string& selected_mod() const { return selected_mod_; }
    const InstallJob* job() const { return job_.get(); }
    const TextureDump& dump() const { return dump_; }
    bool showing_songs() const { return showing_songs_; }
    bool preview_playing() const { return preview_playing_; }
    bool picking_folder() const { return picking_folder_; }
    void set_folder_picks(FolderPicks picks) { folder_picks_ = std::move(picks); }
    void set_path_exists(PathExists exists) { path_exists_ = std::move(exists); }
    const std::vector<Known>& known() const { return known_; }

    // The Disc & saves page's rows, its last row returned; it refills `known` when asked to.
    PageRow& disc(App& app);
    // The update-check rows and, where presence is reported, the presence rows.
    void updates_rows(App& app);
    // "--- ", the file's name, a line break, its bytes and a line break for each log that can
    // be read, the current one first.
    static std::string both_logs(const std::string& current, const std::string& previous);
    // "Copied (" + the size in whole KB plus one + " KB).".
    static std::string copied_note(std::size_t bytes);
    void copy_logs(App& app);

private:
    void poll(App& app);
    // Pointer presses on the tabs, then the menu buttons, then the rows.
    void take_input(App& app);
    void turn_to(App& app, int page, bool focus_tabs);
    void say(std::string text, bool error) {
        message_ = std::move(text);
        message_is_error_ = error;
    }
    void display(App& app);
    void views(App& app);
    void audio(App& app);
    void your_music(App& app);
    void song_list(App& app);
    void controls(App& app);
    void touch(App& app);
    void music_folder_pressed(App& app);
    void mods(App& app);
    void mod(App& app);
    std::vector<settings::ModPlace> places(App& app) const;
    void reorder(App& app, const std::vector<settings::ModPlace>& places, std::size_t index, int direction);
    void ask_remove(App& app, const std::string& id);
    void ask_dump(App& app);
    // The rows of a mod's makers (or cars) as the database took them.
    void definition_rows(App& app, const torv::ModInfo& mod, bool in_game, bool makers);

    bool scripted_ = false;
    int page_ = 0;
    std::array<int, 2> saved_cursor_{-1, 0}; // the mods list's focus and first row
    bool tab_focus_ = false;
    bool refresh_ = true;
    bool message_is_error_ = false;
    bool preview_playing_ = false;
    bool asking_ = false;
    bool showing_songs_ = false;
    bool picking_folder_ = false;
    bool first_row_ = true; // the next build focuses the first row that takes the focus
    PageRows rows_;
    std::array<torv::UiRect, kPages> tabs_{};
    PageQuestion question_;
    FileWindow archive_window_{"a mod's .zip file"};
    FileWindow folder_window_;
    std::unique_ptr<InstallJob> job_;
    TextureDump dump_;
    std::string pending_archive_;
    std::string message_;
    std::string selected_mod_;
    FolderPicks folder_picks_ = &torv::platform::take_folder_pick;
    std::vector<Known> known_;
    bool known_loaded_ = false;
    PathExists path_exists_;
};

} // namespace kelv
