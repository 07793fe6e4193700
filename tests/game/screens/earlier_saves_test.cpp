// The earlier-games chooser over games built in code and files picked through KELV_DIALOG,
// and the sibling product's data folder, on a windowless App driven by the screen harness.

#include "game/save/earlier_save.h"
#include "game/screens/saves_screens.h"
#include "game/screens/screens.h"
#include "tests/support/earlier_files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <time.h>

namespace kelv {
namespace {

using save::EarlierGame;
using test::ScreenHarness;
using test::ScopedEnv;
using test::TempDir;
using torv::PadButton;
using torv::UiDraw;
using Kind = UiDraw::Kind;
namespace colors = torv::colors;
namespace fs = std::filesystem;

// A kind 0 game as the chooser's list would hold it. The sixteen default results of -1 make its
// row end in "no B or A license", which the credits test relies on. Neither a date nor the mark of
// being played is set here, so a test that needs one adds it.
EarlierGame torvane(std::int64_t credits, std::vector<std::int8_t> licenses = std::vector<std::int8_t>(16, -1)) {
    EarlierGame game;
    game.kind = 0;
    game.source = "Torvane";
    game.name = "Career";
    game.path = "/saves/a.sav";
    game.credits = credits;
    game.licenses = std::move(licenses);
    return game;
}

// What the chooser is told to offer. By default it accepts the third game alone and asks for
// credits; the two flags are independent, so a test for Forelap has to turn `third` off as well as
// `forelap` on. `searched_folder` is left alone, and the status line then shows its hint instead
// of a path.
menu::TransferChoice choice_of(std::vector<EarlierGame> games, bool third = true, bool forelap = false,
                               menu::Probe probe = menu::Probe::credits) {
    menu::TransferChoice choice;
    choice.probe = probe;
    choice.third_games = third;
    choice.forelap_games = forelap;
    choice.region = "us";
    choice.games = std::move(games);
    return choice;
}

// A run without a disc starts on the setup page; the chooser opens over it.
ScreenTable setup_table() {
    return {{"setup", [](App&, const ScreenArgs&) { return make_setup_screen(); }}};
}

// The chooser on top of a harness, with every answer it gave.
struct Chooser {
    ScreenHarness h{{}, {}, &setup_table};
    std::vector<std::optional<EarlierGame>> answers;
    // Kept for its address, which shown() compares with the top screen; it is not followed once
    // the screen may have left.
    Screen* screen = nullptr;

    // The callback holds `this`, so a Chooser has to stay where it was built. Picked constructs
    // its own in place for that to hold.
    explicit Chooser(menu::TransferChoice choice) {
        screen = &h.open(make_earlier_saves_screen(
            std::move(choice), [this](std::optional<EarlierGame> game) { answers.push_back(std::move(game)); }));
    }
    // The chooser is still the top screen.
    bool shown() const { return const_cast<ScreenHarness&>(h).app().top() == screen; }
    // The screen's status line (drawn at y 302).
    const UiDraw* status() const {
        // The first match wins, and null means that no status line was drawn. The pointer leads
        // into the harness's log, which changes with the frames, so fetch it anew after each one.
        for (const UiDraw& d : h.log)
            if (d.kind == Kind::Text && d.y == 302) return &d;
        return nullptr;
    }
    // Gives "" when there is no status line, which lets a table of cases expect "no line" as an
    // empty string.
    std::string status_text() const { return status() ? status()->text : std::string(); }
    // Moves the focus down to row `row` from the top and presses Cross there.
    void choose_row(int row) {
        // Thirty presses are more than the short lists here need to bring the focus to the first
        // row from wherever it was. This counts on Up stopping there: a focus that wrapped round
        // would end on a row that depends on the length of the list.
        for (int i = 0; i < 30; ++i) h.frame(ScreenHarness::press(PadButton::Up));
        for (int i = 0; i < row; ++i) h.frame(ScreenHarness::press(PadButton::Down));
        // One press is one frame. A game's row has answered and left by the end of this frame,
        // while the file row has just opened its dialog, whose answer is taken with the next one.
        h.frame(ScreenHarness::press(PadButton::Cross));
    }
};

// The cases sit on the edges of the grouping: 999 has no comma and 1000 is the first with one, and
// -999999 must not become "-,999,999". The smallest 64-bit value has no positive counterpart in
// the same type, so a formatter that negates first would overflow on it.
TEST(EarlierSaves, CreditsAreGroupedByThousandsWithTheirSign) {
    struct Case {
        std::int64_t credits;
        std::string text;
    };
    const Case cases[] = {
        {1234567, "Cr. 1,234,567"},
        {-1000, "Cr. -1,000"},
        {100, "Cr. 100"},
        {0, "Cr. 0"},
        {999, "Cr. 999"},
        {1000, "Cr. 1,000"},
        {-999999, "Cr. -999,999"},
        {std::numeric_limits<std::int64_t>::max(), "Cr. 9,223,372,036,854,775,807"},
        {std::numeric_limits<std::int64_t>::min(), "Cr. -9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases) {
        // A new chooser for each case, so the log searched below holds this game's row and nothing
        // from the case before.
        Chooser chooser(choice_of({torvane(c.credits)}));
        EXPECT_NE(chooser.h.text("Torvane   " + c.text + "   no B or A license"), nullptr) << c.text;
    }
}

// A result with its top bit set, which is a negative value, costs the license it belongs to; 0 and
// 127 both count as held. A list of 15 is too short and gives neither license, even when all its
// entries are 0, while entries beyond the sixteenth do no harm, as the list of 40 shows.
TEST(EarlierSaves, LicensesHeldFollowTheTopBitsOfTheirResults) {
    std::vector<std::int8_t> b_only(16, 0);
    // -128 is 0x80, the top bit and nothing else, so a comparison with -1 would miss it. Index 9
    // counts towards A, which leaves B.
    b_only[9] = -128;
    std::vector<std::int8_t> a_only(16, 0);
    // Index 3 counts towards B, so here A is held without B.
    a_only[3] = -1;
    struct Case {
        std::vector<std::int8_t> results;
        std::string words;
    };
    const Case cases[] = {
        {b_only, "B license"},
        {a_only, "A license"},
        {std::vector<std::int8_t>(16, 0), "B and A licenses"},
        {std::vector<std::int8_t>(16, 127), "B and A licenses"},
        {std::vector<std::int8_t>(16, -1), "no B or A license"},
        {std::vector<std::int8_t>(15, 0), "no B or A license"},
        {{}, "no B or A license"},
        {std::vector<std::int8_t>(40, 0), "B and A licenses"},
    };
    for (const Case& c : cases) {
        Chooser chooser(choice_of({torvane(5, c.results)}));
        // The size goes into the message because several cases expect the same words and differ in
        // the length of their list.
        EXPECT_NE(chooser.h.text("Torvane   Cr. 5   " + c.words), nullptr) << c.words << " " << c.results.size();
    }
}

// Medals are read the other way round from Torvane's results: a 0 here gives nothing. With 25
// entries of 2 both licenses are handed over, with six entries of 1 just B, and with no entries
// none.
TEST(EarlierSaves, ForelapGamesShowTheLicensesTheyHandOver) {
    struct Case {
        std::vector<std::int8_t> medals;
        std::string words;
    };
    std::vector<std::int8_t> six(25, 0);
    for (int i = 0; i < 6; ++i) six[static_cast<std::size_t>(i)] = 1;
    const Case cases[] = {
        {std::vector<std::int8_t>(25, 2), "B and A licenses"},
        {six, "B license"},
        {std::vector<std::int8_t>(25, 0), "no B or A license"},
        {{}, "no B or A license"},
    };
    for (const Case& c : cases) {
        EarlierGame game;
        game.kind = 1;
        game.source = "PS2 memory card image";
        game.name = "FORE";
        game.licenses = c.medals;
        // The expected count is derived from the words (both is 2, B alone is 1, none is 0), so
        // the number handed over and the text of the row are held to the same answer. The region
        // "us" has to match the one choice_of sets.
        ASSERT_EQ(save::transferred_licenses(game, "us"), c.words == "B and A licenses" ? 2 : c.words == "B license" ? 1 : 0);
        Chooser chooser(choice_of({game}, false, true, menu::Probe::licenses));
        // Where a Torvane row has its credits, this one has the game's title; the save's own name
        // "FORE" is not part of this text.
        EXPECT_NE(chooser.h.text("PS2 memory card image   VX4 Forelap   " + c.words), nullptr) << c.words;
    }
}

TEST(EarlierSaves, TheValueNamesTheGameItsPlayAndItsDate) {
    // The date is checked in a fixed zone: one in the morning UTC is still 1970-12-31 two hours
    // further west. tzset() makes the C library take up the changed variable.
    ScopedEnv tz("TZ", "UTC");
    tzset();
    EarlierGame dated = torvane(1);
    dated.name = "Dated";
    dated.time = 365 * 86400 + 3600; // 1971-01-01, one in the morning
    EarlierGame playing = torvane(2);
    playing.name = "Playing";
    playing.current = true;
    EarlierGame undated = torvane(3);
    undated.name = "Undated";
    Chooser chooser(choice_of({dated, playing, undated}));
    EXPECT_NE(chooser.h.text("Dated   1971-01-01"), nullptr);
    EXPECT_NE(chooser.h.text("Playing, being played"), nullptr);
    EXPECT_NE(chooser.h.text("Undated"), nullptr);
    EXPECT_NE(chooser.h.text("Choose a file"), nullptr);
    EXPECT_NE(chooser.h.text("Back to the game"), nullptr);
    EXPECT_NE(chooser.h.text("nothing transferred"), nullptr);
}

// The two flags select the title and the description of the files, and the intro also depends on
// the probe: the last two cases differ in the probe alone, and just the credits one says "transfer
// credits from".
TEST(EarlierSaves, TitlesIntrosAndTheFileRowFollowWhatIsAccepted) {
    struct Case {
        bool third, forelap;
        menu::Probe probe;
        std::string title, intro, files;
    };
    const Case cases[] = {
        {true, true, menu::Probe::licenses, "EARLIER GAMES",
         "Choose the Pistaro 3 or VX4 Forelap game to transfer licenses from.",
         "a Torvane save, a VX3 or VX4 Forelap PS2 card image or save"},
        {false, true, menu::Probe::licenses, "VX4 FORELAP GAMES", "Choose the VX4 Forelap game to transfer licenses from.",
         "a VX4 Forelap PS2 card image or save"},
        {true, false, menu::Probe::licenses, "PISTARO 3 GAMES", "Choose the Pistaro 3 game to transfer from.",
         "a Torvane save, a PS2 memory card image or save"},
        {true, false, menu::Probe::credits, "PISTARO 3 GAMES", "Choose the Pistaro 3 game to transfer credits from.",
         "a Torvane save, a PS2 memory card image or save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + " " + c.intro);
        // With no games listed, the file row is the first row, so the footer checked at the end
        // shows that row's hint.
        Chooser chooser(choice_of({}, c.third, c.forelap, c.probe));
        ScreenHarness& h = chooser.h;
        EXPECT_EQ(h.drawn_text(c.title).color, colors::kAccent);
        EXPECT_NE(h.text("Transfer to Pistaro 4"), nullptr);
        // Guards the [0] below, since indexing an empty vector is undefined.
        ASSERT_FALSE(h.drawn(Kind::Button).empty());
        EXPECT_EQ(h.drawn(Kind::Button)[0].text, "< Back to game");
        const UiDraw& intro = h.drawn_text(c.intro);
        EXPECT_EQ(intro.x, 24);
        EXPECT_EQ(intro.y, 32);
        EXPECT_EQ(intro.color, colors::kAccent);
        EXPECT_NE(h.text(c.files), nullptr);
        // The first row has the focus: its hint leads the footer.
        const std::vector<UiDraw> footer = h.drawn(Kind::Footer);
        ASSERT_FALSE(footer.empty());
        EXPECT_EQ(footer.back().text, "{Cross}: choose the file  {Triangle}: back to the game, nothing transferred");
    }
}

// An empty folder gives the hint to choose a file, whether or not games are listed. With a folder,
// the wording depends on whether games were found. When the third game isn't accepted there is no
// status line at all, even though that case has both a folder and a game.
TEST(EarlierSaves, TheStatusLineNamesTheSiblingFolder) {
    struct Case {
        bool third;
        std::string folder;
        bool games;
        std::string status;
    };
    const Case cases[] = {
        {true, "/home/p/Torvane/saves/", false, "No Torvane game in /home/p/Torvane/saves/"},
        {true, "/home/p/Torvane/saves/", true, "Torvane's games: /home/p/Torvane/saves/"},
        {true, "", false, "Torvane's games: Choose a file, then Torvane's saves folder."},
        {true, "", true, "Torvane's games: Choose a file, then Torvane's saves folder."},
        {false, "/home/p/Torvane/saves/", true, ""},
    };
    for (const Case& c : cases) {
        // `!c.third` turns Forelap on when the third game is off, so the chooser accepts one kind
        // of game in each case.
        menu::TransferChoice choice = choice_of(c.games ? std::vector<EarlierGame>{torvane(1)} : std::vector<EarlierGame>{},
                                                c.third, !c.third, menu::Probe::licenses);
        choice.searched_folder = c.folder;
        Chooser chooser(std::move(choice));
        EXPECT_EQ(chooser.status_text(), c.status) << c.folder << c.games;
        // status() is null in the case that expects no line, so its position and colour are looked
        // at just for the others.
        if (!c.status.empty()) {
            EXPECT_EQ(chooser.status()->x, 24);
            EXPECT_EQ(chooser.status()->color, colors::kDim);
        }
    }
}

TEST(EarlierSaves, ChoosingAGameAnswersWithItOnceAndLeaves) {
    EarlierGame first = torvane(10), second = torvane(20);
    second.name = "Second";
    Chooser chooser(choice_of({first, second}));
    chooser.choose_row(1);
    ASSERT_EQ(chooser.answers.size(), 1u);
    ASSERT_TRUE(chooser.answers[0]);
    EXPECT_EQ(chooser.answers[0]->name, "Second");
    EXPECT_EQ(chooser.answers[0]->credits, 20);
    EXPECT_FALSE(chooser.shown());
}

// Leaving without a game is still an answer: one call with an empty optional, as distinct from no
// call at all.
TEST(EarlierSaves, TriangleAnswersNothing) {
    Chooser chooser(choice_of({torvane(10)}));
    chooser.h.frame(ScreenHarness::press(PadButton::Triangle));
    ASSERT_EQ(chooser.answers.size(), 1u);
    EXPECT_FALSE(chooser.answers[0]);
    EXPECT_FALSE(chooser.shown());
}

// With one game the rows are the game, the file and the way back, so two presses of Down reach the
// last. Cross there and Triangle would each answer with nothing, and pressing both at once must
// not call the callback twice.
TEST(EarlierSaves, BackToTheGameWithTriangleInTheSameFrameAnswersOnce) {
    Chooser chooser(choice_of({torvane(10)}));
    chooser.h.frame(ScreenHarness::press(PadButton::Down));
    chooser.h.frame(ScreenHarness::press(PadButton::Down));
    chooser.h.frame(ScreenHarness::press({PadButton::Cross, PadButton::Triangle}));
    ASSERT_EQ(chooser.answers.size(), 1u);
    EXPECT_FALSE(chooser.answers[0]);
    EXPECT_FALSE(chooser.shown());
}

TEST(EarlierSaves, AScreenDestroyedUnansweredAnswersNothingOnce) {
    int calls = 0;
    // Starts as true so that the false expected below can come from nothing but the callback.
    bool got_game = true;
    {
        // Built without a harness, so the end of the block destroys it and no frame or button has
        // a part in the answer.
        ScreenPtr screen = make_earlier_saves_screen(choice_of({torvane(1)}), [&](std::optional<EarlierGame> game) {
            ++calls;
            got_game = game.has_value();
        });
    }
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(got_game);
    // An answered screen says nothing more when it goes.
    Chooser chooser(choice_of({torvane(1)}));
    chooser.choose_row(0);
    // Another frame after the answer, in which a second one would show up in the count.
    chooser.h.frame();
    EXPECT_EQ(chooser.answers.size(), 1u);
}

// The KELV_DIALOG answer picked through the "Choose a file" row (row `row`).
struct Picked {
    // Declared before the chooser, so KELV_DIALOG is set before the screen is built and put back
    // after it is gone.
    ScopedEnv dialog;
    Chooser chooser;
    Picked(const std::string& path, menu::TransferChoice choice)
        : dialog("KELV_DIALOG", path), chooser(std::move(choice)) {
        // The file row follows the games, so its index is the number of games: 0 for an empty
        // list, 2 after two games. When the constructor returns the dialog has been asked but its
        // answer not yet taken; the caller runs a frame for that.
        const int row = static_cast<int>(chooser_games());
        chooser.choose_row(row);
    }
    // Counts the rows drawn for Torvane games; rfind with position 0 tests for a prefix. The three
    // spaces keep out the status line, which may begin with "Torvane's games". Rows of another
    // source are not counted, so a list with a Forelap game would give too low an index.
    std::size_t chooser_games() const {
        std::size_t n = 0;
        for (const UiDraw& d : chooser.h.log)
            if (d.kind == Kind::Text && d.text.rfind("Torvane   ", 0) == 0) ++n;
        return n;
    }
};

TEST(EarlierSaves, TriangleWaitsWhileTheFileWindowIsOpen) {
    // Without a value no path is handed to the dialog, whatever the environment the tests were
    // started from holds.
    ScopedEnv dialog("KELV_DIALOG", std::nullopt);
    Chooser chooser(choice_of({}));
    chooser.h.frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_EQ(chooser.status_text(), "Choose a file in the window that opened.");
    // The windowless run's dialog is cancelled; its answer is taken with this frame, Triangle unseen.
    chooser.h.frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_TRUE(chooser.answers.empty());
    EXPECT_TRUE(chooser.shown());
    EXPECT_EQ(chooser.status_text(), "Torvane's games: Choose a file, then Torvane's saves folder.");
    // The same button now gets through, as the dialog is no longer open.
    chooser.h.frame(ScreenHarness::press(PadButton::Triangle));
    ASSERT_EQ(chooser.answers.size(), 1u);
    EXPECT_FALSE(chooser.answers[0]);
}

// Runs the frame that takes the dialog's answer, then checks that the chooser stays open,
// unanswered, with the message in the colour for errors. Call it straight after building the
// Picked.
void expect_refused(Picked& picked, const std::string& message) {
    ScreenHarness& h = picked.chooser.h;
    h.frame();
    EXPECT_TRUE(picked.chooser.answers.empty());
    EXPECT_TRUE(picked.chooser.shown());
    // A fatal assertion returns from this helper alone, which must therefore stay void; the
    // calling test goes on.
    ASSERT_NE(picked.chooser.status(), nullptr);
    // The line is cut to the window's width less 48, which is the margin of 24 on both sides.
    // Messages that hold a temporary path can be longer than that, so the expected text goes
    // through the same clip.
    EXPECT_EQ(picked.chooser.status()->text, torv::Ui::clip(message, h.app().ui()->width - 48));
    EXPECT_EQ(picked.chooser.status()->color, colors::kBad);
}

// A missing file and a folder count as unreadable, whereas an empty file is read and refused as no
// game. The wording of that second refusal depends on which games are accepted. Each Picked has a
// block of its own, so its KELV_DIALOG ends before the next one sets it.
TEST(EarlierSaves, FilesThatCannotBeReadOrAreNoGameAreRefused) {
    TempDir dir;
    const std::string missing = (dir / "missing.sav").string();
    {
        Picked picked(missing, choice_of({}, true, true, menu::Probe::licenses));
        expect_refused(picked, "The file could not be read: " + missing);
    }
    {
        Picked picked(dir.path().string(), choice_of({}, true, true, menu::Probe::licenses));
        expect_refused(picked, "The file could not be read: " + dir.path().string());
    }
    const fs::path text = dir / "notes.txt";
    test::write_file(text, "a shopping list\n");
    {
        Picked picked(text.string(), choice_of({}, true, true, menu::Probe::licenses));
        expect_refused(picked,
                       "Not a game to transfer from: it is no Torvane save, memory card image, Pistaro 3 or VX4 Forelap "
                       "save.");
    }
    {
        Picked picked(text.string(), choice_of({}, true, false));
        expect_refused(picked, "Not a Pistaro 3 game for this disc: it is no Torvane save, memory card image or Pistaro 3 "
                               "save.");
    }
    const fs::path empty = dir / "empty.sav";
    test::write_file(empty, "");
    {
        Picked picked(empty.string(), choice_of({}, true, false));
        expect_refused(picked, "Not a Pistaro 3 game for this disc: it is no Torvane save, memory card image or Pistaro 3 "
                               "save.");
    }
    std::string noise(70000, '\0');
    // Made by a formula so that each run gets the same bytes: for i = 1, 40503 >> 7 is 316, and
    // its low eight bits give 60; for i = 2 the result is 120.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 40503u) >> 7);
    const fs::path random = dir / "random.ps2";
    test::write_file(random, noise);
    {
        Picked picked(random.string(), choice_of({}, true, true, menu::Probe::licenses));
        // Just the refusal is checked for these bytes, not its wording, so expect_refused is not
        // used.
        picked.chooser.h.frame();
        EXPECT_TRUE(picked.chooser.answers.empty());
        EXPECT_EQ(picked.chooser.status()->color, colors::kBad);
    }
}

TEST(EarlierSaves, AFileOfGigabytesIsRefusedBeforeItIsRead) {
    TempDir dir;
    const fs::path huge = dir / "huge.mcd";
    test::write_file(huge, "");
    // 6 GiB does not fit in 32 bits, hence the ull. A size cut to a signed 32-bit number would
    // come out negative and slip under the limit.
    fs::resize_file(huge, 6ull << 30); // sparse: nothing is written
    {
        Picked picked(huge.string(), choice_of({}, true, true, menu::Probe::licenses));
        expect_refused(picked, "Not a game to transfer from: it is larger than 16 MiB, more than any earlier save.");
    }
    const fs::path just = dir / "just.mcd";
    test::write_file(just, "");
    // 16,777,217 bytes, one more than 16 MiB.
    fs::resize_file(just, (16u << 20) + 1);
    Picked over(just.string(), choice_of({}, true, false));
    expect_refused(over, "Not a game to transfer from: it is larger than 16 MiB, more than any earlier save.");
}

// The file is a proper save, so the refusal names the reason it is of no use here and not the
// general "it is no Torvane save" text.
TEST(EarlierSaves, AThirdGameSaveWhereNoneIsAcceptedIsRefused) {
    TempDir dir;
    const fs::path sav = dir / "career.sav";
    test::write_file(sav, test::torv_save_text(5000, "Career"));
    Picked picked(sav.string(), choice_of({}, false, true, menu::Probe::licenses));
    expect_refused(picked, "Not a game to transfer from: a Pistaro 3 game gives no licenses on this disc.");
}

// Three kinds of file are picked and each must come back as a game. Two of them end in .bin and
// are still told apart, so the content decides and not the name.
TEST(EarlierSaves, PickedSavesOfTheReadersBuildersAreGiven) {
    ASSERT_TRUE(test::set_made_up_earlier_folders());
    TempDir dir;
    const fs::path sav = dir / "career.sav";
    test::write_file(sav, test::torv_save_text(-2500, "In debt"));
    {
        Picked picked(sav.string(), choice_of({}, true, false));
        picked.chooser.h.frame();
        ASSERT_EQ(picked.chooser.answers.size(), 1u);
        ASSERT_TRUE(picked.chooser.answers[0]);
        EXPECT_EQ(picked.chooser.answers[0]->credits, -2500);
        EXPECT_EQ(picked.chooser.answers[0]->name, "In debt");
        EXPECT_EQ(picked.chooser.answers[0]->path, sav.string());
        // It leaves on the next frame.
        EXPECT_TRUE(picked.chooser.shown());
        // A picked game is answered one frame before the screen leaves, unlike one chosen from the
        // list. Leaving must not add a second answer.
        picked.chooser.h.frame();
        EXPECT_FALSE(picked.chooser.shown());
        EXPECT_EQ(picked.chooser.answers.size(), 1u);
    }
    const fs::path data = dir / "data.bin";
    test::Vx3File vx3;
    vx3.credits = 123456;
    const std::vector<std::uint8_t> vx3_bytes = vx3.bytes();
    // Built from the range of bytes, so zeros inside the file are kept; a C string would end at
    // the first one.
    test::write_file(data, std::string(vx3_bytes.begin(), vx3_bytes.end()));
    {
        Picked picked(data.string(), choice_of({}, true, false));
        picked.chooser.h.frame();
        ASSERT_EQ(picked.chooser.answers.size(), 1u);
        ASSERT_TRUE(picked.chooser.answers[0]);
        EXPECT_EQ(picked.chooser.answers[0]->credits, 123456);
    }
    const fs::path fore = dir / "fore.bin";
    const std::vector<std::uint8_t> fore_bytes = test::forelap_file(save::kForelapMedalsAt, std::vector<std::int8_t>(25, 2));
    test::write_file(fore, std::string(fore_bytes.begin(), fore_bytes.end()));
    {
        // Forelap alone is accepted here, with the probe for licenses, since a Forelap game's
        // medals are what it has to give.
        Picked picked(fore.string(), choice_of({}, false, true, menu::Probe::licenses));
        picked.chooser.h.frame();
        ASSERT_EQ(picked.chooser.answers.size(), 1u);
        ASSERT_TRUE(picked.chooser.answers[0]);
        EXPECT_EQ(picked.chooser.answers[0]->kind, 1);
    }
}

// A folder named by the variable comes back exactly as written, with no slash added. A file, an
// empty value, or a name with two spaces after it gives "": the spaces are not trimmed.
TEST(TorvDataDir, TheVariableFirstThenTheUsersDataFolder) {
    TempDir dir;
    const fs::path folder = dir / "torv";
    fs::create_directories(folder);
    const fs::path file = dir / "file";
    test::write_file(file, "x");
    {
        ScopedEnv torv("KELV_TORV_DIR", folder.string());
        EXPECT_EQ(torv_data_dir(), folder.string());
    }
    {
        ScopedEnv torv("KELV_TORV_DIR", file.string());
        EXPECT_EQ(torv_data_dir(), "");
    }
    {
        ScopedEnv torv("KELV_TORV_DIR", "");
        EXPECT_EQ(torv_data_dir(), "");
    }
    {
        ScopedEnv torv("KELV_TORV_DIR", folder.string() + "  ");
        EXPECT_EQ(torv_data_dir(), "");
    }
    // Stays in force to the end of the test, so the blocks below see just HOME and XDG_DATA_HOME.
    ScopedEnv torv("KELV_TORV_DIR", std::nullopt);
    {
        ScopedEnv home("HOME", std::nullopt);
        ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(torv_data_dir(), "");
    }
    const fs::path home_place = dir / "home" / ".local" / "share" / "Torvane" / "Torvane";
    const fs::path xdg_place = dir / "xdg" / "Torvane" / "Torvane";
    {
        ScopedEnv home("HOME", (dir / "home").string());
        ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(torv_data_dir(), "");
        EXPECT_FALSE(fs::exists(home_place)); // never created
        fs::create_directories(home_place);
        // A folder found under the user's data folder gets a trailing slash, which the variable's
        // does not.
        EXPECT_EQ(torv_data_dir(), home_place.string() + "/");
    }
    {
        // HOME's folder still exists from the block before, so the order of the blocks matters:
        // the "" expected next shows that a set XDG_DATA_HOME replaces HOME's place and does not
        // fall back to it.
        ScopedEnv home("HOME", (dir / "home").string());
        ScopedEnv xdg("XDG_DATA_HOME", (dir / "xdg").string());
        EXPECT_EQ(torv_data_dir(), "");
        fs::create_directories(xdg_place);
        EXPECT_EQ(torv_data_dir(), xdg_place.string() + "/");
    }
}

} // namespace
} // namespace kelv
