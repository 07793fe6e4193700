// A damaged button font: button characters are measured and drawn as question marks of the
// text's face, and prompt tables are not installed.

#include "engine/ui/font_data.h"
#include "engine/ui/ui.h"
#include "tests/engine/ui/ui_canvas.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using torv::FontFace;
using torv::Ui;
namespace ui_font = torv::ui_font;

std::vector<std::uint8_t> damaged_prompt_font() {
    std::vector<std::uint8_t> data(torv::font_data::kPrompt, torv::font_data::kPrompt + torv::font_data::kPrompt_size);
    // The directory starts at byte 12 and a table's offset sits 8 bytes into its 16-byte record,
    // high byte first, so this one byte makes the offset at least 0xFF000000 while the rest of the
    // font stays intact.
    data[12 + 8] = 0xFF; // the first table now lies past the end
    return data;
}

class MissingPrompt : public kelv::test::UiCanvas {
protected:
    static void SetUpTestSuite() {
        // Static, so the bytes behind the span outlive this function and the tests of the suite.
        static const std::vector<std::uint8_t> data = damaged_prompt_font();
        ui_font::replace_font_data(FontFace::prompt, data);
        kelv::test::font_load_log();
    }
};

TEST_F(MissingPrompt, ButtonCharactersBecomeQuestionMarks) {
    EXPECT_TRUE(ui_font::available());
    EXPECT_FALSE(ui_font::prompts_available());
    EXPECT_TRUE(kelv::test::font_load_logged("UI font prompt could not be loaded; using the debug font"));
    // The symbol is four bytes long but counts as one character, so one question mark replaces it,
    // not four.
    const std::string cross = ui_font::prompt_glyph(0x21E3);
    EXPECT_EQ(ui_font::width(FontFace::body, 11, "a" + cross + "b"), ui_font::width(FontFace::body, 11, "a?b"));
    EXPECT_EQ(ui_font::width(FontFace::title, 30, cross), ui_font::width(FontFace::title, 30, "?"));

    Ui ui(renderer);
    // The body face still loads, so the kit keeps its font renderer.
    ASSERT_NE(ui.fonts, nullptr);
    ui.text(10, 100, "A" + cross, torv::rgba(255, 255, 255));
    const int with_glyph = lit(0, 80, 100, 130);
    wipe();
    ui.text(10, 100, "A?", torv::rgba(255, 255, 255));
    EXPECT_EQ(lit(0, 80, 100, 130), with_glyph);
    EXPECT_EQ(ui.fonts->atlases().size(), 1u) << "no atlas of the button face";
}

TEST_F(MissingPrompt, PromptTablesAreNotInstalled) {
    torv::PromptTable table;
    table.texts[0] = "X";
    // The keyboard flag is set so that a table installed by mistake would show in
    // prompts_keyboard().
    table.keyboard = true;
    Ui::set_prompts(table);
    EXPECT_FALSE(Ui::prompts_keyboard());
    EXPECT_EQ(Ui::expand_prompts("{Cross}"), "Cross");
}

} // namespace
