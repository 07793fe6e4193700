/*
 * Runs FontSpec::parse over a table of specification strings and compares the name, variant, size
 * and scales it gives. Each row of the table becomes a test of its own. The rows cover a plain
 * form, with size suffix, variant and scales, and a form split by bars.
 */
#include "engine/gs/font_spec.h"

#include "tests/support/case_name.h"

#include <gtest/gtest.h>

namespace {

using torv::menu::FontSpec;

struct Case {
    const char* note;
    const char* text;
    const char* name;
    int variant;
    float size, scale_x, scale_y;
};

class FontSpecParse : public testing::TestWithParam<Case> {};

TEST_P(FontSpecParse, ReadsTheParts) {
    const Case& c = GetParam();
    const FontSpec s = FontSpec::parse(c.text);
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.variant, c.variant);
    EXPECT_EQ(s.size, c.size);
    EXPECT_FLOAT_EQ(s.scale_x, c.scale_x);
    EXPECT_FLOAT_EQ(s.scale_y, c.scale_y);
}

// The size is the number after the last underscore; 0, a negative number or letters give 16. A bar
// changes the rules: the size then comes only from the h part, without its minus, and # and * stay
// in the name. Scales are percentages, so 150 gives 1.5. One number sets both, and a missing one
// before the comma leaves 1.
INSTANTIATE_TEST_SUITE_P(
    FontSpec, FontSpecParse,
    testing::Values(Case{"empty", "", "", 0, 16, 1, 1}, Case{"size suffix 12", "sw_12", "sw_12", 0, 12, 1, 1},
                    Case{"size suffix 0", "sw_0", "sw_0", 0, 16, 1, 1},
                    Case{"negative size suffix", "sw_-4", "sw_-4", 0, 16, 1, 1},
                    Case{"letters after the underscore", "sw_big", "sw_big", 0, 16, 1, 1},
                    Case{"last underscore counts", "a_9_14", "a_9_14", 0, 14, 1, 1},
                    Case{"bar form with h20", "title_12|x|h20", "title_12", 0, 20, 1, 1},
                    Case{"bar form with h minus", "t|h-30", "t", 0, 30, 1, 1},
                    Case{"bar form without h", "t_12|x", "t_12", 0, 16, 1, 1},
                    Case{"bar form ignores the rest", "t#2*50|h0", "t#2*50", 0, 16, 1, 1},
                    Case{"scale 150", "sw*150", "sw", 0, 16, 1.5f, 1.5f},
                    Case{"scales 150 and 50", "sw*150,50", "sw", 0, 16, 1.5f, 0.5f},
                    Case{"comma and 50 alone", "sw*,50", "sw", 0, 16, 1, 0.5f},
                    Case{"asterisk at the start", "*80,20", "", 0, 16, 0.8f, 0.2f},
                    Case{"variant before the asterisk", "sw_14#2*200", "sw_14", 2, 14, 2, 2},
                    Case{"variant after the asterisk is not read", "sw*200#2", "sw", 0, 16, 2, 2},
                    Case{"variant of a letter", "sw#x", "sw", 0, 16, 1, 1},
                    Case{"hash at the end", "sw#", "sw", 0, 16, 1, 1}),
    kelv::test::NoteName());

} // namespace
