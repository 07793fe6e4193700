/*
 * Finds, parses and keeps the game's sound files behind one mutex. Calls that need loaded data
 * lock it, load their part on first use and hand out a reference, a copy or a shared pointer; the
 * private loaders take no lock and count on the caller's. Format errors in effect files, banks and
 * the stream index become a log line and an empty result, while the menu music index lets them
 * out. The region is settled in the constructor, and later region paths are built from it.
 */
#include "game/sound/sound_library.h"

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/base/text.h"

#include <mutex>
#include <optional>
#include <span>

namespace kelv::audio {

namespace {

// Must match the lengths of effect_banks_, bank_loaded_ and kEffectBankFiles: effect_bank() checks
// the number only against this before it indexes the arrays and dereferences effect_bank_file().
constexpr int kEffectBanks = 5;
constexpr const char* kPodBankFile = "sound/vx4pod.ins";
const std::string kEffectIndexFile = "sound/vx4se.inf";
const std::string kVolumeTableFile = "sound/sdvol.dat";
constexpr const char* kShutterPrefix = "sound/vx4shutter";

std::string ascii_lower(std::string text) {
    for (char& c : text) c = torv::to_lower(c);
    return text;
}

// The file parsed, or nothing when it is missing. A read or parse error is logged at WARN as
// "<label>: <error>" and gives nothing.
template <class Parse>
auto parse_file(const torv::Vfs* vfs, const std::string& path, const std::string& label, Parse parse)
    -> std::optional<decltype(parse(std::span<const std::uint8_t>{}))> {
    if (!vfs) return std::nullopt;
    try {
        const auto bytes = vfs->read(path);
        if (!bytes) return std::nullopt;
        return parse(std::span<const std::uint8_t>(*bytes));
    } catch (const torv::FormatError& e) {
        torv::log_message(torv::LogLevel::Warn, "%s: %s", label.c_str(), e.what());
        return std::nullopt;
    }
}

// The member, made present (and empty) before its file is read and parsed into it, once.
template <class T>
const T& load_once(std::mutex& mutex, const torv::Vfs* vfs, std::optional<T>& member, const std::string& path) {
    // The lock covers the read and the parse, so a second thread waits and then finds the member
    // filled instead of loading it again.
    std::lock_guard lock(mutex);
    if (!member) {
        member.emplace();
        if (auto parsed = parse_file(vfs, path, path, T::parse)) *member = std::move(*parsed);
    }
    // The reference outlives the lock, which works only because the member is not reset or
    // reassigned once it has been loaded.
    return *member;
}

// The stream index's groups named by number; a record's texts 2 to 4 are file, title, artist.
std::vector<SoundLibrary::Group> stream_groups(const sound::MusicIndex& index) {
    std::vector<SoundLibrary::Group> groups;
    groups.reserve(index.groups.size());
    for (std::size_t g = 0; g < index.groups.size(); ++g) {
        SoundLibrary::Group group;
        group.name = sound::stream_group_name(g).value_or("");
        group.tracks.reserve(index.groups[g].size());
        for (const sound::MusicRecord& record : index.groups[g])
            group.tracks.push_back({record.text2, record.text3, record.text4});
        groups.push_back(std::move(group));
    }
    return groups;
}

} // namespace

// Region order outranks the file name: "us" with only a bgmmid.inf wins over "jp" with a mid.inf.
std::string sound_region(const torv::Vfs& vfs) {
    for (const char* region : kSoundRegions)
        for (const char* name : {"mid.inf", "bgmmid.inf"}) {
            const std::string path = std::string("music/") + region + "/" + name;
            const auto size = parse_file(&vfs, path, path, [](std::span<const std::uint8_t> bytes) { return bytes.size(); });
            if (size && *size >= kMinSoundIndexBytes) return region;
        }
    return {};
}

SoundLibrary::SoundLibrary() : stream_folder_("bgm//") {}

// Members initialise in declaration order, so region_ has to stay declared ahead of
// stream_folder_, which is built from it.
SoundLibrary::SoundLibrary(const torv::Vfs& vfs, std::string region)
    : vfs_(&vfs), region_(region.empty() ? sound_region(vfs) : std::move(region)),
      stream_folder_("bgm/" + region_ + "/") {}

std::optional<std::vector<std::uint8_t>> SoundLibrary::read(const std::string& path) const {
    if (!vfs_) return std::nullopt;
    return vfs_->read(path);
}

const sound::EffectIndex& SoundLibrary::effects() const {
    return load_once(mutex_, vfs_, effect_index_, kEffectIndexFile);
}

const sound::VolumeTable& SoundLibrary::levels() const {
    return load_once(mutex_, vfs_, volume_table_, kVolumeTableFile);
}

// Missing and broken files both end as null. No lock is taken here, since effect_bank() calls this
// with the mutex held.
std::shared_ptr<const sound::InstBank> SoundLibrary::load_bank(const std::string& path) const {
    return parse_file(vfs_, path, path, [](std::span<const std::uint8_t> bytes) {
               return std::make_shared<const sound::InstBank>(sound::InstBank::parse(bytes));
           }).value_or(nullptr);
}

std::shared_ptr<const sound::InstBank> SoundLibrary::effect_bank(int number) const {
    if (number < 0 || number >= kEffectBanks) return nullptr;
    const auto n = static_cast<std::size_t>(number);
    std::lock_guard lock(mutex_);
    // The flag is separate from the pointer because null is also the result of a failed load,
    // which must not be repeated on each call.
    if (!bank_loaded_[n]) {
        bank_loaded_[n] = true;
        std::string path(*sound::effect_bank_file(static_cast<std::uint8_t>(number)));
        // Only absence switches bank 3 to the pod file; a present but broken file leaves the bank
        // null.
        if (number == 3 && !(vfs_ && vfs_->exists(path))) path = kPodBankFile;
        // Shutter "Flash" was stored as "flash" and gives "sound/vx4shutterflash.ins"; an empty
        // name keeps the table's file.
        if (number == 4 && !shutter_.empty()) path = kShutterPrefix + shutter_ + ".ins";
        effect_banks_[n] = load_bank(path);
    }
    return effect_banks_[n];
}

void SoundLibrary::set_shutter(const std::string& name) {
    std::string lower = ascii_lower(name);
    std::lock_guard lock(mutex_);
    // The same name in other letter case keeps the loaded bank, or the failed attempt, so no
    // second read follows.
    if (lower == shutter_) return;
    shutter_ = std::move(lower);
    bank_loaded_[4] = false;
    // Drops just the library's share; a caller still holding the old bank's pointer keeps it
    // alive.
    effect_banks_[4] = nullptr;
}

std::string SoundLibrary::shutter() const {
    std::lock_guard lock(mutex_);
    return shutter_;
}

void SoundLibrary::load_music() const {
    if (music_loaded_) return;
    music_loaded_ = true;
    const std::string folder = "music/" + region_ + "/";
    // A mid.inf that is missing or under 20 bytes falls through to bgmmid.inf, but one that fails
    // to parse throws and the second is not tried.
    if (const auto mid = read(folder + "mid.inf"); mid && mid->size() >= kMinSoundIndexBytes) {
        const sound::MusicIndex index = sound::MusicIndex::parse(*mid);
        for (const auto& records : index.groups) {
            std::vector<MusicPiece> pieces;
            pieces.reserve(records.size());
            for (const sound::MusicRecord& r : records)
                pieces.push_back({r.name, folder + r.name, static_cast<std::int32_t>(r.number), r.text2});
            // A group takes its first record's name. An empty group still gets an entry, so
            // positions in both vectors match the index's group numbers.
            group_names_.push_back(records.empty() ? std::string() : records.front().name);
            groups_.push_back(std::move(pieces));
        }
        return;
    }
    if (const auto bgm = read(folder + "bgmmid.inf"); bgm && bgm->size() >= kMinSoundIndexBytes) {
        const sound::MusicIndex index = sound::MusicIndex::parse(*bgm);
        // Here each record becomes a group of its own with one piece, and they all share the bank
        // "bgmmid", told apart by sequence number. Index groups of 2 and 3 records give music
        // groups 0 to 4.
        for (const auto& records : index.groups)
            for (const sound::MusicRecord& r : records) {
                group_names_.push_back(r.name);
                groups_.push_back({{r.name, folder + "bgmmid", static_cast<std::int32_t>(r.number), r.text3}});
            }
    }
}

const std::vector<std::string>& SoundLibrary::music_groups() const {
    std::lock_guard lock(mutex_);
    load_music();
    return group_names_;
}

int SoundLibrary::music_group(const std::string& name) const {
    const std::string wanted = ascii_lower(name);
    std::lock_guard lock(mutex_);
    load_music();
    for (std::size_t i = 0; i < group_names_.size(); ++i)
        if (!group_names_[i].empty() && group_names_[i] == wanted) return static_cast<int>(i);
    return -1;
}

std::vector<MusicPiece> SoundLibrary::music_pieces(int group) const {
    std::lock_guard lock(mutex_);
    load_music();
    if (group < 0 || static_cast<std::size_t>(group) >= groups_.size()) return {};
    return groups_[static_cast<std::size_t>(group)];
}

SoundLibrary::Banks SoundLibrary::load_music_bank(const std::string& path) const {
    // The pointer tests matter before the first load: the cached path starts empty and would
    // otherwise match an empty path.
    if (path == bank_cache_path_ && bank_cache_.first && bank_cache_.second) return bank_cache_;
    try {
        const auto ins = read(path + ".ins");
        if (!ins) return {};
        const auto sqt = read(path + ".sqt");
        if (!sqt) return {};
        // Both banks are parsed before the cache changes, so a throw from either leaves the kept
        // path and pair in step.
        Banks banks{std::make_shared<const sound::InstBank>(sound::InstBank::parse(*ins)),
                    std::make_shared<const sound::SqtBank>(sound::SqtBank::parse(*sqt))};
        bank_cache_path_ = path;
        bank_cache_ = banks;
        return banks;
    } catch (const torv::FormatError& e) {
        torv::log_message(torv::LogLevel::Warn, "%s: %s", path.c_str(), e.what());
        return {};
    }
}

SoundLibrary::Banks SoundLibrary::music_bank(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return load_music_bank(path);
}

SoundLibrary::Banks SoundLibrary::music_bank(int group) const {
    std::string path;
    {
        // The path is copied out and the lock ended before music_bank(path) takes the same
        // non-recursive mutex.
        std::lock_guard lock(mutex_);
        load_music();
        if (group < 0 || static_cast<std::size_t>(group) >= groups_.size()) return {};
        const auto& pieces = groups_[static_cast<std::size_t>(group)];
        if (pieces.empty()) return {};
        path = pieces.front().path;
    }
    return music_bank(path);
}

void SoundLibrary::set_streams(const sound::MusicIndex& index, std::string folder) {
    std::vector<Group> groups = stream_groups(index);
    std::lock_guard lock(mutex_);
    stream_index_ = std::move(groups);
    stream_folder_ = std::move(folder);
}

const std::vector<SoundLibrary::Group>& SoundLibrary::streams() const {
    std::lock_guard lock(mutex_);
    if (stream_index_) return *stream_index_;
    stream_index_.emplace();
    const std::string folder = "bgm/" + region_ + "/";
    try {
        auto bytes = read(folder + "ads.inf");
        if (!bytes || bytes->size() < kMinSoundIndexBytes) bytes = read(folder + "bgmads.inf");
        if (bytes && bytes->size() >= kMinSoundIndexBytes) *stream_index_ = stream_groups(sound::MusicIndex::parse(*bytes));
    } catch (const torv::FormatError& e) {
        torv::log_message(torv::LogLevel::Warn, "%s: %s", folder.c_str(), e.what());
    }
    return *stream_index_;
}

std::string SoundLibrary::stream_file(int group, int index, bool intro) const {
    // streams() takes and releases the mutex itself; the rest runs without it, which is why
    // set_streams() must not run at the same time.
    const std::vector<Group>& groups = streams();
    if (group < 0 || static_cast<std::size_t>(group) >= groups.size() || index < 0) return {};
    const auto& tracks = groups[static_cast<std::size_t>(group)].tracks;
    if (tracks.empty()) return {};
    // With 3 tracks, index 7 picks track 1; the empty test above keeps the modulo from dividing by
    // zero.
    const Track& track = tracks[static_cast<std::size_t>(index) % tracks.size()];
    std::string path = stream_folder_;
    if (intro) path += "i_";
    return path + track.file;
}

std::string SoundLibrary::narration_file(const std::string& name) const {
    return "narration/" + region_ + "/" + name + ".ads";
}

} // namespace kelv::audio

namespace kelv::sound {

// Compares byte for byte and gives the first match, so letter case counts.
int stream_group(const audio::SoundLibrary& library, const std::string& name) {
    const auto& groups = library.streams();
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i].name == name) return static_cast<int>(i);
    return -1;
}

} // namespace kelv::sound
