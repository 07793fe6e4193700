// The built kelvtool's sound commands on a mod car of the player's data folder (KELV_DATA_DIR):
// a field disc whose car car_a has an engine bank, and a mod whose car is built from car_a. The
// mod car's sound files are its donor's; a car file that cannot be read is logged as the
// database logs it and the command says the car has no sound.

#include "engine/vfs/vfs.h"
#include "game/disc/disc.h"
#include "game/sound/layer_player.h"
#include "tests/game/sound/car_sound_rig.h"
#include "tests/game/sound/sox_stat.h"
#include "tests/support/field_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace kelv::test {
namespace {

namespace fs = std::filesystem;

std::string mod_car(const std::string& label, const std::string& donor) {
    return "[car]\nlabel = " + label + "\nname = Mod " + label + "\ndonor = " + donor + "\n";
}

class ModCarSound : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!have_program("xorriso") || !have_program("sox")) return;
        dir_ = new TempDir;
        FieldDiscSpec spec;
        spec.cars = {"car_a"};
        spec.engine_labels = true;
        // The engine bank goes where the car's own parts say its engine sound is.
        const std::unique_ptr<Disc> probe = Disc::open(make_game_iso(*dir_ / "probe.iso", field_disc(spec)).string());
        torv::Vfs vfs(probe->volume.get());
        engine_file_ = new std::string(audio::car_sound_files(vfs, "car_a").engine_file);
        if (engine_file_->empty()) return;
        const Bytes bank = two_layer_engine_bank();
        spec.extra.push_back({*engine_file_, std::string(bank.begin(), bank.end()), false});
        iso_ = new std::string(make_game_iso(*dir_ / "field.iso", field_disc(spec)).string());
        const std::unique_ptr<Disc> disc = Disc::open(*iso_);
        mods_section_ = new std::string(torv::Vfs(disc->volume.get()).mods_section());
    }
    static void TearDownTestSuite() {
        delete iso_;
        delete engine_file_;
        delete mods_section_;
        delete dir_;
        iso_ = engine_file_ = mods_section_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!have_program("xorriso") || !have_program("sox")) GTEST_SKIP() << "needs xorriso and sox";
        ASSERT_NE(iso_, nullptr) << "the disc car has no engine sound: " << (engine_file_ ? *engine_file_ : "");
        const fs::path cars = data_.path() / "mods/alpha/cars";
        write_file(cars / "quick.ini", mod_car("quick", "car_a"));
        // A file too large for a car file, and a folder named as one: neither can be read.
        write_file(cars / "huge.ini", std::string(1024 * 1024 + 1, '#'));
        fs::create_directories(cars / "locked.ini");
    }

    ToolRun sound(const std::vector<std::string>& args, bool with_data = true) {
        ScopedEnv data("KELV_DATA_DIR", with_data ? std::optional<std::string>(data_.path().string()) : std::nullopt);
        std::vector<std::string> line = {"sound", *iso_};
        line.insert(line.end(), args.begin(), args.end());
        return run_tool(line);
    }

    static TempDir* dir_;
    static std::string* iso_;
    static std::string* engine_file_;
    static std::string* mods_section_;
    TempDir data_;
};
TempDir* ModCarSound::dir_ = nullptr;
std::string* ModCarSound::iso_ = nullptr;
std::string* ModCarSound::engine_file_ = nullptr;
std::string* ModCarSound::mods_section_ = nullptr;

TEST_F(ModCarSound, AModCarListsItsSoundFilesAsItsDonorDoes) {
    const ToolRun donor = sound({"car", "car_a"});
    ASSERT_EQ(donor.status, 0) << donor.err;
    ASSERT_EQ(donor.out.rfind("car_a: engine sound ", 0), 0u) << donor.out;
    ASSERT_NE(donor.out.find("  " + *engine_file_ + ": 2 layers at 1000 5000 rpm\n"), std::string::npos) << donor.out;

    const ToolRun car = sound({"car", "quick"});
    EXPECT_EQ(car.status, 0) << car.err;
    EXPECT_EQ(car.out, "quick" + donor.out.substr(5)) << car.err;

    // Its engine sounds as the revs sweep.
    const std::string out = (data_.path() / "quick.wav").string();
    const ToolRun wav = sound({"car-wav", "quick", out});
    ASSERT_EQ(wav.status, 0) << wav.err;
    EXPECT_GT(audio::sox_stat(out, 1.0, 1.0).rms, 0.001) << "the mod car's engine sounds while the revs rise";

    // Without the player's data folder the tool knows no mod car.
    const ToolRun without = sound({"car", "quick"}, false);
    EXPECT_EQ(without.status, 1);
    EXPECT_NE(without.err.find("error: no sound found for car quick\n"), std::string::npos) << without.err;
}

TEST_F(ModCarSound, AModSwitchedOffInTheDataFolderIsNotLaidOverTheDisc) {
    write_file(data_.path() / "config.ini", "[" + *mods_section_ + "]\nalpha = off\n");
    const ToolRun car = sound({"car", "quick"});
    EXPECT_EQ(car.status, 1);
    EXPECT_NE(car.err.find("error: no sound found for car quick\n"), std::string::npos) << car.err;
    EXPECT_EQ(car.out, "");
}

TEST_F(ModCarSound, ACarFileThatCannotBeReadIsLoggedAndHasNoSound) {
    for (const std::string label : {"huge", "locked"}) {
        const ToolRun car = sound({"car", label});
        EXPECT_EQ(car.status, 1) << label;
        EXPECT_NE(car.err.find("Mod car " + label + " (alpha): the file is not read"), std::string::npos) << car.err;
        EXPECT_NE(car.err.find("error: no sound found for car " + label + "\n"), std::string::npos) << car.err;
        EXPECT_EQ(car.out, "") << label;
    }
    // The readable car of the same mod still sounds.
    const ToolRun quick = sound({"car", "quick"});
    EXPECT_EQ(quick.status, 0) << quick.err;
    EXPECT_EQ(quick.out.rfind("quick: engine sound ", 0), 0u) << quick.out;
}

} // namespace
} // namespace kelv::test
