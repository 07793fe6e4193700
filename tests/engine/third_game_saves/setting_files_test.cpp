/*
 * Exercises a list of saved car setups held in GameState::setting_files, from saving a file to
 * applying it to a car again. New files go to the end, so list order is age order, which the limit
 * per car and the search for the latest file both work with. Files belong to a car by its label;
 * applying one then compares the parts and leaves out the settings whose part differs. The tests
 * put a number into one settings field and read it back to follow the order of the list.
 */
#include "engine/third_game_saves/setting_files.h"

#include "engine/third_game_data/car_parts.h"
#include "engine/third_game_data/goods.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_save_states.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torv::game::GameState;
using torv::game::GarageCar;
using torv::game::SettingFile;

// The members are built from top to bottom: dir_ must exist before the environment entries take
// paths from it, and mode_ comes last so that it is made with those entries in place.
class SettingFiles : public ::testing::Test {
protected:
    GarageCar car(const std::string& label) { return kelv::test::save_fixture_car(mode_, label); }
    // The car with its settings marked so each file can be told apart.
    GarageCar marked(const std::string& label, std::int32_t mark) {
        // Field 51 carries the mark and marks() reads the same index back, so the two have to
        // change together.
        GarageCar c = car(label);
        c.settings.at(51) = mark;
        return c;
    }
    static std::vector<std::int32_t> marks(const GameState& state) {
        std::vector<std::int32_t> out;
        for (const SettingFile& f : state.setting_files) out.push_back(f.settings.at(51));
        return out;
    }

    kelv::test::TempDir dir_;
    kelv::test::ScopedEnv data_{"TORV_DATA_DIR", (dir_.path() / "data").string()};
    kelv::test::ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    kelv::test::ScopedEnv xdg_{"XDG_DATA_HOME", (dir_.path() / "xdg").string()};
    torv::game::VxMode mode_{kelv::test::vx_mode_data()};
};

TEST_F(SettingFiles, SavingCopiesTheCarAndTheDay) {
    GameState state;
    state.day = 42;
    // A file already in the list shows that saving appends at index 1 and that the new file starts
    // with an empty info text instead of taking over "kept".
    state.setting_files.push_back({});
    state.setting_files[0].info_text = "kept";
    const GarageCar road = marked("road", 5);
    torv::game::save_setting_file(state, road);
    ASSERT_EQ(state.setting_files.size(), 2u);
    const SettingFile& f = state.setting_files[1];
    EXPECT_EQ(f.name, "road");
    EXPECT_EQ(f.parts, road.parts);
    EXPECT_EQ(f.settings, road.settings);
    EXPECT_EQ(f.value_a, road.ref_final);
    EXPECT_EQ(f.value_b, 42u);
    EXPECT_EQ(f.info_value, 0);
    EXPECT_EQ(f.info_int, 0);
    EXPECT_EQ(f.info_text, "");
    // With a ref_final of 0 the value_a check above could pass on a file whose value was never
    // filled in.
    EXPECT_NE(road.ref_final, 0);
}

TEST_F(SettingFiles, AnEleventhFileDropsThatCarsOldestOnly) {
    GameState state;
    // The rally files land between the road files: 0, 100, 1, 2, 3, 4, 104, 5 to 9. Road file 10
    // then pushes out road 0, the oldest of its label, and both rally files stay, so the list
    // keeps 12 entries.
    for (int i = 0; i < 10; ++i) {
        torv::game::save_setting_file(state, marked("road", i));
        if (i == 0 || i == 4) torv::game::save_setting_file(state, marked("rally", 100 + i));
    }
    ASSERT_EQ(state.setting_files.size(), 12u);
    torv::game::save_setting_file(state, marked("road", 10));
    EXPECT_EQ(marks(state), (std::vector<std::int32_t>{100, 1, 2, 3, 4, 104, 5, 6, 7, 8, 9, 10}));
    torv::game::save_setting_file(state, marked("road", 11));
    EXPECT_EQ(marks(state), (std::vector<std::int32_t>{100, 2, 3, 4, 104, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(SettingFiles, TenFilesEachForTwoCarsAllStay) {
    GameState state;
    // The limit counts files of one label, not the whole list: 10 road and 10 turbo files make 20
    // and none is dropped.
    for (int i = 0; i < 10; ++i) {
        torv::game::save_setting_file(state, marked("road", i));
        torv::game::save_setting_file(state, marked("turbo", 100 + i));
    }
    EXPECT_EQ(state.setting_files.size(), 20u);
    EXPECT_EQ(marks(state).front(), 0);
    EXPECT_EQ(marks(state).back(), 109);
}

TEST_F(SettingFiles, WritingASlotMovesTheNewFileToTheEndWithTheOldInfoText) {
    GameState state;
    for (int i = 0; i < 5; ++i) {
        torv::game::save_setting_file(state, marked("road", i));
        // The text names the file, so "text 2" on the new file later proves that it came from the
        // replaced slot.
        state.setting_files.back().info_text = "text " + std::to_string(i);
    }
    // Slot 2 is taken out and the new file goes to the end, so marks 0, 1, 2, 3, 4 become 0, 1, 3,
    // 4, 50. The info text is inherited from the old file; -77 and 9 come from the call.
    torv::game::write_setting_file(state, marked("rally", 50), 2, -77, 9);
    EXPECT_EQ(marks(state), (std::vector<std::int32_t>{0, 1, 3, 4, 50}));
    const SettingFile& f = state.setting_files[4];
    EXPECT_EQ(f.name, "rally");
    EXPECT_EQ(f.info_text, "text 2");
    EXPECT_EQ(f.info_value, -77);
    EXPECT_EQ(f.info_int, 9);

    // A slot outside the list replaces nothing and appends with an empty text. 5 is the first
    // index past the five files, the edge of the range. Each pass works on a copy, so it starts
    // from the same five.
    for (const std::int32_t slot : {-1, 7, 5}) {
        GameState s = state;
        torv::game::write_setting_file(s, marked("road", 60), slot, 1, 2);
        EXPECT_EQ(marks(s), (std::vector<std::int32_t>{0, 1, 3, 4, 50, 60})) << slot;
        EXPECT_EQ(s.setting_files[5].info_text, "") << slot;
    }
    // No limit a car when writing.
    for (int i = 0; i < 12; ++i) torv::game::write_setting_file(state, marked("road", i), -1, 0, 0);
    // The slot loop changed copies, so state still held 5 files and 12 more make 17.
    EXPECT_EQ(state.setting_files.size(), 17u);
}

TEST_F(SettingFiles, DeletingTakesOneFileInRange) {
    GameState state;
    for (int i = 0; i < 3; ++i) torv::game::save_setting_file(state, marked("road", i));
    // -1 and 3 are the nearest indexes outside a list of three. A refused delete must leave the
    // list alone, or the marks below would not be 0 and 2.
    EXPECT_FALSE(torv::game::delete_setting_file(state, -1));
    EXPECT_FALSE(torv::game::delete_setting_file(state, 3));
    EXPECT_TRUE(torv::game::delete_setting_file(state, 1));
    EXPECT_EQ(marks(state), (std::vector<std::int32_t>{0, 2}));
}

TEST_F(SettingFiles, TheLatestFileIsTheLastOfTheLabel) {
    GameState state;
    EXPECT_EQ(torv::game::latest_setting_file(state, "road"), nullptr);
    torv::game::save_setting_file(state, marked("road", 1));
    torv::game::save_setting_file(state, marked("road", 2));
    torv::game::save_setting_file(state, marked("rally", 3));
    const SettingFile* latest = torv::game::latest_setting_file(state, "road");
    ASSERT_NE(latest, nullptr);
    // The result is the address of the element in the list, not a copy, so it must not be kept
    // across changes to the list. The newer rally file is passed over for its label.
    EXPECT_EQ(latest, &state.setting_files[1]);
    EXPECT_EQ(torv::game::latest_setting_file(state, "Road"), nullptr);
}

// The fields each group carries, in the order of the settings record.
struct GroupCase {
    torv::data::TableId kind;
    std::vector<std::size_t> fields;
};

// Both ends are included: range(0, 9) gives the ten indexes 0 to 9.
std::vector<std::size_t> range(std::size_t first, std::size_t last) {
    std::vector<std::size_t> out;
    for (std::size_t i = first; i <= last; ++i) out.push_back(i);
    return out;
}

TEST_F(SettingFiles, EachGroupAppliesOnlyOverItsOwnPart) {
    using torv::data::TableId;
    // Together the groups cover fields 0 to 51 once each, without gap or overlap, so a field
    // depends on exactly one part.
    const GroupCase groups[] = {
        {TableId::gear, range(0, 9)},           {TableId::drivetrain, {10}},      {TableId::brake_controller, {11, 12}},
        {TableId::racing_modify, {13, 14}},    {TableId::turbine_kit, range(15, 20)}, {TableId::suspension, range(21, 40)},
        {TableId::lsd, range(41, 46)},          {TableId::tcsc, {47}},            {TableId::ascc, range(48, 51)},
    };
    const GarageCar stock = car("road");
    SettingFile file;
    {
        GameState state;
        GarageCar tuned = stock;
        // Field i holds 1000 + i, so a value copied to the wrong index shows up.
        for (std::size_t i = 0; i < torv::sim::CarSettings::kCount; ++i) tuned.settings.at(i) = 1000 + static_cast<std::int32_t>(i);
        tuned.ref_final = 777;
        torv::game::save_setting_file(state, tuned);
        file = state.setting_files[0];
    }
    GarageCar all = stock;
    // The result counts the groups left out: 0 means that the parts match and the whole record was
    // copied.
    EXPECT_EQ(torv::game::apply_setting_file(file, all), 0);
    EXPECT_EQ(all.settings, file.settings);
    EXPECT_EQ(all.ref_final, 777);

    for (const GroupCase& g : groups) {
        GarageCar c = stock;
        // Flipping the lowest bit gives an id sure to differ from the saved one, while the other
        // parts still match.
        c.parts[static_cast<std::size_t>(torv::data::part_slot(static_cast<std::int32_t>(g.kind)))] ^= 1;
        EXPECT_EQ(torv::game::apply_setting_file(file, c), 1) << static_cast<int>(g.kind);
        for (std::size_t i = 0; i < torv::sim::CarSettings::kCount; ++i) {
            const bool kept = std::find(g.fields.begin(), g.fields.end(), i) != g.fields.end();
            EXPECT_EQ(c.settings.at(i), kept ? stock.settings.at(i) : file.settings.at(i))
                << static_cast<int>(g.kind) << " field " << i;
        }
        // ref_final travels with the gear group: with another gearbox the car keeps its own value,
        // otherwise it takes 777.
        EXPECT_EQ(c.ref_final, g.kind == TableId::gear ? stock.ref_final : 777) << static_cast<int>(g.kind);
    }
}

TEST_F(SettingFiles, AFittedGearboxKeepsTheGears) {
    GameState state;
    GarageCar road = car("road");
    // Field 3 belongs to the gear group and field 12 to the brake controller's, so one must be
    // held back while the other is applied.
    road.settings.at(3) = 2222;
    road.settings.at(12) = 3;
    torv::game::save_setting_file(state, road);
    GarageCar refitted = car("road");
    ASSERT_TRUE(mode_.fit(refitted, 20)); // gearbox 1: another transmission part
    // Taken after the fit, so that anything fit() changes in the car is not counted against
    // apply_setting_file.
    const GarageCar before = refitted;
    EXPECT_GE(torv::game::apply_setting_file(state.setting_files[0], refitted), 1);
    for (std::size_t i = 0; i <= 9; ++i) EXPECT_EQ(refitted.settings.at(i), before.settings.at(i)) << i;
    EXPECT_EQ(refitted.ref_final, before.ref_final);
    EXPECT_EQ(refitted.settings.at(12), 3);
}

TEST_F(SettingFiles, AnotherCarsFileChangesNothing) {
    GameState state;
    torv::game::save_setting_file(state, marked("rally", 9));
    GarageCar road = car("road");
    const GarageCar before = road;
    // -1 means the label did not match, as distinct from 0 and above, which count the groups left
    // out of a file for the right car.
    EXPECT_EQ(torv::game::apply_setting_file(state.setting_files[0], road), -1);
    EXPECT_EQ(road, before);
}

} // namespace
