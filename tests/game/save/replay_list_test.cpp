// The card's replay play list in a temporary card folder, with a disc reader over a map: the
// list file read by python3, the icon files written once, and every refusal.

#include "game/save/replay_list.h"
#include "game/save/save_icons.h"

#include "engine/base/bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using kelv::save::Result;

const std::string kPrefix = "BASLUS-21001";
const std::string kName = kPrefix + "LSTRPLAY";

// The bytes wrap at 256, and different seeds give different contents, so a file copied from the
// wrong source would not compare equal.
Bytes pattern(std::size_t n, int seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return b;
}

// Each test gets its own temporary folder and its own disc contents. The card folder inside it is
// not created here, so a first save has to make it.
struct Card {
    kelv::test::TempDir dir;
    std::map<std::string, Bytes> disc{{"icon/VX4_Playlist_replay.ico", pattern(700, 1)},
                                      {"icon/icon.sys", pattern(964, 2)}};
    fs::path path() const { return dir / "memorycard"; }
    // The save folder and the list file in it bear the same name.
    fs::path list_file() const { return path() / kName / kName; }
    // The reader captures this Card, so a list made here must not outlive it. It looks the file up
    // in the map at the time of the call, which lets a test change or clear the disc between
    // saves. A name that is not in the map gives no bytes.
    kelv::save::ReplayList list() const {
        return kelv::save::ReplayList(path().string(), [this](const std::string& file) -> std::optional<Bytes> {
            const auto it = disc.find(file);
            return it == disc.end() ? std::nullopt : std::optional<Bytes>(it->second);
        }, kPrefix);
    }
};

std::vector<std::uint64_t> keys(std::size_t n) {
    std::vector<std::uint64_t> k(n);
    // The multiplier is odd, so the keys differ from one another, and the first is
    // 0x4200000000000000. None is zero at the sizes used here, which the script's count of
    // non-zero leftover slots relies on.
    for (std::size_t i = 0; i < n; ++i) k[i] = 0x4200000000000000ull ^ (i * 0x9E3779B97F4A7C15ull);
    return k;
}

// python3 prints the count at 3,200, the number of non-zero slots after it, the length and a
// check of the keys against the file the test wrote.
const std::string kPythonList =
    "import struct,sys\n"
    "b=open(sys.argv[1],'rb').read(); want=open(sys.argv[2]).read().split()\n"
    "count=struct.unpack_from('<I',b,3200)[0]\n"
    "k=struct.unpack_from('<400Q',b,0)\n"
    "ok=[hex(x) for x in k[:count]]==want\n"
    "print(len(b),count,sum(1 for x in k[count:] if x),ok,b[3204:]==bytes(60))\n";

// Writes the wanted keys and the script beside the card folder, runs python3 on the list file and
// returns its one line of output. The caller must have checked that python3 is there and must have
// saved a list first.
std::string python_reads(const Card& card, const std::vector<std::uint64_t>& want) {
    std::string text;
    for (const std::uint64_t k : want) {
        char buf[32];
        // This gives lower-case hex with no leading zeros, the same form as Python's hex(), so the
        // script can compare the texts directly.
        std::snprintf(buf, sizeof buf, "0x%llx\n", static_cast<unsigned long long>(k));
        text += buf;
    }
    kelv::test::write_file(card.dir / "want", text);
    kelv::test::write_file(card.dir / "list.py", kPythonList);
    const auto out = kelv::test::command_output("python3 " + (card.dir / "list.py").string() + " " +
                                                card.list_file().string() + " " + (card.dir / "want").string());
    EXPECT_EQ(out.status, 0);
    return out.out;
}

TEST(ReplayList, AListKeepsItsFirst400KeysInOrder) {
    if (!kelv::test::require_program("python3")) return;
    Card card;
    const auto list = card.list();
    EXPECT_FALSE(list.exists());
    const std::vector<std::uint64_t> all = keys(450);
    ASSERT_EQ(list.save(all, "Replay list"), Result::OK);
    EXPECT_TRUE(list.exists());
    const std::vector<std::uint64_t> first(all.begin(), all.begin() + 400);
    // 450 keys went in: the file holds 400, no slot after the count is filled, the keys match and
    // the tail is zero.
    EXPECT_EQ(python_reads(card, first), "3264 400 0 True True\n");
    // Starting with other values shows that loading replaces the contents and does not append to
    // them.
    std::vector<std::uint64_t> back{1, 2, 3};
    ASSERT_EQ(list.load(back), Result::OK);
    EXPECT_EQ(back, first);
}

TEST(ReplayList, AnEmptyListSavesCountZeroAndLoadsNoKeys) {
    if (!kelv::test::require_program("python3")) return;
    Card card;
    // Three keys are saved first so that the empty save has old slots to clear; the third number
    // printed below would be 3 if they stayed.
    ASSERT_EQ(card.list().save(keys(3), "Replay list"), Result::OK);
    ASSERT_EQ(card.list().save({}, "Replay list"), Result::OK);
    EXPECT_EQ(python_reads(card, {}), "3264 0 0 True True\n");
    std::vector<std::uint64_t> back{7};
    EXPECT_EQ(card.list().load(back), Result::OK);
    EXPECT_TRUE(back.empty());
}

TEST(ReplayList, TheIconFilesAreWrittenOnceAndKeepTheFirstTitle) {
    Card card;
    ASSERT_EQ(card.list().save(keys(2), "First list"), Result::OK);
    const fs::path folder = card.path() / kName;
    EXPECT_EQ(kelv::test::read_bytes(folder / "icon0.ico"), card.disc.at("icon/VX4_Playlist_replay.ico"));
    const Bytes sys = kelv::test::read_bytes(folder / "icon.sys");
    EXPECT_EQ(sys.size(), 964u);
    EXPECT_EQ(kelv::save::read_icon_title(sys), "PISTARO 4First list");
    // The disc now offers a 300-byte icon, so a second copy would show as a changed size below.
    // The keys are still replaced by this save; just the icon files stay as they are.
    card.disc["icon/VX4_Playlist_replay.ico"] = pattern(300, 9);
    ASSERT_EQ(card.list().save(keys(5), "Second"), Result::OK);
    EXPECT_EQ(kelv::test::read_bytes(folder / "icon.sys"), sys);
    EXPECT_EQ(kelv::test::read_bytes(folder / "icon0.ico").size(), 700u);
    std::vector<std::uint64_t> back;
    ASSERT_EQ(card.list().load(back), Result::OK);
    EXPECT_EQ(back, keys(5));
    // Without a reader, or with a disc that lacks the files, only the list is written.
    Card bare;
    bare.disc.clear();
    ASSERT_EQ(bare.list().save(keys(1), "x"), Result::OK);
    // Here the reader itself is an empty function, which the save has to notice before calling it.
    ASSERT_EQ(kelv::save::ReplayList((bare.dir / "other").string(), {}, kPrefix).save(keys(1), "x"), Result::OK);
    for (const fs::path& dir : {bare.path() / kName, bare.dir / "other" / kName}) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{kName}) << dir;
    }
}

TEST(ReplayList, LoadAnswersEachFailure) {
    Card card;
    std::vector<std::uint64_t> back{9};
    // An empty card path counts as no card, and the vector is emptied even though nothing could be
    // read.
    EXPECT_EQ(kelv::save::ReplayList("", {}, kPrefix).load(back), Result::NO_CARD);
    EXPECT_TRUE(back.empty());
    // The prefix becomes part of folder and file names, so one that climbs out of the card folder
    // is refused like a missing card.
    EXPECT_EQ(kelv::save::ReplayList(card.path().string(), {}, "../up").load(back), Result::NO_CARD);
    EXPECT_EQ(card.list().load(back), Result::FILE_NOT_FOUND);
    fs::create_directories(card.list_file());
    EXPECT_FALSE(card.list().exists()) << "a folder in the list file's place";
    EXPECT_EQ(card.list().load(back), Result::FILE_NOT_FOUND);
    // The folder has to go before the loop below can write a file under the same name.
    fs::remove(card.list_file());

    const auto put_count = [](Bytes& b, std::uint32_t count) {
        torv::put_le32_at(b, 3200, count);
    };
    // One byte short of the end of the count, which takes bytes 3,200 to 3,203.
    Bytes short_list(3203, 0);
    Bytes count_401(3264, 0), count_max(3264, 0), count_400(3204, 0);
    put_count(count_401, 401);
    put_count(count_max, 0xFFFFFFFFu);
    put_count(count_400, 400);
    // The other 399 slots stay zero and still count as keys, so the list loads with its full 400.
    count_400[0] = 5;
    for (const Bytes& bad : {short_list, count_401, count_max, Bytes{}}) {
        kelv::test::write_file(card.list_file(), std::string(bad.begin(), bad.end()));
        // Filled again for each case, so that the emptiness checked below comes from this load and
        // not from the one before.
        back = {1};
        EXPECT_EQ(card.list().load(back), Result::INVALID_FILE) << bad.size();
        EXPECT_TRUE(back.empty());
    }
    // 3,204 bytes are enough; a longer file is read only as far as the list goes.
    kelv::test::write_file(card.list_file(), std::string(count_400.begin(), count_400.end()));
    ASSERT_EQ(card.list().load(back), Result::OK);
    ASSERT_EQ(back.size(), 400u);
    EXPECT_EQ(back[0], 5u);
    Bytes longer = count_400;
    longer.resize(1 << 20, 0xEE);
    kelv::test::write_file(card.list_file(), std::string(longer.begin(), longer.end()));
    ASSERT_EQ(card.list().load(back), Result::OK);
    EXPECT_EQ(back.size(), 400u);
}

TEST(ReplayList, SaveAndRemoveRefuseWithoutCardAndReportDeviceErrors) {
    Card card;
    EXPECT_EQ(kelv::save::ReplayList("", {}, kPrefix).save(keys(1), "t"), Result::NO_CARD);
    EXPECT_EQ(kelv::save::ReplayList("", {}, kPrefix).remove(), Result::NO_CARD);
    for (const std::string prefix : {"", "..", "BASLUS-21001/../..", "x"}) {
        EXPECT_EQ(kelv::save::ReplayList(card.path().string(), {}, prefix).save(keys(1), "t"), Result::NO_CARD) << prefix;
        EXPECT_EQ(kelv::save::ReplayList(card.path().string(), {}, prefix).remove(), Result::NO_CARD) << prefix;
    }
    // Neither the refused saves nor the refused removals may have created the card folder.
    EXPECT_FALSE(fs::exists(card.path()));
    // A card that is a plain file.
    kelv::test::write_file(card.dir / "plain", "x");
    // No folder can be made beneath a plain file, so this is a device error and not a missing
    // card.
    EXPECT_EQ(kelv::save::ReplayList((card.dir / "plain").string(), {}, kPrefix).save(keys(1), "t"),
              Result::DEVICE_ERROR);
    // A folder in the list file's place: the write fails and the folder stays.
    fs::create_directories(card.list_file() / "inner");
    EXPECT_EQ(card.list().save(keys(1), "t"), Result::DEVICE_ERROR);
    EXPECT_TRUE(fs::is_directory(card.list_file() / "inner"));
    fs::remove_all(card.list_file());
    ASSERT_EQ(card.list().save(keys(4), "t"), Result::OK);
    std::vector<std::uint64_t> back;
    // Removing takes away the list's whole folder but leaves the card folder, where other saves
    // may live. Doing it again succeeds, since the wanted state is already reached.
    ASSERT_EQ(card.list().remove(), Result::OK);
    EXPECT_FALSE(fs::exists(card.path() / kName));
    EXPECT_TRUE(fs::is_directory(card.path()));
    EXPECT_EQ(card.list().remove(), Result::OK) << "nothing left to remove";
    EXPECT_EQ(card.list().load(back), Result::FILE_NOT_FOUND);
}

TEST(ReplayList, AFailedSaveKeepsTheSavedList) {
    kelv::test::TempDir dir;
    // The list file's path fits the system's limit, the replacing write's new file does not.
    const fs::path card = kelv::test::long_folder(dir, 4095 - 2 * (kName.size() + 1) - 2);
    const kelv::save::ReplayList list(card.string(), {}, kPrefix);
    fs::create_directories(card / kName);
    // A valid list with the single key 0x11, built by hand because a normal save cannot succeed at
    // this path length.
    const Bytes saved = [] {
        Bytes b(3264, 0);
        b[0] = 0x11;
        b[3200] = 1;
        return b;
    }();
    kelv::test::write_file(card / kName / kName, std::string(saved.begin(), saved.end()));
    EXPECT_EQ(list.save(keys(9), "t"), Result::DEVICE_ERROR);
    // The old bytes survive because the failure comes before the list file itself is touched.
    EXPECT_EQ(kelv::test::read_bytes(card / kName / kName), saved);
    std::vector<std::uint64_t> back;
    ASSERT_EQ(list.load(back), Result::OK);
    EXPECT_EQ(back, std::vector<std::uint64_t>{0x11});
}

} // namespace
