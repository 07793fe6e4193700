/*
 * Turns the maker files of a mod listing into numbered maker records plus one status per file. The
 * parser works on text alone and knows nothing of the game; the listing reader around it opens the
 * files, checks each record against the game's tables and hands out numbers. Each new number is
 * worked out from the records accepted so far, so files are taken strictly in listing order.
 */
#include "game/mod_cars/mod_maker_file.h"

#include "engine/base/ini.h"
#include "engine/base/text.h"
#include "game/db/spec_db.h"
#include "game/mod_cars/mod_cars.h"
#include "game/mod_cars/mod_files.h"
#include "game/mod_cars/mod_text.h"

#include <algorithm>
#include <set>

namespace kelv::db {
namespace {

constexpr std::size_t kMaxKey = 30;
constexpr int kMaxNumber = 255;

// The country of a region name, or empty.
std::string region_country(const std::string& region) {
    static constexpr std::pair<const char*, const char*> kRegions[] = {
        {"jp", "JP"}, {"us", "US"}, {"gr", "DE"}, {"fr", "FR"}, {"it", "IT"}, {"uk", "GB"}, {"bel", "BE"}, {"aus", "AU"}};
    for (const auto& [name, country] : kRegions)
        if (region == name) return country;
    return {};
}

// Compares whole texts byte for byte, so a table entry with capitals does not match a lower-case
// maker key.
bool has_text(const std::map<int, std::string>& table, const std::string& text) {
    return std::any_of(table.begin(), table.end(), [&](const auto& entry) { return entry.second == text; });
}

// The next free number: above the game table's highest (1 when it is empty) and above every
// number the collection gave.
int next_number(const std::map<int, std::string>& table, const std::vector<ModMakerDef>& defs,
                std::int32_t ModMakerDef::*field) {
    // With a table ending at 40 and records numbered 41 and 42 the answer is 43. Gaps lower down
    // are not filled, and a record still at -1 adds 0 to the comparison, which changes nothing.
    int next = table.empty() ? 1 : table.rbegin()->first + 1;
    for (const ModMakerDef& d : defs) next = std::max(next, d.*field + 1);
    return next;
}

} // namespace

std::optional<ModMakerDef> parse_mod_maker(std::string_view text, const std::string& file_key, std::string* error,
                                           std::vector<std::string>* warnings) {
    const auto failed = [&](std::string message) -> std::optional<ModMakerDef> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    const auto warn = [&](std::string message) {
        if (warnings) warnings->push_back(std::move(message));
    };
    ModMakerDef def;
    def.key = torv::to_lower(file_key);
    if (!mod_name_ok(def.key, kMaxKey)) return failed("the file's name is the maker's key: letters, digits and _ only (" + file_key + ")");

    // Held back until the whole file is read, so a country wins over a region whichever of the two
    // comes first. When a country is given, the region is not looked at, not even for an unknown
    // name.
    std::optional<std::string> region;
    const torv::IniDocument doc = torv::IniDocument::parse(text);
    for (const torv::IniDocument::Section& section : doc.sections) {
        const bool maker = torv::to_lower(section.name) == "maker";
        for (const auto& [raw_key, raw_value] : section.entries) {
            const std::string key = torv::to_lower(raw_key);
            const std::string value(mod_value(raw_value));
            if (!maker) warn("[" + section.name + "] " + key + ": not read (a maker file has [maker] only)");
            else if (key == "name") def.name = value;
            else if (key == "icon") def.icon = value;
            else if (key == "logo") def.logo = value;
            else if (key == "description") def.description = value;
            else if (key == "country") def.country = to_upper_ascii(value);
            else if (key == "region") region = torv::to_lower(value);
            else if (key == "background") warn("[maker] background: not used (the dealer page's backdrop is its country's)");
            else warn("[maker] " + key + ": not a key of a maker file");
        }
    }
    if (def.name.empty()) return failed("[maker] needs a name");
    if (def.country.empty()) {
        if (!region) return failed("[maker] needs a country (JP, US, GB, DE, FR, IT, AU, KR, BE, NL, SE or ES)");
        def.country = region_country(*region);
        if (def.country.empty())
            return failed("[maker] region " + *region + ": not one of jp, us, gr, fr, it, uk, bel, aus");
    }
    return def;
}

ModMakers read_mod_makers(std::string_view listing, const std::map<int, std::string>& makers,
                          const std::map<int, std::string>& tuners, const std::map<int, std::string>& countries,
                          const ModMakers* previous) {
    // The earlier makers and statuses are carried over, so the result replaces `previous` as a
    // whole and new numbers stay clear of the old ones.
    ModMakers out = previous ? *previous : ModMakers();
    // The views point into the statuses of `previous`, which this call leaves alone. Views into
    // out.statuses would dangle once that vector grows. A path listed twice in this listing is not
    // caught here, since new paths are not added.
    std::set<std::string_view> reported;
    if (previous)
        for (const ModMakers::Status& s : previous->statuses) reported.insert(s.path);
    for (const ModListEntry& entry : mod_list_entries(listing)) {
        const std::string path(entry.path);
        // At least five characters, so that something stands before ".ini" and the substr below
        // starts inside the path.
        if (!mod_file_in(path, "makers") || path.size() < 5 || torv::to_lower(path.substr(path.size() - 4)) != ".ini")
            continue;
        if (reported.count(path)) continue;
        ModMakers::Status status;
        status.mod = entry.mod;
        status.path = path;
        const std::size_t name_at = mod_file_name_at(path);
        // For "a/makers/abc.ini" the size is 16 and the name starts at 9, so 12 - 9 = 3 characters
        // are kept: "abc". The min keeps the unsigned subtraction from wrapping should the name
        // start within the last four characters.
        status.key = torv::to_lower(path.substr(name_at, path.size() - 4 - std::min(name_at, path.size() - 4)));
        // Returns the file's error, empty when the maker was taken. Each failing path returns
        // before out.defs is changed, and the status is stored either way, so a bad file costs no
        // other maker its place.
        const auto add = [&]() -> std::string {
            const auto bytes = read_mod_definition(path);
            if (!bytes) return "the file is not read";
            std::string error;
            auto def = parse_mod_maker(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                       status.key, &error, &status.warnings);
            if (!def) return error;
            def->mod = status.mod;
            def->path = path;
            // Set before the checks that follow, so a maker refused by them is still reported with
            // its name.
            status.name = def->name;
            // The number stays -1 when no row holds the code. Should two rows hold it, the one
            // with the higher number wins, as the map runs upwards.
            for (const auto& [number, code] : countries)
                if (code == def->country) def->country_number = number;
            if (has_text(makers, def->key) || has_text(tuners, def->key))
                return "'" + def->key + "' is a maker of the game already: its cars name it in [car] maker";
            // An empty country table turns this check off, and the maker then keeps country number
            // -1.
            if (!countries.empty() && def->country_number == -1)
                return "country " + def->country + " is not one of the game's";
            const auto same = std::find_if(out.defs.begin(), out.defs.end(),
                                           [&](const ModMakerDef& d) { return d.key == def->key; });
            // A key that `previous` holds is refused, so makers already in use keep their data. A
            // key first seen in this listing is overwritten in its place by the later file and
            // passes on both of its numbers, so no number is used up twice for one maker.
            if (same != out.defs.end()) {
                if (previous && previous->by_key(def->key)) return "a maker of that key is in the game already";
                def->maker_number = same->maker_number;
                def->second_number = same->second_number;
                *same = std::move(*def);
                return {};
            }
            // Both numbers are taken before the push, and both have to fit: a free maker number
            // does not help when the tuner side has reached 256.
            def->maker_number = next_number(makers, out.defs, &ModMakerDef::maker_number);
            def->second_number = next_number(tuners, out.defs, &ModMakerDef::second_number);
            if (def->maker_number > kMaxNumber || def->second_number > kMaxNumber) return "no number left for another maker";
            out.defs.push_back(std::move(*def));
            return {};
        };
        status.error = add();
        out.statuses.push_back(std::move(status));
    }
    return out;
}

} // namespace kelv::db
