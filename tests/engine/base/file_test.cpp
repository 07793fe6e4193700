/*
 * Exercises reads through torv::Reader and torv::File, and the host file functions, against real
 * files in a temporary folder. RecordingReader stands in for a source in memory, so the range
 * check can be seen apart from any file. The HostFile fixture gives its tests a folder and a
 * helper that fills it, and results are then compared with independent reads of the disk. The
 * write tests share one pattern: make a write fail or race, then check the old bytes, the folder
 * listing and the reported error. Tests that change process limits or user ids do so in a child
 * process, because those changes would outlast the test.
 */
#include "engine/base/file.h"

#include "engine/base/ini.h"
#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/format_error.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using kelv::test::error_of;
using kelv::test::TempDir;

namespace {

// Deterministic filler in which the i / 251 term shifts the sequence, so it does not simply repeat
// every 256 bytes: byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1. A read from the wrong
// offset therefore tends to show up as a mismatch. A shorter pattern is a prefix of a longer one,
// which the shrinking file test relies on.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// A reader over memory that records what reached its virtual read_at.
class RecordingReader : public torv::Reader {
public:
    explicit RecordingReader(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    const std::string& path() const override { return name_; }
    using Reader::read_at;
    // Copies with no range check of its own, so a bad range must be stopped by the vector overload
    // before it gets here. The using declaration above is needed because this override would
    // otherwise hide that overload.
    void read_at(std::uint64_t offset, void* buffer, std::size_t count) override {
        ++calls;
        last_buffer = buffer;
        if (count) std::memcpy(buffer, bytes_.data() + offset, count);
    }
    int calls = 0;
    // Starts non-null, so a null seen later must have been passed in by a call.
    void* last_buffer = reinterpret_cast<void*>(1);

private:
    std::string bytes_;
    std::string name_ = "memory:test";
};

} // namespace

TEST(Reader, VectorReadChecksTheRangeFirst) {
    RecordingReader reader("0123456789");
    // Offset 10 with count 0 is the allowed edge, while offset 11 fails even for count 0. The last
    // two rows overflow: with 64-bit values, max + 2 and 2 + max both wrap to 1, so a check
    // written as offset + count <= size would wrongly accept them.
    struct Case {
        std::uint64_t offset;
        std::size_t count;
        const char* result; // null: read past end
    } cases[] = {
        {0, 10, "0123456789"},
        {3, 7, "3456789"},
        {10, 0, ""},
        {10, 1, nullptr},
        {11, 0, nullptr},
        {3, 8, nullptr},
        {std::numeric_limits<std::uint64_t>::max(), 2, nullptr},
        {2, std::numeric_limits<std::size_t>::max(), nullptr},
    };
    for (const auto& c : cases) {
        int before = reader.calls;
        if (c.result) {
            auto bytes = reader.read_at(c.offset, c.count);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.result);
            // Exactly one call per good read: the range is fetched in one piece.
            EXPECT_EQ(reader.calls, before + 1);
        } else {
            EXPECT_EQ(error_of([&] { reader.read_at(c.offset, c.count); }), "read past end of memory:test")
                << c.offset << "+" << c.count;
            // An unchanged counter shows that the bad range was refused before the source was
            // touched.
            EXPECT_EQ(reader.calls, before);
        }
    }
    // A count of 0 still reaches the source, with no buffer.
    reader.read_at(4, 0);
    EXPECT_EQ(reader.last_buffer, nullptr);
}

class HostFile : public ::testing::Test {
protected:
    // Returns the full path as a string. Some names hold a folder, such as "sub/inner", so this
    // depends on write_file creating missing parents.
    std::string file(const std::string& name, const std::string& bytes) {
        auto path = dir / name;
        kelv::test::write_file(path, bytes);
        return path.string();
    }
    // GoogleTest builds a new fixture object for each test, so files from one test are not seen by
    // another.
    TempDir dir;
};

TEST_F(HostFile, ReadsAtOffsets) {
    std::string bytes = pattern(100000);
    std::string path = file("data.bin", bytes);
    auto f = torv::File::open(path);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->size(), bytes.size());
    EXPECT_EQ(f->path(), path);
    // Includes the first byte and the last one, 99999, of the 100000 byte file.
    for (std::uint64_t offset : {0ull, 1ull, 4095ull, 65536ull, 99999ull}) {
        auto got = f->read_at(offset, 1);
        EXPECT_EQ(got[0], static_cast<std::uint8_t>(bytes[offset]));
    }
    std::vector<std::uint8_t> all(bytes.size());
    f->read_at(0, all.data(), all.size());
    EXPECT_EQ(std::string(all.begin(), all.end()), bytes);
}

TEST_F(HostFile, RangeErrorsNameThePathAndLeaveTheFileUsable) {
    std::string path = file("ten.bin", "0123456789");
    auto f = torv::File::open(path);
    ASSERT_TRUE(f);
    char buffer[16];
    EXPECT_NO_THROW(f->read_at(10, buffer, 0));
    EXPECT_EQ(error_of([&] { f->read_at(10, buffer, 1); }), "read past end of " + path);
    EXPECT_EQ(error_of([&] { f->read_at(11, buffer, 0); }), "read past end of " + path);
    EXPECT_EQ(error_of([&] { f->read_at(std::numeric_limits<std::uint64_t>::max(), buffer, 1); }), "read past end of " + path);
    // Ends exactly at byte 10, and shows that the refused reads above did not spoil the open file.
    f->read_at(8, buffer, 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
}

TEST_F(HostFile, FileThatShrinksGivesShortRead) {
    std::string path = file("shrink.bin", pattern(8192));
    auto f = torv::File::open(path);
    ASSERT_TRUE(f);
    // The file shrinks after open, and the range check still goes by the 8192 bytes seen then: 50
    // + 4096 = 4146 passes it. The read itself then finds only 50 bytes, hence "short read" and
    // not "read past end".
    std::filesystem::resize_file(path, 100);
    std::vector<std::uint8_t> buffer(4096, 0xEE);
    EXPECT_EQ(error_of([&] { f->read_at(50, buffer.data(), buffer.size()); }), "short read in " + path);
    // Here the offset itself lies beyond the new end, so there is not a single byte to get.
    EXPECT_EQ(error_of([&] { f->read_at(200, buffer.data(), 10); }), "short read in " + path);
    // Still open and usable for what is left.
    auto head = f->read_at(0, 100);
    EXPECT_EQ(std::string(head.begin(), head.end()), pattern(100));
}

// Eight threads share one File with no lock in the test. If read_at went through a shared file
// position, one thread could move it between another's seek and read, and the chunks would not
// match.
TEST_F(HostFile, ConcurrentReadsEachGetTheirOwnRange) {
    std::string bytes = pattern(1 << 20);
    auto f = torv::File::open(file("shared.bin", bytes));
    ASSERT_TRUE(f);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            std::vector<std::uint8_t> chunk(997);
            for (int i = 0; i < 300; ++i) {
                // The modulo keeps offset + 997 inside the file. An out of range read would throw,
                // and an exception leaving a thread function ends the whole process.
                std::uint64_t offset = (static_cast<std::uint64_t>(t) * 104729 + static_cast<std::uint64_t>(i) * 3571) % (bytes.size() - chunk.size());
                f->read_at(offset, chunk.data(), chunk.size());
                if (std::memcmp(chunk.data(), bytes.data() + offset, chunk.size()) != 0) ++wrong;
            }
        });
    }
    // Joining first makes the count final and keeps the captured locals alive while threads use
    // them.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(HostFile, OpenFailsForMissingFile) {
    EXPECT_EQ(torv::File::open((dir / "missing.bin").string()), nullptr);
}

TEST_F(HostFile, WholeFileReadAndWrite) {
    EXPECT_EQ(torv::read_host_file((dir / "missing").string()), std::nullopt);

    // An empty file gives an empty vector, which callers can tell from the nullopt of a missing
    // one.
    auto empty = torv::read_host_file(file("empty", ""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // The explicit length 6 is needed: without it the string would stop at the NUL, after "a". The
    // NUL, CR LF and 0xFF bytes would reveal any text conversion.
    std::string bytes = std::string("a\0b\r\n\xff", 6) + pattern(70000);
    auto read = torv::read_host_file(file("bin", bytes));
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), bytes);

    std::string out = (dir / "out.bin").string();
    std::vector<std::uint8_t> first(1000, 0x11), second{1, 2, 3};
    EXPECT_TRUE(torv::write_host_file(out, first));
    EXPECT_TRUE(torv::write_host_file(out, second)); // replaces, not appends
    EXPECT_EQ(kelv::test::read_file(out), std::string("\1\2\3"));
    // Writing no bytes is a success that leaves an empty file.
    EXPECT_TRUE(torv::write_host_file(out, {}));
    EXPECT_EQ(kelv::test::read_file(out), "");

    // Missing parent folders are not created by a write, and a folder is not a valid target.
    EXPECT_FALSE(torv::write_host_file((dir / "no" / "such" / "x").string(), second));
    EXPECT_FALSE(torv::write_host_file(dir.path().string(), second));
}

TEST_F(HostFile, FileStartReadsAtMostTheLimit) {
    const std::string bytes = std::string("a\0b", 3) + pattern(200000);
    const std::string path = file("start.bin", bytes);
    // The limit is an upper bound, not a demand: the file has 200003 bytes, and larger limits
    // return just those. SIZE_MAX also rules out reserving the limit up front, since no vector can
    // be that large.
    const struct {
        std::size_t limit;
        std::size_t expect;
    } cases[] = {{0, 0}, {1, 1}, {65535, 65535}, {65536, 65536}, {65537, 65537},
                 {bytes.size(), bytes.size()}, {bytes.size() + 1, bytes.size()}, {SIZE_MAX, bytes.size()}};
    for (const auto& c : cases) {
        const auto read = torv::read_host_file_start(path, c.limit);
        ASSERT_TRUE(read) << c.limit;
        EXPECT_EQ(std::string(read->begin(), read->end()), bytes.substr(0, c.expect)) << c.limit;
    }
    const auto empty = torv::read_host_file_start(file("empty", ""), 10);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(torv::read_host_file_start((dir / "missing").string(), 10), std::nullopt);
    // A folder gives nullopt, not an empty result.
    EXPECT_EQ(torv::read_host_file_start(dir.path().string(), 10), std::nullopt);
    // Devices read like files.
    EXPECT_EQ(torv::read_host_file_start("/dev/null", 10), std::vector<std::uint8_t>());
    // This device has no end, so only the limit stops the read.
    EXPECT_EQ(torv::read_host_file_start("/dev/zero", 5), std::vector<std::uint8_t>(5, 0));
}

TEST_F(HostFile, PathQueries) {
    std::string f = file("file.txt", "abc");
    std::string d = (dir / "folder").string();
    std::filesystem::create_directory(d);
    std::string missing = (dir / "missing").string();

    // A folder exists but reports no mtime, so a missing mtime does not prove that the path is
    // missing.
    struct Case {
        std::string path;
        bool exists, is_dir, has_mtime;
    } cases[] = {
        {f, true, false, true},
        {d, true, true, false},
        {missing, false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(torv::host_path_exists(c.path), c.exists) << c.path;
        EXPECT_EQ(torv::host_is_directory(c.path), c.is_dir) << c.path;
        EXPECT_EQ(torv::host_file_mtime(c.path).has_value(), c.has_mtime) << c.path;
    }
}

// The third row tells truncation from rounding down: tv_sec -2 plus half a second is -1.5 s, which
// must give -1, whereas returning tv_sec alone would give -2.
TEST_F(HostFile, MtimeIsWholeSecondsTruncatedTowardZero) {
    std::string path = file("timed", "x");
    struct Case {
        timespec time;
        std::int64_t seconds;
    } cases[] = {
        {{1700000000, 999999999}, 1700000000},
        {{0, 500000000}, 0},
        {{-2, 500000000}, -1}, // -1.5 s
    };
    for (const auto& c : cases) {
        timespec times[2] = {c.time, c.time};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        // The time is read back because a file system may store coarser or narrower times. Such a
        // row is skipped, as it would test the file system and not the function.
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        if (st.st_mtim.tv_sec != c.time.tv_sec || st.st_mtim.tv_nsec != c.time.tv_nsec) continue; // not kept by this file system
        EXPECT_EQ(torv::host_file_mtime(path), c.seconds) << c.time.tv_sec << "." << c.time.tv_nsec;
    }
}

TEST_F(HostFile, DirEntriesAreSortedByBytes) {
    // "sub/inner" makes a folder with content; inner must not be listed, since only direct entries
    // count.
    for (const char* name : {"b", "sub/inner", "B", "ab", "a.txt", "a", "\xC3\xA9", "Z"}) file(name, std::string(3, 'x'));
    file("big", pattern(5000));
    // A link to nothing cannot be examined and is left out.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    timespec times[2] = {{1600000000, 700000000}, {1600000000, 700000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "big").c_str(), times, 0), 0);

    // Byte order puts capitals before small letters, and "a.txt" before "ab" because '.' (0x2E) is
    // below 'b' (0x62). The name starting with 0xC3 comes last only if bytes compare as unsigned.
    std::vector<std::string> expected{"B", "Z", "a", "a.txt", "ab", "b", "big", "sub", "\xC3\xA9"};
    // A trailing slash on the folder must make no difference.
    for (std::string folder : {dir.path().string(), dir.path().string() + "/"}) {
        auto entries = torv::host_dir_entries(folder);
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.name);
        EXPECT_EQ(names, expected) << folder;
        for (const auto& e : entries) {
            EXPECT_EQ(e.is_directory, e.name == "sub") << e.name;
            if (e.name == "big") {
                EXPECT_EQ(e.size, 5000u);
                // The 0.7 s set above is dropped, as in host_file_mtime.
                EXPECT_EQ(e.mtime, 1600000000);
            } else if (!e.is_directory) {
                EXPECT_EQ(e.size, 3u) << e.name;
            }
        }
    }
    // A missing folder and a path to a plain file both give an empty list, so the result alone
    // does not tell them from an empty folder.
    EXPECT_TRUE(torv::host_dir_entries((dir / "missing").string()).empty());
    EXPECT_TRUE(torv::host_dir_entries((dir / "b").string()).empty());
}

TEST_F(HostFile, FolderAndFileOperations) {
    std::string deep = (dir / "x" / "y" / "z").string();
    // Creates x and x/y on the way to z.
    EXPECT_TRUE(torv::host_make_dir(deep));
    EXPECT_TRUE(torv::host_is_directory(deep));
    EXPECT_TRUE(torv::host_make_dir(deep)); // already there

    std::string a = file("x/a.txt", "alpha");
    std::string copy = (dir / "x" / "y" / "copy.txt").string();
    EXPECT_TRUE(torv::host_copy_file(a, copy));
    EXPECT_EQ(kelv::test::read_file(copy), "alpha");
    // The source is missing, so the copy fails although the target already exists.
    EXPECT_FALSE(torv::host_copy_file((dir / "missing").string(), copy));

    std::string moved = (dir / "moved.txt").string();
    EXPECT_TRUE(torv::host_rename(a, moved));
    EXPECT_FALSE(torv::host_path_exists(a));
    EXPECT_EQ(kelv::test::read_file(moved), "alpha");
    // The first rename took the source away, so repeating it has nothing to move.
    EXPECT_FALSE(torv::host_rename(a, moved));

    EXPECT_FALSE(torv::host_remove((dir / "x").string())); // not empty
    EXPECT_TRUE(torv::host_remove(moved));
    // Removes z only: its parent y stays, still holding copy.txt.
    EXPECT_TRUE(torv::host_remove(deep));
    EXPECT_FALSE(torv::host_path_exists(deep));
    EXPECT_TRUE(torv::host_path_exists((dir / "x" / "y").string()));
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so sorting is what makes the lists comparable.
    // Hidden names are listed too, so a leftover helper file would show up.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

const std::string kOldConfig = "[video]\nwidth = 1280\nheight = 720\n";

// A config.ini of about `size` bytes: many sections of several keys.
torv::IniDocument large_config(std::size_t size) {
    torv::IniDocument doc;
    // Length is measured on the serialized text, so the result is at least `size`. Eight keys
    // share a section: i = 17 gives key17 in section2.
    for (int i = 0; doc.serialize().size() < size; ++i)
        doc.set("section" + std::to_string(i / 8), "key" + std::to_string(i), std::string(40, 'v'));
    return doc;
}

TEST_F(HostFile, WriteOverTheFileSizeLimitKeepsTheOldConfigWhole) {
    const std::string path = file("config.ini", kOldConfig);
    const torv::IniDocument doc = large_config(64 * 1024);
    // Guards the premise: a document below the limit would save without error and prove nothing.
    ASSERT_GT(doc.serialize().size(), 16u * 1024);
    // The signal setting and the lowered hard limit belong to the process, and an unprivileged
    // process cannot raise a hard limit again. The child takes both with it when it ends.
    kelv::test::in_child([&] {
        kelv::test::LogCapture log;
        // Past the limit a write fails with EFBIG instead of the signal ending the process.
        ASSERT_NE(std::signal(SIGXFSZ, SIG_IGN), SIG_ERR);
        const rlimit limit{16 * 1024, 16 * 1024};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_FALSE(doc.save(path));
        EXPECT_EQ(kelv::test::read_file(path), kOldConfig);
        // The listing shows that no partly written helper file stays behind.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.ini"});
        EXPECT_EQ(log.count("Cannot write " + path + ": " + std::generic_category().message(EFBIG)), 1u);
    });
    // Without the limit the same document replaces the file whole.
    ASSERT_TRUE(doc.save(path));
    EXPECT_EQ(kelv::test::read_file(path), doc.serialize());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.ini"});
}

TEST_F(HostFile, WriteIntoAReadOnlyFolderKeepsTheOldFile) {
    const std::filesystem::path folder = dir / "settings";
    const std::string path = file("settings/config.ini", kOldConfig);
    kelv::test::in_child([&] {
        // Root writes into any folder: the child gives up root first, so the mode holds.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        if (geteuid() == 0) {
            // The group goes first: once setuid has given up root, the process may no longer
            // change its group.
            ASSERT_EQ(setgid(65534), 0);
            ASSERT_EQ(setuid(65534), 0);
        }
        kelv::test::LogCapture log;
        torv::HostWriteError error;
        EXPECT_FALSE(torv::write_host_file(path, bytes_of("[video]\nwidth = 640\n"), &error));
        // False because the failure came while creating the file beside the target, before any
        // attempt to replace it.
        EXPECT_FALSE(error.replacing);
        EXPECT_EQ(error.reason, "cannot create a file beside it: " + std::generic_category().message(EACCES));
        EXPECT_EQ(kelv::test::read_file(path), kOldConfig);
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"config.ini"});
        EXPECT_EQ(log.count("Cannot write " + path + ": " + error.reason), 1u);
    });
    // The child's chmod acted on the shared file system, so write permission is restored here;
    // otherwise a user other than root could not delete the folder's content at cleanup.
    chmod(folder.c_str(), 0755);
}

struct FailedWriteCase {
    const char* note;
    std::string target; // below the test folder
    // The stage expected to fail: false for creating the file beside the target, true for putting
    // it in the target's place.
    bool replacing;
    int code;
};

class HostFileFailedWrite : public testing::TestWithParam<FailedWriteCase> {};

TEST_P(HostFileFailedWrite, LeavesTheFolderAsItWas) {
    const FailedWriteCase& c = GetParam();
    TempDir dir;
    kelv::test::write_file(dir / "plain", "a file");
    kelv::test::write_file(dir / "folder" / "inside", "kept");
    // Taken before the write, so any helper file left by the failure makes the later listing
    // differ.
    const std::vector<std::string> before = names_in(dir.path());
    kelv::test::LogCapture log;
    torv::HostWriteError error;
    const std::string path = (dir / c.target).string();
    EXPECT_FALSE(torv::write_host_file(path, bytes_of(pattern(5000)), &error));
    EXPECT_EQ(error.replacing, c.replacing);
    // Only failures of the first stage carry the prefix; a failed replacement reports the bare
    // system message.
    EXPECT_EQ(error.reason, (c.replacing ? "" : "cannot create a file beside it: ") + std::generic_category().message(c.code));
    EXPECT_EQ(log.count("Cannot write " + path + ": " + error.reason), 1u);
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_EQ(names_in(dir / "folder"), std::vector<std::string>{"inside"});
    EXPECT_EQ(kelv::test::read_file(dir / "plain"), "a file");
}

// In the first two cases no file can be created beside the target. In the third the parent folder
// is fine and the target itself cannot be replaced, so the error belongs to the later stage.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostFileFailedWrite,
    testing::Values(FailedWriteCase{"path through a file", "plain/config.ini", false, ENOTDIR},
                    FailedWriteCase{"missing folder", "none/config.ini", false, ENOENT},
                    FailedWriteCase{"target is a folder", "folder", true, EISDIR}),
    kelv::test::NoteName{});

TEST_F(HostFile, WriteReplacesTheFileWholeKeepingModeAndLinks) {
    const std::string path = file("config.ini", pattern(20000));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    EXPECT_TRUE(torv::write_host_file(path, bytes_of("short")));
    EXPECT_EQ(kelv::test::read_file(path), "short");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds, leaving the permissions set
    // above.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // Through a link the file it names is replaced and the link stays a link.
    const std::filesystem::path link = dir / "link.ini";
    // The link text is relative, so it resolves against the folder of the link, not the working
    // directory.
    std::filesystem::create_symlink("config.ini", link);
    EXPECT_TRUE(torv::write_host_file(link.string(), bytes_of("through the link")));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(kelv::test::read_file(path), "through the link");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"config.ini", "link.ini"}));

    // A device cannot be replaced by a file: it takes the bytes as before.
    EXPECT_TRUE(torv::write_host_file("/dev/null", bytes_of("gone")));
    ASSERT_EQ(stat("/dev/null", &info), 0);
    // Still a character device, so the write did not put a regular file in its place.
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(HostFile, ConcurrentWritesOfOneFileEachLeaveAWholeVersion) {
    const std::string path = (dir / "shared.bin").string();
    std::vector<std::string> versions;
    // Versions differ in first byte and in length, from 50001 bytes for 'a' to 53001 for 'd', so a
    // mixture of two writes equals none of them.
    for (int i = 0; i < 4; ++i) versions.push_back(std::string(1, static_cast<char>('a' + i)) + pattern(50000 + 1000 * i));
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (const std::string& v : versions)
        writers.emplace_back([&, v] {
            // Four threads write ten times each, and every write must succeed even while the
            // others replace the same path.
            for (int n = 0; n < 10; ++n)
                if (!torv::write_host_file(path, bytes_of(v))) ++failures;
        });
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string now = kelv::test::read_file(path);
    // Which writer finishes last is open, so any whole version is accepted.
    EXPECT_NE(std::find(versions.begin(), versions.end(), now), versions.end());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shared.bin"});
}
