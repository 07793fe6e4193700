/*
 * Keeps snapshots of car settings in one list on the career state, where position is age: new
 * files go to the back. Files belong to a car by its label, and trimming, lookup and applying all
 * match on it. Applying compares the parts stored in the snapshot with the car's present parts and
 * copies the fields of matching groups only.
 */
#include "engine/third_game_saves/setting_files.h"

#include "engine/third_game_data/car_parts.h"
#include "engine/third_game_data/goods.h"

#include <algorithm>
#include <array>

namespace torv::game {
namespace {

using data::TableId;

// Both ends are inclusive indexes into what settings_fields returns, so a change of order there
// must be followed in the table below.
struct Group {
    TableId kind;
    std::size_t first; // settings fields first..last
    std::size_t last;
};

// In the order applied; the gears group also carries the reference final drive.
constexpr std::array<Group, 9> kGroups = {{
    {TableId::gear, 0, 9},
    {TableId::drivetrain, 10, 10},
    {TableId::brake_controller, 11, 12},
    {TableId::racing_modify, 13, 14},
    {TableId::turbine_kit, 15, 20},
    {TableId::suspension, 21, 40},
    {TableId::lsd, 41, 46},
    {TableId::ascc, 48, 51},
    {TableId::tcsc, 47, 47},
}};

SettingFile file_of(const GameState& state, const GarageCar& car) {
    SettingFile file;
    file.name = car.label;
    file.parts = car.parts;
    file.settings = car.settings;
    file.value_a = car.ref_final;
    file.value_b = state.day;
    return file;
}

} // namespace

void save_setting_file(GameState& state, const GarageCar& car) {
    auto& files = state.setting_files;
    files.push_back(file_of(state, car));
    const auto mine = [&](const SettingFile& f) { return f.name == car.label; };
    auto count = static_cast<std::size_t>(std::count_if(files.begin(), files.end(), mine));
    // Each pass erases the first match, the car's oldest file. A loop, not a single erase, brings
    // down a list that already held more than the limit.
    while (count > kSettingFilesPerCar) {
        files.erase(std::find_if(files.begin(), files.end(), mine));
        --count;
    }
}

void write_setting_file(GameState& state, const GarageCar& car, std::int32_t slot, std::int64_t info_stamp,
                        std::int32_t info_number) {
    auto& files = state.setting_files;
    SettingFile file = file_of(state, car);
    file.info_value = info_stamp;
    file.info_int = info_number;
    if (slot >= 0 && static_cast<std::size_t>(slot) < files.size()) {
        // Must be read before the erase, which shifts later files down. Writing slot 1 of four
        // files moves old 2 and 3 to 1 and 2, and the new file becomes 3.
        file.info_text = files[static_cast<std::size_t>(slot)].info_text;
        files.erase(files.begin() + slot);
    }
    files.push_back(std::move(file));
}

bool delete_setting_file(GameState& state, std::int32_t index) {
    auto& files = state.setting_files;
    if (index < 0 || static_cast<std::size_t>(index) >= files.size()) return false;
    files.erase(files.begin() + index);
    return true;
}

// The pointer refers into the state's list, so adding or erasing a file can invalidate it.
const SettingFile* latest_setting_file(const GameState& state, const std::string& label) {
    for (auto it = state.setting_files.rbegin(); it != state.setting_files.rend(); ++it)
        if (it->name == label) return &*it;
    return nullptr;
}

std::int32_t apply_setting_file(const SettingFile& file, GarageCar& car) {
    if (file.name != car.label) return -1;
    const auto from = settings_fields(file.settings);
    const auto to = settings_fields(car.settings);
    std::int32_t missed = 0;
    for (const Group& group : kGroups) {
        const std::int32_t slot = data::part_slot(static_cast<std::int32_t>(group.kind));
        // A group counts as missed unless the same part id is fitted. If only the suspension
        // differs, fields 21 to 40 keep the car's values and the result is 1.
        if (slot < 0 || file.parts[static_cast<std::size_t>(slot)] != car.parts[static_cast<std::size_t>(slot)]) {
            ++missed;
            continue;
        }
        for (std::size_t i = group.first; i <= group.last; ++i) *to[i] = *from[i];
        if (group.kind == TableId::gear) car.ref_final = file.value_a;
    }
    return missed;
}

} // namespace torv::game
