/*
 * Checks how a car picture supplied by a mod is found, decoded, scaled or refused. The fixture
 * stands in for both sources: a map plays the database, giving the name of a disc picture and a
 * PNG path, and a reader plays the disc; both note the names they are asked for. A test fills the
 * map, calls mod_car_picture, then compares pixels, the log or those notes. The expected averages
 * are worked out apart from the scaler under test, by a plain loop, by running sums or by a Python
 * script.
 */
#include "game/screens/mod_car_picture.h"

#include "engine/base/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace kelv::test {
namespace {

using torv::Tex1;

std::string bytes_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Packs red into the lowest byte and alpha into the highest, so pixel(1, 2, 3, 4) is 0x04030201.
// Nothing is masked: a channel above 255 would spill into the next one, so callers reduce their
// values first.
std::uint32_t pixel(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

// The 2 × 2 average of a picture of even size, as the replacement of a half-size picture.
std::vector<std::uint32_t> halved(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& p) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t y = 0; y < h / 2; ++y)
        for (std::uint32_t x = 0; x < w / 2; ++x) {
            std::uint32_t word = 0;
            for (int k = 0; k < 4; ++k) {
                std::uint32_t sum = 0;
                for (std::uint32_t dy = 0; dy < 2; ++dy)
                    for (std::uint32_t dx = 0; dx < 2; ++dx) sum += (p[(2 * y + dy) * w + 2 * x + dx] >> (8 * k)) & 0xFF;
                // The division drops the remainder: bytes 1, 2, 2 and 2 sum to 7 and give 1. The
                // scaler has to round the same way for the exact comparison to hold.
                word |= (sum / 4) << (8 * k);
            }
            out.push_back(word);
        }
    return out;
}

class ModCarPictures : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(mods.path() / "car" / "files");
        source.mods_folder = mods.path().string();
        // The lambda reads the fixture's map when it is called, so a test may add entries after
        // SetUp and they are found.
        source.lookup = [this](std::string_view name) -> std::optional<std::pair<std::string, std::string>> {
            // Noted before the search, so that a name without an entry counts as asked too.
            asked.emplace_back(name);
            if (const auto it = entries.find(std::string(name)); it != entries.end()) return it->second;
            return std::nullopt;
        };
    }

    // The disc's 256 × 128 picture behind "disc/car.img".
    PictureReader reader() {
        return [this](const std::string& name) -> std::optional<Tex1::Image> {
            read.push_back(name);
            if (name != "disc/car.img") return std::nullopt;
            return Tex1::Image{256, 128, std::vector<std::uint32_t>(256 * 128, 0xFF0000FFu)};
        };
    }

    std::string png_file(const std::string& name, std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& p) {
        const auto path = mods / ("car/files/" + name);
        write_file(path, bytes_text(torv::encode_png(w, h, p)));
        return path.string();
    }

    TempDir mods;
    TempDir outside;
    ModPictureSource source;
    // Picture name to a pair: the disc picture to borrow, then the path of the PNG. Either may be
    // empty, meaning there is none.
    std::map<std::string, std::pair<std::string, std::string>> entries;
    std::vector<std::string> asked, read;
};

TEST_F(ModCarPictures, NamesWithoutAPieceFolderNeverAskTheDatabase) {
    EXPECT_FALSE(mod_car_picture(source, "image/car_0001.img", reader()));
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(mod_car_picture(source, "piece/car_0001.img", reader()));
    EXPECT_EQ(asked, (std::vector<std::string>{"piece/car_0001.img"}));
}

TEST_F(ModCarPictures, APngReplacingADiscPictureIsAveragedToItsSize) {
    std::vector<std::uint32_t> p(512 * 256);
    // Red repeats after 256 columns, green follows the row, blue mixes both and alpha runs from
    // 255 down to 128, so swapped channels or axes would change the result.
    for (std::uint32_t y = 0; y < 256; ++y)
        for (std::uint32_t x = 0; x < 512; ++x) p[y * 512 + x] = pixel(x & 0xFF, y, (x * y) & 0xFF, 255 - (x & 0x7F));
    entries["piece/car_1.img"] = {"disc/car.img", png_file("car.png", 512, 256, p)};
    const auto out = mod_car_picture(source, "piece/car_1.img", reader());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, 256u);
    EXPECT_EQ(out->height, 128u);
    EXPECT_EQ(out->pixels, halved(512, 256, p));
}

TEST_F(ModCarPictures, WithoutADiscPictureThePngKeepsItsSize) {
    // These words have small red values and zero alpha. They must come back unchanged, so colour
    // under full transparency may not be cleared.
    const std::vector<std::uint32_t> p{1, 2, 3, 4, 5, 6};
    entries["piece/car_2.img"] = {"", png_file("own.png", 3, 2, p)};
    const auto out = mod_car_picture(source, "piece/car_2.img", reader());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, 3u);
    EXPECT_EQ(out->pixels, p);
}

TEST_F(ModCarPictures, EnlargingRepeatsEachColumn) {
    torv::PngImage image;
    image.width = 100;
    image.height = 1;
    for (std::uint32_t x = 0; x < 100; ++x) image.pixels.push_back(x);
    const Tex1::Image out = resized(image, 300, 1);
    ASSERT_EQ(out.pixels.size(), 300u);
    // Three columns share one source column: 0, 1 and 2 take column 0, and 299 takes column 99.
    for (std::uint32_t x = 0; x < 300; ++x) EXPECT_EQ(out.pixels[x], x / 3) << x;
    EXPECT_TRUE(resized(image, 0, 5).pixels.empty());
}

TEST_F(ModCarPictures, TallBlocksAverageEveryRow) {
    torv::PngImage tall;
    tall.width = 2;
    tall.height = 600; // more rows a block than the packed sums take
    // The reference sums are kept in 64 bits. Blue alone reaches 1200 × 255 = 306000, far past
    // what 16 bits hold.
    std::uint64_t sums[4] = {};
    for (std::uint32_t y = 0; y < 600; ++y)
        for (std::uint32_t x = 0; x < 2; ++x) {
            const std::uint32_t p = pixel(255 - y % 7, y % 256, 255, (x + y) % 200);
            tall.pixels.push_back(p);
            for (int k = 0; k < 4; ++k) sums[k] += (p >> (8 * k)) & 0xFF;
        }
    const Tex1::Image out = resized(tall, 1, 1);
    ASSERT_EQ(out.pixels.size(), 1u);
    // All 1200 pixels fall into one block, and the averages are cut to whole numbers: green sums
    // to 138216, and 138216 / 1200 = 115.18 gives 115.
    EXPECT_EQ(out.pixels[0], pixel(static_cast<std::uint32_t>(sums[0] / 1200), static_cast<std::uint32_t>(sums[1] / 1200),
                                   static_cast<std::uint32_t>(sums[2] / 1200), static_cast<std::uint32_t>(sums[3] / 1200)));
}

TEST_F(ModCarPictures, UnreadablePngsAreLoggedAndTheBorrowedPictureServes) {
    LogCapture log;
    write_file(mods / "car/files/bad.png", "not a png");
    const std::string bad = (mods / "car/files/bad.png").string();
    // With a disc picture named, a PNG that can't be decoded costs a log line and the 256 wide
    // disc picture is returned.
    entries["piece/car_3.img"] = {"disc/car.img", bad};
    const auto out = mod_car_picture(source, "piece/car_3.img", reader());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, 256u);
    EXPECT_TRUE(log.has("Mod car picture " + bad + ": PNG: bad signature"));
    entries["piece/car_4.img"] = {"", bad};
    EXPECT_FALSE(mod_car_picture(source, "piece/car_4.img", reader()));
}

TEST_F(ModCarPictures, AnEntryWithNeitherGivesNothing) {
    entries["piece/car_5.img"] = {"", ""};
    EXPECT_FALSE(mod_car_picture(source, "piece/car_5.img", reader()));
    EXPECT_TRUE(read.empty());
}

TEST_F(ModCarPictures, OnlyRegularFilesInsideTheModsFolderAreRead) {
    LogCapture log;
    const std::vector<std::uint32_t> p{0xFFFFFFFFu};
    // A valid 1 × 1 PNG, so the link to it is refused for where it leads and not for its content.
    write_file(outside / "far.png", bytes_text(torv::encode_png(1, 1, p)));
    std::filesystem::create_symlink(outside / "far.png", mods / "car/files/link.png");
    std::filesystem::create_directories(mods / "car/files/folder.png");
    // A plain open of a pipe for reading waits for a writer, and none exists here: code that
    // opened it before checking the kind of file would hang this test.
    ASSERT_EQ(::mkfifo((mods / "car/files/pipe.png").c_str(), 0600), 0);
    std::filesystem::path big = mods / "car/files/big.png";
    { std::ofstream(big.string()) << "x"; }
    // One byte past the limit, the smallest size that must be refused; growing the file this way
    // spares the test from building that much content.
    std::filesystem::resize_file(big, kMaxModPictureFile + 1);
    const std::vector<std::string> refused{(outside / "far.png").string(), (mods / "car/files/link.png").string(),
                                           (mods / "car/files/folder.png").string(), (mods / "car/files/pipe.png").string(),
                                           (mods / "car/files/../../../far.png").string(), big.string(), "/dev/zero",
                                           "relative.png"};
    for (std::size_t i = 0; i < refused.size(); ++i) {
        const std::string name = "piece/car_x" + std::to_string(i);
        // The disc name stays empty, so that a refusal shows as no picture and isn't covered by
        // the fallback.
        entries[name] = {"", refused[i]};
        EXPECT_FALSE(mod_car_picture(source, name, reader())) << refused[i];
        EXPECT_TRUE(log.has("Mod car picture " + refused[i] + ": not read")) << refused[i];
    }
}

TEST_F(ModCarPictures, OversizedPngsAreRefused) {
    LogCapture log;
    // One row of 2049 pixels, far fewer than in the 512 × 256 picture that loads, so it is the
    // length of the side that is refused.
    const std::vector<std::uint32_t> p(2049, 0xFF000000u);
    entries["piece/car_6.img"] = {"", png_file("wide.png", 2049, 1, p)};
    EXPECT_FALSE(mod_car_picture(source, "piece/car_6.img", reader()));
    EXPECT_TRUE(log.has("Mod car picture " + (mods / "car/files/wide.png").string() + ": PNG: bad size"));
}

TEST_F(ModCarPictures, AveragesAgreeWithPython) {
    if (!require_program("ffmpeg") || !require_program("python3")) return;
    const auto png = mods / "car/files/test.png";
    const auto raw = outside / "test.rgba";
    const auto expected = outside / "expected.rgba";
    ASSERT_EQ(run_command("ffmpeg -v error -y -f lavfi -i testsrc2=size=512x256 -frames:v 1 -pix_fmt rgba '" +
                          png.string() + "'"), 0);
    // ffmpeg decodes the PNG too, so the script gets plain RGBA bytes and the project's own
    // decoder has no part in the expected values.
    ASSERT_EQ(run_command("ffmpeg -v error -y -i '" + png.string() + "' -f rawvideo -pix_fmt rgba '" + raw.string() + "'"), 0);
    const std::string script = "import sys\n"
                               "d = open(sys.argv[1], 'rb').read()\n"
                               "w, h = 512, 256\n"
                               "out = bytearray()\n"
                               "for y in range(h // 2):\n"
                               "  for x in range(w // 2):\n"
                               "    for k in range(4):\n"
                               "      s = sum(d[((2*y+dy)*w + 2*x+dx)*4 + k] for dy in (0, 1) for dx in (0, 1))\n"
                               "      out.append(s // 4)\n"
                               "open(sys.argv[2], 'wb').write(out)\n";
    write_file(outside / "average.py", script);
    ASSERT_EQ(run_command("python3 '" + (outside / "average.py").string() + "' '" + raw.string() + "' '" +
                          expected.string() + "'"), 0);
    entries["piece/car_7.img"] = {"disc/car.img", png.string()};
    const auto out = mod_car_picture(source, "piece/car_7.img", reader());
    ASSERT_TRUE(out);
    const std::vector<std::uint8_t> want = read_bytes(expected);
    // 256 × 128 × 4 = 131072 bytes. The loop below indexes want by the picture's size, so a short
    // file must stop the test here.
    ASSERT_EQ(want.size(), out->pixels.size() * 4);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < out->pixels.size(); ++i)
        for (int k = 0; k < 4; ++k)
            differing += ((out->pixels[i] >> (8 * k)) & 0xFF) != want[i * 4 + static_cast<std::size_t>(k)];
    EXPECT_EQ(differing, 0u);
}

} // namespace
} // namespace kelv::test
