/*
 * Plays menu effects, music and streams by name, finding them in the sound library and passing
 * them to the driver or to the callbacks. Music comes either from the driver or from a recording
 * that replaces it, and recording_ is non-empty once a recording was chosen, so questions about
 * playing music look at both. start_music, keep_music and fade_in_music all go through start.
 * Before music is stopped or faded out its place can be stored in resume_, one entry per group,
 * and start picks up from there.
 */
#include "game/sound/menu_sound.h"

#include "engine/base/error.h"
#include "engine/base/log.h"

#include <algorithm>
#include <limits>

namespace kelv::audio {

namespace {

constexpr int kLevelGroup = 1;
constexpr int kStreamEntry = 0;
constexpr int kMusicEntry = 1;
constexpr int kEffectEntry = 3;
// Added to a stream index to ask for the intro: 0x1003 is index 3 with the intro flag.
constexpr int kIntroBit = 0x1000;

float unit(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; } // NaN gives 0

// The share of a fade done per frame at 60 frames a second: 2 seconds give 1/120. Times under one
// frame, zero included, give 1, the whole fade in one step.
float fade_step(float seconds) { return 1.0f / std::max(1.0f, seconds * 60.0f); }

} // namespace

MenuSound::MenuSound(std::shared_ptr<SoundLibrary> library, SoundDriver& driver, StreamPlayer player)
    : library_(std::move(library)), driver_(driver), player_(std::move(player)) {
    // The other methods use library_ without a check, so it must never stay null.
    if (!library_) library_ = std::make_shared<SoundLibrary>();
}

MenuSound::MenuSound(torv::Vfs& vfs, SoundDriver& driver, std::string region, StreamPlayer player)
    : MenuSound(std::make_shared<SoundLibrary>(vfs, std::move(region)), driver, std::move(player)) {}

float MenuSound::level(int entry) const { return library_->levels().level(kLevelGroup, entry); }

bool MenuSound::play(const std::string& name) {
    // Noted before the lookup, so names that are not found are recorded too.
    played_.push_back(name);
    const sound::EffectEntry* entry = library_->effects().find(name);
    if (!entry) return false;
    std::shared_ptr<const sound::InstBank> bank = library_->effect_bank(entry->bank);
    if (!bank) return false;
    SoundParams params;
    params.left = params.right = effect_option_ * level(kEffectEntry);
    params.priority = std::numeric_limits<std::int32_t>::max();
    // Kind 1 is started with both of the entry's numbers, any other kind as a single note from the
    // first.
    const std::uint32_t handle = entry->kind == 1 ? driver_.play_effect(std::move(bank), entry->first, entry->second, params)
                                                  : driver_.note_on(std::move(bank), entry->first, params);
    return handle != 0;
}

void MenuSound::index_failed(const std::exception& error) const {
    // One warning per object, since a broken index would otherwise be reported on every lookup.
    if (index_warned_) return;
    index_warned_ = true;
    const std::string folder = "music/" + library_->region() + "/";
    const auto mid = library_->read(folder + "mid.inf");
    // The file is read again only to name it in the warning: mid.inf if it is there and long
    // enough, else bgmmid.inf.
    const std::string path = folder + (mid && mid->size() >= kMinSoundIndexBytes ? "mid.inf" : "bgmmid.inf");
    torv::log_message(torv::LogLevel::Warn, "%s: %s", path.c_str(), error.what());
}

// Only a FormatError turns into the fallback; other exceptions pass through to the caller.
template <class T, class F>
T MenuSound::guarded(T fallback, F&& read) const {
    try {
        return read();
    } catch (const torv::FormatError& e) {
        index_failed(e);
        return fallback;
    }
}

int MenuSound::find_group(const std::string& name) const {
    return guarded(-1, [&] { return library_->music_group(name); });
}

std::vector<MusicPiece> MenuSound::pieces(int group) const {
    return guarded(std::vector<MusicPiece>{}, [&] { return library_->music_pieces(group); });
}

SoundLibrary::Banks MenuSound::banks(int group) const {
    return guarded(SoundLibrary::Banks{}, [&] { return library_->music_bank(group); });
}

std::string MenuSound::group_name(int group) const {
    if (group < 0) return {};
    return guarded(std::string(), [&] {
        const std::vector<std::string>& names = library_->music_groups();
        return static_cast<std::size_t>(group) < names.size() ? names[static_cast<std::size_t>(group)] : std::string();
    });
}

bool MenuSound::recording_playing() const {
    // Without a playing callback, a chosen recording counts as playing until it is stopped.
    return !recording_.empty() && (!recordings_.playing || recordings_.playing());
}

bool MenuSound::music_playing() const { return driver_.music_active() || recording_playing(); }

void MenuSound::remember_place() {
    if (group_ < 0 || !music_playing()) return;
    const std::int32_t number = recording_.empty() ? driver_.music_number() : recording_number_;
    const auto g = static_cast<std::size_t>(group_);
    if (resume_.size() <= g) resume_.resize(g + 1, 0);
    // Stores the piece after the current one. With pieces numbered 0 to 2, leaving during 2 stores
    // 3, which start wraps round to 0.
    resume_[g] = static_cast<std::uint32_t>(number) + 1;
}

void MenuSound::stop(bool remember) {
    // Has to come before the stop, because a place is only stored while music plays.
    if (remember) remember_place();
    driver_.stop_music(true);
    if (!recording_.empty()) {
        recording_.clear();
        if (recordings_.stop) recordings_.stop();
    }
}

// Selects a group without starting it. The current music stops even if the name is unknown, and
// group_ changes only when both banks are there.
void MenuSound::load(const std::string& name) {
    stop(true);
    const int g = find_group(name);
    if (g < 0) return;
    const SoundLibrary::Banks b = banks(g);
    if (b.first && b.second) group_ = g;
}

bool MenuSound::start(int g, int n, bool restart) {
    if (g < 0) return false;
    // Without restart, a group that is already playing goes on undisturbed, whatever n asks for.
    if (!restart && g == group_ && (driver_.music_active() || recording_playing())) return true;
    if (driver_.music_active() || recording_playing()) stop(true);
    const SoundLibrary::Banks b = banks(g);
    if (!b.first || !b.second) return false;
    group_ = g;
    const std::vector<MusicPiece> list = pieces(g);
    if (list.empty()) return false; // banks(g) already needs a piece
    // A negative n resumes at the group's stored place, or at 0 if it has none. The remainder
    // below brings any number into the list: 7 in a list of 3 gives 1.
    if (n < 0) n = static_cast<std::size_t>(g) < resume_.size() ? static_cast<int>(resume_[static_cast<std::size_t>(g)]) : 0;
    const std::size_t at = static_cast<std::uint32_t>(n) % list.size();
    const MusicPiece& piece = list[at];
    n = piece.number;
    // A recording is looked up by the piece's file name without its extension. If none is found or
    // it will not play, the driver plays the piece instead.
    if (recordings_.find && recordings_.play) {
        const std::size_t dot = piece.file.rfind('.');
        const std::string name = dot == std::string::npos ? piece.file : piece.file.substr(0, dot);
        if (!name.empty()) {
            const std::string path = recordings_.find(name);
            if (!path.empty() && recordings_.play(path, recording_level())) {
                recording_ = path;
                recording_number_ = n;
                return true;
            }
        }
    }
    driver_.set_volume(SoundDriver::Kind::music, music_option_ * level(kMusicEntry));
    driver_.play_music(b.first, b.second, n);
    return true;
}

// Because stop stores the place first, asking again for the group that is playing moves on to its
// next piece.
bool MenuSound::start_music(const std::string& name) {
    stop(true);
    return start(find_group(name), -1, true);
}

bool MenuSound::keep_music(const std::string& name) {
    // Leaves things as they are and reports success even in silence.
    if (name == "keep") return true;
    return start(find_group(name), -1, false);
}

bool MenuSound::fade_in_music(const std::string& name, float seconds) {
    if (name == "keep") return true;
    const int g = find_group(name);
    if (g < 0) return false;
    bool still = false;
    if (g == group_ && driver_.music_active()) return start(g, -1, false);
    if (g == group_ && !recording_.empty()) {
        if (!recordings_.playing) return start(g, -1, false);
        still = recordings_.playing();
    }
    const bool started = start(g, -1, false);
    // Only music the driver has just begun is faded up; a recording starts at its level at once.
    if (started && !still && recording_.empty()) driver_.fade_music(SoundDriver::Fade::up, 1.0f, fade_step(seconds));
    return started;
}

void MenuSound::fade_out_music(float seconds) {
    if (!music_playing()) return;
    remember_place();
    if (!recording_.empty()) {
        // A recording is cut at once, as the fade below acts on the driver's music only.
        recording_.clear();
        if (recordings_.stop) recordings_.stop();
    }
    driver_.fade_music(SoundDriver::Fade::down_stop, 0.0f, fade_step(seconds));
}

std::string MenuSound::music_group() const { return music_playing() ? group_name(group_) : std::string(); }

int MenuSound::music_number() const {
    if (!recording_.empty() && recording_playing()) return recording_number_;
    return driver_.music_active() ? driver_.music_number() : -1;
}

// Names the selected group even in silence, where music_group gives an empty name.
std::string MenuSound::bank() const { return group_name(group_); }

// A xorshift step: 1 becomes 270369. Zero stays zero for good, so the state must not be 0.
std::uint32_t MenuSound::step(std::uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

int MenuSound::draw(int n) {
    // The state moves on even when n is 0 or less and the answer is 0.
    random_state_ = step(random_state_);
    return n > 0 ? static_cast<int>(random_state_ % static_cast<std::uint32_t>(n)) : 0;
}

std::string MenuSound::stream_file(const std::string& kind, const std::string& name, int index) const {
    if (kind == "narration") return library_->narration_file(name);
    if (kind != "pcm") return {};
    const int g = sound::stream_group(*library_, name);
    const std::vector<SoundLibrary::Group>& groups = library_->streams();
    if (g < 0 || static_cast<std::size_t>(g) >= groups.size()) return {};
    const std::size_t records = groups[static_cast<std::size_t>(g)].tracks.size();
    if (records == 0) return {};
    bool intro = false;
    if (index == -1) {
        // Looks at the next random number without storing it, so asking again before anything is
        // drawn names the same file.
        index = static_cast<int>(step(random_state_) % records);
    } else {
        intro = (index & kIntroBit) != 0;
        index &= ~kIntroBit;
    }
    return library_->stream_file(g, index, intro);
}

bool MenuSound::start_stream(const std::string& kind, const std::string& name, int index, bool loop, float level_) {
    const std::string path = stream_file(kind, name, index);
    // Now stores the step that stream_file only tried, so the file played is the one it named and
    // the next call draws anew.
    if (index == -1 && kind == "pcm") random_state_ = step(random_state_);
    if (path.empty() || !player_.play_stream) return false;
    // Levels above 1 count in 1/128: 64 becomes 0.5, while 1 itself is already full.
    if (level_ > 1.0f) level_ *= 0.0078125f;
    return player_.play_stream(path, loop, level_ * level(kStreamEntry));
}

void MenuSound::stop_stream() {
    if (player_.stop) player_.stop();
}

void MenuSound::pause_stream(bool paused) {
    if (player_.pause) player_.pause(paused);
}

// The callbacks may be unset; without this one no stream counts as playing.
bool MenuSound::is_playing_stream() const { return player_.playing && player_.playing(); }

void MenuSound::set_music_option(float v) {
    music_option_ = unit(v);
    driver_.set_volume(SoundDriver::Kind::music, music_option_ * level(kMusicEntry));
    if (!recording_.empty() && recordings_.set_level) recordings_.set_level(recording_level());
}

// Reaches effects started from now on; those already sounding keep their level.
void MenuSound::set_effect_option(float v) { effect_option_ = unit(v); }

// Recordings follow the player's music option but take the stream entry of the level table, not
// the music entry.
float MenuSound::recording_level() const { return music_option_ * level(kStreamEntry); }

} // namespace kelv::audio
