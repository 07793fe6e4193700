/*
 * Resolves virtual paths to bytes by layering the mods' index and rims over the disc's volume.
 * Each public lookup normalises its path, takes one snapshot and asks that snapshot alone, so
 * index positions, views and maps used together belong together. Reads end in read_in, which can
 * restart itself on another path when a rim redirects. Writers hand a finished snapshot to
 * publish, and readers pick it up through snapshot without taking the writer mutex. Every path
 * given to the Snapshot methods, read_in or exists_in must be normalised already, because they
 * compare bytes exactly.
 */
#include "engine/vfs/vfs.h"

#include "engine/base/file.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace torv {
namespace {

// Redirected rims name disc wheels, which are not redirected themselves; the cap only
// guards against a cycle that a future rule could make.
constexpr int kMaxRedirects = 8;

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Tries the index, then the rims, then the volume, and stops at the first layer that knows the
// path, even if that layer yields no bytes. A redirect runs the whole search again, so a mod file
// at the target path is served before the disc's.
std::optional<Bytes> read_in(const Volume* volume, const Vfs::Snapshot& state, std::string_view path, int depth) {
    if (std::optional<std::string> host = state.indexed_host_file(path)) return read_host_file(*host);
    if (auto it = state.rims.find(path); it != state.rims.end()) {
        const Vfs::ModRim& rim = it->second;
        std::optional<Bytes> bytes;
        if (!rim.redirect.empty()) {
            // Counting starts at 0, so eight redirects in a row are followed; a ninth leaves bytes
            // empty and the read gives nothing.
            if (depth < kMaxRedirects) bytes = read_in(volume, state, rim.redirect, depth + 1);
        } else {
            bytes = read_host_file(rim.host_file);
        }
        // Wrapping comes after the model's bytes are in hand, so it treats a redirected model and
        // a host file alike. An unshaped rim, or a snapshot without a wrapper, passes the bytes
        // through as they are.
        if (bytes && !is_identity(rim.shape) && state.rim_wrapper) bytes = state.rim_wrapper(*bytes, rim.shape);
        return bytes;
    }
    if (volume) {
        if (const Volume::Entry* entry = volume->find(path)) return volume->read(*entry);
    }
    return std::nullopt;
}

} // namespace

// Binary search, which relies on files being sorted by path in byte order. lower_bound gives the
// first entry not below the path, so equality must still be tested: a search for "b" among "a" and
// "c" lands on "c" and returns null. The pointer lives as long as the snapshot.
const Vfs::FileEntry* Vfs::Snapshot::find_file(std::string_view path) const {
    auto it = std::lower_bound(files.begin(), files.end(), path,
                               [](const FileEntry& entry, std::string_view p) { return entry.path < p; });
    return it != files.end() && it->path == path ? &*it : nullptr;
}

std::optional<std::string> Vfs::Snapshot::indexed_host_file(std::string_view path) const {
    if (auto it = wheel_files.find(path); it != wheel_files.end()) return it->second;
    // The entry's mod number is a position in this snapshot's mods; it means nothing in another
    // snapshot, where the load order may differ.
    if (const FileEntry* entry = find_file(path)) return mods[entry->mod].folder + "/files/" + std::string(entry->path);
    return std::nullopt;
}

std::string Vfs::Snapshot::source(std::string_view path) const {
    if (auto it = wheel_sources.find(path); it != wheel_sources.end()) return it->second;
    if (const FileEntry* entry = find_file(path)) return mods[entry->mod].id;
    return {};
}

// Drops a slash that would open the result or follow another, so "\data//cars\" becomes
// "data/cars/". A trailing slash survives, and "." and ".." pieces are ordinary text here.
std::string normalize_vfs_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c == '/' && (out.empty() || out.back() == '/')) continue;
        out += c;
    }
    return out;
}

// Starts with an empty snapshot instead of a null pointer, which is why readers dereference the
// state without a test.
Vfs::Vfs(const Volume* volume) : volume_(volume), state_(std::make_shared<const Snapshot>()) {}

Vfs::~Vfs() = default;

std::shared_ptr<const Vfs::Snapshot> Vfs::snapshot() const { return state_.load(std::memory_order_acquire); }

std::shared_ptr<const std::vector<ModInfo>> Vfs::mods() const {
    std::shared_ptr<const Snapshot> state = snapshot();
    // The returned pointer shares ownership of the whole snapshot while pointing at one member, so
    // the list stays alive without being copied.
    return std::shared_ptr<const std::vector<ModInfo>>(state, &state->mods);
}

std::shared_ptr<const std::vector<ModWheelDef>> Vfs::wheel_defs() const {
    std::shared_ptr<const Snapshot> state = snapshot();
    return std::shared_ptr<const std::vector<ModWheelDef>>(state, &state->wheel_defs);
}

void Vfs::set_picture_lister(PictureLister lister) {
    // Only the pointer is stored; nothing is rescanned or published here.
    std::lock_guard lock(writer_mutex_);
    picture_lister_ = lister;
}

void Vfs::set_rim_wrapper(RimWrapper wrapper) {
    std::lock_guard lock(writer_mutex_);
    rim_wrapper_ = wrapper;
}

// The release store pairs with the acquire load in snapshot, so a reader that sees the new pointer
// also sees the finished contents behind it.
void Vfs::publish(std::shared_ptr<const Snapshot> next) { state_.store(std::move(next), std::memory_order_release); }

std::optional<std::vector<std::uint8_t>> Vfs::read(std::string_view raw) const {
    const std::string path = normalize_vfs_path(raw);
    const std::shared_ptr<const Snapshot> state = snapshot();
    if (path == "mods/.cars") return bytes_of(state->cars_list);
    if (path == "mods/.wheels") return bytes_of(state->wheels_list);
    if (path == "disc/.key" || path == "disc/.region" || path == "disc/.language" || path == "disc/.core.vx3") {
        // Without a volume these four names give nothing; the search does not go on to the mods.
        if (!volume_) return std::nullopt;
        if (path == "disc/.key") return bytes_of(volume_->disc_key());
        if (path == "disc/.region") return bytes_of(volume_->region().to_text());
        if (path == "disc/.language") return bytes_of(text::language_code(language()));
        return volume_->read_program();
    }
    return read_in(volume_, *state, path, 0);
}

// Tests for an entry only and opens no host file, so true does not promise that a read will
// succeed.
bool Vfs::exists_in(const Volume* volume, const Snapshot& state, std::string_view path) {
    if (state.wheel_files.find(path) != state.wheel_files.end() || state.find_file(path)) return true;
    if (state.rims.find(path) != state.rims.end()) return true;
    return volume && volume->find(path) != nullptr;
}

bool Vfs::exists(std::string_view path) const {
    return exists_in(volume_, *snapshot(), normalize_vfs_path(path));
}

std::vector<std::string> Vfs::list_dir(std::string_view raw) const {
    std::string prefix = normalize_vfs_path(raw);
    // The added slash keeps "car" from matching "cars/x". An empty prefix stays empty and lists
    // the root.
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    const std::shared_ptr<const Snapshot> state = snapshot();

    // Sets merge the layers: a name supplied by both the disc and a mod appears once, and the
    // order comes out sorted.
    std::set<std::string> folders;
    std::set<std::string> files;
    if (volume_) {
        for (std::string& name : volume_->list_dir(prefix)) {
            if (!name.empty() && name.back() == '/') folders.insert(std::move(name));
            else files.insert(std::move(name));
        }
    }
    // Reduces a path to its next step below the prefix: under "cars/", "cars/a/b.ini" gives the
    // folder "a/" and "cars/c.ini" the file "c.ini".
    auto take = [&](std::string_view path) {
        const std::string_view rest = path.substr(prefix.size());
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) files.emplace(rest);
        else folders.emplace(rest.substr(0, slash + 1));
    };
    auto by_path = [](const FileEntry& entry, std::string_view path) { return entry.path < path; };
    // Paths sharing a prefix are neighbours in sorted order, so the walk starts at the first
    // possible one and ends at the first that differs.
    for (auto it = std::lower_bound(state->files.begin(), state->files.end(), std::string_view(prefix), by_path);
         it != state->files.end() && it->path.starts_with(prefix); ++it)
        take(it->path);
    for (auto it = state->wheel_files.lower_bound(prefix); it != state->wheel_files.end() && it->first.starts_with(prefix); ++it)
        take(it->first);
    for (auto it = state->rims.lower_bound(prefix); it != state->rims.end() && it->first.starts_with(prefix); ++it)
        take(it->first);

    std::vector<std::string> out(folders.begin(), folders.end());
    out.insert(out.end(), files.begin(), files.end());
    return out;
}

std::optional<Vfs::Stream> Vfs::open_stream(std::string_view raw) const {
    const std::string path = normalize_vfs_path(raw);
    const std::shared_ptr<const Snapshot> state = snapshot();
    if (std::optional<std::string> host = state->indexed_host_file(path)) {
        std::shared_ptr<File> file = File::open(*host);
        if (!file) return std::nullopt;
        Stream stream;
        stream.size = file->size();
        // The callback shares ownership of the open file, which stays open until the last copy of
        // the stream is gone.
        stream.read = [file](std::uint64_t offset, void* buffer, std::size_t count) { file->read_at(offset, buffer, count); };
        return stream;
    }
    if (!volume_) return std::nullopt;
    const Volume::Entry* entry = volume_->find(path);
    if (!entry) return std::nullopt;
    Stream stream;
    stream.size = entry->size;
    if (entry->compressed) {
        // A compressed entry is unpacked whole when opened, since the callback must serve any
        // offset; its memory is held as long as the stream.
        auto bytes = std::make_shared<const Bytes>(volume_->read(*entry));
        stream.read = [bytes](std::uint64_t offset, void* buffer, std::size_t count) {
            // Subtracting after the offset test avoids an overflowing sum. With 100 bytes, offset
            // 90 and count 11 throws because 11 exceeds the 10 left.
            if (offset > bytes->size() || count > bytes->size() - offset) throw FormatError("stream read out of range");
            if (count) std::memcpy(buffer, bytes->data() + offset, count);
        };
    } else {
        // The entry is copied into the callback, but the volume is held by plain pointer.
        stream.read = [volume = volume_, copy = *entry](std::uint64_t offset, void* buffer, std::size_t count) {
            volume->read_range(copy, offset, buffer, count);
        };
    }
    return stream;
}

std::string Vfs::source_of(std::string_view raw) const {
    const std::string path = normalize_vfs_path(raw);
    const std::shared_ptr<const Snapshot> state = snapshot();
    if (std::string source = state->source(path); !source.empty()) return source;
    if (volume_ && volume_->find(path)) return "disc";
    return {};
}

std::string Vfs::disc_key() const { return volume_ ? volume_->disc_key() : std::string(region_key(Region::America)); }

text::Language Vfs::language() const {
    const RegionData region = volume_ ? volume_->region() : RegionData{};
    return region.default_language();
}

std::string Vfs::mods_section() const { return "mods." + disc_key(); }

} // namespace torv
