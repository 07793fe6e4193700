/*
 * Answers questions about a garage car's settings by item name: constant tables turn the name into
 * a slider, a part table or a Group, and the fitted parts' records decide the rest. Slider, page
 * item and lock queries are thin lookups in front of group_enabled, which reads a few bytes of one
 * record. setting_text asks it first too, and only then fetches the slider's range and formats the
 * value. Parts rows go from the fitted grade to a goods id, then to a text key. The shared state
 * is the tables, which stay constant after first use.
 */
#include "engine/third_game_saves/setting_texts.h"

#include "engine/third_game_cars/fittable_parts.h"
#include "engine/third_game_data/goods.h"
#include "engine/third_game_saves/setting_record.h"
#include "engine/third_game_saves/setting_sliders.h"

#include <map>
#include <utility>
#include <vector>

namespace torv::game {

// The index is the goods id, so the order is part of the data: entry 35 is LSD_5 and entry 66 the
// front TIRE_DIRT, and code below relies on both numbers. An entry inserted in the middle would
// shift the text of each id after it. A rear tyre sits 11 places after its front twin, as 56 and
// 67 do for TIRE_NORMAL.
const std::array<std::string_view, 87> kGoodsText = {
    "NORMAL", "BRAKE_SP", "NOTHING", "EQUIP", "NORMAL", "CLUTCH_1", "CLUTCH_2", "CLUTCH_3",
    "COMPUTER_NORMAL", "COMPUTER_SPORTS", "NO_MODIFY", "MODIFY", "MODIFY", "NO_MODIFY", "EQUIP", "NORMAL",
    "FLYWHEEL_1", "FLYWHEEL_2", "FLYWHEEL_3", "NORMAL", "GEAR_1", "GEAR_2", "GEAR_3", "NORMAL",
    "INTERCOOLER_1", "INTERCOOLER_2", "NO_MODIFY", "STAGE_1", "STAGE_2", "STAGE_3", "NORMAL", "LSD_1",
    "LSD_2", "LSD_3", "LSD_4", "LSD_5", "NORMAL", "MUFFLER_1", "MUFFLER_2", "MUFFLER_3",
    "NOTHING", "STAGE_1", "STAGE_2", "STAGE_3", "NO_MODIFY", "MODIFY", "NORMAL", "PROPELLERSHAFT_1",
    "NO_MODIFY", "MODIFY", "NORMAL", "SUSPENSION_1", "SUSPENSION_2", "SUSPENSION_3", "NO_EQUIP", "EQUIP",
    // 56..66 front tyres, 67..77 rear tyres
    "TIRE_NORMAL", "TIRE_SPORTS", "TIRE_SUPER_HARD", "TIRE_HARD", "TIRE_MEDIUM_HARD", "TIRE_MEDIUM",
    "TIRE_MEDIUM_SOFT", "TIRE_SOFT", "TIRE_SUPER_SOFT", "TIRE_CONTROL", "TIRE_DIRT",
    "TIRE_NORMAL", "TIRE_SPORTS", "TIRE_SUPER_HARD", "TIRE_HARD", "TIRE_MEDIUM_HARD", "TIRE_MEDIUM",
    "TIRE_MEDIUM_SOFT", "TIRE_SOFT", "TIRE_SUPER_SOFT", "TIRE_CONTROL", "TIRE_DIRT",
    "NORMAL", "STAGE_1", "STAGE_2", "STAGE_3", "STAGE_4", "NOTHING", "EQUIP", "NORMAL", "CONTROL",
};

namespace {

using data::TableId;
using detail::saturate32;
using detail::SettingRecord;

// Written as byte escapes, so the two bytes stay the same whatever encoding the source is saved
// in.
constexpr std::string_view kDegree = "\xA1\xEB";
constexpr std::string_view kNone = "----";

// substr clamps its length, so a text shorter than the prefix compares unequal instead of being
// read past its end.
bool starts(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Keys and slider names are views, so they must point at storage that outlives the tables, as
// string literals do. std::less<> lets find compare a std::string directly.
struct Tables {
    std::map<std::string_view, std::string_view, std::less<>> item_sliders;
    std::map<std::string_view, TableId, std::less<>> part_rows;
    std::map<std::string_view, Group, std::less<>> locked;
    std::map<std::string_view, std::vector<Group>, std::less<>> pages;
};

const Tables& tables() {
    // The lambda runs on the first call only. The language makes other threads wait while a local
    // static is being initialised, so callers get finished tables without a lock of their own.
    static const Tables kTables = [] {
        Tables t;
        t.item_sliders = {
            {"spring_rate_f", "slider_rate_f"},         {"spring_rate_r", "slider_rate_r"},
            {"spring_height_f", "slider_height_f"},     {"spring_height_r", "slider_height_r"},
            {"spring_damper_f", "slider_damper_f"},     {"spring_damper_r", "slider_damper_r"},
            {"spring_bound_f", "slider_bound_f"},       {"spring_bound_r", "slider_bound_r"},
            {"spring_rebound_f", "slider_rebound_f"},   {"spring_rebound_r", "slider_rebound_r"},
            {"spring_camber_f", "slider_camber_f"},     {"spring_camber_r", "slider_camber_r"},
            {"spring_toe_f", "slider_toe_f"},           {"spring_toe_r", "slider_toe_r"},
            {"spring_stabilizer_f", "slider_stabilizer_f"}, {"spring_stabilizer_r", "slider_stabilizer_r"},
            {"spring_brake_f", "slider_brake_f"},       {"spring_brake_r", "slider_brake_r"},
            {"lsd_int_f", "slider_lsd_init_f"},         {"lsd_int_r", "slider_lsd_init_r"},
            {"lsd_acl_f", "slider_lsd_accl_f"},         {"lsd_acl_r", "slider_lsd_accl_r"},
            {"lsd_dec_f", "slider_lsd_decl_f"},         {"lsd_dec_r", "slider_lsd_decl_r"},
            {"gear_ratio_final", "slider_gear_ratio_final"}, {"gear_ratio_auto", "slider_gear_auto_level"},
            {"aero_f", "slider_aero_f"},                {"aero_r", "slider_aero_r"},
            {"elec_aycc", "slider_elec_aycc"},          {"elec_ascc", "slider_elec_ascc"},
            {"elec_tcsc", "slider_elec_tcsc"},          {"elec_vcdc", "slider_elec_vcdc"},
        };
        // parts_drv_lsd and parts_oth_ayc_s share the lsd table, so the table alone does not tell
        // which text a row gets; setting_parts_text checks the row name for the second.
        t.part_rows = {
            {"parts_sus_s_kit", TableId::suspension},     {"parts_sus_b_kit", TableId::brake},
            {"parts_sus_b_balance", TableId::brake_controller}, {"parts_eng_muffler", TableId::muffler},
            {"parts_eng_computer", TableId::computer},    {"parts_eng_na_tune", TableId::na_tune},
            {"parts_eng_port_polish", TableId::port_polish}, {"parts_eng_engine_balance", TableId::engine_balance},
            {"parts_eng_displacement", TableId::displacement}, {"parts_eng_turbine", TableId::turbine_kit},
            {"parts_eng_inter_cooler", TableId::intercooler}, {"parts_drv_mission", TableId::gear},
            {"parts_drv_clutch", TableId::clutch},        {"parts_drv_fly", TableId::flywheel},
            {"parts_drv_lsd", TableId::lsd},              {"parts_drv_shaft", TableId::propeller_shaft},
            {"parts_tir_f", TableId::front_tire},         {"parts_tir_r", TableId::rear_tire},
            {"parts_oth_asm_s", TableId::ascc},           {"parts_oth_tcs_s", TableId::tcsc},
            {"parts_oth_vcd_s", TableId::drivetrain},     {"parts_oth_weight_r", TableId::lightweight},
            {"parts_oth_ayc_s", TableId::lsd},
        };
        // disable_bound and disable_rebound name the same group, so the two markers apply or
        // vanish together.
        t.locked = {
            {"disable_spring_rate", Group::spring_rate},   {"disable_ride_height", Group::ride_height},
            {"disable_damper", Group::dampers},            {"disable_bound", Group::bound_rebound},
            {"disable_rebound", Group::bound_rebound},     {"disable_camber", Group::camber},
            {"disable_toe", Group::toe},                   {"disable_stabilizer", Group::stabilizer},
            {"disable_brake_balance", Group::brake_balance}, {"disable_lsd_initial", Group::lsd_initial},
            {"disable_lsd_accel", Group::lsd_acceleration}, {"disable_lsd_decrease", Group::lsd_deceleration},
            {"disable_gear_ratio", Group::gear_ratios},    {"disable_aero", Group::aerodynamics},
            {"disable_ayc", Group::ayc},                   {"disable_asm", Group::asm_level},
            {"disable_tcs", Group::tcs},                   {"disable_vcd", Group::vcd},
        };
        // The position in a list is the item index that setting_page_item_enabled receives.
        // bound_rebound therefore stands twice on the first page, at 3 and 4; dropping the repeat
        // would move camber from 5 to 4 and shift what follows.
        t.pages = {
            {"set/adjast_sus",
             {Group::spring_rate, Group::ride_height, Group::dampers, Group::bound_rebound, Group::bound_rebound,
              Group::camber, Group::toe, Group::stabilizer}},
            {"set/adjast_brk", {Group::brake_balance}},
            {"set/adjast_drv",
             {Group::lsd_initial, Group::lsd_acceleration, Group::lsd_deceleration, Group::gear_ratios}},
            {"set/adjast_oth", {Group::aerodynamics, Group::ayc, Group::asm_level, Group::tcs, Group::vcd}},
        };
        return t;
    }();
    return kTables;
}

// Either pair of values differs.
bool pairs_differ(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) { return a != b || c != d; }

// The fitted part's grade (byte 16), 0 when missing or short.
std::int32_t fitted_grade(const data::CarDatabase& db, const data::Parts& parts, TableId kind) {
    return detail::fitted_record(db, parts, kind).u8(16);
}

// A grade that has no goods of its own falls back to the goods of grade 0. If that is missing too
// the result is -1, so callers must check it before indexing.
std::int32_t fitted_goods(const data::CarDatabase& db, const data::Parts& parts, TableId kind) {
    const auto k = static_cast<std::int32_t>(kind);
    const std::int32_t goods = data::goods_id(k, fitted_grade(db, parts, kind));
    return goods == -1 ? data::goods_id(k, 0) : goods;
}

std::string level_text(std::int32_t v) { return "Level " + std::to_string(v); }

} // namespace

// Matching by prefix lets front, rear and numbered sliders share a row: slider_gear_ratio_3,
// slider_gear_ratio_final and slider_gear_auto_level all meet slider_gear_. An unlisted name
// becomes Group::other, which group_enabled answers with true.
Group group_of_slider(std::string_view name) {
    static constexpr std::pair<std::string_view, Group> kPrefixes[] = {
        {"slider_rate_", Group::spring_rate},         {"slider_height_", Group::ride_height},
        {"slider_damper_", Group::dampers},           {"slider_bound_", Group::bound_rebound},
        {"slider_rebound_", Group::bound_rebound},    {"slider_camber_", Group::camber},
        {"slider_toe_", Group::toe},                  {"slider_stabilizer_", Group::stabilizer},
        {"slider_brake_", Group::brake_balance},      {"slider_lsd_init_", Group::lsd_initial},
        {"slider_lsd_accl_", Group::lsd_acceleration}, {"slider_lsd_decl_", Group::lsd_deceleration},
        {"slider_gear_", Group::gear_ratios},         {"slider_aero_", Group::aerodynamics},
        {"slider_elec_aycc", Group::ayc},             {"slider_elec_ascc", Group::asm_level},
        {"slider_elec_tcsc", Group::tcs},             {"slider_elec_vcdc", Group::vcd},
    };
    for (const auto& [prefix, group] : kPrefixes)
        if (starts(name, prefix)) return group;
    return Group::other;
}

// Several groups compare one pair of values for the front and one for the rear, and are enabled
// when either pair differs: 5, 5 and 3, 8 leave a choice, 5, 5 and 3, 3 do not. A missing record
// reads as equal zeros and disables those groups, while stabilizer, brake balance, ASM and TCS
// count a short record as enabled.
bool group_enabled(const data::CarDatabase& db, const data::Parts& parts, Group group) {
    const auto rec = [&](TableId kind) { return detail::fitted_record(db, parts, kind); };
    switch (group) {
    case Group::spring_rate: {
        const SettingRecord s = rec(TableId::suspension);
        return pairs_differ(s.u8(33), s.u8(34), s.u8(36), s.u8(37));
    }
    case Group::ride_height: {
        const SettingRecord s = rec(TableId::suspension);
        return pairs_differ(s.u16(80), s.u16(82), s.u16(86), s.u16(88));
    }
    // Dampers need suspension grade 1 or 2 and bound_rebound needs 3, so the two groups are never
    // enabled together. Grade 0, which a missing record also gives, disables both.
    case Group::dampers: {
        const std::int32_t kind = rec(TableId::suspension).u8(16);
        return kind == 1 || kind == 2;
    }
    case Group::bound_rebound: return rec(TableId::suspension).u8(16) == 3;
    case Group::camber: {
        const SettingRecord s = rec(TableId::suspension);
        return pairs_differ(s.u8(17), s.u8(18), s.u8(20), s.u8(21));
    }
    case Group::toe: {
        const SettingRecord s = rec(TableId::suspension);
        return pairs_differ(s.u8(23), s.u8(24), s.u8(26), s.u8(27));
    }
    // Disabled only when both bytes are exactly 1; a 1 beside a 5 still leaves a choice. Byte 75
    // is the last one read, hence the size of 76.
    case Group::stabilizer: {
        const SettingRecord s = rec(TableId::suspension);
        return s.size() < 76 || !(s.u8(71) == 1 && s.u8(75) == 1);
    }
    case Group::brake_balance: {
        const SettingRecord b = rec(TableId::brake_controller);
        return b.size() < 22 || !(b.u8(17) == 1 && b.u8(21) == 1);
    }
    case Group::lsd_initial: {
        const SettingRecord l = rec(TableId::lsd);
        return pairs_differ(l.u8(19), l.u8(20), l.u8(29), l.u8(30));
    }
    case Group::lsd_acceleration: {
        const SettingRecord l = rec(TableId::lsd);
        return pairs_differ(l.u8(22), l.u8(23), l.u8(32), l.u8(33));
    }
    case Group::lsd_deceleration: {
        const SettingRecord l = rec(TableId::lsd);
        return pairs_differ(l.u8(25), l.u8(26), l.u8(35), l.u8(36));
    }
    // One pair of 16-bit values decides for the final gear, the auto setting and the single gears
    // together, since all their sliders fall in this group.
    case Group::gear_ratios: {
        const SettingRecord g = rec(TableId::gear);
        return g.u16(36) != g.u16(38);
    }
    case Group::aerodynamics: {
        const SettingRecord m = rec(TableId::racing_modify);
        return pairs_differ(m.u8(17), m.u8(18), m.u8(58), m.u8(59));
    }
    // Has no table of its own: the grade of the fitted LSD decides.
    case Group::ayc: return rec(TableId::lsd).u8(16) == 5;
    case Group::asm_level: {
        const SettingRecord a = rec(TableId::ascc);
        return a.size() < 18 || a.u8(17) != 1;
    }
    case Group::tcs: {
        const SettingRecord t = rec(TableId::tcsc);
        return t.size() < 19 || t.u8(18) != 1;
    }
    // Unlike the ASM and TCS cases, a missing record gives 0 against 0 here and disables the
    // group.
    case Group::vcd: {
        const SettingRecord d = rec(TableId::drivetrain);
        return d.u8(17) != d.u8(18);
    }
    case Group::other: break;
    }
    return true;
}

bool slider_enabled(const VxMode& mode, const GarageCar& car, const std::string& slider_name) {
    return group_enabled(mode.data->db, car.parts, group_of_slider(slider_name));
}

// For set/adjast_drv, index 3 asks about gear_ratios, while index 4 is past the end of the list
// and gives true.
bool setting_page_item_enabled(const VxMode& mode, const GarageCar& car, const std::string& page,
                               std::int32_t index) {
    const auto& pages = tables().pages;
    const auto it = pages.find(page);
    if (it == pages.end() || index < 0 || static_cast<std::size_t>(index) >= it->second.size()) return true;
    return group_enabled(mode.data->db, car.parts, it->second[static_cast<std::size_t>(index)]);
}

bool setting_locked(const VxMode& mode, const GarageCar& car, const std::string& name) {
    const auto& locked = tables().locked;
    const auto it = locked.find(name);
    return it != locked.end() && !group_enabled(mode.data->db, car.parts, it->second);
}

std::string fixed_point(std::int32_t value, std::int32_t decimals) {
    // Widened before the sign is dropped, because the lowest 32-bit value has no positive
    // counterpart in 32 bits; here it becomes 2147483648.
    const std::int64_t wide = value;
    std::string digits = std::to_string(wide < 0 ? -wide : wide);
    if (decimals > 0) {
        const auto places = static_cast<std::size_t>(decimals);
        // Pads to one digit more than the places, so that a digit stands before the point: 50 with
        // 3 places becomes 0050 and then 0.050, and 0 with 1 place gives 0.0.
        if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
        digits.insert(digits.size() - places, ".");
    }
    return value < 0 ? "-" + digits : digits;
}

// The garage car's parts decide whether there is a value to show. The unit and scale then follow
// from the slider's name, so a new slider needs a branch below or it shows the dashes.
std::optional<std::string> setting_text(const VxMode& mode, const GarageCar& garage_car, const GarageCar& edited_car,
                                        const std::string& item) {
    std::string slider;
    const auto& map = tables().item_sliders;
    // The table goes first because the prefix rule would turn gear_ratio_auto into
    // slider_gear_ratio_auto instead of slider_gear_auto_level. gear_ratio_3 is not in the table
    // and becomes slider_gear_ratio_3.
    if (const auto it = map.find(item); it != map.end()) slider = it->second;
    else if (starts(item, "gear_ratio_")) slider = "slider_gear_ratio_" + item.substr(11);
    else return std::nullopt;

    const data::CarDatabase& db = mode.data->db;
    if (!group_enabled(db, garage_car.parts, group_of_slider(slider))) return std::string(kNone);
    const SliderRange r = slider_range(mode, garage_car, edited_car, slider);
    if (!r.valid) return std::string(kNone);
    const std::int32_t v = r.value;
    const std::string_view s = slider;

    if (starts(s, "slider_rate_")) return fixed_point(v, 1) + "kgf/mm";
    if (starts(s, "slider_height_")) return std::to_string(v) + "mm";
    for (const std::string_view prefix :
         {"slider_damper_", "slider_bound_", "slider_rebound_", "slider_stabilizer_", "slider_brake_"})
        if (starts(s, prefix)) return level_text(v);
    // The text is one below the slider's position: position 1 shows as Level 0.
    if (s == "slider_elec_ascc" || s == "slider_elec_tcsc") return level_text(saturate32(std::int64_t{v} - 1));
    if (starts(s, "slider_camber_")) return fixed_point(v, 1) + std::string(kDegree);
    // Position 128 is the zero point: 128 * 5 - 640 is 0, 130 gives 10 and shows 1.0, 120 gives
    // -40 and shows -4.0. The product is taken in 64 bits because five times a 32-bit value may
    // not fit.
    if (starts(s, "slider_toe_")) return fixed_point(saturate32(std::int64_t{v} * 5 - 640), 1) + std::string(kDegree);
    if (s == "slider_elec_vcdc") return std::to_string(v) + " %";
    if (starts(s, "slider_lsd_") || s == "slider_elec_aycc") {
        // high is one past the end, so 0 to 1 means the single position 0. Only the rear initial
        // torque is blanked for this; the other LSD sliders print their number.
        if (s == "slider_lsd_init_r" && r.low == 0 && r.high == 1) return std::string(kNone);
        return std::to_string(v);
    }
    if (s == "slider_gear_auto_level")
        return std::int64_t{r.high} - r.low > 1 ? level_text(v) : std::string(kNone);
    // Must stay ahead of the slider_gear_ratio_ test: gear_number would read "final" as 0 and the
    // text would show gear_ratios[0].
    if (s == "slider_gear_ratio_final") return fixed_point(v, 3);
    if (starts(s, "slider_gear_ratio_")) {
        // Gears 1..7 only: a number outside them names no settings field of a gear.
        const std::int32_t k = gear_number(s.substr(18));
        // The garage car's gearbox gives the number of gears, while the ratio comes from the
        // edited car. With n = 5, gear 6 shows the dashes.
        const std::int32_t n = detail::fitted_record(db, garage_car.parts, TableId::gear).u8(17);
        if (k < 0 || k > 7 || n < k) return std::string(kNone);
        return fixed_point(edited_car.settings.gear_ratios[static_cast<std::size_t>(k)], 3);
    }
    if (starts(s, "slider_aero_")) return fixed_point(v, 2);
    return std::string(kNone);
}

// Each branch sets either a fixed key or a goods id. A key still empty after them means that the
// goods id picks the text.
std::optional<std::string> setting_parts_text(const VxMode& mode, const GarageCar* car, const std::string& row,
                                              bool tyre_row_text) {
    const auto& rows = tables().part_rows;
    const auto it = rows.find(row);
    if (it == rows.end()) return std::nullopt;
    if (car == nullptr) return std::string(kNone);
    const data::CarDatabase& db = mode.data->db;
    const TableId kind = it->second;
    const data::Car* entry = db.car(car->label);
    // A label the database does not know counts as a car without a stock turbo.
    const bool turbo = entry != nullptr && data::stock_turbo(db, *entry);

    std::string_view key;
    std::int32_t goods = -1;
    // Tested by row name before the table, since this row shares the lsd table with parts_drv_lsd.
    // Goods 35 is the LSD_5 entry of kGoodsText.
    if (row == "parts_oth_ayc_s") {
        key = fitted_goods(db, car->parts, TableId::lsd) == 35 ? "EQUIP" : "NOTHING";
    } else if (kind == TableId::intercooler) {
        if (!turbo) key = "NO_EQUIP";
        else goods = fitted_goods(db, car->parts, kind);
    } else if (kind == TableId::propeller_shaft) {
        // Layouts 1, 3 and 4 show NO_EQUIP whatever shaft is fitted. A missing drivetrain record
        // reads as 0 and goes on to the shaft's own text.
        const std::int32_t layout = detail::fitted_record(db, car->parts, TableId::drivetrain).u8(20);
        if (layout == 1 || layout == 3 || layout == 4) key = "NO_EQUIP";
        else goods = fitted_goods(db, car->parts, kind);
    } else if (kind == TableId::turbine_kit) {
        goods = fitted_goods(db, car->parts, kind);
        // On a car without a stock turbo the grade 0 kit reads NOTHING; a higher kit, or a car
        // with a stock turbo, keeps the text of its goods.
        if (!turbo && goods == data::goods_id(static_cast<std::int32_t>(kind), 0)) key = "NOTHING";
    } else if ((kind == TableId::front_tire || kind == TableId::rear_tire) && tyre_row_text) {
        // owned holds one bit per goods id, 64 to a word, so id 66 is bit 2 of word 1. Both tyre
        // rows test this front tyre id, and the fitted tyre plays no part in this branch.
        if ((car->owned[1] >> (66 - 64) & 1) == 0) return std::string(kNone);
        key = "TIRE_DIRT";
    } else {
        goods = fitted_goods(db, car->parts, kind);
    }
    if (key.empty()) {
        // Keeps an id of -1 or one past the table from indexing it; the row then gets an empty
        // text.
        if (goods < 0 || goods >= static_cast<std::int32_t>(kGoodsText.size())) return std::string();
        key = kGoodsText[static_cast<std::size_t>(goods)];
    }
    const auto& texts = mode.data->parts_texts;
    const auto text = texts.find("PTEXT_" + std::string(key));
    return text == texts.end() ? std::string() : text->second;
}

// "set_" goes first, so that "set_tir_r_" names also reach the rear test. A rear tyre is looked up
// under its front name and moved up by 11: a front 58 gives a rear 69.
std::int32_t setting_goods(std::string_view name) {
    if (starts(name, "set_")) name.remove_prefix(4);
    std::string look(name);
    bool rear = false;
    if (starts(name, "tir_r_")) {
        look = "tir_f_" + std::string(name.substr(6));
        rear = true;
    }
    for (const ChangeGoods& row : kChangeGoods)
        if (row.name == look) return rear ? row.goods + 11 : row.goods;
    return -1;
}

std::int32_t setting_owned_goods(std::string_view name) {
    const std::int32_t goods = setting_goods(name);
    // Undoes the rear offset: 70 becomes 59, and ids outside the range pass unchanged.
    return goods >= 67 && goods <= 76 ? goods - 11 : goods;
}

bool setting_attached(const VxMode& mode, const GarageCar& car, const std::string& name) {
    std::string_view rest = name;
    if (!starts(rest, "attach_")) return false;
    rest.remove_prefix(7);
    // The sms names are aliases of the asm goods and have to be swapped before the lookup.
    if (rest == "sms_on") rest = "asm_on";
    else if (rest == "sms_off") rest = "asm_off";
    const std::int32_t goods = setting_goods(rest);
    if (goods == -1) return false;
    const data::GoodsInfo info = data::goods_info(goods);
    // Goods whose kind has no part slot cannot be fitted, so they are turned away before the kind
    // is used as a table.
    if (data::part_slot(info.kind) < 0) return false;
    // A missing record reads as grade 0, so goods of index 0 then count as attached.
    return fitted_grade(mode.data->db, car.parts, static_cast<TableId>(info.kind)) == info.index;
}

} // namespace torv::game
