/*
 * Settles market questions by comparing the text language with small fixed rules: a rename table,
 * two maker names, a region byte and one replay name. Nothing is kept between calls, so they may
 * come in any order. Only the licence car reads the database, and it works in steps: the event's
 * own car first, then, for the UK alone, the event's second id and colour.
 */
#include "engine/third_game_data/labels.h"

#include "engine/base/bytes.h"
#include "engine/base/vxdt_table.h"

#include <array>

namespace torv::data {

namespace {

struct Rename {
    std::string_view label;
    std::string_view instead;
    std::uint32_t languages; // bit n: language n
};

constexpr std::uint32_t bit(int n) { return 1u << n; }
// Bits 2 to 6 together: 4 + 8 + 16 + 32 + 64 = 124.
constexpr std::uint32_t kContinent = bit(2) | bit(3) | bit(4) | bit(5) | bit(6);

// A label may stand twice, as s2000_99 does, as long as its language sets do not overlap; the
// search takes the first match.
constexpr std::array<Rename, 8> kRenames = {{
    {"opel_astra_race_00", "vauxhall_astra_race_00", bit(2)},
    {"opel_speedster_00", "vauxhall_vx220_00", bit(2)},
    {"opel_calibra_race_95", "vauxhall_calibra_race_95", bit(2)},
    {"viper_gtsr_oreca_00", "dodge_viper_gtsr_oreca_00", bit(1)},
    {"s2000_99", "s2000_a_99", bit(1)},
    {"s2000_99_ext", "s2000_a_99_ext", bit(1)},
    {"s2000_99", "s2000_e_99", kContinent},
    {"s2000_99_ext", "s2000_e_99_ext", kContinent},
}};

bool holds(std::uint32_t set, text::Language language) {
    const auto n = static_cast<unsigned>(language);
    // The bound is tested first because shifting a 32-bit value by 32 or more is undefined.
    return n < 32 && (set >> n & 1u) != 0;
}

} // namespace

std::string prize_car_label(std::string_view label, text::Language language, bool* replaced) {
    for (const Rename& r : kRenames) {
        if (r.label == label && holds(r.languages, language)) {
            if (replaced) *replaced = true;
            return std::string(r.instead);
        }
    }
    if (replaced) *replaced = false;
    return std::string(label);
}

bool dealer_item_listed(std::string_view maker, text::Language language) {
    const bool uk = language == text::Language::EnglishUk;
    if (maker == "opel") return !uk;
    if (maker == "vauxhall") return uk;
    return true;
}

LicenseCar license_car(const CarDatabase& database, const Event& event, text::Language language) {
    const ByteView row(event.record);
    LicenseCar out;
    const std::uint64_t car_id = row.has(16, 8) ? row.u64(16) : 0;
    if (car_id != db::kDashId) out.label = database.names().name(car_id);
    if (out.label.empty() && !event.opponents.empty()) out.label = event.opponents.front();
    if (row.has(272, 4)) out.color = row.i32(272);
    if (language != text::Language::EnglishUk) return out;

    std::uint64_t id = car_id;
    // The id may name a variant row, whose u64 at 8 is then the car id to look up; otherwise it is
    // used as it stands.
    if (const auto variant = database.record(TableId::car_variant, id); variant && variant->size() >= 16)
        id = ByteView(*variant).u64(8);
    const auto car = database.record(TableId::car, id);
    // Reading byte 247 needs a row of 248 bytes. Without one, or when the car is offered here, the
    // event's own car stands.
    if (!car || car->size() < 248 || car_region_offered((*car)[247], language)) return out;
    const std::uint64_t second = row.has(24, 8) ? row.u64(24) : 0;
    const std::int32_t second_color = row.has(276, 4) ? row.i32(276) : -1;
    // Label and colour change together here; without a variant row the second colour can still
    // apply, and substituted stays 0.
    if (second != 0 && database.record(TableId::car_variant, second)) {
        out.label = database.names().name(second);
        out.color = second_color;
        out.substituted = 1;
    } else if (second_color != -1) {
        out.color = second_color;
    }
    return out;
}

std::string demo_replay_name(std::string_view name, text::Language language) {
    std::string out(name);
    if (name == "L0S0001" && language == text::Language::EnglishUk) out += "_uk";
    return out;
}

std::string demo_replay_path(std::string_view name, text::Language language,
                             const std::function<bool(const std::string&)>& exists) {
    const std::string n = demo_replay_name(name, language);
    // Only a changed name is probed, so exists is called at most once.
    if (n != name && exists && !exists("demo/" + n)) return "demo/" + std::string(name);
    return "demo/" + n;
}

std::size_t color_name_field(text::Language language) { return language == text::Language::Japanese ? 8 : 4; }

} // namespace torv::data
