// The sound library on a synthetic disc made by xorriso (and the same disc as a CHD made by
// chdman): the sound files at their disc paths give the region, the effect index and bank 1,
// and the menus' stream player plays the "racing" group's stream on the spare voices. The
// application sound shares one library with whoever asks for it.

#include "game/sound/sound_library.h"

#include "engine/audio/audio_engine.h"
#include "engine/vfs/vfs.h"
#include "game/disc/disc.h"
#include "game/sound/app_sound.h"
#include "game/sound/stream_player.h"
#include "game/sound/stream_voices.h"
#include "tests/support/dummy_audio.h"
#include "tests/support/game_disc.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelv::audio {
namespace {

using test::Bytes;

// Namespace-scope initialisation registers the environment before any test runs. GoogleTest takes
// ownership of the raw pointer and deletes it, so nothing here may free it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::DummyAudio);

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Two copies of one program, so the program count of 2 checked later shows that the bank was
// really parsed.
Bytes one_program_bank() {
    test::ShdBank b;
    test::ShdProgram p;
    p.layout = test::first_match_layout(1);
    p.tones = {test::ShdTone{}};
    b.programs = {p, p};
    b.samples = Bytes(64, 0);
    return test::shd_bank(b);
}

test::StreamIndexRecord record(const std::string& name, const std::string& file) {
    return {name, file, "Title " + name, "Band", "", 0, std::nullopt};
}

// Every path the library asks for must match exactly. The last number of the effect entry is its
// bank, here 1. The racing streams sit in group 2, behind two empty groups, and only "r0.ads"
// exists as a file, so a test may name r1 but not play it.
std::vector<test::GameFile> sound_files() {
    return {{"sound/vx4se.inf", text(test::vxse_index({{"se_start", 0, 1, 0, 1}}))},
            {"sound/vx4race.ins", text(one_program_bank())},
            {"sound/sdvol.dat", text(test::sdvl_table(3, 4, std::vector<float>(12, 0.75f)))},
            {"music/us/mid.inf", text(test::stream_index("MSEQ", 2, {{{"title", "t.wav", "", "", "", 0, std::nullopt}}}))},
            {"bgm/us/ads.inf", text(test::stream_index("MADS", 2, {{}, {}, {record("r0", "r0.ads"), record("r1", "r1.ads")}}))},
            // Eight seconds of stereo console ADPCM.
            {"bgm/us/r0.ads", text(test::ads_file(16, 44100, 2, 0x800, test::adpcm_body(2, 0x800, 90, 3)))}};
}

class SoundLibraryDisc : public ::testing::Test {
protected:
    // The images are built once for the whole suite. The order is fixed: the CHD is made from the
    // finished ISO, and both lie in the temporary folder.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        iso_ = new std::filesystem::path(test::make_game_iso(*dir_ / "game.iso", test::full_disc(sound_files())));
        chd_ = new std::filesystem::path(test::make_game_chd(*dir_ / "game.chd", *iso_));
    }
    // The folder goes last because both image paths point into it.
    static void TearDownTestSuite() {
        delete chd_;
        delete iso_;
        delete dir_;
    }
    static test::TempDir* dir_;
    static std::filesystem::path* iso_;
    static std::filesystem::path* chd_;
};
test::TempDir* SoundLibraryDisc::dir_ = nullptr;
std::filesystem::path* SoundLibraryDisc::iso_ = nullptr;
std::filesystem::path* SoundLibraryDisc::chd_ = nullptr;

TEST_F(SoundLibraryDisc, TheDiscsFilesPlayThroughTheLibrary) {
    // Both image formats must pass the same checks; the trace names the one that failed.
    for (const std::filesystem::path* image : {iso_, chd_}) {
        SCOPED_TRACE(image->filename().string());
        const std::unique_ptr<Disc> disc = Disc::open(image->string());
        ASSERT_NE(disc, nullptr);
        // The Vfs gets a raw pointer to the disc's volume, so the disc is declared first and
        // destroyed last.
        torv::Vfs vfs(disc->volume.get());
        const SoundLibrary library(vfs, "");
        EXPECT_EQ(library.region(), "us");
        const sound::EffectEntry* start = library.effects().find("se_start");
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->bank, 1);
        const auto bank = library.effect_bank(start->bank);
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(bank->programs.size(), 2u);
        EXPECT_FLOAT_EQ(library.levels().level(1, 3), 0.75f);

        const int racing = sound::stream_group(library, "racing");
        // A failed lookup must stop here, since the group is used as an index below.
        ASSERT_EQ(racing, 2);
        // The group has two records, so index 2 wraps: 2 % 2 = 0 gives r0, the one stream with a
        // file.
        const std::string path = library.stream_file(racing, 2, false);
        EXPECT_EQ(path, "bgm/us/r0.ads");
        EXPECT_EQ(library.streams()[2].tracks[1].title, "Title r1");

        torv::AudioEngine engine{""};
        StreamVoices voices(*engine.mixer(), vfs);
        StreamPlayer player = stream_player(engine, vfs, &voices, std::make_shared<bool>(false), true);
        ASSERT_TRUE(player.play_stream(path, false, 1.0f));
        // The stream must sound on the voices handed to the player while the engine's own music
        // stays silent.
        EXPECT_TRUE(voices.playing());
        EXPECT_FALSE(engine.music_playing());
        player.stop();
        EXPECT_FALSE(voices.playing());
    }
}

TEST_F(SoundLibraryDisc, TheApplicationSoundSharesOneLibrary) {
    const std::unique_ptr<Disc> disc = Disc::open(iso_->string());
    torv::Vfs vfs(disc->volume.get());
    torv::AudioEngine engine{""};
    AppSound sound(engine, vfs);
    const std::shared_ptr<SoundLibrary> shared = sound.shared_library();
    ASSERT_NE(shared, nullptr);
    // Comparing addresses shows that the shared pointer and the reference lead to one object, not
    // to two equal libraries.
    EXPECT_EQ(shared.get(), &sound.library());
    EXPECT_EQ(shared->region(), "us");
    // What one owner loads, every owner sees.
    const std::shared_ptr<const SoundLibrary> race = sound.shared_library();
    // Comparing shared pointers compares addresses, so this asks for the very same bank object.
    EXPECT_EQ(race->effect_bank(1), sound.library().effect_bank(1));
    // The change goes in through the reference and is read through the shared pointer. The name
    // comes back in lower case.
    sound.library().set_shutter("Film");
    EXPECT_EQ(race->shutter(), "film");
}

} // namespace
} // namespace kelv::audio
