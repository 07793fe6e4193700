// The fade, blink and magnify actors' writes against a single-precision model in python3
// (actor_steps.py), bit for bit. This holds because the build keeps -ffp-contract=off.

#include "tests/game/menu_actors/actor_classes_kit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <sstream>

namespace kelv::test {
namespace {

// The value travels to the model as its bit pattern, so no decimal rounding comes between the two
// sides: 1.0f becomes "0x3f800000". Those ten characters and the terminator fit the 16-byte
// buffer.
std::string hex(float v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", std::bit_cast<std::uint32_t>(v));
    return text;
}

// Drops the "0x" to match the form of the model's output, so 1.0f reads "3f800000". Comparing
// these strings is stricter than `==` on floats: 0.0f and -0.0f give "00000000" and "80000000".
std::string bits(float v) { return hex(v).substr(2); }

// The model's lines for a rule and its arguments.
std::vector<std::string> model(const std::string& arguments) {
    // `dir` must outlive the read below; the lines are copied into the vector before it goes out
    // of scope.
    TempDir dir;
    const auto out = dir / "steps.txt";
    // ASSERT_* needs a void function, so a failed run is just recorded here and the callers' size
    // check stops the test. The directory macro must expand to a string literal, because it is
    // joined to its neighbours at compile time.
    EXPECT_EQ(run_command("python3 " KELV_MENU_ACTORS_TEST_DIR "/actor_steps.py " + arguments + " > '" + out.string() +
                          "'"),
              0);
    std::vector<std::string> lines;
    std::istringstream in(read_file(out));
    // A trailing newline adds no empty last element, so the size equals the number of lines
    // printed.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// `in` and `out` are passed when the actor is made, the other settings are set as members
// afterwards, and `steps` is how many steps are compared. Rows fill the fields by position.
struct FadeCase {
    const char* name;
    float in, out, velocity, over;
    int repeat, steps;
};

class FadeSteps : public testing::TestWithParam<FadeCase> {};

TEST_P(FadeSteps, EqualThePythonModel) {
    ASSERT_TRUE(require_program("python3"));
    const FadeCase c = GetParam();
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto fade = k.on("MFadeActor", "A", {fv(c.in), fv(c.out)});
    k.set(*fade, "velocity", fv(c.velocity));
    k.set(*fade, "over", fv(c.over));
    k.set(*fade, "repeat", iv(c.repeat));
    const auto expected = model("fade " + hex(c.in) + " " + hex(c.out) + " " + hex(c.velocity) + " " + hex(c.over) +
                                " " + std::to_string(c.repeat) + " " + std::to_string(c.steps));
    // Fatal on purpose: the loop indexes `expected` by step, and a failed model run would leave it
    // short.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(c.steps));
    for (int i = 0; i < c.steps; ++i) {
        k.step(*fade);
        ASSERT_EQ(bits(prop(*k.widget("A"), "opacity")), expected[static_cast<std::size_t>(i)]) << i;
    }
}

// In each row `steps` is larger than |out - in| / velocity, so the run goes on past one crossing
// of the range: "in" needs 30 steps and takes 40, "reversed" about 46 and takes 80. The lambda
// turns `name` into the test's suffix, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rules, FadeSteps,
                         testing::Values(FadeCase{"in", 1, 0, 1.0f / 30.0f, 0, 0, 40},
                                         FadeCase{"over_repeat", 1, 0, 1.0f / 30.0f, 0.5f, 1, 200},
                                         FadeCase{"partial_range", 0.2f, 0.9f, 0.013f, 0.1f, 1, 300},
                                         FadeCase{"negative_over", 1, 0, 0.07f, -0.3f, 1, 200},
                                         FadeCase{"reversed", 0.25f, 0.75f, 0.011f, 0, 0, 80}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BlinkCase {
    const char* name;
    float period, destination, source, flick;
    int repeat, reverse, wave, steps;
};

class BlinkSteps : public testing::TestWithParam<BlinkCase> {};

// Sets the seven members explicitly, so the result doesn't depend on the actor's defaults agreeing
// with the model's.
TEST_P(BlinkSteps, EqualThePythonModel) {
    ASSERT_TRUE(require_program("python3"));
    const BlinkCase c = GetParam();
    ActorClassKit k;
    k.begin({layout_face("TextFace", "A", 0, 0, 10, 10)});
    auto blink = k.on("MBlinkActor", "A");
    k.set(*blink, "destination", fv(c.destination));
    k.set(*blink, "source", fv(c.source));
    k.set(*blink, "period", fv(c.period));
    k.set(*blink, "flick", fv(c.flick));
    k.set(*blink, "repeat", iv(c.repeat));
    k.set(*blink, "reverse_phase", iv(c.reverse));
    k.set(*blink, "wave_form", iv(c.wave));
    // The model reads its arguments by position, in the order of BlinkCase's fields and not in the
    // order of the sets above.
    const auto expected = model("blink " + hex(c.period) + " " + hex(c.destination) + " " + hex(c.source) + " " +
                                hex(c.flick) + " " + std::to_string(c.repeat) + " " + std::to_string(c.reverse) + " " +
                                std::to_string(c.wave) + " " + std::to_string(c.steps));
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(c.steps));
    for (int i = 0; i < c.steps; ++i) {
        k.step(*blink);
        ASSERT_EQ(bits(prop(*k.widget("A"), "alpha")), expected[static_cast<std::size_t>(i)]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, BlinkSteps,
                         testing::Values(BlinkCase{"default", 0.5f, 1, 0, 0, 1, 0, 0, 100},
                                         BlinkCase{"square", 0.8f, 1, 0.2f, 0.5f, 1, 0, 1, 100},
                                         BlinkCase{"clipped", 1.3f, 0.8f, 0.1f, 1.7f, 1, 1, 1, 150},
                                         BlinkCase{"once", 0.5f, 1, 0, 0, 0, 0, 0, 60},
                                         BlinkCase{"odd_rate", 0.37f, 0.9f, 0.05f, 0.3f, 1, 1, 0, 120}),
                         [](const auto& info) { return std::string(info.param.name); });

// `w` and `h` are the size before magnifying; `reverse` goes to the member `reverse_phase`.
struct MagnifyCase {
    const char* name;
    float x, y, w, h, period;
    int repeat, reverse, steps;
};

class MagnifySteps : public testing::TestWithParam<MagnifyCase> {};

TEST_P(MagnifySteps, EqualThePythonModel) {
    ASSERT_TRUE(require_program("python3"));
    const MagnifyCase c = GetParam();
    ActorClassKit k;
    k.begin({layout_button("A", c.x, c.y, c.w, c.h)});
    const auto w = k.widget("A");
    // The layout text keeps six decimals: read back what the widget holds.
    const float x = prop(*w, "x");
    const float y = prop(*w, "y");
    const float width = prop(*w, "w");
    const float height = prop(*w, "h");
    auto magnify = k.on("MMagnifyActor", "A");
    k.set(*magnify, "period", fv(c.period));
    k.set(*magnify, "repeat", iv(c.repeat));
    k.set(*magnify, "reverse_phase", iv(c.reverse));
    // Sends the rectangle read back from the widget, not the one in `c`: 33.3 may change on its
    // way through the layout text, and a last-bit difference would fail the comparison.
    const auto expected = model("magnify " + hex(x) + " " + hex(y) + " " + hex(width) + " " + hex(height) + " " +
                                hex(c.period) + " " + std::to_string(c.repeat) + " " + std::to_string(c.reverse) + " " +
                                std::to_string(c.steps));
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(c.steps));
    for (int i = 0; i < c.steps; ++i) {
        k.step(*magnify);
        // Joins the four values in the order of the model's line, so one mismatch prints the whole
        // rectangle.
        const std::string seen = bits(prop(*w, "x")) + " " + bits(prop(*w, "y")) + " " + bits(prop(*w, "w")) + " " +
                                 bits(prop(*w, "h"));
        ASSERT_EQ(seen, expected[static_cast<std::size_t>(i)]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, MagnifySteps,
                         testing::Values(MagnifyCase{"repeat", 100, 100, 40, 20, 1, 1, 0, 130},
                                         MagnifyCase{"shrink", 10.5, 7.25, 33.3, 17.1, 1.3f, 1, 1, 150},
                                         MagnifyCase{"unbounded", 0, 0, 640, 480, 0.8f, 0, 0, 60}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelv::test
