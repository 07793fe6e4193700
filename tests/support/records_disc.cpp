/*
 * Builds a small database whose race ids follow from the order of one label list.
 * record_race_labels makes the names, and record_database numbers them from 100 and writes the
 * same ids to the label file and the table.
 */
#include "tests/support/records_disc.h"

#include <cstdio>

namespace kelv::test {

std::vector<std::string> record_race_labels() {
    std::vector<std::string> labels;
    char text[32];
    // Numbers start at 1 and are padded to four digits, so the first call adds "l0b0001" to
    // "l0b0016".
    const auto tests = [&](const char* prefix, int count) {
        for (int n = 1; n <= count; ++n) {
            std::snprintf(text, sizeof text, "%s%04d", prefix, n);
            labels.push_back(text);
        }
    };
    tests("l0b", 16);
    tests("usl0a", 16);
    tests("lib", 16);
    tests("lia", 15);
    tests("l0s", 16);
    tests("l0c", 5);
    tests("l0m", 40);
    labels.push_back("event_1");
    // What the sixteen tests of the 12-character prefix "lcutcutcutcu" become when cut to
    // 15 characters: tests 1 to 9 end "000", tests 10 to 16 "001".
    labels.push_back("lcutcutcutcu000");
    labels.push_back("lcutcutcutcu001");
    labels.push_back("l0m-001"); // mission -1, as "%04d" writes it
    return labels;
}

FileTree record_database() {
    const std::string f = "specdb/DB/";
    std::vector<std::pair<std::string, std::uint32_t>> races;
    std::vector<DbRow> rows;
    // The 128 labels take ids 100 to 227, with "event_1" at 224. A label inserted earlier in the
    // list shifts the ids of those after it.
    std::uint32_t id = 100;
    for (const std::string& label : record_race_labels()) {
        races.emplace_back(label, id);
        rows.push_back({id, DbBytes(4, 0)});
        ++id;
    }
    FileTree tree;
    tree.add(f + "RACE.idi", label_list(races));
    tree.add(f + "RACE.dbt", plain_table(4, rows));
    tree.add(f + "COURSE.idi", label_list({{"course_b", 2}, {"course_a", 1}}));
    tree.add(f + "WHEEL.idi", label_list({{"wheel_snow", 7}}));
    tree.add(f + "WING.idi", label_list({{"wing_gt", 3}}));
    add_car_tables(tree, f, {{"car_a", 1, "Alpha Coupe", "car_a_v", 1, 1}});
    return tree;
}

} // namespace kelv::test
