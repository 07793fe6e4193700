// The parts a disc file is walked in for texture packs: painted car bodies under their own
// names, the rest of the car file, and plain files whole.

#include "game/mods/texture_parts.h"

#include "tests/support/car_file_builder.h"

#include <gtest/gtest.h>

#include <map>

namespace kelv::settings {
namespace {

using test::car_file;
using test::model_set;
using test::paint_block;

using Parts = std::vector<std::pair<std::string, std::string>>;

std::span<const std::uint8_t> span_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Parts parts_of(const std::string& name, const std::string& bytes, std::map<std::string, std::string> others = {}) {
    Parts out;
    ReadFile read = [others](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        auto it = others.find(path);
        if (it == others.end()) return std::nullopt;
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    };
    detail::parts(name, span_of(bytes), read, [&](const std::string& part, std::span<const std::uint8_t> b) {
        out.emplace_back(part, std::string(b.begin(), b.end()));
    });
    return out;
}

constexpr int kBody = 2, kPaint = 3, kWheel = 4;

std::string painted(std::uint32_t size, std::uint32_t at, const std::string& patch) {
    std::string s = model_set(size, '.');
    s.replace(at, patch.size(), patch);
    return s;
}

TEST(TextureParts, InlinePaintsGivePaintedBodiesThenTheRest) {
    const std::string body = model_set(160, '.');
    const std::string paints = paint_block({{{130, "RED!"}}, {{130, "BLUE"}}});
    const std::string wheel = model_set(128, 'w');
    // body at 64, wheel after it, paints at the end: the body ends where the wheel starts.
    const std::uint32_t wheel_at = 64 + 160, paint_at = wheel_at + 128;
    const std::string file = car_file({{kBody, 64}, {kWheel, wheel_at}, {kPaint, paint_at}}, body + wheel + paints);
    EXPECT_EQ(parts_of("car/xyz", file), (Parts{{"car/xyz/paint00", painted(160, 130, "RED!")},
                                                {"car/xyz/paint01", painted(160, 130, "BLUE")},
                                                {"car/xyz", file.substr(0, 64)},
                                                {"car/xyz", file.substr(wheel_at)}}));
}

TEST(TextureParts, CompanionPaintFileServesWithoutAPaintOffset) {
    const std::string file = car_file({{kBody, 64}}, model_set(140, '.'));
    const std::string pat = paint_block({{{128, "GRN"}}});
    EXPECT_EQ(parts_of("car/abc", file, {{"car/abc.pat", pat}}),
              (Parts{{"car/abc/paint00", painted(140, 128, "GRN")}, {"car/abc", file.substr(0, 64)}}));
}

TEST(TextureParts, PaintFailingOnTheBodyAloneIsRetriedOnTheRestThenSkipped) {
    // The body part is cut short by the wheel offset inside its declared size: the first try
    // cannot read the set; the second reads it from the rest of the file and reports the
    // body's length of it. Paint 1 points past the set and is skipped.
    const std::string set = model_set(200, '.');
    const std::string paints = paint_block({{{150, "OK"}}, {{199, "XX"}}});
    const std::uint32_t wheel_at = 64 + 180, paint_at = 64 + 200;
    std::string tail = set + paints + std::string(128, '\0');
    tail.replace(180, 4, "MDLS"); // a wheel set starts inside the body's declared bytes
    tail.replace(180 + 16, 4, std::string("\x80\0\0\0", 4));
    const std::string file = car_file({{kBody, 64}, {kWheel, wheel_at}, {kPaint, paint_at}}, tail);
    std::string want = file.substr(64, 200);
    want.replace(150, 2, "OK");
    EXPECT_EQ(parts_of("car/r", file), (Parts{{"car/r/paint00", want.substr(0, 180)},
                                              {"car/r", file.substr(0, 64)},
                                              {"car/r", file.substr(wheel_at)}}));
}

TEST(TextureParts, FilesWithoutPaintsAreWhole) {
    const std::string plain = car_file({{kBody, 64}}, model_set(128));
    const std::string bad_header = car_file({{kBody, 64}}, std::string(128, 'x'));
    const std::string not_a_car = "TEX1 and more bytes";
    EXPECT_EQ(parts_of("car/p", plain), (Parts{{"car/p", plain}}));
    EXPECT_EQ(parts_of("car/p", plain, {{"car/p.pat", "Pat0 but far too short"}}), (Parts{{"car/p", plain}}));
    EXPECT_EQ(parts_of("car/b", bad_header), (Parts{{"car/b", bad_header}}));
    EXPECT_EQ(parts_of("menu/t", not_a_car), (Parts{{"menu/t", not_a_car}}));
    EXPECT_EQ(parts_of("car/short", "CAR4"), (Parts{{"car/short", "CAR4"}}));
}

TEST(TextureParts, TheTextureWalkAndTheDumpSeeEveryPart) {
    const std::string file = car_file({{kBody, 64}, {kPaint, 64 + 140}}, model_set(140) + paint_block({{{128, "A"}}}));
    int calls = 0;
    for_each_texture("car/w", span_of(file), nullptr, [&](const std::string&, const torv::texture_pack::FileTexture&) { ++calls; });
    EXPECT_EQ(calls, 0); // the texture walk finds nothing in these stand-ins
    torv::texture_pack::Dump dump;
    bool ok = true;
    EXPECT_EQ(dump_file(dump, "car/w", span_of(file), nullptr, &ok), 0u);
    EXPECT_TRUE(ok);
}

} // namespace
} // namespace kelv::settings
