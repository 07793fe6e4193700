// The car catalogue over outside bytes: names from the input through the name cleaning,
// the line tidying, the font check and the maker fallback; then a catalogue over part rows
// from the input (table, id, length, bytes) and its spec sheet and curve. A cleaned name is
// one tidy line, never empty and never longer than its source or label; a maker from the
// fallback is a prefix of the first name; heading rows have no value. Then script texts
// through the event names from race codes, the shop names, the caption filling and the
// label tidying. On the full edition the private editor's event list and the career
// scripts' answers (values of every kind) come from the input too, through `upgrades` and
// `events`: every value and licence is one tidy line, every kept part and rule comes from
// a listed stage or a requirement. Then the career's answers of every kind go through the
// editor's licence, event and mission readers and their edits (listed events have races
// with units, names are single lines, won events read as won), and licence blocks of any
// size, with test rows and unit answers from the input, through the shorter edition's
// editor and its medal edit. Then present columns of every kind through the present reader,
// the counting and the giving (no present beyond the columns, the flag words stay), and
// course and machine-test blocks of any length through the course records, the kept-time
// deletion and the B-Vex levels (percentages and levels 0 to 100, blocks keep their size).
// Last a garage slot whose record is input bytes through the car condition, parts and
// settings readers and their edits.

#include "fuzz/support/fuzz_input.h"
#include "game/db/parts.h"
#include "game/menu/object.h"
#include "game/menu_catalogue/car_database.h"
#include "game/menu_editor/forelap_save_editor.h"
#include "game/menu_race/forelap_license.h"
#include "game/script/module.h"
#include "game/script/vm.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/layout_builder.h"
#include "tests/support/spec_fixtures.h"

#include <string>
#include <vector>

namespace {

using kelv::db::PartTable;
using kelv::menu::CarDatabase;

// A cursor over the input, handed on by reference so that all readers share one position. Reading
// past the end is allowed and yields zeros, which makes 0 the choice of an input that has run out:
// a branch on `u8() % n == 0` is the one it takes.
struct Take {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    // Loops that would go on writing zeros stop on this; u8 itself needs no check before it.
    bool done() const { return at >= bytes.size(); }
    std::uint8_t u8() { return at < bytes.size() ? bytes[at++] : 0; }
    // The first byte gives the length, 0 to 47: a byte of 50 asks for 2 characters. The length
    // holds even when the input ends early, and the characters left over are then NUL bytes.
    std::string text() {
        std::string out(u8() % 48, '\0');
        for (char& c : out) c = static_cast<char>(u8());
        return out;
    }
};

// Declared ahead because script_answers uses it before its definition.
void check_line(const std::string& text);

using kelv::script::Value;
using Args = std::span<const Value>;

// A script value of any kind from the input; lists hold plain values.
Value value_of(Take& in, bool nested = false) {
    // A nested call has no list case, so the recursion ends one level down and a value stays
    // small. With no input left the pick is 0, the empty value.
    switch (in.u8() % (nested ? 4 : 5)) {
    case 0: return {};
    case 1: return Value::of_int(static_cast<std::int32_t>(in.u8() | in.u8() << 8 | in.u8() << 16 | in.u8() << 24));
    case 2: return Value::of_float(static_cast<std::uint32_t>(in.u8() | in.u8() << 8 | in.u8() << 16 | in.u8() << 24));
    case 3: return Value::string(in.text());
    default: {
        // Lists of 0 to 7 items, so a reader that takes a fixed position also meets lists that are
        // too short.
        std::vector<Value> items(in.u8() % 8);
        for (Value& v : items) v = value_of(in, true);
        return Value::array(std::move(items));
    }
    }
}

// Walks the path from the root module and makes what is not there, so callers can add a function
// to a module without knowing whether a script or an earlier call has made it.
std::shared_ptr<kelv::script::Module> module_at(kelv::script::Vm& vm, const std::vector<std::string>& path) {
    std::shared_ptr<kelv::script::Module> m = vm.root;
    for (const std::string& part : path) {
        const auto found = m->find(part);
        // A name that holds something other than a module counts as absent, and a module is made
        // in its place.
        auto* existing = found ? kelv::script::heap_as<kelv::script::Module>(found->value) : nullptr;
        m = existing ? existing->shared() : vm.make_module(m, part);
    }
    return m;
}

// Weaker than check_line: double spaces and spaces at the ends pass, only line breaks do not.
bool single_line(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

// The race labels of the input's "RACE" table; codes are often taken from them.
constexpr const char* kRaceLabels[] = {"l0b0001", "l0b0002", "l0c0001", "race_a",  "race_b",
                                       "cup_a00001", "l0m0001", "l0p0001", "l0p0002", "l0p0048"};

// A byte below 160 picks a known label, so most codes find a row in the race table: 23 gives index
// 3, "race_a". From 160 up the code is free text, which need not be in the table.
std::string race_code(Take& in) {
    const std::uint8_t pick = in.u8();
    return pick < 160 ? kRaceLabels[pick % std::size(kRaceLabels)] : in.text();
}

void add_races(kelv::test::FileTree& tree, Take& in) {
    // An even byte gives a row of 124 bytes, an odd one a row of any length from 0 to 255, so the
    // race reader also meets rows that are cut short.
    std::vector<std::uint8_t> row(in.u8() % 2 == 0 ? 124 : in.u8());
    for (auto& b : row) b = in.u8();
    std::vector<std::pair<std::string, std::uint32_t>> labels;
    std::vector<kelv::test::DbRow> rows;
    // The ids 100 to 109 tie a label to its row. All labels share the same row bytes, so a code
    // taken from kRaceLabels leads to the same race data.
    for (std::uint32_t i = 0; i < std::size(kRaceLabels); ++i) {
        labels.emplace_back(kRaceLabels[i], 100 + i);
        rows.push_back({100 + i, row});
    }
    tree.add(std::string(kelv::test::kPartDbFolder) + "RACE.idi", kelv::test::label_list(labels));
    // The row width written to the table is the row's real length, so the table agrees with itself
    // even when the rows are short.
    tree.add(std::string(kelv::test::kPartDbFolder) + "RACE.dbt",
             kelv::test::plain_table(static_cast<std::uint32_t>(row.size()), rows));
}

// The career's halls, events and answers from the input through the editor's readers.
template <typename ValueOf>
void career_readers(kelv::menu::SaveEditor& editor, Take& in, ValueOf value_of) {
    // Replaces the career's script functions with native ones that answer from the input, lets the
    // editor read licences, events and missions through them, then edits what it listed and reads
    // it back. A broken rule ends in a trap.
    kelv::script::Vm& vm = editor.vm();
    // Held by shared pointers because the native functions keep the answers after this call has
    // returned.
    auto answers = std::make_shared<std::vector<Value>>();
    // Counting down to 0 inclusive gives at least one answer, which the modulo by the size below
    // needs.
    for (int n = in.u8() % 16; n >= 0; --n) answers->push_back(value_of(in));
    // One counter for all three functions defined here, so a call to any of them moves the others
    // on. The answers wrap round at the end of their list.
    auto next = std::make_shared<std::size_t>(0);
    const auto answer = [answers, next](kelv::script::Vm&, const Value&, Args) {
        return (*answers)[(*next)++ % answers->size()];
    };
    for (const char* name : {"getEventLevelByRaceCode", "isChampionship"})
        module_at(vm, {"VXmodeProject"})->define(name, vm.native(name, answer));
    // What extractSubRaceCode answers: usually a list of 0 to 3 codes, but one draw in five gives
    // a value of any kind in place of the list.
    auto races = std::make_shared<std::vector<Value>>();
    for (int n = in.u8() % 6; n >= 0; --n) {
        if (in.u8() % 5 == 0) {
            races->push_back(value_of(in));
            continue;
        }
        std::vector<Value> codes(in.u8() % 4);
        // One code in eight may be something other than a string, so a list that looks right can
        // still hold a wrong item.
        for (Value& code : codes) code = in.u8() % 8 ? Value::string(race_code(in)) : value_of(in);
        races->push_back(Value::array(std::move(codes)));
    }
    module_at(vm, {"VXmodeProject"})->define("extractSubRaceCode", vm.native("extractSubRaceCode", [races, next](kelv::script::Vm&, const Value&, Args) {
        return (*races)[(*next)++ % races->size()];
    }));
    // Up to three halls of up to three events. At both levels some entries are swapped for a value
    // of any kind, so the reader has to check the hall, the item and the event's code separately.
    std::vector<Value> halls(in.u8() % 4);
    for (Value& hall : halls) {
        if (in.u8() % 4 == 0) {
            hall = value_of(in);
            continue;
        }
        std::vector<Value> items(in.u8() % 4);
        for (Value& item : items) {
            if (in.u8() % 3 == 0) {
                item = value_of(in);
                continue;
            }
            auto event = std::make_shared<kelv::menu::Object>("RaceEvent");
            event->set("race_code", in.u8() % 4 ? Value::string(race_code(in)) : value_of(in));
            item = event->as_value();
        }
        hall = Value::array(std::move(items));
    }
    // One draw in eight puts a value of any kind where the whole list belongs.
    module_at(vm, {"VXmodeProject", "EventData"})->define("AllEvents", in.u8() % 8 ? Value::array(std::move(halls)) : value_of(in));
    // Called only for its effect: the module exists afterwards, with nothing added to it here.
    module_at(vm, {"VXmodeProject", "EventHallRoot"});
    module_at(vm, {"VXmodeProject", "MissionRoot"});
    // The three readers have a guarded call each, not a shared one, as their results are checked
    // separately below.
    kelv::fuzz::guarded([&] { editor.read_licenses(); });
    kelv::fuzz::guarded([&] { editor.read_events(); });
    kelv::fuzz::guarded([&] { editor.read_missions(); });
    for (const auto& license : editor.licenses) {
        // A licence without tests must not be listed at all.
        if (license.tests.empty()) __builtin_trap();
        for (const auto& test : license.tests) {
            // The edits below need a unit to write to, and a test just read must have no time in
            // its first place.
            if (test.unit < 0 || test.times[0] != 0) __builtin_trap();
            kelv::fuzz::guarded([&] {
                editor.set_medal(test, static_cast<kelv::menu::SaveEditor::Medal>(in.u8() % 4));
                (void)editor.set_time(test, static_cast<std::uint32_t>(in.u8() << 10));
            });
            // A best time of zero is accepted only for a test that has a record unit of its own.
            if (editor.best_time(test) == 0 && test.record_unit < 0) __builtin_trap();
        }
    }
    for (const auto& hall : editor.events) {
        // A hall is listed only with at least one event, and its name must fit on one line.
        if (hall.events.empty() || !single_line(hall.name)) __builtin_trap();
        for (const auto& event : hall.events) {
            // The code has six characters or more, and there is at least one race: set_score below
            // takes races[0] without asking.
            if (event.code.size() < 6 || event.races.empty() || !single_line(event.name)) __builtin_trap();
            for (const auto& race : event.races)
                if (race.unit < 0) __builtin_trap();
            // Both arguments start at -1, so the values below zero are tried too: the first runs
            // to 2, the second to 8.
            editor.set_place(event, in.u8() % 4 - 1, in.u8() % 10 - 1);
            // Scores from -200 to 310, so negative ones are tried as well.
            editor.set_score(event.races[0].unit, in.u8() * 2 - 200);
            editor.set_won(event, true);
            // A championship without a unit of its own is never won.
            const bool can_win = !event.championship || event.unit >= 0;
            // A championship with unit -1 must still read as not won after set_won, while an event
            // that is no championship must read as won whatever its own unit is.
            if (editor.won(event) != can_win) __builtin_trap();
            // The waiting prize follows the same rule as the win, so it is compared with can_win
            // too.
            editor.set_prize_waiting(event, true);
            if (editor.prize_waiting(event) != can_win) __builtin_trap();
            // Taking the win back must also clear the entry, although a place and a score were set
            // just above.
            editor.set_won(event, false);
            if (editor.won(event) || editor.entered(event)) __builtin_trap();
        }
    }
    // The bound holds for any answers, as the mission list is read through the same script
    // functions.
    if (editor.missions.size() > 99) __builtin_trap();
    (void)editor.championship_under_way();
}

// Licence blocks of any size through the shorter edition's editor.
void forelap_tests(kelv::test::FileTree& tree, Take& in) {
    // Builds the smallest project the editor can start, fills a licence block from the input, then
    // checks after each edit that the block keeps its size and the tests stay in range.
    kelv::test::LayoutWidget project("Project");
    project.set("name", "ForelapRoot");
    tree.add("projects/forelap/forelap.mproject", project.text());
    // The script is a single instruction; getLicenseID is defined natively below.
    tree.add("projects/forelap/forelap.adc", kelv::test::assemble_adch("SET_STATE 0\n", "projects/forelap/forelap"));
    kelv::menu::RuntimeConfig config;
    config.list_folder = tree.lister();
    kelv::menu::ForelapSaveEditor editor(tree.reader(), config);
    // Started on an empty game state before the script machine is used and before the licence
    // block is set.
    editor.start(kelv::menu::GameState());
    kelv::script::Vm& vm = editor.runtime().vm();
    auto ids = std::make_shared<std::vector<std::int32_t>>();
    // One to four ids, read as signed bytes, so they run from -128 to 127 and some name no
    // licence.
    for (int n = in.u8() % 4; n >= 0; --n) ids->push_back(static_cast<std::int8_t>(in.u8()));
    auto next = std::make_shared<std::size_t>(0);
    module_at(vm, {"forelap"})->define("getLicenseID", vm.native("getLicenseID", [ids, next](kelv::script::Vm&, const Value&, Args) {
        return Value::of_int((*ids)[(*next)++ % ids->size()]);
    }));
    // An input that has run out still edits a whole block.
    const std::size_t size = in.u8() % 4 != 1 ? kelv::menu::kForelapLicenseBytes : std::size_t{in.u8()} * 139;
    editor.state.forelap_licences.assign(size, 0);
    // Steps of 1 to 64 bytes scatter a short input over the whole block; the bytes between stay 0.
    for (std::size_t i = 0; i < size && !in.done(); i += 1 + in.u8() % 64) editor.state.forelap_licences[i] = in.u8();
    editor.read_tests();
    // A block of any other length must list no tests, as its layout cannot be relied on.
    if (size != kelv::menu::kForelapLicenseBytes && !editor.tests.empty()) __builtin_trap();
    for (int n = 1 + in.u8() % 3; n > 0; --n) {
        // The medal runs from -1 to 4, one past the valid range at the top. Adding 3 first makes a
        // zero byte ask for a medal: (0 + 3) % 6 - 1 = 2.
        editor.set_medal(in.u8() % 4, (in.u8() + 3) % 6 - 1);
        if (editor.state.forelap_licences.size() != size) __builtin_trap();
        // Checked after every edit, so a medal of 4 must not come back from the block as 4.
        for (const auto& test : editor.tests)
            if (test.unit_index < 0 || test.unit_index > 47 || test.medal > 3) __builtin_trap();
    }
}

// The empty kind stands for a column without one; it gets no script function below, as a function
// needs a name.
constexpr const char* kPresentKinds[] = {"license", "all_gold", "all_silver", "mission_1st", "mission_2nd",
                                         "mission_3rd", "achievement", "win", "", "other"};
constexpr const char* kItems[] = {"car", "paper", "movie", ""};
// Paint texts that are numbers, words and mixed cases: no number at all, a negative one, and one
// of twenty digits that overflows 64 bits.
constexpr const char* kPaints[] = {"-", "ending", "0", "3", "99999999999999999999", "x", "-7"};

// Present columns of every kind, then the present reader, counting and giving.
void presents(kelv::menu::SaveEditor& editor, Take& in) {
    // Builds the columns the scripts would give, defines makeColumn and the condition functions
    // over them, and then reads, counts and gives the presents. The columns may be none at all, so
    // makeColumn checks its index where the other answers wrap round.
    kelv::script::Vm& vm = editor.vm();
    auto columns = std::make_shared<std::vector<Value>>();
    for (int n = in.u8() % 12; n > 0; --n) {
        if (in.u8() % 6 == 0) {
            columns->push_back(value_of(in));
            continue;
        }
        std::vector<Value> column;
        // Three lists share this pick: below 200 an entry of the list, otherwise a value of any
        // kind except a list.
        const auto pick = [&](const auto& list) {
            const std::uint8_t k = in.u8();
            return k < 200 ? Value::string(list[k % std::size(list)]) : value_of(in, true);
        };
        column.push_back(pick(kPresentKinds));
        column.push_back(in.u8() % 2 ? Value::string(race_code(in)) : Value::string(in.text()));
        column.push_back(pick(kItems));
        column.push_back(Value::string(in.u8() % 2 ? "car" : in.text()));
        column.push_back(pick(kPaints));
        // The column is made in full first and then cut or stretched. A draw of 8 and then 7
        // leaves 7 % 5 = 2 entries, the kind and the code; the usual result is five entries, or
        // six with an empty last one.
        column.resize(in.u8() % 8 == 0 ? in.u8() % 5 : 5 + in.u8() % 2);
        columns->push_back(Value::array(std::move(column)));
    }
    const std::size_t count = columns->size();
    const std::uint8_t list_kind = in.u8() % 8;
    // As many empty entries as there are columns: the list gives the count, and the contents come
    // from makeColumn. List kind 0 puts a value of any kind here.
    const Value list = list_kind == 0 ? value_of(in) : Value::array(std::vector<Value>(count, Value{}));
    if (in.u8() % 8) module_at(vm, {"VXmodeProject", "PresentData"})->define("condition_carlist", list);
    module_at(vm, {"VXmodeProject", "PresentRoot"})->define("makeColumn", vm.native("makeColumn", [columns](kelv::script::Vm&, const Value&, Args a) {
        // A negative index turns into a huge unsigned one and fails the bound below, so it gets
        // the empty value; an argument that is no integer counts as 0.
        const std::size_t i = !a.empty() && a[0].kind == kelv::script::Kind::integer ? static_cast<std::size_t>(a[0].integer) : 0;
        return i < columns->size() ? (*columns)[i] : Value{};
    }));
    // One to eight yes or no answers, shared by all condition functions through one counter. The
    // same condition can therefore say yes on one call and no on the next.
    auto yes = std::make_shared<std::vector<bool>>();
    for (int n = 1 + in.u8() % 8; n > 0; --n) yes->push_back(in.u8() & 1);
    auto next = std::make_shared<std::size_t>(0);
    for (const char* kind : kPresentKinds)
        if (*kind && in.u8() % 4)
            module_at(vm, {"VXmodeProject", "PresentRoot"})->define(kind, vm.native(kind, [yes, next](kelv::script::Vm&, const Value&, Args) {
                return Value::of_int((*yes)[(*next)++ % yes->size()]);
            }));
    for (int n = in.u8() % 3; n > 0; --n) {
        kelv::menu::SaveEditor::Present high;
        // Indexes from 890 to 1145, marked before the reading, so that high indexes reach the flag
        // code without that many columns.
        high.index = 890 + in.u8();
        editor.set_present_given(high, in.u8() & 1);
        (void)editor.present_given(high);
    }
    kelv::fuzz::guarded([&] { editor.read_presents(); });
    // List kind 0 is left out because its value may be a list longer than the columns: seven
    // entries, say, with no column at all.
    if (list_kind != 0 && editor.presents.size() > count) __builtin_trap();
    for (const auto& present : editor.presents) {
        // Kinds that are empty or "win" must not be listed, and a paint text that gives no usable
        // number must not bring a paint below -1.
        if (present.index < 0 || present.kind.empty() || present.kind == "win" || present.paint < -1) __builtin_trap();
        if (!present.car.empty() && present.name.empty()) __builtin_trap();
    }
    kelv::fuzz::guarded([&] {
        if (editor.presents_waiting() < 0) __builtin_trap();
        std::vector<bool> before;
        // Taken before the giving and compared by position afterwards, so the giving must not
        // reorder the list of presents.
        for (const auto& present : editor.presents) before.push_back(editor.present_given(present));
        bool full = true;
        // The flag for a full garage is optional, so the call is made with it and with a null
        // pointer.
        if (editor.receive_presents(in.u8() & 1 ? &full : nullptr) < 0) __builtin_trap();
        // Ending presents are never given; given ones stay given.
        for (std::size_t i = 0; i < before.size(); ++i) {
            const bool now = editor.present_given(editor.presents[i]);
            // An ending present must keep its mark exactly as it was; any other may go from not
            // given to given but not back.
            if ((editor.presents[i].ending && now != before[i]) || (before[i] && !now)) __builtin_trap();
        }
    });
}

// Course and machine-test blocks of any length through the records, deletion and B-Vex levels.
void course_blocks(kelv::menu::SaveEditor& editor, Take& in) {
    // Fills both blocks with sizes and bytes from the input, then alternates edits with fresh
    // reads. The sizes are noted once the blocks are filled, and no edit may change them.
    kelv::menu::GameState& game = editor.state();
    for (auto* block : {&game.course_units, &game.extra_course_units}) {
        const std::uint8_t shape = in.u8() % 4;
        // Shape 0 is a multiple of 97 bytes, mostly not whole units, and may be empty; shape 1
        // keeps the size the block has; the others are 1 to 130 whole units.
        const std::size_t size = shape == 0 ? std::size_t{in.u8()} * 97 : shape == 1 ? block->size() : (1 + in.u8() % 130) * kelv::menu::GameState::kUnitSize;
        // The bytes the input does not reach stay 0xFF.
        block->assign(size, 0xFF);
        for (std::size_t i = 0; i < size && !in.done(); i += 1 + in.u8() % 96) (*block)[i] = in.u8();
    }
    const std::size_t units = game.course_units.size(), tests = game.extra_course_units.size();
    const auto checked = [&] {
        auto records = editor.course_records();
        // Holds for any block contents: ten entries at most, and a percentage within 0 to 100 even
        // where the stored bytes are out of range.
        for (const auto& record : records)
            if (record.entries.size() > 10 || record.bvex_percent < 0 || record.bvex_percent > 100) __builtin_trap();
        return records;
    };
    auto records = checked();
    // An empty list ends the loop, which also keeps the modulo below from dividing by zero.
    for (int n = in.u8() % 4; n > 0 && !records.empty(); --n) {
        auto record = records[in.u8() % records.size()];
        // Works on a copy, so a made-up offset reaches the editor without changing the list. The
        // shift of up to 63 places it anywhere in 64 bits, mostly far beyond the block.
        if (in.u8() % 4 == 0) record.unit_offset = static_cast<std::uint64_t>(in.u8()) << (in.u8() % 64);
        // Positions up to 12 go past the ten entries a record can have.
        if (in.u8() & 1) editor.delete_entry(record, in.u8() % 13);
        else editor.clear_record(record);
        // Read again because an edit can change or remove records, which would leave the old list
        // out of date.
        records = checked();
    }
    for (int n = in.u8() % 4; n > 0; --n) {
        const std::int32_t car_class = in.u8() % 11 - 1;
        // Levels from -60 to 195 for classes -1 to 9. Whatever was asked, the level read back must
        // lie within 0 to 100: a byte of 255 asks for 195 and must not read as more than 100.
        editor.set_bvex_class_level(car_class, in.u8() - 60);
        const std::int32_t level = editor.bvex_class_level(car_class);
        if (level < 0 || level > 100) __builtin_trap();
    }
    kelv::fuzz::guarded([&] { editor.set_bvex_course_level(in.u8() - 60); });
    if (editor.bvex_course_level() < 0 || editor.bvex_course_level() > 100) __builtin_trap();
    if (game.course_units.size() != units || game.extra_course_units.size() != tests) __builtin_trap();
}

// A garage slot whose record is input bytes through the car pages' readers and edits: the
// percents stay 0 to 100, the sheet 0 to 2, listed kinds have two options or more and
// listed settings a range that holds their value; no other slot changes.
void car_pages(kelv::menu::SaveEditor& editor, Take& in) {
    using kelv::menu::SaveEditor;
    kelv::menu::GameState& game = editor.state();
    // Done before the reference to slot 0 is taken, as a later resize could leave it dangling.
    game.garage.resize(kelv::menu::GameState::kGarageSize);
    game.options.insert_or_assign("unit_velocity", in.u8() & 1 ? "MPH" : "KPH");
    kelv::menu::GarageEntry& entry = game.garage[0];
    entry.used = 1;
    // An input that has run out edits the catalogue's car with a record.
    entry.label = in.u8() % 4 == 3 ? in.text() : "car";
    entry.has_record = in.u8() % 4 == 3 ? 0 : 1;
    // The shift spreads a single byte over the whole 32-bit range, so both small and very large
    // distances occur.
    entry.odometer = static_cast<std::uint32_t>(in.u8()) << (in.u8() % 32);
    for (auto& sheet : entry.record.sheets)
        for (std::size_t i = 0; i < sheet.size() && !in.done(); i += 1 + in.u8() % 24) sheet[i] = in.u8();
    for (auto& wheel : entry.record.wheels)
        if (in.u8() & 1) wheel = static_cast<std::int64_t>(in.u8()) << (in.u8() % 64);
    entry.record.selector = static_cast<std::int32_t>(in.u8() | in.u8() << 8 | in.u8() << 16 | in.u8() << 24);
    for (auto& b : entry.record.parts) b = in.u8();
    for (auto& b : entry.record.condition_block) b = in.u8();
    auto names = std::make_shared<std::vector<Value>>();
    for (int n = in.u8() % 6; n >= 0; --n) names->push_back(value_of(in));
    auto next = std::make_shared<std::size_t>(0);
    kelv::script::Vm& vm = editor.vm();
    const auto answer = [names, next](kelv::script::Vm&, const Value&, Args) { return (*names)[(*next)++ % names->size()]; };
    // One draw in eight leaves the function undefined here, so the readers also run without this
    // answer.
    if (in.u8() % 8) module_at(vm, {"VXmodeProject"})->define("getPartsName", vm.native("getPartsName", answer));
    if (in.u8() % 8)
        module_at(vm, {"VXmodeProject", "TuningApplyRoot"})->define("set_parts_consistent", vm.native("set_parts_consistent", answer));
    // A full copy of slot 1, compared at the end.
    const kelv::menu::GarageEntry other = game.garage[1];
    const std::int32_t slots[] = {0, 1, -1, 2147483647};
    // Mostly slot 0, the one filled above; otherwise slot 1, -1 or the largest integer. Slot 1
    // must come out unchanged even when it is the slot asked for.
    const std::int32_t slot = slots[in.u8() % 4 == 3 ? 1 + in.u8() % 3 : 0];
    const auto percent = [](std::int32_t v) {
        if (v < 0 || v > 100) __builtin_trap();
    };
    // Run once before the edits and again after each one. Several results are dropped because the
    // call itself is the test; wheel gets positions far outside any list.
    const auto read_all = [&] {
        (void)editor.car_paint(slot);
        (void)editor.odometer(slot);
        (void)editor.no_wear(slot);
        (void)editor.engine(slot);
        percent(editor.oil_used(slot));
        percent(editor.dirt(slot));
        percent(editor.body_worn(slot));
        if (editor.sheet(slot) < 0 || editor.sheet(slot) > 2) __builtin_trap();
        (void)editor.wheel(slot, -1);
        (void)editor.wheel(slot, 2147483647);
        (void)editor.wing(slot);
        (void)editor.wheels_allowed(slot);
        (void)editor.wing_allowed(slot);
    };
    read_all();
    // Declared outside the guarded call, so the checks below simply see an empty list when the
    // reading does not finish.
    std::vector<SaveEditor::PartKind> kinds;
    kelv::fuzz::guarded([&] { kinds = editor.parts(slot); });
    for (const auto& kind : kinds) {
        // The sign is tested before the cast, as a negative index would turn into a large unsigned
        // one.
        if (kind.options.size() < 2 || kind.fitted_index < 0 || static_cast<std::size_t>(kind.fitted_index) >= kind.options.size())
            __builtin_trap();
        // Options rise strictly: 1, 3, 3 would trap, so a duplicate is ruled out along with a
        // wrong order.
        for (std::size_t i = 1; i < kind.options.size(); ++i)
            if (kind.options[i].option <= kind.options[i - 1].option) __builtin_trap();
    }
    std::vector<SaveEditor::Setting> settings;
    kelv::fuzz::guarded([&] { settings = editor.settings(slot); });
    for (const auto& s : settings) {
        // A setting whose range is a single value must not be listed, as there would be nothing to
        // choose.
        if (!(s.min < s.max) || s.value < s.min || s.value > s.max) __builtin_trap();
        if (SaveEditor::setting_text(s).empty()) __builtin_trap();
    }
    const auto number = [&] {
        // Half the draws are edge values: both ends of 32 bits, the numbers around zero, and 31
        // and 32, where a shift of a 32-bit value stops being valid. The other half are -32 to 95,
        // as 128 - 160 = -32 and 255 - 160 = 95.
        const std::int32_t picks[] = {0, -1, 1, 2147483647, -2147483647 - 1, 31, 32, 100};
        const std::uint8_t k = in.u8();
        return k < 128 ? picks[k % std::size(picks)] : static_cast<std::int32_t>(k) - 160;
    };
    for (int n = in.u8() % 8; n > 0 && !in.done(); --n) {
        // A guard around the single edit, so the slot is read again below after each of them.
        kelv::fuzz::guarded([&] {
            switch (in.u8() % 14) {
            case 0: editor.set_car_paint(slot, number()); break;
            case 1: editor.set_odometer(slot, static_cast<std::uint32_t>(number())); break;
            case 2: editor.set_got_on_day(slot, number()); break;
            // The cast lets numbers through that name no engine state.
            case 3: editor.set_engine(slot, static_cast<SaveEditor::Engine>(number())); break;
            case 4: editor.set_oil_used(slot, number()); break;
            case 5: editor.set_dirt(slot, number()); break;
            case 6: editor.set_body_worn(slot, number()); break;
            case 7: editor.set_sheet(slot, number()); break;
            case 8: editor.fit_part(slot, number(), number()); break;
            case 9: editor.own_part(slot, number(), number(), in.u8() & 1); break;
            case 10: editor.own_all_parts(slot); break;
            case 11:
                // The settings come from the list read before the edits, so after a part has been
                // changed a setting may no longer match the car.
                if (!settings.empty()) editor.set_setting(slot, settings[in.u8() % settings.size()], number());
                break;
            case 12: editor.set_wheel(slot, number(), in.u8() & 1 ? in.text() : std::string()); break;
            default: editor.set_wing(slot, in.u8() & 1 ? in.text() : std::string()); break;
            }
        });
        read_all();
    }
    if (game.garage.size() != kelv::menu::GameState::kGarageSize || !(game.garage[1] == other)) __builtin_trap();
}

// The career functions over answers taken from the input in turn (the last repeats).
void script_answers(CarDatabase& catalogue, Take& in) {
    // The caller has checked that there is an editor. The answers are defined first, then the
    // career, present, course and car functions run on the same editor, and last the catalogue's
    // `upgrades` and `events` read the result.
    kelv::menu::SaveEditor& editor = *catalogue.editor;
    kelv::script::Vm& vm = editor.vm();
    auto answers = std::make_shared<std::vector<Value>>();
    for (int n = in.u8() % 24; n >= 0; --n) answers->push_back(value_of(in));
    auto next = std::make_shared<std::size_t>(0);
    const auto answer = [answers, next]() {
        // Clamped where career_readers wraps: with two answers the calls get the first, the
        // second, and then the second again.
        const Value v = (*answers)[std::min(*next, answers->size() - 1)];
        ++*next;
        return v;
    };
    // As methods, the members take an answer when a script calls them; as plain members, they all
    // take theirs while the object is built.
    const auto object = [answer](const char* name, std::vector<const char*> members, bool methods) {
        auto o = std::make_shared<kelv::menu::Object>(name);
        for (const char* member : members)
            if (methods) o->method(member, [answer](kelv::script::Vm&, const Value&, Args) { return answer(); });
            else o->set(member, answer());
        return o->as_value();
    };
    const auto define = [&](std::vector<std::string> path, const std::string& name, kelv::script::NativeFunction f) {
        module_at(vm, path)->define(name, vm.native(name, std::move(f)));
    };
    define({"VXmodeProject", "TuningApplyRoot"}, "getPartsCondition", [answer](kelv::script::Vm&, const Value&, Args) { return answer(); });
    define({"VXmodeProject"}, "getPartsShopName", [answer](kelv::script::Vm&, const Value&, Args) { return answer(); });
    // A new object for each call, which uses up seven answers at once, one for each member.
    define({"VXmodeProject"}, "getViolatedRegulatoin", [object](kelv::script::Vm&, const Value&, Args) {
        return object("Regulation", {"violated", "cartype", "drivetrain", "need_ps", "weight", "year", "carlist"}, false);
    });
    define({"menu"}, "MRaceData", [object](kelv::script::Vm&, const Value&, Args) {
        return object("MRaceData",
                      {"getNeedCarType", "getNeedDrivetrain", "getNeedAspiration", "getNeedTire", "getNeedPs",
                       "getNeedPrice", "getLimitedWeight", "getLimitedLength", "getNeedCountryID", "getNeedYearRange",
                       "getAllowedCarList", "getNeedLicense"},
                      true);
    });
    // Up to two halls of up to two events, with one race or none, and codes and names of free
    // text.
    kelv::menu::SaveEditor::EventList halls(in.u8() % 3);
    for (auto& hall : halls) {
        hall.name = in.text();
        hall.events.resize(in.u8() % 3);
        for (auto& event : hall.events) {
            event.code = in.text();
            event.name = in.text();
            event.level = in.text();
            event.races.resize(in.u8() % 2);
            for (auto& race : event.races) race.code = in.text();
        }
    }
    editor.events = halls;

    // The lambda is needed because a function passed by name loses its default argument, and
    // career_readers calls value_of with the input alone.
    career_readers(editor, in, [](Take& t) { return value_of(t); });
    presents(editor, in);
    course_blocks(editor, in);
    car_pages(editor, in);

    // A kind without parts or without a name must be left out, not listed empty.
    for (const CarDatabase::PartKind& kind : catalogue.upgrades("car")) {
        if (kind.parts.empty() || kind.name.empty()) __builtin_trap();
        for (const CarDatabase::Part& part : kind.parts) check_line(part.name);
    }
    for (const CarDatabase::Event& event : catalogue.events("car")) {
        check_line(event.license);
        for (const CarDatabase::Row& row : event.rules)
            if (row.heading) __builtin_trap();
            else check_line(row.value);
    }
}

constexpr unsigned kKinds[] = {PartTable::GenericCar, PartTable::Chassis,   PartTable::RacingModify,
                               PartTable::Gear,       PartTable::Engine,    PartTable::FrontTire,
                               PartTable::RearTire,   PartTable::TireSize,  PartTable::Drivetrain};

// One tidy line: no line break, no two spaces together, no space at either end. An empty text
// passes, so callers that need a name test for that themselves.
void check_line(const std::string& text) {
    if (text.find("  ") != std::string::npos || text.find_first_of("\r\n") != std::string::npos) __builtin_trap();
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Take in{{data, size}};
    std::vector<std::string> names;
    // At least one name is made, so names[0] below exists.
    for (int n = in.u8() % 4; n >= 0; --n) {
        const std::string raw = in.text();
        const std::string clean = CarDatabase::clean_name(raw, "label");
        check_line(clean);
        if (clean.empty() || clean.find('`') != std::string::npos) __builtin_trap();
        // Only the label may be longer than the source: an empty source may become "label", but no
        // other cleaning may add characters.
        if (clean.size() > raw.size() && clean != "label") __builtin_trap();
        check_line(CarDatabase::one_line(raw));
        (void)CarDatabase::drawable(raw);
        names.push_back(clean);
    }
    const std::string maker = CarDatabase::common_maker(names);
    // The size is compared first so that the prefix test stays within the name. An empty maker
    // passes, as names with nothing in common have none.
    if (maker.size() > names[0].size() || names[0].compare(0, maker.size(), maker) != 0) __builtin_trap();

    kelv::test::PartDb db;
    const int rows = in.u8() % 24;
    for (int r = 0; r < rows && !in.done(); ++r) {
        const unsigned kind = kKinds[in.u8() % std::size(kKinds)];
        // Only the ids 0 to 3, so that the parts chosen below, which use the same range, often
        // find a row and ids repeat between rows.
        const std::uint32_t id = in.u8() % 4;
        // Up to 127 bytes with no regard to the table, so the part readers meet rows shorter than
        // the fields they look for.
        std::vector<std::uint8_t> row(in.u8() % 128);
        for (auto& b : row) b = in.u8();
        if (kind == PartTable::GenericCar) db.car_parts("car", id, row, in.u8() % 4, {});
        else db.row(kind, id, row);
    }
    std::vector<std::pair<unsigned, std::uint32_t>> parts;
    for (const unsigned kind : kKinds)
        if (kind != PartTable::GenericCar && in.u8() & 1) parts.emplace_back(kind, in.u8() % 4);
    // Added after the rows of the input, whatever they were, so that there is a "car" for the
    // lookups below even when the input gives no rows.
    db.car_parts("car", 1, {}, 9, parts);
    // The result is kept and returned at the end, so the checks of the script texts run whichever
    // way the catalogue part ends.
    const int result = kelv::fuzz::guarded([&] {
        (void)db.db();
        // The smallest career project: a named root widget and a script of one instruction. The
        // functions the editor asks for are defined later, in script_answers.
        kelv::test::LayoutWidget career("Project");
        career.set("name", "VXmodeProject");
        db.tree().add("projects/vxmode/vxmode.mproject", career.text());
        db.tree().add("projects/vxmode/vxmode.adc", kelv::test::assemble_adch("SET_STATE 0\n", "projects/vxmode/vxmode"));
        // The pool starts with an empty string, followed by six texts from the input.
        db.tree().add(std::string(kelv::test::kPartDbFolder) + "UnistrDB.sdb",
                      kelv::test::string_pool({"", in.text(), in.text(), in.text(), in.text(), in.text(), in.text()}));
        add_races(db.tree(), in);
        kelv::menu::RuntimeConfig config;
        config.list_folder = db.tree().lister();
        // Made only after the project, strings and races are in the tree, as it is given the
        // tree's reader and lister.
        CarDatabase catalogue(db.tree().reader(), config);
        for (const CarDatabase::Car& car : catalogue.cars) check_line(car.name);
        for (const CarDatabase::Row& row : catalogue.specs("car"))
            if (row.heading && !row.value.empty()) __builtin_trap();
        // A car may have no curve. One that exists has a power for each engine speed and at most
        // 24 points.
        if (const auto curve = catalogue.curve("car"))
            if (curve->rpm.size() != curve->power.size() || curve->rpm.size() > 24) __builtin_trap();
        // The editor can be null, and script_answers dereferences it without asking.
        if (catalogue.editor) script_answers(catalogue, in);
        forelap_tests(db.tree(), in);
    });

    // Script texts: race codes, shop names, captions and labels.
    const std::string code = in.text();
    if (CarDatabase::code_name(code).size() > code.size()) __builtin_trap();
    const std::string shop = in.text();
    const std::string readable = CarDatabase::shop_readable(shop, in.u8());
    // Making a shop name readable keeps its length; an empty name is exempt, so it may give
    // something else.
    if (!shop.empty() && readable.size() != shop.size()) __builtin_trap();
    check_line(CarDatabase::one_line(readable));
    const std::string caption = in.text(), value = in.text();
    const std::string placed = CarDatabase::place(caption, value);
    if (caption.find('%') == std::string::npos && placed != caption) __builtin_trap();
    // A changed caption has lost a mark of two characters and gained the value: a caption of 6 and
    // a value of 3 must give 7. A caption without a percent sign must come back as it was.
    if (placed != caption && placed.size() + 2 != caption.size() + value.size()) __builtin_trap();
    if (CarDatabase::tidy_label(caption).size() > caption.size()) __builtin_trap();
    return result;
}
