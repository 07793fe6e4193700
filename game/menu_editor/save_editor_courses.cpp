/*
 * Lists the courses, opens or closes them, and reads and edits the record tables and the driver's
 * experience figures. Course records live in raw byte blocks split into units of
 * GameState::kUnitSize, one block for courses and one for machine tests, and record_block picks
 * between them. course_records turns the blocks into a snapshot whose unit_offset and machine_test
 * lead delete_entry back to the bytes, so the snapshot must be read again after a change.
 * Experience is a table of eight class columns per row, which also holds two totals over the
 * course units.
 */
#include "game/menu_editor/save_editor.h"

#include "engine/base/bytes.h"
#include "game/menu_cars/course_units.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_editor/race_words.h"
#include "game/menu_game/game_natives.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace kelv::menu {

namespace {

// Marks a free slot where a smaller value is better; tables where larger is better use 0 instead.
constexpr std::uint32_t kEmptyTime = 359'999'999;
// Marks a unit without a course, and the car field of a freed slot.
constexpr std::uint64_t kFree = ~std::uint64_t{0};
constexpr std::size_t kSlots = 10;
constexpr std::size_t kSlotSize = 48;
// A unit starts with its 8-byte course code, then come ten slots of 48 bytes, ending at byte 488.
// Within a slot: value at 0, year at 4, month at 6, day at 7, car code at 8 and eight characters
// of text at 16.
constexpr std::size_t kFirstSlot = 8;
constexpr std::size_t kKnowledge = 552;
constexpr std::size_t kKnowledgeBytes = 8;
constexpr std::size_t kTestUnits = 3;

using editor_words::text_of;

const std::vector<script::Value>* array_items(const script::Value& value) {
    return value.kind == script::Kind::array ? value.items() : nullptr;
}

bool unit_fits(const std::vector<std::uint8_t>& block, std::uint64_t at) {
    // The first test keeps the subtraction from wrapping below zero when the offset lies past the
    // end.
    return at <= block.size() && block.size() - at >= GameState::kUnitSize;
}

// Experience rows by class: in class 0 rows 7, 15 and 23 hold other figures.
bool class_row(std::int32_t car_class, std::size_t row) {
    return car_class != 0 || (row != 7 && row != 15 && row != 23);
}

constexpr std::size_t kRows = 24;
// Rows below this count up to 1,024, the rest up to 256 with fourfold weight, so a full row is
// worth 1,024 either way.
constexpr std::size_t kFullRows = 16;
// Indexes into the same table as the class rows: 120 is 8 * 15 and 184 is 8 * 23, both in class 0.
// This is why class_row skips those rows; a class level written there would overwrite the course
// totals.
constexpr std::size_t kCourseSum = 120;
constexpr std::size_t kCourseSum2 = 184;

} // namespace

void SaveEditor::add_course(const std::string& code, bool photo) {
    if (code.empty()) return;
    GameNatives& n = natives();
    if (n.database->code(kKindCourse, code) < 0) return;
    // The first listing of a code wins. read_courses takes the race lists before the photo stages,
    // so a course in both keeps its plain name.
    for (const Course& course : courses)
        if (course.code == code) return;
    Course course{code, course_name(code)};
    if (photo) {
        const std::string own = text("PhotoTravelRoot", "CourseName", code);
        // A text equal to its key counts as no text, and the course name stays.
        if (!own.empty() && own != code) course.name = own;
        course.name += " (photo travel)";
    }
    courses.push_back(std::move(course));
}

void SaveEditor::read_courses() {
    courses.clear();
    GameNatives& n = natives();
    n.database->get(n.config);
    static constexpr const char* kLists[] = {"RealCircuitList", "RoadTrackList",   "CityCourseList",
                                             "DirtAndSnowList", "DrivingParkList", "PowerAndSpeedList"};
    for (const char* name : kLists) {
        const script::Value list = lookup(std::string("VXmodeProject::EventData::") + name);
        const auto* items = array_items(list);
        if (!items) continue;
        // These lists are nested: the elements are arrays of codes. In the photo list below, only
        // the first value of an element is a code.
        for (const script::Value& element : *items)
            if (const auto* codes = array_items(element))
                for (const script::Value& code : *codes) add_course(text_of(code), false);
    }
    const script::Value stages = lookup("VXmodeProject::EventData::PhotoStageList");
    if (const auto* items = array_items(stages))
        for (const script::Value& element : *items)
            if (const auto* values = array_items(element); values && !values->empty())
                add_course(text_of(values->front()), true);
}

void SaveEditor::set_course_open(const Course& course, bool open) {
    auto& open_courses = state().available_courses;
    if (open) open_courses.insert(course.code);
    else open_courses.erase(course.code);
}

void SaveEditor::open_all_courses(bool open) {
    // Only listed courses are touched; other codes in available_courses stay as they are.
    for (const Course& course : courses) set_course_open(course, open);
}

std::vector<std::uint8_t>* SaveEditor::record_block(bool machine_test) {
    GameState& game = state();
    return machine_test ? &game.extra_course_units : &game.course_units;
}

std::vector<SaveEditor::CourseRecord> SaveEditor::course_records() {
    GameNatives& n = natives();
    Database& database = *n.database;
    database.get(n.config);
    std::vector<CourseRecord> out;
    // Many units and slots name the same courses and cars.
    std::map<std::uint64_t, std::string> course_names, car_names;
    const std::vector<std::uint8_t>& units = *record_block(false);
    for (std::size_t u = 0; u < GameState::kCourseUnits; ++u) {
        const std::uint64_t at = u * GameState::kUnitSize;
        // A short block ends the walk instead of being read past its end.
        if (!unit_fits(units, at)) break;
        const std::uint64_t code = torv::ByteView(units).u64(at);
        if (code == kFree) continue;
        CourseRecord record;
        record.code = database.label(static_cast<std::int64_t>(code));
        auto named = course_names.find(code);
        if (named == course_names.end()) named = course_names.emplace(code, course_name(record.code)).first;
        record.name = named->second;
        record.unit_offset = at;
        out.push_back(std::move(record));
    }
    const std::vector<std::uint8_t>& tests = *record_block(true);
    for (std::size_t u = 0; u < kTestUnits; ++u) {
        const std::uint64_t at = u * GameState::kUnitSize;
        if (!unit_fits(tests, at)) break;
        CourseRecord record;
        // Test units are told apart by position, not by a code, and the third ranks larger values
        // first.
        record.name = kTests[u];
        record.unit_offset = at;
        record.machine_test = true;
        record.larger_better = u == 2;
        out.push_back(std::move(record));
    }
    for (CourseRecord& record : out) {
        const std::vector<std::uint8_t>& block = *record_block(record.machine_test);
        const torv::ByteView view(block);
        const std::uint32_t empty = record.larger_better ? 0 : kEmptyTime;
        for (std::size_t k = 0; k < kSlots; ++k) {
            const std::uint64_t slot = record.unit_offset + kFirstSlot + k * kSlotSize;
            const std::uint32_t value = view.u32(slot);
            // Used slots are packed from the front, so the first empty one ends the list and an
            // entry's index equals its slot number. delete_entry keeps this packing.
            if (value == empty) break;
            CourseRecord::Entry entry;
            entry.value = static_cast<std::int32_t>(value);
            const std::uint64_t car = view.u64(slot + 8);
            auto named = car_names.find(car);
            if (named == car_names.end())
                named = car_names.emplace(car, car_name(database.label(static_cast<std::int64_t>(car)))).first;
            entry.car_name = named->second;
            const std::uint16_t year = view.u16(slot + 4);
            if (year != 0) {
                char date[32];
                std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, block[slot + 6], block[slot + 7]);
                entry.date = date;
            }
            record.entries.push_back(std::move(entry));
        }
        std::uint32_t sum = 0;
        for (std::size_t b = 0; b < kKnowledgeBytes; ++b) sum += block[record.unit_offset + kKnowledge + b];
        // Eight bytes of at most 255 make 2,040; adding half of that rounds to the nearest
        // percent. A sum of 1,530 gives (153,000 + 1,020) / 2,040 = 75.
        record.bvex_percent = static_cast<std::int32_t>((sum * 100 + 1020) / 2040);
    }
    return out;
}

void SaveEditor::delete_entry(const CourseRecord& record, std::uint32_t slot) {
    if (slot >= kSlots) return;
    std::vector<std::uint8_t>& block = *record_block(record.machine_test);
    if (!unit_fits(block, record.unit_offset)) return;
    std::uint8_t* first = block.data() + record.unit_offset + kFirstSlot;
    // Closes the gap by moving the later slots up: deleting slot 3 moves six slots, 288 bytes. For
    // slot 9 nothing moves and only the refill below takes effect.
    std::memmove(first + slot * kSlotSize, first + (slot + 1) * kSlotSize, (kSlots - 1 - slot) * kSlotSize);
    const std::uint64_t last = record.unit_offset + kFirstSlot + (kSlots - 1) * kSlotSize;
    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(last), kSlotSize, 0);
    // The freed last slot needs the empty value of its table, not just zeros, or course_records
    // would list it as a time of 0.
    torv::put_le32_at(block, last, record.larger_better ? 0 : kEmptyTime);
    torv::put_le64_at(block, last + 8, kFree);
    std::memcpy(block.data() + last + 16, "--------", 8);
}

void SaveEditor::clear_record(const CourseRecord& record) {
    // Runs from the last entry back, so no deletion shifts an entry still to be deleted. The count
    // comes from the snapshot, which is not updated.
    for (std::size_t k = record.entries.size(); k > 0; --k) delete_entry(record, static_cast<std::uint32_t>(k - 1));
}

std::int32_t SaveEditor::bvex_class_level(std::int32_t car_class) const {
    if (car_class < 0 || car_class > 7) return 0;
    const auto& e = runtime_->state().bvex_driver;
    std::uint32_t sum = 0;
    for (std::size_t row = 0; row < kRows; ++row) {
        if (!class_row(car_class, row)) continue;
        const std::uint32_t v = e[8 * row + static_cast<std::size_t>(car_class)];
        sum += row < kFullRows ? std::min<std::uint32_t>(v, 1024) : 4 * std::min<std::uint32_t>(v, 256);
    }
    // 24 rows of 1,024 make 24,576; class 0 lacks three of them, which leaves 21,504.
    const std::uint32_t top = car_class == 0 ? 21504 : 24576;
    return static_cast<std::int32_t>((sum * 100 + top / 2) / top);
}

void SaveEditor::set_bvex_class_level(std::int32_t car_class, std::int32_t level) {
    // The unsigned cast turns negative classes into large numbers, so one test covers both ends.
    if (static_cast<std::uint32_t>(car_class) > 7) return;
    level = std::clamp(level, 0, 100);
    // Level 50 gives 512 for full rows and 128 for the others, which bvex_class_level reads back
    // as 50.
    const auto a = static_cast<std::uint16_t>((level * 1024 + 48) / 100);
    const auto b = static_cast<std::uint16_t>((level * 256 + 48) / 100);
    auto& e = state().bvex_driver;
    for (std::size_t row = 0; row < kRows; ++row)
        if (class_row(car_class, row)) e[8 * row + static_cast<std::size_t>(car_class)] = row < kFullRows ? a : b;
}

std::int32_t SaveEditor::bvex_course_level() const {
    const auto& e = runtime_->state().bvex_driver;
    const std::uint32_t sum = std::uint32_t{e[kCourseSum]} + e[kCourseSum2];
    // A total of 118,320 reads as 100 percent, and anything above is capped there.
    return static_cast<std::int32_t>(std::min<std::uint32_t>((sum * 100 + 59160) / 118320, 100));
}

void SaveEditor::set_bvex_course_level(std::int32_t level) {
    level = std::clamp(level, 0, 100);
    // Level 50 gives 128 for a knowledge byte, level 100 gives 255.
    const auto value = static_cast<std::uint8_t>((level * 255 + 50) / 100);
    GameNatives& n = natives();
    Database& database = *n.database;
    database.get(n.config);
    const script::Value records = vm().attribute(game(), "course_record");
    // Collected first, so database.courses is not being walked while the create calls below run
    // scripts.
    std::vector<std::string> codes;
    for (const db::CourseEntry& course : database.courses) {
        const std::string attribute = course_attribute(database, course.label);
        // Takes only courses whose attribute has a nonzero hex digit as its second character.
        if (attribute.size() >= 2 && std::isxdigit(static_cast<unsigned char>(attribute[1])) && attribute[1] != '0')
            codes.push_back(course.label);
    }
    std::set<std::size_t> written;
    for (std::string code : codes) {
        // Codes ending in 24 share the unit of the code without it; the set of offsets below keeps
        // a shared unit from being filled twice.
        if (code.ends_with("24")) code.resize(code.size() - 2);
        // Level 0 creates nothing: it only clears knowledge in units that are already there. The
        // unit is looked up after this call, so that a new one can be found.
        if (level != 0) {
            const script::Value argument = script::Value::string(code);
            (void)method(records, "create", {&argument, 1});
        }
        const auto [at, found] = bvex_course_unit(database, state(), code);
        if (!found || !written.insert(at).second) continue;
        std::vector<std::uint8_t>& units = state().course_units;
        if (unit_fits(units, at)) std::fill_n(units.begin() + static_cast<std::ptrdiff_t>(at + kKnowledge), kKnowledgeBytes, value);
    }
    GameState& game = state();
    const std::vector<std::uint8_t>& units = game.course_units;
    // Summed anew over all used units, including those not written above, so the totals match the
    // blocks. The first four knowledge bytes go to one total and the last four to the other: a
    // unit filled with 128 adds 512 to each.
    std::uint32_t first = 0, second = 0;
    for (std::size_t u = 0; u < GameState::kCourseUnits; ++u) {
        const std::uint64_t at = u * GameState::kUnitSize;
        if (!unit_fits(units, at)) break;
        if (torv::ByteView(units).u64(at) == kFree) continue;
        for (std::size_t b = 0; b < 4; ++b) {
            first += units[at + kKnowledge + b];
            second += units[at + kKnowledge + 4 + b];
        }
    }
    // The total is capped before the cast, since a plain cast to 16 bits would wrap.
    game.bvex_driver[kCourseSum] = static_cast<std::uint16_t>(std::min<std::uint32_t>(first, 65535));
    game.bvex_driver[kCourseSum2] = static_cast<std::uint16_t>(std::min<std::uint32_t>(second, 65535));
}

} // namespace kelv::menu
