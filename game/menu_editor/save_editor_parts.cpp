/*
 * Lists the parts a garage car can take and changes which of them are owned and fitted. Listing
 * asks the script methods of an unbound car, next to a stock car of the same model that shows what
 * the factory fitted. Changing goes through a car bound to the garage record, whose ownership bits
 * are shared by three setting sheets, while fitted parts belong to a sheet. Staged kinds tie
 * owning to fitting, so fit_part handles both for them; for the other kinds own_part changes
 * ownership alone. fit_part ends with refresh so that the entry's figures follow the record.
 */
#include "game/menu_editor/save_editor.h"

#include "game/menu/script_args.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_game/game_natives.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "game/sim/record/equipment.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace kelv::menu {

namespace {

using script::Value;

constexpr std::int32_t kFrontTires = 25;
constexpr std::int32_t kRearTires = 26;
constexpr std::int32_t kMuffler = 20;
constexpr std::int32_t kLightweight = 8;
constexpr std::int32_t kStiffness = 31;
constexpr std::size_t kStiffnessFlag = 360;
constexpr std::size_t kLightweightSlot = 120;
constexpr std::int32_t kOwnedBits = 96;

// The sheet places of the staged engine tunes 15, 16 and 17.
constexpr std::size_t kSlots[] = {136, 144, 152};

// An answer that is not an integer counts as 0, which the callers read as option 0 or no options.
std::int32_t number(const Value& value) { return args::integer_of(value).value_or(0); }

bool staged_kind(std::int32_t kind) { return kind == kLightweight || (kind >= 15 && kind <= 17) || kind == kStiffness; }

// Road, racing, dirt, snow, beyond.
std::int32_t tire_family(std::int32_t option) {
    if (option < 3) return 0;
    if (option <= 5) return 1;
    if (option <= 10) return 2;
    return option == 11 ? 3 : 4;
}

// Bit 13 is bit 5 of byte 1, with mask 32. Bits outside the 96 are ignored, so a bad option cannot
// write past the ownership bytes.
void set_bit(CarRecord& record, std::int64_t bit, bool on) {
    if (bit < 0 || bit >= kOwnedBits) return;
    auto& byte = record.parts[static_cast<std::size_t>(bit / 8)];
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    byte = on ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
}

void put_reference(std::array<std::uint8_t, CarRecord::kSheetSize>& sheet, std::size_t at, std::int64_t reference) {
    // Copied as bytes because a sheet is a plain byte array and the place need not be aligned for
    // a 64-bit write.
    std::memcpy(sheet.data() + at, &reference, 8);
}

// Puts the record's active sheet number back, held to 0 to 2, however the probe ends.
class SheetGuard {
public:
    SheetGuard(SaveEditor& editor, std::int32_t slot) : editor_(editor), slot_(slot) {
        if (CarRecord* r = editor_.record(slot_, false)) saved_ = r->selector;
    }
    ~SheetGuard() {
        // The record is looked up again by slot instead of through a kept pointer, and nothing is
        // written if it is gone.
        if (CarRecord* r = editor_.record(slot_, false)) r->selector = std::clamp(saved_, 0, 2);
    }
    // A copy would put the sheet number back a second time, possibly after someone else had
    // changed it.
    SheetGuard(const SheetGuard&) = delete;
    SheetGuard& operator=(const SheetGuard&) = delete;

private:
    SaveEditor& editor_;
    std::int32_t slot_;
    std::int32_t saved_ = 0;
};

} // namespace

// Does not go through record with create, so listing the parts of a car stores no stock record in
// its entry. The parts info has to be loaded before the car is asked about its parts.
script::Value SaveEditor::unbound_car(std::int32_t slot) {
    if (!entry(slot)) return {};
    GameNatives& n = natives();
    n.database->get(n.config);
    const Value car = make_car_value(n, car_from_entry(*n.database, state(), slot, false));
    (void)method(car, "loadPartsInfo", {});
    return car;
}

std::vector<SaveEditor::PartKind> SaveEditor::parts(std::int32_t slot) {
    std::vector<PartKind> out;
    const Value car = unbound_car(slot);
    if (car.kind == script::Kind::nil) return out;
    GameNatives& n = natives();
    // unbound_car gives nil when the slot has no entry, so the entry exists once the test above
    // has passed.
    const std::string label = entry(slot)->label;
    Value stock_car;
    auto stock = std::make_shared<CarHandle>();
    // Only a result of 1 yields a stock car. Without one, stock_fitted is -1 below and no option
    // is hidden on its account.
    if (set_car(*n.database, stock->own_record, label, 0) == 1) {
        stock->game = &state();
        stock->label = label;
        stock_car = make_car_value(n, std::move(stock));
    }
    const auto ask = [&](const Value& of, const char* name, std::initializer_list<std::int32_t> numbers) {
        std::vector<Value> arguments;
        for (const std::int32_t v : numbers) arguments.push_back(Value::of_int(v));
        return method(of, name, arguments);
    };
    const Value part_name = lookup("VXmodeProject::getPartsName");
    const auto root = [this](const std::string& key) { return setting_label("SettingRoot", key); };

    for (const TypeRow& row : kTypeRows) {
        const std::int32_t k = row.kind;
        const bool staged = row.staged;
        const std::int32_t current = number(ask(car, "getEquipedParts", {k}));
        const std::int32_t count = number(ask(car, "getPartsTypeMax", {k}));
        const bool removable = ask(car, "isRemovableType", {k}).truthy();
        const bool normal = ask(car, "isRemovedNormalType", {k}).truthy();
        const std::int32_t stock_fitted = stock_car.kind == script::Kind::nil ? -1 : number(ask(stock_car, "getEquipedParts", {k}));

        PartKind kind;
        kind.kind = k;
        const std::string key = row.label;
        // A row label containing a space is already readable text; one without is a key to look
        // up.
        kind.label = key.find(' ') != std::string::npos ? key : root(key);
        kind.staged = staged;
        for (std::int32_t i = 0; i < count; ++i) {
            // Stiffness is not asked of the script: its option 1 is the single one that exists.
            const bool exists = k == kStiffness ? i == 1 : ask(car, "isExistParts", {k, i}).truthy();
            PartOption option;
            option.option = i;
            if (!exists) {
                // A part that does not exist still gets a line as option 0 when the kind can be
                // undone or removed, standing for nothing fitted. The muffler gets it only if the
                // car can do without one.
                if (i != 0 || !(staged || removable)) continue;
                if (staged && stock_fitted >= 1) continue;
                if (k == kMuffler && !ask(car, "isDefaultNoParts", {kMuffler}).truthy()) continue;
                option.label = staged ? "Not done" : root(normal ? "normal" : "none");
                option.owned = true;
                // Zero and negative answers both mean that nothing is fitted.
                option.fitted = current <= 0;
            } else {
                // Stages below the factory one cannot be chosen. With stage 2 fitted at the
                // factory, options 0 and 1 are both left out and the list starts at 2.
                if (staged && i >= 1 && i < stock_fitted) continue;
                const Value name = call(part_name, std::vector<Value>{Value::of_int(k), Value::of_int(i)});
                if (name.kind == script::Kind::text && !name.as_string().empty()) option.label = root(name.as_string());
                else if (!normal && i >= 1) option.label = "Stage " + std::to_string(i);
                else option.label = root("normal");
                // Two tyre options have only dashes for a name, so their text is chosen by number:
                // 11 is dirt, any other is snow.
                if (option.label == "--") option.label = root(i == 11 ? "dirt_tire" : "snow_tire");
                if ((k == kFrontTires || k == kRearTires) && i <= 10)
                    option.label = root(i < 3 ? "normal_tire" : i <= 5 ? "sports_tire" : "racing_tire") + ": " + option.label;
                if (staged && k != kLightweight) option.label = "Done";
                if (option.label == "Equip") option.label = "Fitted";
                // Option 0 of a kind that is neither staged nor removable counts as owned when the
                // factory fitted it, even without an ownership bit.
                option.owned = ask(car, "isHavingParts", {k, i}).truthy() || (i == 0 && !staged && !removable && stock_fitted == 0);
                option.fitted = i == current;
            }
            // This is a place in the options list, not an option number; the two differ once an
            // option has been skipped. It is taken before the push for that reason.
            if (option.fitted) kind.fitted_index = static_cast<std::int32_t>(kind.options.size());
            kind.options.push_back(std::move(option));
        }
        // A kind with a single option offers no choice and is not listed.
        if (kind.options.size() >= 2) out.push_back(std::move(kind));
    }
    return out;
}

// Fits an option and gives the car ownership of it where needed. car stores a stock record first
// if the entry has none, since there has to be something to change.
void SaveEditor::fit_part(std::int32_t slot, std::int32_t kind, std::int32_t option) {
    const Value car_value = car(slot);
    if (car_value.kind == script::Kind::nil) return;
    (void)method(car_value, "loadPartsInfo", {});
    const auto ask = [&](const char* name, std::int32_t k, std::int32_t o) {
        return method(car_value, name, std::vector<Value>{Value::of_int(k), Value::of_int(o)});
    };
    GameNatives& n = natives();
    const bool japanese = n.database->program.release == sim::Release::japan;

    if (staged_kind(kind)) {
        const std::int32_t count = number(method(car_value, "getPartsTypeMax", std::vector<Value>{Value::of_int(kind)}));
        const std::int32_t first = parts_owned_from(kind, japanese);
        if (CarRecord* r = record(slot, true); r && first >= 0)
            for (std::int32_t i = 1; i < count; ++i) set_bit(*r, std::int64_t{first} + i, i <= option);
        if (option >= 1) {
            (void)ask("setParts", kind, option);
        } else if (CarRecord* r = record(slot, true)) {
            // Undoing a stage clears it on all the sheets, because the ownership bits just cleared
            // are shared by them.
            for (auto& sheet : r->sheets) {
                if (kind == kStiffness) sheet[kStiffnessFlag] = 0;
                else put_reference(sheet, kind == kLightweight ? kLightweightSlot : kSlots[kind - 15], sim::kNoPart);
            }
        }
    } else {
        // Ownership comes before fitting. Option 0 is acquired only if it exists as a real part,
        // not when it means nothing fitted.
        if (option >= 1 || ask("isExistParts", kind, option).truthy()) (void)ask("getParts", kind, option);
        if (kind != kFrontTires && kind != kRearTires) {
            if (option < 1) {
                (void)ask("setParts", kind, option);
            } else {
                const Value arguments[] = {car_value, Value::of_int(kind), Value::of_int(option)};
                (void)call(lookup("VXmodeProject::TuningApplyRoot::set_parts_consistent"), arguments);
            }
        } else {
            (void)ask("getParts", kFrontTires, option);
            (void)ask("getParts", kRearTires, option);
            (void)ask("setParts", kind, option);
            // The axle not being changed follows only if its tyre is of another family. Fitting
            // option 8 in front with 4 at the rear puts 8 on both; 5 in front leaves the rear at
            // 4.
            const std::int32_t other = kind == kFrontTires ? kRearTires : kFrontTires;
            const std::int32_t fitted = number(method(car_value, "getEquipedParts", std::vector<Value>{Value::of_int(other)}));
            if (tire_family(fitted) != tire_family(option)) (void)ask("setParts", other, option);
            (void)method(car_value, "syncWheel", {});
        }
    }
    refresh(slot);
}

// Gives or takes one option without fitting it. A part that is fitted on any of the three sheets
// is not taken away, and the call then changes nothing.
void SaveEditor::own_part(std::int32_t slot, std::int32_t kind, std::int32_t option, bool owned) {
    const Value car_value = car(slot);
    if (car_value.kind == script::Kind::nil || kind > 31) return;
    GameNatives& n = natives();
    const bool japanese = n.database->program.full_game && n.database->program.release == sim::Release::japan;
    const std::int32_t first = parts_owned_from(kind, japanese);
    if (first < 0) return;
    // An option outside the kind's run of bits would change another kind's.
    const PartTypes& layout = japanese ? kTypesJapan : kTypes;
    if (option < 0 || option >= layout[static_cast<std::size_t>(kind)].owned_count) return;
    std::vector<std::int32_t> kinds{kind};
    // Tyres are owned as a pair, so front and rear are checked and changed together.
    if (kind == kFrontTires || kind == kRearTires) kinds = {kFrontTires, kRearTires};

    if (!owned) {
        for (const std::int32_t k : kinds) {
            const std::vector<Value> arguments{Value::of_int(k)};
            const auto fitted = [&] { return number(method(car_value, "getEquipedParts", arguments)) == option; };
            if (fitted()) return;
            // The loop switches the record's active sheet to ask about each one. The guard
            // restores it at the end of every pass and on the early return.
            SheetGuard guard(*this, slot);
            for (std::int32_t s = 0; s < 3; ++s) {
                if (CarRecord* r = record(slot, false)) r->selector = s;
                if (fitted()) return;
            }
        }
    }
    CarRecord* r = record(slot, false);
    if (!r) return;
    for (const std::int32_t k : kinds) {
        const std::int32_t base = parts_owned_from(k, japanese);
        if (base >= 0) set_bit(*r, std::int64_t{base} + option, owned);
    }
}

void SaveEditor::own_all_parts(std::int32_t slot) {
    for (const PartKind& kind : parts(slot)) {
        // Staged kinds are passed over, since owning a stage goes with fitting it and this call
        // must not alter the car's setup.
        if (kind.staged) continue;
        for (const PartOption& option : kind.options)
            if (!option.owned) own_part(slot, kind.kind, option.option, true);
    }
}

} // namespace kelv::menu
