// The career pages' engine over a real save editor on a career disc built in code: its lists
// are the editor's own, and the points it reads are those the editor writes.

#include "game/screens/save_editor/save_editor_pages.h"

#include "tests/game/menu_editor/editor_kit.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelv::test {
namespace {

TEST(CareerEngine, ThePointsAreTheThirdByteOfTheEditorsWords) {
    CareerDisc disc;
    std::unique_ptr<menu::SaveEditor> editor = disc.open(new_game());
    const std::unique_ptr<CareerEngine> career = career_engine(*editor);
    EXPECT_EQ(&career->licenses(), &editor->licenses);
    EXPECT_EQ(&career->events(), &editor->events);
    EXPECT_EQ(&career->missions(), &editor->missions);
    EXPECT_EQ(&career->presents(), &editor->presents);
    EXPECT_EQ(&career->car_kinds(), &editor->car_kinds);
    EXPECT_EQ(&career->courses(), &editor->courses);

    auto& words = editor->state().license_words;
    words[5] = 0x12345602u;
    EXPECT_EQ(career->score(5), 0x34);
    career->set_score(5, 300);
    EXPECT_EQ(career->score(5), 255);
    EXPECT_EQ(words[5] & 0xFF00FFFFu, 0x12005602u); // the rest of the word kept
    career->set_score(5, 7);
    EXPECT_EQ(editor->place(5), 0);
    EXPECT_EQ(career->place(5), 0);
    EXPECT_EQ(career->score(5), 7);
    // Indexes outside the words read no points.
    EXPECT_EQ(career->score(-1), 0);
    EXPECT_EQ(career->score(static_cast<std::int32_t>(words.size())), 0);
    EXPECT_EQ(career->score(std::numeric_limits<std::int32_t>::max()), 0);
}

} // namespace
} // namespace kelv::test
