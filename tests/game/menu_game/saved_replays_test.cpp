// The store of saved replays over a temporary saves folder: a table of files and folders that
// are and are not saved replays (console replays made with the save scrambler), the listing
// order, the best-lap pages' filter over best laps written as the race writes them, the replay
// ids checked against python3's FNV-1a, finding and removing replays, and the shared helpers.

#include "game/menu_game/saved_replays.h"

#include "game/menu_game/game_natives.h"
#include "game/menu_game/native_helpers.h"
#include "game/save/best_lap_save.h"
#include "game/save/save_folder.h"
#include "game/save/scrambler.h"
#include "tests/game/menu_game/car_db_fixture.h"
#include "tests/support/game_saves.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Folder names on the card, such as kCode + "B0000042", begin with this code, and the runtime gets
// the same one as card_code. If the two differed, best laps would lose their folder keys.
const std::string kCode = "BASLUS-21001";

// One runtime with its natives and saves folder. The kit is declared first so that it is destroyed
// last, after the runtime made from it.
struct Store {
    RuntimeKit kit;
    std::unique_ptr<Runtime> rt;
    std::shared_ptr<menu::GameNatives> natives;
    fs::path saves;

    // The car database files must be in the kit before the runtime is made. The saves path is
    // taken from the same config the runtime gets, so files the tests put there are the ones the
    // natives find.
    Store() {
        for (const auto& [path, bytes] : CarDb{}.files()) kit.files.add(path, bytes);
        menu::RuntimeConfig c = kit.config();
        c.card_code = kCode;
        saves = c.user_folder;
        rt = kit.runtime(c);
        menu::install_fallback_world(*rt);
        natives = menu::natives_of(*rt);
    }
    fs::path replays() const { return saves / "replays"; }
    fs::path card() const { return saves / "memorycard"; }
    std::vector<std::string> listed() const { return menu::saved_replays(saves.string()); }
    // lexically_relative works on the text of the path alone, so a link is shown under its own
    // name and not under its target's.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const std::string& p : listed()) out.push_back(fs::path(p).lexically_relative(saves).string());
        return out;
    }
    // A best lap as the race writes one: into the default card with the disc's code.
    std::string best_lap(const std::string& course, const std::string& car, std::uint32_t time) {
        save::ReplayParticulars p;
        p.car_id = natives->codes().code_of(0, car);
        p.course_id = natives->codes().code_of(34, course);
        p.course = course;
        p.name = "Best lap";
        p.time_ms = time;
        std::string made;
        // Size and fill both come from the time, so laps of different times differ in content:
        // time 100 gives 4100 + 36 = 4136 bytes of value 100.
        const Bytes data(4100 + time % 64, static_cast<std::uint8_t>(time));
        EXPECT_EQ(save::write_best_lap(card().string(), kCode, {}, data, p, "icon/x.ico", "t", "", &made),
                  save::Result::OK);
        // The writer reports only the folder name it chose; the data file inside has the same
        // name, hence made twice.
        return (card() / made / made).string();
    }
};

// Tests put files into folders they have not created, so they rely on write_file making the
// missing parents.
void put(const fs::path& path, const Bytes& bytes) { write_file(path, std::string(bytes.begin(), bytes.end())); }

// More seconds means an older file. Each call reads the clock anew, so ages that must order
// reliably are kept whole seconds apart.
void age(const fs::path& path, int seconds) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

// A console replay folder: the data file named like the folder and a "thumbnail".
void replay_folder(const fs::path& folder, const Bytes& data) {
    put(folder / folder.filename(), data);
    // This thumbnail holds encoded default particulars. Tests that need an undecodable one write
    // raw bytes instead.
    put(folder / "thumbnail", save::encode_particulars({}, 1));
}

// Accepted and rejected entries lie side by side and the whole list is compared, so a wrongly
// listed entry fails the test just as a missing one does.
TEST(SavedReplays, OnlyReplayFilesAndConsoleReplaysAreListed) {
    Store s;
    const Bytes good = console_replay_file(4096, 1);
    // Differs from the good replay only in its length: resizing to 4100 leaves a size that is not
    // a multiple of 64, unlike the sizes asked for in the listed cases.
    Bytes odd = good;
    odd.resize(4100, 0);
    // Listed: the name relative to the saves folder.
    put(s.replays() / "race.kelvrep", Bytes{1, 2, 3});
    put(s.replays() / "loose", good);
    put(s.replays() / "wide", console_replay_file(4160, 2));
    // The extension counts only in lower case. This one is listed for its console replay content,
    // while PLAIN.KELVREP below has the same extension and is not.
    put(s.replays() / "SCRAMBLED.KELVREP", console_replay_file(4224, 3));
    replay_folder(s.replays() / "R1", console_replay_file(8192, 4));
    // A console replay folder on the card needs no disc code in its name to be listed.
    replay_folder(s.card() / "XYZ", console_replay_file(4096, 5));
    const std::string best = fs::relative(s.best_lap("c_dry", "car_a", 100), s.saves).string();
    // A link to a replay is an entry of its own, so the one file "loose" appears twice in the
    // expected list.
    fs::create_symlink(s.replays() / "loose", s.replays() / "linked");
    // Not listed.
    put(s.replays() / "PLAIN.KELVREP", Bytes(64, 7));
    put(s.replays() / "odd", odd);
    // The two size limits: 4032 is one 64-byte step below the smallest listed size of 4096, and
    // 4194304 (4 MiB) is already too large.
    put(s.replays() / "small", console_replay_file(4032, 6));
    put(s.replays() / "huge", console_replay_file(4194304, 7));
    // An accepted size with content that is no console replay, so the size alone must not decide.
    put(s.replays() / "garbage", Bytes(4096, 0x5A));
    put(s.replays() / "empty", Bytes{});
    // The data file is good, but the folder has no thumbnail.
    put(s.replays() / "R2" / "R2", good);
    // The reverse of R2: the thumbnail is there, but the data is not a replay.
    replay_folder(s.replays() / "R3", Bytes(4096, 1));
    // Here the entry named like its folder is itself a folder, so it must not be taken for a data
    // file.
    fs::create_directories(s.replays() / "R4" / "R4");
    put(s.replays() / "R4" / "thumbnail", Bytes(256, 0));
    fs::create_directories(s.replays() / "R5");
    // A .kelvrep file counts directly in the replays folder, not one level down.
    put(s.replays() / "R5" / "R5.kelvrep", Bytes{1});
    // The same bytes are listed when loose in the replays folder; on the card a replay must sit in
    // its own folder.
    put(s.card() / "loose", good);
    put(s.card() / (kCode + "GAMEDATA") / (kCode + "GAMEDATA"), good);
    {
        // A photo save has the same shape as a replay folder, with a scrambled data file and a
        // decodable thumbnail, so the shape alone must not get it listed.
        const Bytes photo(4000, 9);
        const fs::path folder = s.card() / (kCode + "P0000001");
        put(folder / folder.filename(), save::scramble(photo, 0, 3, 2));
        put(folder / "thumbnail", save::encode_particulars({}, 1));
    }
    // Links to themselves and to nothing make the file system report errors. The listing has to
    // pass over them without throwing or losing the other entries.
    fs::create_symlink(s.replays() / "self", s.replays() / "self");
    fs::create_symlink(s.replays() / "nowhere", s.replays() / "dangling");
    fs::create_directory_symlink(s.replays() / "R6", s.replays() / "R6");
    // Opening a fifo for reading blocks until a writer appears, so the file type must be checked
    // before the content is read, or the listing would hang here.
    ASSERT_EQ(::mkfifo((s.replays() / "fifo").c_str(), 0644), 0);
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string where = (s.replays() / "sock").string();
        // sun_path is a short fixed array. Under a long temporary path the socket case is left out
        // and the rest of the test still runs.
        if (where.size() < sizeof address.sun_path) {
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", where.c_str());
            // bind creates the socket's file, and closing the descriptor does not remove it, so
            // the listing still meets it.
            EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        }
        ::close(fd);
    }

    std::vector<std::string> names = s.names();
    // Both lists are sorted because these files have nearly equal write times; the order has its
    // own test below.
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = {"replays/race.kelvrep", "replays/loose",          "replays/wide",
                                     "replays/SCRAMBLED.KELVREP", "replays/R1/R1",     "memorycard/XYZ/XYZ",
                                     best,                       "replays/linked"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);

    EXPECT_TRUE(menu::is_own_replay((s.replays() / "loose").string()));
    EXPECT_FALSE(menu::is_own_replay((s.replays() / "fifo").string()));
    // The path must name the data file, not the folder that holds it.
    EXPECT_FALSE(menu::is_own_replay((s.replays() / "R1").string())) << "a folder";
    EXPECT_FALSE(menu::is_own_replay((s.replays() / "missing").string()));
    // An empty path and a saves folder that does not exist both give an empty list, not an error.
    EXPECT_TRUE(menu::saved_replays("").empty());
    EXPECT_TRUE(menu::saved_replays((s.saves / "nothing here").string()).empty());
}

TEST(SavedReplays, LaterLastWriteTimesComeFirstAndEqualTimesByDescendingPath) {
    Store s;
    for (const char* name : {"a.kelvrep", "b.kelvrep", "ab.kelvrep", "c.kelvrep"}) put(s.replays() / name, {1});
    put(s.replays() / "a", console_replay_file(4096, 2));
    replay_folder(s.card() / "M", console_replay_file(4096, 1));
    // One time value is shared by the four files, since separate clock readings would not give
    // exact ties.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {"a.kelvrep", "b.kelvrep", "ab.kelvrep", "a"}) fs::last_write_time(s.replays() / name, when);
    age(s.replays() / "c.kelvrep", 10);
    // Only the data file is aged. The folder M was written just now, so M would come before
    // c.kelvrep if the folder's time counted.
    age(s.card() / "M" / "M", 20);
    // Among the ties "b" is above "a", "ab." is above "a." because 'b' sorts after '.', and the
    // bare "a" comes last as a prefix of the others.
    EXPECT_EQ(s.names(), (std::vector<std::string>{"replays/c.kelvrep", "memorycard/M/M", "replays/b.kelvrep",
                                                   "replays/ab.kelvrep", "replays/a.kelvrep", "replays/a"}));
}

TEST(SavedReplays, TheBestLapPagesSeeOnlyBestLapsAndLoadingOnlyThoseOfTheCourseAndCar) {
    Store s;
    const std::string dry_a = s.best_lap("c_dry", "car_a", 1);
    const std::string snow_a = s.best_lap("c_snow", "car_a", 2);
    const std::string dry_b = s.best_lap("c_dry", "car_b", 3);
    put(s.replays() / "full.kelvrep", {1});
    replay_folder(s.card() / "XYZ", console_replay_file(4096, 5));
    // A folder named like a best lap whose "thumbnail" does not decode.
    const std::string broken_name = kCode + "B0000042";
    put(s.card() / broken_name / broken_name, console_replay_file(4096, 6));
    put(s.card() / broken_name / "thumbnail", Bytes(256, 3));
    const std::string broken = (s.card() / broken_name / broken_name).string();
    // Distinct ages fix the order, with the lap written first as the oldest.
    age(dry_a, 40);
    age(snow_a, 30);
    age(dry_b, 20);
    age(broken, 10);

    const std::vector<std::string> all = s.listed();
    // Three best laps, the full replay, XYZ and the broken folder: an undecodable thumbnail does
    // not keep a replay off the list.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(menu::replays_for(*s.natives, "MODE_LOAD_REPLAY"), all);
    EXPECT_EQ(menu::replays_for(*s.natives, "MODE_REPLAY_PLAYLIST"), all);
    // The page for saving goes by the folder name, so the broken best lap stays in, while XYZ and
    // full.kelvrep drop out.
    EXPECT_EQ(menu::replays_for(*s.natives, "MODE_SAVE_BESTLAP_REPLAY"),
              (std::vector<std::string>{broken, dry_b, snow_a, dry_a}));

    menu::GameState& state = s.rt->state();
    state.card_course = "c_dry";
    state.card_car = "car_a";
    state.race_request.course_code = "c_snow";
    state.race_request.car_code = "car_b";
    // The card's course and car win over those of the race request, which ask for c_snow and car_b
    // here.
    EXPECT_EQ(menu::replays_for(*s.natives, "MODE_LOAD_BESTLAP_REPLAY"), std::vector<std::string>{dry_a});
    state.card_course.clear();
    // Course and car fall back separately: the course now comes from the race request, the car
    // still from the card.
    EXPECT_EQ(menu::replays_for(*s.natives, "MODE_LOAD_BESTLAP_REPLAY"), std::vector<std::string>{snow_a});
    state.card_car.clear();
    // Both now come from the race request, and no lap was saved for c_snow with car_b. The broken
    // lap, whose course and car cannot be read, does not appear either.
    EXPECT_TRUE(menu::replays_for(*s.natives, "MODE_LOAD_BESTLAP_REPLAY").empty());
    state.race_request.course_code = "c_dry";
    EXPECT_EQ(menu::replays_for(*s.natives, "MODE_LOAD_BESTLAP_REPLAY"), std::vector<std::string>{dry_b});
}

// python3's FNV-1a of each name, kept to 42 bits.
std::vector<std::uint64_t> python_ids(const TempDir& dir, const std::vector<std::string>& names) {
    // The names travel in a file, one per line, so spaces and UTF-8 bytes do not pass through the
    // shell. A name must not contain a line break.
    std::string list;
    for (const std::string& n : names) list += n + "\n";
    write_file(dir / "names", list);
    write_file(dir / "fnv.py",
               "import sys\n"
               "for line in open(sys.argv[1],'rb').read().split(b'\\n')[:-1]:\n"
               "    h=0xcbf29ce484222325\n"
               "    for c in line: h=((h^c)*0x100000001b3)&0xffffffffffffffff\n"
               "    print(h&0x3ffffffffff)\n");
    const auto out = command_output("python3 " + (dir / "fnv.py").string() + " " + (dir / "names").string());
    EXPECT_EQ(out.status, 0);
    std::vector<std::uint64_t> ids;
    std::size_t at = 0;
    while (at < out.out.size()) {
        const std::size_t end = out.out.find('\n', at);
        ids.push_back(std::stoull(out.out.substr(at, end - at)));
        at = end + 1;
    }
    return ids;
}

TEST(SavedReplays, ReplayIdsHashFileNamesAndNameConsoleFoldersByTheirKey) {
    if (!require_program("python3")) return;
    Store s;
    const std::vector<std::string> names = {"a", "race-20240305-101500.kelvrep", "UPPER.KELVREP", "x y z",
                                            "\xc3\xa9t\xc3\xa9", std::string(200, 'n')};
    const std::vector<std::uint64_t> want = python_ids(s.kit.options, names);
    ASSERT_EQ(want.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // None of these files exists yet, so the id comes from the path's text alone.
        const std::uint64_t id = menu::replay_entry(*s.rt, (s.replays() / names[i]).string());
        EXPECT_EQ(id, want[i]) << names[i];
        // Hashed ids stay below bit 42, while a folder key has a letter in its top byte, so the
        // two kinds cannot collide.
        EXPECT_EQ(id >> 42, 0u);
        EXPECT_EQ(menu::replay_entry(*s.rt, "/elsewhere/" + names[i]), id) << "the name alone counts";
    }
    // With no characters to hash, the result is the start value 0xcbf29ce484222325 cut to its low
    // 42 bits.
    EXPECT_EQ(menu::replay_entry(*s.rt, ""), 0xe484222325ull);
    EXPECT_EQ(menu::replay_entry(*s.rt, (s.replays() / "").string()), 0xe484222325ull);

    const std::string best = s.best_lap("c_dry", "car_a", 5);
    const std::string folder = fs::path(best).filename().string();
    const auto key = save::folder_entry(folder, kCode);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key >> 56, static_cast<std::uint64_t>('B'));
    EXPECT_EQ(menu::replay_entry(*s.rt, best), *key);
    // A folder of another name (or another code) is hashed like a file.
    const std::string other = (s.card() / "XYZ" / "XYZ").string();
    EXPECT_EQ(menu::replay_entry(*s.rt, other), python_ids(s.kit.options, {"XYZ"})[0]);

    replay_folder(s.card() / "XYZ", console_replay_file(4096, 5));
    put(s.replays() / names[1], {1});
    // The way back from id to path covers saved replays only: names[0] has a correct id but no
    // file, so it gives an empty string.
    EXPECT_EQ(menu::replay_of(*s.rt, *key), best);
    EXPECT_EQ(menu::replay_of(*s.rt, want[1]), (s.replays() / names[1]).string());
    EXPECT_EQ(menu::replay_of(*s.rt, want[0]), "") << "not saved";
    EXPECT_EQ(menu::replay_of(*s.rt, 0x123456789ull), "");
}

TEST(SavedReplays, RemovingAConsoleReplayTakesItsFolderWhenNothingElseIsInIt) {
    Store s;
    const std::string best = s.best_lap("c_dry", "car_a", 7);
    const fs::path folder = fs::path(best).parent_path();
    EXPECT_TRUE(menu::remove_replay(best));
    EXPECT_FALSE(fs::exists(folder));
    // Icons already gone: still true.
    replay_folder(s.card() / "Q", console_replay_file(4096, 1));
    EXPECT_TRUE(menu::remove_replay((s.card() / "Q" / "Q").string()));
    EXPECT_FALSE(fs::exists(s.card() / "Q"));
    // Another file keeps the folder.
    replay_folder(s.card() / "K", console_replay_file(4096, 1));
    // Removal takes the replay's own files, and the folder only once it is empty, so a stranger's
    // file is kept.
    put(s.card() / "K" / "notes", {1});
    EXPECT_TRUE(menu::remove_replay((s.card() / "K" / "K").string()));
    EXPECT_EQ(fs::directory_iterator(s.card() / "K")->path().filename(), "notes");
    // A replay file goes alone; a missing one answers false.
    put(s.replays() / "r.kelvrep", {1});
    // In the replays folder a file named "thumbnail" does not belong to the replay beside it and
    // must survive.
    put(s.replays() / "thumbnail", {1});
    EXPECT_TRUE(menu::remove_replay((s.replays() / "r.kelvrep").string()));
    EXPECT_TRUE(fs::exists(s.replays() / "thumbnail"));
    EXPECT_FALSE(menu::remove_replay((s.replays() / "r.kelvrep").string()));
    EXPECT_FALSE(menu::remove_replay(""));
    EXPECT_TRUE(s.listed().empty());
}

TEST(SavedReplays, DayTextIsTheLocalDate) {
    const std::time_t noon = 1709640000; // 2024-03-05 12:00 UTC
    {
        // tzset has to follow each change of TZ for the new zone to take effect.
        ScopedEnv tz("TZ", "UTC0");
        tzset();
        EXPECT_EQ(menu::day_text(noon), "24/03/05");
        EXPECT_EQ(menu::day_text(noon - 13 * 3600), "24/03/04");
    }
    {
        // POSIX zones count westward, so JST-9 is nine hours east of UTC. 23:00 UTC on the 4th
        // becomes 08:00 on the 5th.
        ScopedEnv tz("TZ", "JST-9");
        tzset();
        EXPECT_EQ(menu::day_text(noon - 13 * 3600), "24/03/05") << "nine hours east";
        EXPECT_EQ(menu::day_text(0), "70/01/01");
    }
    // TZ has its former value again; this call makes the C library follow, so later tests do not
    // run in the zone set above.
    tzset();
}

TEST(SavedReplays, LicenceModesAreThoseBeginningWithTheLicencePrefix) {
    // The licence modes are found by position, 3 to 10, so inserting or moving an entry in
    // kReplayModes means changing these bounds.
    for (std::size_t i = 0; i < save::kReplayModes.size(); ++i)
        EXPECT_EQ(menu::license_mode(save::kReplayModes[i]), i >= 3 && i <= 10) << save::kReplayModes[i];
    // Near misses: one letter short, lower case, and a leading space. The prefix must match
    // exactly and from the first character.
    for (const char* other : {"", "VXMODE_LICENS", "vxmode_license_a", " VXMODE_LICENSE", "MODE_LOAD_REPLAY"})
        EXPECT_FALSE(menu::license_mode(other)) << other;
}

TEST(SavedReplays, OnlyA64By64PictureIsKept) {
    menu::GameState state;
    // 64 * 64 pixels of 4 bytes make 16384.
    Bytes pixels(16384);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 3);
    // One pixel short, one byte over and no bytes at all are each refused, and nothing is stored.
    EXPECT_EQ(menu::keep_picture(state, "replay:new", std::span(pixels).first(16380)), "");
    Bytes more = pixels;
    more.push_back(0);
    EXPECT_EQ(menu::keep_picture(state, "replay:new", more), "");
    EXPECT_EQ(menu::keep_picture(state, "replay:new", {}), "");
    EXPECT_TRUE(state.kept_pictures.empty());
    ASSERT_EQ(menu::keep_picture(state, "replay:new", pixels), "replay:new");
    const auto& picture = state.kept_pictures.at("replay:new");
    EXPECT_EQ(picture.width, 64u);
    EXPECT_EQ(picture.height, 64u);
    ASSERT_EQ(picture.pixels.size(), 4096u);
    // The first byte is the lowest: bytes 0, 3, 6, 9 become 0x09060300. The last pixel starts at
    // byte 16380, and 16380 * 3 modulo 256 is 0xF4.
    EXPECT_EQ(picture.pixels[0], 0x09060300u);
    EXPECT_EQ(picture.pixels[4095], 0xFDFAF7F4u);
    std::fill(pixels.begin(), pixels.end(), 0xFF);
    // Keeping a picture under a name already in use replaces the old one, so the count stays at 1.
    ASSERT_EQ(menu::keep_picture(state, "replay:new", pixels), "replay:new");
    EXPECT_EQ(state.kept_pictures.size(), 1u);
    EXPECT_EQ(state.kept_pictures.at("replay:new").pixels[7], 0xFFFFFFFFu);
}

} // namespace
} // namespace kelv::test
