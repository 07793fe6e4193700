/*
 * Plays background music by selection number, either as a named sequence or as a streamed file
 * chosen from a group in an index read on first need. Every start or stop bumps a change counter
 * and updates the selection, argument, track and identity string that describe what is on.
 * play_if_different compares identities to decide whether the current music can simply carry on.
 */
#include "engine/third_game_menus/bgm_player.h"

#include "engine/base/error.h"
#include "engine/base/log.h"

#include <cmath>
#include <exception>

namespace torv::bgm {

namespace {

// A selection number is the position in this table, so the order matters and the length must equal
// kFirstStream.
constexpr const char* kSeqNames[] = {
    "arcade01", "battle2p01", "dealer01",  "free01",     "gorace01",    "vxmenu01", "home01", "license01", "license02",
    "machtest01", "main01",   "mini01",    "option01",   "theater01",   "timetrial01", "tune01", "wash01", "wheelshop01",
};
// Stream selections run from 18 to 34; 35 and above are neither kind.
constexpr int kFirstStream = 18;
constexpr int kStreamGroups = 17;
// Bit 31 keeps a negative argument from asking for the intro form.
constexpr int kIntroMask = static_cast<int>(0x80001000u);

} // namespace

// Maps 0.5 to 8192; a level of 1.0 would give 16384 and is held at 16383.
int sequence_volume(float level) {
    if (!(level > 0.0f)) return 0; // NaN too
    float v = std::trunc(level * 16384.0f);
    return v >= 16383.0f ? 16383 : static_cast<int>(v);
}

float stream_gain(float level, float volume) { return (level < 0.0f ? 0.0f : level) * volume; }

const char* sequence_name(int selection) { return is_sequence(selection) ? kSeqNames[selection] : nullptr; }
bool is_sequence(int selection) { return selection >= 0 && selection < kFirstStream; }
bool is_stream(int selection) { return selection >= kFirstStream && selection < kFirstStream + kStreamGroups; }

bool Player::load(MusicOutput& out) {
    if (loaded) return !index.groups.empty();
    // Set before the read, so a missing or unparsable index is not tried again and later calls
    // keep answering false.
    loaded = true;
    track = nullptr;
    index = {};
    if (auto bytes = out.read("bgm/ads.inf")) {
        try {
            index = sound::MadsIndex::parse(*bytes);
        } catch (const std::exception& e) {
            log_message(LogLevel::Error, "bgm: %s", e.what());
            index = {};
        }
    }
    return !index.groups.empty();
}

// An empty result means the piece cannot be known in advance: a negative or too large piece is
// picked at random by play. Sequences ignore the argument and use the music index's number when
// the name is listed, so two names with one number count as the same music.
std::string Player::identity(MusicOutput& out, int selection_asked, int argument_asked) {
    if (is_sequence(selection_asked)) {
        const std::string name = kSeqNames[selection_asked];
        for (const sound::MusicEntry& e : out.music_index())
            if (e.name == name) return "seq:" + std::to_string(e.number);
        return "seq:" + name;
    }
    if (!is_stream(selection_asked) || !load(out) || argument_asked < 0) return {};
    const auto& group = index.groups[static_cast<std::size_t>(selection_asked - kFirstStream)];
    const auto piece = static_cast<std::size_t>(argument_asked & kPieceMask);
    if (piece >= group.size()) return {};
    return ((argument_asked & kIntroBit) ? "bgm/i_" : "bgm/") + group[piece].file;
}

std::vector<std::string> Player::files(MusicOutput& out, int selection_asked) {
    std::vector<std::string> names;
    if (!is_stream(selection_asked) || !load(out)) return names;
    for (const sound::MadsTrack& t : index.groups[static_cast<std::size_t>(selection_asked - kFirstStream)])
        names.push_back(t.file);
    return names;
}

// Failures differ in what they leave behind. A refused start or an empty group returns with the
// state unchanged, a missing file stops the music and clears the selection, and a selection of
// neither kind goes through stop.
bool Player::play(MusicOutput& out, int selection_asked, int argument_asked, bool loop, float level, bool resume) {
    if (is_sequence(selection_asked)) {
        if (!out.play_sequence(kSeqNames[selection_asked], level)) return false;
        ++changes;
        track = nullptr;
        selection = selection_asked;
        argument = argument_asked;
        identity_ = identity(out, selection_asked, argument_asked);
        return true;
    }
    if (is_stream(selection_asked) && load(out)) {
        const auto& group = index.groups[static_cast<std::size_t>(selection_asked - kFirstStream)];
        if (group.empty()) return false;
        auto piece = static_cast<std::size_t>(argument_asked & kPieceMask);
        if (argument_asked < 0 || piece >= group.size())
            piece = std::uniform_int_distribution<std::size_t>(0, group.size() - 1)(random);
        const bool intro = (argument_asked & kIntroMask) == kIntroBit;
        const std::string path = (intro ? "bgm/i_" : "bgm/") + group[piece].file;
        if (!out.exists(path)) {
            log_message(LogLevel::Warn, "bgm: %s not found", path.c_str());
            out.stop_music();
            selection = -1;
            track = nullptr;
            ++changes;
            return false;
        }
        if (!out.play_music(path, loop, level, resume)) return false;
        ++changes;
        // Points into the index, which stays valid because load fills the index just once; the
        // intro form has no track.
        track = intro ? nullptr : &group[piece];
        selection = selection_asked;
        argument = argument_asked;
        identity_ = path;
        return true;
    }
    stop(out); // neither kind, or no index to stream from
    return false;
}

void Player::stop(MusicOutput& out) {
    out.stop_music();
    ++changes;
    track = nullptr;
    selection = -1;
    argument = -1;
    identity_.clear();
}

// Unlike play, a refused file stops whatever was on. The "file:" prefix matches nothing identity
// can return, so a later play_if_different starts its music afresh.
bool Player::play_file(MusicOutput& out, const std::string& path, int selection_asked, bool loop, float level,
                       bool resume, float trim) {
    if (!out.play_music_file(path, loop, level, resume, trim)) {
        stop(out);
        return false;
    }
    ++changes;
    track = nullptr;
    selection = selection_asked;
    argument = -1;
    identity_ = "file:" + path;
    return true;
}

bool Player::play_if_different(MusicOutput& out, int selection_asked, int argument_asked, bool loop, float level) {
    // The mask also covers bit 31, so intro and negative (random) arguments start anew each time.
    // When the music is the same, the stored selection keeps its old number even if another one
    // was asked for.
    const bool same = selection >= 0 && (argument_asked & kIntroMask) == 0 && argument_asked == argument &&
                      is_sequence(selection_asked) == is_sequence(selection) && out.music_playing() &&
                      identity(out, selection_asked, argument_asked) == identity_;
    return same || play(out, selection_asked, argument_asked, loop, level, true);
}

// The output alone is not enough: after a stop the selection is -1, and music still reported there
// is not counted as this player's.
bool Player::playing(const MusicOutput& out) const { return selection >= 0 && out.music_playing(); }

} // namespace torv::bgm
