// The App's settings: reading config.ini at start, storing each change and applying it.

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/base/text.h"
#include "engine/platform/services.h"
#include "game/app/app.h"

#include <SDL3/SDL_filesystem.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <system_error>

namespace kelv {

namespace {

// The folders that set_save_dir() compares and copies. A kind of save not listed here stays behind
// when the save folder changes.
constexpr const char* kSaveFolders[] = {"memorycard", "memorycard2", "games", "replays", "photos"};

// False for an empty path, so callers that append a separator test for empty first; otherwise ""
// would become "/".
bool ends_with_separator(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// A volume level: the longest leading decimal number (0 when there is none), clamped to
// 0..1; not finite, or absent: the default.
float level_of(const torv::IniDocument& settings, const char* key, float fallback) {
    auto value = settings.get("audio", key);
    if (!value) return fallback;
    const std::string text(torv::trim(*value));
    // "0.45abc" gives 0.45, "loud" gives 0 and so silence, "3" is clamped to 1, and "inf" or "nan"
    // gives the fallback.
    double v = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(v)) return fallback;
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

// Keeps the bytes beside `path`: path.bad, or, when that holds another file, the name with
// the local time. The name it is kept under (also when an earlier run kept the same bytes
// there); empty when it cannot be written.
std::string keep_aside(const std::string& path, std::span<const std::uint8_t> bytes) {
    // Up to ten names are tried in order: the plain .bad one, the one with the time, then that one
    // with -2 to -9. Without a local time only the first is tried.
    std::vector<std::string> names{path + ".bad"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "";
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    if (stamp[0]) {
        const std::string timed = path + ".bad-" + stamp;
        names.push_back(timed);
        for (int k = 2; k <= 9; ++k) names.push_back(timed + "-" + std::to_string(k));
    }
    for (const std::string& name : names) {
        // An existing file is never overwritten, only compared. A write failure ends the search at
        // once instead of trying the other names.
        switch (torv::create_host_file(name, bytes)) {
        case torv::CreateResult::created: return name;
        case torv::CreateResult::failed: return {};
        case torv::CreateResult::exists: {
            const auto there = torv::read_host_file(name);
            // The same bytes already kept count as success, so starting again with the same
            // damaged file does not pile up copies.
            if (there && std::equal(there->begin(), there->end(), bytes.begin(), bytes.end())) return name;
            break;
        }
        }
    }
    return {};
}

std::string file_name(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string level_text(float v) {
    char text[32];
    // Two decimals are stored, so 0.456 is written as "0.46" and reads back as that.
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
    return text;
}

bool host_exists(const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing. A path that cannot be examined counts as absent, and nothing is thrown.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// The files of a folder tree by their path inside it.
std::map<std::string, std::filesystem::path> files_in(const std::filesystem::path& root) {
    std::map<std::string, std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Keys are relative to the root and use forward slashes, so the trees of two roots can be
        // compared by key. Only regular files are listed, so an empty subfolder makes no
        // difference.
        if (it->is_regular_file(ec)) files[it->path().lexically_relative(root).generic_string()] = it->path();
    }
    return files;
}

// Whether two save folders hold the same files with the same bytes, so that switching from
// one to the other hides nothing.
bool same_saves(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto fa = files_in(a), fb = files_in(b);
    // With equal counts, finding each name of `a` in `b` is enough to show that `b` has no extra
    // files.
    if (fa.size() != fb.size()) return false;
    for (const auto& [name, path] : fa) {
        auto other = fb.find(name);
        if (other == fb.end()) return false;
        auto ba = torv::read_host_file(path.string()), bb = torv::read_host_file(other->second.string());
        // A file that cannot be read counts as different, so set_save_dir() refuses in doubt
        // rather than hiding saves.
        if (!ba || !bb || *ba != *bb) return false;
    }
    return true;
}

} // namespace

// In UTF-8 a byte of 0xE0 or more starts a character of three or four bytes, so this accepts text
// up to U+07FF. "é" (C3 A9) passes and "日" (E6 97 A5) does not. Empty text passes.
bool latin_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0xE0; });
}

void App::read_config() {
    config_writable_ = true;
    start_notice_.clear();
    notice_screen_ = nullptr;
    const auto bytes = config_path_.empty() ? std::nullopt : torv::read_host_file(config_path_);
    // No path or no readable file is not damage: there is no notice, and writing stays allowed.
    if (!bytes) return;
    std::size_t lost = 0;
    settings_ = torv::IniDocument::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &lost);
    if (lost == 0) return;
    // The original bytes are put aside before anything can save over config.ini, because the lines
    // that did not parse are missing from settings_.
    const std::string kept = keep_aside(config_path_, *bytes);
    if (kept.empty()) {
        // Without a copy, config.ini is the only place that still holds the lost lines, so it must
        // not be written over.
        config_writable_ = false;
        torv::log_message(torv::LogLevel::Warn,
                          "Settings: %s is damaged (unreadable lines: %zu) and could not be kept aside; settings are not saved this run",
                          config_path_.c_str(), lost);
        start_notice_ = "config.ini is damaged: settings are not saved this time";
        return;
    }
    torv::log_message(torv::LogLevel::Warn, "Settings: %s is damaged (unreadable lines: %zu); kept as %s", config_path_.c_str(),
                      lost, kept.c_str());
    start_notice_ = "config.ini was damaged: the readable settings are kept, the file as " + file_name(kept);
}

void App::load_settings() {
    video_ = settings::Video::load(settings_);
    // Kept apart from video_, which can change later, so the mode read at the start stays known.
    gpu_at_start_ = video_.gpu_mode;
    wheel_ = input::WheelSettings::load(settings_);
    sound_settings_.device = settings_.get("audio", "device").value_or("");
    // The value already in sound_settings_ serves as the default when the key is absent or not
    // finite.
    sound_settings_.music_volume = level_of(settings_, "music_volume", sound_settings_.music_volume);
    sound_settings_.effects_volume = level_of(settings_, "effects_volume", sound_settings_.effects_volume);
    // Any text other than "off" leaves the cue on, so a misspelt value does not silence it. The
    // song choice below works the other way: only "same" keeps the song.
    sound_settings_.rear_cue = torv::to_lower(settings_.get("audio", "rear_cue").value_or("on")) != "off";
    SDL_CreateDirectory((data_dir_ + "music").c_str());
    music_.set_files(data_dir_);
    music_.source = audio::parse_song_source(settings_.get("music", "source").value_or(""));
    music_.keep_song = torv::to_lower(settings_.get("music", "next_race").value_or("next")) == "same";
    music_.race_song = audio::RaceSong::parse(settings_.get("music", "race_song").value_or(""));
    // Comes last because it reads the folder from settings_ and needs music_ to have its files
    // set. No rescan is asked for, as a folder that differs is set anyway.
    follow_music_folder(false);
}

void App::set_sound(const Sound& sound) {
    sound_settings_ = sound;
    // An empty device is stored as a missing key, which load_settings() reads back as empty. The
    // key is also removed when the settings do not accept the name, so no older device stays
    // behind.
    if (sound.device.empty() || !settings_.set("audio", "device", sound.device)) settings_.remove("audio", "device");
    settings_.set("audio", "music_volume", level_text(sound.music_volume));
    settings_.set("audio", "effects_volume", level_text(sound.effects_volume));
    settings_.set("audio", "rear_cue", sound.rear_cue ? "on" : "off");
    save_config();
    apply_sound();
}

void App::apply_sound() {
    // Without audio the choice is still stored by set_sound(); only applying it is skipped.
    if (!audio_) return;
    // The output is switched only when the device differs, so moving a volume slider does not
    // reopen it.
    if (audio_->output_device() != sound_settings_.device) audio_->set_output_device(sound_settings_.device);
    // Music is muted while a recorder exists. The stored volume is untouched and returns with the
    // next call after the recorder is gone.
    audio_->set_music_volume(recorder_ ? 0.0f : sound_settings_.music_volume);
    audio_->set_sfx_volume(sound_settings_.effects_volume);
    // The application sound turns the cue on when it is made; the setting then decides.
    if (session_.made_sound()) audio_->mixer()->rear_cue.store(sound_settings_.rear_cue, std::memory_order_release);
}

std::string App::music_folder() const {
    auto folder = settings_.get("music", "folder");
    if (folder && !folder->empty()) return *folder;
    return data_dir_ + "music/";
}

bool App::music_folder_chosen() const {
    auto folder = settings_.get("music", "folder");
    return folder && !folder->empty();
}

void App::set_music_folder(const std::string& folder) {
    // The default folder is stored as a missing key, so music_folder() works it out from data_dir_
    // on each call. A folder the settings do not accept falls back to it too.
    if (folder.empty() || torv::race::same_folder(folder, data_dir_ + "music/") || !settings_.set("music", "folder", folder))
        settings_.remove("music", "folder");
    save_config();
    follow_music_folder(false);
}

void App::follow_music_folder(bool rescan) {
    const std::string folder = music_folder();
    music_folder_ok_ = torv::platform::music_access(folder, data_dir_);
    // A folder without access becomes an empty target, so music_ lets go of its old folder instead
    // of keeping songs from it.
    std::string target = music_folder_ok_ ? folder : std::string();
    std::string held = target;
    // The folder held by music_ is compared in the form with a closing separator: "/a/songs" is
    // compared as "/a/songs/". Without this, an unchanged folder would look new on every call.
    if (!held.empty() && !ends_with_separator(held)) held += '/';
    if (held != music_.folder())
        music_.set_folder(target);
    else if (rescan)
        music_.rescan();
}

void App::keep_race_song() {
    const std::string text = music_.race_song.text();
    // An unchanged song is not written again, which spares a save of the whole config file.
    if (text.empty() || settings_.get("music", "race_song").value_or("") == text) return;
    if (settings_.set("music", "race_song", text)) save_config();
}

bool App::show_song() const { return torv::to_lower(settings_.get("music", "show_song").value_or("on")) != "off"; }

std::string App::save_dir() const {
    auto folder = settings_.get("saves", "folder");
    // Callers join names to the result with a plain +, so a stored folder without a closing
    // separator gets one.
    if (folder && !folder->empty()) return ends_with_separator(*folder) ? *folder : *folder + "/";
    return data_dir_;
}

bool App::save_dir_chosen() const {
    auto folder = settings_.get("saves", "folder");
    return folder && !folder->empty();
}

// Returns an empty text on success, else the reason to show. The setting is changed only after the
// write test, the comparison and the copying have succeeded, so on an error the old folder stays
// in use.
std::string App::set_save_dir(const std::string& folder, bool* had_saves) {
    std::string dir = folder;
    if (!dir.empty() && !ends_with_separator(dir)) dir += '/';
    // Choosing the data folder itself means no setting, so `dir` becomes empty while `target`
    // still names the real place.
    if (dir == data_dir_) dir.clear();
    const std::string old = save_dir();
    const std::string target = dir.empty() ? data_dir_ : dir;
    // Nothing is checked in this case and `had_saves` is left as the caller set it.
    if (old == target) return {};

    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    const std::string check = target + ".kelv-folder-check";
    const std::uint8_t zero = 0;
    // Writing a one-byte file is the test for write access; the file is removed right after.
    if (!torv::write_host_file(check, {&zero, 1})) return "The folder cannot be written in: " + target;
    std::filesystem::remove(check, ec);

    // Looked up before the copying below, so it tells about saves the folder already had and not
    // the ones brought over.
    bool holds = host_exists(target + "memorycard") || host_exists(target + "games");
    if (had_saves) *had_saves = holds;

    // A save folder on both sides that differ would leave one set hidden behind the
    // setting: refuse.
    for (const char* name : kSaveFolders) {
        if (host_exists(old + name) && host_exists(target + name) && !same_saves(old + name, target + name))
            return "The folder already holds saves (" + std::string(name) + "): " + target +
                   ". Choose another folder, or move one set of saves away first.";
    }
    for (const char* name : kSaveFolders) {
        const std::string from = old + name, to = target + name;
        // A folder present on both sides was found equal by the loop above, so it needs no copy.
        if (!host_exists(from) || host_exists(to)) continue;
        // The saves are copied and not moved, so the old folder keeps its set.
        std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
        if (ec) {
            torv::log_message(torv::LogLevel::Warn, "Save folder: %s: %s", from.c_str(), ec.message().c_str());
            return "The saves could not be copied to " + target + " (" + ec.message() + ")";
        }
    }
    if (dir.empty() || !settings_.set("saves", "folder", dir)) settings_.remove("saves", "folder");
    save_config();
    torv::log_message(torv::LogLevel::Info, "Save folder: %s", target.c_str());
    return {};
}

void App::push_dropped_mod(const std::string& path) {
    std::lock_guard lock(requests_mutex_);
    dropped_mod_ = path;
}

std::string App::dropped_mod() const {
    std::lock_guard lock(requests_mutex_);
    return dropped_mod_;
}

std::vector<std::string> App::recent_discs() const {
    auto list = torv::platform::load_recent_discs(settings_);
    // Without a recent list, the single disc stored under "game" stands in as a list of one.
    if (list.empty()) {
        auto disc = settings_.get("game", "disc");
        if (disc && !disc->empty()) list.push_back(*disc);
    }
    return list;
}

std::optional<torv::platform::DiscRecord> App::disc_record(const std::string& path) const {
    return torv::platform::load_disc_record(settings_, path);
}

void App::forget_disc(const std::string& path) {
    torv::platform::save_recent_discs(settings_, torv::platform::remove_recent_disc(recent_discs(), path));
    save_config();
}

} // namespace kelv
