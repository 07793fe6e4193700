/*
 * Finds the saved replays on disk, recognises them by content or name, and gives each a numeric id
 * by which play lists can refer to it. The searches start from one directory walk that returns
 * paths newest first; the best-lap filter and both id lookups build on that order. No index is
 * kept, so every lookup walks the folders again and sees files added or removed since. Removal and
 * the small helpers for dates and pictures serve the replay objects.
 */
#include "game/menu_game/saved_replays.h"

#include "engine/base/file.h"
#include "engine/base/fnv1a.h"
#include "game/menu_game/game_natives.h"
#include "game/save/best_lap_save.h"
#include "game/save/replay_list.h"
#include "game/save/save_folder.h"
#include "game/save/scrambler.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kelv::menu {
namespace {

namespace fs = std::filesystem;

// Size bounds for a console recording, both inclusive. As sizes must also be multiples of 64, the
// largest that passes is 4194240.
constexpr std::uintmax_t kSmallest = 4096;
constexpr std::uintmax_t kLargest = 4194303;
constexpr std::uint64_t kIdMask = 0x3ffffffffffull;
constexpr std::size_t kPictureBytes = 64 * 64 * 4;

// The time is kept beside the path so that sorting does not ask the disk again at each comparison.
struct Found {
    std::string path;
    fs::file_time_type time;
};

// Errors such as a missing file or a denied folder count as "no" instead of throwing.
bool regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Exactly `size` bytes of the file, or nothing.
std::optional<std::vector<std::uint8_t>> read_sized(const fs::path& path, std::uintmax_t size) {
    // The read stops at `size`, so the comparison catches a file that has become shorter since it
    // was measured.
    auto bytes = torv::read_host_file_start(path.string(), static_cast<std::size_t>(size));
    if (!bytes || bytes->size() != size) return std::nullopt;
    return bytes;
}

// A folder "X" counts when "X/X" and "X/thumbnail" exist and the data unscrambles. The costly
// content test stands last, so most other folders are dismissed by two status calls.
bool replay_folder(const fs::path& folder) {
    const fs::path data = folder / folder.filename();
    return regular(data) && regular(folder / "thumbnail") && is_own_replay(data.string());
}

// An unreadable time becomes the earliest possible one, which places the replay at the end of the
// list instead of dropping it.
void add(std::vector<Found>& found, const fs::path& path) {
    std::error_code ec;
    fs::file_time_type time = fs::last_write_time(path, ec);
    if (ec) time = fs::file_time_type::min();
    found.push_back({path.string(), time});
}

// The folder's entries by the rules; `files` takes regular files too. Links are followed.
void walk(std::vector<Found>& found, const fs::path& folder, bool files) {
    // A missing folder sets the error and the loop does not run, so it simply adds nothing. An
    // error while advancing ends the walk but keeps what was found.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        std::error_code type_ec;
        const fs::file_status status = fs::status(path, type_ec);
        // A separate error code, so one unreadable entry is skipped without ending the whole walk.
        if (type_ec) continue;
        if (fs::is_directory(status)) {
            // The data file's path is recorded, not the folder's; the code that handles console
            // folders relies on this "X/X" form.
            if (replay_folder(path)) add(found, path / path.filename());
        } else if (files && fs::is_regular_file(status)) {
            // The extension alone admits a replay file, even one that will not decode; other files
            // must pass the content test.
            if (path.extension() == ".kelvrep" || is_own_replay(path.string())) add(found, path);
        }
    }
}

bool console_folder_path(const fs::path& path) {
    return !path.filename().empty() && path.filename() == path.parent_path().filename();
}

std::string chosen(const std::string& card, const std::string& current) { return card.empty() ? current : card; }

} // namespace

// An empty saves folder must return early, or the relative paths below would search the working
// directory.
std::vector<std::string> saved_replays(const std::string& saves_folder) {
    if (saves_folder.empty()) return {};
    std::vector<Found> found;
    walk(found, fs::path(saves_folder) / "replays", true);
    walk(found, fs::path(saves_folder) / "memorycard", false);
    // Newest first. Equal times are ordered by descending path, so the result does not depend on
    // the order in which the directory lists its entries.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.time != b.time) return a.time > b.time;
        return a.path > b.path;
    });
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (Found& f : found) paths.push_back(std::move(f.path));
    return paths;
}

// Modes other than the two best-lap ones get the full list. Saving keeps all best-lap folders,
// while loading also requires the chosen course and car.
std::vector<std::string> replays_for(GameNatives& natives, const std::string& mode) {
    std::vector<std::string> paths = saved_replays(natives.runtime->config().user_folder);
    const bool load = mode == "MODE_LOAD_BESTLAP_REPLAY";
    if (!load && mode != "MODE_SAVE_BESTLAP_REPLAY") return paths;
    const GameState& state = natives.runtime->state();
    // A course or car chosen on the card page goes before that of the current race request.
    const std::string course = chosen(state.card_course, state.race_request.course_code);
    const std::string car = chosen(state.card_car, state.race_request.car_code);
    const save::Codes codes = load ? natives.codes() : save::Codes{};
    std::erase_if(paths, [&](const std::string& text) {
        const fs::path path(text);
        // The name test comes first so that thumbnails are opened only for best-lap folders.
        if (!console_folder_path(path) || !save::is_best_lap_folder(path.filename().string())) return true;
        if (!load) return false;
        const fs::path thumbnail = path.parent_path() / "thumbnail";
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(thumbnail, ec);
        if (ec || size != 256) return true;
        const auto bytes = read_sized(thumbnail, size);
        const auto p = bytes ? save::decode_particulars(*bytes) : std::nullopt;
        // A thumbnail that does not decode is dropped too, since its course and car cannot be
        // matched.
        return !p || p->course != course || codes.label_of(p->car_id) != car;
    });
    return paths;
}

// The size tests spare reading files that cannot qualify: 4096 bytes pass, 4100 do not, as 4100 %
// 64 is 4. Only then is the whole file read and unscrambled.
bool is_own_replay(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size < kSmallest || size > kLargest || size % 64 != 0) return false;
    const auto bytes = read_sized(path, size);
    return bytes && save::unscramble(*bytes, 0, save::kReplayFile).has_value();
}

// A console folder takes the id encoded in its name when there is one; anything else hashes the
// file name. The directory is not part of the id, so moving a file keeps it.
std::uint64_t replay_entry(const Runtime& runtime, const std::string& text) {
    const fs::path path(text);
    const std::string name = path.filename().string();
    const std::string code = save::card_code_or_default(runtime.config().card_code, false);
    if (console_folder_path(path))
        if (const auto key = save::folder_entry(name, save::card_prefix(code))) return *key;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    return torv::fnv1a64(std::span(bytes, name.size())) & kIdMask;
}

// The first match is the newest replay with that id; an empty string means none was found.
std::string replay_of(const Runtime& runtime, std::uint64_t id) {
    for (const std::string& path : saved_replays(runtime.config().user_folder))
        if (replay_entry(runtime, path) == id) return path;
    return {};
}

// One walk for many ids, where calling `replay_of` for each would repeat it.
std::unordered_map<std::uint64_t, std::string> replay_paths(const Runtime& runtime) {
    std::unordered_map<std::uint64_t, std::string> paths;
    // `try_emplace` keeps the first path of a duplicate id, the newest, and so agrees with
    // `replay_of`. The move is only a cast here, so the id is still computed from the intact path.
    for (std::string& path : saved_replays(runtime.config().user_folder))
        paths.try_emplace(replay_entry(runtime, path), std::move(path));
    return paths;
}

// The data file decides the result; a file already gone answers false. Errors on the companion
// files are ignored, and the folder itself goes only if it is empty, so other files in it survive.
bool remove_replay(const std::string& text) {
    std::error_code ec;
    if (!fs::remove(text, ec) || ec) return false;
    const fs::path path(text);
    if (console_folder_path(path)) {
        const fs::path folder = path.parent_path();
        for (const char* name : {"icon.sys", "icon0.ico", "thumbnail"}) fs::remove(folder / name, ec);
        fs::remove(folder, ec);
    }
    return true;
}

// Uses the local time zone, two digits each for year, month and day. Empty when the conversion
// fails.
std::string day_text(std::time_t moment) {
    std::tm local{};
    if (!localtime_r(&moment, &local)) return {};
    char buffer[32];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%y/%m/%d", &local);
    return std::string(buffer, n);
}

bool license_mode(const std::string& mode) { return mode.starts_with("VXMODE_LICENSE"); }

// Anything but 64 x 64 pixels of 4 bytes (16384) is refused with an empty key, which the replay
// object turns into a nil texture.
std::string keep_picture(GameState& state, const std::string& key, std::span<const std::uint8_t> pixels) {
    if (pixels.size() != kPictureBytes) return {};
    torv::Tex1::Image picture;
    picture.width = 64;
    picture.height = 64;
    picture.pixels.resize(64 * 64);
    // Undoes `picture_bytes`: the bytes 11 22 33 44 (hex) become the pixel 0x44332211.
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = std::uint32_t{pixels[4 * i]} | std::uint32_t{pixels[4 * i + 1]} << 8 |
                            std::uint32_t{pixels[4 * i + 2]} << 16 | std::uint32_t{pixels[4 * i + 3]} << 24;
    // Reading the same replay again replaces its picture under the same key instead of keeping a
    // second one.
    state.kept_pictures.insert_or_assign(key, std::move(picture));
    return key;
}

} // namespace kelv::menu
