/*
 * Derives names, paths, languages and units from a disc's region record. The record is stored as
 * text by to_text and from_text, and its optional db and gcf values replace what the region alone
 * would give. For the Ombrel kind, the ending of gcf decides the language, which default_language,
 * languages and language_page then follow in place of the region. playable_languages filters the
 * disc's list, while choose_language picks one entry from a list its caller supplies. The only
 * mutable state is the atomic speed unit.
 */
#include "engine/base/region.h"

#include "engine/base/text.h"

#include <algorithm>
#include <atomic>

namespace torv {

using text::Language;

namespace {

int number(Language language) { return static_cast<int>(language); }

// -1 while no override is set, else 0 (km/h) or 1 (mph).
std::atomic<int> g_speed_unit{-1};

} // namespace

const char* region_key(Region region) {
    switch (region) {
    case Region::Japan: return "jp";
    case Region::Europe: return "eu";
    default: return "us";
    }
}

const char* region_name(Region region) {
    switch (region) {
    case Region::Japan: return "NTSC-J";
    case Region::Europe: return "PAL";
    default: return "NTSC-U";
    }
}

std::optional<Region> region_from_key(std::string_view key) {
    if (key == "jp") return Region::Japan;
    if (key == "us") return Region::America;
    if (key == "eu") return Region::Europe;
    return std::nullopt;
}

// Values are written unescaped, so db and gcf must not contain a newline, at which from_text would
// split them. Europe with db "_x" gives "eu\ndb=_x".
std::string RegionData::to_text() const {
    std::string out = region_key(region);
    if (game == GameKind::Ombrel) out += "\ngame=ombrel";
    if (db) out += "\ndb=" + *db;
    if (gcf) out += "\ngcf=" + *gcf;
    if (gcfs_per_language) out += "\ngcfs=per-language";
    return out;
}

// Unknown lines are skipped, and of repeated db= or gcf= lines the last one stands. A bare "db="
// sets an empty string, which is not the same as unset: db_suffix then returns "" even for Europe.
std::optional<RegionData> RegionData::from_text(std::string_view text) {
    auto lines = split(text, '\n');
    auto region = region_from_key(lines.front());
    if (!region) return std::nullopt;
    RegionData data;
    data.region = *region;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line == "game=ombrel")
            data.game = GameKind::Ombrel;
        else if (line.starts_with("db="))
            data.db = std::string(line.substr(3));
        else if (line.starts_with("gcf="))
            data.gcf = std::string(line.substr(4));
        else if (line == "gcfs=per-language")
            data.gcfs_per_language = true;
    }
    return data;
}

// An unset file or an unlisted ending means Japanese; the region is not consulted.
// "gameconf/product_eu.gcf" gives EnglishUk.
Language ombrel_language(const std::optional<std::string>& gcf) {
    if (!gcf) return Language::Japanese;
    if (gcf->ends_with("_eu.gcf")) return Language::EnglishUk;
    if (gcf->ends_with("_kr.gcf")) return Language::Korean;
    if (gcf->ends_with("_tw.gcf")) return Language::ChineseTraditional;
    if (gcf->ends_with("_cn.gcf")) return Language::ChineseSimplified;
    if (gcf->ends_with("_us.gcf")) return Language::EnglishUs;
    return Language::Japanese;
}

Language RegionData::default_language() const {
    if (game == GameKind::Ombrel) return ombrel_language(gcf);
    if (region == Region::Japan) return Language::Japanese;
    if (region == Region::Europe) return Language::EnglishUk;
    return Language::EnglishUs;
}

std::string RegionData::db_suffix() const {
    if (db) return *db;
    if (region == Region::Europe) return "_eu";
    if (region == Region::Japan) return "";
    return "_us";
}

std::string RegionData::gcf_path() const {
    if (gcf) return *gcf;
    return region == Region::Europe ? "gameconf/product_eu.gcf" : "gameconf/product.gcf";
}

// In every branch the first entry equals what default_language returns; keep the two in step.
std::vector<Language> RegionData::languages() const {
    if (game == GameKind::Ombrel) {
        Language own = ombrel_language(gcf);
        if (own == Language::ChineseTraditional) return {Language::ChineseTraditional, Language::EnglishUs};
        if (own == Language::EnglishUk)
            return {Language::EnglishUk, Language::French,  Language::German,
                    Language::Italian,   Language::Spanish, Language::Portuguese};
        return {own};
    }
    if (region == Region::Europe)
        return {Language::EnglishUk, Language::French, Language::German, Language::Italian, Language::Spanish};
    if (region == Region::Japan) return {Language::Japanese};
    return {Language::EnglishUs};
}

std::string RegionData::language_page() const {
    bool traditional = game == GameKind::Ombrel && ombrel_language(gcf) == Language::ChineseTraditional;
    return traditional ? "root_tw" : "root";
}

// The region test must come first: a full Japanese disc has no language folder, so "a" becomes
// "courses/a", while Ombrel in Japanese gives "courses/JP/a". Languages without a branch of their
// own share the EU folder.
std::string RegionData::course_path(std::string_view name, Language language) const {
    std::string folder;
    if (region == Region::Japan && game != GameKind::Ombrel)
        folder = "courses/";
    else if (language == Language::Japanese)
        folder = "courses/JP/";
    else if (language == Language::EnglishUs)
        folder = "courses/US/";
    else if (language == Language::EnglishUk)
        folder = "courses/UK/";
    else
        folder = "courses/EU/";
    return folder + std::string(name);
}

std::vector<Language> playable_languages(const RegionData& data, const std::function<bool(Language)>& accept) {
    std::vector<Language> out;
    for (Language language : data.languages())
        if (accept(language)) out.push_back(language);
    if (!out.empty()) return out;
    // These are Language values cast back below, so renumbering the enum would change the order.
    // The result can still be empty when accept refuses them all.
    static constexpr int kFallbackOrder[] = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int n : kFallbackOrder) {
        auto language = static_cast<Language>(n);
        if (accept(language)) out.push_back(language);
    }
    return out;
}

Language choose_language(const RegionData& data, std::span<const Language> available,
                         std::optional<Language> wanted) {
    auto has = [&](Language language) {
        return std::find(available.begin(), available.end(), language) != available.end();
    };
    if (wanted && has(*wanted)) return *wanted;
    Language fallback = data.default_language();
    // An empty list yields the default even if another language was wanted, and testing for it
    // here keeps front() below from running on an empty span.
    if (available.empty() || has(fallback)) return fallback;
    return available.front();
}

// Each brace list fills mph, power_label, power_scaled and torque_ft_lb by position, so reordering
// the fields of Units would change the meaning. Only number 1 selects miles per hour and
// foot-pounds.
Units language_units(Language language) {
    switch (number(language)) {
    case 1: return {true, "HP", true, true};
    case 2:
    case 5:
    case 6: return {false, "BHP", true, false};
    case 3:
    case 7: return {false, "CV", true, false};
    default: return {false, "PS", false, false};
    }
}

int money_scale(Language language) { return language == Language::Japanese ? 100 : 1; }

// The test is purely numeric: whatever is numbered 2 or higher counts.
bool is_european(Language language) { return number(language) > 1; }

// Unset, km/h and mph share one atomic integer, so a concurrent reader cannot see a set flag
// paired with a stale unit. An empty optional clears the override.
void set_speed_unit(std::optional<bool> mph) { g_speed_unit.store(mph ? (*mph ? 1 : 0) : -1); }

std::optional<bool> speed_unit() {
    int value = g_speed_unit.load();
    if (value < 0) return std::nullopt;
    return value == 1;
}

// Only spaces are trimmed, so a tab or newline around the unit makes the result empty.
std::optional<bool> parse_speed_unit(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::string lowered = to_lower(text);
    if (lowered == "km/h" || lowered == "kmh") return false;
    if (lowered == "mph") return true;
    return std::nullopt;
}

std::string short_serial(std::string_view serial) {
    std::string out;
    out.reserve(serial.size());
    for (char c : serial) {
        if (c == '.') continue;
        out += c == '_' ? '-' : c;
    }
    return out;
}

} // namespace torv
