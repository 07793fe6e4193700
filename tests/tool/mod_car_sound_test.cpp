// The built kelvtool's sound commands with the player's data folder (KELV_DATA_DIR) holding a
// mod: a field disc whose car car_a has an engine bank, and a mod with a car built from car_a,
// two car files that cannot be read and a file that would replace car_a's engine bank. The
// commands play the disc alone: the mod car has no sound and nothing of the mod is read.

#include "engine/vfs/vfs.h"
#include "game/disc/disc.h"
#include "game/sound/layer_player.h"
#include "tests/game/sound/car_sound_rig.h"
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
        if (!have_program("xorriso")) return;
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
    }
    static void TearDownTestSuite() {
        delete iso_;
        delete engine_file_;
        delete dir_;
        iso_ = engine_file_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!have_program("xorriso")) GTEST_SKIP() << "needs xorriso";
        ASSERT_NE(iso_, nullptr) << "the disc car has no engine sound: " << (engine_file_ ? *engine_file_ : "");
        const fs::path mod = data_.path() / "mods/alpha";
        write_file(mod / "cars/quick.ini", mod_car("quick", "car_a"));
        // A file too large for a car file, and a folder named as one: the database logs either
        // as soon as it reads the mod.
        write_file(mod / "cars/huge.ini", std::string(1024 * 1024 + 1, '#'));
        fs::create_directories(mod / "cars/locked.ini");
        write_file(mod / "files" / *engine_file_, "no engine bank");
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
    TempDir data_;
};
TempDir* ModCarSound::dir_ = nullptr;
std::string* ModCarSound::iso_ = nullptr;
std::string* ModCarSound::engine_file_ = nullptr;

TEST_F(ModCarSound, AModCarOfTheDataFolderHasNoSound) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::string wav = (data_.path() / "quick.wav").string();
    const Case cases[] = {
        {{"car", "quick"}, "error: no sound found for car quick\n"},
        {{"car-wav", "quick", wav}, "error: no sound found for car quick\n"},
        {{"pass-wav", "quick", wav}, "error: the car's engine sounds do not load\n"},
        {{"drive-wav", "quick", wav, "3000", "1"}, "error: the car's engine sounds do not load\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ToolRun run = sound(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(errors(run.err), c.error);
        EXPECT_EQ(run.err.find("alpha"), std::string::npos) << "the mod was read: " << run.err;
        EXPECT_FALSE(fs::exists(wav));
    }
}

TEST_F(ModCarSound, TheDiscCarSoundsFromTheDiscWhateverTheDataFolderHolds) {
    const ToolRun without = sound({"car", "car_a"}, false);
    ASSERT_EQ(without.status, 0) << without.err;
    ASSERT_NE(without.out.find("  " + *engine_file_ + ": 2 layers at 1000 5000 rpm\n"), std::string::npos)
        << without.out;

    // The mod's file in place of the engine bank is not read, nor are its car files.
    const ToolRun with = sound({"car", "car_a"});
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(with.err.find("alpha"), std::string::npos) << with.err;
}

} // namespace
} // namespace kelv::test
