// The texture dump of the settings screen: every texture of the disc's texture folders as a
// PNG picture named by its pack key, on a worker the screen polls.

#include "game/screens/settings/settings_screen.h"

#include "engine/base/log.h"
#include "engine/gs/texture_pack.h"
#include "engine/ui/ui.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/disc/disc.h"
#include "game/mods/texture_files.h"

#include <exception>

namespace kelv {

// Maps a key to a single folder name, byte for byte, so "a/b" becomes "a_b" and the length is
// kept. Different keys can therefore share a name.
std::string dump_folder_name(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    bool dots_only = true;
    for (const char c : key) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        out += kept ? c : '_';
        dots_only = dots_only && out.back() == '.';
    }
    // A name of dots alone would mean this folder or its parent, so ".." becomes "__". An empty
    // key also arrives here with the flag still true and becomes "_", which keeps the name from
    // being empty.
    if (dots_only) out.assign(std::max<std::size_t>(out.size(), 1), '_');
    return out;
}

// The worker uses this object, and destroying a std::thread that is still joinable ends the
// program.
TextureDump::~TextureDump() { stop_and_join(); }

// The stop is noticed between files only, so the join can wait for the file in hand to be
// finished.
void TextureDump::stop_and_join() {
    if (!worker_.joinable()) return;
    request_stop();
    worker_.join();
}

void TextureDump::join() {
    if (worker_.joinable()) worker_.join();
}

void TextureDump::start(App& app, const std::string& folder) {
    // A worker that has finished still counts as joinable, so a new dump starts only after join()
    // has collected the last one.
    if (worker_.joinable() || !app.vfs() || !app.disc()) return;
    // Reset before the thread exists, so a poll cannot take the previous run's values for this
    // one's.
    stop_.store(false, std::memory_order_release);
    done_.store(false, std::memory_order_release);
    saved_.store(0, std::memory_order_release);
    progress_.store(0.0f, std::memory_order_release);
    const Disc* disc = app.disc();
    // The folder is copied, but the disc is held by pointer and must outlive the worker.
    worker_ = std::thread([this, disc, folder] {
        run(*disc, folder);
        // Stored last with release order: a reader that sees it with acquire also sees the ok_ and
        // message_ that run() wrote.
        done_.store(true, std::memory_order_release);
    });
}

void TextureDump::run(const Disc& disc, const std::string& folder) {
    const settings::ReadFile read = [&disc](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        const torv::Volume::Entry* entry = disc.volume ? disc.volume->find(path) : nullptr;
        if (!entry) return std::nullopt;
        return disc.volume->read(*entry);
    };
    torv::texture_pack::Dump dump(folder);
    bool all_written = true;
    static const std::vector<ImageFile> kNone;
    const std::vector<ImageFile>& files = disc.archive ? disc.archive->files() : kNone;
    const double n = static_cast<double>(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (stop_.load(std::memory_order_acquire)) break;
        // The share of files begun before this one: file 50 of 200 gives 0.25. An empty list never
        // reaches the division.
        progress_.store(static_cast<float>(static_cast<double>(i) / n), std::memory_order_release);
        const std::string& path = files[i].name;
        if (!settings::has_pack_textures(path)) continue;
        // An exception leaving the thread's function would end the program; caught here, it costs
        // one file and the loop goes on.
        try {
            if (const std::optional<std::vector<std::uint8_t>> bytes = read(path))
                settings::dump_file(dump, path, *bytes, read, &all_written);
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Textures: %s: %s", path.c_str(), e.what());
        }
        saved_.store(dump.written(), std::memory_order_release);
    }
    // finish() stands on the left so that it runs even when a picture has already failed.
    all_written = dump.finish() && all_written;
    ok_ = all_written;
    message_ = std::string(stop_.load(std::memory_order_acquire) ? "Stopped. " : "") + std::to_string(dump.written()) +
               " textures saved in " + folder + (all_written ? "" : " (some could not be written)");
}

std::string SettingsScreen::dump_dir(App& app) const {
    const Disc* disc = app.disc();
    return app.data_dir() + "textures/" + dump_folder_name(disc ? disc->disc_info.key : std::string());
}

void SettingsScreen::ask_dump(App& app) {
    question_.ask("Save the game's textures?",
                  {"Every car's, course's and figure's texture as a PNG picture,",
                   "a few minutes and about a gigabyte, into", torv::Ui::elide(dump_dir(app), 340)},
                  "Save", "Cancel", [this, &app] {
                      // Checked at the answer, since a job may have begun after the question was
                      // put.
                      if (job_) return;
                      dump_.start(app, dump_dir(app));
                  });
}

} // namespace kelv
