// The Ui's draw log for tests: one entry for each outermost drawing call, texts as drawn,
// and the same pixels with the log on as with it off.

#include "engine/ui/ui.h"
#include "tests/engine/ui/ui_canvas.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstring>
#include <vector>

namespace {

using torv::Ui;
using torv::UiDraw;
using Kind = UiDraw::Kind;
namespace colors = torv::colors;

class UiDrawLog : public kelv::test::UiCanvas {
protected:
    // Nine calls whose order is matched by the table of kinds and the indices in the first test,
    // and whose number is checked again in the last. A call added here must be added there too.
    void scene(Ui& ui) {
        ui.fill(1, 2, 3, 4, colors::kPanel);
        ui.text(10, 20, "Cross", colors::kText);
        ui.text_right(300, 30, "right", colors::kDim);
        ui.button({40, 50, 80, 16}, "< Back", true, false, false);
        ui.slider(200, 100, 120, 0.25f, true, false);
        ui.tag(30, 120, "NEW", colors::kAccent);
        ui.scrollbar({0, 0, 600, 100}, 400, 50);
        ui.bar(5, 200, 100, 8, 0.5f, colors::kGood);
        ui.fill_round(7, 210, 30, 15, 3, colors::kHighlight);
    }
    // SDL queues draw commands, so without the flush the surface could lack the latest ones. The
    // result is a copy of whole rows, pitch included, and so survives a later wipe().
    std::vector<Uint8> pixels() {
        SDL_FlushRenderer(renderer);
        const auto* p = static_cast<const Uint8*>(surface->pixels);
        return {p, p + static_cast<std::size_t>(surface->pitch) * static_cast<std::size_t>(surface->h)};
    }
};

TEST_F(UiDrawLog, OneEntryForEachOutermostCall) {
    Ui ui(renderer);
    std::vector<UiDraw> log;
    ui.draw_log = &log;
    scene(ui);
    // Text and right-aligned text share one kind, as do square and rounded fills. A button or
    // slider draws several shapes of its own but must leave a single entry.
    const Kind kinds[] = {Kind::Fill, Kind::Text, Kind::Text, Kind::Button, Kind::Slider,
                          Kind::Tag,  Kind::Scrollbar, Kind::Bar, Kind::Fill};
    // Fatal on purpose: the loop and the fixed indices below would read past the end of a shorter
    // log or table.
    ASSERT_EQ(log.size(), std::size(kinds));
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].kind, kinds[i]) << i;
    EXPECT_EQ(log[0].x, 1);
    EXPECT_EQ(log[0].h, 4);
    EXPECT_EQ(log[0].color, colors::kPanel);
    EXPECT_EQ(log[1].text, "Cross");
    EXPECT_FLOAT_EQ(log[1].w, Ui::text_width("Cross", 1));
    EXPECT_FLOAT_EQ(log[2].x + log[2].w, 300); // the left edge as drawn
    EXPECT_EQ(log[2].color, colors::kDim);
    EXPECT_EQ(log[3].text, "< Back");
    EXPECT_TRUE(log[3].focused);
    EXPECT_EQ(log[3].w, 80);
    EXPECT_EQ(log[3].color, colors::kHighlight); // a highlighted button's fill
    EXPECT_EQ(log[4].color, colors::kDim);       // a disabled slider
    EXPECT_EQ(log[4].value, 0.25f);
    EXPECT_TRUE(log[4].focused);
    EXPECT_FALSE(log[4].enabled);
    EXPECT_EQ(log[5].text, "NEW");
    EXPECT_EQ(log[5].color, colors::kAccent);
    // For a scrollbar the value is the content's length, and the scroll position is kept apart in
    // `offset`.
    EXPECT_EQ(log[6].value, 400);
    EXPECT_EQ(log[6].offset, 50);
    EXPECT_EQ(log[7].value, 0.5f);
    EXPECT_EQ(log[8].value, 3); // the radius
    EXPECT_EQ(log[8].color, colors::kHighlight);
}

TEST_F(UiDrawLog, PromptTokensAreKeptExpanded) {
    Ui ui(renderer);
    std::vector<UiDraw> log;
    ui.draw_log = &log;
    ui.text(0, 0, "{Cross}: open", colors::kText);
    ASSERT_EQ(log.size(), 1u);
    // The log holds the text after expansion, so a test that looks for a prompt must expand its
    // own string the same way.
    EXPECT_EQ(log[0].text, Ui::expand_prompts("{Cross}: open"));
}

TEST_F(UiDrawLog, TheLogChangesNoPixelAndWorksWithoutARenderer) {
    {
        Ui ui(renderer);
        scene(ui);
    }
    const std::vector<Uint8> plain = pixels();
    // Both passes draw on the same surface. Without the wipe, the second would be drawn over the
    // first, and a missing shape would go unnoticed.
    wipe();
    {
        Ui ui(renderer);
        std::vector<UiDraw> log;
        ui.draw_log = &log;
        scene(ui);
        EXPECT_FALSE(log.empty());
    }
    EXPECT_EQ(pixels(), plain);
    // With a null renderer nothing can be drawn, yet the scene must still log its nine entries, so
    // layouts can be tested with no canvas.
    Ui none(nullptr);
    std::vector<UiDraw> log;
    none.draw_log = &log;
    scene(none);
    EXPECT_EQ(log.size(), 9u);
}

} // namespace
