// The replay natives over a temporary saves folder: saved replays of every kind as script
// objects (their sizes, titles, renaming, loading and removal), the play list object's edits,
// the card's play-list file read back by python3, the choice of the next replay against a
// python3 transcription of the shuffle over python's own MT19937, the playback, the replay
// list's pages with the save of the race's replay, and the disc's demonstration list (with a
// recording parsed under made-up cipher tables).

#include "game/menu_game/replay_natives.h"

#include "game/menu/card.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/day_time.h"
#include "game/menu_game/saved_replays.h"
#include "game/race/flow/demonstration.h"
#include "game/race/flow/replay_file.h"
#include "game/save/best_lap_save.h"
#include "game/save/save_icons.h"
#include "game/save/scrambler.h"
#include "tests/game/menu_game/card_kit.h"
#include "tests/support/cipher_fixtures.h"
#include "tests/support/game_saves.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace kelv::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using script::Kind;
using script::Value;

// The text is built from the byte range and not from a C string, so zero bytes inside the data
// reach the disk.
void put(const fs::path& path, const Bytes& bytes) { write_file(path, std::string(bytes.begin(), bytes.end())); }

// Byte i is i * 13 + seed cut to eight bits, so seed 1 gives 1, 14, 27 and so on. Two seeds that
// differ modulo 256 differ at each offset, which lets a test tell one filler file from another.
Bytes pattern(std::size_t n, int seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return b;
}

// The product is cut to 32 bits. The multiplier is odd, so the 4096 pixels all differ from each
// other, and pixel 0 equals the seed; a shifted, cropped or swapped picture therefore fails a
// comparison.
std::vector<std::uint32_t> picture(std::uint32_t seed) {
    std::vector<std::uint32_t> p(64 * 64);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint32_t>(i * 2654435761u + seed);
    return p;
}

Bytes replay_bytes(const std::string& title, const std::string& car, std::uint32_t run_ms,
                   const std::string& mode = "ARCADE_SINGLE_RACE") {
    // The run time doubles as the seed of the picture, so a test that knows the time can rebuild
    // the expected pixels, as with 83000 and picture(83000).
    race::ReplayFile r;
    r.course = "c_dry";
    r.title = title;
    // An empty car name leaves the entry list empty instead of adding an entry with no name.
    if (!car.empty()) r.entries.push_back({car, 0});
    r.run_ms = run_ms;
    r.mode = mode;
    // Read back as "racesubmode" when the replay has a mode. With an empty mode the table below
    // expects -1 in spite of this 3.
    r.test_number = 3;
    r.bvex = true;
    r.picture = picture(run_ms);
    return r.encode();
}

// A raw console icon: one shape, no vertices, no frames, a 128 x 128 texture of one colour.
Bytes icon_file(std::uint16_t colour) {
    // The header is 40 bytes and the texture 128 * 128 * 2 = 32768, so the file has 32808 bytes.
    // That is just over 32 KB and counts as 33 in the size tests.
    Bytes b(40, 0);
    b[2] = 1;   // id 0x00010000
    b[4] = 1;   // one shape
    for (int i = 0; i < 128 * 128; ++i) {
        // Each texel is 16 bits with the low byte first: colour 0x001F is stored as 1F 00.
        b.push_back(static_cast<std::uint8_t>(colour));
        b.push_back(static_cast<std::uint8_t>(colour >> 8));
    }
    return b;
}

// Fills the record kept in a replay folder's "thumbnail". The car and course codes come from the
// kit's own catalogue, so the natives can turn them back into names. In the tests mode 5 reads as
// VXMODE_LICENSE_A and mode 0 as NOTHING.
save::ReplayParticulars particulars(CardKit& k, const std::string& name, std::int32_t mode, bool licence) {
    save::ReplayParticulars p;
    p.car_id = k.natives->codes().code_of(0, "car_a");
    p.course_id = k.natives->codes().code_of(34, "c_snow");
    p.name = name;
    p.course = "c_snow";
    p.time_ms = 61234;
    p.mode_index = mode;
    // Comes back as "racesubmode" 2, also when the mode itself reads as NOTHING.
    p.mode_number = 2;
    p.zero = 1;
    p.license = licence;
    return p;
}

struct Kit : CardKit {
    fs::path replays() const { return fs::path(saves) / "replays"; }
    fs::path card() const { return fs::path(saves) / "memorycard"; }
    // Made with no list behind it, so the object's calls have no shared list state to update;
    // tests that need one call replay_file_object themselves.
    Value object(const std::string& path) { return menu::replay_file_object(*natives, path, nullptr)->as_value(); }
    Value get(const Value& o, const std::string& name) { return member(o, name); }
    std::string text(const Value& o, const std::string& name) { return member(o, name).to_string(); }
    // A console replay folder with a data file of `data` bytes and the other files given.
    fs::path folder(const std::string& name, std::size_t data, bool icon_sys, bool icon, const Bytes& thumbnail) {
        // The data file carries the same name as its folder. The path returned is that of the data
        // file, so callers reach the folder and its other files through parent_path().
        const fs::path f = card() / name;
        put(f / name, console_replay_file(data, 3));
        if (icon_sys) put(f / "icon.sys", pattern(964, 1));
        // These filler bytes do not parse as an icon. The file counts towards the size (33688
        // bytes, 33 KB) but yields no picture.
        if (icon) put(f / "icon0.ico", pattern(33688, 2));
        if (!thumbnail.empty()) put(f / "thumbnail", thumbnail);
        return f / name;
    }
    std::string short_name(const std::string& car) {
        // Asks a real car object through the script machine, so the expected name follows whatever
        // the fixture's database gives.
        return rt->vm().attribute(menu::make_car_object(*rt, car, 0), "short_name").to_string();
    }
};

// One row per kind of replay: a replay file with and without a title, one that does not decode, a
// console data file outside a folder, three console folders, and a replay whose car is not in the
// catalogue. The same checks run over all rows, so a new kind needs only a new row.
TEST(ReplayObjects, EveryKindOfSavedReplayShowsItsParticularsAndSize) {
    Kit k;
    const fs::path untitled = k.replays() / "trip.kelvrep";
    // With an empty title the object falls back to the file name without its extension, here
    // "trip".
    put(untitled, replay_bytes("", "car_a", 83000));
    Bytes broken = {'K', 'E', 'L', 'V', 'R', 'P', 'L', '1'};
    // The file has a replay's eight leading bytes and then filler, so it does not decode. 1025
    // bytes is one more than a full KB: (1025 + 1023) / 1024 = 2, which proves that sizes round
    // up.
    broken.resize(1025, 0x33);
    put(k.replays() / "broken.kelvrep", broken);
    put(k.replays() / "loose", console_replay_file(4096, 1));
    const std::string licence_name = k.code + "R0000001";
    const fs::path full = k.folder(licence_name, 20480, true, true,
                                   save::encode_particulars(particulars(k, "Snow run", 5, true), 7));
    const fs::path no_icon = k.folder(k.code + "R0000002", 20480, true, false,
                                      save::encode_particulars(particulars(k, "x", 0, false), 7));
    // Has the same licence flag and mode as the full folder but a B in place of the R in its name,
    // and is expected to be FileReplayBest and not FileReplayLicense.
    const fs::path best = k.folder(k.code + "B0000042", 4096, false, false,
                                   save::encode_particulars(particulars(k, "Best", 5, true), 7));
    // An unknown car, a run time of 0 and an empty mode at once: the name and time show as empty
    // texts and the mode as NOTHING, yet the replay still counts as valid.
    put(k.replays() / "stranger.kelvrep", replay_bytes("Named", "car_zz", 0, ""));

    struct Row {
        // The expected console sizes fit one sum: each file rounded up to whole KB, plus half a KB
        // for each file and for two more entries, rounded up. The full folder gives 20 + 1 + 33 +
        // 1 = 55 and (4 + 2) / 2 = 3, so 58; the one without an icon gives 22 and 5 / 2 rounded up
        // to 3, so 25; the loose file gives 4 + 2 = 6. A ".kelvrep" file counts just its own
        // rounded size.
        fs::path path;
        std::string title, object_name, car, course, time, mode;
        std::int32_t size, valid, spectator, sub_mode;
    };
    const std::string a = k.short_name("car_a");
    // The fixture's database has no name tables: a catalogue car shows its car object's (empty)
    // short name, the same as a car outside the catalogue.
    const Row rows[] = {
        {untitled, "trip", "FileReplayFull", a, "c_dry", menu::time_text(83000), "ARCADE_SINGLE_RACE",
         static_cast<std::int32_t>((fs::file_size(untitled) + 1023) / 1024), 1, 1, 3},
        {k.replays() / "broken.kelvrep", "broken", "FileReplayFull", "", "", "", "NOTHING", 2, 0, 0, -1},
        {k.replays() / "loose", "loose", "FileReplayFull", "", "", "", "NOTHING", 6, 0, 0, -1},
        {full, "Snow run", "FileReplayLicense", a, "c_snow", menu::time_text(61234), "VXMODE_LICENSE_A", 58, 1, 1, 2},
        {no_icon, "x", "FileReplayFull", a, "c_snow", menu::time_text(61234), "NOTHING", 25, 1, 1, 2},
        {best, "Best", "FileReplayBest", a, "c_snow", menu::time_text(61234), "VXMODE_LICENSE_A", 4 + 1 + 1 + 1, 1, 1, 2},
        {k.replays() / "stranger.kelvrep", "Named", "FileReplayFull", "", "c_dry", "", "NOTHING",
         static_cast<std::int32_t>((fs::file_size(k.replays() / "stranger.kelvrep") + 1023) / 1024), 1, 1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.filename().string());
        const Value o = k.object(row.path.string());
        EXPECT_EQ(k.text(o, "title"), row.title);
        EXPECT_EQ(k.text(o, "objectName"), row.object_name);
        EXPECT_EQ(k.text(o, "carName"), row.car);
        EXPECT_EQ(k.text(o, "courseName"), row.course);
        EXPECT_EQ(k.text(o, "time"), row.time);
        EXPECT_EQ(k.text(o, "racemode"), row.mode);
        EXPECT_EQ(k.get(o, "racesubmode").integer, row.sub_mode);
        EXPECT_EQ(k.get(o, "size").integer, row.size);
        // The stored field and the method must agree, since scripts can ask for the size either
        // way.
        EXPECT_EQ(k.call(o, "readSize").integer, row.size);
        EXPECT_EQ(k.call(o, "isInfoValid").integer, row.valid);
        EXPECT_EQ(k.get(o, "spectatorMode").integer, row.spectator);
        EXPECT_EQ(k.call(o, "isIconValid").integer, 1);
        // The answer works like a status code: 0 means that the replay is there, and 1, as for an
        // unsaved one, that it is not.
        EXPECT_EQ(k.call(o, "isExist").integer, 0);
        // The files were written a moment ago, so their day is today.
        EXPECT_EQ(k.text(o, "date"), menu::day_text(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())));
        // The object must carry the id that the path is registered under, because saved play lists
        // refer to replays by that id alone. An object that could not be made counts as id 0.
        EXPECT_EQ(menu::object_of(o) ? dynamic_cast<menu::ReplayEntry*>(menu::object_of(o))->entry_id : 0,
                  menu::replay_entry(*k.rt, row.path.string()));
    }
    // The replay file's picture and none for a folder without "icon0.ico" (or an unreadable one).
    const Value with_picture = k.object(untitled.string());
    EXPECT_EQ(k.call(with_picture, "getIconTexture").to_string(), "replay:" + untitled.string());
    // Asserted and not just expected, because at() on the next line throws when the key is absent.
    ASSERT_TRUE(k.state().kept_pictures.contains("replay:" + untitled.string()));
    EXPECT_EQ(k.state().kept_pictures.at("replay:" + untitled.string()).pixels, picture(83000));
    EXPECT_EQ(k.call(k.object(no_icon.string()), "getIconTexture").kind, Kind::nil);
    EXPECT_EQ(k.call(k.object(full.string()), "getIconTexture").kind, Kind::nil) << "bytes that are no icon";
}

TEST(ReplayObjects, AFolderIconIsKeptAsItsPicture) {
    Kit k;
    const Bytes icon = icon_file(0x001F);
    // Checked first, so that a later mismatch points at the natives and not at a fixture that was
    // never an icon.
    ASSERT_TRUE(save::icon_picture(icon)) << "the fixture is a readable icon";
    // The helper is told to write no icon because it would write filler; the readable one is put
    // into the folder afterwards and before the object is made.
    const fs::path path = k.folder(k.code + "R0000003", 4096, false, false, save::encode_particulars({}, 1));
    put(path.parent_path() / "icon0.ico", icon);
    const Value o = k.object(path.string());
    EXPECT_EQ(k.call(o, "getIconTexture").to_string(), "replay:" + path.string());
    const auto& kept = k.state().kept_pictures.at("replay:" + path.string());
    // The texture in the file is 128 pixels wide, while the kept picture has half that width.
    EXPECT_EQ(kept.width, 64u);
    EXPECT_EQ(kept.pixels, *save::icon_picture(icon));
}

TEST(ReplayObjects, LoadChoosesOnlyReadableReplays) {
    Kit k;
    put(k.replays() / "good.kelvrep", replay_bytes("Good", "car_a", 1000));
    put(k.replays() / "loose", console_replay_file(4096, 1));
    // A marker value: a refused load must leave the earlier choice standing, and an empty text
    // could not show the difference between untouched and cleared.
    k.state().request_text = "before";
    EXPECT_EQ(k.call(k.object((k.replays() / "loose").string()), "load").to_string(), "INVALID_FILE");
    EXPECT_EQ(k.state().request_text, "before");
    EXPECT_EQ(k.call(k.object((k.replays() / "good.kelvrep").string()), "load").to_string(), "OK");
    EXPECT_EQ(k.state().request_text, (k.replays() / "good.kelvrep").string());
}

// A new title is set on the object and reaches the disk with "writeInfo". The test covers both
// places a title can live, the replay file itself and the folder's "thumbnail", and two files that
// have neither.
TEST(ReplayObjects, WriteInfoRenamesReplayFilesAndThumbnailsOnly) {
    Kit k;
    const fs::path file = k.replays() / "a.kelvrep";
    put(file, replay_bytes("Old", "car_a", 1000));
    const fs::path folder = k.folder(k.code + "R0000004", 4096, true, true,
                                     save::encode_particulars(particulars(k, "Old", 5, true), 9));
    put(k.replays() / "loose", console_replay_file(4096, 1));
    const Bytes loose_before = read_bytes(k.replays() / "loose");

    Value o = k.object(file.string());
    menu::object_of(o)->set("title", Value::string("New name"));
    EXPECT_EQ(k.call(o, "writeInfo").to_string(), "OK");
    // Decoded from the disk again and not read from the object, which would show the new title
    // even if nothing had been written. The time and picture prove that the rest of the replay
    // survives the rewrite.
    const race::ReplayFile back = race::ReplayFile::decode(read_bytes(file));
    EXPECT_EQ(back.title, "New name");
    EXPECT_EQ(back.run_ms, 1000u);
    EXPECT_EQ(back.picture, picture(1000));
    EXPECT_EQ(k.text(k.object(file.string()), "title"), "New name");

    o = k.object(folder.string());
    menu::object_of(o)->set("title", Value::string("Renamed"));
    EXPECT_EQ(k.call(o, "writeInfo").to_string(), "OK");
    // The console data file holds no title of ours to change; the new name is looked for in the
    // thumbnail, whose course and licence flag have to stay.
    const auto p = save::decode_particulars(read_bytes(folder.parent_path() / "thumbnail"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Renamed");
    EXPECT_EQ(p->course, "c_snow");
    EXPECT_TRUE(p->license);

    o = k.object((k.replays() / "loose").string());
    EXPECT_EQ(k.call(o, "writeInfo").to_string(), "INVALID_FILE");
    // Comparing all the bytes shows that a refusal does not touch the file, not merely that it
    // answers with an error.
    EXPECT_EQ(read_bytes(k.replays() / "loose"), loose_before);

    // A replay file that no longer decodes is left as it is.
    put(file, {'K', 'E', 'L', 'V', 'R', 'P', 'L', '1', 0, 0, 0, 0, 0, 0, 0, 0});
    o = k.object(file.string());
    EXPECT_EQ(k.call(o, "writeInfo").to_string(), "INVALID_FILE");
    // The eight leading bytes and eight zeros written above, so nothing was added or cut.
    EXPECT_EQ(read_bytes(file).size(), 16u);
}

TEST(ReplayObjects, WriteInfoOfAGoneObjectAndAFailedWrite) {
    Kit k;
    const fs::path file = k.replays() / "a.kelvrep";
    put(file, replay_bytes("Old", "car_a", 1000));
    auto object = menu::replay_file_object(*k.natives, file.string(), nullptr);
    // The method is fetched as a value of its own. It must not keep its object alive, or the
    // release on the next line would have no effect and the call would succeed.
    const Value write = k.member(object->as_value(), "writeInfo");
    object.reset();
    EXPECT_EQ(k.rt->vm().call(write).to_string(), "INVALID_FILE");
    // The replay's folder is made read-only through a file in its place: the write fails and
    // the old file stays whole.
    const Bytes before = read_bytes(file);
    // Made while the file is still readable, so the object holds good particulars and the failure
    // comes from "writeInfo" itself.
    const Value o = k.object(file.string());
    fs::remove(file);
    // A directory under the replay's name can be neither read nor decoded as a replay, so the
    // answer is INVALID_FILE and not a device error.
    fs::create_directory(file);
    EXPECT_EQ(k.call(o, "writeInfo").to_string(), "INVALID_FILE");
    fs::remove(file);
    put(file, before);
    // Has to be made before the folder's permissions change, so that the call meets a folder that
    // turned read-only after the object was built.
    const Value again = k.object(file.string());
    // Read and execute let the replay be found and read, while creating or renaming a file in the
    // folder is refused.
    fs::permissions(k.replays(), fs::perms::owner_read | fs::perms::owner_exec);
    const std::string answer = k.call(again, "writeInfo").to_string();
    // Restored before anything is checked, so a failed expectation cannot leave behind a folder
    // that the cleanup is unable to empty.
    fs::permissions(k.replays(), fs::perms::owner_all);
    // A user such as root is not bound by permission bits, so the write may succeed; the error and
    // the untouched file are checked just for a write that failed.
    if (answer != "OK") {
        EXPECT_EQ(answer, "DEVICE_ERROR");
        EXPECT_EQ(read_bytes(file), before);
    }
}

TEST(ReplayObjects, RemoveTakesTheReplayOutOfItsList) {
    Kit k;
    const fs::path folder = k.folder(k.code + "R0000005", 4096, true, true, save::encode_particulars({}, 1));
    auto list = std::make_shared<menu::ReplayListState>();
    // The path stands in the list twice, so the removal is shown to take out each occurrence and
    // not just the first.
    list->paths = {folder.string(), "other", folder.string()};
    const Value o = menu::replay_file_object(*k.natives, folder.string(), list)->as_value();
    EXPECT_EQ(k.call(o, "isExist").integer, 0);
    // "isExist" has a side effect: it notes this replay in the shared list state as the one the
    // next save replaces. The tests of the new replay rely on it.
    EXPECT_EQ(list->replace_target, folder.string());
    EXPECT_EQ(k.call(o, "remove").to_string(), "OK");
    // The whole folder goes, with its icon files and thumbnail, although the object's path names
    // just the data file.
    EXPECT_FALSE(fs::exists(folder.parent_path()));
    EXPECT_EQ(list->paths, std::vector<std::string>{"other"});
    // Put back by hand after the files are gone: the second removal reports an error but still
    // cleans the list.
    list->paths.push_back(folder.string());
    EXPECT_EQ(k.call(o, "remove").to_string(), "DEVICE_ERROR");
    EXPECT_EQ(list->paths, std::vector<std::string>{"other"});
}

// Four replay objects e0 ... e3 with the ids 100 ... 103.
struct Lists : Kit {
    // Shared with the lists that hold them, so tests can compare by pointer and mark an entry as
    // missing after it was added.
    std::vector<std::shared_ptr<menu::ReplayEntry>> e;
    Lists() {
        for (std::uint64_t i = 0; i < 4; ++i) {
            e.push_back(std::make_shared<menu::ReplayEntry>("MMemoryCardFile"));
            e.back()->entry_id = 100 + i;
        }
    }
    // Fills the entries directly and not through "append", so the list starts with its changed
    // flag unset and the first "isChanged" tells about the tested call alone.
    std::shared_ptr<menu::PlayListObject> with(const std::vector<int>& which) {
        auto list = menu::make_play_list();
        for (const int i : which) list->entries.push_back(e[static_cast<std::size_t>(i)]);
        return list;
    }
    Value on(const std::shared_ptr<menu::PlayListObject>& list, const std::string& name, std::vector<Value> a = {}) {
        return call(list->as_value(), name, std::move(a));
    }
    // Writes the order as one digit per entry, the id less 100: ids 102, 100, 101 read "201".
    std::string order_of(const menu::PlayListObject& list) {
        std::string out;
        for (const auto& entry : list.entries) out += std::to_string(entry->entry_id - 100);
        return out;
    }
};

// Despite the name it takes values of any kind; the cases also pass floats and texts through it.
Value ints(std::vector<Value> v) { return Value::array(std::move(v)); }

TEST(PlayList, EditsAsATable) {
    Lists k;
    struct Case {
        const char* what;
        std::vector<int> start;
        std::string method;
        std::vector<Value> args;
        std::string after;
        std::int32_t changed;
    };
    const Value big = Value::of_int(INT32_MAX);
    // "order" needs one number in range per entry but accepts repeats, so 0 0 1 drops one entry
    // and doubles another. "rotate" turns left by the count modulo the size: 6 over 4 entries is
    // 2, and -1 is 3. The lowest integer is a multiple of 4 and leaves four entries alone, while
    // over 3 it comes to 1 and gives "120". "clear" counts as a change even on an empty list, and
    // "rotate" does not count as one.
    const Case cases[] = {
        {"append a number", {0}, "append", {Value::of_int(5)}, "0", 0},
        {"append a play list", {0}, "append", {menu::make_play_list()->as_value()}, "0", 0},
        {"remove -1", {0, 1, 2}, "remove", {Value::of_int(-1)}, "012", 0},
        {"remove size", {0, 1, 2}, "remove", {Value::of_int(3)}, "012", 0},
        {"remove 0.7", {0, 1, 2}, "remove", {menu::args::of_float(0.7f)}, "12", 1},
        {"remove text", {0, 1, 2}, "remove", {Value::string("0")}, "012", 0},
        {"clear", {}, "clear", {}, "", 1},
        {"order 2 0 1", {0, 1, 2}, "order", {ints({Value::of_int(2), Value::of_int(0), Value::of_int(1)})}, "201", 1},
        {"order 0 0 1", {0, 1, 2}, "order", {ints({Value::of_int(0), Value::of_int(0), Value::of_int(1)})}, "001", 1},
        {"order floats", {0, 1, 2}, "order",
         {ints({menu::args::of_float(2.9f), menu::args::of_float(0.2f), menu::args::of_float(1.5f)})}, "201", 1},
        {"order short", {0, 1, 2}, "order", {ints({Value::of_int(0), Value::of_int(1)})}, "012", 0},
        {"order 0 1 3", {0, 1, 2}, "order", {ints({Value::of_int(0), Value::of_int(1), Value::of_int(3)})}, "012", 0},
        {"order negative", {0, 1, 2}, "order", {ints({Value::of_int(0), Value::of_int(-1), Value::of_int(1)})}, "012", 0},
        {"order huge", {0, 1, 2}, "order", {ints({Value::of_int(0), big, menu::args::of_float(1e30f)})}, "012", 0},
        {"order of texts", {0, 1, 2}, "order", {ints({Value::string("0"), Value::of_int(1), Value::of_int(2)})}, "012", 0},
        {"order no array", {0, 1, 2}, "order", {Value::of_int(1)}, "012", 0},
        {"rotate 1", {0, 1, 2, 3}, "rotate", {Value::of_int(1)}, "1230", 0},
        {"rotate -1", {0, 1, 2, 3}, "rotate", {Value::of_int(-1)}, "3012", 0},
        {"rotate 6", {0, 1, 2, 3}, "rotate", {Value::of_int(6)}, "2301", 0},
        {"rotate 2.5", {0, 1, 2, 3}, "rotate", {menu::args::of_float(2.5f)}, "2301", 0},
        {"rotate lowest", {0, 1, 2, 3}, "rotate", {Value::of_int(INT32_MIN)}, "0123", 0},
        {"rotate lowest of 3", {0, 1, 2}, "rotate", {Value::of_int(INT32_MIN)}, "120", 0},
        {"rotate none", {0, 1, 2, 3}, "rotate", {}, "0123", 0},
        {"rotate empty", {}, "rotate", {Value::of_int(3)}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list for each case, so no order or flag carries over to the next.
        auto list = k.with(c.start);
        EXPECT_EQ(k.on(list, c.method, c.args).kind, Kind::nil);
        EXPECT_EQ(k.order_of(*list), c.after);
        EXPECT_EQ(k.on(list, "isChanged").integer, c.changed);
        // Asking clears the flag, so a script that needs the answer twice has to keep it.
        EXPECT_EQ(k.on(list, "isChanged").integer, 0) << "read once";
    }
}

TEST(PlayList, HoldsAtMostFourHundredAndSearchesById) {
    Lists k;
    auto list = menu::make_play_list();
    EXPECT_EQ(k.on(list, "append", {k.e[3]->as_value()}).kind, Kind::nil);
    EXPECT_EQ(k.order_of(*list), "3");
    EXPECT_EQ(k.on(list, "isChanged").integer, 1);
    // Emptied behind the methods' back. The flag was read just above, so what follows starts from
    // an unset one.
    list->entries.clear();
    // The four objects go round a hundred times, which shows that a list takes the same replay
    // more than once.
    for (int i = 0; i < 400; ++i) k.on(list, "append", {k.e[static_cast<std::size_t>(i % 4)]->as_value()});
    EXPECT_EQ(k.member(list->as_value(), "size").integer, 400);
    EXPECT_EQ(k.on(list, "isChanged").integer, 1);
    // The 401st entry is dropped without an error, and since nothing was added the changed flag
    // stays unset.
    k.on(list, "append", {k.e[0]->as_value()});
    EXPECT_EQ(list->entries.size(), 400u);
    EXPECT_EQ(k.on(list, "isChanged").integer, 0);

    auto three = k.with({0, 1, 2});
    auto stranger = std::make_shared<menu::ReplayEntry>("MMemoryCardFile");
    // A different object with the id of e2: the search matches ids and not pointers, so it finds
    // index 2.
    stranger->entry_id = 102;
    EXPECT_EQ(k.on(three, "search", {stranger->as_value()}).integer, 2);
    stranger->entry_id = 7;
    EXPECT_EQ(k.on(three, "search", {stranger->as_value()}).integer, -1);
    // The number 102 is the id of an entry but not a replay object, so it is not found.
    EXPECT_EQ(k.on(three, "search", {Value::of_int(102)}).integer, -1);
    EXPECT_EQ(k.on(three, "search").integer, -1);
    EXPECT_EQ(k.on(three, "getFile", {menu::args::of_float(1.9f)}).heap, k.e[1]);
    EXPECT_EQ(k.on(three, "getFile", {Value::of_int(3)}).kind, Kind::nil);
    // Truncation goes towards zero, so -0.5 is index 0 and a valid request, while -1 would be out
    // of range.
    EXPECT_EQ(k.on(three, "getFile", {menu::args::of_float(-0.5f)}).heap, k.e[0]);
}

TEST(PlayList, AReleasedListsMethodsAnswerNil) {
    Lists k;
    auto list = k.with({0, 1});
    const Value get = k.member(list->as_value(), "getFile");
    const Value changed = k.member(list->as_value(), "isChanged");
    // A weak pointer sees whether the list was really released while two of its methods are still
    // held as values.
    std::weak_ptr<menu::PlayListObject> weak = list;
    list.reset();
    ASSERT_TRUE(weak.expired()) << "the members do not hold their list";
    EXPECT_EQ(k.rt->vm().call(get, std::vector<Value>{Value::of_int(0)}).kind, Kind::nil);
    EXPECT_EQ(k.rt->vm().call(changed).kind, Kind::nil);
}

TEST(PlayList, TheScriptsMakeOneThroughItsClass) {
    Kit k;
    // The script calls "record" with the size of a play list it has just made: the function is
    // pushed first, the class is called with no arguments, its "size" is read as the one argument,
    // and the result is popped.
    k.kit.add_script("lists", "STRING_CONST \"menu\"\nREQUIRE\nVARIABLE_PUSH main record 0\nEVAL\n"
                              "VARIABLE_PUSH main MMemoryCardPlayList 1\nEVAL\nCALL 0\nATTRIBUTE_PUSH size\nEVAL\n"
                              "CALL 1\nPOP\n");
    std::vector<std::string> log;
    // Defined before the script is required, because the script's body runs during require and
    // looks the name up then.
    define_recorder(*k.rt, "record", log);
    k.rt->vm().require("lists");
    EXPECT_EQ(log, std::vector<std::string>{"0"});
}

// The replays a, b and c as replay files; their ids in that order.
std::vector<std::uint64_t> three_replays(Kit& k) {
    std::vector<std::uint64_t> ids;
    // The title is the whole file name, extension included, so later tests expect "c.kelvrep" as a
    // title.
    for (const char* name : {"a.kelvrep", "b.kelvrep", "c.kelvrep"}) {
        put(k.replays() / name, replay_bytes(name, "car_a", 1000));
        ids.push_back(menu::replay_entry(*k.rt, (k.replays() / name).string()));
    }
    return ids;
}

TEST(PlayListFile, LoadsAndSavesTheCardsList) {
    Kit k;
    k.kit.files.add("icon/VX4_Playlist_replay.ico", pattern(700, 1));
    k.kit.files.add("icon/icon.sys", pattern(964, 2));
    const Value m = k.manager({Value::string("MODE_REPLAY_PLAYLIST")});
    // Reading this attribute performs the load, so its answer follows the state of the card at
    // each read and not at the manager's creation.
    EXPECT_EQ(k.text(m, "autoloadPlayListResult"), "FILE_NOT_FOUND");
    const Value file = k.member(m, "autoloadPlayList");
    EXPECT_EQ(k.text(file, "objectName"), "FileReplayList");
    EXPECT_EQ(k.get(file, "size").integer, 76);
    EXPECT_EQ(k.call(file, "readSize").integer, 76);
    EXPECT_EQ(k.call(file, "format").integer, 1);
    // 1 means that no list is stored yet; after the save below the same call answers 0.
    EXPECT_EQ(k.call(file, "isExist").integer, 1);
    EXPECT_EQ(k.get(file, "list").kind, Kind::nil);

    // Saved with no list held: an empty list.
    EXPECT_EQ(k.call(file, "save").to_string(), "OK");
    EXPECT_EQ(k.text(m, "autoloadPlayListResult"), "OK");
    EXPECT_EQ(k.call(file, "isExist").integer, 0);
    const fs::path folder = menu::replay_list_of(*k.rt).folder();
    // As with replays, the data file repeats the name of its folder.
    const fs::path list_file = folder / folder.filename();
    EXPECT_TRUE(save::read_icon_title(read_bytes(folder / "icon.sys")).ends_with("Replay list"));
    EXPECT_EQ(k.call(file, "remove").integer, 1);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(k.call(file, "remove").integer, 1) << "nothing left to remove";

    const std::vector<std::uint64_t> ids = three_replays(k);
    auto list = menu::make_play_list();
    for (const std::uint64_t id : ids) {
        // Entries with nothing but an id are enough, since ids are all that the file keeps of
        // them.
        list->entries.push_back(std::make_shared<menu::ReplayEntry>("MMemoryCardFile"));
        list->entries.back()->entry_id = id;
    }
    // Set through the member, as a script's assignment would be, so that its setter runs and can
    // refuse a value that is no play list.
    menu::object_of(file)->members.at("list")->set(k.rt->vm(), list->as_value());
    EXPECT_EQ(k.text(m, "autoloadPlayListResult"), "FILE_NOT_FOUND") << "the load found no file";
    EXPECT_EQ(list->entries.size(), 3u) << "a failed load keeps the entries";
    EXPECT_EQ(k.call(file, "saveNew", {Value::of_int(0)}).to_string(), "OK");
    EXPECT_TRUE(save::read_icon_title(read_bytes(folder / "icon.sys")).ends_with("Replay list"));
    // The folder is removed between the saves, so the title found next can come from the second
    // one alone.
    ASSERT_EQ(k.call(file, "remove").integer, 1);
    // The second argument is the title; without it the earlier saves used "Replay list".
    EXPECT_EQ(k.call(file, "save", {Value::of_int(0), Value::string("Mine")}).to_string(), "OK");
    EXPECT_TRUE(save::read_icon_title(read_bytes(folder / "icon.sys")).ends_with("Mine"));

    // Each id is followed by a blank, the last one too, which matches the end=' ' of the python
    // print.
    std::ostringstream want;
    for (const std::uint64_t id : ids) want << id << " ";
    // Reads the layout with separate code: 64-bit little-endian ids from offset 0 and a 32-bit
    // count at 3200. The offset follows from the limit of the list, 400 ids of 8 bytes each.
    const CommandOutput py = command_output(
        "python3 -c \"import struct,sys; b=open(sys.argv[1],'rb').read(); n=struct.unpack_from('<I',b,3200)[0]; "
        "print(' '.join(str(x) for x in struct.unpack_from('<%dQ' % n,b,0)), end=' ')\" '" +
        list_file.string() + "'");
    ASSERT_EQ(py.status, 0) << py.out;
    EXPECT_EQ(py.out, want.str());

    // Loaded again with b gone: three entries, the second missing and bare.
    fs::remove(k.replays() / "b.kelvrep");
    auto loaded = menu::make_play_list();
    menu::object_of(file)->members.at("list")->set(k.rt->vm(), loaded->as_value());
    // This read loads the file into the list that was set just before, so it has to come before
    // the checks of the entries.
    EXPECT_EQ(k.text(m, "autoloadPlayListResult"), "OK");
    EXPECT_EQ(k.get(file, "list").heap, loaded);
    ASSERT_EQ(loaded->entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(loaded->entries[i]->entry_id, ids[i]);
        // A replay that is gone keeps its place and its id, so the order of the others is not
        // disturbed; the missing mark tells it apart.
        EXPECT_EQ(loaded->entries[i]->missing, i == 1);
    }
    EXPECT_TRUE(loaded->entries[1]->members.empty());
    EXPECT_EQ(k.text(loaded->entries[2]->as_value(), "title"), "c.kelvrep");
    // Filling the list from the card does not count as an edit.
    EXPECT_FALSE(loaded->changed);
    // An integer is no play list: nothing is loaded.
    menu::object_of(file)->members.at("list")->set(k.rt->vm(), Value::of_int(3));
    // The setter ignored the integer, so the earlier list is still held.
    EXPECT_EQ(k.get(file, "list").heap, loaded);
    EXPECT_EQ(k.call(file, "dump").kind, Kind::nil);
}

// python3's MT19937 seeded as the reference does, and the shuffle: for i from 1, a draw's top 24
// bits as a fraction below 1 times (i + 1), truncated.
std::vector<std::size_t> python_order(std::uint32_t seed, std::size_t n) {
    // The state is filled by hand because python's own seeding of an integer mixes it differently.
    // Index 624 marks the state as used up, so the first draw regenerates it. A draw keeps its 24
    // highest significant bits: 0xFFFFFFFF becomes 0xFFFFFF00, and for i = 1 that gives
    // (0xFFFFFF00 * 2) >> 32 = 1, so j cannot pass i.
    const std::string script =
        "import random,sys\n"
        "seed=int(sys.argv[1]); n=int(sys.argv[2])\n"
        "mt=[seed]\n"
        "for i in range(1,624): mt.append((1812433253*(mt[-1]^(mt[-1]>>30))+i)&0xffffffff)\n"
        "r=random.Random(); r.setstate((3,tuple(mt)+(624,),None))\n"
        "p=list(range(n))\n"
        "for i in range(1,n):\n"
        "  d=r.getrandbits(32); w=d.bit_length(); t=(d>>(w-24))<<(w-24) if w>24 else d\n"
        "  j=(t*(i+1))>>32; p[i],p[j]=p[j],p[i]\n"
        "print(' '.join(map(str,p)))\n";
    TempDir dir;
    // Run from a file, since the script has both newlines and single quotes that would clash with
    // the quoting of a shell command.
    write_file(dir / "shuffle.py", script);
    const CommandOutput py =
        command_output("python3 '" + (dir / "shuffle.py").string() + "' " + std::to_string(seed) + " " + std::to_string(n));
    EXPECT_EQ(py.status, 0) << py.out;
    std::istringstream in(py.out);
    std::vector<std::size_t> order;
    for (std::size_t v; in >> v;) order.push_back(v);
    return order;
}

TEST(Playback, PicksInListOrderFromTheStoredPosition) {
    Kit k;
    const std::vector<std::uint64_t> ids = three_replays(k);
    ASSERT_EQ(menu::replay_list_of(*k.rt).save(ids, "t"), save::Result::OK);
    // A position past the end starts over at the first entry. It is not taken modulo the size, or
    // 5 over 3 entries would give the third.
    k.state().demo.play_list_counter = 5;
    std::string path;
    // The return value is the number of ids in the saved list, not the position picked.
    EXPECT_EQ(menu::card_replay_pick(*k.rt, path), 3);
    EXPECT_EQ(path, (k.replays() / "a.kelvrep").string());
    EXPECT_EQ(k.state().demo.play_list_counter, 1);
    EXPECT_EQ(menu::card_replay_pick(*k.rt, path), 3);
    EXPECT_EQ(path, (k.replays() / "b.kelvrep").string());
    // A negative position, too, starts at the first entry.
    k.state().demo.play_list_counter = -4;
    menu::card_replay_pick(*k.rt, path);
    EXPECT_EQ(path, (k.replays() / "a.kelvrep").string());
}

TEST(Playback, ShuffledAsPythonShufflesOverTheSameGenerator) {
    Kit k;
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 9; ++i) {
        const std::string name = "r" + std::to_string(i) + ".kelvrep";
        // One byte is no replay, but a pick just turns an id into a path and does not need the
        // contents.
        put(k.replays() / name, Bytes{1});
        ids.push_back(menu::replay_entry(*k.rt, (k.replays() / name).string()));
    }
    ASSERT_EQ(menu::replay_list_of(*k.rt).save(ids, "t"), save::Result::OK);
    k.state().options["replay_play_mode"] = std::string("SHUFFLE");
    for (const std::uint32_t seed : {0x1234567u, 5489u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        const std::vector<std::size_t> order = python_order(seed, ids.size());
        ASSERT_EQ(order.size(), ids.size());
        k.state().demo.seed = seed;
        // Each seed starts from the first position; the nine picks then walk through one
        // permutation, because the seed stays the same between them.
        k.state().demo.play_list_counter = 0;
        std::vector<std::size_t> picked;
        for (std::size_t a = 0; a < ids.size(); ++a) {
            std::string path;
            ASSERT_EQ(menu::card_replay_pick(*k.rt, path), 9);
            // The names are r0 to r8, so the second character is the replay's number; this holds
            // for up to ten replays.
            picked.push_back(static_cast<std::size_t>(fs::path(path).stem().string()[1] - '0'));
        }
        EXPECT_EQ(picked, order);
        EXPECT_NE(picked[0], picked[1]);
    }
    // One id: always that one.
    ASSERT_EQ(menu::replay_list_of(*k.rt).save({ids[4]}, "t"), save::Result::OK);
    std::string path;
    // Still in shuffle mode: with one id there is nothing to swap, and the pick must not fail or
    // loop.
    EXPECT_EQ(menu::card_replay_pick(*k.rt, path), 1);
    EXPECT_EQ(fs::path(path).filename(), "r4.kelvrep");
}

TEST(Playback, StartsStopsAndSkipsReplaysNotOnDisk) {
    Kit k;
    menu::DemoState& demo = k.state().demo;
    // The first flag starts the playback and the second stops it. With neither set the call goes
    // on to the next replay, which does nothing before a start.
    EXPECT_FALSE(menu::play_list_next(*k.rt, false, false));
    EXPECT_FALSE(menu::play_list_playing(*k.rt));
    EXPECT_FALSE(menu::play_list_next(*k.rt, true, false)) << "no saved list";
    EXPECT_FALSE(menu::play_list_playing(*k.rt));

    // Ids that belong to no replay here. Each is tried once and counted as a miss, and then the
    // playback gives up instead of going round for ever.
    ASSERT_EQ(menu::replay_list_of(*k.rt).save({7, 8, 9}, "t"), save::Result::OK);
    EXPECT_FALSE(menu::play_list_next(*k.rt, true, false));
    EXPECT_EQ(demo.play_list_counter, 3) << "three picks";
    EXPECT_EQ(menu::play_list_misses(*k.rt), 3);
    EXPECT_FALSE(menu::play_list_playing(*k.rt));

    const std::vector<std::uint64_t> ids = three_replays(k);
    // Misses are mixed with replays that exist: 7 is skipped to reach b, and 9 is skipped to reach
    // c.
    ASSERT_EQ(menu::replay_list_of(*k.rt).save({7, ids[1], 9, ids[2]}, "t"), save::Result::OK);
    demo.play_list_counter = 0;
    EXPECT_TRUE(menu::play_list_next(*k.rt, true, false));
    EXPECT_EQ(k.state().request_text, (k.replays() / "b.kelvrep").string());
    EXPECT_EQ(k.state().next_sequence, "replay");
    // The three misses of the earlier attempt are gone, so a start counts from zero; going on, as
    // below, adds to the count.
    EXPECT_EQ(menu::play_list_misses(*k.rt), 1);
    // Cleared so that the next call's work is not mistaken for what the first one left behind.
    k.state().next_sequence.clear();
    EXPECT_TRUE(menu::play_list_next(*k.rt, false, false));
    EXPECT_EQ(k.state().request_text, (k.replays() / "c.kelvrep").string()) << "9 missed on the way";
    EXPECT_EQ(menu::play_list_misses(*k.rt), 2);
    EXPECT_FALSE(menu::play_list_next(*k.rt, false, true));
    EXPECT_FALSE(menu::play_list_playing(*k.rt));
    EXPECT_EQ(demo.play_list_counter, 4) << "a stop picks nothing";
}

TEST(Playback, APickedReplayReachesTheRaceRequest) {
    Kit k;
    k.kit.add_project("labomode", layout_root("LaboRoot", {}));
    const std::vector<std::uint64_t> ids = three_replays(k);
    ASSERT_EQ(menu::replay_list_of(*k.rt).save({ids[2]}, "t"), save::Result::OK);
    k.rt->start_project("labomode", "");
    k.rt->set_sequence("load_replay");
    // With the result "list", finishing the menu starts the saved play list, which here holds just
    // the third replay.
    k.state().menu_result = "list";
    k.rt->finish();
    const auto request = k.rt->race_request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->sequence, "replay");
    EXPECT_EQ(request->replay_path, (k.replays() / "c.kelvrep").string());
    EXPECT_TRUE(menu::play_list_playing(*k.rt));
}

TEST(Playback, AReplayChosenInTheTheatreReachesTheRaceRequest) {
    Kit k;
    k.kit.add_project("labomode", layout_root("LaboRoot", {}));
    three_replays(k);
    k.rt->start_project("labomode", "");
    k.rt->set_sequence("load_replay");
    const Value m = k.manager({Value::string("MODE_LOAD_REPLAY")});
    // The order of the listing is not assumed: the checks below compare with the chosen path and
    // its folder and not with a certain name.
    const Value first = k.call(m, "getFile", {Value::of_int(0)});
    ASSERT_EQ(k.call(first, "load").to_string(), "OK");
    k.rt->finish();
    const auto request = k.rt->race_request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->replay_path, k.state().request_text);
    EXPECT_EQ(fs::path(request->replay_path).parent_path(), k.replays());
}

// The race's replay with a save action that writes a replay file by the name it is given
// (a new one without) and records its arguments.
struct Saving : Kit {
    std::vector<std::pair<std::string, std::string>> saves_asked;
    // Lets a test make the save fail without touching the disk.
    bool succeed = true;
    Saving() {
        auto pending = std::make_shared<menu::PendingReplay>();
        pending->course = "c_dry";
        pending->car = "car_a";
        pending->race_mode = "VXMODE_LICENSE_B";
        pending->race_sub_mode = 4;
        pending->time_ms = 12345;
        pending->best_lap = false;
        pending->size_kb = 17;
        pending->picture = picture(5);
        // The action holds a pointer to this object, so a Saving has to stay where it was built
        // and must not be copied or moved.
        pending->save = [this](const std::string& title, const std::string& path) {
            // Recorded before the success check, so tests also see the arguments of a save that
            // failed.
            saves_asked.emplace_back(title, path);
            if (!succeed) return false;
            // The path handed over is a bare file name, resolved against the replays folder here;
            // an empty one stands for a new file.
            put(replays() / (path.empty() ? "new.kelvrep" : path), replay_bytes(title, "car_a", 1));
            return true;
        };
        state().pending_replay = pending;
    }
};

TEST(ReplayList, PlayListModeShowsTheHeldList) {
    Saving k;
    const Value m = k.manager({Value::string("MODE_REPLAY_PLAYLIST")});
    EXPECT_EQ(k.call(m, "getNewFile").kind, Kind::nil);
    EXPECT_EQ(k.get(m, "count").integer, 0);
    EXPECT_EQ(k.call(m, "isNoFile").integer, 1);
    EXPECT_EQ(k.call(m, "isConnect").integer, 1);
    // A second kit, used just as a source of entries; its card and folders play no part.
    Lists l;
    auto list = l.with({0, 1, 2});
    list->entries[1]->missing = true;
    menu::object_of(m)->members.at("list")->set(k.rt->vm(), list->as_value());
    EXPECT_EQ(k.get(m, "list").heap, list);
    // The missing entry leaves when the list is set, so index 1 below is e2, as the float 1.2
    // truncates to 1.
    EXPECT_EQ(k.get(m, "count").integer, 2) << "the missing entry is dropped";
    EXPECT_EQ(k.call(m, "getFile", {menu::args::of_float(1.2f)}).heap, l.e[2]);
    EXPECT_EQ(k.call(m, "getFile", {Value::of_int(2)}).kind, Kind::nil);
    menu::object_of(m)->members.at("list")->set(k.rt->vm(), Value::of_int(1));
    EXPECT_EQ(k.get(m, "list").heap, list) << "an integer changes nothing";
    // Marked after the list was set, so it takes the "start" call to drop it and bring the count
    // to 1.
    list->entries[0]->missing = true;
    EXPECT_EQ(k.call(m, "start").kind, Kind::nil);
    EXPECT_EQ(k.get(m, "count").integer, 1);
    // A read-only count.
    menu::object_of(m)->members.at("count")->set(k.rt->vm(), Value::of_int(9));
    EXPECT_EQ(k.get(m, "count").integer, 1);
}

TEST(ReplayList, ListModesHandOutANewObjectPerCall) {
    Kit k;
    three_replays(k);
    // Taken from the same scan that the natives work on, so the test does not depend on the order
    // of the directory.
    const std::vector<std::string> listed = menu::saved_replays(k.saves);
    const Value m = k.manager({Value::string("MODE_LOAD_REPLAY")});
    EXPECT_EQ(k.get(m, "count").integer, 3);
    EXPECT_EQ(k.call(m, "isNoFile").integer, 0);
    EXPECT_EQ(k.call(m, "getNewFile").kind, Kind::nil) << "no race just run";
    const Value third = k.call(m, "getFile", {menu::args::of_float(2.9f)});
    EXPECT_EQ(k.text(third, "title"), fs::path(listed[2]).filename().string());
    const Value again = k.call(m, "getFile", {Value::of_int(2)});
    // Two calls for the same index give two objects, so a title set on one is not seen in the
    // other until it is written.
    EXPECT_NE(third.heap, again.heap);
    EXPECT_EQ(k.text(again, "title"), k.text(third, "title"));
    // -1.5 truncates to -1 and is refused, unlike the -0.5 that other tests accept as index 0.
    for (const Value& bad : {Value::of_int(-1), Value::of_int(3), Value::string("1"), Value(), menu::args::of_float(-1.5f)})
        EXPECT_EQ(k.call(m, "getFile", {bad}).kind, Kind::nil) << bad.to_string();
    EXPECT_EQ(k.call(m, "getFile").kind, Kind::nil);
    // Removing through an object takes the replay out of the count.
    EXPECT_EQ(k.call(third, "remove").to_string(), "OK");
    EXPECT_EQ(k.get(m, "count").integer, 2);
}

TEST(ReplayList, TheNewReplaySavesOverAReplayFileByItsName) {
    Saving k;
    put(k.replays() / "old.kelvrep", replay_bytes("Old", "car_a", 1));
    const Value m = k.manager({Value::string("MODE_SAVE_FULL_REPLAY")});
    // The race's replay has its particulars from the pending one and no file yet: "size" shows the
    // 17 KB foreseen, "readSize" is 0 and "isExist" answers 1.
    const Value fresh = k.call(m, "getNewFile");
    ASSERT_NE(fresh.kind, Kind::nil);
    EXPECT_EQ(k.text(fresh, "objectName"), "FileReplayLicense");
    EXPECT_EQ(k.text(fresh, "title"), "");
    EXPECT_EQ(k.text(fresh, "courseName"), "c_dry");
    EXPECT_EQ(k.text(fresh, "carName"), k.short_name("car_a"));
    EXPECT_EQ(k.text(fresh, "time"), menu::time_text(12345));
    EXPECT_EQ(k.get(fresh, "size").integer, 17);
    EXPECT_EQ(k.text(fresh, "racemode"), "VXMODE_LICENSE_B");
    EXPECT_EQ(k.call(fresh, "isExist").integer, 1);
    EXPECT_EQ(k.call(fresh, "readSize").integer, 0);
    EXPECT_EQ(k.call(fresh, "getIconTexture").to_string(), "replay:new");
    EXPECT_EQ(k.state().kept_pictures.at("replay:new").pixels, picture(5));

    EXPECT_EQ(k.get(m, "count").integer, 1);
    // Asking the old replay whether it exists also marks it as the one to replace, so this call
    // decides where the save below goes.
    EXPECT_EQ(k.call(k.call(m, "getFile", {Value::of_int(0)}), "isExist").integer, 0);
    menu::object_of(fresh)->set("title", Value::string("Mine"));
    EXPECT_EQ(k.call(fresh, "saveNew").to_string(), "OK");
    ASSERT_EQ(k.saves_asked.size(), 1u);
    // The save action gets the bare file name of the marked replay, and the title comes from the
    // object.
    EXPECT_EQ(k.saves_asked[0], (std::pair<std::string, std::string>{"Mine", "old.kelvrep"}));
    EXPECT_EQ(race::ReplayFile::decode(read_bytes(k.replays() / "old.kelvrep")).title, "Mine");
    EXPECT_EQ(k.get(m, "count").integer, 1);
    // The target was used once: the next save is a new file.
    EXPECT_EQ(k.call(fresh, "save").to_string(), "OK");
    EXPECT_EQ(k.saves_asked.back().second, "");
    EXPECT_EQ(k.get(m, "count").integer, 2) << "the list is read again after a save";
    // Without a save action the object answers with an error instead of calling an empty function.
    k.state().pending_replay->save = nullptr;
    EXPECT_EQ(k.call(fresh, "save").to_string(), "DEVICE_ERROR");
}

TEST(ReplayList, AConsoleReplayIsReplacedOnlyOnceTheNewOneIsSaved) {
    Saving k;
    const fs::path old = k.folder(k.code + "R0000009", 4096, true, true, save::encode_particulars({}, 1));
    const Value m = k.manager({Value::string("MODE_SAVE_FULL_REPLAY")});
    const Value fresh = k.call(m, "getNewFile");
    ASSERT_EQ(k.get(m, "count").integer, 1);
    k.call(k.call(m, "getFile", {Value::of_int(0)}), "isExist");
    k.succeed = false;
    EXPECT_EQ(k.call(fresh, "save").to_string(), "DEVICE_ERROR");
    // A console folder cannot be overwritten by name, so the save asks for a new file and the old
    // replay is left to be removed after a success.
    EXPECT_EQ(k.saves_asked.back().second, "");
    EXPECT_TRUE(fs::exists(old)) << "a failed save keeps the replay it was to replace";
    k.succeed = true;
    // Marked again before the second attempt, so the test does not rely on the mark surviving a
    // failed save.
    k.call(k.call(m, "getFile", {Value::of_int(0)}), "isExist");
    EXPECT_EQ(k.call(fresh, "save").to_string(), "OK");
    EXPECT_EQ(k.saves_asked.back().second, "");
    // The old folder goes only after the save has reported success; the other order would lose
    // both replays when a save fails.
    EXPECT_FALSE(fs::exists(old.parent_path()));
    EXPECT_EQ(k.get(m, "count").integer, 1) << "the new one only";
}

TEST(ReplayList, ANewReplayObjectOutlivedByItsSaveAnswersDeviceError) {
    Saving k;
    // Declared outside the block so that the method is still held when the manager and the new
    // replay object are released at its end.
    Value save;
    {
        const Value m = k.manager({Value::string("MODE_SAVE_FULL_REPLAY")});
        save = k.member(k.call(m, "getNewFile"), "save");
    }
    EXPECT_EQ(k.rt->vm().call(save).to_string(), "DEVICE_ERROR");
    // The answer alone would not show that the race's save action was left uncalled.
    EXPECT_TRUE(k.saves_asked.empty());
}

// Demonstrations on the in-memory disc.
struct Demos : Kit {
    // Defines the script global that names the demonstrations, so it belongs before the manager is
    // asked for them.
    void names(std::vector<Value> list) { rt->vm().root->define("DemonstrationFiles", Value::array(std::move(list))); }
    Value manager_of(const char* mode) { return manager({Value::string(mode)}); }
};

TEST(DemoList, TheSubModeListsNothingButHasThePlayListMembers) {
    Demos k;
    // The demonstration is on the disc and named in the list, so the count of 0 comes from the
    // mode and not from a lack of files.
    k.kit.files.add("replay/d1/d1", pattern(2048, 1));
    k.names({Value::string("d1")});
    const Value m = k.manager_of("MODE_DEMONSTRATION_SUB");
    EXPECT_EQ(k.get(m, "count").integer, 0);
    EXPECT_EQ(k.call(m, "isNoFile").integer, 1);
    EXPECT_EQ(k.call(m, "getFile", {Value::of_int(0)}).kind, Kind::nil);
    EXPECT_EQ(k.text(m, "autoloadPlayListResult"), "FILE_NOT_FOUND");
    EXPECT_EQ(k.text(k.member(m, "autoloadPlayList"), "objectName"), "FileReplayList");
}

TEST(DemoList, SizesTitlesAndIndexes) {
    Demos k;
    // Rounded up to KB these are 20, 1, 33 and 1. With 3 more for the six folder entries they make
    // 58, the same as the full folder among the saved replays.
    const std::pair<const char*, std::size_t> full[] = {
        {"replay/d0/d0", 20000}, {"replay/d0/icon.sys", 964}, {"replay/d0/icon0.ico", 33688}, {"replay/d0/thumbnail", 256}};
    for (const auto& [path, size] : full) k.kit.files.add(path, pattern(size, 3));
    k.kit.files.add("replay/d1/d1", pattern(2048, 1));
    k.kit.files.add("replay/d3/d3", pattern(64, 1));
    k.kit.files.add("replay/d3/icon0.ico", icon_file(0x7C00));
    // Bad names keep their places: an absent file, a name with a path in it and a number each
    // still take an index, so the numbering in the titles follows the list as given.
    k.names({Value::string("d0"), Value::string("d1"), Value::string("gone"), Value::string("d3"),
             Value::string("../d1"), Value::of_int(5)});
    const Value m = k.manager_of("MODE_DEMONSTRATION");
    EXPECT_EQ(k.get(m, "count").integer, 6);
    EXPECT_EQ(k.call(m, "isNoFile").integer, 0);
    EXPECT_EQ(k.call(m, "getNewFile").kind, Kind::nil);
    // -1 stands for a demonstration that cannot be read. The fourth is 1 KB of data, 33 for the
    // 32808-byte icon and 2 for four folder entries, and the second is 2 + 2.
    const std::int32_t kb[] = {58, 4, -1, 1 + 33 + 1 + 1, -1, -1};
    for (std::int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Value d = k.call(m, "getFile", {Value::of_int(i)});
        EXPECT_EQ(k.get(d, "size").integer, kb[i]);
        EXPECT_EQ(k.call(d, "isInfoValid").integer, 0) << "no program tables";
        EXPECT_EQ(k.call(d, "load").to_string(), "INVALID_FILE");
        // Demonstrations lie on the disc and cannot be removed; "writeInfo" still answers OK
        // below, although there is nothing to write to.
        EXPECT_EQ(k.call(d, "remove").to_string(), "DEVICE_ERROR");
        EXPECT_EQ(k.call(d, "writeInfo").to_string(), "OK");
        EXPECT_EQ(k.text(d, "date"), "--/--/--");
        EXPECT_EQ(k.text(d, "objectName"), "FileReplayFull");
    }
    EXPECT_EQ(k.kit.files.reads("replay/../d1/../d1"), 0) << "a name that is no plain name is read nowhere";
    // A demonstration's picture is kept under its path on the disc, without the "replay:" prefix
    // of saved replays.
    EXPECT_EQ(k.call(k.call(m, "getFile", {Value::of_int(3)}), "getIconTexture").to_string(), "replay/d3/icon0.ico");
    EXPECT_TRUE(k.state().kept_pictures.contains("replay/d3/icon0.ico"));
    EXPECT_EQ(k.call(k.call(m, "getFile", {Value::of_int(0)}), "getIconTexture").kind, Kind::nil);
    // The title is made from the truncated index with three digits, so even the absent file at
    // index 2 has one.
    EXPECT_EQ(k.text(k.call(m, "getFile", {menu::args::of_float(2.7f)}), "title"), "DEMO_002");
    EXPECT_EQ(k.text(k.call(m, "getFile", {menu::args::of_float(-0.5f)}), "title"), "DEMO_000");
    EXPECT_EQ(k.call(m, "getFile", {Value::of_int(6)}).kind, Kind::nil);
    EXPECT_EQ(k.call(m, "getFile", {Value::string("0")}).kind, Kind::nil);
    EXPECT_NE(k.call(m, "getFile", {Value::of_int(1)}).heap, k.call(m, "getFile", {Value::of_int(1)}).heap);
}

TEST(DemoList, NamesThatAreNoListGiveAnEmptyList) {
    for (const Value& names : {Value(), Value::of_int(3), Value::string("d1")}) {
        // A new kit for each value, because the global defined for one case would otherwise still
        // stand in the next.
        Demos k;
        // The nil case leaves the global undefined altogether, so a missing name is covered too.
        if (names.kind != Kind::nil) k.rt->vm().root->define("DemonstrationFiles", names);
        const Value m = k.manager_of("MODE_DEMONSTRATION");
        EXPECT_EQ(k.get(m, "count").integer, 0);
        EXPECT_EQ(k.call(m, "isNoFile").integer, 1);
    }
    Demos many;
    // Far more than the 400 a play list can hold: that limit does not apply here, and names
    // without files are still counted.
    std::vector<Value> list(10000, Value::string("none"));
    many.names(list);
    EXPECT_EQ(many.get(many.manager_of("MODE_DEMONSTRATION"), "count").integer, 10000);
}

// A recording under made-up cipher tables, scrambled as the disc keeps it.
Bytes demo_file(std::uint32_t seed, std::int64_t course, std::int32_t run_ms) {
    Bytes body = plain_race_body();
    // The course code takes the 8 bytes from 184 and the run time the 4 bytes from 192, directly
    // after it. Both are copied in the host's byte order.
    std::memcpy(body.data() + 184, &course, 8);
    std::memcpy(body.data() + 192, &run_ms, 4);
    const Bytes container = demonstration_container(body, cipher_tables_of(seed), 0x3F);
    // The scrambling is the outer layer, put over the finished container; a reader has to undo it
    // before the cipher.
    return save::scramble(container, 0, 5, save::kReplayFile);
}

TEST(DemoList, ARecordWithoutEntrantsKeepsItsCourseAndLoads) {
    Demos k;
    menu::Database& database = *k.natives->database;
    // Fetched before its program is replaced, so the made-up program below is put into a database
    // that is already set up.
    database.get(k.natives->config);
    database.program = cipher_program(11);
    // The seed 11 and the value 0x3F have to match those used in demo_file, or the recording does
    // not decode and the checks below fail.
    teach_cipher(database.program, 11, 0x3F);
    const std::int64_t course = k.natives->codes().code_of(34, "c_dirt");
    k.kit.files.add("replay/rec/rec", demo_file(11, course, 75000));
    k.names({Value::string("rec")});
    const Value m = k.manager_of("MODE_DEMONSTRATION");
    const Value d = k.call(m, "getFile", {Value::of_int(0)});
    ASSERT_EQ(k.call(d, "isInfoValid").integer, 1);
    // The course comes from the decoded record, so it is known although no entrant gives a car
    // name.
    EXPECT_EQ(k.text(d, "courseName"), "c_dirt");
    EXPECT_EQ(k.text(d, "carName"), "");
    EXPECT_EQ(k.text(d, "time"), menu::time_text(75000));
    EXPECT_EQ(k.text(d, "title"), "DEMO_000");
    EXPECT_EQ(k.call(d, "load").to_string(), "OK");
    // The request holds the path on the disc and not a path in the saves folder.
    EXPECT_EQ(k.state().request_text, "replay/rec/rec");
}

} // namespace
} // namespace kelv::test
