/*
 * Chooses what a race plays next, a disc track or one of the player's songs, and keeps the
 * player's playlist in step with the library and on disk. `poll` loads the playlist and syncs it
 * with the song list, `next` picks from one side, and `started` asks for measurements that `gain`
 * later turns into a playback level. In the playlist, `ids` and `entries` run in parallel, so a
 * row number means the same song in both. `set_files` has to come before the first `poll`, which
 * is the only one that reads the playlist file.
 */
#include "game/sound/your_music.h"

#include "engine/base/file.h"
#include "engine/base/frame_clock.h"
#include "engine/base/log.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <span>
#include <unordered_map>

namespace kelv::audio {

namespace {

constexpr char kPlaylistHeader[] = "kelv-playlist";
constexpr std::int64_t kPlaylistVersion = 1;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The words of a text, one at a time.
class Words {
public:
    // Keeps only a view, so the text must outlive this object and the words taken from it.
    explicit Words(std::string_view text) : text_(text) {}

    // Gives an empty word once the text has run out.
    std::string_view next() {
        while (at_ < text_.size() && blank(text_[at_])) ++at_;
        const std::size_t start = at_;
        while (at_ < text_.size() && !blank(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }

    // The whole word has to be the number: "12x" fails, and so does a value too large for the
    // type. A failed read still uses up the word.
    template <class Number>
    bool number(Number& out) {
        const std::string_view word = next();
        if (word.empty()) return false;
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
        return ec == std::errc() && end == word.data() + word.size();
    }

    bool word(std::string_view expected) { return next() == expected; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// Sixteen hex digits are exactly 64 bits, so a longer word is refused at once. Shorter words and
// upper-case digits pass.
bool hex_id(std::string_view word, std::uint64_t& id) {
    if (word.empty() || word.size() > 16) return false;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), id, 16);
    return ec == std::errc() && end == word.data() + word.size();
}

// Whether the checked rows' places are exactly 0 to k - 1.
bool places_fit(const RacePlaylist& playlist) {
    std::vector<bool> seen;
    std::size_t k = 0;
    for (const RacePlaylist::Entry& e : playlist.entries) k += e.enabled ? 1 : 0;
    seen.assign(k, false);
    for (const RacePlaylist::Entry& e : playlist.entries) {
        if (!e.enabled) continue;
        // When k rows have places below k and none is used twice, they must fill 0 to k - 1. With
        // three checked rows, places 2, 0, 1 pass, while 0, 1, 3 and 0, 1, 1 fail.
        if (e.order < 0 || static_cast<std::size_t>(e.order) >= k || seen[static_cast<std::size_t>(e.order)]) return false;
        seen[static_cast<std::size_t>(e.order)] = true;
    }
    return true;
}

// Bit 0 keeps the seed from being 0, which `set_shuffle` takes to mean that none has been chosen.
std::uint16_t fresh_seed() { return static_cast<std::uint16_t>(torv::frame_clock::random_seed() | 1u); }

} // namespace

SongSource parse_song_source(std::string_view text) {
    if (text == "game") return SongSource::Game;
    if (text == "both") return SongSource::Both;
    return SongSource::Yours;
}

std::string_view song_source_name(SongSource source) {
    switch (source) {
    case SongSource::Game: return "game";
    case SongSource::Both: return "both";
    default: return "yours";
    }
}

RaceSong RaceSong::parse(std::string_view text) {
    RaceSong song;
    auto digits = [](std::string_view s, int base, std::uint64_t limit, std::uint64_t& out) {
        if (s.empty()) return false;
        std::uint64_t v = 0;
        for (char c : s) {
            int d = c >= '0' && c <= '9' ? c - '0'
                  : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                       : -1;
            if (d < 0) return false;
            // Tests for overflow before multiplying. With limit 4095, "4095" reaches v = 409 and d
            // = 5, and 409 is not above 4090 / 10 = 409; for "4096", 4089 / 10 is 408, so it is
            // refused.
            if (v > (limit - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return false;
            v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        }
        out = v;
        return true;
    };
    std::uint64_t v = 0;
    if (text.size() > 4 && text.rfind("disc:", 0) == 0) {
        std::string_view n = text.substr(5);
        while (!n.empty() && blank(n.front())) n.remove_prefix(1);
        bool negative = false;
        if (!n.empty() && (n.front() == '+' || n.front() == '-')) {
            negative = n.front() == '-';
            n.remove_prefix(1);
        }
        // A minus sign is accepted only before zero: "disc:-0" is track 0, "disc:-3" is no song.
        if (digits(n, 10, 4095, v) && (!negative || v == 0)) song.disc_track = static_cast<int>(v);
    } else if (text.size() >= 7 && text.size() <= 22 && text.rfind("yours:", 0) == 0) {
        // The length test above leaves 1 to 16 digits. An id of 0 parses but still means no song.
        if (digits(text.substr(6), 16, UINT64_MAX, v)) song.id = v;
    }
    return song;
}

std::string RaceSong::text() const {
    char buffer[32];
    // The disc track wins if both fields are set.
    if (disc_track >= 0) {
        std::snprintf(buffer, sizeof buffer, "disc:%d", disc_track);
        return buffer;
    }
    if (id != 0) {
        std::snprintf(buffer, sizeof buffer, "yours:%" PRIx64, id);
        return buffer;
    }
    return {};
}

// ---- the player's playlist

YourPlaylist YourPlaylist::parse(std::string_view text) {
    YourPlaylist p;
    Words words(text);
    std::int64_t version = 0, cursor = 0, shuffle = 0;
    std::uint32_t seed = 0;
    // The tests take the words in file order, so their sequence is the format itself.
    if (!words.word(kPlaylistHeader) || !words.number(version) || version != kPlaylistVersion || !words.word("position") ||
        !words.number(cursor) || !words.word("shuffle") || !words.number(shuffle) || !words.word("seed") ||
        !words.number(seed))
        return YourPlaylist{};
    while (p.ids.size() < kRowLimit) {
        std::uint64_t id = 0;
        std::int64_t checked = 0, place = 0, played = 0;
        // A row is added only after its four words have been read, so a damaged one leaves `ids`
        // and `entries` equally long.
        if (!hex_id(words.next(), id) || !words.number(checked) || !words.number(place) || !words.number(played)) break;
        Entry entry;
        entry.enabled = checked != 0;
        entry.played = played != 0;
        entry.order = place < 0 ? -1 : static_cast<std::int32_t>(std::min<std::int64_t>(place, kPlaceLimit));
        p.entries.push_back(entry);
        p.ids.push_back(id);
    }
    p.position = static_cast<std::int32_t>(std::clamp<std::int64_t>(cursor, 0, INT32_MAX));
    p.shuffle = shuffle != 0;
    p.seed = static_cast<std::uint16_t>(seed);
    p.done = false;
    if (!places_fit(p)) p.build();
    return p;
}

std::string YourPlaylist::to_text() const {
    char line[96];
    std::snprintf(line, sizeof line, "%s %d position %d shuffle %d seed %u\n", kPlaylistHeader,
                  static_cast<int>(kPlaylistVersion), static_cast<int>(position), shuffle ? 1 : 0,
                  static_cast<unsigned>(seed));
    std::string out = line;
    // 28 is 22 fixed characters plus a place of up to six digits; a longer place costs at most a
    // reallocation.
    out.reserve(out.size() + ids.size() * 28);
    for (std::size_t i = 0; i < ids.size() && i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::snprintf(line, sizeof line, "%016" PRIx64 " %d %d %d\n", ids[i], e.enabled ? 1 : 0, static_cast<int>(e.order),
                      e.played ? 1 : 0);
        out += line;
    }
    return out;
}

bool YourPlaylist::sync(const std::vector<std::uint64_t>& new_ids) {
    // An unchanged list must stop here, since going on would move the position back to 0 and drop
    // the played marks.
    if (new_ids == ids) return false;
    std::unordered_map<std::uint64_t, bool> marks;
    marks.reserve(ids.size());
    // For an id listed twice, emplace keeps the mark of the first row, the one `row_of` finds too.
    for (std::size_t i = 0; i < ids.size() && i < entries.size(); ++i) marks.emplace(ids[i], entries[i].enabled);
    std::vector<Entry> rows(new_ids.size());
    for (std::size_t i = 0; i < new_ids.size(); ++i) {
        const auto known = marks.find(new_ids[i]);
        rows[i].enabled = known == marks.end() || known->second;
    }
    entries = std::move(rows);
    ids = new_ids;
    position = 0;
    done = false;
    build();
    return true;
}

bool YourPlaylist::set_shuffle(bool on) {
    if (on == shuffle) return false;
    // Settled before the rebuild. A seed other than 0 is kept through later changes of the shuffle
    // setting.
    if (seed == 0) seed = fresh_seed();
    shuffle = on;
    build();
    return true;
}

bool YourPlaylist::set_checked(std::uint64_t id, bool on) {
    const int row = row_of(id);
    // An unknown id or an unchanged mark gives false, which spares the caller a save.
    if (row < 0 || entries[static_cast<std::size_t>(row)].enabled == on) return false;
    entries[static_cast<std::size_t>(row)].enabled = on;
    build();
    return true;
}

bool YourPlaylist::checked(std::uint64_t id) const {
    const int row = row_of(id);
    return row >= 0 && entries[static_cast<std::size_t>(row)].enabled;
}

std::size_t YourPlaylist::checked_count() const {
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.enabled; }));
}

int YourPlaylist::row_of(std::uint64_t id) const {
    const std::size_t rows = std::min(ids.size(), entries.size());
    for (std::size_t i = 0; i < rows; ++i)
        if (ids[i] == id) return static_cast<int>(i);
    return -1;
}

// ---- the player's music

YourMusic::YourMusic() : random_(torv::frame_clock::random_seed()) {}

// The threads have to stop here, before the members of this class and then the base are destroyed.
YourMusic::~YourMusic() { cancel(); }

void YourMusic::set_files(const std::string& data_folder) {
    if (data_folder.empty()) return;
    songs_file = data_folder + "music_songs.txt";
    your_playlist_file_ = data_folder + "music_playlist.txt";
}

bool YourMusic::poll() {
    const bool took = MusicLibrary::poll();
    // The first call goes on even without a new song list, so that the playlist file gets read.
    if (!took && loaded_) return took;
    if (!loaded_) {
        // Set before the read, so a missing file is not tried again at the next poll.
        loaded_ = true;
        if (!your_playlist_file_.empty())
            if (const auto bytes = torv::read_host_file(your_playlist_file_))
                your_playlist_ = YourPlaylist::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    // An empty song list counts only when `info.found` is set. Syncing with it otherwise would
    // empty the playlist and save that over the player's marks.
    if (songs.empty() && !info.found) return took;
    std::vector<std::uint64_t> ids;
    ids.reserve(songs.size());
    for (const torv::race::CustomSong& s : songs) ids.push_back(s.id);
    if (your_playlist_.sync(ids)) save_playlist();
    return took;
}

void YourMusic::save_playlist() {
    if (your_playlist_file_.empty()) return;
    const std::string text = your_playlist_.to_text();
    if (!torv::write_host_file(your_playlist_file_,
                               std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
        torv::log_message(torv::LogLevel::Warn, "Could not save %s", your_playlist_file_.c_str());
}

void YourMusic::set_checked(std::uint64_t id, bool on) {
    if (your_playlist_.set_checked(id, on)) save_playlist();
}

bool YourMusic::available() const { return !songs.empty() && your_playlist_.checked_count() > 0; }

SongSource YourMusic::playing_source() const { return available() ? source : SongSource::Game; }

bool YourMusic::picks_yours(const RacePlaylist* disc_playlist, double r) const {
    const bool disc_shuffled = disc_playlist && disc_playlist->shuffle;
    // Without a disc playlist, the disc side counts as unshuffled, with one song left and able to
    // play.
    const std::size_t disc_left = disc_playlist ? songs_left(*disc_playlist) : 1;
    const bool disc_has = !disc_playlist || has_songs(*disc_playlist);
    return torv::race::pick_custom(disc_shuffled, disc_left, songs_left(your_playlist_), disc_has,
                                   your_playlist_.checked_count() > 0, last_was_mine_, r);
}

RaceSong YourMusic::next(RacePlaylist* disc_playlist, int last_disc) {
    if (!available()) return disc_song(disc_playlist, last_disc);
    // The player's playlist takes over the disc playlist's shuffle setting before a side is
    // chosen. Only a real change rebuilds and saves it.
    if (disc_playlist && source != SongSource::Game && your_playlist_.set_shuffle(disc_playlist->shuffle)) save_playlist();
    switch (source) {
    case SongSource::Yours: return your_song();
    case SongSource::Both: {
        const double r = static_cast<double>(random_()) * 0x1p-64;
        return picks_yours(disc_playlist, r) ? your_song() : disc_song(disc_playlist, last_disc);
    }
    default: return disc_song(disc_playlist, last_disc);
    }
}

RaceSong YourMusic::disc_song(RacePlaylist* disc_playlist, int last_disc) {
    RaceSong song;
    if (disc_playlist) {
        song.disc_track = disc_playlist->next();
    } else {
        // Added in 64 bits, so a `last_disc` of INT32_MAX gives no song instead of overflowing. A
        // value of -1 starts at track 0.
        const std::int64_t after = static_cast<std::int64_t>(last_disc) + 1;
        if (after >= 0 && after <= INT32_MAX) song.disc_track = static_cast<int>(after);
    }
    // A negative result becomes -1, the default of RaceSong, so that it compares equal to "no
    // song".
    if (song.disc_track < 0) song.disc_track = -1;
    last_was_mine_ = false;
    return song;
}

RaceSong YourMusic::your_song() {
    RaceSong song;
    const int row = your_playlist_.next();
    // With no row left, `last_was_mine_` keeps its value, whereas `disc_song` clears it even when
    // it finds no track.
    if (row < 0 || static_cast<std::size_t>(row) >= your_playlist_.ids.size()) return song;
    // Taking a song moved the playlist on, so it is saved at each pick and a restart continues
    // from there.
    save_playlist();
    last_was_mine_ = true;
    song.id = your_playlist_.ids[static_cast<std::size_t>(row)];
    return song;
}

bool YourMusic::can_play(const RaceSong& song, const RacePlaylist* disc_playlist) const {
    // This is not plain `source`: when no own song can play, disc tracks stay allowed even if the
    // setting says "yours".
    const SongSource from = playing_source();
    if (song.disc_track >= 0) {
        if (from == SongSource::Yours) return false;
        if (!disc_playlist) return true;
        // The track number is an index into the disc playlist's entries, and one past their end
        // cannot play.
        const auto index = static_cast<std::size_t>(song.disc_track);
        return index < disc_playlist->entries.size() && disc_playlist->entries[index].enabled;
    }
    if (song.id == 0 || from == SongSource::Game || !find(song.id)) return false;
    return your_playlist_.checked(song.id);
}

float YourMusic::gain(std::uint64_t id) const {
    const torv::race::CustomSong* song = find(id);
    // Without usable measurements the song plays unchanged. The negated comparison also catches a
    // NaN peak.
    if (!song || !disc_average || !song->measured || !(song->peak > 0.0f)) return 1.0f;
    // A disc average of -14 and a song at -30 ask for 10^(16 / 20) = 6.3, which is cut to 4. With
    // peak 0.9 and level 0.3 the peak limit is 1 / 0.27 = 3.7, and that is the result.
    const float towards = std::clamp(std::pow(10.0f, (*disc_average - song->lufs) / 20.0f), 0.1f, 4.0f);
    // The level counts as at least 0.01, so that a muted one does not divide by zero.
    const float peak_limit = 1.0f / (song->peak * std::max(race_music_level, 0.01f));
    return std::min(peak_limit, towards);
}

void YourMusic::started(const RaceSong& song) {
    if (!available() || source == SongSource::Game) return;
    // `next` moves a playlist on, so the look ahead uses a copy and the real one keeps its place.
    YourPlaylist ahead = your_playlist_;
    const int row = ahead.next();
    if (row >= 0 && static_cast<std::size_t>(row) < ahead.ids.size()) want_measured(ahead.ids[static_cast<std::size_t>(row)]);
    if (song.disc_track < 0 && song.id != 0) want_measured(song.id);
}

} // namespace kelv::audio
