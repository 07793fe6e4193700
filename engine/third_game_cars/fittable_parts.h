#pragma once

// The parts a third-game car may carry in each of its 27 part slots, and the change goods of
// the settings pages: the goods a setting item's name stands for. A slot's list is the car's
// stock part first (the wheels slot then also "no wheel", id 0), then, in goods id order, the
// car's row of every goods of the slot's kind that the shop or the settings pages offer and
// that the career can obtain. Part ids that name no row are simply not in any list.
//
// Threads: constant data and reads of the database; any thread.

#include "engine/third_game_data/car_database.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torv::game {

struct ChangeGoods {
    std::string_view name;
    std::int32_t goods = -1;
    std::int32_t extra = 0;
};

// Looked up by exact name, first match wins.
inline constexpr std::array<ChangeGoods, 63> kChangeGoods = {{
    {"brc_off", 2, 0},          {"brc_on", 3, 0},          {"brk_normal", 0, 0},       {"brk_racing", 1, 0},
    {"clt_normal", 4, 0},       {"clt_big", 5, 0},         {"clt_twin", 6, 0},         {"clt_triple", 7, 0},
    {"fly_normal", 15, 0},      {"fly_light", 16, 0},      {"fly_crmo", 17, 0},        {"fly_light_crmo", 18, 0},
    {"lsd_normal", 30, 0},      {"lsd_1way", 31, 0},       {"lsd_15way", 33, 0},       {"lsd_2way", 32, 0},
    {"lsd_variable", 34, 0},    {"msn_normal", 19, 0},     {"msn_close", 20, 0},       {"msn_super_close", 21, 0},
    {"msn_variable", 22, 0},    {"shf_normal", 46, 0},     {"shf_propeller", 47, 0},   {"cpu_off", 8, 0},
    {"cpu_on", 9, 0},           {"muf_normal", 36, 0},     {"muf_sports", 37, 0},      {"muf_semi_racing", 38, 0},
    {"muf_racing", 39, 0},      {"nat_off", 40, 0},        {"nat_stage1", 41, 0},      {"nat_stage2", 42, 0},
    {"nat_stage3", 43, 0},      {"asm_off", 83, 0},        {"asm_on", 84, 0},          {"ayc_off", 30, 0},
    {"ayc_on", 35, 0},          {"tcs_off", 54, 0},        {"tcs_on", 55, 0},          {"vcd_off", 85, 0},
    {"vcd_on", 86, 0},          {"sus_normal", 50, 0},     {"sus_sports", 51, 0},      {"sus_semi_racing", 52, 0},
    {"sus_racing", 53, 0},      {"coo_normal", 23, 0},     {"coo_1", 24, 0},           {"coo_2", 25, 0},
    {"tur_off", 78, 0},         {"tur_stage1", 79, 0},     {"tur_stage2", 80, 0},      {"tur_stage3", 81, 0},
    {"tur_stage4", 82, 0},      {"tir_f_normal", 56, 0},   {"tir_f_sports", 57, 0},    {"tir_f_racing_sh", 58, 0},
    {"tir_f_racing_h", 59, 0},  {"tir_f_racing_mh", 60, 0}, {"tir_f_racing_m", 61, 0}, {"tir_f_racing_ms", 62, 0},
    {"tir_f_racing_s", 63, 0},  {"tir_f_racing_ss", 64, 0}, {"tir_f_control", 65, 0},
}};

// Empty for a slot outside 0..26 or a label that names no car of the database.
std::vector<std::uint64_t> fittable_parts(const data::CarDatabase& db, const std::string& car_label,
                                          std::int32_t slot);

} // namespace torv::game
