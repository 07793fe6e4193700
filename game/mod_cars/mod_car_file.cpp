/*
 * Reads a mod car's ini text into a ModCarDef, one pair at a time, and refuses the text at the
 * first error. parse_mod_car walks the sections in file order and hands the pairs to a CarReading,
 * which gathers the record, the error and the warnings; raw sections become byte pokes, the others
 * go to a handler chosen by section. A handler returns false to stop the reading and true to go
 * on, even after a warning. Checks that need the whole record, such as paints without a body file,
 * run after the last section.
 */
#include "game/mod_cars/mod_car_file.h"

#include "engine/base/ini.h"
#include "engine/base/saturate.h"
#include "engine/base/text.h"
#include "game/mod_cars/mod_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kelv::db {
namespace {

// The four count and length limits are also written out as digits in the error messages below, so
// a changed constant needs its message changed too.
constexpr std::size_t kMaxLabel = 40;
constexpr std::size_t kMaxCurve = 24;
constexpr std::size_t kMaxGears = 11;
constexpr std::size_t kMaxPaints = 64;
// Bounds hexadecimal as well as decimal: 0x3B9ACA00 (1000000000) is the largest that reads, and
// 0xFFFFFFFF is refused even for a u32 poke.
constexpr double kMaxNumber = 1e9;

// The car's own tables a raw section may name.
constexpr const char* kRawTables[] = {"BRAKE",  "SUSPENSION", "CHASSIS",   "RACINGMODIFY", "DRIVETRAIN",
                                      "GEAR",   "ENGINE",     "FRONTTIRE", "REARTIRE"};

// Decimal, or "0x" hexadecimal of at least one digit; the whole text, finite, |x| <= 1e9.
std::optional<double> number(std::string_view text) {
    text = torv::trim(text);
    if (text.empty()) return std::nullopt;
    // strtod and strtoull need a terminated string, which a view does not promise.
    const std::string copy(text);
    const char* begin = copy.c_str();
    char* end = nullptr;
    double value = 0;
    errno = 0;
    // A bare "0x" is too short for this branch and goes to strtod, which stops at the x; the end
    // check then refuses it.
    if (copy.size() >= 3 && copy[0] == '0' && (copy[1] == 'x' || copy[1] == 'X'))
        value = static_cast<double>(std::strtoull(begin, &end, 16));
    else
        value = std::strtod(begin, &end);
    // Both parsers stop at the first character they cannot use, so an `end` short of the text's
    // end means trailing characters, as in "12kg". strtod also accepts "inf" and "nan", which the
    // finite test refuses; an overflowing hexadecimal comes back as the largest value and fails
    // the magnitude test.
    if (end != begin + copy.size() || !std::isfinite(value) || std::fabs(value) > kMaxNumber) return std::nullopt;
    return value;
}

void lower_in_place(std::string& text) {
    for (char& c : text) c = torv::to_lower(c);
}

// A switch is on unless it is one of these four words, so an empty value or a slip such as "flase"
// counts as yes.
bool yes(std::string_view value) {
    const std::string v = torv::to_lower(value);
    return !(v == "0" || v == "no" || v == "off" || v == "false");
}

constexpr bool word_break(char c) { return c == ' ' || c == '\t' || c == ','; }

// The next word of text at or after `at`, which moves past it; empty when none is left.
std::string_view next_word(std::string_view text, std::size_t& at) {
    std::size_t i = at;
    while (i < text.size() && word_break(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !word_break(text[i])) ++i;
    at = i;
    // At the end of the text `start` equals `i`, and the empty view is the end mark each_word
    // tests for; a real word has at least one character.
    return text.substr(start, i - start);
}

// The value's words: split at blanks, tabs and commas, empty pieces dropped, in order; `fn`
// returns false to stop.
template <typename Fn>
bool each_word(std::string_view value, Fn&& fn) {
    // A value without words gives true with `fn` never called; false means that `fn` stopped the
    // walk.
    std::size_t at = 0;
    for (std::string_view word = next_word(value, at); !word.empty(); word = next_word(value, at))
        if (!fn(word)) return false;
    return true;
}

// The leading '#' is optional, but exactly six hexadecimal digits must follow. "#1A2B3C" is
// shifted in four bits a digit to 0x1A2B3C, and the casts keep the low byte of each shift, giving
// 0x1A, 0x2B and 0x3C.
std::optional<ModCarDef::Paint> paint(std::string_view name, std::string_view value) {
    if (value.starts_with('#')) value.remove_prefix(1);
    if (value.size() != 6) return std::nullopt;
    std::uint32_t rgb = 0;
    for (char c : value) {
        const int digit = torv::hex_digit(c);
        if (digit < 0) return std::nullopt;
        rgb = rgb << 4 | static_cast<std::uint32_t>(digit);
    }
    return ModCarDef::Paint{std::string(name), static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                            static_cast<std::uint8_t>(rgb)};
}

// What a named section is read as, decided once from its lower-cased name.
enum class SectionKind { Car, Body, Powertrain, Drivetrain, Tires, Model, Paints, Dealer, Opponent, Ignored, Unknown };

// Ignored sections are known but have no effect, so their keys draw no warning, whereas those of
// an Unknown section do. A raw section also comes out Unknown here, but parse_mod_car sends it to
// `raw` without looking at the kind.
SectionKind kind_of(std::string_view lower) {
    static constexpr std::pair<std::string_view, SectionKind> kKinds[] = {
        {"car", SectionKind::Car},       {"body", SectionKind::Body},         {"powertrain", SectionKind::Powertrain},
        {"drivetrain", SectionKind::Drivetrain}, {"tires", SectionKind::Tires}, {"model", SectionKind::Model},
        {"paints", SectionKind::Paints}, {"dealer", SectionKind::Dealer},     {"opponent", SectionKind::Opponent},
        {"sound", SectionKind::Ignored}, {"arcade", SectionKind::Ignored},    {"reference", SectionKind::Ignored},
    };
    for (const auto& [name, kind] : kKinds)
        if (lower == name) return kind;
    return SectionKind::Unknown;
}

// The reading of one file: the record, the first error, the warnings.
class CarReading {
public:
    explicit CarReading(std::vector<std::string>* warnings) : warnings_(warnings) {}

    // Filled while the pairs are read, so after an error it is half done; parse_mod_car hands it
    // out only on success.
    ModCarDef def;
    std::string error;

    // Writes straight to the caller's list, so warnings given before an error stay there when the
    // reading fails.
    void warn(std::string text) {
        if (warnings_) warnings_->push_back(std::move(text));
    }

    // One pair of a named section; false after an error.
    bool pair(const std::string& section, SectionKind kind, const std::string& key, std::string_view raw_key,
              std::string_view value) {
        // The pair is kept in members so that the handlers and read_number can use it in messages.
        // section_ and key_ point at the caller's strings and are meant for this call alone; `raw`
        // does not set them, so it must not use `unknown` or `read_number`.
        section_ = &section;
        key_ = &key;
        raw_key_ = raw_key;
        value_ = value;
        switch (kind) {
        case SectionKind::Car: return car(key);
        case SectionKind::Body: return body(key);
        case SectionKind::Powertrain: return powertrain(key);
        case SectionKind::Drivetrain: return drivetrain(key);
        case SectionKind::Tires: return tires(key);
        case SectionKind::Model: return model(key);
        case SectionKind::Paints: return paints(raw_key);
        case SectionKind::Dealer: return dealer(key);
        case SectionKind::Opponent:
            if (key != "races") return unknown();
            // Several races lines add up instead of replacing one another.
            each_word(value, [&](std::string_view w) {
                lower_in_place(def.races.emplace_back(w));
                return true;
            });
            return true;
        case SectionKind::Ignored: return true;
        case SectionKind::Unknown: break;
        }
        return unknown();
    }

    // The table of a raw section's name; false after an error.
    bool raw_table(const std::string& section, std::string& table) {
        // Skips the four characters of "raw.", a prefix the caller has tested without regard to
        // case: "Raw.Engine" gives ENGINE.
        table = to_upper_ascii(std::string_view(section).substr(4));
        for (const char* t : kRawTables)
            if (table == t) return true;
        return fail("[" + section +
                    "]: not a table of the car's own rows (BRAKE, SUSPENSION, CHASSIS, RACINGMODIFY, DRIVETRAIN, "
                    "GEAR, ENGINE, FRONTTIRE, REARTIRE)");
    }

    // The key is an offset with an optional type: "0x10:u16" gives offset 16 and code 'h', and
    // "16" alone a u8 at the same place. Unlike a bad number in a named section, a bad offset,
    // type or value here ends the reading. The offset is not compared with a row's size, as no row
    // is at hand.
    bool raw(const std::string& section, const std::string& table, std::string_view raw_key, std::string_view value) {
        const std::string key = torv::to_lower(raw_key);
        const std::size_t colon = key.find(':');
        const std::string type = colon == std::string::npos ? "u8" : key.substr(colon + 1);
        const char code = type == "u8" ? 'b' : type == "u16" ? 'h' : type == "u32" ? 'i' : type == "f32" ? 'f' : 0;
        const auto offset = number(std::string_view(key).substr(0, colon));
        const auto amount = number(value);
        if (!code || !offset || *offset < 0 || !amount)
            return fail("[" + section + "] bad value '" + std::string(raw_key) + " = " + std::string(value) + "'");
        def.pokes.push_back({table, torv::saturate_cast<std::uint64_t>(*offset), code, *amount});
        return true;
    }

private:
    std::vector<std::string>* warnings_;
    const std::string* section_ = nullptr;
    const std::string* key_ = nullptr;
    std::string_view raw_key_;
    std::string_view value_;

    // Returns false so that a handler can set the error and stop the reading in one statement.
    bool fail(std::string text) {
        error = std::move(text);
        return false;
    }
    // Returns true: an unknown key costs a warning, not the car.
    bool unknown() {
        warn("[" + *section_ + "] unknown key '" + std::string(raw_key_) + "'");
        return true;
    }
    std::optional<double> read_number() {
        auto n = number(value_);
        if (!n) warn("[" + *section_ + "] " + *key_ + ": not a number: " + std::string(value_));
        return n;
    }
    // The field is assigned only when the number reads, so a bad line keeps the value of an
    // earlier good one, or leaves the optional empty, which means "not given".
    template <typename T>
    void whole(std::optional<T>& field) {
        if (auto n = read_number()) field = torv::saturate_round<T>(*n);
    }
    // `factor` brings other units to the field's own: power_hp = 100 stores 74.57 kW and
    // torque_lbft = 100 stores 135.582 Nm.
    void real(std::optional<float>& field, double factor = 1) {
        if (auto n = read_number()) field = static_cast<float>(*n * factor);
    }

    bool car(const std::string& key) {
        // Paired by index with `names`: a new text key needs its entry at the same place in both
        // arrays.
        std::string ModCarDef::*texts[] = {&ModCarDef::label,   &ModCarDef::name,    &ModCarDef::maker,
                                           &ModCarDef::donor,   &ModCarDef::model,   &ModCarDef::records,
                                           &ModCarDef::model_name};
        const char* names[] = {"label", "name", "maker", "donor", "model", "records", "model_name"};
        for (std::size_t i = 0; i < std::size(names); ++i)
            if (key == names[i]) {
                def.*texts[i] = value_;
                return true;
            }
        // The last test of this chain lets driver_side pass as a known key, without a warning and
        // without storing it.
        if (key == "year") whole(def.year);
        else if (key == "price") {
            // A negative price becomes 0 before the cast to an unsigned type.
            if (auto n = read_number()) def.price = *n < 0 ? 0u : torv::saturate_cast<std::uint32_t>(*n);
        } else if (key == "category") return category();
        else if (key == "fit_body") def.fit_body = yes(value_);
        else if (key != "driver_side") return unknown();
        return true;
    }

    bool category() {
        // Stored as 0 to 3. Rally passes with a warning and leaves the field as it was, while a
        // word not listed here ends the reading.
        const std::string v = torv::to_lower(value_);
        if (v == "normal" || v == "production") def.category = 0;
        else if (v == "racing" || v == "race") def.category = 1;
        else if (v == "tuning") def.category = 2;
        else if (v == "concept") def.category = 3;
        else if (v == "rally") warn("[car] category: this game has no rally category; the donor's is kept");
        else return fail("[car] category is normal, racing, tuning or concept, not '" + std::string(value_) + "'");
        return true;
    }

    bool body(const std::string& key) {
        // Paired by index with `names`, as in `car`; the order of both arrays must stay the same.
        std::optional<std::uint16_t> ModCarDef::*sizes[] = {
            &ModCarDef::weight_kg,      &ModCarDef::length_mm,     &ModCarDef::width_mm,      &ModCarDef::height_mm,
            &ModCarDef::wheelbase_mm,   &ModCarDef::front_track_mm, &ModCarDef::rear_track_mm, &ModCarDef::ride_height_mm};
        const char* names[] = {"weight_kg",    "length_mm",      "width_mm",      "height_mm",
                               "wheelbase_mm", "front_track_mm", "rear_track_mm", "ride_height_mm"};
        for (std::size_t i = 0; i < std::size(names); ++i)
            if (key == names[i]) {
                whole(def.*sizes[i]);
                return true;
            }
        if (key == "front_weight_pct") whole(def.front_weight_pct);
        else if (key == "cd") real(def.cd);
        else if (key == "frontal_area_m2") real(def.frontal_area_m2);
        else if (key == "scale_suspension") def.scale_suspension = yes(value_);
        else if (key == "scale_brakes") def.scale_brakes = yes(value_);
        else return unknown();
        return true;
    }

    // power_kw, power_hp and power_ps fill one field, and so do the two torque keys, so the last
    // readable one in the file wins. The keys tested at the end of the chain are accepted without
    // effect.
    bool powertrain(const std::string& key) {
        if (key == "type") {
            const std::string v = torv::to_lower(value_);
            if (v == "engine" || v == "combustion") def.electric = false;
            else if (v == "electric") def.electric = true;
            else return fail("[powertrain] type is electric or engine");
        } else if (key == "power_kw") real(def.power_kw);
        else if (key == "power_hp") real(def.power_kw, 0.7457);
        else if (key == "power_ps") real(def.power_kw, 0.73549875);
        else if (key == "rated_kw") real(def.rated_kw);
        else if (key == "torque_nm") real(def.torque_nm);
        else if (key == "torque_lbft") real(def.torque_nm, 1.35582);
        else if (key == "max_rpm") real(def.max_rpm);
        else if (key == "idle_rpm") real(def.idle_rpm);
        else if (key == "output_pct") whole(def.output_pct);
        else if (key == "sound_id") whole(def.sound_id);
        else if (key == "layout") def.layout = value_;
        else if (key == "aspiration") def.aspiration = value_;
        else if (key == "displacement") def.displacement = value_;
        else if (key == "curve") return curve();
        else if (key != "base_rpm" && key != "regen_g" && key != "regen_kw" && key != "regen_torque_nm" &&
                 key != "motor_inertia")
            return unknown();
        return true;
    }

    bool curve() {
        // Points are appended, so several curve lines build one curve in the order written;
        // nothing is sorted here. A word without a colon leaves both optionals empty and is
        // refused just as a negative figure is.
        const bool read = each_word(value_, [&](std::string_view word) {
            const std::size_t colon = word.find(':');
            std::optional<double> rpm, nm;
            if (colon != std::string_view::npos) {
                rpm = number(word.substr(0, colon));
                nm = number(word.substr(colon + 1));
            }
            if (!rpm || !nm || *rpm < 0 || *nm < 0) return fail("[powertrain] curve: bad point '" + std::string(word) + "' (rpm:Nm)");
            def.curve.emplace_back(static_cast<float>(*rpm), static_cast<float>(*nm));
            return true;
        });
        // The lambda has set the error already.
        if (!read) return false;
        // Counts the points of earlier curve lines too: a line of 16 and then one of 10 make 26
        // and fail.
        if (def.curve.size() > kMaxCurve) return fail("[powertrain] curve: at most 24 points");
        return true;
    }

    bool drivetrain(const std::string& key) {
        if (key == "drive") {
            const std::string v = torv::to_lower(value_);
            // The numbers stored are 0 FR, 1 FF, 2 AWD, 3 MR and 4 RR, which is not the order of
            // the error message.
            if (v == "fr") def.drive = 0;
            else if (v == "ff") def.drive = 1;
            else if (v == "awd" || v == "4wd") def.drive = 2;
            else if (v == "mr") def.drive = 3;
            else if (v == "rr") def.drive = 4;
            else return fail("[drivetrain] drive is FF, FR, MR, RR or AWD");
        } else if (key == "front_torque_pct") whole(def.front_torque_pct);
        else if (key == "gears") {
            // Unlike `curve`, a gears line starts over, so a line without ratios leaves the list
            // empty.
            def.gears.clear();
            const bool read = each_word(value_, [&](std::string_view word) {
                const auto ratio = number(word);
                if (!ratio || !(*ratio > 0) || *ratio > 65) return fail("[drivetrain] gears: bad ratio '" + std::string(word) + "'");
                def.gears.push_back(static_cast<float>(*ratio));
                return true;
            });
            if (!read) return false;
            if (def.gears.size() > kMaxGears) return fail("[drivetrain] gears: at most 11");
        } else if (key == "final_drive") real(def.final_drive);
        else if (key == "reverse") real(def.reverse);
        else return unknown();
        return true;
    }

    bool tires(const std::string& key) {
        if (key == "grip_pct") {
            real(def.grip_pct);
            return true;
        }
        if (key != "size" && key != "front" && key != "rear") return unknown();
        // A size that does not parse ends the reading, whereas a bad grip_pct only warns.
        const auto size = parse_tire_size(value_);
        if (!size)
            return fail("[tires] " + key + ": bad size '" + std::string(value_) + "' (e.g. 255/35R21; width and aspect in fives)");
        // `size` passes both tests and sets both axles; `front` and `rear` set one. Lines apply in
        // file order, so a `size` after a `front` overwrites it.
        if (key != "rear") def.front_tire = size;
        if (key != "front") def.rear_tire = size;
        return true;
    }

    bool model(const std::string& key) {
        // The day, eve and night files take slots 0, 1 and 2 of model_times. parse_mod_car counts
        // these three, with file, menu and race, as a body of the mod's own, so a new file key
        // here belongs in that test as well.
        if (key == "file") def.model_file = value_;
        else if (key == "menu") def.model_menu = value_;
        else if (key == "race") def.model_race = value_;
        else if (key == "day") def.model_times[0] = value_;
        else if (key == "eve") def.model_times[1] = value_;
        else if (key == "night") def.model_times[2] = value_;
        else if (key == "wheel") def.wheel = value_;
        else if (key == "lower_mm") {
            if (auto n = read_number()) def.lower_mm = static_cast<float>(*n);
        } else return unknown();
        return true;
    }

    // Takes the key as written, since it becomes the paint's name and lower-casing would alter it.
    // A repeated name is added again, and the count is checked once the whole file is read.
    bool paints(std::string_view raw_key) {
        auto p = paint(raw_key, value_);
        if (!p) return fail("[paints] " + std::string(raw_key) + ": #RRGGBB, not '" + std::string(value_) + "'");
        def.paints.push_back(std::move(*p));
        return true;
    }

    // picture_paint is a known key that stores nothing, so it passes without a warning.
    bool dealer(const std::string& key) {
        if (key == "description") def.description = value_;
        else if (key == "picture") def.picture = value_;
        else if (key == "thumb") def.thumb = value_;
        else if (key == "logo") def.logo = value_;
        else if (key == "for_sale") def.for_sale = yes(value_);
        else if (key != "picture_paint") return unknown();
        return true;
    }
};

// The checks after the last section; empty when the record passes.
std::string final_error(const ModCarDef& def) {
    // The first failing check gives the message, so the order decides what the mod's author sees.
    // The numeric checks below apply to fields the file has set; an empty optional passes.
    if (!mod_name_ok(def.label, kMaxLabel)) return "[car] label is 1 to 40 characters of a-z, 0-9 and _";
    if (def.name.empty()) return "[car] name is needed";
    if (def.donor.empty()) return "[car] donor is needed (a car of the disc its other parts are taken from)";
    if (def.donor == def.label) return "[car] the donor is another car";
    if (def.max_rpm && !(*def.max_rpm >= 1000 && *def.max_rpm <= 25500)) return "[powertrain] max_rpm: 1000 to 25500";
    // Leaves a share of the weight on both axles: 0 and 100 are refused.
    if (def.front_weight_pct && (*def.front_weight_pct < 1 || *def.front_weight_pct > 99))
        return "[body] front_weight_pct: 1 to 99";
    if (def.weight_kg && *def.weight_kg < 100) return "[body] weight_kg: at least 100";
    return {};
}

} // namespace

std::optional<ModCarDef> parse_mod_car(std::string_view text, std::string* error, std::vector<std::string>* warnings) {
    const torv::IniView doc = torv::IniView::parse(text);
    CarReading reader(warnings);
    // Moves the error out of the reader, so it can serve only as the last step before returning.
    const auto failed = [&]() -> std::optional<ModCarDef> {
        if (error) *error = std::move(reader.error);
        return std::nullopt;
    };
    std::string key; // each entry's lower-cased key, one buffer for all
    for (const torv::IniView::Section& section : doc.sections) {
        const std::string name(section.name);
        const std::string lower = torv::to_lower(name);
        const bool raw = lower.starts_with("raw.");
        const SectionKind kind = kind_of(lower);
        std::string table;
        // Tested before the entries, so a raw section with a wrong table name is an error even
        // when it is empty.
        if (raw && !reader.raw_table(name, table)) return failed();
        for (const auto& [raw_key, raw_value] : section.entries) {
            const std::string_view value = mod_value(raw_value);
            bool ok = false;
            if (raw) {
                ok = reader.raw(name, table, raw_key, value);
            } else {
                // The lower-cased key picks the field; the key as written goes along for warnings
                // and paint names.
                lower_in_place(key.assign(raw_key));
                ok = reader.pair(name, kind, key, raw_key, value);
            }
            if (!ok) return failed();
        }
    }
    ModCarDef& def = reader.def;
    // Has to wait for the last section, because [paints] may stand before [model]. It also comes
    // before the count check, so 70 paints without a body file are dropped with a warning instead
    // of failing the car.
    if (!def.paints.empty() && def.model_file.empty() && def.model_menu.empty() && def.model_race.empty() &&
        def.model_times[0].empty() && def.model_times[1].empty() && def.model_times[2].empty()) {
        reader.warn("[paints]: only a body of the mod's own ([model]) takes them; the body car's paints are kept");
        def.paints.clear();
    }
    if (def.paints.size() > kMaxPaints) {
        reader.error = "[paints]: at most 64";
        return failed();
    }
    if (!def.wheel.empty()) reader.warn("[model] wheel: not in this game yet; the body car's wheels are kept");
    reader.error = final_error(def);
    if (!reader.error.empty()) return failed();
    // `def` is a member of `reader`, not a local, so a plain return would copy the whole record.
    return std::move(reader.def);
}

std::optional<TireCode> parse_tire_size(std::string_view text) {
    std::string s;
    for (char c : text)
        if (c != ' ') s += c;
    // With the spaces gone and the letters in capitals, "225/45 r 17" is handled as "225/45R17".
    s = to_upper_ascii(s);
    const std::size_t slash = s.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::size_t r = s.find('R', slash + 1);
    if (r == std::string::npos) return std::nullopt;
    std::string_view aspect_text = std::string_view(s).substr(slash + 1, r - slash - 1);
    // The text between the slash and the R is "40Z" in "245/40ZR18"; without the Z it reads as a
    // number.
    if (aspect_text.ends_with('Z')) aspect_text.remove_suffix(1);
    const auto width = number(std::string_view(s).substr(0, slash));
    const auto aspect = number(aspect_text);
    const auto rim = number(std::string_view(s).substr(r + 1));
    if (!width || !aspect || !rim) return std::nullopt;
    const auto fives = [](double v, double low, double high) {
        return v == std::floor(v) && v >= low && v <= high && std::fmod(v, 5) == 0;
    };
    // Both are stored divided by five in a byte, so a width of 1275 gives 255, the most that fits,
    // and a figure not in fives would lose its remainder.
    if (!fives(*width, 100, 1275) || !fives(*aspect, 5, 100)) return std::nullopt;
    // The rim is kept in tenths of an inch, so 17.5 becomes 175 and the upper limit of 255 again
    // fills the byte. Rounding comes before the range test, so the value tested is the value
    // stored.
    const double tenths = std::round(*rim * 10);
    if (tenths < 100 || tenths > 255) return std::nullopt;
    // "245/40ZR18" ends up as 49, 8 and 180.
    return TireCode{static_cast<std::uint8_t>(*width / 5), static_cast<std::uint8_t>(*aspect / 5),
                    static_cast<std::uint8_t>(tenths)};
}

} // namespace kelv::db
