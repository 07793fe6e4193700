/*
 * Books the result of one finished or abandoned drive into the game state and returns the credits
 * it earned. One booking object resolves the race, updates the B-vex values, the garage car and
 * the distances, then branches on the kind of drive to update unit words, prizes, menu rows and
 * series points. Those steps share the resolved label, the race row, the place and a pending day
 * event, so their order matters. The day event is stored last. Records and scores partly go
 * through script objects, which are skipped when absent.
 */
#include "game/menu_race/race_booking.h"

#include "engine/base/bytes.h"
#include "engine/base/saturate.h"
#include "game/db/race_labels.h"
#include "game/menu/runtime.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/course_units.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/services_registry.h"
#include "game/menu_race/championships.h"
#include "game/menu_race/forelap_license.h"
#include "game/menu_race/pass_code.h"
#include "game/menu_race/record_numbers.h"
#include "game/menu_race/records.h"
#include "game/menu_race/table_places.h"
#include "game/script/vm.h"
#include "game/session/bvex.h"
#include "game/session/game_state.h"
#include "game/session/quick_work.h"
#include "game/session/race_result.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;

enum DayKind : std::uint8_t { kRunRace = 3, kRunLicense = 4, kRunMission = 5, kRunCourse = 8 };

constexpr std::size_t kPrizes = 32;      // six u16 prizes for places 1 to 6
constexpr std::size_t kGrandPrize = 44;  // s16 grand prize
constexpr std::size_t kSlotByte = 16;    // the machine-test slot byte
constexpr std::size_t kKnowledge = 552;  // a course unit's B-Vex record
constexpr std::int32_t kMissionNote = 15;
constexpr const char* kNoPassCode = "--------";

// The first candidate of the label that has a race code; the label itself otherwise.
std::string look_up_race(Database& db, const std::string& label, const std::string& region) {
    if (label.empty()) return label;
    for (const std::string& candidate : db::race_labels(label, region))
        if (db.code(kKindRace, candidate) != -1) return candidate;
    return label;
}

// The last finisher of car 0, or `place`.
std::int32_t finishing_index(const RaceResult& r) {
    // Entry 0 is the player's car. The scan runs from the back, and the test before the decrement
    // ends it cleanly at index 0 and on an empty list.
    for (std::size_t i = r.finishers.size(); i-- > 0;)
        if (r.finishers[i].entry == 0) return static_cast<std::int32_t>(std::min<std::size_t>(i, INT32_MAX));
    return r.place;
}

std::string player_car(const RaceResult& r) {
    // Scans in the same direction as finishing_index, so with duplicate entries both pick the same
    // finisher.
    for (std::size_t i = r.finishers.size(); i-- > 0;)
        if (r.finishers[i].entry == 0) return r.finishers[i].car_label;
    return {};
}

std::int32_t clamp_int32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Script member `name` of a value when it is a function, else nil.
Value function_of(script::Vm& vm, const Value& object, const std::string& name) {
    // A value without a heap object has no members to ask for, so it is turned away before the
    // attribute lookup.
    if (object.kind == Kind::nil || !object.heap) return {};
    const Value member = vm.attribute(object, name);
    return member.kind == Kind::function ? member : Value{};
}

// Books a single result: build it, call run once and drop it. The result, the runtime and the
// services are held by reference and must outlive it.
class Booking {
public:
    // The database pointer is followed without a test, so the caller has to check it first. The
    // record's shared pointer is declared before the reference to the record, which makes this
    // initialisation order valid.
    Booking(Runtime& runtime, CarServices& services, const RaceResult& result)
        : rt_(runtime), s_(services), db_(*services.database), g_(runtime.state()), r_(result),
          work_ptr_(quick_work(runtime.state())), work_(*work_ptr_) {}

    std::int64_t run() {
        // Has to come first: it sets the label, the race row and the unit word that the later
        // steps use.
        prepare();
        bvex_book();
        p_ = finishing_index(r_);
        // The clamped place fits the four bits a unit word has for a result. The unclamped one is
        // kept for the test of the six prize places, so a car in seventh place, index 6, gets no
        // prize.
        pc_ = std::clamp(p_, 0, 15);
        garage_car();
        distances();
        std::int64_t paid = 0;
        switch (r_.kind) {
        case 0: paid = single_event(); break;
        case 1: licence_test(); break;
        case 2: paid = mission(); break;
        case 3: other_drive(); break;
        case 4: paid = championship(); break;
        default: break;
        }
        // Records come after the drive's own branch because a run of kind 7 leaves that branch
        // without a day event but still counts for records.
        if (r_.kind == 3) {
            course_records();
            single_race_score();
        }
        book_day();
        return paid;
    }

private:
    void prepare() {
        sdb_ = db_.get(s_.config);
        forelap_ = sdb_ && sdb_->forelap();
        label_ = look_up_race(db_, r_.race_label, s_.config.region);
        code_ = db_.code(kKindRace, label_);
        const std::int32_t unit = db_.race_unit(label_);
        // A race without a unit points at the scratch word, so later code can write through the
        // pointer without a test and the write is lost with this object.
        word_ = unit >= 0 && static_cast<std::size_t>(unit) < g_.license_words.size()
                    ? &g_.license_words[static_cast<std::size_t>(unit)]
                    : &scratch_;
        // The bytes are copied, so later steps don't depend on the database's row. Without a row
        // the copy stays empty, and the length checks below turn that into no prize.
        if (const auto row = db_.row("RACE", label_)) row_.assign(row->begin(), row->end());
    }

    // The prize of place `pc_` in credits; 0 for a row without prizes.
    std::int64_t row_prize() const {
        // All six prizes must fit, which takes 44 bytes. Place index 2 reads the two bytes at 36,
        // and a stored 50 pays 5000 credits. Callers ask only for places up to index 5.
        if (row_.size() < kPrizes + 12) return 0;
        return static_cast<std::int64_t>(torv::ByteView(row_).u16(kPrizes + 2 * static_cast<std::size_t>(pc_))) * 100;
    }

    std::int32_t machine_slot() {
        if (row_.size() <= kSlotByte) return -1;
        const auto test = db_.row("RACE", "mt400_testcourse");
        if (!test || test->size() <= kSlotByte) return -1;
        // The slot is relative to the test course's own byte: if that is 5, a race with 6 gives
        // 17. A difference outside 0 to 2 gives -1.
        const std::int32_t d = static_cast<std::int32_t>(row_[kSlotByte]) - static_cast<std::int32_t>((*test)[kSlotByte]);
        return d >= 0 && d <= 2 ? 16 + d : -1;
    }

    Value game_member(const std::string& name) {
        script::Vm& vm = rt_.vm();
        const Value game = vm.lookup("game");
        if (game.kind == Kind::nil || !game.heap) return {};
        return vm.attribute(game, name);
    }

    // `object.getUnit(label)`, nil when either is missing.
    Value unit_of(const std::string& record, const std::string& label) {
        const Value get = function_of(rt_.vm(), game_member(record), "getUnit");
        if (get.kind == Kind::nil) return {};
        const Value args[] = {Value::string(label)};
        return rt_.vm().call(get, args);
    }

    void call_member(const Value& object, const std::string& name, std::span<const Value> args) {
        // A missing object or method makes this a silent no-op, so callers can pass on whatever
        // unit_of returned.
        const Value f = function_of(rt_.vm(), object, name);
        if (f.kind != Kind::nil) rt_.vm().call(f, args);
    }

    std::string pass_code(std::int32_t mode, std::uint32_t value) {
        // A code that came with the result wins; otherwise one is made from the mode and the value
        // being ranked.
        return r_.pass_code.empty() ? ranking_pass_code(db_, r_, mode, value) : r_.pass_code;
    }

    void bvex_book() {
        // Kinds 0 and 4 count always, kind 3 just for run kinds 1 and 4. Without a record nothing
        // is touched.
        const bool asked = r_.kind == 0 || r_.kind == 4 || (r_.kind == 3 && (r_.run_kind == 1 || r_.run_kind == 4));
        if (!r_.bvex_record || !asked) return;
        std::uint8_t* course = nullptr;
        if (r_.bvex_course) {
            const auto [at, found] = bvex_course_unit(db_, g_, r_.course_label);
            // The eight bytes must lie wholly inside the course units. If the unit isn't found or
            // is too short, the pointer stays null and the course part is skipped from here on.
            if (found && at + kKnowledge + 8 <= g_.course_units.size()) course = g_.course_units.data() + at + kKnowledge;
        }
        // Worked out here because the shared place is not set until this method has returned.
        const std::int32_t index = finishing_index(r_);
        const bool doubled =
            r_.bvex_reset || (r_.finishers.size() >= 2 && r_.kind != 3 && index == 0 && r_.finished);
        bool saved = r_.bvex_book.has_value();
        // The book the run started from holds each driver value as two bytes, low byte first. The
        // loop stops at the first difference from the present values.
        if (saved)
            for (std::size_t i = 0; i < g_.bvex_driver.size() && saved; ++i)
                saved = (*r_.bvex_book)[2 * i] == static_cast<std::uint8_t>(g_.bvex_driver[i]) &&
                        (*r_.bvex_book)[2 * i + 1] == static_cast<std::uint8_t>(g_.bvex_driver[i] >> 8);
        // The course bytes are compared only when the driver values matched and a course is in
        // use.
        if (saved && course) saved = std::memcmp(course, r_.bvex_book_word.data(), 8) == 0;
        const std::int32_t c = std::clamp(r_.bvex_class, 0, 7);
        const bvex::Record& record = *r_.bvex_record;
        bool below = false;
        if (doubled) {
            for (std::size_t k = 0; k < 24; ++k) {
                if (c == 0 && k % 8 == 7) continue;
                const std::int32_t value = torv::ByteView(record).u16(2 * k);
                // A doubled change ends at twice the new value minus the old one. With 1000 stored
                // and 400 in the record that is -200, and 800 < 1000 catches it.
                if (2 * value < g_.bvex_driver[k * 8 + static_cast<std::size_t>(c)]) below = true;
            }
            if (course)
                for (std::size_t i = 0; i < 8; ++i)
                    if (2 * record[49 + 2 * i] < course[i]) below = true;
        }
        // Both refusals come before the write, so a rejected run leaves the driver and course
        // values exactly as they were.
        if (!saved) {
            rt_.note("B-vex: the run did not start from the saved book, the book kept");
            return;
        }
        if (below) {
            rt_.note("B-vex: a doubled change below zero, the book kept");
            return;
        }
        bvex::write_back(g_.bvex_driver, c, record, doubled, course ? 2 : 0, course);
        // The race request gets copies of the updated values, and must be filled after the write
        // for that reason.
        g_.race_request.bvex_experience = g_.bvex_driver;
        if (course) {
            std::memcpy(&g_.race_request.course_unit_value, course, 8);
            g_.race_request.has_course_unit_value = true;
        }
    }

    void garage_car() {
        if (r_.garage_slot < 0 || static_cast<std::size_t>(r_.garage_slot) >= g_.garage.size()) return;
        GarageEntry& entry = g_.garage[static_cast<std::size_t>(r_.garage_slot)];
        // An unused slot is left alone even though its index is valid.
        if (!entry.used) return;
        // A condition from the run replaces the whole block, and the distance is then not added on
        // top. The distance is added just when no condition came with the result.
        if (r_.condition)
            entry.record.condition_block = *r_.condition;
        else if (r_.distance > 0)
            add_distance(db_, entry.record, r_.distance);
    }

    void distances() {
        const bool counted = r_.kind == 0 || r_.kind == 4 || (r_.kind == 3 && r_.run_kind != 7);
        // Written as a negated comparison so that a distance that is not a number is rejected too.
        if (!counted || !(r_.distance > 0)) return;
        // The two totals split the drive: 5000 driven with 1200 of them under B-vex adds 3800 to
        // one and 1200 to the other.
        const float avex = r_.distance - r_.bvex_distance;
        g_.avex_distance = add(g_.avex_distance, torv::saturate_cast<std::int64_t>(avex));
        g_.bvex_distance = add(g_.bvex_distance, torv::saturate_cast<std::int64_t>(r_.bvex_distance));
    }

    static std::int64_t add(std::int64_t a, std::int64_t b) {
        std::int64_t out;
        // A sum of two numbers overflows only in the direction of their common sign, so the sign
        // of one tells which limit to return.
        if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
        return out;
    }

    void best_score() {
        // Negative points mean there is no score to book.
        if (r_.avex_points < 0) return;
        const std::uint32_t points = static_cast<std::uint32_t>(std::min(r_.avex_points, 255));
        // The score lies in bits 16 to 23 and can only rise: 150 replaces 120, while 90 changes
        // nothing. The cap at 255 keeps it from spilling into the bits above.
        if (points > ((*word_ >> 16) & 0xFFu)) *word_ = (*word_ & ~0xFF0000u) | points << 16;
    }

    void fill_rows(bool blank) {
        // Without finishers the rows of the record stay as they were.
        if (r_.finishers.empty()) return;
        work_.rows.assign(r_.finishers.size(), QuickRow{});
        for (std::size_t i = 0; i < r_.finishers.size(); ++i) {
            // Blank rows keep their default values, but their number still matches the field and
            // the entry count below is still set.
            if (blank) continue;
            const RaceResult::Finisher& f = r_.finishers[i];
            QuickRow& row = work_.rows[i];
            row.name = f.car_label;
            row.paint = f.paint;
            row.time = f.finished ? f.time_ms : static_cast<std::int32_t>(kNoTime);
            if (f.entry == 0) work_.set("playerGridNumber", clamp_int32(static_cast<std::int64_t>(i)));
        }
        work_.set("numberOfEntries", clamp_int32(static_cast<std::int64_t>(r_.finishers.size())));
    }

    void player_place() {
        // Runs after fill_rows and replaces the index stored there with the clamped place.
        if (!r_.finishers.empty()) work_.set("playerGridNumber", pc_);
    }

    DayEvent run_day(std::uint8_t kind, std::uint32_t result, std::int32_t note, std::int32_t time) const {
        DayEvent e;
        e.kind = kind;
        // The low four bits hold the result. The code is that of the race; callers that book a
        // course overwrite it.
        e.sub_kind = static_cast<std::uint8_t>(result & 15u);
        e.result = static_cast<std::uint8_t>(note);
        e.time = time;
        e.code = code_;
        return e;
    }

    std::int64_t course_code() {
        std::string course = r_.course_label;
        if (course.empty()) course = g_.race_request.course_code;
        return db_.code(kKindCourse, course);
    }

    std::int64_t single_event() {
        std::int64_t prize = 0;
        if (!r_.finished) {
            ++g_.race_counts[0];
            fill_rows(true);
            day_ = run_day(kRunRace, kNoResult, kNoNote, static_cast<std::int32_t>(kNoTime));
        } else {
            if (p_ <= 5) {
                prize = row_prize();
                // Counter 0 is for unfinished races and counters 1 to 6 are for the six prize
                // places, so a win raises counter 1.
                ++g_.race_counts[1 + static_cast<std::size_t>(std::min(pc_, 5))];
                g_.total_prize_money = add(g_.total_prize_money, prize);
            }
            if (!r_.bvex_mode) best_score();
            // A lower place is better. The unit word is touched just when this place beats the
            // best rank held in the game state, which is then lowered so that an equal or worse
            // result won't write again.
            if (static_cast<std::uint32_t>(pc_) < g_.best_rank) {
                *word_ = unit_result(*word_, 2, static_cast<std::uint32_t>(pc_));
                g_.best_rank = static_cast<std::uint32_t>(pc_);
            }
            day_ = run_day(kRunRace, static_cast<std::uint32_t>(pc_), kNoNote, r_.time_ms);
            fill_rows(false);
            player_place();
        }
        if (label_ == "family") {
            // Both branches above have set the day event, so it can be changed here without a
            // test.
            day_->kind = kRunCourse;
            day_->detail = 2;
            day_->code = course_code();
        }
        work_.set("prize", clamp_int32(prize));
        return prize;
    }

    void licence_test() {
        std::uint32_t result = kNoResult;
        // A medal name that is not in the result table counts as no result, the same as an
        // unfinished test.
        if (r_.finished) result = static_cast<std::uint32_t>(name_index(kResults, r_.medal).value_or(kNoResult));
        const std::string name(kResults[result]);
        if (forelap_) {
            *word_ = unit_result(*word_, 1, result);
            const std::int32_t time = r_.finished ? r_.time_ms : static_cast<std::int32_t>(kNoTime);
            const Value record = function_of(rt_.vm(), game_member("license"), "recordResult");
            if (record.kind != Kind::nil) {
                // An unfinished test still reports to the script, with the no-time value and 0
                // points.
                const std::uint32_t points =
                    r_.finished ? forelap_license_points(row_, name, static_cast<std::uint32_t>(time)) : 0;
                const Value args[] = {Value::string(r_.race_label),
                                      Value::string(name),
                                      Value::of_int(time),
                                      Value::of_int(clamp_int32(points)),
                                      Value::string(r_.licence_name),
                                      Value::of_int(forelap_table_place(db_, "GENERIC_CAR", kKindCar, player_car(r_))),
                                      Value::of_int(forelap_table_place(db_, "COURSE", kKindCourse, r_.course_label))};
                rt_.vm().call(record, args);
            }
            day_ = run_day(kRunLicense, result, kNoNote, time);
            // The ranking entry needs a medal and a nonzero time, unlike the report and the day
            // event above.
            if (r_.finished && result != kNoResult && r_.time_ms != 0) {
                const Value unit = unit_of("license_record", label_);
                const Value args[] = {Value::of_int(r_.time_ms), Value::string(name),
                                      Value::string(r_.pass_code.empty() ? kNoPassCode : r_.pass_code)};
                call_member(unit, "insertEntry", args);
            }
            return;
        }
        // Outside the Forelap edition the booking goes on for results 9 to 11 alone; any other
        // leaves the unit word, the day and the records unchanged.
        if (result < 9 || result > 11) return;
        *word_ = unit_result(*word_, 1, result);
        const auto time = static_cast<std::uint32_t>(r_.time_ms);
        // The day event follows the fastest pending attempt, so a slower medal run leaves no new
        // one. The ranking entry below is still offered for each medal run.
        if (time < g_.pending_best_time) {
            g_.pending_best_time = time;
            day_ = run_day(kRunLicense, result, kNoNote, r_.time_ms);
        }
        const std::string code = pass_code(2, time);
        const Value unit = unit_of("license_record", label_);
        const Value args[] = {Value::of_int(r_.time_ms), Value::string(name), Value::string(code)};
        call_member(unit, "insertEntry", args);
    }

    std::int64_t mission() {
        if (!r_.finished) {
            // An unfinished mission leaves its day event and nothing else here: rows, prize field
            // and unit word keep their values.
            day_ = run_day(kRunMission, kNoResult, kMissionNote, static_cast<std::int32_t>(kNoTime));
            return 0;
        }
        const std::int64_t prize = p_ <= 5 ? row_prize() : 0;
        g_.total_prize_money = add(g_.total_prize_money, prize);
        *word_ = unit_result(*word_, 3, static_cast<std::uint32_t>(pc_));
        best_score();
        day_ = run_day(kRunMission, static_cast<std::uint32_t>(pc_), kMissionNote, r_.time_ms);
        fill_rows(false);
        player_place();
        work_.set("prize", clamp_int32(prize));
        return prize;
    }

    void other_drive() {
        if (r_.run_kind == 7) return; // a single race or time trial books no day
        DayEvent e = run_day(kRunCourse, r_.finished ? 0 : kNoResult, kNoNote,
                             r_.finished ? r_.time_ms : static_cast<std::int32_t>(kNoTime));
        e.detail = static_cast<std::uint8_t>(r_.run_kind);
        e.code = db_.code(kKindCourse, r_.course_label);
        // A trial that is pending with this same run kind suppresses the day event. A pending
        // value of 0 means none and suppresses nothing.
        if (g_.pending_trial != 0 && g_.pending_trial == r_.run_kind) return;
        day_ = e;
    }

    std::int32_t points(std::size_t position) {
        // Positions count from 0, and from index 6 on a car scores nothing.
        return position <= 5 ? championship_points(db_, static_cast<std::int32_t>(position)) : 0;
    }

    std::int64_t championship() {
        SeriesState& series = g_.series;
        const std::string series_label = look_up_race(db_, r_.series_label, s_.config.region);
        // Another series label starts the standings afresh. The same label continues them, so the
        // results list carries over from race to race.
        if (series_label != series.name) {
            series.name = series_label;
            series.session = 0;
            series.count = series_race_count(series_label);
            series.results.clear();
        }
        // Counted before use, so the first race of a series has number 1. The count stops at the
        // largest value instead of overflowing.
        if (series.session < INT32_MAX) ++series.session;
        const std::int32_t n = series.session;
        const std::int32_t total = series.count;
        day_ = run_day(kRunRace, 0, kNoNote, 0);

        std::size_t j = 0;
        for (const RaceResult::Finisher& f : r_.finishers) {
            // When the player did not finish, entry 0 is passed over and does not use up a
            // position, so the cars behind move up. If the player was listed second, the car
            // listed third scores as second.
            if (r_.finished ? f.entry < 0 : f.entry <= 0) continue;
            const std::size_t i = static_cast<std::size_t>(f.entry);
            const std::size_t position = j++;
            if (i >= r_.finishers.size()) continue; // a malformed index never grows the entrants
            // Results are indexed by entry number, not by place, so entry 0 is the player in each
            // race. New slots carry the code -1, which marks a car not seen yet.
            if (series.results.size() <= i) series.results.resize(i + 1, SeriesState::Result{-1, 0, 0});
            SeriesState::Result& entrant = series.results[i];
            if (entrant.code == -1) {
                entrant.code = db_.code(kKindCar, f.car_label);
                // Car and paint are recorded at the entrant's first scoring and kept from then on,
                // unless the car's code is itself -1.
                entrant.second = f.paint;
            }
            entrant.first = clamp_int32(static_cast<std::int64_t>(entrant.first) + points(position));
        }

        std::int64_t prize = 0;
        if (!r_.finished) {
            fill_rows(true);
            ++g_.race_counts[0];
            day_->sub_kind = kNoResult;
            day_->time = static_cast<std::int32_t>(kNoTime);
            p_ = -1;
        } else {
            if (p_ <= 5) {
                prize = row_prize();
                ++g_.race_counts[1 + static_cast<std::size_t>(std::min(pc_, 5))];
            }
            if (!r_.bvex_mode) best_score();
            // The place in a race before the last is written here. The last race writes its word
            // in the closing block below.
            if (n < total && word_ != &scratch_ && !r_.bvex_mode)
                *word_ = unit_result(*word_, 2, static_cast<std::uint32_t>(pc_));
            day_->sub_kind = static_cast<std::uint8_t>(pc_);
            day_->time = r_.time_ms;
            fill_rows(false);
            player_place();
            // Has to follow fill_rows, which resets the rows. Row order is finishing order, while
            // the standings are looked up by entry number.
            for (std::size_t i = 0; i < r_.finishers.size() && i < work_.rows.size(); ++i) {
                const std::int32_t car = r_.finishers[i].entry;
                work_.rows[i].value = points(i);
                work_.rows[i].standing = car >= 0 && static_cast<std::size_t>(car) < series.results.size()
                                             ? series.results[static_cast<std::size_t>(car)].first
                                             : 0;
            }
        }
        // The record gets the label as resolved, not as it came with the result. An empty label
        // keeps the former event.
        if (!r_.race_label.empty()) work_.event = label_;

        std::int64_t grand = 0;
        if (n >= total) {
            // A series can close without a scored car, and the next line needs the player's entry
            // to exist.
            if (series.results.empty()) series.results.push_back(SeriesState::Result{-1, 0, 0});
            const std::int32_t mine = series.results[0].first;
            std::int32_t rank = 0;
            // Counts how many of entries 1 to 5 have at least the player's points, so ties go
            // against the player. With 30 points against 34, 30 and 22, the rank is 2, the third
            // place. Missing entrants count as 0 points.
            for (std::size_t i = 1; i <= 5; ++i)
                if ((i < series.results.size() ? series.results[i].first : 0) >= mine) ++rank;
            if (rank == 0) {
                // The grand prize is signed, is stored in hundreds and needs 46 bytes of the row
                // of the race just driven. A shorter row pays none.
                if (row_.size() >= kGrandPrize + 2)
                    grand = static_cast<std::int64_t>(static_cast<std::int16_t>(torv::ByteView(row_).u16(kGrandPrize))) * 100;
                if (const std::int32_t unit = db_.race_unit(series_label);
                    unit >= 0 && static_cast<std::size_t>(unit) < g_.license_words.size())
                    g_.license_words[static_cast<std::size_t>(unit)] =
                        unit_result(g_.license_words[static_cast<std::size_t>(unit)], 2, 0);
                day_->result = 0;
            }
            if (word_ != &scratch_)
                *word_ = unit_result(*word_, 2, r_.finished ? static_cast<std::uint32_t>(p_) & 15u : kNoResult);
            work_.set("GrandPrize", clamp_int32(grand));
            work_.set("SeriesRank", rank);
        }
        g_.total_prize_money = add(g_.total_prize_money, add(grand, prize));
        work_.set("prize", clamp_int32(prize));
        // The prize field above holds just the race's own prize, while the returned sum and the
        // running total include the grand prize as well.
        return add(grand, prize);
    }

    void course_records() {
        if (!sdb_ || forelap_ || r_.bvex_mode) return;
        const std::string car = player_car(r_);
        // The services may supply the date; without such a function the local date is used.
        const CalendarDate today = s_.today ? s_.today() : local_today();
        if (r_.best_lap_ms != 0) {
            const auto lap = static_cast<std::uint32_t>(r_.best_lap_ms);
            if (r_.run_kind == 1 || r_.run_kind == 7) {
                const std::int32_t best = work_.get("BestTime");
                // A best time below 1 means none is set yet, so the first lap counts. Later laps
                // must be strictly faster to be offered to the ranking.
                if (best < 1 || lap < static_cast<std::uint32_t>(best)) {
                    const std::int32_t unit = course_record_unit(db_, g_, r_.course_label, true);
                    if (unit >= 0)
                        ranking_insert(db_, g_.course_units, static_cast<std::size_t>(unit) * kCourseUnitSize, false, lap, car,
                                       pass_code(r_.run_kind == 1 ? 1 : 0, lap), today);
                    // Updated even when the course has no record unit, so the menu's best time
                    // doesn't depend on the ranking.
                    work_.set("BestTime", r_.best_lap_ms);
                }
            } else if (r_.run_kind == 6 && r_.finished) {
                const std::int32_t slot = machine_slot();
                // Slots 16 and 17 rank lap times in the extra units: 17 uses unit 1, and 16 uses
                // unit 0 or, for mt400_lasvegas, unit 3.
                if (slot == 17)
                    ranking_insert(db_, g_.extra_course_units, 1 * kCourseUnitSize, false, lap, car, pass_code(4, lap),
                                   today);
                else if (slot == 16)
                    ranking_insert(db_, g_.extra_course_units, (label_ == "mt400_lasvegas" ? 3 : 0) * kCourseUnitSize,
                                   false, lap, car, pass_code(3, lap), today);
            }
        }
        if (r_.run_kind == 6 && r_.finished && r_.top_speed > 0 && machine_slot() == 18) {
            // The pass code carries the speed in thousandths, so 123.5 becomes 123500. The ranking
            // gets the float's own bits instead; for positive floats these rise with the value.
            const auto speed = torv::saturate_cast<std::uint32_t>(r_.top_speed * 1000.0f);
            ranking_insert(db_, g_.extra_course_units, 2 * kCourseUnitSize, true, std::bit_cast<std::uint32_t>(r_.top_speed), car,
                           pass_code(5, speed), today);
        }
    }

    void single_race_score() {
        // Needs a finished run of kind 7 in the single_race sequence, outside B-vex mode and with
        // a score.
        if (r_.run_kind != 7 || g_.sequence_name != "single_race" || !r_.finished || r_.bvex_mode ||
            r_.avex_points < 0)
            return;
        const Value unit = unit_of("course_record", r_.course_label);
        const Value args[] = {Value::of_int(r_.avex_points)};
        call_member(unit, "updateBestScore", args);
    }

    void book_day() {
        if (!day_) return;
        // While a day is pending, a licence event is parked in the game state, replacing one
        // parked before, and is not put on a day yet.
        if (r_.kind == 1 && g_.pending_day) {
            g_.pending_event = *day_;
            return;
        }
        g_.put_day(*day_);
    }

    Runtime& rt_;
    CarServices& s_;
    Database& db_;
    GameState& g_;
    const RaceResult& r_;
    // Held: a script the booking calls may replace the game state's record.
    std::shared_ptr<QuickWork> work_ptr_;
    QuickWork& work_;
    db::SpecDb* sdb_ = nullptr;
    bool forelap_ = false;
    std::string label_;
    std::int64_t code_ = -1;
    // Takes the writes meant for a unit word when the race has none. Comparing the pointer with
    // its address tells the two cases apart.
    std::uint32_t scratch_ = 0;
    std::uint32_t* word_ = &scratch_;
    std::vector<std::uint8_t> row_;
    std::int32_t p_ = 0;
    std::int32_t pc_ = 0;
    // Stays empty when the drive books no day.
    std::optional<DayEvent> day_;
};

} // namespace

// Bits 0 to 3 hold the type, 4 to 7 the best result and 8 to 11 the latest; the bits above are
// kept. Type 2 with result 3 turns 0 into 0x332, a following 1 gives 0x112 and then a 4 gives
// 0x412. A lower result is better. A word that already has another type, or a type above 3, is
// returned unchanged.
std::uint32_t unit_result(std::uint32_t word, std::uint32_t type, std::uint32_t result) {
    type &= 15u;
    result &= 15u;
    const std::uint32_t stored = word & 15u;
    if (stored == 0) return (word & ~0xFFFu) | type | result << 4 | result << 8;
    if (stored != type || stored > 3) return word;
    word = (word & ~0xF00u) | result << 8;
    if (result < ((word >> 4) & 15u)) word = (word & ~0xF0u) | result << 4;
    return word;
}

std::int64_t book_race_result(Runtime& runtime, const RaceResult& result) {
    // The shared pointer is held for the whole booking, so the services stay alive even while
    // scripts run.
    const std::shared_ptr<CarServices> services = services_of(runtime);
    if (!services || !services->database) return 0;
    return Booking(runtime, *services, result).run();
}

} // namespace kelv::menu
