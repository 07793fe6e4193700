// The car database screen over the real catalogue of a synthetic disc whose career scripts
// come from the assembler, read against what the built kelvtool's cardb prints for the same
// disc: the car list in every order, each car's figures and the four tabs.

#include "game/menu_catalogue/car_database.h"
#include "game/screens/database_screen.h"
#include "game/screens/screens.h"
#include "tests/support/catalogue_disc.h"
#include "tests/support/screen_harness.h"
#include "tests/tool/fixture_discs.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;
using torv::PadButton;
using torv::UiDraw;
using Kind = UiDraw::Kind;

// The readers below tell texts at the same x apart by these colours: a heading from a plain line
// at x 246, a dimmed event the car may not enter from one it may, a broken rule at x 272. They are
// compared for exact equality, so a change of shade on the screen makes texts drop out or change
// meaning here.
constexpr torv::Color kTitle = 0xff28c4ffu, kDim = 0xff968c8cu, kError = 0xff505af0u;

std::string trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// A line shorter than the column yields an empty string; without the size check substr would throw
// for a start past the end. A column cut short by the line's end is taken as far as it goes.
std::string column(const std::string& line, std::size_t at, std::size_t width) {
    return at < line.size() ? trimmed(line.substr(at, width)) : std::string();
}

// One line of "cardb <disc> list".
struct ListedCar {
    std::string label, maker, name, year, power, unit, weight, drivetrain, price;
    bool sold = true;
};

// Label, maker and name can hold spaces, so they are cut at fixed columns. From column 91 the
// fields are split on whitespace: "1999 276 HP 1310 kg FR Cr. 25,000" gives year 1999, power 276,
// unit HP, weight 1310, drivetrain FR. The "kg" is read only to step over it, and the price takes
// the whole remainder because it contains a space itself.
ListedCar listed(const std::string& line) {
    ListedCar c;
    c.label = column(line, 0, 28);
    c.maker = column(line, 29, 16);
    c.name = column(line, 46, 44);
    std::istringstream rest(line.size() > 91 ? line.substr(91) : std::string());
    std::string kg;
    rest >> c.year >> c.power >> c.unit >> c.weight >> kg >> c.drivetrain;
    std::getline(rest, c.price);
    c.price = trimmed(c.price);
    const std::string unsold = " (not for sale)";
    // The marker is cut off but the amount is kept, since an unsold car still takes its place in
    // the price order by that amount.
    if (c.price.size() > unsold.size() && c.price.ends_with(unsold)) {
        c.sold = false;
        c.price.resize(c.price.size() - unsold.size());
    }
    return c;
}

// kelvtool's lines after the catalogue header (and, for one car, after its name line).
std::vector<std::string> tool_lines(const std::vector<std::string>& args, std::size_t skip) {
    // A non-fatal check, as gtest's ASSERT macros cannot be used in a function that returns a
    // value. After a failure the caller still gets whatever lines were printed, and so has to
    // check for an empty result itself.
    const test::ToolRun run = test::run_tool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = test::lines_of(run.out);
    // Capping skip at the number of lines keeps the erase inside the vector when the tool prints
    // less than expected.
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(skip, lines.size())));
    return lines;
}

// Pads only, never cuts: text already at or over the width comes back unchanged.
std::string padded(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

ScreenTable no_screens() {
    return {{"setup", [](App&, const ScreenArgs&) -> ScreenPtr { return std::make_unique<test::CallScreen>(); }}};
}

class DatabaseCardb : public testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so no test meets an empty car
        // list.
        if (!test::require_program("xorriso")) GTEST_SKIP();
        disc = test::named_disc("catalogue", test::game_files(test::CatalogueDisc{}.files())).string();
        ASSERT_EQ(h.app().open_disc(disc), "");
        screen = &h.open(make_database_screen(h.app()));
        // Waits at most 6000 rounds of 10 ms, a minute or a little more. Each round also runs a
        // frame, because the notice is looked up in what the screen has drawn and would otherwise
        // never go away.
        for (int i = 0; i < 6000 && h.text("Reading the car database..."); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            h.frame();
        }
        ASSERT_FALSE(h.text("Reading the car database...")) << "the catalogue was not read";
        const std::vector<std::string> lines = tool_lines({"cardb", disc, "list"}, 0);
        ASSERT_FALSE(lines.empty());
        header = lines.front();
        for (std::size_t i = 1; i < lines.size(); ++i) cars.push_back(listed(lines[i]));
        ASSERT_FALSE(cars.empty());
    }

    // A button or direction pressed and held, as the menu input's first step.
    void key(PadButton b) { h.frame(ScreenHarness::press(b)); }
    // The list's rows, top to bottom: name and value column.
    std::vector<std::pair<std::string, std::string>> rows() const {
        std::vector<std::pair<std::string, std::string>> out;
        std::map<float, std::string> values;
        for (const UiDraw& d : h.log)
            if (d.kind == Kind::Text && d.y >= 43 && d.y < 340 && d.x > 10 && d.x < 238 && d.color == kDim)
                values[d.y] = d.text;
        for (const UiDraw& d : h.log)
            if (d.kind == Kind::Text && d.x == 10 && d.y >= 43 && d.y < 340) out.emplace_back(d.text, values[d.y]);
        return out;
    }
    std::string subtitle() const {
        for (const UiDraw& d : h.log)
            if (d.kind == Kind::Text && d.y == 6 && d.color == kDim) return d.text;
        return {};
    }
    // The detail panel's texts above the tabs, top to bottom.
    std::vector<std::string> heading_block() const {
        std::vector<std::string> out;
        for (const UiDraw& d : h.log)
            if (d.kind == Kind::Text && d.x == 246 && d.y >= 30 && d.y < 90) out.push_back(d.text);
        return out;
    }
    // The tab's content in kelvtool's layout, read over the whole scroll range in detail mode.
    std::vector<std::string> content(int tab) {
        for (int i = 0; i < tab; ++i) key(PadButton::Right);
        key(PadButton::Cross);
        // Keyed by position in the unscrolled content, so a line seen at several scroll steps is
        // stored once: y 200 at scroll 0 and y 180 at scroll 20 both become 200. The map's order,
        // top to bottom and then left to right, is what the line builders rely on to append a
        // right-hand text to the line it belongs to.
        std::map<std::pair<float, float>, UiDraw> seen;
        // The loop ends when the scrollbar reaches its end or none is drawn; 200 steps is a bound
        // so that a scroll that stops moving cannot hang the test.
        for (int step = 0; step < 200; ++step) {
            float scroll = 0;
            for (const UiDraw& d : h.log)
                if (d.kind == Kind::Scrollbar && d.x == 242) scroll = d.offset;
            for (const UiDraw& d : h.log)
                if (d.kind == Kind::Text && d.y >= 108 - 14 && d.y < 338 && d.x >= 246)
                    seen.emplace(std::make_pair(d.y + scroll, d.x), d);
            bool more = false;
            // With a value of 400 the reading goes on until the offset reaches 168. Content
            // without a scrollbar is read in a single step.
            for (const UiDraw& d : h.log)
                if (d.kind == Kind::Scrollbar && d.x == 242) more = d.offset < d.value - 232;
            if (!more) break;
            key(PadButton::Down);
        }
        key(PadButton::Triangle);
        for (int i = 0; i < tab; ++i) key(PadButton::Left);
        std::vector<UiDraw> drawn;
        for (const auto& [at, d] : seen) drawn.push_back(d);
        const float W = h.app().ui()->width;
        return tab == 0 ? spec_lines(drawn) : tab == 2 ? part_lines(drawn, W) : event_lines(drawn, W);
    }

    // Rebuilds the tool's indented lines: "Weight" at x 252 and "1310kg" at x 374 become three
    // spaces, the name padded to 22, one space, then the figure. A further text at x 374 before
    // the next name is joined to the same line with a single space.
    static std::vector<std::string> spec_lines(const std::vector<UiDraw>& drawn) {
        std::vector<std::string> out;
        for (const UiDraw& d : drawn) {
            if (d.x == 246 && d.color == kTitle)
                out.push_back("-- " + d.text);
            else if (d.x == 252)
                out.push_back("   " + padded(d.text, 22) + " ");
            else if (d.x == 374 && !out.empty())
                out.back() += (out.back().ends_with(' ') ? "" : " ") + d.text;
        }
        return out;
    }
    // Drawn right-aligned at W - 12, as prices and notes are.
    static bool on_the_right(const UiDraw& d, float W) {
        return std::abs(d.x + torv::Ui::text_width(d.text, 1) - (W - 12)) < 0.5f;
    }
    // Kinds as "-- <name>", parts as "<name> | <right-hand text>".
    static std::vector<std::string> part_lines(const std::vector<UiDraw>& drawn, float W) {
        std::vector<std::string> out;
        for (const UiDraw& d : drawn) {
            if (d.x == 246 && d.color == kTitle)
                out.push_back("-- " + d.text);
            else if (d.x == 252)
                out.push_back(d.text + " |");
            else if (d.x > 252 && on_the_right(d, W) && !out.empty())
                out.back() += " " + d.text;
            else if (d.x == 246)
                out.push_back(d.text);
        }
        return out;
    }
    // The count line, groups as "-- <group>", events as "<yes|no> <name> | <note>", broken
    // rules as "x <text>".
    static std::vector<std::string> event_lines(const std::vector<UiDraw>& drawn, float W) {
        std::vector<std::string> out;
        for (const UiDraw& d : drawn) {
            if (d.x == 246 && d.color == kTitle)
                out.push_back("-- " + d.text);
            else if (d.x == 246)
                out.push_back(d.text);
            else if (d.x == 264)
                out.push_back(std::string(d.color == kDim ? "no " : "yes ") + d.text + " |");
            else if (d.x == 272 && d.color == kError)
                out.push_back("x " + d.text);
            else if (d.x > 264 && on_the_right(d, W) && !out.empty())
                out.back() += " " + d.text;
        }
        return out;
    }

    // The fixture's tests all drive the screen through this harness and read its draw log, which
    // reflects the state after the latest key.
    ScreenHarness h{{}, {}, &no_screens};
    Screen* screen = nullptr;
    std::string disc;
    std::string header;
    std::vector<ListedCar> cars;
};

// Gives the order of the screen's name view, so that row i of the list is names[i].
std::vector<std::string> sorted_names(std::vector<ListedCar> cars) {
    std::vector<std::string> names;
    for (const ListedCar& c : cars) names.push_back(c.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Square steps through the orders and the screen starts in maker order, so the order names in the
// loop have to follow the screen's sequence.
TEST_F(DatabaseCardb, TheListHoldsTheToolsCarsWithTheirFiguresInEveryOrder) {
    // "5 cars, Pistaro 4, HP / ft.lb" and "5 cars, HP and ft.lb".
    const std::size_t comma = header.find(", ");
    const std::size_t slash = header.find(" / ");
    ASSERT_NE(slash, std::string::npos) << header;
    // Searching backwards from the slash finds the comma just before the units, however many
    // makers are counted in between: the header "5 cars, Pistaro 4, HP / ft.lb" yields "HP /
    // ft.lb".
    const std::string units = header.substr(header.rfind(", ", slash) + 2);
    EXPECT_EQ(subtitle(), header.substr(0, comma) + ", " + units.substr(0, units.find(" / ")) + " and " +
                              units.substr(units.find(" / ") + 3));
    ASSERT_EQ(header.substr(0, comma), std::to_string(cars.size()) + " cars");

    std::map<std::string, const ListedCar*> by_name;
    for (const ListedCar& c : cars) by_name[c.name] = &c;
    // Fails when two cars share a name. The comparisons here and in the other tests find a car by
    // its name, so a duplicate would make them ambiguous.
    ASSERT_EQ(by_name.size(), cars.size());
    // What the value column shows beside a name in each order. The tool's "0" stands for an absent
    // figure. Maker and name order share the last line: the maker, or the power when there is no
    // maker, or nothing when both are absent.
    const auto value = [](const ListedCar& c, const std::string& order) {
        if (order == "year") return c.year != "0" ? c.year : std::string("--");
        if (order == "price") return c.sold ? c.price : std::string("not sold");
        const std::string power = c.power != "0" ? c.power + c.unit : std::string("--");
        if (order == "power") return power;
        return c.maker.empty() ? (c.power != "0" ? power : std::string()) : c.maker;
    };
    const auto number = [](const std::string& s) { return std::stoll(s); };
    // "Cr. 1,234,567" is 1234567; "Cr. --" (no amount) is 0.
    const auto amount = [](const std::string& s) {
        long long v = 0;
        for (char c : s)
            if (c >= '0' && c <= '9') v = 10 * v + (c - '0');
        return s.find('-') != std::string::npos && v != 0 ? -v : v;
    };
    for (const std::string order : {"maker", "name", "power", "price", "year"}) {
        std::vector<ListedCar> expected = cars;
        // Power and price run from high to low, year from low to high, so a car with year "0"
        // comes first. Equal keys fall through to the name, as does the name order itself.
        std::stable_sort(expected.begin(), expected.end(), [&](const ListedCar& a, const ListedCar& b) {
            if (order == "maker" && a.maker != b.maker) return a.maker < b.maker;
            if (order == "power" && a.power != b.power) return number(a.power) > number(b.power);
            if (order == "price" && amount(a.price) != amount(b.price)) return amount(a.price) > amount(b.price);
            if (order == "year" && a.year != b.year) return number(a.year) < number(b.year);
            return a.name < b.name;
        });
        std::vector<std::pair<std::string, std::string>> want;
        for (const ListedCar& c : expected) want.emplace_back(c.name, value(c, order));
        EXPECT_EQ(rows(), want) << order;
        key(PadButton::Square);
    }
    // The fifth press of Square has moved on from the last order checked, and the list must still
    // hold every car.
    EXPECT_EQ(rows().size(), cars.size());
}

TEST_F(DatabaseCardb, EachCarsPanelShowsWhatTheToolPrintsForIt) {
    key(PadButton::Square); // name order
    const std::vector<std::string> names = sorted_names(cars);
    ASSERT_EQ(rows().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Works only because content() hands the focus back to the list; in the detail mode Down
        // would scroll the panel instead.
        if (i > 0) key(PadButton::Down);
        const ListedCar* car = nullptr;
        for (const ListedCar& c : cars)
            if (c.name == names[i]) car = &c;
        ASSERT_NE(car, nullptr);
        SCOPED_TRACE(car->label);

        // "<name>  (<maker>, <country>)" over the sections.
        const std::vector<std::string> named = tool_lines({"cardb", disc, car->label, "specs"}, 1);
        ASSERT_FALSE(named.empty());
        const std::string& own = named.front();
        // The last double space and bracket is taken, so brackets within the name do no harm. In
        // "Falco GT  (Pistaro, Italy)" open is 8, and the 14 characters from position 11 are
        // "Pistaro, Italy", without the closing bracket. The country is what follows the last
        // comma, and may be empty.
        const std::size_t open = own.rfind("  (");
        ASSERT_NE(open, std::string::npos) << own;
        const std::string inside = own.substr(open + 3, own.size() - open - 4);
        const std::string country = inside.substr(inside.rfind(", ") + 2);
        // Year and country are left out when absent, together with their two spaces, whereas the
        // third line keeps its places and writes "--" for a missing power or weight.
        std::string second = car->maker;
        if (car->year != "0") second += "  " + car->year;
        if (!country.empty()) second += "  " + country;
        std::string third = (car->power != "0" ? car->power + car->unit : std::string("--")) + "   " +
                            (car->weight != "0" ? car->weight + "kg" : std::string("--")) + "   " + car->drivetrain +
                            "   " + (car->sold ? car->price : std::string("Not for sale"));
        EXPECT_EQ(heading_block(), (std::vector<std::string>{car->name, second, third}));

        std::vector<std::string> specs(named.begin() + 1, named.end());
        EXPECT_EQ(content(0), specs);

        // Parts: kinds by name, and each part's right-hand text as the screen words a price.
        std::vector<std::string> parts;
        for (const std::string& line : tool_lines({"cardb", disc, car->label, "parts"}, 2)) {
            if (line.rfind("-- ", 0) == 0) {
                // Drops the tail after the last colon, so "-- Brakes: 3" becomes "-- Brakes", the
                // heading the screen draws.
                parts.push_back(line.substr(0, line.rfind(": ")));
                continue;
            }
            const bool as_sold = line.ends_with("  (as sold)");
            // 11 is the length of "  (as sold)". The marker has to go first, or it would be read
            // as part of the price from column 44.
            const std::string rest = as_sold ? line.substr(0, line.size() - 11) : line;
            const std::string price = trimmed(rest.substr(std::min<std::size_t>(44, rest.size())));
            // "as sold" wins over "free" for a part that is both. Zero is compared in the
            // catalogue's own wording, so this does not depend on how credits are written.
            const std::string said = as_sold ? "as sold" : price == menu::CarDatabase::credits(0) ? "free" : price;
            parts.push_back(column(rest, 3, 40) + " | " + said);
        }
        if (parts.empty()) parts.push_back("No tune shop sells parts for this car.");
        EXPECT_EQ(content(2), parts);

        // Events: the count line first, then by group, with the broken rules of the events the
        // car may not enter.
        std::vector<std::string> events;
        std::string group;
        std::string count;
        bool eligible = true;
        // The tool's lines are told apart by their start: "-- " is the count, eight spaces a rule
        // of the event above, anything else an event. The order of the tests matters, as an event
        // line is the fallback. eligible and group carry over from one line to the next.
        for (const std::string& line : tool_lines({"cardb", disc, car->label, "events"}, 2)) {
            if (line.rfind("-- ", 0) == 0) {
                // "-- 1 of 2 events"
                int k = 0, n = 0;
                ASSERT_EQ(std::sscanf(line.c_str(), "-- %d of %d events", &k, &n), 2) << line;
                count = "As sold, this car may enter " + std::to_string(k) + " of " + std::to_string(n) + " events.";
            } else if (line.size() > 8 && line.rfind("        ", 0) == 0) {
                // Only rules marked x at column 8 are expected, and only under an event the car
                // may not enter. The rule's name is at column 10 and its text from column 37,
                // joined as "x <name>: <text>".
                if (!eligible && line[8] == 'x')
                    events.push_back("x " + column(line, 10, 26) + ": " + trimmed(line.substr(std::min<std::size_t>(37, line.size()))));
            } else {
                eligible = column(line, 3, 3) == "yes";
                const std::string hall = column(line, 7, 24);
                // A heading is written only when the hall differs from that of the event before,
                // so consecutive events of one hall share it.
                if (hall != group) events.push_back("-- " + hall);
                group = hall;
                std::istringstream tail(line.size() > 72 ? line.substr(72) : std::string());
                std::string code, level;
                // The code is read only to get to the level behind it; an event without a level
                // ends in a bare " |".
                tail >> code >> level;
                events.push_back(std::string(eligible ? "yes " : "no ") + column(line, 32, 40) + " |" +
                                 (level.empty() ? "" : " " + level));
            }
        }
        // The count goes in front whatever its place in the tool's output, because the screen
        // draws it first.
        events.insert(events.begin(), count);
        EXPECT_EQ(content(3), events);
    }
}

TEST_F(DatabaseCardb, ThePowerTabDrawsTheToolsCurve) {
    key(PadButton::Square); // name order
    for (std::size_t i = 0; i < cars.size(); ++i) {
        if (i > 0) key(PadButton::Down);
        std::string label;
        for (const ListedCar& c : cars)
            if (c.name == rows()[i].first) label = c.label;
        SCOPED_TRACE(label);
        const std::vector<std::string> lines = tool_lines({"cardb", disc, label, "curve"}, 2);
        ASSERT_FALSE(lines.empty());
        key(PadButton::Right);
        std::vector<float> rpm, power, torque;
        for (std::size_t k = 1; k < lines.size(); ++k) {
            int r = 0;
            float p = 0, t = 0;
            ASSERT_EQ(std::sscanf(lines[k].c_str(), " %d rpm %f %f", &r, &p, &t), 3) << lines[k];
            rpm.push_back(static_cast<float>(r));
            power.push_back(p);
            torque.push_back(t);
        }
        // A single point makes no line to draw, so it counts as no curve too. The Left before
        // continue puts the first tab back for the next car.
        if (lines[0] == "-- no curve" || rpm.size() < 2) {
            EXPECT_TRUE(h.text("This car has no engine curve."));
            key(PadButton::Left);
            continue;
        }
        float peak_power = 0, peak_torque = 0;
        char power_unit[32] = {}, torque_unit[32] = {};
        int rev_limit = 0;
        // The units are read up to the comma, at most 31 characters plus the terminator in 32
        // bytes. "-- curve: peak 276.4 HP, 294.00 Nm, rev limit 8000" fills all five.
        ASSERT_EQ(std::sscanf(lines[0].c_str(), "-- curve: peak %f %31[^,], %f %31[^,], rev limit %d", &peak_power,
                              power_unit, &peak_torque, torque_unit, &rev_limit),
                  5)
            << lines[0];
        // The legend's figure before a unit, from its column (" at ..." may follow).
        const auto legend_figure = [&](const std::string& unit) -> std::optional<double> {
            for (const UiDraw& d : h.log) {
                double v = 0;
                char u[32] = {};
                if (d.kind == Kind::Text && d.x == 374 && std::sscanf(d.text.c_str(), "%lf %31s", &v, u) == 2 &&
                    u == unit)
                    return v;
            }
            return std::nullopt;
        };
        // The legend and the tool show the curve's own peaks: the torque to the same two places,
        // the power rounded to a whole number where the tool gives one place.
        const std::optional<double> shown_power = legend_figure(power_unit);
        ASSERT_TRUE(shown_power) << power_unit;
        EXPECT_EQ(*shown_power, std::floor(*shown_power));
        // 0.5 for the legend's rounding to a whole number plus 0.05 for the tool's to one place: a
        // peak of 276.49 shows as 276 against 276.5.
        EXPECT_LE(std::fabs(*shown_power - peak_power), 0.55) << *shown_power << " against " << peak_power;
        const std::string after_power = lines[0].substr(lines[0].find(", ") + 2);
        // The torque is kept as printed text, "294.00 Nm", so the prefix match also holds the
        // screen to the same two places, trailing zeros included.
        const std::string tool_torque = after_power.substr(0, after_power.find(' ')) + " " + torque_unit;
        const auto legend_torque = std::find_if(h.log.begin(), h.log.end(), [&](const UiDraw& d) {
            return d.kind == Kind::Text && d.x == 374 && d.text.rfind(tool_torque, 0) == 0;
        });
        EXPECT_NE(legend_torque, h.log.end()) << tool_torque;
        const std::optional<double> shown_torque = legend_figure(torque_unit);
        ASSERT_TRUE(shown_torque) << torque_unit;
        EXPECT_NEAR(*shown_torque, peak_torque, 0.0051);
        char text[96];
        EXPECT_TRUE(h.text(std::to_string(rev_limit) + " rpm"));
        // The grid: whole thousands from the first engine speed to the rev limit or the last
        // speed, whichever is higher.
        std::vector<std::string> grid, want;
        // Picks the axis figures by place and by being digits only, which leaves out captions in
        // the same strip.
        for (const UiDraw& d : h.log)
            if (d.kind == Kind::Text && d.color == kDim && d.x > 246 && d.y > 260 && d.y < 290 &&
                d.text.find_first_not_of("0123456789") == std::string::npos)
                grid.push_back(d.text);
        const double r1 = std::max<double>(rpm.back(), rev_limit);
        // Speeds from 800 to 7600 with a rev limit of 8000 give 1 to 8; a curve starting exactly
        // on 1000 includes 1.
        for (long k = static_cast<long>(std::ceil(rpm.front() / 1000)); 1000.0 * k <= r1; ++k)
            want.push_back(std::to_string(k));
        EXPECT_EQ(grid, want);
        // The scales' figures: the highest power times 1.1, the highest torque times 1.1.
        const float p_top = std::max(1.0f, *std::max_element(power.begin(), power.end())) * 1.1f;
        const float q_top = std::max(1.0f, *std::max_element(torque.begin(), torque.end())) * 1.1f;
        EXPECT_TRUE(h.text(std::to_string(std::lround(p_top)))) << p_top;
        // printf and lround can differ on an exact half, 302.5 giving 302 here and 303 there, so
        // the two checks are not interchangeable.
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(q_top));
        EXPECT_TRUE(h.text(text)) << text;
        // Back to the first tab, so that the single Right for the next car lands on the power tab
        // again.
        key(PadButton::Left);
    }
}

} // namespace
} // namespace kelv
