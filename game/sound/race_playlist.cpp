#include "game/sound/race_playlist.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace kelv::audio {

namespace {

std::int32_t count_in_list(const std::vector<RacePlaylist::Entry>& entries) {
    std::int32_t k = 0;
    for (const RacePlaylist::Entry& e : entries) k += e.enabled ? 1 : 0;
    return k;
}

// The first index at or after `at` whose entry is still free, or the end; path halving keeps
// a shuffle of n entries near linear however few of them are in the list.
std::size_t next_free(std::vector<std::size_t>& skip, std::size_t at) {
    while (skip[at] != at) {
        skip[at] = skip[skip[at]];
        at = skip[at];
    }
    return at;
}

} // namespace

std::uint32_t RacePlaylist::random_step(std::uint32_t& state) {
    state = state * 17u + 17u;
    return state ^ std::rotl(state, 16);
}

float RacePlaylist::random_float(std::uint32_t value) {
    if (value == 0) return 0.0f;
    const int z = std::countl_zero(value);
    const std::uint32_t shifted = value << ((z + 2) % 32);
    const std::uint32_t bits = (static_cast<std::uint32_t>(126 - z) << 23) | (shifted >> 9);
    return std::bit_cast<float>(bits);
}

void RacePlaylist::reset_played() {
    bool any = false;
    for (Entry& e : entries) {
        e.played = !e.enabled;
        any = any || e.enabled;
    }
    done = !any;
}

void RacePlaylist::new_cycle() {
    reset_played();
    position = 0;
}

void RacePlaylist::build() {
    new_cycle();
    const std::size_t n = entries.size();
    std::int32_t number = 0;
    if (!shuffle) {
        for (Entry& e : entries) e.order = e.enabled ? number++ : -1;
        return;
    }
    // skip[j] == j marks an entry in the list without a place; skip[n] ends the walk.
    std::vector<std::size_t> skip(n + 1);
    std::size_t free_left = 0;
    for (std::size_t j = 0; j < n; ++j) {
        entries[j].order = -1;
        skip[j] = entries[j].enabled ? j : j + 1;
        free_left += entries[j].enabled ? 1 : 0;
    }
    skip[n] = n;
    std::uint32_t state = seed;
    const std::size_t rounds = std::max<std::size_t>(n, 1);
    for (std::size_t round = 0; round < rounds; ++round) {
        const float f = random_float(random_step(state));
        if (n == 0) continue;
        const float scaled = f * static_cast<float>(n);
        std::size_t at = static_cast<std::size_t>(scaled);
        if (at >= n) at = 0;
        if (free_left > 0) {
            std::size_t found = next_free(skip, at);
            if (found == n) found = next_free(skip, 0);
            at = found;
        }
        Entry& e = entries[at];
        if (e.order >= 0) continue;
        e.order = number++;
        if (e.enabled) {
            --free_left;
            skip[at] = at + 1;
        }
    }
    seed = static_cast<std::uint16_t>(random_float(random_step(state)) * 65536.0f);
}

int RacePlaylist::pick(std::size_t index, std::int32_t in_list) {
    entries[index].played = true;
    position = static_cast<std::int32_t>((static_cast<std::int64_t>(position) + 1) % in_list);
    if (position == 0) new_cycle();
    return static_cast<int>(index);
}

int RacePlaylist::next() {
    const std::int32_t k = count_in_list(entries);
    if (k == 0) {
        done = true;
        return -1;
    }
    position = static_cast<std::int32_t>(static_cast<std::uint16_t>(position) % static_cast<std::uint32_t>(k));
    if (done) return -1;
    const std::size_t n = entries.size();
    const std::size_t passes = std::max<std::size_t>(4 * n + 4, 1);
    // A built playlist finds its song in the first pass.
    for (std::size_t j = 0; j < n; ++j) {
        if (entries[j].order != position) continue;
        if (!entries[j].played) return pick(j, k);
        ++position;
    }
    return search_by_place(k, passes - 1);
}

// The passes after the first, by place: each step finds the next entry of the position's
// place at or after the index where the pass stands.
int RacePlaylist::search_by_place(std::int32_t in_list, std::size_t passes) {
    std::vector<std::pair<std::int32_t, std::size_t>> places;
    places.reserve(entries.size());
    for (std::size_t j = 0; j < entries.size(); ++j) places.emplace_back(entries[j].order, j);
    std::sort(places.begin(), places.end());
    std::size_t at = 0;
    for (;;) {
        const auto it = std::lower_bound(places.begin(), places.end(), std::make_pair(position, at));
        if (it == places.end() || it->first != position) {
            // A pass from the first entry that finds nothing leaves every later pass the same.
            if (at == 0 || --passes == 0) return -1;
            at = 0;
            continue;
        }
        if (!entries[it->second].played) return pick(it->second, in_list);
        ++position;
        at = it->second + 1;
    }
}

RacePlaylist RacePlaylist::in_order(std::size_t songs, const std::vector<int>& order) {
    RacePlaylist playlist(songs);
    std::int32_t number = 0;
    for (int index : order) {
        if (index < 0 || static_cast<std::size_t>(index) >= songs) continue;
        Entry& e = playlist.entries[static_cast<std::size_t>(index)];
        if (e.enabled) continue;
        e.enabled = true;
        e.order = number++;
    }
    playlist.reset_played();
    return playlist;
}

std::size_t songs_left(const RacePlaylist& playlist) {
    return static_cast<std::size_t>(std::count_if(playlist.entries.begin(), playlist.entries.end(),
                                                  [](const RacePlaylist::Entry& e) { return e.enabled && !e.played; }));
}

bool has_songs(const RacePlaylist& playlist) {
    return std::any_of(playlist.entries.begin(), playlist.entries.end(), [](const RacePlaylist::Entry& e) { return e.enabled; });
}

} // namespace kelv::audio
