/*
 * Makes a whole small disc in memory, with nothing read from files. The row helpers build
 * zero-filled table rows, full_car() joins them into one car, and career_script() puts together
 * the script text that stands in for the career project. files() runs these in turn, adds the
 * name, string, race and text tables to the same tree, and hands the tree back as a map from path
 * to bytes. The parts agree by number and by label: car ids, race ids and script strings are
 * repeated in several tables, so a change to one has to be made in its partners too.
 */
#include "tests/support/catalogue_disc.h"

#include "game/db/parts.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/layout_builder.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/text_table_builder.h"

namespace kelv::test {

namespace {

using Kind = db::PartTable::Kind;

// The price goes in at offset 8 and the year at offset 12, with the price written first. The
// remaining bytes stay zero apart from 16 and 18.
DbBytes generic_row(std::uint32_t price, std::int16_t year, std::uint8_t flags) {
    DbBytes row(24, 0);
    put64(row, 8, price);
    put16(row, 12, static_cast<std::uint16_t>(year));
    put8(row, 16, 3);
    put8(row, 18, flags);
    return row;
}

DbBytes engine_row() {
    DbBytes row(113, 0);
    // The numbers 1 to 6 at offsets 0, 4, 8, 12, 16 and 20 line up with the entries of the string
    // pool that files() adds: counting the empty string as 0, entry 1 is "1998cc" and entry 6 is
    // "4400". Reordering that pool changes what these rows point at.
    for (std::uint32_t i = 0; i < 6; ++i) put64(row, 4 * i, i + 1);
    put16(row, 26, 280);
    put16(row, 28, 3950);
    put16(row, 30, 2500);
    put8(row, 85, 40);
    put16(row, 32, 3000);
    put8(row, 86, 60);
    put8(row, 84, 2);
    put8(row, 81, 80);
    put8(row, 111, 100);
    return row;
}

// Each pair is a byte offset and the 16-bit value stored there; bytes not named stay zero. The
// offsets must leave room for the value within `size`.
DbBytes sized_row(std::size_t size, std::vector<std::pair<std::size_t, std::uint16_t>> words) {
    DbBytes row(size, 0);
    for (const auto& [at, value] : words) put16(row, at, value);
    return row;
}

DbBytes word_row(std::uint32_t word) {
    DbBytes row(8, 0);
    put64(row, 0, word);
    return row;
}

void full_car(PartDb& parts, const std::string& label, std::uint32_t id, DbBytes generic) {
    // Rows are numbered ten apart so that two cars never share one: car 1 uses 10 and 11, car 2
    // uses 20 and 21. The second number is needed because a car has two tyre sizes.
    const std::uint32_t base = 10 * id;
    parts.row(Kind::Engine, base, engine_row());
    parts.row(Kind::Chassis, base, sized_row(37, {{4, 2570}, {8, 4600}, {10, 1300}, {12, 1400}}));
    parts.row(Kind::RacingModify, base, sized_row(10, {{2, 1480}, {4, 1470}, {8, 1780}}));
    DbBytes gear = sized_row(45, {{0, 3827}, {2, 2360}, {4, 1685}, {6, 1312}, {8, 1000}, {10, 793}, {28, 3900}});
    put8(gear, 36, 6);
    parts.row(Kind::Gear, base, gear);
    // A tyre row holds the number of its size row. For car 1 the front tyre row 10 holds 10 and
    // the rear tyre row 10 holds 11, which are the two TireSize rows added next.
    parts.row(Kind::FrontTire, base, word_row(base));
    parts.row(Kind::RearTire, base, word_row(base + 1));
    parts.row(Kind::TireSize, base, {9, 0, 17, 45});
    parts.row(Kind::TireSize, base + 1, {8, 0, 175, 49});
    DbBytes drivetrain(17, 0);
    drivetrain[15] = 1;
    drivetrain[16] = 2;
    parts.row(Kind::Drivetrain, base, drivetrain);
    // The car itself comes last and names the row `base` for each part kind. The size rows are
    // missing from the list because they are reached through the tyre rows.
    parts.car_parts(label, id, std::move(generic), base,
                    {{Kind::Engine, base},
                     {Kind::Chassis, base},
                     {Kind::RacingModify, base},
                     {Kind::Gear, base},
                     {Kind::FrontTire, base},
                     {Kind::RearTire, base},
                     {Kind::Drivetrain, base}});
}

// An integer added to a float at a listing line of its own, the result dropped.
std::string mixed_sum(int line) {
    // All four instructions carry the same line mark, so the sum belongs to one listing line. The
    // closing POP leaves the stack as it was, which lets the text be put in front of a function's
    // own code without changing its result.
    const std::string at = "@" + std::to_string(line) + " ";
    return at + "INT_CONST 1\n" + at + "FLOAT_CONST 0.5\n" + at + "BINARY_OPERATOR +\n" + at + "POP\n";
}

// The script is joined from fixed text and optional pieces. The flags add or swap instructions
// inside functions, while the modules and function names stay the same for every setting.
std::string career_script(bool shop_throws, bool mixed_kinds) {
    std::string s = R"(
MODULE_DEFINE VXmodeProject Verdict x
STATIC_DEFINE violated
FUNCTION_DEFINE need_ps
  INT_CONST 1
  POP
end
SET_STATE 0
MODULE_DEFINE VXmodeProject x
FUNCTION_DEFINE getPartsShopName(t, s)
)";
    if (mixed_kinds) s += mixed_sum(901);
    s += R"(  STRING_CONST "SPORTS_MUFFLER"
  POP
end
FUNCTION_DEFINE getViolatedRegulatoin(car, race)
)";
    if (mixed_kinds) s += mixed_sum(902) + mixed_sum(903);
    // The car is not read here, so the answer depends on the race alone: "ev_b00001" yields the
    // Verdict module, and another code jumps to `passed` and yields nil.
    s += R"(  VARIABLE_PUSH race 1
  EVAL
  STRING_CONST "ev_b00001"
  BINARY_OPERATOR ==
  JUMP_ZERO passed
  VARIABLE_PUSH main VXmodeProject Verdict 2
  EVAL
  POP
  JUMP 9999
passed:
  NIL_CONST
  POP
end
FUNCTION_DEFINE extractSubRaceCode(code)
  VARIABLE_PUSH code 0
  EVAL
  ARRAY_PUSH 1
  POP
end
FUNCTION_DEFINE isChampionship(code)
  INT_CONST 0
  POP
end
FUNCTION_DEFINE getEventLevelByRaceCode(code)
  STRING_CONST "A"
  POP
end
SET_STATE 0
MODULE_DEFINE VXmodeProject TuningApplyRoot x
FUNCTION_DEFINE getPartsCondition(car, t, s)
)";
    // The throw stands in place of the whole body, before an argument is read, so it happens
    // whatever car, part or stage is asked for.
    if (shop_throws) {
        s += "  STRING_CONST \"the shop is shut\"\n  THROW\n";
    } else {
        // The product of the two comparisons serves as a logical "and". Part 20 at stage 1 gives 1
        // * 1, so the array is [1, 0, 0, 4500]; part 20 at stage 2 gives 1 * 0 and the array
        // starts with 0. The price is in the array either way.
        s += R"(  VARIABLE_PUSH t 1
  EVAL
  INT_CONST 20
  BINARY_OPERATOR ==
  VARIABLE_PUSH s 2
  EVAL
  INT_CONST 1
  BINARY_OPERATOR ==
  BINARY_OPERATOR *
  INT_CONST 0
  INT_CONST 0
  INT_CONST 4500
  ARRAY_PUSH 4
  POP
)";
    }
    // The modules and their statics are defined first, because the assignments below name them by
    // path. AllEvents ends up as a list of one group, [["Hall", EventA, EventB]], and the two race
    // codes must equal the labels in RACE.idi.
    s += R"(end
SET_STATE 0
MODULE_DEFINE VXmodeProject EventData x
STATIC_DEFINE AllEvents
SET_STATE 0
MODULE_DEFINE VXmodeProject EventData EventA x
STATIC_DEFINE race_code
SET_STATE 0
MODULE_DEFINE VXmodeProject EventData EventB x
STATIC_DEFINE race_code
SET_STATE 0
VARIABLE_PUSH main VXmodeProject Verdict violated 0
INT_CONST 1
ASSIGN
POP
VARIABLE_PUSH main VXmodeProject EventData EventA race_code 1
STRING_CONST "ev_a00001"
ASSIGN
POP
VARIABLE_PUSH main VXmodeProject EventData EventB race_code 2
STRING_CONST "ev_b00001"
ASSIGN
POP
VARIABLE_PUSH main VXmodeProject EventData AllEvents 3
STRING_CONST "Hall"
VARIABLE_PUSH main VXmodeProject EventData EventA 4
EVAL
VARIABLE_PUSH main VXmodeProject EventData EventB 5
EVAL
ARRAY_PUSH 3
ARRAY_PUSH 1
ASSIGN
POP
)";
    return s;
}

} // namespace

std::map<std::string, std::vector<std::uint8_t>> CatalogueDisc::files() const {
    PartDb parts;
    full_car(parts, "car_a", 1, generic_row(25000, 1999, 1));
    full_car(parts, "car_b", 2, generic_row(1234567, 2004, 1));
    full_car(parts, "car_c", 3, generic_row(0, 1987, 1));
    full_car(parts, "car_d", 4, generic_row(99000, 2001, 0));
    full_car(parts, "car_e", 5, generic_row(48000, 1995, 1));
    parts.db();
    // This is a reference to the tree that `parts` owns, so the files added below join the ones of
    // the part tables.
    FileTree& tree = parts.tree();
    // Labels and ids repeat those given to full_car() above and must stay in step with them.
    add_car_tables(tree, kPartDbFolder,
                   {{"car_a", 1, "Alpha Turbo", "car_a_v", 1, 1},
                    {"car_b", 2, "Beta Coupe", "car_b_v", 2, 1},
                    {"car_c", 3, "Gamma Spider", "car_c_v", 3, 1},
                    {"car_d", 4, "Delta Racer", "car_d_v", 4, 1},
                    {"car_e", 5, "Epsilon Wagon", "car_e_v", 5, 1}});
    tree.add(std::string(kPartDbFolder) + "UnistrDB.sdb",
             string_pool({"", "1998cc", "I4", "DOHC", "Turbo", "6800", "4400"}));
    // Both events share this row. Byte 146 holds 30 for the 300 PS of the requirement, and what
    // sets "ev_b00001" apart is the script.
    DbBytes race_a(160, 0);
    race_a[146] = 30;
    // The ids 100 and 101 tie each race label to its row in RACE.dbt.
    tree.add(std::string(kPartDbFolder) + "RACE.idi", label_list({{"ev_a00001", 100}, {"ev_b00001", 101}}, 35));
    tree.add(std::string(kPartDbFolder) + "RACE.dbt", plain_table(160, {{100, race_a}, {101, race_a}}));

    tree.add("projects/VX4Application.adc",
             assemble_adch("MODULE_DEFINE menu x\nSTRING_CONST \"menu\"\nREQUIRE\nSET_STATE 0\n"));
    tree.add("projects/vxmode/vxmode.mproject", layout_root("VXmodeProject", {}).text());
    tree.add("projects/vxmode/vxmode.adc", assemble_adch(career_script(shop_throws, mixed_kinds), "projects/vxmode/vxmode"));
    // A common project, through which the runtime reads the career texts.
    tree.add("projects/cursor/cursor.mproject", layout_root("CursorRoot", {}).text());
    tree.add("projects/cursor/cursor.adc", assemble_adch("SET_STATE 0\n", "projects/cursor/cursor"));
    tree.add("projects/boot/boot.mproject", layout_root("BootRoot", {}).text());
    // One career text file and one boot text file are made for each language; with an empty list
    // neither kind is written. For "US" the muffler is called "US muffler", under the same key
    // that getPartsShopName yields.
    for (const std::string& language : languages) {
        tree.add("rtext/" + language + ".rt2",
                 text_table({{"VXmodeProject::TuningApplyRoot", {{"SPORTS_MUFFLER", language + " muffler"}}}}));
        tree.add("projects/boot/" + language + "/rtext.rt2",
                 text_table({{"BootRoot::Start", {{"title", language + " title"}, {"two", "first\nsecond"}}},
                             {"BootRoot::Other", {{"key", "other text"}}}}));
    }
    // The files are copied out because the tree goes away with `parts` when the function returns.
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const auto& [path, bytes] : tree.files()) out[path] = bytes;
    return out;
}

} // namespace kelv::test
