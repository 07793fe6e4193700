/*
 * Checks how App reads, corrects and stores its settings, on an App that never goes through init.
 * A test puts text either straight into the settings document, followed by load_settings(), or
 * into config.ini on disk, followed by read_config(), which also deals with damaged files. It then
 * compares three places that can differ: the App's getters, the document in memory and the files
 * in the data folder. Several tests build on their own earlier steps, so the order of calls inside
 * them matters. Between tests nothing is shared on disk, because each TestApp has a temporary
 * folder of its own.
 */
#include "game/app/app.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using kelv::App;
using kelv::test::TempDir;
namespace fs = std::filesystem;

namespace {

// An App that was never brought up, over a data folder of its own.
struct TestApp {
    // Declared before the App so that it is destroyed after it: the folder is still there while
    // the App goes away.
    TempDir dir;
    App app;
    TestApp() { app.use_data_dir(dir.path().string() + "/"); }
    // Reads the disk on every call, so it shows what was saved and not what is only set in memory.
    std::string config() const { return kelv::test::read_file(dir / "config.ini"); }
};

} // namespace

TEST(AppSettings, VolumesAndRearCue) {
    // Volumes are held between 0 and 1: 1.7 becomes 1 and -3 becomes 0. A leading number is
    // enough, so 0.25x gives 0.25 and abc gives 0, while nan and inf give 1. The rear cue goes off
    // for "off" in any of the shown capitals; no, 0 and false leave it on.
    struct Case {
        const char* text;
        float music;
        bool rear_cue;
    } cases[] = {
        {"", 1.0f, true},
        {"music_volume = 1.7\nrear_cue = OFF", 1.0f, false},
        {"music_volume = -3\nrear_cue = no", 0.0f, true},
        {"music_volume = abc\nrear_cue = 0", 0.0f, true},
        {"music_volume = nan\nrear_cue = false", 1.0f, true},
        {"music_volume = inf", 1.0f, true},
        {"music_volume = 0.25x", 0.25f, true},
    };
    for (const auto& c : cases) {
        TestApp t;
        // Replacing the document does not change the App's values by itself; load_settings()
        // carries them over.
        t.app.settings() = torv::IniDocument::parse(std::string("[audio]\n") + c.text);
        t.app.load_settings();
        EXPECT_EQ(t.app.sound_settings().music_volume, c.music) << c.text;
        EXPECT_EQ(t.app.sound_settings().effects_volume, 1.0f) << c.text;
        EXPECT_EQ(t.app.sound_settings().rear_cue, c.rear_cue) << c.text;
        EXPECT_TRUE(t.app.sound_settings().device.empty());
    }
}

TEST(AppSettings, StoringSound) {
    TestApp t;
    t.app.settings() = torv::IniDocument::parse("[audio]\ndevice = Old card\n");
    App::Sound s;
    s.music_volume = 0.456f;
    s.effects_volume = 0.5f;
    s.rear_cue = false;
    t.app.set_sound(s);
    // The whole file is compared. Volumes are written with two decimals, so 0.456 becomes 0.46,
    // and the empty device in the new sound removes the stored "Old card" line.
    EXPECT_EQ(t.config(), "[audio]\nmusic_volume = 0.46\neffects_volume = 0.50\nrear_cue = off\n\n");
}

TEST(AppSettings, MusicFolder) {
    TestApp t;
    t.app.load_settings();
    // No folder is set, so the default under the data folder is used, and loading has created it.
    EXPECT_EQ(t.app.music_folder(), t.app.data_dir() + "music/");
    EXPECT_TRUE(fs::is_directory(t.dir / "music"));
    EXPECT_EQ(t.app.music().folder(), t.app.data_dir() + "music/");

    fs::create_directories(t.dir / "elsewhere");
    t.app.set_music_folder((t.dir / "elsewhere").string());
    EXPECT_TRUE(t.app.music_folder_chosen());
    EXPECT_EQ(t.app.music().folder(), (t.dir / "elsewhere").string() + "/");

    // The separator is evened out before the comparison, so this still counts as the default. The
    // key is then removed instead of stored, which keeps the choice tied to the data folder.
    t.app.set_music_folder(t.app.data_dir() + "music"); // the default, without the separator
    EXPECT_FALSE(t.app.music_folder_chosen());
    EXPECT_FALSE(t.app.settings().get("music", "folder"));
    t.app.set_music_folder((t.dir / "elsewhere").string());
    t.app.set_music_folder("");
    EXPECT_FALSE(t.app.music_folder_chosen());
}

TEST(AppSettings, MusicSettingsAtStart) {
    TestApp t;
    t.app.settings() = torv::IniDocument::parse("[music]\nsource = both\nnext_race = SAME\nrace_song = yours:00ABcdef\n");
    t.app.load_settings();
    EXPECT_EQ(t.app.music().source, kelv::audio::SongSource::Both);
    EXPECT_TRUE(t.app.music().keep_song);
    // The digits are hexadecimal in either case. Leading zeros are dropped when the song is
    // written back, so 00ABcdef returns as abcdef.
    EXPECT_EQ(t.app.music().race_song.id, 0xABCDEFu);
    EXPECT_EQ(t.app.music().race_song.text(), "yours:abcdef");
    // 4095 is the highest track taken. Unlike a volume, a track with anything after its digits is
    // refused whole: 12x gives -1, not 12.
    EXPECT_EQ(kelv::audio::RaceSong::parse("disc:4095").disc_track, 4095);
    EXPECT_EQ(kelv::audio::RaceSong::parse("disc:4096").disc_track, -1);
    EXPECT_EQ(kelv::audio::RaceSong::parse("disc:12x").disc_track, -1);
    // Seventeen digits are refused, not cut short, and give the same id 0 as no digits at all.
    EXPECT_EQ(kelv::audio::RaceSong::parse("yours:12345678901234567").id, 0u);
    EXPECT_EQ(kelv::audio::RaceSong::parse("yours:").id, 0u);
    EXPECT_EQ(kelv::audio::parse_song_source("Game"), kelv::audio::SongSource::Yours);
}

TEST(AppSettings, TheRememberedRaceSongIsStoredAndReadAtTheNextStart) {
    TestApp t;
    t.app.settings() = torv::IniDocument::parse("[music]\nnext_race = same\nrace_song = disc:2\n");
    t.app.load_settings();
    t.app.keep_race_song();
    EXPECT_FALSE(fs::exists(t.dir / "config.ini")) << "the stored song is the remembered one: nothing to save";

    // This differs from the stored disc:2, so now the document and the file both have to change.
    t.app.music().race_song = kelv::audio::RaceSong::parse("yours:abc");
    t.app.keep_race_song();
    EXPECT_EQ(t.app.settings().get("music", "race_song").value_or(""), "yours:abc");
    EXPECT_NE(t.config().find("race_song = yours:abc"), std::string::npos) << t.config();

    // No song remembered (a race that played none): the stored song stays.
    t.app.music().race_song = {};
    t.app.keep_race_song();
    EXPECT_EQ(t.app.settings().get("music", "race_song").value_or(""), "yours:abc");

    // The next start reads it back from the file.
    App again;
    again.use_data_dir(t.dir.path().string() + "/");
    again.settings() = torv::IniDocument::parse(t.config());
    again.load_settings();
    EXPECT_EQ(again.music().race_song, kelv::audio::RaceSong::parse("yours:abc"));
    EXPECT_TRUE(again.music().keep_song);
}

TEST(AppSettings, SaveFolderMoves) {
    TestApp t;
    // The App's folder has memorycard and replays, the target has only games. No save folder
    // exists on both sides, so the move is allowed.
    kelv::test::write_file(t.dir / "memorycard" / "card.bin", "card");
    kelv::test::write_file(t.dir / "replays" / "r.rpl", "replay");
    TempDir other;
    kelv::test::write_file(other / "games" / "g.sav", "theirs");

    bool had = false;
    // An empty answer means success; otherwise it is the text for the player. The flag separately
    // tells that the target held saves before, which is true here although the move succeeds.
    EXPECT_EQ(t.app.set_save_dir(other.path().string(), &had), "");
    EXPECT_TRUE(had);
    EXPECT_EQ(t.app.save_dir(), other.path().string() + "/");
    EXPECT_EQ(kelv::test::read_file(other / "memorycard" / "card.bin"), "card");
    EXPECT_EQ(kelv::test::read_file(other / "replays" / "r.rpl"), "replay");
    EXPECT_EQ(kelv::test::read_file(other / "games" / "g.sav"), "theirs");
    EXPECT_TRUE(fs::exists(t.dir / "memorycard" / "card.bin")); // the old copy stays
    EXPECT_FALSE(fs::exists(other / ".kelv-folder-check"));

    // The folder in use again: nothing to do, nothing written.
    fs::remove(t.dir / "config.ini");
    EXPECT_EQ(t.app.set_save_dir(other.path().string() + "/", nullptr), "");
    EXPECT_FALSE(fs::exists(t.dir / "config.ini"));

    // Back to the user data folder, written without its separator: games is copied, the
    // unchanged copies hide nothing, the setting is removed.
    EXPECT_EQ(t.app.set_save_dir(t.dir.path().string(), nullptr), "");
    EXPECT_FALSE(t.app.save_dir_chosen());
    EXPECT_EQ(kelv::test::read_file(t.dir / "games" / "g.sav"), "theirs");

    // A save made in the other folder since: going there and back would hide it.
    EXPECT_EQ(t.app.set_save_dir(other.path().string(), nullptr), "");
    kelv::test::write_file(other / "replays" / "new.rpl", "new");
    // Both sides now have all three save folders, but memorycard and games are equal, so the
    // refusal names replays alone.
    EXPECT_EQ(t.app.set_save_dir(t.dir.path().string(), nullptr),
              "The folder already holds saves (replays): " + t.dir.path().string() +
                  "/. Choose another folder, or move one set of saves away first.");
    EXPECT_TRUE(t.app.save_dir_chosen());
}

TEST(AppSettings, SaveFolderRefusals) {
    TestApp t;
    kelv::test::write_file(t.dir / "games" / "mine.sav", "mine");
    TempDir other;
    kelv::test::write_file(other / "games" / "theirs.sav", "theirs");
    bool had = false;
    EXPECT_EQ(t.app.set_save_dir(other.path().string(), &had),
              "The folder already holds saves (games): " + other.path().string() +
                  "/. Choose another folder, or move one set of saves away first.");
    EXPECT_TRUE(had);
    EXPECT_FALSE(t.app.save_dir_chosen());
    // The refusal comes before any copying: the App's own file has not been mixed into the other
    // set.
    EXPECT_FALSE(fs::exists(other / "games" / "mine.sav"));

    // A folder cannot be made beneath a plain file, not even by root, so this fails whoever runs
    // the tests, which taking away write permission would not ensure.
    kelv::test::write_file(other / "file", "x");
    EXPECT_EQ(t.app.set_save_dir((other / "file" / "sub").string(), nullptr),
              "The folder cannot be written in: " + (other / "file" / "sub").string() + "/");
    EXPECT_FALSE(t.app.save_dir_chosen());
}

// A save folder that cannot be copied (a pipe in it): the folders copied before it stay, the
// setting does not change, and the player reads why.
TEST(AppSettings, SavesThatCannotBeCopied) {
    TestApp t;
    kelv::test::write_file(t.dir / "memorycard" / "card.bin", "card");
    kelv::test::write_file(t.dir / "games" / "g.sav", "game");
    ASSERT_EQ(mkfifo((t.dir / "games" / "pipe").c_str(), 0600), 0);
    TempDir other;
    kelv::test::LogCapture log;
    const std::string target = other.path().string() + "/";
    // The wording of a system error comes from the C++ library, so it is asked for here instead of
    // being spelled out.
    const std::string reason = std::make_error_code(std::errc::invalid_argument).message();
    EXPECT_EQ(t.app.set_save_dir(other.path().string(), nullptr),
              "The saves could not be copied to " + target + " (" + reason + ")");
    EXPECT_TRUE(log.has("Save folder: " + t.dir.path().string() + "/games: " + reason));
    EXPECT_FALSE(t.app.save_dir_chosen());
    EXPECT_EQ(kelv::test::read_file(other / "memorycard" / "card.bin"), "card");
    // Only a finished copy may change the setting. Otherwise the next start would look for saves
    // in a half-filled folder.
    EXPECT_FALSE(fs::exists(t.dir / "config.ini"));
}

namespace {

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // Directory order is unspecified. Sorted names can be compared as a list and picked by index.
    std::sort(out.begin(), out.end());
    return out;
}

// Sets or clears a folder's immutable flag, which even root cannot write past; false when the
// file system does not offer it.
bool set_immutable(const fs::path& folder, bool on) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first so that the change touches the immutable bit alone. If the
    // read fails, the && below skips the write, which would otherwise clear the folder's other
    // flags.
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

} // namespace

// A damaged file is kept once under config.ini.bad; other damaged bytes later, while that
// copy is still there, get a name with the time; a clean file makes no copy.
TEST(AppSettings, ADamagedConfigIsKeptAsideUnderAFreeName) {
    TestApp t;
    // The broken line stands between two good sections, so the test sees that reading goes on
    // after the damage: the disc in [game] is still found.
    const std::string first = "[audio]\nmusic_volume = 0.5\n\x01\x02 garbage\n[game]\ndisc = /a.iso\n";
    kelv::test::write_file(t.dir / "config.ini", first);
    kelv::test::LogCapture log;
    t.app.read_config();
    EXPECT_EQ(kelv::test::read_file(t.dir / "config.ini.bad"), first);
    const std::string kept = (t.dir / "config.ini.bad").string();
    EXPECT_TRUE(log.contains("is damaged (unreadable lines: 1); kept as " + kept)) << testing::PrintToString(log.texts());
    EXPECT_EQ(t.app.start_notice(), "config.ini was damaged: the readable settings are kept, the file as config.ini.bad");
    EXPECT_EQ(t.app.settings().get("audio", "music_volume"), "0.5");
    EXPECT_EQ(t.app.settings().get("game", "disc"), "/a.iso");

    // The same bytes at the next start: the copy is there already.
    t.app.read_config();
    EXPECT_EQ(names_in(t.dir.path()), (std::vector<std::string>{"config.ini", "config.ini.bad"}));

    // Here the damage is a line without an equals sign. The bytes differ from those in
    // config.ini.bad, so that copy cannot serve for them.
    const std::string second = "[video]\nmsaa = 4\nno value here\n";
    kelv::test::write_file(t.dir / "config.ini", second);
    t.app.read_config();
    const auto names = names_in(t.dir.path());
    ASSERT_EQ(names.size(), 3u);
    // The plain name is the beginning of the dated one and sorts before it, which puts the new
    // copy at index 2. The time itself varies, so only the length of the name is checked.
    EXPECT_EQ(names[2].rfind("config.ini.bad-", 0), 0u) << names[2];
    EXPECT_EQ(names[2].size(), std::string("config.ini.bad-20260101-120000").size()) << names[2];
    EXPECT_EQ(kelv::test::read_file(t.dir / names[2]), second);
    EXPECT_EQ(kelv::test::read_file(t.dir / "config.ini.bad"), first);
    EXPECT_NE(t.app.start_notice().find(names[2]), std::string::npos);

    // A comment line is not damage. This read clears the earlier notice but leaves both old copies
    // alone.
    kelv::test::write_file(t.dir / "config.ini", "; fine\n[video]\nmsaa = 4\n");
    t.app.read_config();
    EXPECT_EQ(t.app.start_notice(), "");
    EXPECT_EQ(names_in(t.dir.path()).size(), 3u);
}

// When the damaged file cannot be kept, nothing writes over it this run.
TEST(AppSettings, ADamagedConfigThatCannotBeKeptIsNotWrittenOver) {
    TestApp t;
    const std::string text = "[audio]\nmusic_volume = 0.5\n\x7f\n";
    kelv::test::write_file(t.dir / "config.ini", text);
    // Nothing can be created in an immutable folder, yet the config.ini inside can still be read:
    // just the state where the copy fails. Setting the flag needs a privilege and a file system
    // that has it, hence the skip.
    if (!set_immutable(t.dir.path(), true)) GTEST_SKIP() << "no immutable folders here";
    kelv::test::LogCapture log;
    t.app.read_config();
    // Cleared before the checks, or the temporary folder could not be deleted. It also proves the
    // point below: the folder is writable again, so it is the App that refuses to save.
    ASSERT_TRUE(set_immutable(t.dir.path(), false));
    EXPECT_TRUE(log.contains("could not be kept aside; settings are not saved this run"));
    EXPECT_EQ(t.app.start_notice(), "config.ini is damaged: settings are not saved this time");
    EXPECT_EQ(t.app.settings().get("audio", "music_volume"), "0.5");
    t.app.settings().set("audio", "music_volume", "0.75");
    EXPECT_FALSE(t.app.save_config());
    EXPECT_EQ(kelv::test::read_file(t.dir / "config.ini"), text);
    EXPECT_EQ(names_in(t.dir.path()), (std::vector<std::string>{"config.ini"}));
}

TEST(AppSettings, LatinText) {
    // Empty text counts as Latin, as does a name with a two-byte UTF-8 letter; the three-byte
    // character does not.
    EXPECT_TRUE(kelv::latin_text(""));
    EXPECT_TRUE(kelv::latin_text("\xC3\x89ric"));
    EXPECT_FALSE(kelv::latin_text("\xE3\x83\x88"));
}

TEST(AppSettings, RecentDiscsFallBackToTheLastDisc) {
    TestApp t;
    t.app.settings() = torv::IniDocument::parse("[game]\ndisc = /d.iso\n");
    // There is no recent1 entry, so the list is made from the last disc. Forgetting that disc
    // therefore changes nothing, and must not write a recent1 either.
    EXPECT_EQ(t.app.recent_discs(), (std::vector<std::string>{"/d.iso"}));
    t.app.forget_disc("/d.iso");
    EXPECT_EQ(t.app.recent_discs(), (std::vector<std::string>{"/d.iso"})); // [game] disc stays
    EXPECT_FALSE(t.app.settings().get("game", "recent1"));
}

TEST(AppSettings, DroppedFilesAndKeys) {
    TestApp t;
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = SDL_SCANCODE_AC_BACK;
    t.app.event(e);
    EXPECT_TRUE(t.app.back_requested());
    // The first App already has its back request set, so a fresh one is needed to see that a held
    // key's repeats do not ask for it.
    TestApp other;
    e.key.repeat = true;
    other.app.event(e);
    EXPECT_FALSE(other.app.back_requested());

    SDL_Event drop{};
    drop.type = SDL_EVENT_DROP_FILE;
    // The event holds only a pointer into this string, which therefore has to live until event()
    // returns.
    std::string zip = "/m/Car.ZIP";
    drop.drop.data = zip.c_str();
    t.app.event(drop);
    EXPECT_EQ(t.app.dropped_mod(), ""); // no disc open: ignored
    std::string iso = "/d/game.iso";
    drop.drop.data = iso.c_str();
    t.app.event(drop);
    // The image is only noted as pending; it goes through although no disc is open, unlike the
    // zip.
    EXPECT_EQ(t.app.pending_disc(), iso);
}
