#pragma once

// The third game's settings pages' questions about a garage car, by the game's own item names:
// which settings group a slider belongs to and whether the fitted parts leave that group any
// choice, the display text of a setting's value, the text of a fitted part on the parts page,
// whether a page item or a locked-item marker applies, and which goods a setting item stands
// for. Records read as in setting_sliders.h; nothing here changes the car or throws. Texts
// keep the game's EUC-JP degree sign (0xA1 0xEB), which its fonts draw.
//
// Threads: constant tables (built once on first use) and reads of the career data; any thread.

#include "engine/saves/vxmode_save.h"
#include "engine/third_game_career/vx_mode.h"
#include "engine/third_game_data/car_database.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torv::game {

enum class Group : std::int32_t {
    spring_rate = 0,
    ride_height = 1,
    dampers = 2,
    bound_rebound = 3,
    camber = 4,
    toe = 5,
    stabilizer = 6,
    brake_balance = 7,
    lsd_initial = 8,
    lsd_acceleration = 9,
    lsd_deceleration = 10,
    gear_ratios = 11,
    aerodynamics = 12,
    ayc = 13,
    asm_level = 14,
    tcs = 15,
    vcd = 16,
    other = 17,
};

// The key of each goods id's display text ("PTEXT_" + key in the career's parts texts).
extern const std::array<std::string_view, 87> kGoodsText;

// By the first matching slider-name prefix; Group::other for none.
Group group_of_slider(std::string_view slider_name);
// Whether the parts leave the group any choice.
bool group_enabled(const data::CarDatabase& db, const data::Parts& parts, Group group);

bool slider_enabled(const VxMode& mode, const GarageCar& car, const std::string& slider_name);
// True for pages and indexes outside the four adjustment pages' lists.
bool setting_page_item_enabled(const VxMode& mode, const GarageCar& car, const std::string& page,
                               std::int32_t index);
// True for a locked-item name whose group the parts disable; false for every other name.
bool setting_locked(const VxMode& mode, const GarageCar& car, const std::string& name);

// Nothing for an item that names no slider; "----" where the group or range has no value.
std::optional<std::string> setting_text(const VxMode& mode, const GarageCar& garage_car, const GarageCar& edited_car,
                                        const std::string& item);
// The magnitude's digits, zero-padded to more than `decimals`, a point before the last
// `decimals`, and a leading minus for a negative value: (5, 3) "0.005", (-15, 1) "-1.5".
std::string fixed_point(std::int32_t value, std::int32_t decimals);

// Nothing for a row name outside the parts page; "----" without a car; else the part's text
// from the career's parts texts (empty when it has none).
std::optional<std::string> setting_parts_text(const VxMode& mode, const GarageCar* car, const std::string& row,
                                              bool tyre_row_text);

// The goods of a setting item ("set_" dropped, "tir_r_" the rear tyre of "tir_f_"), -1 for none.
std::int32_t setting_goods(std::string_view name);
// The same with rear tyres counted as their front tyres.
std::int32_t setting_owned_goods(std::string_view name);
// "attach_<goods name>": whether the part fitted in that goods' slot has its grade.
bool setting_attached(const VxMode& mode, const GarageCar& car, const std::string& name);

} // namespace torv::game
