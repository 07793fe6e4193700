// The race's vector movies from their files to their hosts: the input's movie served under one
// path (its main path, or with bit 3 of byte 0 the other path the loader asks), read by the
// loader byte 0 picks (pit menu, pause, race monitor, results, licence results), then played by
// a player over the host the race gives that movie: the pit menu's over a pit choice, the
// pause menu's over its choice and picture settings, the monitor's quiet host with the
// monitor's and pace panel's values written into its clips, the results' over a host that
// answers nothing (the screen's own answers need the race screen). Bytes 1-2: the length n
// of the operations that follow (keys and steps between frames); then the movie file.
// A loader gives a movie or none; nothing crashes; the pit choice always makes a request.

#include "game/race/flow/picture_settings.h"
#include "game/race/screen/pit_menu.h"
#include "game/race/flow/race_frame.h"
#include "game/race/screen/race_monitor.h"
#include "game/race/flow/race_results.h"
#include "game/race/movie/strobe_player.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using kelv::race::StrobeMovie;
using kelv::race::StrobePlayer;

struct Ops {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool more() const { return at < bytes.size(); }
    std::uint8_t byte() { return at < bytes.size() ? bytes[at++] : 0; }
};

StrobePlayer::Host quiet_host() {
    return [](const std::string&, const std::vector<StrobePlayer::Value>&) { return StrobePlayer::Value{}; };
}

std::string word(const std::string& key) { return key; }

void monitor_values(StrobePlayer& player, Ops& ops) {
    static kelv::race::MonitorLists lists;
    static const int flow = 0;
    static const std::vector<std::vector<float>> history = {{0, 0}, {1, 2}, {3, 5}};
    kelv::race::MonitorInput in;
    for (int i = 0; i < 2; ++i) {
        kelv::race::MonitorCar car;
        car.name = i == 0 ? "Car A" : "Car B";
        car.letter = i;
        car.laps_done = ops.byte() % 4;
        car.best_ms = ops.byte() * 1000;
        car.map_distance = static_cast<float>(ops.byte());
        in.cars.push_back(car);
    }
    in.order = {1, 0};
    in.history = &history;
    in.laps = 3;
    in.lap_length = 320;
    in.race_ms = ops.byte() * 977;
    kelv::race::write_monitor(player, kelv::race::monitor_frame(in, lists, &flow, word));
    kelv::race::PaceState pace;
    pace.pace = ops.byte() % 7;
    pace.overtake = (ops.byte() & 1) != 0;
    kelv::race::fill_pace(player, pace, word);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int kind = data[0] % 5;
    const bool other = (data[0] & 8) != 0;
    const std::size_t n = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
    Ops ops{std::span(data + 3, n)};
    const std::vector<std::uint8_t> file(data + 3 + n, data + size);
    static const char* const main_paths[] = {kelv::race::kPitMovie, kelv::race::kPauseMovie, kelv::race::kMonitorMovie,
                                             kelv::race::kResultsMovie, kelv::race::kLicenseResultsMovie};
    static const char* const other_paths[] = {kelv::race::kPitMovie, kelv::race::kPauseMovieFallback,
                                              kelv::race::kMonitorMovie, kelv::race::kResultsMovieFallback,
                                              kelv::race::kLicenseResultsPages};
    const std::string served = other ? other_paths[kind] : main_paths[kind];
    const auto read = [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (path != served) return std::nullopt;
        return file;
    };

    std::shared_ptr<const StrobeMovie> movie;
    switch (kind) {
    case 0: movie = kelv::race::load_pit_movie(read); break;
    case 1: movie = kelv::race::load_pause_movie(read); break;
    case 2: movie = kelv::race::load_monitor_movie(read); break;
    case 3: movie = kelv::race::load_results_movie(read); break;
    default: movie = kelv::race::load_license_results_movie(read).movie; break;
    }
    if (!movie) return 0;

    kelv::race::PitChoice pit;
    pit.tires_offered = (ops.byte() & 1) != 0;
    pit.fuel_offered = (ops.byte() & 1) != 0;
    pit.front_kinds = {0, 2, 5};
    pit.rear_kinds = {1};
    bool exited = false;
    std::string pause_choice;
    kelv::race::PictureSettings settings;
    std::unique_ptr<StrobePlayer> player;
    StrobePlayer::Host host;
    if (kind == 0) {
        kelv::race::PitHostContext c;
        c.choice = &pit;
        c.word = word;
        c.exit = [&] { exited = true; };
        host = kelv::race::pit_host(std::move(c));
    } else if (kind == 1) {
        kelv::race::PauseHostContext c;
        c.flags = kelv::race::pause_flags(ops.byte() & 1 ? "license" : "single_race");
        c.choice = &pause_choice;
        c.player = [&player] { return player.get(); };
        c.settings = [&settings]() -> kelv::race::PictureSettings& { return settings; };
        host = kelv::race::pause_host(std::move(c));
    } else {
        host = quiet_host();
    }
    player = std::make_unique<StrobePlayer>(movie, host);
    player->horizontal = kind != 0;
    player->restart();
    for (int frame = 0; frame < 4; ++frame) {
        if (kind == 2) monitor_values(*player, ops);
        player->key(ops.byte());
        player->advance(static_cast<float>(ops.byte() % 5) / 30);
        (void)kelv::race::pit_request(pit);
        if (!ops.more() && frame > 0) break;
    }
    (void)exited;
    return 0;
}
