/*
 * Flattens the in-memory race database into a list of unpacked files, the form the volume builders
 * take, and adds small placeholder files under "crs/". Only the presence of a course file varies,
 * since the contents are dummy text.
 */
#include "tests/support/home_disc.h"

#include "tests/support/race_data_db.h"
#include "tests/support/spec_files.h"

#include <cstdint>
#include <utility>

namespace kelv::test {

namespace {

void add_tree(std::vector<GameFile>& files, const FileTree& tree) {
    for (const auto& [path, bytes] : tree.files()) files.push_back({path, std::string(bytes.begin(), bytes.end()), false});
}

} // namespace

std::vector<GameFile> home_disc_files(const std::vector<std::string>& course_files) {
    std::vector<GameFile> files;
    add_tree(files, RaceDataDb().files());
    for (const std::string& course : course_files) files.push_back({"crs/" + course, "course bytes", false});
    return files;
}

std::vector<GameFile> many_courses_files(std::size_t courses, std::size_t every) {
    RaceDataDb data;
    FileTree tree = data.files();
    std::vector<std::pair<std::string, std::uint32_t>> labels;
    std::vector<GameFile> files;
    // Labels are numbered from 1 while names count from 0, so "c0" gets 1. With 10 courses and
    // `every` 4, files are made for c0, c4 and c8; 0 makes none and also avoids a modulo by zero.
    for (std::size_t i = 0; i < courses; ++i) {
        const std::string label = "c" + std::to_string(i);
        labels.push_back({label, static_cast<std::uint32_t>(i + 1)});
        if (every != 0 && i % every == 0) files.push_back({"crs/" + label, "c", false});
    }
    // The list must go in before the tree is flattened, because add_tree copies the bytes.
    tree.add(data.folder + "COURSE.idi", label_list(labels, 34));
    add_tree(files, tree);
    return files;
}

GameFile car_model_labels() {
    const DbBytes labels = label_list({{"car_a_00", 500}, {"car_b_00", 501}, {"car_hidden_00", 502}}, 2);
    return {RaceDataDb().folder + "VARIATIONamerican.idi", std::string(labels.begin(), labels.end()), false};
}

} // namespace kelv::test
