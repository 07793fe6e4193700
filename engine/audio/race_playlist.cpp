/*
 * Keeps the play order of a race's songs, saves and restores it as text, and helps choose between
 * the game's and the player's own music. Each song holds its place in the round in `order`, and
 * next() walks `position` through those places, passing over songs already marked played.
 * rebuild() starts a new round, and whatever changes the song list or the shuffle setting goes
 * through it. The functions after the playlist hold no state: they pick a source, convert its name
 * and prepare song titles for the menu.
 */
#include "engine/audio/race_playlist.h"

#include "engine/base/ee_float.h"
#include "engine/base/game_random.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <unordered_set>

namespace torv::race {

namespace {

// U+00C0 to U+00FF.
constexpr const char* kLatin1[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    "D", "N", "O", "O", "O", "O", "O",  "x", "O", "U", "U", "U", "U", "Y", "Th", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o",  "/", "o", "u", "u", "u", "u", "y", "th", "y"};

// U+0100 to U+017F, one letter each.
constexpr std::string_view kExtA = "AaAaAaCcCcCcCcDd"
                                   "DdEeEeEeEeEeGgGg"
                                   "GgGgHhHhIiIiIiIi"
                                   "IiIiJjKkkLlLlLlL"
                                   "lLlNnNnNnnNnOoOo"
                                   "OoOoRrRrRrSsSsSs"
                                   "SsTtTtTtUuUuUuUu"
                                   "UuUuWwYyYZzZzZzs";

// The whole token must be a number: "12x" fails, and so does a value too large for 64 bits.
std::optional<std::int64_t> whole_number(std::string_view token) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return v;
}

} // namespace

RacePlaylist RacePlaylist::with_songs(const std::vector<std::uint64_t>& ids, std::uint16_t seed, std::size_t limit) {
    RacePlaylist p;
    p.limit = limit;
    // Set before rebuild(), which draws the shuffled order from the seed.
    p.seed = seed;
    p.shuffle = true;
    const std::size_t n = std::min(limit, ids.size());
    p.songs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) p.songs.push_back({ids[i], true, false, 0});
    p.rebuild();
    return p;
}

RacePlaylist RacePlaylist::stored_or_new(const std::optional<std::string>& text, const std::vector<std::uint64_t>& ids,
                                         std::size_t limit) {
    if (text) {
        if (auto p = from_text(*text, limit)) {
            // An empty id list leaves the stored songs alone; syncing with it would remove them
            // all. Text that does not parse is treated like no text, and a new list is made.
            if (!ids.empty()) p->sync(ids);
            return *p;
        }
    }
    const double r = shared_random().rand01();
    const auto seed = static_cast<std::uint16_t>(static_cast<std::int32_t>(r * 2147483648.0) & 0xFFFF);
    return with_songs(ids, seed, limit);
}

std::optional<RacePlaylist> RacePlaylist::from_text(std::string_view text, std::size_t limit) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (at < text.size()) {
        while (at < text.size() && blank(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !blank(text[at])) ++at;
        if (at > start) tokens.push_back(text.substr(start, at - start));
    }
    if (tokens.size() < 5) return std::nullopt;
    std::int64_t head[5];
    for (int i = 0; i < 5; ++i) {
        auto v = whole_number(tokens[i]);
        // Only the first field may be negative here, and the next test then rejects it because it
        // must be 1.
        if (!v || (i > 0 && *v < 0)) return std::nullopt;
        head[i] = *v;
    }
    if (head[0] != 1 || head[1] >= 65536 || head[2] > 1 || head[3] > 1 || head[4] >= 65536) return std::nullopt;
    RacePlaylist p;
    p.limit = limit;
    p.position = static_cast<std::uint16_t>(head[1]);
    p.shuffle = head[2] != 0;
    p.none_enabled = head[3] != 0;
    p.seed = static_cast<std::uint16_t>(head[4]);
    for (std::size_t t = 5; t < tokens.size(); ++t) {
        // Text with more songs than the limit is refused as a whole, while with_songs() and sync()
        // cut the list short.
        if (p.songs.size() >= limit) return std::nullopt;
        const std::string token(tokens[t]);
        unsigned long long id = 0;
        long long enabled = 0, played = 0, order = 0;
        if (std::sscanf(token.c_str(), "%llx:%lld:%lld:%lld", &id, &enabled, &played, &order) != 4) return std::nullopt;
        // Only the range is checked, not whether the orders form a full round; next() rebuilds
        // when it finds no song at its position.
        if (order < -32768 || order > 32767) return std::nullopt;
        p.songs.push_back({id, enabled != 0, played != 0, static_cast<std::int16_t>(order)});
    }
    return p;
}

// Writes what from_text() reads: "1 0 1 0 7 00000000000000ab:1:0:0" is a shuffled list at position
// 0 with seed 7 and one enabled, unplayed song. The limit is not stored, so the reader has to
// supply it.
std::string RacePlaylist::to_text() const {
    std::string out = "1 " + std::to_string(position) + ' ' + (shuffle ? '1' : '0') + ' ' + (none_enabled ? '1' : '0') +
                      ' ' + std::to_string(seed);
    char buf[64];
    for (const Song& s : songs) {
        std::snprintf(buf, sizeof buf, " %016llx:%d:%d:%d", static_cast<unsigned long long>(s.id), s.enabled ? 1 : 0,
                      s.played ? 1 : 0, static_cast<int>(s.order));
        out += buf;
    }
    return out;
}

// Songs still wanted keep their sequence and enabled flag, and new ones go to the end, enabled:
// songs A B C with ids D B become B D. Repeated ids are taken once.
bool RacePlaylist::sync(const std::vector<std::uint64_t>& ids) {
    const std::size_t n = std::min(limit, ids.size());
    std::unordered_set<std::uint64_t> wanted(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<Song> list;
    std::unordered_set<std::uint64_t> kept;
    for (const Song& s : songs)
        if (wanted.count(s.id) && kept.insert(s.id).second) list.push_back(s);
    for (std::size_t i = 0; i < n; ++i)
        if (kept.insert(ids[i]).second) list.push_back({ids[i], true, false, 0});
    const bool same = list.size() == songs.size() &&
                      std::equal(list.begin(), list.end(), songs.begin(), [](const Song& a, const Song& b) { return a.id == b.id; });
    // When the ids match, the round in progress stays as it is, with its position and played
    // marks. Ids that merely come in another sequence count as no change.
    if (same) return false;
    songs = std::move(list);
    rebuild();
    return true;
}

// Starts a round from the first place. Disabled songs are marked played from the outset, which is
// how next() passes over them; an empty list counts as having none enabled.
void RacePlaylist::rebuild() {
    none_enabled = true;
    for (Song& s : songs) {
        s.played = !s.enabled;
        if (s.enabled) none_enabled = false;
    }
    position = 0;
    const std::size_t n = songs.size();
    if (!shuffle) {
        for (std::size_t i = 0; i < n; ++i) songs[i].order = static_cast<std::int16_t>(i);
        return;
    }
    // -1 marks a song that has no place yet.
    for (Song& s : songs) s.order = -1;
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < n; ++i) {
        const float r = GameRandom::rand01(state);
        const auto c = static_cast<std::uint32_t>(ps2::to_int(ps2::mul(r, static_cast<float>(n))));
        // A draw of 0.5 among 4 songs gives index 2; if that song has a place already, 3 is tried,
        // then 0. Fewer than n songs are placed at this point, so the search ends. The minimum
        // keeps a product that reaches n inside the list.
        std::size_t k = std::min<std::size_t>(c, n - 1);
        while (songs[k].order >= 0) k = (k + 1) % n;
        songs[k].order = static_cast<std::int16_t>(i);
    }
    // The seed for the next shuffled round. to_text() saves it, so a restored list goes on with
    // the same shuffle.
    seed = static_cast<std::uint16_t>(ps2::to_int(GameRandom::rand01(state) * 32768.0f));
}

// The played marks and orders passed in do not matter, since rebuild() overwrites them.
void RacePlaylist::commit(const std::vector<Song>& new_songs, bool new_shuffle) {
    songs.assign(new_songs.begin(), new_songs.begin() + static_cast<std::ptrdiff_t>(std::min(limit, new_songs.size())));
    shuffle = new_shuffle;
    rebuild();
}

// Begins a new round even when the setting stays the same.
void RacePlaylist::set_shuffle(bool on) {
    shuffle = on;
    rebuild();
}

std::size_t RacePlaylist::remaining() const {
    if (none_enabled) return 0;
    return static_cast<std::size_t>(std::count_if(songs.begin(), songs.end(), [](const Song& s) { return s.enabled && !s.played; }));
}

std::optional<std::size_t> RacePlaylist::next() {
    const std::size_t n = songs.size();
    if (n == 0) {
        if (!none_enabled) rebuild();
        return std::nullopt;
    }
    // At most n steps use up the current round or end in a rebuild, and a fresh round reaches an
    // enabled song within n more. The bound covers both; if the rebuild finds no enabled song,
    // none_enabled ends the loop.
    for (std::size_t attempt = 0; attempt < 2 * n + 3; ++attempt) {
        if (none_enabled) return std::nullopt;
        auto it = std::find_if(songs.begin(), songs.end(),
                               [&](const Song& s) { return static_cast<std::uint16_t>(s.order) == position; });
        if (it == songs.end()) {
            rebuild();
            continue;
        }
        ++position;
        std::optional<std::size_t> answer;
        if (!it->played) {
            it->played = true;
            answer = static_cast<std::size_t>(it - songs.begin());
        }
        // The new round begins as soon as the last place is used, before the answer is returned:
        // with 3 songs the third call leaves position at 0 and the played marks reset. The index
        // stays right because rebuild() does not move songs.
        if (position >= n) rebuild();
        if (answer) return answer;
    }
    return std::nullopt;
}

// The copy carries the seed and position too, so the answer is the one next() would give, and this
// list's round does not advance.
std::optional<std::size_t> RacePlaylist::peek() const {
    RacePlaylist copy = *this;
    return copy.next();
}

// An unknown id gives 0, the same as the first track.
std::uint32_t RacePlaylist::track_index(std::uint64_t id, const std::vector<std::uint64_t>& ids) {
    auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? 0 : static_cast<std::uint32_t>(it - ids.begin());
}

bool pick_custom(bool shuffle, std::size_t game_left, std::size_t own_left, bool game_any, bool own_any,
                 bool last_was_own, double r) {
    if (!game_any) return own_any;
    if (!own_any) return false;
    // Weighted by the songs left on each side: with 6 game songs and 2 own, 8 * r < 2 picks an own
    // song for r below 0.25. With shuffle off, or nothing left on either side, the two sources
    // alternate.
    if (shuffle && (game_left > 0 || own_left > 0))
        return static_cast<double>(game_left + own_left) * r < static_cast<double>(own_left);
    return !last_was_own;
}

MusicSource parse_music_source(std::string_view text) {
    // No setting means custom, but an unknown word means original.
    if (text.empty() || text == "custom") return MusicSource::custom;
    if (text == "both") return MusicSource::both;
    return MusicSource::original;
}

std::string_view music_source_name(MusicSource source) {
    switch (source) {
    case MusicSource::custom: return "custom";
    case MusicSource::both: return "both";
    default: return "original";
    }
}

std::string song_label(const std::string& title, const std::string& artist) {
    return artist.empty() ? title : title + " - " + artist;
}

std::string menu_ascii(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        bool ok = more > 0 && i + more < utf8.size();
        std::uint32_t cp = more == 1 ? (c & 0x1F) : more == 2 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; ok && k <= more; ++k) {
            const auto d = static_cast<unsigned char>(utf8[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            // One mark for the bad byte alone; reading resumes at the byte after it, so a valid
            // character there is kept.
            out += '?';
            ++i;
            continue;
        }
        i += more + 1;
        // C3 A9 decodes to 0xE9, entry 41 of the table, and comes out as "e". A valid character
        // with no replacement here becomes a single question mark, however many bytes it had.
        if (cp >= 0xC0 && cp <= 0xFF) out += kLatin1[cp - 0xC0];
        else if (cp >= 0x100 && cp <= 0x17F) out += kExtA[cp - 0x100];
        else if (cp == 0x2018 || cp == 0x2019 || cp == 0xB4) out += '\'';
        else if (cp == 0x201C || cp == 0x201D) out += '"';
        else if (cp == 0x2013 || cp == 0x2014) out += '-';
        else if (cp == 0xA0) out += ' ';
        else if (cp == 0x2026) out += "...";
        else out += '?';
    }
    return out;
}

} // namespace torv::race
