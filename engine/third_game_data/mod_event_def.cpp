/*
 * Turns the text of a mod event definition into a ModEventDef and writes one back as text that the
 * parser can read. Parsing goes from a Reader over the ini sections, through small helpers that
 * turn one value into a number, keyword index or list, into the fields of the definition. Bad
 * values mostly fall back to a default or are clamped, some with a warning; the event is refused
 * only at the end, when it has no race or a race lacks its course. The writer uses the same
 * keyword tables, so the two directions have to change together.
 */
#include "engine/third_game_data/mod_event_def.h"

#include "engine/base/ini.h"
#include "engine/base/text.h"

#include <algorithm>
#include <limits>
#include <span>

namespace torv::data {
namespace {

// A word's position is the number stored in the definition, here and in the tables below, so
// reordering or inserting words changes what stored numbers mean. Words must be lower case,
// because keyword_index lowers the value before it compares.
constexpr std::string_view kLicenses[] = {"none", "b", "a", "ib", "ia", "s", "r"};
constexpr std::string_view kDrivetrains[] = {"any", "ff", "fr", "4wd", "mr", "rr"};
constexpr std::string_view kAspirations[] = {"any", "na", "turbo"};
constexpr std::string_view kCarClasses[] = {"any", "race", "tuned", "stock"};
// From -1 ("league") on.
constexpr std::string_view kSkills[] = {"league", "easy", "normal", "hard", "professional"};
// Read with -1 as the first index: "league" is -1, "standing" 0, "rolling" 1. format_mod_event
// spells the words of this table and the next out itself, so a new word needs a change there too.
constexpr std::string_view kStarts[] = {"league", "standing", "rolling"};
constexpr std::string_view kTireWears[] = {"league", "off", "on"};

// An index outside the table gives the nearest end instead of reading past it: for the licences -3
// gives "none" and 9 gives "r".
std::string_view keyword(std::span<const std::string_view> table, std::int32_t index) {
    const auto last = static_cast<std::int32_t>(table.size()) - 1;
    return table[static_cast<std::size_t>(std::clamp(index, 0, last))];
}

// The first entry of the key in the first section of that name.
class Reader {
public:
    explicit Reader(std::string_view text) : view_(IniView::parse(text)) {}

    // For walking sections whose names are not known beforehand, such as the "tune:" ones.
    const IniView& view() const { return view_; }

    std::string_view value(std::string_view section, std::string_view key) const {
        for (const IniView::Section& s : view_.sections) {
            if (s.name != section) continue;
            for (const auto& [k, v] : s.entries)
                if (k == key) return cut_comment(v);
            // The search ends at the first section of that name even without the key; a later
            // section of the same name does not fill it in. A missing key, a missing section and
            // an empty value all look the same to the caller.
            return {};
        }
        return {};
    }

    bool has_section(std::string_view section) const {
        return std::any_of(view_.sections.begin(), view_.sections.end(),
                           [&](const IniView::Section& s) { return s.name == section && !s.name.empty(); });
    }

    // A ';' or '#' starts a comment only after a blank or tab: "abc ;x" gives "abc", while "abc;x"
    // stays whole. The scan starts at 1 because each test looks at the byte before, so a marker in
    // first place is kept as text.
    static std::string_view cut_comment(std::string_view value) {
        for (std::size_t i = 1; i < value.size(); ++i)
            if ((value[i] == ';' || value[i] == '#') && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
                value = value.substr(0, i);
                break;
            }
        return trim(value);
    }

private:
    IniView view_;
};

// A decimal integer with an optional sign covering the whole text, saturated to 64 bits.
std::optional<std::int64_t> whole(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Empty text or a lone sign is no number.
    if (i == text.size()) return std::nullopt;
    std::uint64_t magnitude = 0;
    // 2^63, one above the largest positive value, so that one magnitude can serve both signs.
    constexpr std::uint64_t kCap = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        const auto digit = std::uint64_t(text[i] - '0');
        // Tests before multiplying, so the product cannot wrap. Once at the cap the magnitude
        // stays there, but the loop goes on, so a stray letter after many digits still makes the
        // text no number.
        magnitude = magnitude > (kCap - digit) / 10 ? kCap : magnitude * 10 + digit;
    }
    // -2^63 has no positive counterpart in 64 bits, so the cap is mapped to the minimum directly
    // instead of being negated.
    if (negative) return magnitude >= kCap ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
    return magnitude >= kCap ? std::numeric_limits<std::int64_t>::max() : std::int64_t(magnitude);
}

// The fallback is for text that is no number; a number out of range goes to the nearest limit. For
// laps (1 to 99, fallback 3) "0" gives 1, "200" gives 99 and "abc" gives 3.
std::int32_t clamped(std::string_view text, std::int32_t low, std::int32_t high, std::int32_t fallback) {
    const auto n = whole(text);
    return n ? static_cast<std::int32_t>(std::clamp<std::int64_t>(*n, low, high)) : fallback;
}

// Unreadable or negative text gives 0, and larger numbers stop at 4294967295.
std::uint32_t amount(std::string_view text) {
    const auto n = whole(text);
    if (!n || *n < 0) return 0;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(*n, std::numeric_limits<std::uint32_t>::max()));
}

// An unsigned number of automatic base up to the first byte that does not fit, saturated at
// 32 bits, negated modulo 2^32 after a '-'; then taken as signed.
std::int32_t paint_number(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned base = 10;
    if (i < text.size() && text[i] == '0') {
        base = 8;
        // "0x" counts as a prefix only with a hex digit behind it: "0x1F" is 31. Otherwise the
        // leading 0 means octal, so "010" is 8 and "09" stops at the 9 and gives 0.
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && hex_digit(text[i + 2]) >= 0) {
            base = 16;
            i += 2;
        }
    }
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    for (; i < text.size(); ++i) {
        const int digit = hex_digit(text[i]);
        if (digit < 0 || unsigned(digit) >= base) break;
        value = std::min<std::uint64_t>(value * base + unsigned(digit), kMax + 1); // capped: never overflows
    }
    // Too large a number becomes -1 whatever its sign, the same result as "4294967295" or "-1".
    // Text without a leading digit gives 0, not -1.
    if (value > kMax) return -1;
    auto u = static_cast<std::uint32_t>(value);
    if (negative) u = 0u - u;
    return static_cast<std::int32_t>(u);
}

// Empty items are kept, so a caller for whom position matters can count them; the others skip
// them. The items are views into the text and must not outlive it.
std::vector<std::string_view> items(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::string_view item : split(text, ',')) out.push_back(trim(item));
    return out;
}

// Entries read "label", "label:paint", "tune:name" or "tune:name:paint". "tune:abc:3" gives the
// label "tune:abc" with paint 3; parts after the paint are ignored.
std::vector<ModEventCar> lineup(std::string_view text) {
    std::vector<ModEventCar> out;
    if (text.empty()) return out;
    for (std::string_view entry : items(text)) {
        if (entry.empty()) continue;
        const std::vector<std::string_view> parts = split(entry, ':');
        ModEventCar car;
        car.label = std::string(trim(parts[0]));
        std::size_t next = 1;
        if (car.label == "tune" && parts.size() > 1) {
            car.label = "tune:" + std::string(trim(parts[1]));
            next = 2;
        }
        // A blank paint, as in "abc:", leaves the car's default paint instead of being read as 0.
        if (next < parts.size() && !trim(parts[next]).empty()) car.paint = paint_number(trim(parts[next]));
        if (!car.label.empty()) out.push_back(std::move(car));
    }
    return out;
}

// ", " before an item, but only "," before one that begins with ';' or '#', which after a blank
// would read back as a comment.
void append_item(std::string& out, std::string_view item) {
    if (!out.empty()) out += !item.empty() && (item[0] == ';' || item[0] == '#') ? "," : ", ";
    out += item;
}

// Paint -1 is left out. Other negative paints are written unsigned, which paint_number turns back:
// -2 becomes "4294967294" and reads as -2 again.
std::string lineup_text(const std::vector<ModEventCar>& cars) {
    std::string out;
    for (const ModEventCar& car : cars) {
        append_item(out, car.label);
        if (car.paint != -1) out += ":" + std::to_string(static_cast<std::uint32_t>(car.paint));
    }
    return out;
}

// The keyword's index from `first` on; the default (first) silently for an empty value, with a
// warning for an unknown word.
std::int32_t keyword_index(std::string_view value, std::span<const std::string_view> table, std::int32_t first,
                           const std::string& context, std::string_view word, std::vector<std::string>* warnings) {
    // The first index is returned both for an empty value and for the table's first word, so the
    // caller cannot tell the two apart.
    if (value.empty()) return first;
    const std::string lower = to_lower(value);
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] == lower) return first + static_cast<std::int32_t>(i);
    if (warnings)
        warnings->push_back(context + ": unknown " + std::string(word) + " '" + std::string(value) + "'");
    return first;
}

// Any other word means no, without a warning, unlike the keywords.
bool yes(std::string_view value) {
    const std::string lower = to_lower(value);
    return lower == "1" || lower == "on" || lower == "yes" || lower == "true";
}

void warn(std::vector<std::string>* warnings, std::string text) {
    if (warnings) warnings->push_back(std::move(text));
}

} // namespace

std::string_view license_key(std::int32_t index) { return keyword(kLicenses, index); }
std::string_view drivetrain_key(std::int32_t index) { return keyword(kDrivetrains, index); }
std::string_view aspiration_key(std::int32_t index) { return keyword(kAspirations, index); }
std::string_view car_class_key(std::int32_t index) { return keyword(kCarClasses, index); }

// Warnings may have been added even when the event is refused; the error is written only on
// refusal. Either pointer may be null.
std::optional<ModEventDef> parse_mod_event(std::string_view text, const std::string& label, std::string* error,
                                           std::vector<std::string>* warnings) {
    const Reader doc(text);
    const auto get = [&](std::string_view section, std::string_view key) { return doc.value(section, key); };
    ModEventDef def;
    def.label = label;

    def.title = std::string(get("event", "title"));
    def.description = std::string(get("event", "description"));
    def.picture = std::string(get("event", "picture"));
    def.icon = std::string(get("event", "icon"));
    def.league = std::string(get("event", "league"));
    def.base = std::string(get("event", "base"));
    def.championship = yes(get("event", "championship"));

    if (const std::string_view prizes = get("event", "prizes"); !prizes.empty()) {
        const auto list = items(prizes);
        // The item's position is the finishing place, so an empty item still takes its place with
        // amount 0: "1000,,500" pays the third place 500. Items past the last place are dropped
        // without a warning.
        for (std::size_t i = 0; i < list.size() && i < kModEventPrizePlaces; ++i) def.prizes[i] = amount(list[i]);
    }
    def.bonus = amount(get("event", "bonus"));

    // The list wins over the single prize_car and prize_paint keys, which are read only when
    // prize_cars is missing or empty.
    if (const std::string_view cars = get("event", "prize_cars"); !cars.empty()) {
        for (std::string_view item : items(cars)) {
            const std::vector<std::string_view> parts = split(item, ':');
            const std::string_view car = trim(parts[0]);
            if (car.empty()) continue;
            // Tested after the empty items are skipped, so a trailing comma behind a full list
            // gives no warning. The message spells the limit out and has to change with
            // kModEventMaxPrizeCars.
            if (def.prize_cars.size() == kModEventMaxPrizeCars) {
                warn(warnings, "[event] prize_cars: at most 4 cars, the rest left out");
                break;
            }
            ModEventPrize prize{std::string(car), -1};
            // Paints here must be whole decimal numbers, unlike those of the lineups: "0x10" or
            // "3a" leaves -1. The clamp is done in 64 bits, before the value is narrowed.
            if (parts.size() > 1)
                if (const auto paint = whole(trim(parts[1])))
                    prize.paint = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                        *paint, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
            def.prize_cars.push_back(std::move(prize));
        }
    } else if (const std::string_view car = get("event", "prize_car"); !car.empty()) {
        // The label is taken whole here, without splitting at ':', because the paint has its own
        // key.
        const auto paint = whole(get("event", "prize_paint"));
        def.prize_cars.push_back(
            {std::string(car), paint ? static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                           *paint, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()))
                                     : -1});
    }

    if (const std::string_view points = get("event", "points"); !points.empty()) {
        for (std::string_view item : items(points)) {
            // Empty items take no place, unlike in prizes: "10,,6" gives the second place 6
            // points. An unreadable item does take its place, with 0 points.
            if (item.empty()) continue;
            if (def.points.size() == kModEventMaxPoints) {
                warn(warnings, "[event] points: at most 32 places, the rest left out");
                break;
            }
            def.points.push_back(clamped(item, 0, 999, 0));
        }
    }

    def.license = keyword_index(get("entry", "license"), kLicenses, 0, "[entry] license", "licence", warnings);
    def.drivetrain =
        keyword_index(get("entry", "drivetrain"), kDrivetrains, 0, "[entry] drivetrain", "drivetrain", warnings);
    def.aspiration =
        keyword_index(get("entry", "aspiration"), kAspirations, 0, "[entry] aspiration", "aspiration", warnings);
    def.car_class = keyword_index(get("entry", "cars"), kCarClasses, 0, "[entry] cars", "car type", warnings);
    if (const std::string_view allowed = get("entry", "allowed"); !allowed.empty())
        for (std::string_view item : items(allowed))
            if (!item.empty()) def.allowed.emplace_back(item);

    def.opponents = lineup(get("field", "opponents"));

    // Sections must be numbered from race1 without a gap: with race1 and race3, only race1 is
    // read. This keeps a race's index one below its section number, which the refusal message and
    // the writer rely on.
    for (std::size_t n = 1; n <= kModEventMaxRaces; ++n) {
        const std::string section = "race" + std::to_string(n);
        // The section's presence is what counts, so an empty [race2] still makes a race, which is
        // then refused for lacking a course.
        if (!doc.has_section(section)) break;
        ModEventRace race;
        race.course = std::string(get(section, "course"));
        race.laps = clamped(get(section, "laps"), 1, 99, 3);
        race.opponents = lineup(get(section, "opponents"));
        race.cars = clamped(get(section, "cars"), 0, 31, 0);
        const std::string context = "[" + section + "] ";
        // With -1 as the first index "league" gives -1, "easy" 0 and "professional" 3; a missing
        // key also means "league".
        race.skill = keyword_index(get(section, "skill"), kSkills, -1, context + "skill", "skill", warnings);
        race.start = keyword_index(get(section, "start"), kStarts, -1, context + "start", "start", warnings);
        race.tire_wear =
            keyword_index(get(section, "tire_wear"), kTireWears, -1, context + "tire_wear", "tire wear", warnings);
        def.races.push_back(std::move(race));
    }

    for (const IniView::Section& s : doc.view().sections) {
        if (!s.name.starts_with("tune:")) continue;
        ModEventTune tune;
        // 5 is the length of "tune:".
        tune.name = std::string(s.name.substr(5));
        tune.car = std::string(get(s.name, "car"));
        if (const std::string_view parts = get(s.name, "parts"); !parts.empty())
            for (std::string_view item : items(parts))
                if (!item.empty()) tune.parts.emplace_back(item);
        // An incomplete tune is left out with a warning and does not cost the event its other
        // content.
        if (tune.name.empty() || tune.car.empty()) {
            warn(warnings, "[" + std::string(s.name) + "] needs a name and a car");
            continue;
        }
        def.tunes.push_back(std::move(tune));
    }

    // The title falls back to the label, so a parsed event has an empty title only if its label is
    // empty too.
    if (def.title.empty()) def.title = def.label;

    const auto refuse = [&](std::string message) -> std::optional<ModEventDef> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    if (def.races.empty()) return refuse("no races ([race1] with a course)");
    for (std::size_t i = 0; i < def.races.size(); ++i)
        if (def.races[i].course.empty()) return refuse("[race" + std::to_string(i + 1) + "] has no course");
    return def;
}

// Optional values that are empty or at their default are mostly left out, as the parser supplies
// the same default for a missing key. Bonus and points are written only for a championship, so
// other events lose them here.
std::string format_mod_event(const ModEventDef& def) {
    IniDocument doc;
    const auto join = [](const auto& list, const auto& text_of) {
        std::string out;
        for (const auto& item : list) append_item(out, text_of(item));
        return out;
    };
    const auto same = [](const std::string& s) { return s; };

    doc.set("event", "title", def.title);
    const std::pair<const char*, const std::string*> texts[] = {{"description", &def.description},
                                                                {"picture", &def.picture},
                                                                {"icon", &def.icon},
                                                                {"league", &def.league},
                                                                {"base", &def.base}};
    for (const auto& [key, text] : texts)
        if (!text->empty()) doc.set("event", key, *text);
    doc.set("event", "championship", def.championship ? "yes" : "no");
    // Zeros are written as well, because a left-out amount would shift the later ones to a better
    // place.
    doc.set("event", "prizes", join(def.prizes, [](std::uint32_t a) { return std::to_string(a); }));
    if (def.championship) doc.set("event", "bonus", std::to_string(def.bonus));
    if (!def.prize_cars.empty())
        doc.set("event", "prize_cars", join(def.prize_cars, [](const ModEventPrize& p) {
                    // A negative paint is dropped and reads back as -1.
                    return p.paint >= 0 ? p.label + ":" + std::to_string(p.paint) : p.label;
                }));
    if (def.championship && !def.points.empty())
        doc.set("event", "points", join(def.points, [](std::int32_t p) { return std::to_string(p); }));

    doc.set("entry", "license", license_key(def.license));
    doc.set("entry", "drivetrain", drivetrain_key(def.drivetrain));
    doc.set("entry", "aspiration", aspiration_key(def.aspiration));
    doc.set("entry", "cars", car_class_key(def.car_class));
    if (!def.allowed.empty()) doc.set("entry", "allowed", join(def.allowed, same));

    // Written even when empty; an empty value reads back as no opponents.
    doc.set("field", "opponents", lineup_text(def.opponents));

    for (std::size_t i = 0; i < def.races.size(); ++i) {
        const ModEventRace& race = def.races[i];
        const std::string section = "race" + std::to_string(i + 1);
        doc.set(section, "course", race.course);
        doc.set(section, "laps", std::to_string(race.laps));
        // Shifts by one because the table starts at -1: 0 gives "easy", 3 gives "professional",
        // and larger numbers are held at "professional".
        doc.set(section, "skill", race.skill < 0 ? kSkills[0] : kSkills[std::min(race.skill, 3) + 1]);
        // -1 is left out and comes back as -1 from the missing key; the same holds for tire_wear.
        if (race.start >= 0) doc.set(section, "start", race.start == 0 ? "standing" : "rolling");
        if (race.tire_wear >= 0) doc.set(section, "tire_wear", race.tire_wear == 0 ? "off" : "on");
        if (race.cars > 0) doc.set(section, "cars", std::to_string(race.cars));
        // A championship writes only the [field] lineup; its races' own opponents are not kept.
        if (!race.opponents.empty() && !def.championship) doc.set(section, "opponents", lineup_text(race.opponents));
    }

    for (const ModEventTune& tune : def.tunes) {
        const std::string section = "tune:" + tune.name;
        doc.set(section, "car", tune.car);
        doc.set(section, "parts", join(tune.parts, same));
    }
    return doc.serialize();
}

} // namespace torv::data
