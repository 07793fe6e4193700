/*
 * Feeds a menu controller one tick of button bits at a time and checks the focus, sounds, events,
 * open levels and sliding layers that result. Each test describes its pages to the fixture's Menu,
 * opens one with start, sends input through run or press, then reads the controller's state
 * through m.ctl. A press is a tick with the button followed by a tick without it, while run holds
 * its mask as long as asked. Sounds and events pile up until drain empties them, so a test drains
 * before checking only what comes next. The last test replays a long pseudo-random input sequence
 * and compares a hash of the recorded state.
 */
#include "engine/third_game_menus/menu_controller.h"

#include "engine/base/sha256.h"

#include "tests/engine/third_game_menus/menu_flow_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <set>
#include <memory>

namespace {

using namespace kelv::test;
using torv::menu::flow::MenuController;
using torv::menu::flow::MenuEvent;
using Kind = MenuEvent::Kind;

TEST(MenuController, HeldDirectionRepeatsAfterThirtyTicksThenEveryFourth) {
    // One row is a button mask held without a break and the ticks at which it must move the focus.
    struct Case {
        std::uint16_t held;
        std::vector<int> moves; // ticks (0 = the press) on which the focus moved
    };
    const std::vector<Case> cases = {
        {kDown, {0, 31, 35, 39}},
        {static_cast<std::uint16_t>(kDown | 0xF0C0), {0, 31, 35, 39}}, // undefined bits change nothing
        {0x0200, {}},                                                  // second group moves nothing
    };
    for (const Case& c : cases) {
        // Four moves are expected on a page that does not wrap, so twenty items keep the end of
        // the list from cutting the repeats short.
        Menu m({{"list", 0, "", "", plain_items(20)}});
        ASSERT_TRUE(m.start("list"));
        std::vector<int> moves;
        // Ticks 0 to 41 take in the press, the first repeat at 31 and those at 35 and 39. The next
        // would fall on 43, past the loop.
        for (int t = 0; t < 42; ++t) {
            const std::int32_t before = m.ctl->focus();
            m.run(c.held);
            if (m.ctl->focus() != before) moves.push_back(t);
        }
        EXPECT_EQ(moves, c.moves) << c.held;
    }
}

TEST(MenuController, DirectionHeldForHoursKeepsItsRepeatPeriod) {
    // The wrapping flag matters here: on a page that stops at its end the focus would stand still,
    // and the repeats would stop making sounds.
    Menu m({{"ring", 0x0002, "", "", plain_items(3)}});
    ASSERT_TRUE(m.start("ring"));
    m.run(kDown, 216000 * 4); // four hours at 60 Hz
    m.drain();
    // With one repeat every 4 ticks, any 400 ticks in a row hold 100 repeats, so the count does
    // not depend on where in the period the long hold stopped.
    m.run(kDown, 400);
    EXPECT_EQ(m.ctl->sounds.size(), 100u);
}

TEST(MenuController, ConfirmWhileADirectionIsHeldWaitsForTheRelease) {
    Menu m({{"home", 0, "", "", {{"go", 5, "cmd_go"}}}});
    ASSERT_TRUE(m.start("home"));
    m.run(kDown);
    // Down stays held, so the new confirm bit is not acted on. The page has a single item, so Down
    // itself has nowhere to move the focus.
    m.run(kDown | kOk);
    EXPECT_TRUE(m.ctl->events.empty());
    // Letting go of everything makes the next kOk a fresh press with no direction beside it, which
    // is the one that must send the command.
    m.run(0);
    m.run(kOk);
    ASSERT_EQ(m.kinds(), std::vector<Kind>{Kind::Command});
    EXPECT_EQ(m.ctl->events[0].command, "cmd_go");
    EXPECT_EQ(m.ctl->events[0].page, "home");
}

TEST(MenuController, FocusWrapsOnlyOnWrappingPages) {
    struct Case {
        std::uint16_t flags;
        std::int32_t focus;
        Strings sounds;
    };
    // Flag 0x0002 makes a page wrap. Down from item 2 of 3 then lands on 0 with a sound, and
    // without the flag the focus stays on 2 in silence.
    for (const Case& c : std::vector<Case>{{0x0002, 0, {"select"}}, {0x0000, 2, {}}}) {
        Menu m({{"p", c.flags, "", "", plain_items(3)}});
        ASSERT_TRUE(m.start("p"));
        m.ctl->set_focus(2);
        // Setting the focus from code makes no sound, so a sound seen later comes from the key
        // press.
        EXPECT_TRUE(m.ctl->sounds.empty());
        m.press(kDown);
        EXPECT_EQ(m.ctl->focus(), c.focus) << c.flags;
        EXPECT_EQ(m.ctl->sounds, c.sounds) << c.flags;
    }
}

TEST(MenuController, ChoiceListsTakeTheirKeys) {
    struct Case {
        const char* what;
        std::uint16_t list_flags;
        std::int32_t start_choice;
        std::uint16_t key;
        std::int32_t choice;
        std::int32_t focus;
        Strings sounds;
        std::vector<Kind> events;
    };
    // In the list flags 0x04 is common to every row, 0x10 makes the list horizontal and 0x20 makes
    // it wrap. Keys along the list's axis change the choice and the other axis moves the focus. At
    // the end of a list that does not wrap, nothing changes and nothing is reported. The last two
    // rows start at the 32-bit limits, where plain adding or subtracting of one would overflow;
    // the result must be clamped to 0 to 2.
    const std::vector<Case> cases = {
        {"horizontal list, right", 0x14, 0, kRight, 1, 0, {"select"}, {Kind::Choice}},
        {"horizontal list, down moves focus", 0x14, 0, kDown, 0, 1, {"select"}, {}},
        {"vertical list, down", 0x04, 0, kDown, 1, 0, {"select"}, {Kind::Choice}},
        {"vertical list, up at 0", 0x04, 0, kUp, 0, 0, {}, {}},
        {"wrapping, previous at 0", 0x34, 0, kLeft, 2, 0, {"select"}, {Kind::Choice}},
        {"non-wrapping, previous at 0", 0x14, 0, kLeft, 0, 0, {}, {}},
        {"vertical wrapping, next at 2", 0x24, 2, kDown, 0, 0, {"select"}, {Kind::Choice}},
        {"stored far outside, next", 0x14, 0x7FFFFFFF, kRight, 2, 0, {"select"}, {Kind::Choice}},
        {"stored far below, previous", 0x14, -0x7FFFFFFF - 1, kLeft, 0, 0, {"select"}, {Kind::Choice}},
    };
    for (const Case& c : cases) {
        Menu m({{"p", 0, "", "", {{"multi_speed", c.list_flags, "", "", entries("e", 3)}, {"after"}}}});
        ASSERT_TRUE(m.start("p"));
        // Unless the item was taken as a choice list, the keys below would only test ordinary
        // focus movement.
        ASSERT_TRUE(m.ctl->items()[0].choice_list);
        m.ctl->set_choice("multi_speed", c.start_choice);
        m.press(c.key);
        EXPECT_EQ(m.ctl->choice("multi_speed"), c.choice) << c.what;
        EXPECT_EQ(m.ctl->focus(), c.focus) << c.what;
        EXPECT_EQ(m.ctl->sounds, c.sounds) << c.what;
        EXPECT_EQ(m.kinds(), c.events) << c.what;
        // Rows that expect no event skip these checks, since events[0] would not exist.
        if (!m.ctl->events.empty()) {
            // The command comes from the entry just chosen, and the event's index is that entry's
            // position, not the item's position on the page.
            EXPECT_EQ(m.ctl->events[0].command, "pick_e" + std::to_string(c.choice)) << c.what;
            EXPECT_EQ(m.ctl->events[0].item, "multi_speed");
            EXPECT_EQ(m.ctl->events[0].index, c.choice);
        }
    }
}

TEST(MenuController, ChoicesAreKeptPerPageAcrossVisits) {
    // Both pages use the same item name on purpose: a store keyed by item name alone would carry
    // the choice from one page to the other.
    Menu m({{"p", 0, "", "", {{"multi_a", 0x14, "", "", entries("e", 3)}}},
            {"q", 0, "", "", {{"multi_a", 0x14, "", "", entries("e", 3)}}}});
    ASSERT_TRUE(m.start("p"));
    m.press(kRight);
    ASSERT_TRUE(m.start("q"));
    EXPECT_EQ(m.ctl->choice("multi_a"), 0);
    // Opening p again must bring back the 1 chosen earlier, so a visit neither resets the stored
    // choice nor takes over the 0 read on q.
    ASSERT_TRUE(m.start("p"));
    EXPECT_EQ(m.ctl->choice("multi_a"), 1);
    EXPECT_EQ(m.ctl->choices.count(MenuController::choice_key("p", "multi_a")), 1u);
}

TEST(MenuController, FreeListTakesTheEntryOnTheSameRow) {
    // One row gives the entry counts of two neighbouring lists, the choice in the first, and the
    // choice the second must hold once the focus has moved onto it.
    struct Case {
        int old_entries, new_entries;
        std::int32_t old_choice;
        bool moved; // the old list moved before the focus left it
        std::int32_t new_choice;
    };
    // The row carries over when the old list has at least as many entries as the new one, or when
    // the user moved the old list first. A row past the new list's end becomes its last entry, as
    // 3 becomes 2 in a list of three.
    const std::vector<Case> cases = {
        {5, 3, 3, false, 2}, // row 3 clamped
        {5, 5, 1, false, 1},
        {1, 9, 0, true, 7},  // one entry maps to the row at 223
        {1, 9, 0, false, 0}, // fewer entries, no move: untouched
        {2, 5, 1, false, 0}, // fewer entries, no move: untouched
        {2, 5, 0, true, 1},  // moved to 1 first, then row 1
    };
    for (const Case& c : cases) {
        Menu m({{"p", 0, "", "",
                 {{"free_a", 0x14, "", "", entries("a", c.old_entries)},
                  {"free_b", 0x14, "", "", entries("b", c.new_entries)}}}});
        ASSERT_TRUE(m.start("p"));
        // A choice stored from code does not count as a move, which is why the two untouched rows
        // keep 0. When the right key follows, it starts from this value, so a stored 0 in a
        // two-entry list becomes 1 before the focus leaves.
        m.ctl->set_choice("free_a", c.old_choice);
        if (c.moved) m.press(kRight);
        m.press(kDown);
        ASSERT_EQ(m.ctl->focus(), 1);
        EXPECT_EQ(m.ctl->choice("free_b"), c.new_choice) << c.old_entries << " " << c.new_entries;
    }
}

TEST(MenuController, ConfirmRunsTheItemAfterItsFeedback) {
    struct Case {
        std::uint16_t flags;
        std::string sound;
        int opens_after; // ticks from the confirm tick until the linked page is built
    };
    // Flag 0x08 adds a 16-tick fade, so 28 becomes 44. 0x80 gives the longer wait of 32, and
    // adding 0x40 to it changes nothing. With none of these flags only 2 ticks pass, and the sound
    // is "ok" instead of "next".
    const std::vector<Case> cases = {
        {0x40, "next", 28}, {0x48, "next", 44}, {0x80, "next", 32}, {0xC0, "next", 32}, {0x00, "ok", 2}};
    for (const Case& c : cases) {
        // On the page that opens, item 1 links back to "home" and item 0 links elsewhere, so a
        // focus of 1 can be told apart from a plain start at the top.
        Menu m({{"home", c.flags, "", "", {{"go", 0, "cmd_go", "next"}}},
                {"next", 0, "", "", {{"x", 0, "", "other"}, {"y", 0, "", "home"}}},
                {"other"}});
        ASSERT_TRUE(m.start("home"));
        // A single tick is run here instead of a press, because the release tick of a press would
        // be missing from the count below.
        m.run(kOk);
        // The command goes out on the confirm tick itself, before the feedback has played and
        // before the linked page is built.
        ASSERT_EQ(m.kinds(), std::vector<Kind>{Kind::Command}) << c.flags;
        EXPECT_EQ(m.ctl->events[0].index, 0);
        EXPECT_EQ(m.ctl->sounds, Strings{c.sound});
        m.drain();
        int t = 0;
        std::vector<std::int32_t> close_counts;
        // The limit of 100 turns a page that never opens into a failed check instead of an endless
        // loop.
        while (m.ctl->page_name() != "next" && t < 100) {
            m.run(0);
            ++t;
            if (m.ctl->close_count > 0) close_counts.push_back(m.ctl->close_count);
        }
        EXPECT_EQ(t, c.opens_after) << c.flags;
        if (c.flags & 0x0008) {
            std::vector<std::int32_t> fade; // 16 ticks of fade, held through the 2 empty ticks
            for (std::int32_t i = 1; i <= 16; ++i) fade.push_back(i);
            fade.push_back(16);
            EXPECT_EQ(close_counts, fade);
        } else {
            EXPECT_TRUE(close_counts.empty());
        }
        EXPECT_EQ(m.ctl->focus(), 1) << "the item linking back to the page left";
        EXPECT_EQ(m.ctl->previous_page, "home");
        EXPECT_EQ(m.kinds(), std::vector<Kind>{Kind::Opened});
        // Input is ignored for ten ticks.
        m.run(0, 9);
        // This Up falls on the tenth tick and is still ignored. The empty tick after it releases
        // the key, so the next Up is a new press and moves the focus from 1 to 0.
        m.run(kUp);
        EXPECT_EQ(m.ctl->focus(), 1);
        m.run(0);
        m.run(kUp);
        EXPECT_EQ(m.ctl->focus(), 0);
    }
}

TEST(MenuController, CancelReturnsToThePreviousPage) {
    // Item 0 links to some other page, so landing on item 1 shows that the focus went to the item
    // leading to the page just left.
    Menu m({{"home", 0, "", "", {{"a", 0, "", "zzz"}, {"go", 0, "", "next"}}},
            {"next", 0x0100, "return", "left_next", {{"x"}}}});
    // The second argument names the page that cancel goes back to, as if "next" had been entered
    // from "home".
    ASSERT_TRUE(m.start("next", "home"));
    m.press(kBack);
    EXPECT_EQ(m.ctl->sounds, Strings{"cancel"});
    ASSERT_EQ(m.kinds(), std::vector<Kind>{Kind::CancelCommand});
    EXPECT_EQ(m.ctl->events[0].command, "left_next");
    // As with a link without feedback, the command is sent at once and the page changes only after
    // further ticks.
    m.run(0, 2);
    EXPECT_EQ(m.ctl->page_name(), "home");
    EXPECT_EQ(m.ctl->focus(), 1);
}

TEST(MenuController, CancelWithNowhereToGoExits) {
    // With no earlier page given to start, both back values must end the menu: the sound is
    // "return" instead of "cancel", and an Exit event follows the CancelCommand.
    for (const std::string back : {"", "exit"}) {
        Menu m({{"solo", 0x0100, back, "quit_cmd", plain_items(2)}});
        ASSERT_TRUE(m.start("solo"));
        m.press(kBack);
        EXPECT_EQ(m.ctl->sounds, Strings{"return"}) << back;
        ASSERT_EQ(m.kinds(), (std::vector<Kind>{Kind::CancelCommand, Kind::Exit})) << back;
        EXPECT_EQ(m.ctl->events[1].command, "quit_cmd");
        EXPECT_TRUE(m.ctl->finished);
        m.drain();
        // Each key is followed by an empty tick so that it counts as a new press. A finished menu
        // must ignore all of them and keep its page and focus.
        for (std::uint16_t b : std::initializer_list<std::uint16_t>{kDown, 0, kOk, 0, kBack, 0}) m.run(b);
        EXPECT_TRUE(m.ctl->events.empty());
        EXPECT_TRUE(m.ctl->sounds.empty());
        EXPECT_EQ(m.ctl->focus(), 0);
        EXPECT_EQ(m.ctl->page_name(), "solo");
    }
}

// Flag 0x0100 is what lets a page be cancelled. Without it, even the page's cancel command is not
// sent.
TEST(MenuController, CancelWithoutTheCancelFlagDoesNothing) {
    Menu m({{"solo", 0, "", "quit_cmd", plain_items(2)}});
    ASSERT_TRUE(m.start("solo"));
    m.press(kBack);
    EXPECT_TRUE(m.ctl->events.empty());
    EXPECT_FALSE(m.ctl->finished);
}

TEST(MenuController, PopupReplacesAPopupAndCancelRemovesIt) {
    Menu m({{"home", 0, "", "", plain_items(2)}, {"p1", 0x0100, "", "", plain_items(1)},
            {"p2", 0x0100, "", "x", plain_items(1)}});
    ASSERT_TRUE(m.start("home"));
    ASSERT_TRUE(m.ctl->popup("p1"));
    EXPECT_FALSE(m.ctl->popup("p2")) << "refused while the popup settles";
    // A popup that has just opened needs these ten ticks before another may take its place.
    m.run(0, 10);
    ASSERT_TRUE(m.ctl->popup("p2"));
    // The size stays at two because the second popup takes over the first one's level, with "home"
    // still beneath it.
    ASSERT_EQ(m.ctl->levels.size(), 2u);
    EXPECT_EQ(m.ctl->page_name_at(1), "p2");
    EXPECT_EQ(m.ctl->page_name_at(0), "home");
    m.run(0, 10);
    m.drain();
    m.press(kBack);
    EXPECT_EQ(m.ctl->levels.size(), 1u);
    EXPECT_EQ(m.ctl->page_name(), "home");
    EXPECT_EQ(m.ctl->sounds, Strings{"return"});
    // The popup has a cancel command of its own, "x", yet removing a popup sends no event. On an
    // ordinary page the same key reports CancelCommand.
    EXPECT_TRUE(m.ctl->events.empty());
}

TEST(MenuController, HooksGreyOutAndRedirectItems) {
    struct Case {
        std::string popup_answer;
        bool enabled;
        Strings sounds;
        std::vector<Kind> events;
        std::string top;
    };
    // A disabled item gives only the "disable" sound and its command is not sent. An answer from
    // popup_hook opens that page in place of the command, with "ok" for the first page named here
    // and "disable" for the second.
    const std::vector<Case> cases = {
        {"", false, {"disable"}, {}, "home"},
        {"00cmn/cd_ride_sure", true, {"ok"}, {Kind::Opened}, "00cmn/cd_ride_sure"},
        {"warn", true, {"disable"}, {Kind::Opened}, "warn"},
        {"", true, {}, {Kind::Command}, "home"}, // kind 9 only sends its command
    };
    for (const Case& c : cases) {
        Menu m({{"home", 0, "", "", {{"go", 9, "cmd"}}}, {"00cmn/cd_ride_sure", 0, "", "", plain_items(1)},
                {"warn", 0, "", "", plain_items(1)}});
        ASSERT_TRUE(m.start("home"));
        std::string asked;
        m.ctl->enabled_hook = [&](const std::string& page, const torv::menu::MblItem& item) {
            asked = page + "/" + item.name;
            return c.enabled;
        };
        m.ctl->popup_hook = [&](const std::string&, const torv::menu::MblItem&) { return c.popup_answer; };
        EXPECT_EQ(m.ctl->item_enabled(0), c.enabled);
        // The page has one item, so index 1 is past the end and counts as not enabled, whatever
        // the hook would answer.
        EXPECT_FALSE(m.ctl->item_enabled(1));
        m.press(kOk);
        EXPECT_EQ(asked, "home/go");
        EXPECT_EQ(m.ctl->sounds, c.sounds) << c.popup_answer;
        EXPECT_EQ(m.kinds(), c.events) << c.popup_answer;
        EXPECT_EQ(m.ctl->page_name(), c.top);
    }
}

TEST(MenuController, FocusAndFilterHooksShapeANewPage) {
    Menu m({{"home", 0, "", "", plain_items(5)}});
    m.ctl->filter_hook = [](const std::string&, const torv::menu::MblItem& item) { return item.name != "item1"; };
    // The name is looked up among the items the filter left, so the focus must be found after
    // filtering.
    m.ctl->focus_name_hook = [](const std::string&) { return std::string("item3"); };
    ASSERT_TRUE(m.start("home"));
    ASSERT_EQ(m.ctl->items().size(), 4u);
    EXPECT_EQ(m.ctl->focused()->item->name, "item3");
    // The name hook is still set and points at item3, which is not the last item. Ending on 3, the
    // last of the four left, shows that the index hook wins and that 99 was cut to fit.
    m.ctl->focus_hook = [](const std::string&) { return 99; };
    ASSERT_TRUE(m.start("home"));
    EXPECT_EQ(m.ctl->focus(), 3) << "clamped";
}

TEST(MenuController, IgnoreControlStaysForLaterPages) {
    // The trailing true makes the page ignore control. Opening "home", which does not ask for it,
    // leaves the state on, so its keys do nothing either.
    Menu m({{"quiet", 0, "", "", plain_items(3), true}, {"home", 0, "", "", plain_items(3)}});
    ASSERT_TRUE(m.start("quiet"));
    EXPECT_TRUE(m.ctl->ignore_control);
    m.press(kDown);
    m.press(kOk);
    EXPECT_EQ(m.ctl->focus(), 0);
    ASSERT_TRUE(m.start("home"));
    m.press(kDown);
    EXPECT_EQ(m.ctl->focus(), 0);
    EXPECT_TRUE(m.ctl->sounds.empty());
}

TEST(MenuController, MissingPagesGiveEmptyLevels) {
    LogCapture log;
    Menu m({{"home", 0, "", "", {{"go", 0, "", "ghost"}}}});
    // Opening a missing page directly fails and adds no level. Following a link to one, further
    // down, does leave a level, with the missing page's name and no items.
    EXPECT_FALSE(m.ctl->open("nowhere", ""));
    EXPECT_TRUE(log.has("menu: no such page [nowhere]"));
    EXPECT_TRUE(m.ctl->levels.empty());
    EXPECT_FALSE(m.ctl->popup("home")) << "no level open";
    ASSERT_TRUE(m.start("home"));
    m.press(kOk);
    m.run(0, 2);
    EXPECT_TRUE(log.has("menu: no such page [ghost]"));
    ASSERT_EQ(m.ctl->page_name(), "ghost");
    // An empty level has a focus of -1 and no focused item, so code that reads focused() must be
    // ready for null.
    EXPECT_EQ(m.ctl->focus(), -1);
    EXPECT_EQ(m.ctl->focused(), nullptr);
    m.run(0, 10);
    m.drain();
    m.press(kOk);
    m.press(kBack);
    // Keys on an empty level are reported under kinds of their own. The cancel needs no flag here,
    // since there is no page to carry one.
    EXPECT_EQ(m.kinds(), (std::vector<Kind>{Kind::EmptyConfirm, Kind::EmptyCancel}));
    EXPECT_EQ(m.ctl->events[0].page, "ghost");
}

TEST(MenuController, StoredChoiceOutsideItsListMakesConfirmDoNothing) {
    Menu m({{"p", 0, "", "", {{"multi_a", 0x14, "", "", entries("e", 3)}}}});
    ASSERT_TRUE(m.start("p"));
    // These are one past the end, one below the start and a far larger value. Direction keys pull
    // such a choice back into the list, but confirm neither corrects it nor sends anything.
    for (std::int32_t bad : {3, -1, 1 << 30}) {
        m.ctl->set_choice("multi_a", bad);
        m.press(kOk);
        EXPECT_TRUE(m.ctl->events.empty()) << bad;
        EXPECT_TRUE(m.ctl->sounds.empty()) << bad;
    }
    m.ctl->set_choice("multi_a", 2);
    m.press(kOk);
    ASSERT_EQ(m.kinds(), std::vector<Kind>{Kind::Command});
    EXPECT_EQ(m.ctl->events[0].command, "pick_e2");
}

TEST(MenuController, KindTwoFinishesTheMenu) {
    Menu m({{"p", 0, "", "", {{"a"}, {"done", 2, "finish_cmd"}}}});
    ASSERT_TRUE(m.start("p"));
    m.press(kDown);
    m.drain();
    m.press(kOk);
    // The item's own command is sent first and Finish follows on the same press, carrying the same
    // command and the item's index.
    ASSERT_EQ(m.kinds(), (std::vector<Kind>{Kind::Command, Kind::Finish}));
    EXPECT_EQ(m.ctl->events[1].command, "finish_cmd");
    EXPECT_EQ(m.ctl->events[1].index, 1);
    EXPECT_TRUE(m.ctl->finished);
}

TEST(MenuController, LinksInACycleBuildOneLevelPerVisit) {
    Menu m({{"a", 0, "", "", {{"to_b", 0, "", "b"}}}, {"b", 0, "", "", {{"to_a", 0, "", "a"}}}});
    ASSERT_TRUE(m.start("a"));
    // Twenty is even, so going back and forth between the two pages ends on "a".
    for (int i = 0; i < 20; ++i) {
        m.press(kOk);
        // Twelve ticks cover the 2 until the linked page is built and the 10 in which it ignores
        // input, so the next confirm is accepted.
        m.run(0, 12);
        EXPECT_LE(m.ctl->levels.size(), 1u);
    }
    EXPECT_EQ(m.ctl->page_name(), "a");
}

TEST(MenuController, SlidingLayersSpringInAndFadeOut) {
    FixElement fading{"shade", 0, 0, 10, 10, 5};
    fading.flags = 0x0F00;
    Menu m({{"p", 0, "", "", {{"a", 0, "", "", {}, "L_a"}, {"b", 0, "", "", {}, "L_b"}, {"c"}},
             false, {{"L_a", {fading}, {}}, {"L_b", {fading}, {}}}}});
    ASSERT_TRUE(m.start("p"));
    // Setting the focus swaps the layer without a transition, which leaves exactly one instance
    // before the key press starts a real one.
    m.ctl->set_focus(1);
    ASSERT_EQ(m.ctl->levels[0].layers.size(), 1u);
    EXPECT_TRUE(m.ctl->layer_visible(1));
    m.press(kUp);
    const auto& layers = m.ctl->levels[0].layers;
    ASSERT_EQ(layers.size(), 2u);
    // This is a copy because the instance is erased from the list further down, and its died tick
    // is still needed after that.
    const MenuController::LayerInst leaving = layers[0];
    EXPECT_TRUE(leaving.dying);
    EXPECT_EQ(layers[1].layer, 0);
    // Visibility follows the focused item at once: the new layer counts as visible while still
    // springing in, and the old one as hidden while still fading.
    EXPECT_TRUE(m.ctl->layer_visible(0));
    EXPECT_FALSE(m.ctl->layer_visible(1));
    EXPECT_THROW((void)m.ctl->layer_visible(2), std::out_of_range);
    // The press tick moved the focus; the release tick stepped the new instance once.
    EXPECT_EQ(layers[1].frames, 30);
    EXPECT_GT(layers[1].pos[1], 0.0f);
    EXPECT_LT(layers[1].pos[1], 448.0f);
    EXPECT_LT(layers[0].pos[1], 0.0f) << "the old one springs downward";
    const torv::menu::Element& shade = m.ctl->page().scene->file.pages[0].layers[1].elements[0];
    // The flags given to the fixture element arrive as value2, which confirms that this is the
    // element meant to fade.
    ASSERT_EQ(shade.value2, 0x0F00);
    std::vector<float> alphas;
    // Alpha is read before each tick. The first reading comes one tick after the layer began to
    // leave and gives 1 - 1/9, the eighth gives 1 - 8/9, and the ninth tick removes the instance,
    // so no reading of zero occurs.
    while (m.ctl->levels[0].layers.size() == 2) {
        alphas.push_back(m.ctl->dying_alpha(shade, m.ctl->levels[0].layers[0]));
        m.run(0);
    }
    EXPECT_EQ(m.ctl->ticks - leaving.died, 9u) << "removed on the 9th tick after it began to leave";
    ASSERT_EQ(alphas.size(), 8u);
    EXPECT_FLOAT_EQ(alphas[0], 1 - 1.0f / 9);
    EXPECT_FLOAT_EQ(alphas[7], 1 - 8.0f / 9);
    m.run(0, 30);
    // With the old instance gone, the new one has moved to index 0. Its spring has run out of
    // frames, and it rests within one unit of its place.
    EXPECT_EQ(m.ctl->levels[0].layers[0].frames, 0);
    EXPECT_NEAR(m.ctl->levels[0].layers[0].pos[1], 0.0f, 1.0f);
}

TEST(MenuController, SetFocusAndEmptyLayersSwitchAtOnce) {
    Menu m({{"p", 0, "", "", {{"a", 0, "", "", {}, "L_a"}, {"b", 0, "", "", {}, "L_b"}, {"c"}},
             false, {{"L_a", {FixElement{"x"}}, {}}, {"L_b", {FixElement{"y"}}, {}}}}});
    ASSERT_TRUE(m.start("p"));
    m.ctl->set_focus(1);
    ASSERT_EQ(m.ctl->levels[0].layers.size(), 1u);
    EXPECT_EQ(m.ctl->levels[0].layers[0].layer, 1);
    // Zero frames means there is no spring left to play, unlike the instance created by a key
    // press in the test above.
    EXPECT_EQ(m.ctl->levels[0].layers[0].frames, 0);
    m.press(kDown); // onto "c", whose sliding layer is empty
    ASSERT_EQ(m.ctl->levels[0].layers.size(), 1u);
    // Nothing replaces the old layer when the new item has none, so the only instance left is the
    // one fading out.
    EXPECT_TRUE(m.ctl->levels[0].layers[0].dying);
    EXPECT_FALSE(m.ctl->layer_visible(1));
    // Forcing a layer on overrides the focus rule: L_b becomes visible although the focus is on
    // "c".
    m.ctl->set_layer("L_b", 1);
    EXPECT_TRUE(m.ctl->layer_visible(1)) << "forced";
}

TEST(MenuController, ScrollerWindowChoice) {
    FixElement license{"menu_license", 0, 100, 640, 200};
    FixElement top{"menu_top", 0, 50, 640, 300};
    struct Case {
        const char* what;
        std::optional<float> stack_at;
        std::vector<FixElement> texts;
        int items;
        std::string window;
    };
    // A stack at 700, to the right of the 640-wide texts, takes menu_license although both texts
    // are there. At 100 it takes menu_top, but only with more than one item, and items that are
    // not stacked get no window.
    const std::vector<Case> cases = {
        {"parked right", 700, {license, top}, 2, "menu_license"},
        {"stacked items", 100, {top}, 2, "menu_top"},
        {"one stacked item", 100, {top}, 1, ""},
        {"a plain column", std::nullopt, {top}, 2, ""},
    };
    for (const Case& c : cases) {
        Menu m({{"p", 0, "", "", plain_items(c.items), false, {{"defaultLayer", {}, c.texts}}, c.stack_at}});
        ASSERT_TRUE(m.start("p"));
        const torv::menu::Element* w = MenuController::scroller_window(
            m.ctl->page().scene->file.pages[static_cast<std::size_t>(m.ctl->page().page)]);
        // A null result means the page has no window and is compared as an empty name.
        EXPECT_EQ(w ? w->name : "", c.window) << c.what;
    }
}

TEST(MenuController, StackedItemsArePlacedInTheWindowAndHitByTaps) {
    Menu m({{"p", 0, "", "", plain_items(3), false, {{"defaultLayer", {}, {FixElement{"menu_top", 0, 50, 640, 300}}}},
             100}});
    ASSERT_TRUE(m.start("p"));
    // Window centre 200, pitch 24 + 8, items 200 wide and 24 high.
    torv::menu::MenuRect box, clip;
    // The focused item sits in the middle of the window, not at the stack's x of 100: x is 320 -
    // 100 = 220 and y is 200 - 12 = 188. The clip rectangle is the window itself.
    ASSERT_TRUE(m.ctl->item_box(0, box, &clip));
    EXPECT_FLOAT_EQ(box.x, 220);
    EXPECT_FLOAT_EQ(box.y, 188);
    EXPECT_FLOAT_EQ(clip.y, 50);
    EXPECT_FLOAT_EQ(clip.h, 300);
    ASSERT_TRUE(m.ctl->item_box(1, box));
    // Later items lie at smaller y, one pitch apart: 188 - 32 = 156. The point (300, 160) used
    // below therefore falls in item 1, which spans 156 to 180.
    EXPECT_FLOAT_EQ(box.y, 156);
    EXPECT_EQ(m.ctl->hit_test(300, 160), 1);
    EXPECT_EQ(m.ctl->hit_test(300, 20), -1) << "outside the window";
    EXPECT_FALSE(m.ctl->hover(300, 160)) << "a vertical page with a window";
    EXPECT_TRUE(m.ctl->tap(300, 160));
    EXPECT_EQ(m.ctl->focus(), 1);
    EXPECT_EQ(m.ctl->sounds, Strings{"select"});
    // Tapping an item that lacks the focus only selects it. It takes a tap on the focused item to
    // confirm.
    EXPECT_TRUE(m.ctl->events.empty());
    ASSERT_TRUE(m.ctl->item_box(1, box));
    EXPECT_FLOAT_EQ(box.y, 188) << "the tapped item is centred";
}

TEST(MenuController, TapConfirmsTheFocusedItemAndIsRefusedDuringFeedback) {
    Menu m({{"p", 0x40, "", "", {{"go", 0, "cmd", "q"}, {"other"}}}, {"q"}});
    ASSERT_TRUE(m.start("p"));
    // Items at their own rectangles: "go" at (100, 400), "other" at (100, 368).
    EXPECT_FALSE(m.ctl->tap(50, 50));
    // This page has no scroller window, so hovering may move the focus, which the windowed page
    // above refuses.
    EXPECT_TRUE(m.ctl->hover(150, 370));
    EXPECT_EQ(m.ctl->focus(), 1);
    EXPECT_TRUE(m.ctl->tap(150, 410));
    EXPECT_EQ(m.ctl->focus(), 0);
    EXPECT_TRUE(m.kinds().empty());
    // The same point is tapped twice: the first tap moves the focus to "go" and this one confirms
    // it.
    EXPECT_TRUE(m.ctl->tap(150, 410));
    EXPECT_EQ(m.kinds(), std::vector<Kind>{Kind::Command});
    // Flag 0x40 gives the confirm a feedback phase. While it runs, taps and hovers are refused, so
    // the command cannot be sent twice and the focus cannot move away.
    EXPECT_EQ(m.ctl->phase, 1);
    EXPECT_FALSE(m.ctl->tap(150, 410));
    EXPECT_FALSE(m.ctl->hover(150, 370));
}

// One long scripted run over linked pages, popups, choice lists and sliding layers: the
// digest pins focus, page, phase, sounds, events and layer instances of every tick.
TEST(MenuController, LongScriptedRunDigest) {
    FixElement shade{"shade", 0, 0, 10, 10, 5};
    shade.flags = 0x0F00;
    // The pages mix the features tested above: "home" has feedback and a fade, "next" wraps and
    // can be cancelled, and "pop" can be cancelled and uses the longer feedback.
    Menu m({{"home", 0x4D, "", "q",
             {{"go", 0, "cmd_go", "next", {}, "L1"}, {"multi_a", 0x34, "", "", entries("e", 3), "L2"},
              {"p", 1, "pop_cmd", "pop", {}, "L1"}},
             false, {{"L1", {shade}, {}}, {"L2", {shade}, {}}}},
            {"next", 0x0102, "return", "left",
             {{"free_a", 0x14, "", "", entries("a", 5)}, {"free_b", 0x14, "", "", entries("b", 3)},
              {"y", 0, "", "home"}, {"z", 3, "back_cmd"}}},
            {"pop", 0x0180, "", "", {{"w", 3}, {"v", 7, "noop"}}}});
    ASSERT_TRUE(m.start("home"));
    std::vector<std::uint8_t> record;
    auto add = [&](std::uint32_t v) {
        // Bytes are written lowest first by shifting, so the record does not depend on the byte
        // order of the machine.
        for (int i = 0; i < 4; ++i) record.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto add_text = [&](const std::string& t) {
        // The length goes in front so that neighbouring texts cannot run together: "ab" then "c"
        // and "a" then "bc" give different bytes.
        add(static_cast<std::uint32_t>(t.size()));
        record.insert(record.end(), t.begin(), t.end());
    };
    std::uint32_t state = 12345;
    std::set<std::string> pages;
    std::size_t events = 0, sounds = 0;
    std::uint16_t buttons = 0;
    for (int t = 0; t < 3000; ++t) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the same key sequence comes out
        // on every platform. The picks below use bits from 16 up because the low bits of such a
        // generator repeat after short cycles.
        state = state * 1103515245u + 12345u;
        // The buttons change on about one tick in three and are otherwise held, so the run
        // contains holds as well as short presses. Entries listed twice in the table come up twice
        // as often.
        if ((state >> 16) % 3 == 0) {
            static const std::uint16_t keys[] = {0, kUp, kDown, kLeft, kRight, kOk, kBack, 0, kDown, kOk};
            buttons = keys[(state >> 20) % 10];
        }
        m.run(buttons);
        add(static_cast<std::uint32_t>(m.ctl->focus()));
        add_text(m.ctl->page_name());
        add(m.ctl->phase);
        add(static_cast<std::uint32_t>(m.ctl->close_count));
        for (const std::string& s : m.ctl->sounds) add_text(s);
        for (const MenuEvent& e : m.ctl->events) {
            add(static_cast<std::uint32_t>(e.kind));
            add_text(e.command);
            add_text(e.page);
            add_text(e.item);
            add(static_cast<std::uint32_t>(e.index));
        }
        for (const MenuController::Level& level : m.ctl->levels)
            for (const MenuController::LayerInst& inst : level.layers) {
                add(static_cast<std::uint32_t>(inst.layer));
                add(inst.dying);
                // The exact bits of the float are recorded, so even a change in the last digit of
                // a spring position alters the digest.
                add(std::bit_cast<std::uint32_t>(inst.pos[0]));
                add(std::bit_cast<std::uint32_t>(inst.pos[1]));
            }
        events += m.ctl->events.size();
        sounds += m.ctl->sounds.size();
        pages.insert(m.ctl->page_name());
        // Draining after the recording makes each tick's sounds and events enter the digest, and
        // the two totals, once.
        m.drain();
        // A finished menu ignores input, so without reopening "home" the remaining ticks would
        // record the same idle state.
        if (m.ctl->finished) {
            ASSERT_TRUE(m.ctl->open("home", ""));
        }
    }
    // The run went somewhere before its digest means anything.
    EXPECT_GE(pages.size(), 3u);
    EXPECT_GE(events, 40u);
    EXPECT_GE(sounds, 100u);
    // Any deliberate change to timing, sounds or event order also changes this value. The message
    // prints the event and sound totals as a first hint of how far the run has shifted.
    EXPECT_EQ(torv::sha256_hex(record), "1098746705d02bea5a45e4da5b78a28f33ef51bb4fe3a7242bdf5cc4997d6704") << events << " " << sounds;
}

} // namespace
