/*
 * Checks parse_gamma() on a table of texts: a leading number is clamped to 0.5 to 2.0, and text
 * without a finite number gives 1.0.
 */
#include "engine/render/gamma_pass.h"

#include <gtest/gtest.h>

namespace {

TEST(GammaSetting, ParsesTheLeadingNumberAndClampsIt) {
    struct Case {
        const char* text;
        float gamma;
    } cases[] = {{"1.8", 1.8f}, {"3", 2.0f},   {"0.2", 0.5f},     {"abc", 1.0f}, {"", 1.0f},
                 {"inf", 1.0f}, {"-inf", 1.0f}, {"nan", 1.0f},    {"1.2abc", 1.2f}, {"  0x1p0", 1.0f},
                 {"0x1.8p0", 1.5f}, {"-3", 0.5f}, {"1e400", 1.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(torv::render::parse_gamma(c.text), c.gamma) << '"' << c.text << '"';
}

} // namespace
