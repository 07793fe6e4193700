/*
 * Keeps the player's own songs: finds them in a folder, remembers them in a song list file, keeps
 * the race playlist in step and measures loudness so that songs play about as loud as the disc's.
 * One worker thread scans and another measures; both leave their results behind a mutex, and the
 * owner's calls, above all poll, move them into the song vector. That vector and the playlist are
 * touched only by the owner's side, without a lock. A stored list is taken first, so songs are
 * there before the scan ends, and the scan then replaces it.
 */
#include "engine/audio/music_library.h"

#include "engine/audio/music_stream.h"
#include "engine/audio/music_tags.h"
#include "engine/base/file.h"
#include "engine/base/fnv1a.h"
#include "engine/base/frame_clock.h"
#include "engine/base/log.h"
#include "engine/base/text.h"

#include <SDL3/SDL_thread.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <system_error>
#include <unordered_set>

namespace torv::race {

namespace fs = std::filesystem;

namespace {

fs::path fs_path(const std::string& text) { return fs::path(text); }
std::string utf8(const fs::path& path) { return path.generic_string(); }

// Byte order after ASCII lower-casing; a proper prefix first.
bool less_folded(std::string_view a, std::string_view b) {
    // Comparing as unsigned char keeps bytes from 0x80 up, as in UTF-8 names, after the ASCII
    // letters whether or not char is signed.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(to_lower(a[i])), y = static_cast<unsigned char>(to_lower(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// State shared by the whole recursive walk. The three sets keep a folder, a file or an id from
// being taken twice; root is the base of the relative paths.
struct Walk {
    fs::path root;
    const std::atomic<bool>* cancel = nullptr;
    std::vector<CustomSong>* songs = nullptr;
    MusicLibrary::ScanInfo* info = nullptr;
    std::size_t limit = 0;
    std::unordered_set<std::string> folders;
    std::unordered_set<std::string> files;
    std::unordered_set<std::uint64_t> ids;

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

    void folder(const fs::path& dir, std::size_t depth) {
        // The root has depth 0. Once the limit is hit, capped ends the walk on every level.
        if (depth > kMusicScanDepth || cancelled() || info->capped) return;
        std::error_code ec;
        const fs::path c = fs::canonical(dir, ec);
        // The canonical path is the same however a folder is reached, so a link back to a parent
        // folder ends here instead of recursing in a circle.
        if (ec || !folders.insert(utf8(c)).second) return;
        struct Entry {
            fs::directory_entry entry;
            std::string name;
            bool link;
        };
        std::vector<Entry> entries;
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code lec;
            const bool link = it->is_symlink(lec);
            entries.push_back({*it, it->path().filename().string(), link});
        }
        // The system lists entries in no fixed order, but the first of two equal files wins and
        // ids depend on who came first, so the order has to be settled. Links go last: a real file
        // is taken before a link to it in the same folder.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.link != b.link) return !a.link;
            return less_folded(a.name, b.name);
        });
        for (const Entry& e : entries) {
            if (cancelled() || info->capped) return;
            if (e.name.empty() || e.name[0] == '.') continue;
            std::error_code sec;
            // This follows links, so a linked folder or file is handled like a real one.
            const fs::file_status st = fs::status(e.entry.path(), sec);
            if (sec) continue;
            if (fs::is_directory(st)) {
                folder(e.entry.path(), depth + 1);
            } else if (fs::is_regular_file(st)) {
                if (music_file_type(e.name) != MusicFileType::none) take(e.entry.path(), e.name);
                else if (unplayable_music_file(e.name)) ++info->unplayable;
            }
        }
    }

    void take(const fs::path& path, const std::string& name) {
        std::error_code ec;
        const std::uint64_t size = fs::file_size(path, ec);
        if (ec) return;
        const fs::path cp = fs::canonical(path, ec);
        if (ec || !files.insert(utf8(cp)).second) return;
        // Checked only for a further distinct file, so exactly limit songs don't count as capped.
        // Files that later turn out not to open have used up places too.
        if (songs->size() >= limit) {
            info->capped = true;
            return;
        }
        CustomSong song;
        song.path = utf8(path);
        song.relative_path = utf8(path.lexically_relative(root));
        // The id rests on the parent folder's name, the file name and the size, so it survives
        // moving the whole music folder. For "a/cd1/01.mp3" and "b/cd1/01.mp3" of equal size both
        // would hash "cd1/01.mp3"; the second then gets its id from the full relative path. If
        // that is taken as well, the song is left out, as ids must be unique.
        std::uint64_t id = custom_song_id(path.parent_path().filename().string() + "/" + name, size);
        if (ids.count(id)) {
            id = custom_song_id(song.relative_path, size);
            if (ids.count(id)) return;
        }
        ids.insert(id);
        song.id = id;
        songs->push_back(std::move(song));
    }
};

void write_number(std::string& out, double value, int digits) {
    char buf[64];
    // to_chars ignores the locale, so the decimal point is a point everywhere and number can read
    // it back. With 2 digits -14.257 becomes "-14.26".
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
    out.append(buf, r.ptr);
}

// Empty parts are kept, so n separators give n + 1 parts and a song line with no artist still has
// its 7 fields. The parts are views into text and live no longer than it does.
std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(at, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

// ---- ids and folders

bool same_folder(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    // Asks the file system whether both are the same folder, so different spellings and links
    // match; a folder that can't be looked up matches nothing.
    const bool same = fs::equivalent(fs_path(a), fs_path(b), ec);
    return !ec && same;
}

// Hashes the lower-cased text, a zero byte and the decimal digits of the number. Changing the case
// of ASCII letters keeps the id. Stored lists hold these ids, so a change here cuts the link to
// them.
std::uint64_t custom_song_id(std::string_view text, std::uint64_t number) {
    std::uint64_t h = torv::kFnv1aBasis;
    auto mix = [&h](unsigned char c) { h = torv::fnv1a64_step(h, c); };
    for (char c : text) mix(static_cast<unsigned char>(to_lower(c)));
    // Separates the two parts: without it "song1" with 23 and "song12" with 3 would feed the same
    // bytes.
    mix(0);
    for (char c : std::to_string(number)) mix(static_cast<unsigned char>(c));
    return h;
}

// ---- the scan

std::vector<CustomSong> MusicLibrary::scan(const std::string& folder, ScanInfo& info, const std::atomic<bool>* cancel,
                                           std::size_t limit) {
    // Runs on the scan thread and uses only its arguments and locals; info here is the parameter,
    // not the library's own field. The walk first collects candidates by name, then each one is
    // opened and its tags are read.
    info = {};
    std::vector<CustomSong> out;
    if (folder.empty()) return out;
    fs::path root = fs_path(folder).lexically_normal();
    // A trailing slash leaves an empty last element; "music/" becomes "music", while a bare "/"
    // stays as it is.
    if (root.has_parent_path() && root.filename().empty()) root = root.parent_path();
    std::error_code ec;
    if (!fs::is_directory(fs::status(root, ec)) || ec) return out;
    // Opening the folder once proves that it can be listed. The walk skips folders without
    // permission silently, so an unreadable root would otherwise pass as found but empty.
    fs::directory_iterator probe(root, ec);
    if (ec) return out;
    info.found = true;
    Walk walk;
    walk.root = root;
    walk.cancel = cancel;
    walk.songs = &out;
    walk.info = &info;
    walk.limit = limit;
    walk.folders.max_load_factor(1.0f);
    walk.files.max_load_factor(1.0f);
    walk.ids.max_load_factor(1.0f);
    walk.folder(root, 0);
    // A cancelled scan hands back no songs and zeroed counts, never a partial list that would look
    // like a finished one.
    auto stopped = [&] {
        if (!(cancel && cancel->load(std::memory_order_relaxed))) return false;
        info = {};
        out.clear();
        return true;
    };
    if (stopped()) return out;
    // The walk goes folder by folder with links last; this puts the songs in the order of their
    // relative paths.
    std::stable_sort(out.begin(), out.end(),
                     [](const CustomSong& a, const CustomSong& b) { return less_folded(a.relative_path, b.relative_path); });
    std::vector<bool> keep(out.size(), true);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (stopped()) return out;
        CustomSong& s = out[i];
        if (!music_file_decodes(s.path)) {
            ++info.unopenable;
            keep[i] = false;
            continue;
        }
        MusicTags tags = read_music_tags(s.path, music_file_type(s.path));
        s.title = std::move(tags.title);
        s.artist = std::move(tags.artist);
        // Without a title tag the file name without its extension serves as the title.
        if (s.title.empty()) s.title = fs_path(s.path).stem().string();
    }
    // Closes the gaps and keeps the order: with keep 1, 0, 1 the third song moves to slot 1 and
    // the size becomes 2. The w != i test avoids moving a song onto itself.
    std::size_t w = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (keep[i]) {
            if (w != i) out[w] = std::move(out[i]);
            ++w;
        }
    out.resize(w);
    return out;
}

// ---- the song list file

void put_field(std::string& out, std::string_view field) {
    // Escapes the characters that separate fields and lines, and the backslash itself, so a tab in
    // a title can't add a field to its line.
    for (char c : field) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
}

// Reverses put_field by reading escapes in pairs from the left. An unknown escape gives its second
// character, and a lone backslash at the end is kept.
std::string field_text(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// The number must fill the whole field and be finite. The "-" written for a missing value fails
// here and so reads back as nothing.
std::optional<float> number(std::string_view field) {
    if (field.empty()) return std::nullopt;
    float v = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Writes the header, a folder line, a disc line and then one line of 7 fields per song.
// parse_song_list tells the lines apart by field count and first field, so both must change
// together.
std::string MusicLibrary::song_list_text(const std::string& folder, const std::vector<CustomSong>& songs,
                                         const std::string& disc, std::optional<float> disc_average) {
    std::string out = kSongListHeader;
    out += "\nfolder\t";
    put_field(out, folder);
    out += "\ndisc\t";
    put_field(out, disc);
    out += '\t';
    if (disc_average) write_number(out, *disc_average, 2);
    else out += '-';
    out += '\n';
    // 16 hex digits and the closing zero; the leading zeros matter, since the parser asks for
    // exactly 16.
    char id[17];
    for (const CustomSong& s : songs) {
        std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(s.id));
        out += id;
        out += '\t';
        // "-" marks a song still to be measured. "x" marks one that was tried without a usable
        // loudness, so that it isn't tried again after each start.
        if (!s.measured) {
            out += "-\t-";
        } else if (s.peak <= 0.0f) {
            out += "x\tx";
        } else {
            write_number(out, s.lufs, 2);
            out += '\t';
            write_number(out, s.peak, 4);
        }
        for (const std::string* f : {&s.path, &s.relative_path, &s.title, &s.artist}) {
            out += '\t';
            put_field(out, *f);
        }
        out += '\n';
    }
    return out;
}

// A wrong header rejects the whole text; after it, a line of unknown shape or with a bad id is
// skipped and the rest still counts.
std::optional<MusicLibrary::SongList> MusicLibrary::parse_song_list(std::string_view text) {
    if (text.empty()) return std::nullopt;
    SongList list;
    std::size_t at = 0;
    bool first = true;
    while (at < text.size() || first) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // Accepts lists whose lines end in CR LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            if (line != kSongListHeader) return std::nullopt;
            first = false;
            continue;
        }
        const auto f = split(line, '\t');
        if (f.size() == 2 && f[0] == "folder") {
            list.folder = field_text(f[1]);
        } else if (f.size() == 3 && f[0] == "disc") {
            list.disc = field_text(f[1]);
            list.disc_average = number(f[2]);
        } else if (f.size() == 7 && f[0].size() == 16 && list.songs.size() < kMusicSongLimit) {
            std::uint64_t id = 0;
            auto [end_id, ec] = std::from_chars(f[0].data(), f[0].data() + 16, id, 16);
            if (ec != std::errc() || end_id != f[0].data() + 16) continue;
            CustomSong s;
            s.id = id;
            if (f[1] == "x") {
                s.measured = true;
            } else {
                const auto lufs = number(f[1]), peak = number(f[2]);
                // Both numbers must be good and the peak above zero, since gain divides by it;
                // otherwise the song stays unmeasured.
                if (lufs && peak && *peak > 0.0f) {
                    s.measured = true;
                    s.lufs = *lufs;
                    s.peak = *peak;
                }
            }
            s.path = field_text(f[3]);
            s.relative_path = field_text(f[4]);
            s.title = field_text(f[5]);
            s.artist = field_text(f[6]);
            if (!s.path.empty()) list.songs.push_back(std::move(s));
        }
    }
    return list;
}

// Reads the file at most once, whichever of set_folder and set_disc_songs comes first. A missing
// or rejected file leaves stored empty.
void MusicLibrary::read_song_list() {
    if (list_read) return;
    list_read = true;
    if (songs_file.empty()) return;
    auto bytes = read_host_file(songs_file);
    if (!bytes) return;
    stored = parse_song_list(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!stored) log_message(LogLevel::Warn, "%s is not a song list; the folder is scanned anew", songs_file.c_str());
}

void MusicLibrary::save_song_list() {
    // Without a found folder nothing is written, so an absent drive doesn't wipe the list. The
    // dirty mark then stays set for a later save.
    if (songs_file.empty() || !info.found) return;
    const std::string text = song_list_text(folder_, songs, disc_key, disc_average);
    if (!write_host_file(songs_file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
        log_message(LogLevel::Warn, "Could not save %s", songs_file.c_str());
    // Only the folder and the disc values are kept for later comparisons; the songs themselves
    // live in the library.
    stored = SongList{folder_, {}, disc_key, disc_average};
    dirty = false;
}

// ---- the library

MusicLibrary::~MusicLibrary() {
    // Both threads use this object, and destroying a std::thread that is still joinable would end
    // the program.
    join();
    measure_stop = true;
    if (measure_thread.joinable()) measure_thread.join();
}

bool MusicLibrary::set_folder(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    // The same folder again is ignored while its scan runs or once songs were taken; rescan is the
    // way to force a new scan.
    if (folder == folder_ && (scanning || generation > 0)) return false;
    folder_ = std::move(folder);
    read_song_list();
    if (!folder_set) {
        folder_set = true;
        // On the first call only, a list stored for this same folder supplies the songs at once.
        // The scan below still runs and corrects them.
        if (stored && stored->folder == folder_ && !stored->songs.empty()) {
            ScanInfo counts;
            counts.found = true;
            take(std::move(stored->songs), counts, true);
            stored->songs.clear();
            // The caller learns of these songs through the next poll, as it does with scanned
            // ones.
            list_taken = true;
        }
    }
    start_scan();
    return true;
}

void MusicLibrary::rescan() { start_scan(); }

void MusicLibrary::start_scan() {
    // A running scan is only told to stop; poll sees it end and starts the next one with whatever
    // folder_ is by then. This way the caller doesn't wait.
    if (scanning) {
        rescan_requested = true;
        scan_cancel = true;
        return;
    }
    // Collects the previous thread and clears scan_cancel, which has to happen before the new
    // thread looks at it.
    join();
    {
        std::lock_guard lock(scan_mutex);
        scan_result.reset();
    }
    scanning = true;
    // The folder is copied into the thread, because set_folder may change folder_ while the scan
    // runs.
    scan_thread = std::thread([this, folder = folder_] {
        ScanInfo counts;
        auto found = scan(folder, counts, &scan_cancel, kMusicSongLimit);
        std::lock_guard lock(scan_mutex);
        scan_result = std::move(found);
        scan_info = counts;
    });
}

void MusicLibrary::join() {
    // Cancelling first keeps the wait short. The flag is cleared only after the thread has ended,
    // or the next scan would stop at once.
    scan_cancel = true;
    if (scan_thread.joinable()) scan_thread.join();
    scan_cancel = false;
}

bool MusicLibrary::poll() {
    bool changed = list_taken;
    list_taken = false;
    // Stands before the early return because measuring goes on when no scan does.
    take_measured();
    if (!scanning) return changed;
    std::vector<CustomSong> found;
    ScanInfo counts;
    {
        std::lock_guard lock(scan_mutex);
        if (!scan_result) return changed;
        found = std::move(*scan_result);
        counts = scan_info;
        scan_result.reset();
    }
    // The result is already out, so the thread is at its end. The mutex is free again here, which
    // start_scan needs as it locks it itself.
    if (scan_thread.joinable()) scan_thread.join();
    const bool again = rescan_requested;
    rescan_requested = false;
    scanning = false;
    // A restart was asked for, so this result is cancelled or out of date and is dropped.
    if (again) start_scan();
    else changed |= take(std::move(found), counts, false);
    return changed;
}

// Replaces the songs with a stored list or a scan result, brings the playlist in line and saves
// what changed. Returns whether the songs differ in number, order, id, title, artist or path.
bool MusicLibrary::take(std::vector<CustomSong> new_songs, const ScanInfo& counts, bool from_list) {
    info = counts;
    if (!from_list) {
        // A scan knows no loudness, so values already measured move over from the same id and
        // path; otherwise each scan would lead to measuring everything again.
        for (CustomSong& s : new_songs) {
            const CustomSong* old = find(s.id);
            if (old && old->path == s.path && old->measured) {
                s.measured = true;
                s.lufs = old->lufs;
                s.peak = old->peak;
            }
        }
    }
    bool changed = new_songs.size() != songs.size();
    for (std::size_t i = 0; !changed && i < songs.size(); ++i) {
        const CustomSong &a = new_songs[i], &b = songs[i];
        changed = a.id != b.id || a.title != b.title || a.artist != b.artist || a.path != b.path;
    }
    songs = std::move(new_songs);
    std::vector<std::uint64_t> ids;
    ids.reserve(songs.size());
    for (const CustomSong& s : songs) ids.push_back(s.id);

    bool fresh = false;
    // The playlist file is read when the first songs arrive, not again later; a missing or
    // unreadable one gives a fresh playlist.
    if (!playlist_loaded) {
        playlist_loaded = true;
        std::optional<RacePlaylist> loaded;
        if (!playlist_file.empty())
            if (auto bytes = read_host_file(playlist_file))
                loaded = RacePlaylist::from_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                                 kMusicSongLimit);
        if (loaded) {
            playlist = std::move(*loaded);
        } else {
            playlist = RacePlaylist::with_songs({}, static_cast<std::uint16_t>(frame_clock::random_seed() & 0x7FFF),
                                                kMusicSongLimit);
            fresh = true;
        }
    }
    // sync stands left of || so that it also runs for a fresh playlist. With no folder found it is
    // skipped, and the playlist keeps its entries until the folder is back.
    if (info.found && (playlist.sync(ids) || fresh)) save_playlist();

    if (changed) {
        ++generation;
        if (!from_list) {
            log_message(LogLevel::Info, "Music folder %s: %s%zu songs%s, %zu files in formats that don't play, %zu that don't open",
                        folder_.c_str(), info.found ? "" : "not found, ", songs.size(), info.capped ? " (the most kept)" : "",
                        static_cast<std::size_t>(info.unplayable), static_cast<std::size_t>(info.unopenable));
            if (info.found) save_song_list();
        }
    } else if (!from_list && info.found && (dirty || !stored || stored->folder != folder_)) {
        save_song_list();
    }
    return changed;
}

void MusicLibrary::cancel() {
    // Both threads are stopped before their results are touched: finished measurements are kept
    // and saved, while the scan result is thrown away.
    join();
    stop_measuring();
    take_measured();
    if (dirty) save_song_list();
    {
        std::lock_guard lock(scan_mutex);
        scan_result.reset();
    }
    scanning = false;
    rescan_requested = false;
}

// The pointer leads into the song vector and is good only until the songs are next replaced, which
// poll and set_folder can do.
const CustomSong* MusicLibrary::find(std::uint64_t id) const {
    for (const CustomSong& s : songs)
        if (s.id == id) return &s;
    return nullptr;
}

const CustomSong* MusicLibrary::find_path(const std::string& path) const {
    for (const CustomSong& s : songs)
        if (s.path == path) return &s;
    return nullptr;
}

void MusicLibrary::save_playlist() const {
    if (playlist_file.empty()) return;
    const std::string text = playlist.to_text() + "\n";
    if (!write_host_file(playlist_file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
        log_message(LogLevel::Warn, "Could not save %s", playlist_file.c_str());
}

// ---- loudness measuring

std::uint64_t MusicLibrary::now_ms() const { return ticks_ms ? ticks_ms() : static_cast<std::uint64_t>(SDL_GetTicks()); }

float MusicLibrary::gain(const CustomSong& song) const {
    // A song without a usable loudness, or a disc average not known yet, plays unchanged.
    if (!disc_average || !song.measured || song.peak <= 0.0f) return 1.0f;
    // The dB difference becomes a factor: with a disc average of -10 and a song at -22 it is
    // 10^(12/20), about 3.98. If that song peaks at 0.5, the cap of 0.7 / 0.5 = 1.4 wins.
    float g = std::pow(10.0f, (*disc_average - song.lufs) / 20.0f);
    g = std::clamp(g, 0.1f, 4.0f);
    // The gained peak stays at 0.7 of full scale.
    const float p = 0.7f / song.peak;
    return std::min(p, g);
}

void MusicLibrary::set_disc_songs(std::string key, std::vector<Opener> openers) {
    // The same key with an average known or work still queued needs nothing, so repeated calls
    // don't restart the measuring.
    if (key == disc_key) {
        // Songs measured but not yet taken count: without this a finished measure would
        // start again.
        take_measured();
        if (disc_average) return;
        std::lock_guard lock(measure_mutex);
        if (measuring_active || !disc_queue.empty() || !song_queue.empty()) return;
    }
    read_song_list();
    // The measuring thread reads disc_openers, so it must have ended before they are replaced.
    // Waiting player songs stay in their queue.
    stop_measuring();
    {
        // Results of the previous key's disc songs would land on the new key's songs.
        std::lock_guard lock(measure_mutex);
        std::erase_if(results, [](const Measured& m) { return m.disc; });
    }
    disc_key = std::move(key);
    disc_openers = std::move(openers);
    disc_lufs.assign(disc_openers.size(), std::nullopt);
    disc_average.reset();
    if (stored && stored->disc == disc_key && stored->disc_average) disc_average = stored->disc_average;
    {
        std::lock_guard lock(measure_mutex);
        disc_queue.clear();
        // Filled from the last index down because the loop takes from the back, so song 0 is
        // measured first.
        if (!disc_average)
            for (std::size_t i = disc_openers.size(); i-- > 0;) disc_queue.push_back(i);
    }
    ensure_measuring();
}

void MusicLibrary::want_measured(std::uint64_t id) {
    const CustomSong* song = find(id);
    if (!song || song->measured) return;
    {
        std::lock_guard lock(measure_mutex);
        if (measuring_id == id) return;
        // A repeated wish moves the song to the front instead of queuing it twice. The newest wish
        // comes first, and beyond the limit the oldest one is dropped.
        std::erase_if(song_queue, [id](const auto& e) { return e.first == id; });
        song_queue.emplace_front(id, song->path);
        if (song_queue.size() > kMusicWaitingSongs) song_queue.pop_back();
    }
    ensure_measuring();
}

void MusicLibrary::ensure_measuring() {
    {
        std::lock_guard lock(measure_mutex);
        // The flag is set under the same lock as the test, so a second thread isn't started beside
        // a running one.
        if (measuring_active || (disc_queue.empty() && song_queue.empty())) return;
        measuring_active = true;
    }
    // A loop that ran out of work has returned but is still joinable, and assigning over a
    // joinable std::thread would end the program.
    if (measure_thread.joinable()) measure_thread.join();
    try {
        measure_thread = std::thread([this] { measure_loop(); });
    } catch (...) {
        std::lock_guard lock(measure_mutex);
        // The queues are untouched, so a later call can try again.
        measuring_active = false;
        throw;
    }
}

// Stops the thread but leaves both queues filled; an interrupted song goes back to its place.
// Nothing restarts until ensure_measuring is called.
void MusicLibrary::stop_measuring() {
    measure_stop = true;
    if (measure_thread.joinable()) measure_thread.join();
    measure_stop = false;
    std::lock_guard lock(measure_mutex);
    measuring_active = false;
    measuring_id = 0;
}

// Takes one song at a time, player songs before disc songs, and ends when both queues are empty.
// The mutex is held while choosing and storing, but not while opening, decoding or sleeping, so
// the owner's calls don't wait for a whole song.
void MusicLibrary::measure_loop() {
    SDL_SetCurrentThreadPriority(SDL_THREAD_PRIORITY_LOW);
    const auto idle = std::chrono::milliseconds(200);
    for (;;) {
        std::unique_lock lock(measure_mutex);
        if (measure_stop) return;
        if (paused) {
            lock.unlock();
            std::this_thread::sleep_for(idle);
            continue;
        }
        Measured m;
        std::unique_ptr<MusicStream> stream;
        const char* what = "A disc song";
        try {
            if (!song_queue.empty()) {
                auto [id, path] = std::move(song_queue.front());
                song_queue.pop_front();
                measuring_id = id;
                lock.unlock();
                m.id = id;
                m.path = std::move(path);
                what = m.path.c_str();
                stream = open_music_file(m.path, false);
            } else if (disc_queue.empty()) {
                measuring_active = false;
                return;
            } else if (now_ms() < racing_until.load()) {
                // Only disc songs wait for the race to end; a player song queued meanwhile is
                // picked up after at most one sleep.
                lock.unlock();
                std::this_thread::sleep_for(idle);
                continue;
            } else {
                m.disc = true;
                m.index = disc_queue.back();
                disc_queue.pop_back();
                Opener open = disc_openers[m.index];
                lock.unlock();
                if (open) stream = open();
            }
            if (stream) m.loudness = measure_loudness(*stream, &measure_stop);
        } catch (const std::exception& e) {
            // The exception may come before or after the unlock above, and lock.lock() below needs
            // the lock to be free.
            if (lock.owns_lock()) lock.unlock();
            m.loudness.reset();
            log_message(LogLevel::Warn, "%s not measured: %s", what, e.what());
        }
        stream.reset();
        lock.lock();
        measuring_id = 0;
        // A stopped measurement returns no loudness, just like a song that can't be measured. It
        // is queued again so that it isn't recorded as a failure.
        if (measure_stop) {
            if (m.disc) disc_queue.push_back(m.index);
            else song_queue.emplace_front(m.id, std::move(m.path));
            return;
        }
        results.push_back(std::move(m));
    }
}

bool MusicLibrary::take_measured() {
    std::vector<Measured> taken;
    {
        std::lock_guard lock(measure_mutex);
        taken.swap(results);
    }
    for (const Measured& m : taken) {
        if (m.disc) {
            // NaN marks a disc song that was tried without success: it counts as done but stays
            // out of the average.
            if (m.index < disc_lufs.size())
                disc_lufs[m.index] = m.loudness ? static_cast<float>(m.loudness->lufs) : std::nanf("");
            continue;
        }
        for (CustomSong& s : songs) {
            // The songs may have been replaced since the measurement began, so both id and path
            // must still match.
            if (s.id != m.id || s.path != m.path) continue;
            // A failed measurement also counts as measured. Its peak of 0 makes gain return 1 and
            // the list show "x".
            s.measured = true;
            s.lufs = m.loudness ? static_cast<float>(m.loudness->lufs) : 0.0f;
            s.peak = m.loudness ? m.loudness->peak : 0.0f;
            dirty = true;
            break;
        }
    }
    // The average waits until each disc song has a result: -12, NaN and -16 give -14 from two
    // songs.
    if (!disc_average && !disc_lufs.empty() &&
        std::all_of(disc_lufs.begin(), disc_lufs.end(), [](const auto& v) { return v.has_value(); })) {
        double sum = 0.0;
        int count = 0;
        for (const auto& v : disc_lufs)
            if (!std::isnan(*v)) {
                sum += *v;
                ++count;
            }
        if (count > 0) {
            disc_average = static_cast<float>(sum / count);
            dirty = true;
            log_message(LogLevel::Info, "Disc race songs: %d measured, %.1f LUFS on average", count,
                        static_cast<double>(*disc_average));
        }
    }
    if (dirty) save_song_list();
    return !taken.empty();
}

// Has to be repeated during a race, since the hold runs out by itself. The measuring thread calls
// now_ms as well, so a ticks_ms function must work from both threads.
void MusicLibrary::racing() { racing_until = now_ms() + kMusicRacingHoldMs; }

// Also true while songs only wait in a queue, for instance during a pause or a race.
bool MusicLibrary::measuring() const {
    std::lock_guard lock(measure_mutex);
    return measuring_active || !disc_queue.empty() || !song_queue.empty();
}

// Songs that were tried without a usable loudness are included.
std::size_t MusicLibrary::measured() const {
    return static_cast<std::size_t>(std::count_if(songs.begin(), songs.end(), [](const CustomSong& s) { return s.measured; }));
}

} // namespace torv::race
