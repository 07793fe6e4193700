/*
 * Turns a settings text into a ModCarDef, and works out tyre sizes, motor curves and model
 * choices. parse_mod_car walks the sections in stored order and passes each entry through one
 * shared Reader to a handler: a key table serves the ordinary sections, while paints and raw
 * tables have handlers of their own because their keys are free. A handler stops the reading by
 * returning false through fail; in most fields a number that does not read is just a warning.
 * Rules that join several keys wait for final_checks, so sections may come in any order.
 */
#include "engine/third_game_data/mod_car_def.h"

#include "engine/base/ini.h"
#include "engine/base/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace torv::data {
namespace {

// Keeps accepted numbers well inside int64 and, once negatives are clamped, inside uint32, so the
// casts to whole types further down cannot overflow.
constexpr double kNumberLimit = 1e9;

// Whole text, finite, at most 1e9: decimal with an optional sign, or "0x" hexadecimal.
std::optional<double> number(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    const char* end = text.data() + text.size();
    double value = 0;
    // A bare "0x" is too short for this branch; the decimal reader then stops at the x and the
    // text is refused. A sign before the prefix ends the same way, so "-0x10" is not a number.
    if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint64_t whole = 0;
        const auto [at, ec] = std::from_chars(text.data() + 2, end, whole, 16);
        if (ec != std::errc() || at != end) return std::nullopt;
        value = static_cast<double>(whole);
    } else {
        if (text[0] == '+') {
            // from_chars takes a minus but no plus, so the plus is dropped by hand; the test after
            // it keeps "+-5" from reading as -5.
            text.remove_prefix(1);
            if (text.empty() || text[0] == '-') return std::nullopt;
        }
        const auto [at, ec] = std::from_chars(text.data(), end, value);
        if (ec != std::errc() || at != end) return std::nullopt;
    }
    // from_chars also reads "inf" and "nan", which must not reach the casts to whole types.
    if (!std::isfinite(value) || std::fabs(value) > kNumberLimit) return std::nullopt;
    return value;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Runs one step past the end so that the last word is closed like the others. Neighbouring
    // separators give no empty word: "3.2, 2.1" yields "3.2" and "2.1".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',') continue;
        if (i > start) out.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

// Cut at the first ';' or '#' after the first character that follows a space or a tab.
std::string_view cut_comment(std::string_view value) {
    // Starting at 1 spares a leading '#', so "#FF8000 ; orange" is cut to "#FF8000" and not to
    // nothing.
    for (std::size_t i = 1; i < value.size(); ++i)
        if ((value[i] == ';' || value[i] == '#') && (value[i - 1] == ' ' || value[i - 1] == '\t'))
            return trim(value.substr(0, i));
    return value;
}

// Rounds halves away from zero and clamps to 0..top, so top must fit T. With 65535, 70000 becomes
// 65535, -3 becomes 0 and 12.5 becomes 13.
template <typename T>
T whole(double value, double top) {
    return static_cast<T>(std::clamp(std::round(value), 0.0, top));
}

// Any text not listed here counts as yes, an empty value included. With narrow set, "off" is a yes
// as well; scale_suspension and scale_brakes are read that way.
bool yes(std::string_view value, bool narrow) {
    const std::string lower = to_lower(value);
    if (value == "0" || lower == "no") return false;
    return narrow || lower != "off";
}

// Four extra names are tried before the table names proper. A number whose table_name is "?" is
// skipped, so that [raw.?] matches nothing.
std::optional<TableId> raw_table(std::string_view name) {
    if (name == "body") return TableId::racing_modify;
    if (name == "gearbox") return TableId::gear;
    if (name == "tire_front") return TableId::front_tire;
    if (name == "tire_rear") return TableId::rear_tire;
    for (std::uint32_t n = 0; n < kTableCount; ++n) {
        const std::string_view known = table_name(static_cast<TableId>(n));
        if (known != "?" && known == name) return static_cast<TableId>(n);
    }
    return std::nullopt;
}

// One entry being read, with the outputs of the whole reading.
struct Reader {
    std::string* error;
    std::vector<std::string>* warnings;
    std::string_view section; // as written
    std::string_view key;     // as written
    // Must keep its storage during a handler call, since add_poke cuts views out of it.
    std::string key_lower;
    std::string_view value;   // comment cut and trimmed

    // Returning false lets a handler end with this call; parse_mod_car takes the false as the
    // signal to stop.
    bool fail(std::string message) {
        if (error) *error = std::move(message);
        return false;
    }
    void warn(std::string message) {
        if (warnings) warnings->push_back(std::move(message));
    }
    void unknown_key() { warn("[" + std::string(section) + "] unknown key '" + std::string(key) + "'"); }
    // The value as a number, or the not-a-number warning.
    std::optional<double> num() {
        auto v = number(value);
        if (!v) warn("[" + std::string(section) + "] " + key_lower + ": not a number: " + std::string(value));
        return v;
    }
};

using Handler = bool (*)(Reader&, ModCarDef&);

// One function is made for each field, so the key table can hold plain function pointers that
// already know their target. The text is copied, so the definition does not lean on the document's
// storage.
template <auto Field>
bool set_text(Reader& r, ModCarDef& d) {
    d.*Field = std::string(r.value);
    return true;
}
template <auto Field>
bool set_u16(Reader& r, ModCarDef& d) {
    // A bad number leaves the field as it was and the handler still returns true: num() has
    // already given the warning, and the reading goes on.
    if (auto v = r.num()) d.*Field = whole<std::uint16_t>(*v, 65535);
    return true;
}
template <auto Field>
bool set_u8(Reader& r, ModCarDef& d) {
    if (auto v = r.num()) d.*Field = whole<std::uint8_t>(*v, 255);
    return true;
}
template <auto Field>
bool set_float(Reader& r, ModCarDef& d) {
    if (auto v = r.num()) d.*Field = static_cast<float>(*v);
    return true;
}
template <auto Field, bool Narrow>
bool set_yes(Reader& r, ModCarDef& d) {
    d.*Field = yes(r.value, Narrow);
    return true;
}
// A value in other units, converted in double precision before narrowing.
bool set_scaled(Reader& r, std::optional<float>& field, double factor) {
    if (auto v = r.num()) field = static_cast<float>(*v * factor);
    return true;
}
// power_hp and power_kw fill the same field, so the entry read later wins; 300 hp is stored as
// 223.71 kW. The two torque keys share a field in the same way.
bool set_power_hp(Reader& r, ModCarDef& d) { return set_scaled(r, d.power_kw, 0.7457); }
bool set_torque_lbft(Reader& r, ModCarDef& d) { return set_scaled(r, d.torque_nm, 1.35582); }

bool set_price(Reader& r, ModCarDef& d) {
    // Negative prices become 0 before the cast, since converting a negative double to an unsigned
    // type is undefined. 19999.9 is cut to 19999.
    if (auto v = r.num()) d.price = static_cast<std::uint32_t>(std::trunc(std::max(*v, 0.0)));
    return true;
}

bool set_category(Reader& r, ModCarDef& d) {
    const std::string w = to_lower(r.value);
    // Words other than race and rally, an empty value too, mean a road car and raise no warning.
    d.category = w == "race" ? 1 : w == "rally" ? 2 : 0;
    return true;
}

bool set_driver_side(Reader& r, ModCarDef& d) {
    const std::string w = to_lower(r.value);
    if (w != "left" && w != "right")
        return r.fail("[car] driver_side is left or right, not '" + std::string(r.value) + "'");
    d.right_hand_drive = w == "right";
    return true;
}

bool set_type(Reader& r, ModCarDef& d) {
    const std::string w = to_lower(r.value);
    if (w == "engine" || w == "combustion") d.electric = false;
    else if (w == "electric") d.electric = true;
    else return r.fail("[powertrain] type must be electric or engine");
    return true;
}

// Points are appended, so a second curve entry adds to the first and the limit counts them
// together. "1000:200 6000:180" gives two points; their rpm order is not checked here.
bool add_curve(Reader& r, ModCarDef& d) {
    for (const std::string_view w : words(r.value)) {
        const std::size_t colon = w.find(':');
        const auto rpm = colon == std::string_view::npos ? std::nullopt : number(w.substr(0, colon));
        const auto nm = colon == std::string_view::npos ? std::nullopt : number(w.substr(colon + 1));
        if (!rpm || !nm) return r.fail("[powertrain] curve: bad point '" + std::string(w) + "' (want rpm:Nm)");
        d.curve.push_back({static_cast<float>(*rpm), static_cast<float>(*nm)});
    }
    if (d.curve.size() > kModCarCurvePoints) return r.fail("[powertrain] curve: at most 16 points");
    return true;
}

bool set_drive(Reader& r, ModCarDef& d) {
    static constexpr std::pair<std::string_view, std::uint8_t> kDrives[] = {
        {"fr", 0}, {"ff", 1}, {"awd", 2}, {"4wd", 2}, {"mr", 3}, {"rr", 4}};
    const std::string w = to_lower(r.value);
    for (const auto& [name, code] : kDrives)
        if (w == name) {
            d.drive = code;
            return true;
        }
    return r.fail("[drivetrain] drive must be FF, FR, MR, RR or AWD");
}

// Unlike the curve, a new list replaces an earlier one. A ratio of 0 or below is refused like a
// text that is no number.
bool set_gears(Reader& r, ModCarDef& d) {
    d.gears.clear();
    for (const std::string_view w : words(r.value)) {
        const auto ratio = number(w);
        if (!ratio || !(*ratio > 0)) return r.fail("[drivetrain] gears: bad ratio '" + std::string(w) + "'");
        d.gears.push_back(static_cast<float>(*ratio));
    }
    if (d.gears.size() > kModCarGears) return r.fail("[drivetrain] gears: at most 7");
    return true;
}

// Entries apply in the order they are read, so a size after a front overrides that front, while a
// front after a size changes the front axle alone.
template <bool Front, bool Rear>
bool set_tires(Reader& r, ModCarDef& d) {
    const auto size = parse_tire_size(r.value);
    if (!size)
        return r.fail("[tires] " + r.key_lower + ": bad size '" + std::string(r.value) +
                      "' (e.g. 255/35R21; width and aspect multiples of 5)");
    if (Front) d.front_tire = size;
    if (Rear) d.rear_tire = size;
    return true;
}

bool set_lower(Reader& r, ModCarDef& d) {
    if (auto v = r.num()) d.lower_mm = static_cast<float>(*v);
    return true;
}

// Accepts a key without storing it; having a handler is what keeps the key from being reported as
// unknown.
bool ignore(Reader&, ModCarDef&) { return true; }

bool set_class(Reader& r, ModCarDef& d) {
    static constexpr std::string_view kClasses[] = {"auto", "c", "b", "a", "s", "dirt", "none"};
    std::string w = to_lower(r.value);
    if (std::find(std::begin(kClasses), std::end(kClasses), w) == std::end(kClasses))
        return r.fail("[arcade] class must be auto, c, b, a, s, dirt or none");
    d.arcade_class = std::move(w);
    return true;
}

// Words other than auto go through leading_int: a result above 0 gives 1, the rest 0.
bool set_race_variant(Reader& r, ModCarDef& d) {
    d.race_variant = to_lower(r.value) == "auto" ? -1 : leading_int(r.value) > 0 ? 1 : 0;
    return true;
}

bool set_level(Reader& r, ModCarDef& d) {
    // Cuts toward zero and then clamps: 7.9 gives 7, -2 gives 0 and 20 gives 12.
    if (auto v = r.num()) d.arcade_level = static_cast<std::int32_t>(std::clamp(std::trunc(*v), 0.0, 12.0));
    return true;
}

struct Key {
    std::string_view section, key;
    Handler handler;
};

using D = ModCarDef;
// Sections and keys must be written in lower case here, since they are compared with lowered text.
// The table also decides which ordinary sections exist: a section becomes known through its first
// row.
constexpr Key kKeys[] = {
    {"car", "label", set_text<&D::label>},
    {"car", "name", set_text<&D::name>},
    {"car", "maker", set_text<&D::maker>},
    {"car", "donor", set_text<&D::donor>},
    {"car", "model", set_text<&D::model>},
    {"car", "records", set_text<&D::records>},
    {"car", "year", set_u16<&D::year>},
    {"car", "price", set_price},
    {"car", "category", set_category},
    {"car", "fit_body", set_yes<&D::fit_body, false>},
    {"car", "driver_side", set_driver_side},
    {"body", "weight_kg", set_u16<&D::weight_kg>},
    {"body", "length_mm", set_u16<&D::length_mm>},
    {"body", "width_mm", set_u16<&D::width_mm>},
    {"body", "height_mm", set_u16<&D::height_mm>},
    {"body", "wheelbase_mm", set_u16<&D::wheelbase_mm>},
    {"body", "front_track_mm", set_u16<&D::front_track_mm>},
    {"body", "rear_track_mm", set_u16<&D::rear_track_mm>},
    {"body", "ride_height_mm", set_u16<&D::ride_height_mm>},
    {"body", "front_weight_pct", set_u8<&D::front_weight_pct>},
    {"body", "cd", set_float<&D::cd>},
    {"body", "frontal_area_m2", set_float<&D::frontal_area_m2>},
    {"body", "scale_suspension", set_yes<&D::scale_suspension, true>},
    {"body", "scale_brakes", set_yes<&D::scale_brakes, true>},
    {"powertrain", "type", set_type},
    {"powertrain", "power_kw", set_float<&D::power_kw>},
    {"powertrain", "power_hp", set_power_hp},
    {"powertrain", "torque_nm", set_float<&D::torque_nm>},
    {"powertrain", "torque_lbft", set_torque_lbft},
    {"powertrain", "max_rpm", set_float<&D::max_rpm>},
    {"powertrain", "idle_rpm", set_float<&D::idle_rpm>},
    {"powertrain", "base_rpm", set_float<&D::base_rpm>},
    {"powertrain", "rated_kw", set_float<&D::rated_kw>},
    {"powertrain", "regen_kw", set_float<&D::regen_kw>},
    {"powertrain", "regen_torque_nm", set_float<&D::regen_torque_nm>},
    {"powertrain", "regen_g", set_float<&D::regen_g>},
    {"powertrain", "motor_inertia", set_float<&D::motor_inertia>},
    {"powertrain", "output_pct", set_u8<&D::output_pct>},
    {"powertrain", "sound_id", set_u16<&D::sound_id>},
    {"powertrain", "layout", set_text<&D::layout>},
    {"powertrain", "aspiration", set_text<&D::aspiration>},
    {"powertrain", "displacement", set_text<&D::displacement>},
    {"powertrain", "curve", add_curve},
    {"drivetrain", "drive", set_drive},
    {"drivetrain", "gears", set_gears},
    {"drivetrain", "final_drive", set_float<&D::final_drive>},
    {"drivetrain", "reverse", set_float<&D::reverse>},
    {"drivetrain", "front_torque_pct", set_u8<&D::front_torque_pct>},
    {"tires", "size", set_tires<true, true>},
    {"tires", "front", set_tires<true, false>},
    {"tires", "rear", set_tires<false, true>},
    {"tires", "grip_pct", set_float<&D::grip_pct>},
    {"model", "file", set_text<&D::model_file>},
    {"model", "menu", set_text<&D::model_menu>},
    {"model", "race", set_text<&D::model_race>},
    {"model", "day", set_text<&D::model_day>},
    {"model", "eve", set_text<&D::model_eve>},
    {"model", "night", set_text<&D::model_night>},
    {"model", "wheel", set_text<&D::wheel_model>},
    {"model", "lower_mm", set_lower},
    {"dealer", "description", set_text<&D::description>},
    {"dealer", "picture", set_text<&D::picture>},
    {"dealer", "thumb", set_text<&D::thumb>},
    {"dealer", "logo", set_text<&D::logo>},
    {"dealer", "for_sale", set_yes<&D::for_sale, false>},
    {"dealer", "picture_paint", ignore},
    {"arcade", "class", set_class},
    {"arcade", "race_variant", set_race_variant},
    {"arcade", "level", set_level},
    {"sound", "whine_order", set_float<&D::whine_order>},
    {"sound", "whine_level", set_float<&D::whine_level>},
    {"sound", "inverter_level", set_float<&D::inverter_level>},
    {"sound", "bank", set_text<&D::sound_bank>},
};

bool known_section(std::string_view lower) {
    return std::any_of(std::begin(kKeys), std::end(kKeys), [&](const Key& k) { return k.section == lower; });
}

// The key is the paint's name. "#FF8000" splits into 255, 128 and 0 and is stored as 1.0, about
// 0.502 and 0.0.
bool add_paint(Reader& r, ModCarDef& d) {
    std::string_view hex = r.value;
    if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
    std::uint32_t rgb = 0;
    const auto [at, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), rgb, 16);
    // Both tests are needed: from_chars alone would read FF80ZZ as FF80, and the length test
    // refuses short forms such as #F80.
    if (hex.size() != 6 || ec != std::errc() || at != hex.data() + hex.size())
        return r.fail("[paints] " + std::string(r.key) + ": want #RRGGBB, got '" + std::string(r.value) + "'");
    d.paints.push_back({std::string(r.key), static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                        static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f});
    return true;
}

// The key carries the offset and, after a colon, the width; without a colon the width is u8. Key
// "0x1C:u16" with value 300 becomes offset 28, kind 'h', value 300.
bool add_poke(Reader& r, ModCarDef& d, TableId table) {
    const std::string_view key = r.key_lower;
    const std::size_t colon = key.find(':');
    const std::string_view type = colon == std::string_view::npos ? "u8" : key.substr(colon + 1);
    const char kind = type == "u8" ? 'b' : type == "u16" ? 'h' : type == "u32" ? 'i' : type == "f32" ? 'f' : 0;
    const auto offset = number(key.substr(0, colon));
    const auto value = number(r.value);
    // A number that does not read is an error here, not the warning that num() gives, and an
    // unknown width leaves kind at 0 and fails too.
    if (!kind || !offset || !value)
        return r.fail("[" + std::string(r.section) + "] bad poke '" + std::string(r.key) + " = " + std::string(r.value) + "'");
    d.pokes.push_back({table, static_cast<std::uint64_t>(std::trunc(std::max(*offset, 0.0))), kind, *value});
    return true;
}

bool label_ok(std::string_view label) {
    if (label.empty() || label.size() > kModCarLabelLength) return false;
    return std::all_of(label.begin(), label.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Runs once, after the last section, because these rules join keys that may stand anywhere in the
// text. Missing power and torque figures are refused for electric cars alone; a combustion car
// passes without them.
bool final_checks(Reader& r, const ModCarDef& d) {
    if (!label_ok(d.label)) return r.fail("[car] label must be 1-40 characters of a-z, 0-9 and _");
    if (d.name.empty()) return r.fail("[car] name is required");
    if (d.donor.empty() && d.records.empty())
        return r.fail("[car] donor is required (a car on the disc to borrow unlisted parts from)");
    if (d.electric) {
        // A curve replaces torque_nm and power_kw, but max_rpm must still be given.
        if (!d.curve.empty() && !d.max_rpm) return r.fail("[powertrain] electric: max_rpm is required");
        if (d.curve.empty() && !(d.torque_nm && d.power_kw && d.max_rpm))
            return r.fail("[powertrain] electric: give torque_nm, power_kw and max_rpm (or a curve and max_rpm)");
        if (d.gears.size() > 1)
            return r.fail("[drivetrain] electric: one reduction ratio (gears = <ratio> or final_drive)");
        for (const auto& regen : {d.regen_g, d.regen_kw, d.regen_torque_nm})
            if (regen && !(*regen >= 0)) return r.fail("[powertrain] regen_g, regen_kw and regen_torque_nm: 0 or more");
    }
    if (d.max_rpm && !(*d.max_rpm <= kModCarMaxRpm)) return r.fail("[powertrain] max_rpm: at most 25500");
    return true;
}

// The result refers to one of the caller's strings, so these must outlive it. When all are empty
// it is the first of them, which is why the list itself may not be empty.
const std::string& first_set(std::initializer_list<const std::string*> texts) {
    for (const std::string* t : texts)
        if (!t->empty()) return *t;
    return **texts.begin();
}

} // namespace

std::optional<ModCarDef> parse_mod_car(std::string_view text, std::string* error, std::vector<std::string>* warnings) {
    const IniView doc = IniView::parse(text);
    ModCarDef def;
    // One Reader serves the whole text; section, key and value are set anew before each handler
    // call.
    Reader r{error, warnings, {}, {}, {}, {}};
    for (const IniView::Section& section : doc.sections) {
        r.section = section.name;
        const std::string name = to_lower(section.name);
        std::optional<TableId> raw;
        if (name.starts_with("raw.")) {
            raw = raw_table(std::string_view(name).substr(4));
            // An unknown raw table ends the reading even when its section has no entries, whereas
            // an unknown ordinary section just warns for each key in it.
            if (!raw) {
                r.fail("[" + std::string(section.name) + "]: unknown table");
                return std::nullopt;
            }
        }
        // The reference section counts as known so that its entries are passed over without a
        // warning.
        const bool known = raw || name == "paints" || name == "reference" || known_section(name);
        for (const auto& [key, value] : section.entries) {
            r.key = key;
            r.key_lower = to_lower(key);
            r.value = cut_comment(value);
            bool ok = true;
            if (raw) ok = add_poke(r, def, *raw);
            else if (name == "paints") ok = add_paint(r, def);
            else if (name == "reference") continue;
            else if (!known) r.unknown_key();
            else {
                const auto it = std::find_if(std::begin(kKeys), std::end(kKeys),
                                             [&](const Key& k) { return k.section == name && k.key == r.key_lower; });
                if (it == std::end(kKeys)) r.unknown_key();
                else ok = it->handler(r, def);
            }
            // The half-filled definition is dropped, so a caller gets a checked one or nothing.
            if (!ok) return std::nullopt;
        }
    }
    if (!final_checks(r, def)) return std::nullopt;
    return def;
}

// Spaces go and letters are raised first, so "255/35 zr 19" becomes "255/35ZR19". It is then cut
// at the slash and the R into 255, "35Z" less its Z, and 19; the result holds 51, 7 and 19.
std::optional<ModCarDef::TireSize> parse_tire_size(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (c != ' ') s.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    const std::size_t slash = s.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::size_t r = s.find('R', slash);
    if (r == std::string::npos) return std::nullopt;
    const std::string_view view = s;
    std::string_view aspect_text = view.substr(slash + 1, r - slash - 1);
    if (!aspect_text.empty() && aspect_text.back() == 'Z') aspect_text.remove_suffix(1);
    const auto width = number(view.substr(0, slash));
    const auto aspect = number(aspect_text);
    const auto rim = number(view.substr(r + 1));
    if (!width || !aspect || !rim) return std::nullopt;
    // Fractions are cut before the range test, so a width of 255.9 counts as 255.
    const auto w = static_cast<std::int64_t>(std::trunc(*width));
    const auto a = static_cast<std::int64_t>(std::trunc(*aspect));
    const auto d = static_cast<std::int64_t>(std::trunc(*rim));
    // Multiples of 5 make the divisions below exact, and 1275 / 5 = 255 is the most a byte can
    // hold.
    if (w % 5 != 0 || w < 100 || w > 1275 || a % 5 != 0 || a < 5 || a > 100 || d < 10 || d > 30) return std::nullopt;
    return ModCarDef::TireSize{static_cast<std::uint8_t>(w / 5), static_cast<std::uint8_t>(a / 5),
                               static_cast<std::uint8_t>(d)};
}

std::vector<CurvePoint> electric_curve(float peak_torque_nm, float power_kw, float max_rpm, float base_rpm) {
    const float t = peak_torque_nm, p = power_kw, m = max_rpm;
    std::vector<CurvePoint> out;
    // Written as "not above 0" so that NaN is refused too.
    if (!(t > 0) || !(p > 0) || !(m > 0)) return out;
    float b = base_rpm;
    // The speed at which peak torque reaches full power; 9.549296 is 60 / (2 * pi), which turns
    // rad/s into rpm.
    if (!(b > 0)) b = (p * 1000.0f / t) * 9.549296f;
    // The cap of 0.9 leaves a falling part above the knee. A base below 1000 is raised to 1000
    // without that cap; if the maximum is lower still, the later candidates run downward and the
    // order test drops them.
    const float knee = b < 1000.0f ? 1000.0f : std::min(0.9f * m, b);
    float candidates[kModCarCurvePoints] = {0.0f, knee * 0.5f, knee};
    // The three points above and these 13 even steps fill the 16 places, the last one at the
    // maximum rpm.
    for (int i = 1; i <= 13; ++i) candidates[2 + i] = knee + ((m - knee) * static_cast<float>(i)) / 13.0f;
    out.reserve(kModCarCurvePoints);
    float last = -1.0f;
    for (const float c : candidates) {
        // Rounding to hundreds can make neighbours equal when the range is short. The test below
        // keeps the rpm strictly rising, so fewer than 16 points may come out; last starts at -1
        // to let 0 through.
        const float h = std::round(c / 100.0f) * 100.0f;
        if (!(h > last)) continue;
        last = h;
        float torque = t;
        if (h > knee) {
            float f = 1.0f;
            // The factor falls in a straight line from 1 at 0.8 of the maximum to 0.85 at the
            // maximum itself: with 16000 rpm, 1 - 0.15 * 3200 / 3200.
            if (h > 0.8f * m) f = 1.0f + (std::fma(m, -0.8f, h) * -0.15f) / (0.2f * m);
            // Torque is power divided by angular speed. The min holds it at the peak where a low
            // base rpm puts the knee below the speed at which power becomes the limit.
            torque = std::min(t, (p * 1000.0f) * f / (h / 9.549296f));
        }
        out.push_back({h, torque});
    }
    return out;
}

// A missing model borrows from the others. Each time of day tries its own text, then race and
// file, then the other times, and the menu last. With only day and menu set, eve and night take
// day.
ModelFiles resolve_model_files(const ModCarDef& d) {
    ModelFiles out;
    out.menu = first_set({&d.model_menu, &d.model_file, &d.model_race, &d.model_day, &d.model_eve, &d.model_night});
    const auto race = [&](const std::string& own) {
        return first_set({&own, &d.model_race, &d.model_file, &d.model_day, &d.model_eve, &d.model_night, &d.model_menu});
    };
    out.day = race(d.model_day);
    out.eve = race(d.model_eve);
    out.night = race(d.model_night);
    return out;
}

// The wheel model is not part of this list. A linear search for repeats is enough for six texts.
std::vector<std::string> model_files_of(const ModCarDef& d) {
    std::vector<std::string> out;
    for (const std::string* t : {&d.model_file, &d.model_menu, &d.model_race, &d.model_day, &d.model_eve, &d.model_night})
        if (!t->empty() && std::find(out.begin(), out.end(), *t) == out.end()) out.push_back(*t);
    return out;
}

} // namespace torv::data
