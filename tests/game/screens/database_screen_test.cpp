// The car database screen over catalogues filled in code (also failing and blocking ones),
// on a windowless App driven by the screen harness.

#include "engine/base/png.h"
#include "game/db/car_export.h"
#include "game/screens/database_screen.h"
#include "game/screens/screens.h"
#include "game/screens/settings/settings_screen.h"
#include "game/script/value.h"
#include "tests/game/db/car_fixture.h"
#include "tests/game/mod_cars/builder_disc.h"
#include "tests/support/car_model_files.h"
#include "tests/support/catalogue_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/immutable_path.h"
#include "tests/support/log_capture.h"
#include "tests/support/screen_harness.h"
#include "tests/support/spec_fixtures.h"
#include "tests/tool/fixture_discs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelv {
namespace {

using Catalogue = menu::CarDatabase;
using test::ScreenHarness;
using torv::PadButton;
using torv::UiDraw;
using Kind = UiDraw::Kind;

// Colours are packed with red in the lowest byte and alpha in the highest, so kError 0xff505af0 is
// red 0xf0, green 0x5a, blue 0x50. The finders below tell texts apart by these values, so they
// have to match what the screen draws exactly.
constexpr torv::Color kDim = 0xff968c8cu, kError = 0xff505af0u, kText = 0xffebe6e6u, kPanel = 0xff261e1cu;

// An empty catalogue, as one over a disc without a car database, then filled by the test.
std::unique_ptr<Catalogue> empty_catalogue() {
    // The reader answers nullopt for whatever path is asked, so nothing is loaded and the tests
    // depend on no disc contents.
    auto c = std::make_unique<Catalogue>([](const std::string&) { return std::optional<std::vector<std::uint8_t>>(); },
                                         menu::RuntimeConfig{});
    // A non-empty error is drawn in place of the list, so the text left by finding no database has
    // to go before cars are put in.
    c->error.clear();
    return c;
}

// The defaults matter to callers: a car left at them has 100 PS, 1200 kg and FR, hence the figures
// text "100PS   1200kg   FR   " that later tests look for. Cars that share a default tie in that
// order and fall back to name order.
Catalogue::Car car(std::string label, std::string name, std::string maker = "", std::int32_t power = 100,
                   std::int64_t price = 10000, std::int32_t year = 2000) {
    Catalogue::Car c;
    c.label = std::move(label);
    c.name = std::move(name);
    c.maker = std::move(maker);
    c.power = power;
    c.price = price;
    c.year = year;
    c.weight = 1200;
    c.drivetrain = "FR";
    return c;
}

// Names are padded to three digits so that name order is number order up to 999. Maker, power,
// price and year are the same for all, so each order the screen offers lists them by name.
std::vector<Catalogue::Car> numbered(int n) {
    std::vector<Catalogue::Car> cars;
    for (int i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Car %03d", i);
        cars.push_back(car("c" + std::to_string(i), name, "Maker"));
    }
    return cars;
}

// A run without a disc starts on a setup page; the screen under test opens over it.
ScreenTable no_screens() {
    // The one entry is what the App opens when it starts without a disc, and it stays underneath.
    // After the database screen is left, top() is therefore another screen, which shown() relies
    // on.
    return {{"setup", [](App&, const ScreenArgs&) -> ScreenPtr { return std::make_unique<test::CallScreen>(); }}};
}

// Atomic counters stay right whichever thread the screen puts its questions from.
struct Counts {
    std::atomic<int> specs{0}, curve{0}, upgrades{0}, events{0};
};

// The screen over a catalogue of these cars, with queries answered by the test.
struct Fixture {
    ScreenHarness h{{}, {}, &no_screens};
    Counts counts;
    std::vector<Catalogue::Row> specs{{"Engine", "", true}, {"Layout", "FR"}};
    std::optional<Catalogue::Curve> curve;
    std::vector<Catalogue::PartKind> parts;
    std::vector<Catalogue::Event> events;
    // Held for comparing with the App's top screen and not to be dereferenced: the App destroys
    // the screen when it is left, while the pointer keeps its value.
    Screen* screen = nullptr;

    explicit Fixture(std::vector<Catalogue::Car> cars, bool forelap = false) { start(std::move(cars), forelap); }
    // The same over an App that has this disc open.
    // The same, with the data folder filled (mods, say) before the disc opens.
    Fixture(std::vector<Catalogue::Car> cars, const std::filesystem::path& disc,
            const std::function<void(const std::filesystem::path&)>& before = {}) {
        if (before) before(h.data_dir());
        // open_disc returns its error text, so an empty string means the disc is open.
        EXPECT_EQ(h.app().open_disc(disc.string()), "");
        start(std::move(cars), false);
    }
    // The unnamed bool just selects this overload. The source goes in as given, without hook(), so
    // the canned answers below are not connected and the counters stay at 0.
    Fixture(DatabaseSource source, bool) { open(std::move(source)); }

    void start(std::vector<Catalogue::Car> cars, bool forelap) {
        DatabaseSource source;
        // The cars are captured by value because the screen can run build after start() has
        // returned. A fresh catalogue is made on each call and handed over by unique_ptr.
        source.build = [cars, forelap] {
            auto c = empty_catalogue();
            c->cars = cars;
            c->forelap = forelap;
            c->power_unit = "PS";
            c->torque_unit = "kgfm";
            return c;
        };
        hook(source);
        open(std::move(source));
    }

    // The answers are read from the fixture at the moment of the question, not copied here. A test
    // can thus change specs, curve, parts or events after the screen is open, and the next
    // question gets the new value; what the screen has already been told stays as it was.
    void hook(DatabaseSource& source) {
        source.specs = [this](Catalogue&, const std::string&) {
            ++counts.specs;
            return specs;
        };
        source.curve = [this](Catalogue&, const std::string&) {
            ++counts.curve;
            return curve;
        };
        source.upgrades = [this](Catalogue&, const std::string&) {
            ++counts.upgrades;
            return parts;
        };
        source.events = [this](Catalogue&, const std::string&) {
            ++counts.events;
            return events;
        };
    }
    void open(DatabaseSource source) {
        screen = &h.open(make_database_screen(h.app(), std::move(source)));
        // The read ends outside this thread, so the loop alternates short sleeps with frames until
        // the waiting text is gone. It gives up after 500 turns of 5 ms, at least 2.5 seconds, and
        // leaves the failure to the test's own checks.
        for (int i = 0; i < 500 && h.text("Reading the car database..."); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            h.frame();
        }
    }
    // True while the database screen is on top; false once it has been left or something is opened
    // over it.
    bool shown() { return h.app().top() == screen; }
    // One frame with the button pressed. The log then holds that frame's drawing, so a test can
    // look at the result without a further frame.
    void key(PadButton b) { h.frame(ScreenHarness::press(b)); }
    // The direction is given as both pressed and held, which is the state in the first frame of a
    // real press. One call moves the list by one car, or scrolls the details when they have the
    // pad.
    void vertical(bool down) {
        ScreenHarness::Input in;
        in.menu.pressed = torv::pad_bit(down ? PadButton::Down : PadButton::Up);
        in.menu.held = in.menu.pressed;
        h.frame(in);
    }
    // The names of the list's rows as drawn, top to bottom.
    std::vector<std::string> rows() const {
        // Rows are recognised by place alone: x 10 and y from 43 to below 340. They are 15 units
        // apart, so twenty of them span 19 x 15 = 285 units and fit in that range.
        std::vector<std::string> out;
        for (const UiDraw& d : h.log)
            if (d.kind == Kind::Text && d.x == 10 && d.y >= 43 && d.y < 340) out.push_back(d.text);
        return out;
    }
    // The first row drawn, the car in position `top`.
    std::string first_row() const {
        const auto r = rows();
        // front() on an empty vector is undefined, so a list without rows gives an empty string,
        // which fails a comparison cleanly.
        return r.empty() ? std::string() : r.front();
    }
    bool has_scrollbar_at(float x) const {
        // The left edge tells the two scrollbars apart: 6 is the list's, 242 the details'.
        for (const UiDraw& d : h.log)
            if (d.kind == Kind::Scrollbar && d.x == x) return true;
        return false;
    }
    std::string footer() const {
        for (const UiDraw& d : h.log)
            if (d.kind == Kind::Footer) return d.text;
        return {};
    }
    const UiDraw* scrollbar_at(float x) const {
        // The result points into the harness's log, so read it before the next frame is run. Null
        // means no bar was drawn there.
        for (const UiDraw& d : h.log)
            if (d.kind == Kind::Scrollbar && d.x == x) return &d;
        return nullptr;
    }
    std::string order_button() const {
        // The order button is found by its corner at (6, 23), since its text changes with the
        // order.
        for (const UiDraw& d : h.log)
            if (d.kind == Kind::Button && d.x == 6 && d.y == 23) return d.text;
        return {};
    }
    // The header's subtitle.
    std::string header() const {
        // The same line carries the car count and the export status, so tests of either read it
        // here. The colour is part of the match: a text at y 6 in another colour is passed over.
        for (const UiDraw& d : h.log)
            if (d.kind == Kind::Text && d.y == 6 && d.color == kDim) return d.text;
        return {};
    }
    bool any_text_starting(const std::string& s) const {
        for (const std::string& t : h.texts())
            if (t.rfind(s, 0) == 0) return true;
        return false;
    }
};

TEST(DatabaseScreen, ReadingShowsDimTextAndLeavingWaitsForTheRead) {
    ScreenHarness h{{}, {}, &no_screens};
    std::promise<void> release;
    // A shared_future can be copied into the lambda, which a plain future can't. The build blocks
    // on it until the test sets the promise.
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> finished{false};
    DatabaseSource source;
    source.build = [gate, &finished] {
        gate.wait();
        auto c = empty_catalogue();
        // Set after the catalogue is made, so a true value means that the build got to its end and
        // was not merely started.
        finished = true;
        return c;
    };
    Screen* screen = &h.open(make_database_screen(h.app(), std::move(source)));
    const UiDraw& reading = h.drawn_text("Reading the car database...");
    EXPECT_EQ(reading.color, kDim);
    EXPECT_EQ(reading.y, 150);
    // Another frame with the gate still shut: a read in progress neither blocks drawing nor closes
    // the screen.
    h.frame();
    EXPECT_EQ(h.app().top(), screen);
    // The release has to come from a second thread, because the frame that presses Triangle blocks
    // until the read ends. Releasing before the press would prove nothing about waiting, and
    // releasing after it on this thread would hang.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release.set_value();
    });
    h.frame(ScreenHarness::press(PadButton::Triangle));
    // The frame has destroyed the screen, which waited for the read.
    EXPECT_TRUE(finished.load());
    EXPECT_NE(h.app().top(), screen);
    later.join();
}

TEST(DatabaseScreen, FailedReadShowsRedMessageLogsAndCircleLeaves) {
    // The capture is set up before the screen opens, since the message is logged while the
    // fixture's constructor waits for the read.
    test::LogCapture log;
    DatabaseSource source;
    source.build = []() -> std::unique_ptr<Catalogue> { throw std::runtime_error("GENERIC_CAR.idi is cut short"); };
    Fixture f(std::move(source), true);
    const UiDraw& shown = f.h.drawn_text("The car database could not be read: GENERIC_CAR.idi is cut short");
    EXPECT_EQ(shown.color, kError);
    EXPECT_EQ(shown.y, 150);
    // The log line has the exception's words after a short prefix, without the sentence that is
    // drawn for the player.
    EXPECT_TRUE(log.has("Car database: GENERIC_CAR.idi is cut short"));
    EXPECT_TRUE(f.shown());
    f.key(PadButton::Circle);
    EXPECT_FALSE(f.shown());
}

// A script's error is the menus' failure: a sentence, its words in the log.
TEST(DatabaseScreen, AScriptErrorStaysTheMenusSentence) {
    test::LogCapture log;
    DatabaseSource source;
    source.build = []() -> std::unique_ptr<Catalogue> { throw script::ScriptError("stack overflow"); };
    Fixture f(std::move(source), true);
    EXPECT_EQ(f.h.drawn_text("The car database could not be prepared from this disc's menus (the log says why).").color,
              kError);
    EXPECT_TRUE(log.has("Car database: stack overflow"));
    EXPECT_EQ(f.h.text("stack overflow"), nullptr);
}

// Line breaks and a long text: the message is broken into lines that fit between the
// header and the footer, the rest cut.
TEST(DatabaseScreen, ALongOrBrokenFailureTextStaysOnTheScreen) {
    // The line break must turn into one space, giving "first line second line word0". With 400
    // numbered words the text is 3113 characters long, far more than the space under y 150 can
    // show.
    DatabaseSource source;
    source.build = []() -> std::unique_ptr<Catalogue> {
        std::string text = "first line\r\nsecond line";
        for (int i = 0; i < 400; ++i) text += " word" + std::to_string(i);
        throw std::runtime_error(text);
    };
    Fixture f(std::move(source), true);
    std::vector<const UiDraw*> lines;
    for (const UiDraw& d : f.h.log)
        if (d.kind == Kind::Text && d.color == kError) lines.push_back(&d);
    // Eight lines is the most that is drawn. They are 12 units apart from 150, so the last starts
    // at 150 + 7 x 12 = 234, and it ends with dots to show that text was cut.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_TRUE(lines.front()->text.starts_with("The car database could not be read: first line second line word0"))
        << lines.front()->text;
    EXPECT_TRUE(lines.back()->text.ends_with("...")) << lines.back()->text;
    const float width = f.h.app().ui()->width;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]->y, 150 + 12.0f * static_cast<float>(i));
        EXPECT_GE(lines[i]->x, 0);
        EXPECT_LE(lines[i]->x + lines[i]->w, width);
        EXPECT_EQ(lines[i]->text.find_first_of("\r\n"), std::string::npos);
    }
}

// The catalogue's own reader on a disc: its damaged car list is named in the reader's words;
// a disc without the career menus gets the missing-menus sentence.
using Files = std::map<std::string, std::vector<std::uint8_t>>;

// Starts from the fixture's full set of files and lets change edit it before the image is made, so
// a test disc differs from a good one just by that edit.
std::filesystem::path catalogue_disc(const std::string& name, const std::function<void(Files&)>& change) {
    Files files = test::CatalogueDisc{}.files();
    change(files);
    return test::named_disc(name, test::game_files(files));
}

// The screen is made without a source here, so the real reader runs over the disc, on to the
// message the player would see. The text returned is the one line at y 150; a message that wrapped
// would come back cut after its first line.
std::string read_screen_message(const std::filesystem::path& disc) {
    ScreenHarness h{{}, {}, &no_screens};
    EXPECT_EQ(h.app().open_disc(disc.string()), "");
    h.open(make_database_screen(h.app()));
    // A real disc takes longer than a catalogue built in memory, so the limit is 6000 turns of 10
    // ms, about a minute.
    for (int i = 0; i < 6000 && h.text("Reading the car database..."); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        h.frame();
    }
    for (const UiDraw& d : h.log)
        if (d.kind == Kind::Text && d.color == kError && d.y == 150) return d.text;
    return "(no message)";
}

TEST(DatabaseScreen, ADamagedCarListOnTheDiscIsNamedInTheReadersWords) {
    if (!test::require_program("xorriso")) return;
    test::LogCapture log;
    const auto damaged = catalogue_disc("damaged_car_list", [](Files& files) {
        // at() throws when the path is missing, so a change in the fixture's layout fails the test
        // instead of adding a stray file nobody reads. 64 bytes of 0x5a have the size of a small
        // file but no list header.
        files.at(std::string(test::kPartDbFolder) + "GENERIC_CAR.idi") = std::vector<std::uint8_t>(64, 0x5a);
    });
    EXPECT_EQ(read_screen_message(damaged), "The car database could not be read: not a VXID label list");
    EXPECT_TRUE(log.has("Car database: not a VXID label list"));
    const auto no_career = catalogue_disc("no_career_menus", [](Files& files) {
        files.erase("projects/vxmode/vxmode.mproject");
        files.erase("projects/vxmode/vxmode.adc");
    });
    EXPECT_EQ(read_screen_message(no_career),
              "This disc lacks the career menus, which the car database needs. Open an image of the whole game disc.");
}

TEST(DatabaseScreen, CatalogueWithoutCarsShowsItsMessageOrTheFixedOne) {
    {
        DatabaseSource source;
        source.build = [] {
            auto c = empty_catalogue();
            // The build returns normally with an error set, unlike one that throws: the text is
            // drawn as it stands, without "The car database could not be read:" before it.
            c->error = "This disc has no car database: gone";
            return c;
        };
        Fixture f(std::move(source), true);
        EXPECT_EQ(f.h.drawn_text("This disc has no car database: gone").color, kError);
        f.key(PadButton::Triangle);
        EXPECT_FALSE(f.shown());
    }
    {
        // No cars and no error text either, which is where the fixed sentence comes in. With
        // nothing to choose, the footer offers only the way back.
        Fixture f({});
        EXPECT_EQ(f.h.drawn_text("This disc has no cars.").color, kError);
        EXPECT_EQ(f.footer(), "{Triangle}: back");
    }
}

TEST(DatabaseScreen, SquareCyclesTheOrdersAndTiesStayInNameOrder) {
    // The values are chosen so that orders have ties and directions show. Power runs from high to
    // low: 300 for Charlie and Delta, then 200 for Alpha and Bravo. Price does too: 900, 900, 500,
    // 100. Year runs upwards from 1980 to 2010. In each tie the names decide.
    Fixture f({car("a", "Delta", "Zeta", 300, 500, 1990), car("b", "Alpha", "Beta", 200, 900, 2005),
               car("c", "Charlie", "Beta", 300, 900, 1980), car("d", "Bravo", "Alpha", 200, 100, 2010)});
    EXPECT_TRUE(f.order_button() == "Order: maker");
    EXPECT_EQ(f.rows(), (std::vector<std::string>{"Bravo", "Alpha", "Charlie", "Delta"}));
    f.key(PadButton::Square);
    EXPECT_TRUE(f.order_button() == "Order: name");
    EXPECT_EQ(f.rows(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta"}));
    f.key(PadButton::Square);
    EXPECT_TRUE(f.order_button() == "Order: power");
    EXPECT_EQ(f.rows(), (std::vector<std::string>{"Charlie", "Delta", "Alpha", "Bravo"}));
    f.key(PadButton::Square);
    EXPECT_TRUE(f.order_button() == "Order: price");
    EXPECT_EQ(f.rows(), (std::vector<std::string>{"Alpha", "Charlie", "Delta", "Bravo"}));
    f.key(PadButton::Square);
    EXPECT_TRUE(f.order_button() == "Order: year");
    EXPECT_EQ(f.rows(), (std::vector<std::string>{"Charlie", "Delta", "Alpha", "Bravo"}));
    // The fifth press goes round from year to maker, where the screen began.
    f.key(PadButton::Square);
    EXPECT_TRUE(f.order_button() == "Order: maker");
}

TEST(DatabaseScreen, ForelapStartsInNameOrderAndTogglesNameAndPower) {
    // With the forelap flag the cycle has two orders, so two presses lead back to name. Maker,
    // price and year are left out.
    Fixture f({car("a", "Bravo", "", 100), car("b", "Alpha", "", 50)}, true);
    EXPECT_TRUE(f.order_button() == "Order: name");
    EXPECT_EQ(f.rows(), (std::vector<std::string>{"Alpha", "Bravo"}));
    f.key(PadButton::Square);
    EXPECT_TRUE(f.order_button() == "Order: power");
    EXPECT_EQ(f.rows(), (std::vector<std::string>{"Bravo", "Alpha"}));
    f.key(PadButton::Square);
    EXPECT_TRUE(f.order_button() == "Order: name");
    // Two tabs and no price.
    EXPECT_EQ(f.h.drawn(Kind::Tab).size(), 2u);
    EXPECT_FALSE(f.any_text_starting("100PS   1200kg   FR   "));
    // The match is on the whole text, which ends after the drivetrain, so a price behind it would
    // fail. It is Alpha's line: Alpha was first when the screen opened and stays chosen through
    // both sorts.
    EXPECT_TRUE(f.h.text("50PS   1200kg   FR"));
}

TEST(DatabaseScreen, ResortKeepsTheChosenCarInView) {
    std::vector<Catalogue::Car> cars = numbered(40);
    // The other 39 cars have 100 PS, so this one drops from position 0 to 39 when sorted by power.
    cars[0].power = 1; // the last in power order
    Fixture f(cars);
    // Down to "Car 000" is already chosen; sort by power: it moves to the end.
    f.key(PadButton::Square); // name
    f.key(PadButton::Square); // power
    // Twenty rows are visible, so showing position 39 means the list has scrolled to its very end.
    // Had the view stayed at the top, the chosen car would be out of sight.
    EXPECT_EQ(f.rows().back(), "Car 000");
    EXPECT_EQ(f.rows().size(), 20u);
}

TEST(DatabaseScreen, TwentyCarsHaveNoScrollbarAndTwentyOneScrollByOne) {
    {
        Fixture f(numbered(20));
        EXPECT_FALSE(f.has_scrollbar_at(6));
        // A notch is three rows, so this asks for 15. With twenty cars on twenty rows there is
        // nowhere to go.
        f.h.frame(ScreenHarness::pointer({ScreenHarness::wheel(-5, 100, 100)}));
        EXPECT_EQ(f.first_row(), "Car 000");
    }
    {
        Fixture f(numbered(21));
        EXPECT_TRUE(f.has_scrollbar_at(6));
        // The same 15 rows are cut to 21 - 20 = 1, so the list stops with the last car on the last
        // row.
        f.h.frame(ScreenHarness::pointer({ScreenHarness::wheel(-5, 100, 100)}));
        EXPECT_EQ(f.first_row(), "Car 001");
    }
}

TEST(DatabaseScreen, ShouldersMoveTenAndStopAtTheEnds) {
    Fixture f(numbered(12));
    // Position 5 is less than ten from the start, so L1 has to stop at 0 and not go to -5. From
    // there R1 gives 10, and the next R1 would give 20 but stops at 11, the last car.
    for (int i = 0; i < 5; ++i) f.vertical(true);
    f.key(PadButton::L1);
    EXPECT_EQ(f.h.drawn_text("Car 000").color, 0xff28c4ffu);
    f.key(PadButton::R1);
    f.key(PadButton::R1);
    EXPECT_EQ(f.h.drawn_text("Car 011").color, 0xff28c4ffu);
}

TEST(DatabaseScreen, WheelAndDragMoveTheList) {
    Fixture f(numbered(60));
    // Two notches at three rows each put position 6 on top.
    f.h.frame(ScreenHarness::pointer({ScreenHarness::wheel(-2, 100, 100)}));
    EXPECT_EQ(f.first_row(), "Car 006");
    // Down by 45 units: the rows follow the pointer, top goes back by 3.
    f.h.frame(ScreenHarness::pointer({ScreenHarness::drag(100, 100, 100, 145)}));
    // The drag ends where it already was, so letting go adds no movement of its own.
    f.h.frame(ScreenHarness::pointer({ScreenHarness::drag_end(100, 145)}));
    EXPECT_EQ(f.first_row(), "Car 003");
    // The move and its end arrive in one frame here, as with a quick flick, and still count in
    // full: 45 units upwards at 15 a row is three rows forward.
    f.h.frame(ScreenHarness::pointer({ScreenHarness::drag(100, 100, 100, 55), ScreenHarness::drag_end(100, 55)}));
    EXPECT_EQ(f.first_row(), "Car 006");
}

TEST(DatabaseScreen, CrossThenTriangleReturnsToTheListAndASecondTriangleLeaves) {
    Fixture f(numbered(3));
    // Cross hands the pad to the details, and the footer changes with it. The first Triangle gives
    // the pad back to the list; it takes a second one to close the screen.
    f.key(PadButton::Cross);
    EXPECT_EQ(f.footer(), "{Up/Down}: scroll  {Left/Right}: tab  {Triangle}: back to the list");
    f.key(PadButton::Triangle);
    EXPECT_TRUE(f.shown());
    f.key(PadButton::Triangle);
    EXPECT_FALSE(f.shown());
}

TEST(DatabaseScreen, HeaderCountsCarsWithUnits) {
    Fixture f(numbered(3));
    EXPECT_EQ(f.header(), "3 cars, PS and kgfm");
    // Without a disc nothing is exported.
    for (const UiDraw& d : f.h.drawn(Kind::Button)) EXPECT_NE(d.text, "Export");
    EXPECT_EQ(f.footer(), "{Up/Down}: car  {L1}/{R1}: 10 cars  {Left/Right}: tab  {Cross}: scroll the details  "
                          "{Square}: order  {Triangle}: back");
    // Start has no effect without a disc: the header keeps the count and shows no export status.
    f.key(PadButton::Start);
    EXPECT_EQ(f.header(), "3 cars, PS and kgfm");
}

TEST(DatabaseScreen, LongNameDrawsThreeLinesAndFiguresAtEightyTwo) {
    // Two hundred characters would need more than three lines in the panel. The name is cut there,
    // so the figures below keep their place at y 82 however long it is.
    std::string name;
    for (int i = 0; i < 40; ++i) name += "Word ";
    auto c = car("x", name, "");
    // Zero stands for an unknown figure and is drawn as "--", for power and weight alike. With
    // sold false the price gives way to "Not for sale", although the car still has one.
    c.power = 0;
    c.weight = 0;
    c.year = 0;
    c.drivetrain = "4WD";
    c.sold = false;
    Fixture f({c});
    const UiDraw& figures = f.h.drawn_text("--   --   4WD   Not for sale");
    EXPECT_EQ(figures.y, 82);
    EXPECT_EQ(figures.color, kText);
}

TEST(DatabaseScreen, EachAnswerIsAskedOncePerCar) {
    Fixture f({car("a", "Alpha"), car("b", "Bravo")});
    // Setting the parts now is early enough, since they are asked for when their tab is first
    // shown and not when the screen opens.
    f.parts = {{"Engine", "", {{"Stage 1", 0, false}, {"Stock", 5000, true}}}};
    // Four presses of Right visit each tab and come round to the first. The plain frame before
    // each press would expose a question repeated in every frame.
    for (int t = 0; t < 4; ++t) {
        f.h.frame();
        ScreenHarness::Input in;
        in.menu.pressed = torv::pad_bit(PadButton::Right);
        in.menu.held = in.menu.pressed;
        f.h.frame(in);
    }
    EXPECT_EQ(f.counts.curve.load(), 1);
    EXPECT_EQ(f.counts.upgrades.load(), 1);
    EXPECT_EQ(f.counts.events.load(), 1);
    // Back on tab 2 (parts): "free" for the part priced 0, "as sold" for the car's own.
    f.key(PadButton::Left);
    // Two steps left from tab 0 wrap to tab 3 and then tab 2.
    f.key(PadButton::Left);
    EXPECT_TRUE(f.h.text("free"));
    EXPECT_TRUE(f.h.text("as sold"));
    f.vertical(true);
    f.vertical(false);
    // Going down asks for Bravo's parts, the second question; coming back up to Alpha asks
    // nothing, as its answer is kept. The next round trip finds both kept, so the count stays at
    // 2.
    EXPECT_EQ(f.counts.upgrades.load(), 2);
    f.vertical(true);
    f.vertical(false);
    EXPECT_EQ(f.counts.upgrades.load(), 2);
}

TEST(DatabaseScreen, SingleSpeedCurveHasNoGraph) {
    Fixture f({car("a", "Alpha")});
    Catalogue::Curve c;
    // One point makes no line, so the curve counts as missing and the same sentence is drawn as
    // for a car without any.
    c.rpm = {3000};
    c.power = {100};
    c.torque = {20};
    f.curve = c;
    f.key(PadButton::Right);
    EXPECT_TRUE(f.h.text("This car has no engine curve."));
}

TEST(DatabaseScreen, CurveScaleReachesTheRevLimit) {
    Fixture f({car("a", "Alpha")});
    Catalogue::Curve c;
    c.rpm = {1500, 3000, 5000};
    c.power = {50, 100, 150};
    c.torque = {20, 25, 22};
    // The limit lies beyond the last point at 5000, so the scale must run on to it.
    c.rev_limit = 7000;
    c.max_power = 150;
    c.peak_power = 150;
    c.power_rpm = 5000;
    c.max_torque = 25;
    c.torque_rpm = 3000;
    c.power_unit = "PS";
    c.torque_unit = "kgfm";
    f.curve = c;
    f.key(PadButton::Right);
    std::vector<std::string> grid;
    // The scale's labels are whole thousands, picked out as dim texts of one character. From 1500
    // the first whole thousand is 2, and the limit of 7000 gives the last, 7.
    for (const UiDraw& d : f.h.log)
        if (d.kind == Kind::Text && d.color == kDim && d.text.size() == 1) grid.push_back(d.text);
    EXPECT_EQ(grid, (std::vector<std::string>{"2", "3", "4", "5", "6", "7"}));
    EXPECT_TRUE(f.h.text("150 PS at 5000 rpm"));
    EXPECT_TRUE(f.h.text("25.00 kgfm at 3000 rpm"));
    EXPECT_TRUE(f.h.text("7000 rpm"));
}

// The legend shows the curve's own peaks rounded, power to a whole number and torque to two
// places (the sheet's truncated catalogue figures are another source).
TEST(DatabaseScreen, CurveLegendRoundsTheCurvesOwnPeaks) {
    Fixture f({car("a", "Alpha")});
    Catalogue::Curve c;
    c.rpm = {3000, 6000};
    c.power = {120, 247.89f};
    c.torque = {30, 37.0368f};
    c.rev_limit = 7000;
    c.max_power = 247.89f;
    // The truncated figure sits beside the exact 247.89. The legend must use the exact one, which
    // rounds to 248; using this one would show 247. Likewise 37.0368 rounds to 37.04, where
    // cutting would give 37.03.
    c.peak_power = 247;
    c.power_rpm = 6000;
    c.max_torque = 37.0368f;
    c.torque_rpm = 6000;
    c.power_unit = "HP";
    c.torque_unit = "lb-ft";
    f.curve = c;
    f.key(PadButton::Right);
    EXPECT_TRUE(f.h.text("248 HP at 6000 rpm"));
    EXPECT_TRUE(f.h.text("37.04 lb-ft at 6000 rpm"));
    EXPECT_FALSE(f.h.text("247 HP at 6000 rpm"));
    EXPECT_FALSE(f.h.text("37.03 lb-ft at 6000 rpm"));
}

TEST(DatabaseScreen, CurveLegendWithoutThePeaksSpeedsEndsWithTheUnit) {
    Fixture f({car("a", "Alpha")});
    // The two peak speeds are left unset, so the legend has nothing to put after "at" and leaves
    // that part out.
    Catalogue::Curve c;
    c.rpm = {3000, 6000};
    c.power = {120, 247.89f};
    c.torque = {30, 37.0368f};
    c.max_power = 247.89f;
    c.max_torque = 37.0368f;
    c.power_unit = "HP";
    c.torque_unit = "lb-ft";
    f.curve = c;
    f.key(PadButton::Right);
    EXPECT_TRUE(f.h.text("248 HP"));
    EXPECT_TRUE(f.h.text("37.04 lb-ft"));
}

TEST(DatabaseScreen, TallSpecsDrawAScrollbarAndScrollToTheirEnd) {
    Fixture f({car("a", "Alpha"), car("b", "Bravo")});
    EXPECT_EQ(f.scrollbar_at(242), nullptr);
    // Alpha's sheet was asked for when the screen opened and is kept, so the new rows can only be
    // seen on a car not asked about yet.
    f.specs.clear();
    for (int i = 0; i < 60; ++i) f.specs.push_back({"Line " + std::to_string(i), "v"});
    f.vertical(true); // Bravo, whose sheet is asked now
    f.key(PadButton::Cross);
    // Twenty presses are enough to reach the end and be stopped there, as the offset below shows.
    for (int i = 0; i < 20; ++i) f.vertical(true);
    const UiDraw* bar = f.scrollbar_at(242);
    ASSERT_NE(bar, nullptr);
    // Sixty rows of 12 units and 4 more are 724 units of content. The view is 232 high, so the
    // furthest offset is 724 - 232 = 492.
    EXPECT_EQ(bar->value, 60 * 12 + 4);
    EXPECT_EQ(bar->offset, 60 * 12 + 4 - 232);
    // The last row is drawn at 110 - 492 + 708 = 326. A scroll that stopped short or ran over
    // would move it.
    EXPECT_EQ(f.h.drawn_text("Line 59").y, 110 - (60 * 12 + 4 - 232) + 59 * 12);
}

TEST(DatabaseScreen, HostileCataloguesDrawWithoutFault) {
    std::vector<Catalogue::Car> cars = numbered(10000);
    cars[0].name = std::string(10000, 'W');
    // Broken UTF-8 in three ways: bytes that can't occur in it at all, a lead byte followed by a
    // space, and a three-byte character cut off at the end of the string.
    cars[1].name = "\xff\xfe\xc3 broken \xe2\x82";
    // The extreme prices would overflow if the sort subtracted one from the other, so they have to
    // be compared.
    cars[2].price = std::numeric_limits<std::int64_t>::max();
    cars[3].price = std::numeric_limits<std::int64_t>::min();
    cars[3].sold = true;
    Fixture f(cars);
    Catalogue::Curve c;
    // The three lists differ in length on purpose, 100,000 speeds against 3 powers and 200,000
    // torques, so indexing one by the size of another would run past its end. The powers also hold
    // a negative value and a NaN, which compares false with everything.
    c.rpm.resize(100000);
    for (std::size_t i = 0; i < c.rpm.size(); ++i) c.rpm[i] = static_cast<std::int32_t>(1000 + i);
    c.power = {1, -5, std::numeric_limits<float>::quiet_NaN()};
    c.torque.assign(200000, 3.0f);
    // A label for each thousand up to this limit would be over two million of them, and adding to
    // the limit would overflow.
    c.rev_limit = std::numeric_limits<std::int32_t>::max();
    f.curve = c;
    Catalogue::Event e;
    e.hall = "Hall";
    e.name = "Race";
    for (int i = 0; i < 1000; ++i) e.rules.push_back({"Rule " + std::to_string(i), "value", false, true});
    f.events = {e};
    f.key(PadButton::Square); // name order: the long name first
    f.key(PadButton::Square); // power
    f.key(PadButton::Square); // price
    // Each turn goes to the next tab and then to the next car, so all four tabs are drawn with
    // this data and for more than one car.
    for (int t = 0; t < 4; ++t) {
        ScreenHarness::Input in;
        in.menu.pressed = torv::pad_bit(PadButton::Right);
        in.menu.held = in.menu.pressed;
        f.h.frame(in);
        f.vertical(true);
    }
    EXPECT_TRUE(f.shown());
    EXPECT_EQ(f.header(), "10000 cars, PS and kgfm");
    EXPECT_EQ(f.rows().size(), 20u);
}

// A full-edition disc whose database holds the car fixture's "my_car" (with its model files
// and a picture) and "other" (whose picture is cut short).
const std::filesystem::path& export_disc(const std::string& system_cnf = test::kSampleSystemCnf) {
    static const test::TempDir dir;
    // Images are slow to make, so one is kept for each SYSTEM.CNF text and shared by the tests.
    // References into a std::map survive later insertions, so a path returned earlier stays valid
    // when another disc is added.
    static std::map<std::string, std::filesystem::path> made;
    auto [at, fresh] = made.try_emplace(system_cnf);
    if (!fresh) return at->second;
    at->second = [&] {
        std::vector<test::GameFile> files;
        const test::FileTree tree = test::car_db_tree();
        for (const auto& [path, bytes] : tree.files())
            files.push_back({path, std::string(bytes.begin(), bytes.end())});
        files.push_back({"car/lod/mycar_body_01", "LOD"});
        files.push_back({"car/lod/mycar_body_01.pat", "LODPAT"});
        files.push_back({"piece/car_mini/my_car.img", "MINI"});
        const test::Bytes picture = test::plain_texture_set(1);
        files.push_back({"piece/car_pict/my_car.img", std::string(picture.begin(), picture.end())});
        // A set cut short: no picture.
        files.push_back({"piece/car_pict/other.img", std::string(picture.begin(), picture.begin() + picture.size() / 2)});
        test::GameDiscSpec spec = test::full_disc(files);
        spec.system_cnf = system_cnf;
        // The new entry is already in the map at this point, so the first image is export1.iso,
        // the second export2.iso, and names don't clash.
        return test::make_game_iso(dir / ("export" + std::to_string(made.size()) + ".iso"), spec);
    }();
    return at->second;
}

// The labels have to be those in the disc's database, because the export looks the car up there.
// Names and makers are the test's own.
std::vector<Catalogue::Car> export_cars() { return {car("my_car", "My Car", "Maker"), car("other", "Other", "Maker")}; }

// The id follows from the open disc's key, so a disc with another SYSTEM.CNF gets another mod
// folder.
std::string export_id(App& app) { return db::export_mod_id(app.disc()->disc_info.key); }

TEST(DatabaseScreen, StartExportsTheCarIntoTheDiscsModFolderAndSwitchesItOff) {
    test::LogCapture log;
    Fixture f(export_cars(), export_disc());
    ASSERT_NE(f.h.app().db(), nullptr);
    ASSERT_EQ(f.rows(), (std::vector<std::string>{"My Car", "Other"}));
    bool button = false;
    for (const UiDraw& d : f.h.drawn(Kind::Button)) button = button || d.text == "Export";
    EXPECT_TRUE(button);
    EXPECT_NE(f.footer().find("  {Start}: export"), std::string::npos);
    const std::string id = export_id(f.h.app());
    // An assertion and not an expectation, because the code below cuts these five characters off
    // with substr(5).
    ASSERT_EQ(id.rfind("cars_", 0), 0u);
    const std::filesystem::path folder = f.h.data_dir() / "mods" / id;

    f.key(PadButton::Start);
    EXPECT_EQ(f.header(), "Exported to mods/" + id + " (for your other discs)");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "mod.ini"));
    // What follows "cars_" in the id is appended to the label: with an id of cars_X the car
    // becomes my_car_X, and its files are named after that.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "cars" / ("my_car_" + id.substr(5) + ".ini")));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "files/piece/car_mini" / ("my_car_" + id.substr(5) + ".img")));
    EXPECT_TRUE(log.contains("Car database: my_car exported to " + id + " ("));
    // Off for this disc, which has the car already.
    EXPECT_NE(f.h.config().find(id + " = off"), std::string::npos) << f.h.config();
    // The status stays until another car is chosen.
    f.h.frame();
    EXPECT_EQ(f.header(), "Exported to mods/" + id + " (for your other discs)");
    f.vertical(true);
    EXPECT_EQ(f.header(), "2 cars, PS and kgfm");
}

TEST(DatabaseScreen, TwoCarsFromOneDiscShareTheModFolder) {
    Fixture f(export_cars(), export_disc());
    const std::string id = export_id(f.h.app());
    const std::string suffix = id.substr(5);
    const std::filesystem::path cars = f.h.data_dir() / "mods" / id / "cars";
    f.key(PadButton::Start);
    // Choosing the other car also clears the first export's status, so the header checked below
    // belongs to the second export.
    f.vertical(true);
    f.key(PadButton::Start);
    EXPECT_EQ(f.header(), "Exported to mods/" + id + " (for your other discs)");
    EXPECT_TRUE(std::filesystem::is_regular_file(cars / ("my_car_" + suffix + ".ini")));
    // This car's picture is cut short on the disc, and it is exported all the same.
    EXPECT_TRUE(std::filesystem::is_regular_file(cars / ("other_" + suffix + ".ini")));
    // The single entry in mods shows that the second export joined the first one's folder and
    // didn't start its own.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.h.data_dir() / "mods"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(DatabaseScreen, AFailedExportSaysWhyAndLogsNothing) {
    test::LogCapture log;
    Fixture f(export_cars(), export_disc());
    const std::string id = export_id(f.h.app());
    // A file where the mod folder goes: nothing can be written under it.
    std::filesystem::create_directories(f.h.data_dir() / "mods");
    test::write_file(f.h.data_dir() / "mods" / id, "in the way");
    f.key(PadButton::Start);
    EXPECT_EQ(f.header(), "Not exported: mod.ini is not written");
    EXPECT_FALSE(log.contains("exported to"));
    // The mod is switched off in the settings after a successful export alone; a failed one must
    // leave no trace there.
    EXPECT_EQ(f.h.config().find(id + " = off"), std::string::npos);
}

TEST(DatabaseScreen, AReadOnlyModsFolderGivesNotExported) {
    test::LogCapture log;
    Fixture f(export_cars(), export_disc());
    const std::filesystem::path mods = f.h.data_dir() / "mods";
    std::filesystem::create_directories(mods);
    {
        // The lock is held for just this block, so the folder can be inspected and removed
        // normally afterwards.
        test::Immutable locked(mods);
        ASSERT_TRUE(locked.ok());
        f.key(PadButton::Start);
    }
    // The reason comes from the failed write and isn't fixed here; the test asks for the prefix
    // and for some text after it.
    EXPECT_EQ(f.header().rfind("Not exported: ", 0), 0u) << f.header();
    EXPECT_GT(f.header().size(), std::string("Not exported: ").size());
    EXPECT_FALSE(log.contains("exported to"));
    // Nothing half written is left behind.
    EXPECT_TRUE(std::filesystem::is_empty(mods));
}

// The exported folder, packed by zip, installs through the settings screen on another disc
// as the mod of that id, switched on there.
TEST(DatabaseScreen, TheExportedFolderInstallsAsAZipOnAnotherDisc) {
    if (!test::require_program("zip")) return;
    test::TempDir packed;
    // The archive lies outside the first fixture's data folder, so it doesn't depend on that
    // fixture, which is gone by the time it is installed.
    const std::filesystem::path archive = packed / "exported.zip";
    std::string id;
    {
        Fixture f(export_cars(), export_disc());
        id = export_id(f.h.app());
        f.key(PadButton::Start);
        ASSERT_EQ(f.header(), "Exported to mods/" + id + " (for your other discs)");
        // Zipping from inside mods makes the paths in the archive begin with the id, so the
        // folder's name travels with it. The quotes allow for spaces in the temporary paths.
        ASSERT_EQ(test::run_command("cd '" + (f.h.data_dir() / "mods").string() + "' && zip -qr '" + archive.string() +
                                    "' " + id),
                  0);
    }
    // Another SYSTEM.CNF makes this a different disc to the program, as the next line confirms. On
    // the disc the cars came from, the mod would be switched off.
    Fixture other({}, export_disc("BOOT2 = cdrom0:\\WXYZ_987.65;1\nVER = 1.00\nVMODE = NTSC\n"));
    ASSERT_NE(export_id(other.h.app()), id);
    auto* settings = dynamic_cast<SettingsScreen*>(&other.h.open(make_settings_screen(other.h.app(), 5, "")));
    ASSERT_NE(settings, nullptr);
    other.h.drop(archive.string());
    bool done = false;
    for (int i = 0; i < 2000 && !done; ++i) {
        other.h.frame();
        // Having no job is also the state before the dropped file is taken up, so a message is
        // needed as well. The wait lasts at most 2000 turns of 5 ms, about ten seconds.
        done = !settings->job() && !settings->message().empty();
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(done);
    EXPECT_FALSE(settings->message_is_error()) << settings->message();
    EXPECT_TRUE(std::filesystem::is_regular_file(other.h.data_dir() / "mods" / id / "mod.ini"));
    ASSERT_NE(other.h.app().vfs(), nullptr);
    bool listed = false;
    const auto mods = other.h.app().vfs()->mods();
    // The files being in place isn't enough: the mod must also be among those the running
    // program's file system lists.
    for (const torv::ModInfo& m : *mods) listed = listed || m.id == id;
    EXPECT_TRUE(listed);
}

// The name's lines as drawn in the panel.
std::vector<std::string> name_lines(const Fixture& f) {
    // The panel's text starts at x 246, and the name's lines are at y 30, 42 and 54. The multiple
    // of 12 keeps out other texts in the same strip.
    std::vector<std::string> out;
    for (const UiDraw& d : f.h.log)
        if (d.kind == Kind::Text && d.x == 246 && d.y >= 30 && d.y < 66 && (static_cast<int>(d.y) - 30) % 12 == 0)
            out.push_back(d.text);
    return out;
}

TEST(DatabaseScreen, ACarWithATex1PictureLeavesItsRoomAndOneCutShortUsesTheFullWidth) {
    std::string name;
    for (int i = 0; i < 12; ++i) name += "Word" + std::to_string(i) + " ";
    std::vector<Catalogue::Car> cars = export_cars();
    cars[0].name = name;
    // The prefix sorts this car after the first one, whose name starts with W, so one step down
    // reaches it. It also tells the two names apart in the checks.
    cars[1].name = "Z " + name;
    Fixture f(cars, export_disc());
    const float W = f.h.app().ui()->width;
    // Beside a picture the name ends at W - 112, and without one at W - 8, so it wraps 104 units
    // earlier when there is a picture to leave room for.
    const std::vector<std::string> narrow = torv::Ui::wrap(name, W - 112 - 246);
    ASSERT_NE(narrow, torv::Ui::wrap(name, W - 8 - 246)); // the fixture tells the widths apart
    EXPECT_EQ(name_lines(f), narrow);
    f.vertical(true);
    EXPECT_EQ(name_lines(f), torv::Ui::wrap("Z " + name, W - 8 - 246));
    f.vertical(false);
    EXPECT_EQ(name_lines(f), narrow);
}

TEST(DatabaseScreen, OpeningAnotherDiscDuringTheReadWaitsForItBeforeTheOldDiscGoes) {
    ScreenHarness h{{}, {}, &no_screens};
    ASSERT_EQ(h.app().open_disc(export_disc().string()), "");
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> finished{false};
    DatabaseSource source;
    // The build reads through this pointer after the gate opens. If the App let the old disc go
    // before the read had ended, the pointer would dangle.
    torv::Vfs* old = h.app().vfs();
    source.build = [gate, &finished, old] {
        gate.wait();
        // The old disc's files are still there to read.
        (void)old->read("piece/car_mini/my_car.img");
        auto c = empty_catalogue();
        finished = true;
        return c;
    };
    Screen* screen = &h.open(make_database_screen(h.app(), std::move(source)));
    ASSERT_EQ(h.app().top(), screen);
    // As in the leaving test, opening the second disc blocks this thread until the read is over,
    // so another thread has to let the read go on.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release.set_value();
    });
    const std::string second = export_disc("BOOT2 = cdrom0:\\WXYZ_987.65;1\nVER = 1.00\nVMODE = NTSC\n").string();
    // As a disc opened over the running program: the screens go first.
    EXPECT_EQ(h.app().open_disc(second, true), "");
    EXPECT_TRUE(finished.load());
    later.join();
    EXPECT_EQ(h.app().screen_count(), 0u);
}

// A full-edition disc of the mod car builder's cars around "donor", which has no picture of
// its own, so that a mod car's picture is its PNG alone.
const std::filesystem::path& mod_car_disc() {
    static const test::TempDir dir;
    // Made on the first call and shared by the tests after it. The folder is declared before the
    // path, so it exists before the image is written into it.
    static const std::filesystem::path made = [] {
        db::builder_disc::Disc disc;
        disc.open();
        std::vector<test::GameFile> files;
        for (const auto& [path, bytes] : disc.tree.files())
            files.push_back({path, std::string(bytes.begin(), bytes.end())});
        return test::make_game_iso(dir / "mod_cars.iso", test::full_disc(files));
    }();
    return made;
}

constexpr std::uint32_t kPngColour = 0xff20c040u; // red 0x40, green 0xc0, blue 0x20

std::string png_text(std::uint32_t w, std::uint32_t h, std::uint32_t colour) {
    // The pixel count is worked out in size_t, so large dimensions don't overflow 32 bits on the
    // way.
    const std::vector<std::uint8_t> png = torv::encode_png(w, h, std::vector<std::uint32_t>(std::size_t{w} * h, colour));
    return std::string(png.begin(), png.end());
}

// The mod "m1" with three cars made from "donor": "modcar" pictured by an 8 x 6 PNG,
// "corrupt" by a file that is no PNG and "wide" by a PNG 20,000 pixels wide.
void write_mod_cars(const std::filesystem::path& data) {
    const std::filesystem::path mod = data / "mods" / "m1";
    test::write_file(mod / "mod.ini", "[mod]\nname = Mod cars\n");
    // The picture's path is relative to the mod's folder and not to cars/, where the ini files
    // are, so the PNGs are written next to mod.ini.
    for (const auto& [label, picture] : std::vector<std::pair<std::string, std::string>>{
             {"modcar", "pict.png"}, {"corrupt", "corrupt.png"}, {"wide", "wide.png"}})
        test::write_file(mod / "cars" / (label + ".ini"), "[car]\nlabel = " + label + "\nname = " + label +
                                                              "\ndonor = donor\n[dealer]\npicture = " + picture + "\n");
    test::write_file(mod / "pict.png", png_text(8, 6, kPngColour));
    // The first four bytes are those of a real PNG, so a check that stopped there would accept it.
    // The signature has eight bytes, and the other four differ.
    test::write_file(mod / "corrupt.png", "\x89PNG but not one");
    // A well-formed file of 20,000 x 2 pixels: small in total, so it is the width by itself that
    // gets it refused.
    test::write_file(mod / "wide.png", png_text(20000, 2, kPngColour));
}

std::vector<Catalogue::Car> mod_catalogue() {
    return {car("modcar", "Mod Car", "Maker"), car("corrupt", "Corrupt Car", "Maker"), car("wide", "Wide Car", "Maker"),
            car("donor", "Donor", "Maker")};
}

// Takes the packed colour apart from its lowest byte up, red first, and leaves alpha out of the
// comparison.
bool same(SDL_Color c, std::uint32_t colour) {
    return c.r == (colour & 0xff) && c.g == ((colour >> 8) & 0xff) && c.b == ((colour >> 16) & 0xff);
}

TEST(DatabaseScreen, AModCarsPngIsDrawnInThePictureBoxAndItIsNotOfferedForExport) {
    Fixture f(mod_catalogue(), mod_car_disc(), write_mod_cars);
    ASSERT_NE(f.h.app().db(), nullptr);
    const db::ModCars* mods = f.h.app().db()->mod_cars();
    ASSERT_TRUE(mods && mods->def("modcar")) << "the mod car was not built";
    f.key(PadButton::Square); // name order: Corrupt Car, Donor, Mod Car, Wide Car
    ASSERT_EQ(f.rows(), (std::vector<std::string>{"Corrupt Car", "Donor", "Mod Car", "Wide Car"}));
    f.vertical(true);
    f.vertical(true);
    ASSERT_EQ(name_lines(f), (std::vector<std::string>{"Mod Car"}));
    const float W = f.h.app().ui()->width;
    // The 8 x 6 picture stretched over 96 x 72 units at (W - 104, 28).
    for (const auto& [x, y] : std::vector<std::pair<float, float>>{{W - 100, 32}, {W - 56, 64}, {W - 12, 96}})
        EXPECT_TRUE(same(f.h.pixel(x, y), kPngColour)) << x << ", " << y;
    // Six units left of the box the panel must show, so the picture doesn't spill over its edge.
    EXPECT_TRUE(same(f.h.pixel(W - 110, 64), kPanel));
    // A mod car is not exported: no button, no prompt, and Start does nothing.
    for (const UiDraw& d : f.h.drawn(Kind::Button)) EXPECT_NE(d.text, "Export");
    EXPECT_EQ(f.footer().find("{Start}: export"), std::string::npos) << f.footer();
    f.key(PadButton::Start);
    EXPECT_EQ(f.header(), "4 cars, PS and kgfm");
    EXPECT_FALSE(std::filesystem::exists(f.h.data_dir() / "mods" / export_id(f.h.app())));
    // The disc car beside it is offered.
    f.vertical(false);
    EXPECT_NE(f.footer().find("  {Start}: export"), std::string::npos) << f.footer();
}

TEST(DatabaseScreen, CorruptAndTooWideModPngsGiveNoPictureAndSayWhy) {
    test::LogCapture log;
    Fixture f(mod_catalogue(), mod_car_disc(), write_mod_cars);
    // Without the mod's cars the checks below would find no picture for the wrong reason, so the
    // test stops here if they weren't built.
    ASSERT_TRUE(f.h.app().db() && f.h.app().db()->mod_cars() && f.h.app().db()->mod_cars()->def("wide"));
    const std::string mod = (f.h.data_dir() / "mods" / "m1").string() + "/";
    const float W = f.h.app().ui()->width;
    f.key(PadButton::Square); // name order
    struct Case {
        int position;
        const char* name;
        std::string logged;
    };
    // Positions are those in name order and have to rise from case to case, because the loop below
    // only ever steps down.
    const Case cases[] = {
        {0, "Corrupt Car", "Mod car picture " + mod + "corrupt.png: PNG: bad signature"},
        // Refused by its header, before any pixel is allocated.
        {3, "Wide Car", "Mod car picture " + mod + "wide.png: PNG: bad size"},
    };
    int at = 0;
    for (const Case& c : cases) {
        for (; at < c.position; ++at) f.vertical(true);
        ASSERT_EQ(f.rows()[static_cast<std::size_t>(at)], c.name);
        EXPECT_TRUE(log.has(c.logged)) << c.name;
        // No picture: the panel shows through.
        EXPECT_TRUE(same(f.h.pixel(W - 56, 64), kPanel)) << c.name;
        // The name is drawn as usual, and the figures too: a bad picture costs the car nothing but
        // the picture.
        EXPECT_EQ(name_lines(f), (std::vector<std::string>{c.name}));
        EXPECT_TRUE(f.any_text_starting("100PS   1200kg   FR   ")) << c.name;
    }
    // The screen goes on: back to the car whose PNG is good, and its picture.
    f.vertical(false);
    EXPECT_TRUE(same(f.h.pixel(W - 56, 64), kPngColour));
    EXPECT_TRUE(f.shown());
}

} // namespace
} // namespace kelv
