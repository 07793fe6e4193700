/*
 * Carries a player's car choice over the network and decides whether this disc can race it. The
 * receiving side reads the message, rebuilds the car from its own database, checks parts and then
 * settings, and at last compares a digest of the built car with the one sent. Lobby limits are
 * tested on top of that. The checks return a text that is empty when all is well, and the first
 * problem found is the one reported.
 */
#include "game/net/car_choice.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"
#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "game/sim/gears.h"
#include "game/sim/record/param_block.h"
#include "game/sim/record/record.h"
#include "game/sim/showroom.h"
#include "game/sim/record/spec.h"
#include "game/sim/stock.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace kelv::net {

namespace {

using sim::Equipment;

// The 30 part slots in the order they are checked, with the kind each must hold.
struct Slot {
    // Byte offset of the slot in the equipment sheet; each slot is a 64-bit part number.
    std::uint32_t at;
    unsigned kind;
};
// Each kind from 1 to 30 stands here once, which slot_at relies on. The order also decides which
// bad part is named first.
constexpr std::array<Slot, 30> kSlots = {{
    {32, 1},   {40, 2},   {48, 6},   {56, 12},  {64, 10},  {72, 11},  {80, 3},   {88, 24},
    {96, 25},  {104, 26}, {112, 9},  {120, 8},  {128, 7},  {136, 15}, {144, 16}, {152, 17},
    {160, 18}, {168, 13}, {176, 14}, {184, 22}, {192, 21}, {200, 23}, {208, 20}, {216, 19},
    {224, 4},  {232, 5},  {240, 29}, {248, 27}, {256, 30}, {264, 28},
}};

// A part number holds its kind in the upper 32 bits and its table row in the lower:
// 0x0000000300000005 is row 5 of kind 3.
unsigned kind_of(std::int64_t part) { return static_cast<unsigned>(static_cast<std::uint64_t>(part) >> 32); }
std::uint32_t row_of(std::int64_t part) { return static_cast<std::uint32_t>(part); }

std::uint32_t slot_at(unsigned kind) {
    for (const Slot& s : kSlots)
        if (s.kind == kind) return s.at;
    return 0;
}

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// FNV-1a. The running hash comes in as `h`, so a second block can be hashed on from the first.
std::uint64_t fnv1a(std::uint64_t h, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) h = (h ^ b) * kFnvPrime;
    return h;
}

// A part row as the checks read it: bytes past its end read as 0.
struct Row {
    std::span<const std::uint8_t> bytes;
    int u8(std::size_t at) const { return at < bytes.size() ? bytes[at] : 0; }
    int u16(std::size_t at) const { return u8(at) | u8(at + 1) << 8; }
    std::size_t size() const { return bytes.size(); }
};

// An empty slot gives an empty row whose reads are all 0, so the limits taken from it collapse,
// mostly to a range that admits no change.
Row chosen_row(db::SpecDb& db, const Equipment& e, unsigned kind) {
    const std::int64_t part = e.part(slot_at(kind));
    if (part == sim::kNoPart) return {};
    return {db::part_row(db, kind, row_of(part))};
}

// A low above its high that no value can meet: byte reads it as signed 1 to 0, word as 1 to 0.
// Just the reference's own value then passes.
constexpr int kUnchangedLo = 1, kUnchangedHi = 0;

// The settings rules over the chosen equipment and its reference.
class SettingsCheck {
public:
    SettingsCheck(const Equipment& chosen, const Equipment& reference) : chosen_(chosen), ref_(reference) {}

    // The reference value passes whatever the limits. A low above the high marks a signed range:
    // 246 to 10 is read as -10 to 10, so 250, which is -6, passes. The same rule makes 1 to 0,
    // from a row that is missing, mean unchanged.
    void byte(std::uint32_t at, int lo, int hi, const char* label) {
        if (!failed_.empty()) return;
        const std::uint8_t v = chosen_.u8(at);
        if (v == ref_.u8(at)) return;
        bool ok;
        if (lo <= hi) {
            ok = v >= lo && v <= hi;
        } else {
            const auto s = static_cast<std::int8_t>(v);
            ok = s >= static_cast<std::int8_t>(lo) && s <= static_cast<std::int8_t>(hi);
        }
        if (!ok) failed_ = label;
    }
    // Words have no signed reading: with a low above the high, any value but the reference's
    // fails.
    void word(std::uint32_t at, int lo, int hi, const char* label) {
        if (!failed_.empty()) return;
        const int v = chosen_.u16(at);
        if (v == ref_.u16(at)) return;
        if (v < lo || v > hi) failed_ = label;
    }
    // Keeps the first label, so a later check cannot hide the earlier cause.
    void fail(const char* label) {
        if (failed_.empty()) failed_ = label;
    }
    bool failed() const { return !failed_.empty(); }
    std::string answer() const { return failed_.empty() ? std::string() : "a setting out of its range (" + failed_ + ")"; }

private:
    // Held by reference, so both sheets have to outlive the check.
    const Equipment& chosen_;
    const Equipment& ref_;
    std::string failed_;
};

void check_gears(db::SpecDb& db, const sim::Program& program, const Equipment& chosen, const Row& gear,
                 SettingsCheck& check) {
    const bool adjustable = gear.size() > 37 && gear.u8(37) != 0;
    if (!adjustable) {
        // Without an adjustable gearbox the ratios and the settings around them have to equal the
        // reference, which is why settings_problem runs computed_gears on it first.
        check.word(296, kUnchangedLo, kUnchangedHi, "gears");
        check.byte(298, kUnchangedLo, kUnchangedHi, "gears");
        for (std::uint32_t k = 0; k < 12; ++k) check.word(272 + 2 * k, kUnchangedLo, kUnchangedHi, "gears");
        return;
    }
    check.word(296, gear.u16(24), gear.u16(26), "gears");
    check.word(300, gear.u16(24), gear.u16(26), "gears");
    check.byte(298, gear.u8(38), gear.u8(39), "gears");
    // Works on a copy, so the player's own ratios stay in `chosen` to be measured against the
    // computed ones.
    Equipment computed = chosen;
    sim::computed_gears(db, program, computed);
    const auto ratio = [&](int i) { return static_cast<int>(static_cast<std::int16_t>(computed.u16(272 + 2 * i))); };
    const int r = ratio(0);
    // Both ends follow from the computed ratio. For 2000 the low is 3 * 1750 / 4 = 1312 and the
    // high 4 * 2250 / 3 = 3000, in integer division.
    check.word(272, 3 * std::min(7 * r / 8, r) / 4, 4 * std::max(9 * r / 8, r) / 3, "gears");
    const int m = std::min(gear.u8(36), 7);
    for (int i = 1; i <= m; ++i) {
        const int g = ratio(i);
        // A ratio may move towards its neighbours, a third of the way and then some. With computed
        // ratios 3000, 2000 and 1500 the middle one gets next 1833 and prev 2333, so 1374 to 3110.
        // The first and the last have no neighbour on one side and use 9/8 and 7/8 of themselves
        // there.
        const int next = i == m ? 7 * g / 8 : (ratio(i + 1) + 2 * g) / 3;
        const int prev = i == 1 ? 9 * g / 8 : (ratio(i - 1) + 2 * g) / 3;
        check.word(272 + 2 * i, 3 * std::min(next, g) / 4, 4 * std::max(prev, g) / 3, "gears");
    }
}

} // namespace

// Of the equipment only the first kSheetSize bytes count, the same part that write_choice sends.
bool CarChoice::operator==(const CarChoice& o) const {
    return label == o.label && paint == o.paint && tires == o.tires && tuned == o.tuned &&
           std::memcmp(equipment.bytes.data(), o.equipment.bytes.data(), Equipment::kSheetSize) == 0 &&
           garage_tail == o.garage_tail && automatic == o.automatic && asm_on == o.asm_on && tcs_on == o.tcs_on &&
           active_steering == o.active_steering && steering_assist == o.steering_assist && digest == o.digest &&
           package_digest == o.package_digest && donor == o.donor && package_size == o.package_size;
}

void write_choice(torv::net::Writer& w, const CarChoice& c) {
    w.str(c.label);
    w.u8_(c.paint);
    // Shifted by one so that -1 fits a byte: -1 travels as 0 and 3 as 4. read_choice takes the one
    // off again.
    w.u8_(static_cast<std::uint8_t>(c.tires + 1));
    w.u8_(static_cast<std::uint8_t>((c.automatic ? 1 : 0) | (c.asm_on ? 2 : 0) | (c.tcs_on ? 4 : 0) |
                                    (c.active_steering ? 8 : 0) | (c.tuned ? 16 : 0)));
    w.u8_(c.steering_assist);
    torv::net::put_u64(w, c.digest);
    // The sheet and tail have fixed sizes and no length in front; the tuned flag, bit 16 above, is
    // what tells the reader that they follow. The field order here and in read_choice has to stay
    // the same.
    if (c.tuned) {
        w.room(Equipment::kSheetSize + c.garage_tail.size());
        w.data.insert(w.data.end(), c.equipment.bytes.begin(), c.equipment.bytes.begin() + Equipment::kSheetSize);
        w.data.insert(w.data.end(), c.garage_tail.begin(), c.garage_tail.end());
    }
    if (!c.package_digest.empty()) {
        w.u8_(kPackageMarker);
        w.str(c.package_digest);
        w.u32_(c.package_size);
        w.str(c.donor);
    }
}

// On false `c` may be partly overwritten, so the caller must not use it.
bool read_choice(torv::net::Reader& r, CarChoice& c) {
    c.label = r.str();
    c.paint = r.u8_();
    c.tires = r.u8_() - 1;
    const std::uint8_t flags = r.u8_();
    c.steering_assist = r.u8_();
    c.digest = torv::net::get_u64(r);
    c.automatic = flags & 1;
    c.asm_on = flags & 2;
    c.tcs_on = flags & 4;
    c.active_steering = flags & 8;
    c.tuned = flags & 16;
    if (c.tuned) {
        const auto sheet = r.bytes(Equipment::kSheetSize);
        const auto tail = r.bytes(c.garage_tail.size());
        // Leaves before the copies, so a message that ends too early does not put a partial sheet
        // into `c`.
        if (!r.ok) return false;
        std::copy(sheet.begin(), sheet.end(), c.equipment.bytes.begin());
        std::copy(tail.begin(), tail.end(), c.garage_tail.begin());
    }
    // Cleared first, so a reused `c` does not keep the package of an earlier message.
    c.package_digest.clear();
    c.package_size = 0;
    c.donor.clear();
    // The package part is optional and known by its marker. The test takes one byte from whatever
    // is left, so a choice has to come last in its message.
    if (r.ok && r.pos < r.size && r.u8_() == kPackageMarker) {
        c.package_digest = r.str();
        c.package_size = r.u32_();
        c.donor = r.str();
        if (c.package_digest.size() != kPackageDigestSize || c.donor.size() > kChoiceTextMax) return false;
    }
    // The tires need no lower check: a byte less one is at least -1.
    return r.ok && c.label.size() <= kChoiceTextMax && c.tires <= kMaxTires && c.steering_assist < kSteeringAssists;
}

CarBuilder::CarBuilder(db::SpecDb& db, const sim::Program& program, sim::FileRead read_file)
    : db_(db), program_(program), read_file_(std::move(read_file)),
      showroom_(std::make_unique<sim::Showroom>(db, program)) {}

CarBuilder::~CarBuilder() = default;

// Builds the sheet that is raced. The stock car comes first even for a tuned choice: it proves
// that the label exists here and gives the car number the sent sheet must carry. `err` may be
// null.
std::optional<Equipment> CarBuilder::raced(const CarChoice& choice, int tire_rule, std::string* err) const {
    Equipment e;
    if (!sim::stock_car(db_, program_, choice.label, e)) {
        if (err) *err = "this disc has no car " + choice.label;
        return std::nullopt;
    }
    if (choice.tuned) {
        if (choice.equipment.part(sim::place::car) != e.part(sim::place::car)) {
            if (err) *err = "the car's parts are another car's";
            return std::nullopt;
        }
        e = choice.equipment;
    }
    // A tuned car passes -1 in place of the chosen tires, since its sheet already names its own.
    sim::fit_race_tires(db_, read_file_, e, tire_rule, choice.tuned ? -1 : choice.tires);
    // Set last, so the choice's paint replaces the one in a tuned car's sheet.
    e.set_u8(sim::place::paint, choice.paint);
    return e;
}

// 0 stands for a car that cannot be built, and problem() reads it so. The tire rule is fixed at 0,
// so the digest does not vary with the race's rule.
std::uint64_t CarBuilder::digest(const CarChoice& choice) const {
    const auto e = raced(choice, 0, nullptr);
    if (!e) return 0;
    auto spec = std::make_unique<sim::Spec>();
    auto record = std::make_unique<sim::Record>();
    auto params = std::make_unique<sim::ParamBlock>();
    if (!showroom_->record(*e, *spec, *record, -1, params.get())) return 0;
    constexpr std::size_t kHashed = 4352;
    std::uint64_t h = fnv1a(kFnvBasis, std::span(params->bytes).first(kHashed));
    // The garage tail is hashed on for tuned cars alone, in step with the message, which leaves it
    // out for the others.
    if (choice.tuned) h = fnv1a(h, choice.garage_tail);
    return digest_of_hash(h);
}

// Parts are checked before settings because the setting limits come from the rows of those parts.
// The digest is last: it needs a full build and can only say that something differs, where the
// earlier checks name the part or setting.
std::string CarBuilder::problem(const CarChoice& choice) const {
    Equipment stock;
    if (!sim::stock_car(db_, program_, choice.label, stock)) return "this disc has no car " + choice.label;
    if (choice.tuned) {
        const Equipment& e = choice.equipment;
        if (e.part(sim::place::car) != stock.part(sim::place::car)) return "the car's parts are another car's";
        const auto fitting = sim::fitting_parts(read_file_, db_, e.part(sim::place::car));
        for (const Slot& slot : kSlots) {
            const std::int64_t part = e.part(slot.at);
            // An empty slot or the stock part needs no proof. What remains has to be of the slot's
            // kind, exist on this disc and, kinds 29 and 30 apart, be in the car's fitting list.
            if (part == sim::kNoPart || part == stock.part(slot.at)) continue;
            const std::string table = db::part_table_name(slot.kind);
            // Before the row lookup, since a row number means something only in the table of its
            // own kind.
            if (kind_of(part) != slot.kind) return "a part of the wrong kind (" + table + ")";
            if (db::part_row(db_, slot.kind, row_of(part)).empty()) return "a part this disc does not have (" + table + ")";
            const bool listed = std::any_of(fitting.begin(), fitting.end(),
                                            [&](const sim::FittingPart& f) { return f.part == part; });
            if (slot.kind != 29 && slot.kind != 30 && !listed) return "a part that does not fit the car (" + table + ")";
        }
        if (std::string s = settings_problem(db_, program_, e); !s.empty()) return s;
    }
    const std::uint64_t d = digest(choice);
    if (d == 0) return "the car cannot be built here";
    if (d == choice.digest) return {};
    return "the car is different on this disc";
}

int CarBuilder::power(const CarChoice& choice) const {
    const auto e = raced(choice, 0, nullptr);
    if (!e) return 0;
    const auto f = showroom_->figures(*e, torv::ee::constants::kOne);
    return f ? torv::ee::to_int(f->power) : 0;
}

std::uint32_t CarBuilder::weight(const CarChoice& choice) const {
    const auto e = raced(choice, 0, nullptr);
    if (!e) return 0;
    const auto f = showroom_->figures(*e, torv::ee::constants::kOne);
    // Raised to 0 before the cast; a weight of -1 would otherwise become 4294967295.
    return f ? static_cast<std::uint32_t>(std::max<std::int32_t>(f->weight, 0)) : 0;
}

// Builds a reference car from the chosen parts and compares each setting with it. A value equal to
// the reference passes; a changed one has to lie in the limits that the rows of the fitted parts
// give.
std::string settings_problem(db::SpecDb& db, const sim::Program& program, const Equipment& chosen) {
    db::CarParts parts;
    parts.id = row_of(chosen.part(sim::place::car));
    for (const Slot& slot : kSlots) {
        // The reference takes the kinds up to 26, stored at kind - 1, so kind 26 lands at index
        // 25. Limits from kinds 27 and 30 are read from their rows below instead.
        if (slot.kind > 26) continue;
        const std::int64_t part = chosen.part(slot.at);
        if (part != sim::kNoPart) parts.parts[slot.kind - 1] = {row_of(part), slot.kind};
    }
    Equipment ref;
    if (!sim::parts_equipment(db, parts, ref)) return "no such car";
    sim::computed_gears(db, program, ref);

    const Row brakes = chosen_row(db, chosen, 2), drive = chosen_row(db, chosen, 10), modify = chosen_row(db, chosen, 7),
              wing = chosen_row(db, chosen, 30), lsd = chosen_row(db, chosen, 24), susp = chosen_row(db, chosen, 3),
              ascc = chosen_row(db, chosen, 4), tcsc = chosen_row(db, chosen, 5), nos = chosen_row(db, chosen, 27),
              gear = chosen_row(db, chosen, 11);
    SettingsCheck c(chosen, ref);
    // Without a brake part the row reads 0 and the range is 1 to 0, so the setting must be
    // unchanged. The other ranges that start at 1 work the same way.
    c.byte(303, 1, brakes.u8(3), "brakes");
    c.byte(304, 1, brakes.u8(7), "brakes");
    c.byte(302, drive.u8(18), drive.u8(19), "torque split");
    // The limits of two parts add up: 5 to 20 from one and 0 to 10 from the wing allow 5 to 30. A
    // missing part adds 0.
    c.byte(305, modify.u8(13) + wing.u8(3), modify.u8(14) + wing.u8(4), "downforce");
    c.byte(306, modify.u8(16) + wing.u8(3), modify.u8(17) + wing.u8(4), "downforce");
    for (std::uint32_t at = 307; at <= 312; ++at) c.byte(at, kUnchangedLo, kUnchangedHi, "turbo");
    // Offsets of the lows; each high is the next byte. Setting 337, for example, is held to bytes
    // 16 and 17 of the row.
    constexpr std::size_t kLsdLows[6] = {4, 16, 8, 20, 12, 24};
    for (std::uint32_t k = 0; k < 6; ++k) c.byte(336 + k, lsd.u8(kLsdLows[k]), lsd.u8(kLsdLows[k] + 1), "differential");
    c.byte(313, susp.u8(15), susp.u8(16), "camber");
    c.byte(314, susp.u8(18), susp.u8(19), "camber");
    c.word(316, susp.u16(0), susp.u16(2), "ride height");
    c.word(318, susp.u16(6), susp.u16(8), "ride height");
    c.byte(320, susp.u8(39), susp.u8(40), "toe");
    c.byte(321, susp.u8(42), susp.u8(43), "toe");
    c.byte(322, susp.u8(52), susp.u8(53), "springs");
    c.byte(323, susp.u8(55), susp.u8(56), "springs");
    c.byte(324, kUnchangedLo, kUnchangedHi, "suspension");
    c.byte(325, kUnchangedLo, kUnchangedHi, "suspension");
    // Each maximum serves two neighbouring settings: byte 79 bounds both 328 and 329.
    constexpr std::size_t kDampers[4] = {72, 79, 86, 93};
    for (std::uint32_t k = 0; k < 4; ++k) {
        c.byte(326 + 2 * k, 1, susp.u8(kDampers[k]), "dampers");
        c.byte(327 + 2 * k, 1, susp.u8(kDampers[k]), "dampers");
    }
    c.byte(334, 1, susp.u8(102), "anti-roll bars");
    c.byte(335, 1, susp.u8(106), "anti-roll bars");
    const bool has_ascc = chosen.part(sim::place::ascc) != sim::kNoPart;
    constexpr std::size_t kAscc[4] = {4, 10, 15, 21};
    for (std::uint32_t k = 0; k < 4; ++k) {
        if (has_ascc)
            c.byte(343 + k, 1, ascc.u8(kAscc[k]), "ASM");
        else
            c.byte(343 + k, kUnchangedLo, kUnchangedHi, "ASM");
    }
    c.byte(342, 1, tcsc.u8(6), "TCS");
    c.byte(347, 0, 200, "ballast");
    // As a signed byte this leaves -50 to 50, since 206 is -50. Unlike the checks through byte(),
    // it also applies to a value equal to the reference.
    if (chosen.u8(348) >= 51 && chosen.u8(348) <= 205) c.fail("ballast");
    // The largest of three bytes is the top. Without the part the range is 0 to 0, so 0 is
    // accepted here even if the reference differs.
    c.byte(359, 0, std::max({nos.u8(5), nos.u8(6), nos.u8(7)}), "nitrous");
    c.word(350, kUnchangedLo, kUnchangedHi, "output");
    for (std::uint32_t at : {354u, 355u, 356u, 360u}) c.byte(at, kUnchangedLo, kUnchangedHi, "output");
    // Last, and skipped after a failure, because it computes the gears of a whole car and could
    // not change the answer.
    if (!c.failed()) check_gears(db, program, chosen, gear, c);
    return c.answer();
}

// The problem check has to come before the power limit: power() gives 0 for a car that cannot be
// built, which would pass any limit. A max_power of 0 means no limit.
std::string limits_problem(const CarBuilder& builder, const CarChoice& choice, const LobbyLimits& limits,
                           float unit_factor, const std::string& unit) {
    if (choice.tuned && !limits.garage_cars) return "this race is for cars as sold";
    if (std::string p = builder.problem(choice); !p.empty()) return p;
    if (limits.max_power != 0) {
        const int p = builder.power(choice);
        if (p > limits.max_power) {
            // The unit factor serves the message only; the comparison above uses the unconverted
            // figures.
            const auto shown = [&](int x) {
                return std::to_string(torv::saturate_cast<std::int64_t>(unit_factor * static_cast<float>(x))) + " " + unit;
            };
            return "the car has " + shown(p) + ": the host's limit is " + shown(limits.max_power);
        }
    }
    return {};
}

} // namespace kelv::net
