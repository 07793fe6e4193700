/*
 * Builds the catalogue's list of cars from the disc's database, with names, makers, prices and
 * figures ready to show. The constructor opens a Database of its own and, unless `forelap` is set,
 * then starts a SaveEditor and works from that editor's Database instead. `db()` hides which of
 * the two is in use, and `text()` needs the editor to find the menus' texts. `read_cars` comes
 * last, because it relies on the names, the power factor and the editor set up before it.
 */
#include "game/menu_catalogue/car_database.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "engine/base/log.h"
#include "game/program/name_lists.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/native_helpers.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

namespace kelv::menu {

namespace {

// Japanese, Korean and Chinese tables hold names the catalogue's fonts cannot draw.
std::string latin_language(const std::string& code) {
    std::string name = database_language(code.size() == 2 ? code : std::string());
    if (name == "japanese" || name == "korean" || name == "big5") name = "american";
    return name;
}

std::string upper_first(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace

CarDatabase::CarDatabase(Reader reader, RuntimeConfig config) : config_(std::move(config)) {
    own_db = std::make_unique<Database>();
    own_db->loaded = true;
    own_db->language = latin_language(config_.language);
    try {
        const ListFolder list = config_.list_folder;
        // Passes folders on with a trailing slash, so "specdb" is listed as "specdb/". Without a
        // list function each folder counts as empty.
        const auto lister = [list](const std::string& folder) -> std::vector<std::string> {
            if (!list) return {};
            return list(folder.ends_with('/') ? folder : folder + '/');
        };
        own_db->db = std::make_unique<db::SpecDb>(reader, lister, own_db->language, own_db->mod_builders);
    } catch (const std::exception& e) {
        // `own_db` itself stays, holding no SpecDb, so `db()` still has an object to return; the
        // car list remains empty and `error` tells the user why.
        own_db->db.reset();
        torv::log_message(torv::LogLevel::Warn, "Car catalogue: %s", e.what());
        error = "This disc has no car database (its specdb folder), so there are no cars to list.";
        return;
    }
    Database& d = *own_db;
    d.cars = d.db->cars();
    for (std::size_t i = 0; i < d.cars.size(); ++i) {
        d.car_index.insert_or_assign(d.cars[i].label, i);
        // These names are kept apart from `own_db` because they outlive it: `read_cars` prefers
        // them to the names in the editor's Database, which may be in a language the fonts cannot
        // draw.
        names.insert_or_assign(d.cars[i].label, d.cars[i].name);
    }
    d.courses = d.db->courses();
    // Unlike a missing car database, a failure here is only logged, and construction goes on
    // without the program's tables.
    try {
        if (const auto image = config_.image()) {
            d.tables = ProgramTables::find(image->memory, image->load);
            d.program = sim::Program::from_core(image);
        }
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Car database: the program's tables were not read: %s", e.what());
    }
    forelap = d.db->forelap();
    GameState state;
    state.option_defaults(config_.region);
    // The editor is started on a fresh state with the region's defaults, and the units below are
    // then taken from the state it ends up with. With `forelap` set they come straight from the
    // defaults.
    if (!forelap) {
        editor = std::make_unique<SaveEditor>(reader, config_);
        GameState fresh;
        fresh.option_defaults(config_.region);
        editor->start(fresh);
        state = editor->state();
        // From here `db()` answers with the editor's Database. The reference `d` above points into
        // the released one and must not be used any more.
        own_db.reset();
    }
    std::tie(power_factor, power_unit) = state.power_unit();
    std::tie(torque_factor, torque_unit) = state.torque_unit();
    read_cars();
}

CarDatabase::~CarDatabase() = default;

Database& CarDatabase::db() {
    if (!editor) return *own_db;
    GameNatives& natives = editor->natives();
    // Called for its effect of opening the database when needed; the result is dropped, and
    // `read_cars` checks `d.db` for itself.
    natives.database->get(natives.config);
    return *natives.database;
}

// Without an editor the key comes back unchanged, which `read_cars` takes as a sign that there is
// no text.
std::string CarDatabase::text(const std::string& module, const std::string& page, const std::string& key) {
    return editor ? one_line(editor->text(module, page, key)) : key;
}

const CarDatabase::Car* CarDatabase::car(std::string_view label) const {
    for (const Car& c : cars)
        if (c.label == label) return &c;
    return nullptr;
}

// Zero and negative amounts count as no price and show as dashes.
std::string CarDatabase::credits(std::int64_t amount) {
    return amount <= 0 ? std::string("Cr. --") : "Cr. " + money_text(amount);
}

std::string CarDatabase::country_name(const std::string& code) {
    static constexpr std::pair<std::string_view, const char*> kCountries[] = {
        {"JP", "Japan"},   {"US", "USA"},         {"GB", "UK"},      {"UK", "UK"},    {"DE", "Germany"},
        {"FR", "France"},  {"IT", "Italy"},       {"ES", "Spain"},   {"SE", "Sweden"}, {"NL", "Netherlands"},
        {"BE", "Belgium"}, {"KR", "Korea"},       {"AU", "Australia"}, {"AT", "Austria"}, {"ZTV", "--"}};
    for (const auto& [known, name] : kCountries)
        if (code == known) return name;
    // An unlisted code is shown as it is.
    return code;
}

// Decodes UTF-8 and accepts code points below U+0250, general punctuation (U+2000 to U+206F) and
// the euro sign. The bytes E2 82 AC give 0x20AC and pass; E3 83 88 give 0x30C8, a katakana letter,
// and the text is refused.
bool CarDatabase::drawable(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        std::uint32_t point = lead;
        if (lead >= 0xF0) {
            length = 4;
            point = lead & 0x07u;
        } else if (lead >= 0xE0) {
            length = 3;
            point = lead & 0x0Fu;
        } else if (lead >= 0xC0) {
            length = 2;
            point = lead & 0x1Fu;
        }
        // The second bound keeps a sequence cut off at the end of the text from being read past
        // it.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        if (length > 1 && point >= 0x250 && point != 0x20AC && (point < 0x2000 || point > 0x206F)) return false;
        i += length;
    }
    return true;
}

std::string CarDatabase::one_line(std::string_view text) { return menu::one_line(text); }

// Replaces characters from Japanese text with plain ones: stars become an asterisk, both katakana
// middle dots the Latin one, the wide space a normal space, and full-width forms their ASCII
// counterparts. Other bytes are copied one by one, so an unmapped sequence passes through whole. A
// name left empty falls back to the label.
std::string CarDatabase::clean_name(std::string_view raw, const std::string& label) {
    std::string out;
    out.reserve(raw.size());
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(raw[i]); };
    for (std::size_t i = 0; i < raw.size();) {
        const unsigned char b = at(i);
        if ((b == 0xE2 || b == 0xE3 || b == 0xEF) && i + 2 < raw.size()) {
            const unsigned char b1 = at(i + 1);
            const unsigned char b2 = at(i + 2);
            const char* mapped = nullptr;
            // The second element stays zero, as the text is appended as a C string.
            char ascii[2] = {0, 0};
            if (b == 0xE2 && b1 == 0x98 && (b2 == 0x85 || b2 == 0x86))
                mapped = "*";
            else if ((b == 0xE3 && b1 == 0x83 && b2 == 0xBB) || (b == 0xEF && b1 == 0xBD && b2 == 0xA5))
                mapped = "\xC2\xB7";
            else if (b == 0xE3 && b1 == 0x80 && b2 == 0x80)
                mapped = " ";
            else if (b == 0xEF && ((b1 == 0xBC && b2 >= 0x81 && b2 <= 0xBF) || (b1 == 0xBD && b2 >= 0x80 && b2 <= 0x9E))) {
                // Full-width forms lie 0xFEE0 above ASCII: EF BC A1 decodes to 0xFF21, which gives
                // 0x41, the letter A.
                const std::uint32_t point = 0xF000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
                ascii[0] = static_cast<char>(point - 0xFEE0u);
                mapped = ascii;
            }
            if (mapped) {
                out += mapped;
                i += 3;
                continue;
            }
        }
        out.push_back(static_cast<char>(b));
        ++i;
    }
    out = one_line(out);
    if (out.empty()) out = label;
    std::replace(out.begin(), out.end(), '`', '\'');
    return out;
}

// Finds the words a maker's car names all start with. "Red Fox 10" and "Red Fox 12" share "Red Fox
// 1", which is cut back at its last space to "Red Fox". Fewer than two names, or no whole word in
// common, give an empty result.
std::string CarDatabase::common_maker(const std::vector<std::string>& names) {
    if (names.size() < 2) return {};
    const std::string& first = names[0];
    std::size_t length = first.size();
    for (std::size_t k = 1; k < names.size(); ++k) {
        const std::string& other = names[k];
        std::size_t n = 0;
        while (n < length && n < other.size() && other[n] == first[n]) ++n;
        length = n;
    }
    std::string common = first.substr(0, length);
    if (common.size() < first.size()) {
        const auto space = common.rfind(' ');
        if (space != std::string::npos) return common.substr(0, space);
        return {};
    }
    // Here the whole first name starts every other one, so it may be a car's name and not a
    // maker's. It is accepted only with a space in it: "Red Fox" passes, "Fox" does not.
    if (!common.empty() && common.find(' ') != std::string::npos) return common;
    return {};
}

void CarDatabase::read_cars() {
    cars.clear();
    Database& d = db();
    if (!d.db) return;
    struct Remembered {
        int tuner;
        std::size_t position;
    };
    std::vector<Remembered> remembered;
    for (const db::CarEntry& entry : d.cars) {
        Car c;
        c.label = entry.label;
        std::string raw;
        if (const auto it = names.find(entry.label); it != names.end() && !it->second.empty())
            raw = it->second;
        else if (!entry.name.empty())
            raw = entry.name;
        else
            raw = entry.label;
        c.name = clean_name(raw, entry.label);
        // Byte 18 is the last one read below, so a shorter row is ignored. Such a car keeps its
        // default figures and takes no part in the maker grouping.
        if (const auto row = d.row("GENERIC_CAR", entry.label); row && row->size() >= 19) {
            const torv::ByteView r(*row);
            c.price = r.u32(8);
            c.year = static_cast<std::int16_t>(r.u16(12));
            const int country = r.u8(14);
            const int tuner = r.u8(16);
            c.category = r.u8(17) % 100;
            c.sold = (r.u8(18) & 1) == 0;
            // `cars.size()` is the index this car gets from the push_back at the end of the loop,
            // so nothing may skip that push in between.
            remembered.push_back({tuner, cars.size()});
            if (const auto t = d.tables.tuners.find(tuner); t != d.tables.tuners.end()) {
                const std::string maker = text("NationRoot", "TunerName", t->second);
                if (maker != t->second && drawable(maker)) c.maker = maker;
            }
            if (const auto n = d.tables.countries.find(country); n != d.tables.countries.end())
                c.country = country_name(n->second);
        }
        const Database::Spec& spec = d.spec(entry.label);
        if (spec.valid && shown_speed(spec.power_text)) c.power = catalogue_power(spec, power_factor);
        c.weight = spec.mass;
        c.drivetrain = drivetrain_name(spec.drivetrain);
        cars.push_back(std::move(c));
    }
    // Without an editor no maker text was found above, and none is guessed either: the makers stay
    // empty.
    if (forelap) return;
    // Brings cars of one tuner number together. The sort is stable, so the names in a group keep
    // the database's order.
    std::stable_sort(remembered.begin(), remembered.end(),
                     [](const Remembered& a, const Remembered& b) { return a.tuner < b.tuner; });
    for (std::size_t g = 0; g < remembered.size();) {
        std::size_t end = g;
        while (end < remembered.size() && remembered[end].tuner == remembered[g].tuner) ++end;
        // Checking the first car is enough, because the maker text depends only on the tuner
        // number the group shares.
        if (cars[remembered[g].position].maker.empty()) {
            std::vector<std::string> group_names;
            for (std::size_t k = g; k < end; ++k) group_names.push_back(cars[remembered[k].position].name);
            std::string maker = common_maker(group_names);
            if (maker.empty()) {
                const auto t = d.tables.tuners.find(remembered[g].tuner);
                maker = upper_first(t != d.tables.tuners.end() ? t->second : "--");
                // A lone car has no other name to compare with, so its first word serves as the
                // maker: "Fox GT" gives "Fox". A name without a space keeps the capitalised key,
                // or dashes when the number has none.
                if (end - g == 1)
                    if (const auto space = group_names[0].find(' '); space != std::string::npos)
                        maker = group_names[0].substr(0, space);
            }
            for (std::size_t k = g; k < end; ++k) cars[remembered[k].position].maker = maker;
        }
        g = end;
    }
}

} // namespace kelv::menu
