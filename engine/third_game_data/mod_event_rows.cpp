/*
 * Builds the rows of a mod event out of rows the database already has. add_mod_event copies an
 * existing race record as a template, overwrites the fields the definition sets, and borrows byte
 * ranges for skill, start and tire wear from other events. Tunes come first because lineups may
 * name them: each becomes a car variant row, and the lineups are pointed at its label. Every
 * refusal comes before the first event record is stored, so a refused definition adds no race. The
 * new event rows are not decoded here; load_mod_event_files does that once for its whole list.
 */
#include "engine/third_game_data/mod_event_rows.h"

#include "engine/base/fnv1a.h"
#include "engine/base/log.h"
#include "engine/base/text.h"
#include "engine/third_game_data/goods.h"
#include "engine/third_game_data/mod_car_rows.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <span>

namespace torv::data {
namespace {

using rows::get8;
using rows::set16;
using rows::set32;
using rows::set64;
using rows::set8;

constexpr std::size_t kEventSize = 504;
constexpr const char* kSingle = "RACE_MODE_SINGLE";
constexpr const char* kEndurance = "RACE_MODE_ENDULANCE";

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool ends_with(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The size test keeps offsets up to 503 in range for the tests given to source_event. Labels made
// here start with 'X', so races added by other mods are not picked as sources.
bool race_event(const Event& e) {
    return !e.label.empty() && (e.label[0] == 'G' || e.label[0] == 'E') && e.record.size() >= kEventSize &&
           (e.race_mode == kSingle || e.race_mode == kEndurance);
}

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

void copy_bytes(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& from, std::size_t first,
                std::size_t last) {
    for (std::size_t at = first; at <= last && at < to.size() && at < from.size(); ++at) to[at] = from[at];
}

// Rounds to the nearest hundred: 1,249 gives 12 and 1,250 gives 13. The sum is done in 64 bits
// because 4,294,967,295 + 50 would wrap in 32; results past 65,535 stay at 65,535.
std::uint16_t hundreds(std::uint32_t amount) {
    return static_cast<std::uint16_t>(std::min<std::uint64_t>((std::uint64_t(amount) + 50) / 100, 0xFFFF));
}

std::string race_label(const std::string& series, std::size_t number) {
    char tail[24];
    std::snprintf(tail, sizeof tail, "_%04zu", number);
    return series + tail;
}

// The first race event that passes, as its record's bytes; empty when none does.
template <typename Test>
std::vector<std::uint8_t> source_event(const CarDatabase& db, Test test) {
    for (const Event& e : db.events())
        if (race_event(e) && test(e)) return e.record;
    return {};
}

// The entries whose car or variant the database has, at most 32; the rest logged.
std::vector<ModEventCar> reduce(const CarDatabase& db, const std::vector<ModEventCar>& lineup, const std::string& event,
                                const std::string& context) {
    std::vector<ModEventCar> kept;
    for (const ModEventCar& car : lineup) {
        // A "tune:" entry whose tune was left out still has that name here, so it matches nothing
        // and is dropped too.
        if (db.car(car.label) == nullptr && db.variant(car.label) == nullptr) {
            log_message(LogLevel::Warn, "Mod event %s: %s: no car '%s' here, left out", event.c_str(), context.c_str(),
                        car.label.c_str());
            continue;
        }
        if (kept.size() < kEventOpponentSlots) kept.push_back(car);
    }
    return kept;
}

} // namespace

// Mod "My Mod" and label "cup-1" give "Xmy_mod_cup_1". Race, variant and regulation labels all
// begin with this text, so changing the mapping renames them all.
std::string mod_event_series(std::string_view mod, std::string_view label) {
    const std::string key = mod.empty() ? std::string(label) : std::string(mod) + "_" + std::string(label);
    std::string series = "X";
    for (char c : key) series += is_alnum(c) ? to_lower(c) : '_';
    if (series.size() <= kModEventLabelLength) return series;
    // The hash covers the whole series, so long names that share a beginning still get different
    // tails, barring a hash clash. '_' and 8 hex digits take 9 characters, which makes the result
    // exactly kModEventLabelLength long.
    const auto hash = static_cast<std::uint32_t>(
        fnv1a64(std::span(reinterpret_cast<const std::uint8_t*>(series.data()), series.size())));
    char tail[16];
    std::snprintf(tail, sizeof tail, "_%08x", hash);
    return series.substr(0, kModEventLabelLength - 9) + tail;
}

// Starts from the car's own parts and replaces the slot of each named item, so of two items for
// one slot the later wins. An unknown car gives nullopt; an item that is unknown, has no part for
// this car or has no slot goes to `missing` and the rest still apply.
std::optional<Parts> mod_event_tune_parts(const CarDatabase& db, const ModEventTune& tune,
                                          std::vector<std::string>* missing) {
    const Car* car = db.car(tune.car);
    if (car == nullptr) return std::nullopt;
    Parts parts = car->parts;
    for (const std::string& name : tune.parts) {
        const ShopItem* item = shop_item(name);
        const auto part = item ? find_part(db, tune.car, item->goods) : std::nullopt;
        const std::int32_t slot = item ? part_slot(goods_info(item->goods).kind) : -1;
        if (!part || slot < 0) {
            if (missing) missing->push_back(name);
            continue;
        }
        parts[static_cast<std::size_t>(slot)] = part->row_id;
        // An item with a rear tire counterpart fills that slot as well. If the car has no such
        // part, the rear slot keeps what it had and nothing is reported.
        if (const std::int32_t rear = rear_tire_goods(item->goods); rear >= 0) {
            const auto rear_part = find_part(db, tune.car, rear);
            const std::int32_t rear_slot = part_slot(goods_info(rear).kind);
            if (rear_part && rear_slot >= 0) parts[static_cast<std::size_t>(rear_slot)] = rear_part->row_id;
        }
    }
    return parts;
}

// Skill 2 gives "AHST0001", or "AHAD0001" with dirt. A skill of -1 would clamp to 'E', so
// add_mod_event calls this only for 0 and up.
std::string mod_event_skill_event(const CarDatabase& db, std::int32_t skill, bool dirt) {
    const char letter = "ENHP"[std::clamp(skill, 0, 3)];
    std::string label = std::string("A") + letter + (dirt ? "AD" : "ST") + "0001";
    return db.event(label) ? label : std::string();
}

bool add_mod_event(CarDatabase& db, const ModEventDef& def, std::string* error, const VariantRecordBuilder& variants) {
    if (def.races.empty()) return fail(error, "no races");
    if (def.races.size() > kModEventMaxRaces) return fail(error, "more than 10 races");
    const char* name = def.label.c_str();

    std::vector<std::uint8_t> base_record;
    std::string base_label;
    // A named base counts only if it is a single race with a full record; otherwise the search
    // below picks the template.
    if (!def.base.empty())
        if (const Event* e = db.event(def.base); e && e->record.size() >= kEventSize && e->race_mode == kSingle) {
            base_record = e->record;
            base_label = e->label;
        }
    if (base_record.empty()) {
        const Event* first = nullptr;
        const char* wanted = def.championship ? "_0501" : "_0001";
        // Prefers the first label with the wanted ending, else takes the first race that passes.
        // Byte 437 is written below as opponents plus one, so a value under 2 means no opponents.
        for (const Event& e : db.events()) {
            if (e.label.empty() || e.label[0] != 'G' || e.record.size() < kEventSize || e.race_mode != kSingle ||
                e.record[437] < 2)
                continue;
            if (ends_with(e.label, wanted)) {
                first = &e;
                break;
            }
            if (first == nullptr) first = &e;
        }
        if (first == nullptr) return fail(error, "this disc has no VX Mode race to build it on");
        base_record = first->record;
        base_label = first->label;
    }

    ModEvent event;
    // Lineups, prize cars and allowed cars are narrowed in this copy. def stays as given, so
    // def.allowed can still tell "no restriction" from "none of them found".
    event.def = def;
    event.key = mod_event_series(def.mod, def.label);
    const std::string& series = event.key;

    std::map<std::string, std::string> tuned;
    for (const ModEventTune& tune : def.tunes) {
        if (db.car(tune.car) == nullptr) {
            log_message(LogLevel::Warn, "Mod event %s: tune %s: no car '%s' here, left out", name, tune.name.c_str(),
                        tune.car.c_str());
            continue;
        }
        if (!variants) {
            log_message(LogLevel::Warn, "Mod event %s: tune %s: no car variants can be built here, left out", name,
                        tune.name.c_str());
            continue;
        }
        std::vector<std::string> missing;
        // The car lookup above rules out the only nullopt case.
        const Parts parts = *mod_event_tune_parts(db, tune, &missing);
        for (const std::string& part : missing)
            log_message(LogLevel::Warn, "Mod event %s: tune %s: no part '%s' for %s, left out", name,
                        tune.name.c_str(), part.c_str(), tune.car.c_str());
        std::string label = series + "_" + to_lower(tune.name);
        for (char& c : label)
            if (!is_alnum(c) && c != '_') c = '_';
        db.names().add(label);
        db.put_record(TableId::car_variant, variants(db, label, tune.car, parts));
        // The key keeps the name as lineups write it, while the label is mapped: "tune:Red 1"
        // leads to the series plus "_red_1".
        tuned["tune:" + tune.name] = label;
    }

    const auto retune = [&](std::vector<ModEventCar>& lineup) {
        for (ModEventCar& car : lineup)
            if (const auto it = tuned.find(car.label); it != tuned.end()) car.label = it->second;
    };
    retune(event.def.opponents);
    for (ModEventRace& race : event.def.races) retune(race.opponents);
    // reduce looks variants up in the database, so the new rows are decoded before it runs;
    // otherwise tuned cars would be dropped.
    if (!tuned.empty()) db.decode();

    event.def.opponents = reduce(db, event.def.opponents, def.label, "field");
    for (std::size_t i = 0; i < event.def.races.size(); ++i)
        event.def.races[i].opponents =
            reduce(db, event.def.races[i].opponents, def.label, "race " + std::to_string(i + 1));

    // A prize must be a car; a variant label is not accepted. Prize cars are not written into the
    // race records but travel in event.def.
    std::vector<ModEventPrize> prizes;
    for (const ModEventPrize& prize : event.def.prize_cars) {
        if (db.car(prize.label) != nullptr) prizes.push_back(prize);
        else log_message(LogLevel::Warn, "Mod event %s: no prize car '%s' here, left out", name, prize.label.c_str());
    }
    if (!def.championship && def.races.size() >= 2 && prizes.size() > 1) {
        log_message(LogLevel::Warn, "Mod event %s: single races of more than one race give one prize car, the first",
                    name);
        prizes.resize(1);
    }
    if (prizes.size() > kModEventMaxPrizeCars) prizes.resize(kModEventMaxPrizeCars);
    event.def.prize_cars = std::move(prizes);

    struct Plan {
        std::uint8_t kind = 0;
        // Points into event.def, so its lineups and race list must stay put until the records are
        // written.
        const std::vector<ModEventCar>* lineup = nullptr;
    };
    std::vector<Plan> plans;
    for (std::size_t i = 0; i < event.def.races.size(); ++i) {
        const ModEventRace& race = event.def.races[i];
        const std::string number = "race " + std::to_string(i + 1);
        const auto courses = db.courses();
        const auto course = std::find_if(courses.begin(), courses.end(),
                                         [&](const Course& c) { return c.label == race.course; });
        if (course == courses.end()) return fail(error, number + ": no course '" + race.course + "' on this disc");
        Plan plan{course->category, &event.def.opponents};
        // A race's own lineup counts only outside a championship and only if an entry survived
        // reduce; otherwise the event's lineup serves.
        if (!def.championship && !race.opponents.empty()) plan.lineup = &race.opponents;
        if (plan.lineup->empty()) return fail(error, number + ": no opponents");
        plans.push_back(plan);
    }

    std::vector<std::string> allowed;
    for (const std::string& label : def.allowed)
        if (db.car(label) != nullptr) allowed.push_back(label);
    std::uint64_t regulation_id = db::kDashId;
    if (!def.allowed.empty() && allowed.empty()) return fail(error, "none of its allowed cars is on this disc");
    if (!allowed.empty()) {
        const auto regulations = db.records(TableId::regulation);
        if (regulations.empty()) return fail(error, "this disc has no regulations to build one on");
        // The row is its id in 8 bytes, then 8 bytes per allowed car, sized like the table's first
        // row: 72 bytes would hold (72 - 8) / 8 = 8 cars. The minimum of 8 keeps that subtraction
        // from wrapping, and unused places stay 0.
        std::vector<std::uint8_t> record(std::max<std::size_t>(regulations.front().bytes.size(), 8), 0);
        const std::size_t capacity = (record.size() - 8) / 8;
        if (allowed.size() > capacity) {
            log_message(LogLevel::Warn, "Mod event %s: %zu allowed cars, only the first %zu fit", name, allowed.size(),
                        capacity);
            allowed.resize(capacity);
        }
        const std::string label = series + "_reg";
        regulation_id = db::id_hash(label);
        set64(record, 0, regulation_id);
        db.names().add(label);
        for (std::size_t k = 0; k < allowed.size(); ++k) {
            set64(record, 8 + 8 * k, db::id_hash(allowed[k]));
            db.names().add(allowed[k]);
        }
        db.put_record(TableId::regulation, std::move(record));
    }
    event.def.allowed = allowed;

    // Donor records for the per-race settings, each empty when no event matches. Byte 499 at 3 is
    // taken as a rolling start, other nonzero values as a standing one.
    const std::vector<std::uint8_t> standing = source_event(db, [](const Event& e) {
        return e.label[0] == 'G' && e.record[499] != 0 && e.record[499] != 3;
    });
    const std::vector<std::uint8_t> rolling =
        source_event(db, [](const Event& e) { return e.record[499] == 3 && e.record[408] == 0; });
    std::vector<std::uint8_t> wear_on =
        source_event(db, [](const Event& e) { return e.label[0] == 'E' && e.record[445] != 0; });
    if (wear_on.empty()) wear_on = source_event(db, [](const Event& e) { return e.record[445] != 0; });
    const std::vector<std::uint8_t> wear_off =
        source_event(db, [](const Event& e) { return e.label[0] == 'G' && e.record[445] == 0; });

    if (def.championship) {
        event.label = series + "_0500";
        db.names().add(event.label);
    }

    for (std::size_t i = 0; i < event.def.races.size(); ++i) {
        const ModEventRace& race = event.def.races[i];
        const Plan& plan = plans[i];
        // Championship races count from 501, after the event's own "_0500", and single races from
        // 1: the second is "_0502" or "_0002".
        const std::string label = race_label(series, def.championship ? 501 + i : 1 + i);
        std::vector<std::uint8_t> r = base_record;
        set64(r, 0, db::id_hash(label));
        set64(r, 8, regulation_id);
        // Covers every slot, not just the lineup's, so none of the template's opponents remain.
        for (std::size_t k = 0; k < kEventOpponentSlots; ++k) {
            const bool used = k < plan.lineup->size();
            set64(r, 16 + 8 * k, used ? db::id_hash((*plan.lineup)[k].label) : db::kDashId);
            set32(r, 272 + 4 * k, static_cast<std::uint32_t>(used ? (*plan.lineup)[k].paint : -1));
        }
        set64(r, 400, db::id_hash(race.course));
        set8(r, 409, static_cast<std::uint8_t>(std::clamp(race.laps, 1, 99)));
        set8(r, 411, static_cast<std::uint8_t>(std::clamp(def.license, 0, 6)));
        // With cars at 0, a lineup of 12 gives 5 opponents and the byte stores 6; cars at 20
        // stores 21 whatever the lineup's length.
        const std::int64_t opponents =
            race.cars > 0 ? race.cars : std::min<std::int64_t>(static_cast<std::int64_t>(plan.lineup->size()), 5);
        set8(r, 437, static_cast<std::uint8_t>(std::clamp<std::int64_t>(opponents, 1, 31) + 1));
        // Course category 2 is handled as dirt, here and in the skill lookup below.
        set8(r, 466, plan.kind == 2 ? 9 : 0);
        for (std::size_t p = 0; p < kModEventPrizePlaces; ++p) set16(r, 468 + 2 * p, hundreds(def.prizes[p]));
        set16(r, 482, def.championship ? hundreds(def.bonus) : 0);
        set8(r, 484, 0);
        set8(r, 485, 0);
        set8(r, 500, static_cast<std::uint8_t>(std::clamp(def.car_class, 0, 3)));
        set8(r, 501, static_cast<std::uint8_t>(std::clamp(def.aspiration, 0, 2)));
        set8(r, 502, static_cast<std::uint8_t>(std::clamp(def.drivetrain, 0, 5)));

        // Bytes 412 to 435 come as a block from the skill's event; with -1, or when that event is
        // not found, the template's stay.
        if (race.skill >= 0) {
            const std::string skill = mod_event_skill_event(db, race.skill, plan.kind == 2);
            if (const Event* e = skill.empty() ? nullptr : db.event(skill); e && e->record.size() >= kEventSize)
                copy_bytes(r, e->record, 412, 435);
        }
        if (race.start >= 0) {
            const std::vector<std::uint8_t>& source = race.start >= 1 ? rolling : standing;
            if (source.empty()) {
                log_message(LogLevel::Warn, "Mod event %s: race %zu: this disc has no %s start to copy", name, i + 1,
                            race.start >= 1 ? "rolling" : "standing");
            } else {
                copy_bytes(r, source, 408, 408);
                copy_bytes(r, source, 498, 499);
            }
        }
        // Without a donor, "on" keeps the template's bytes, while "off" clears byte 445, the same
        // byte that the wear_off search tests for 0.
        if (race.tire_wear >= 1) {
            if (!wear_on.empty()) copy_bytes(r, wear_on, 445, 451);
        } else if (race.tire_wear == 0) {
            if (!wear_off.empty()) copy_bytes(r, wear_off, 445, 451);
            else set8(r, 445, 0);
        }
        db.names().add(label);
        db.put_record(TableId::event, std::move(r));
        event.race_labels.push_back(label);
    }

    // series refers to event.key, so this has to run before event is moved from.
    log_message(LogLevel::Info, "Mod event '%s' (%s): %zu race(s)%s, built on %s", def.title.c_str(), series.c_str(),
                event.race_labels.size(), def.championship ? " as a championship" : "", base_label.c_str());
    db.add_mod_event(std::move(event));
    return true;
}

} // namespace torv::data
