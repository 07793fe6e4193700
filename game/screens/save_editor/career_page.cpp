/*
 * Builds the career page of the save editor and holds helpers that other garage pages share:
 * access to the engine and the game, and the date of a game day. build_garage_tab picks the page
 * for a tab; build_career then lays out the rows from top to bottom. Plain figures are written
 * straight into the GameState, others go through setters of the garage engine. The callbacks keep
 * references to both, so the engine must outlive the rows.
 */
#include "game/screens/save_editor/editor_sheet.h"
#include "game/screens/save_editor/garage_tabs.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace kelv {

namespace {

constexpr long long kMaxCredits = 999'999'999;

std::string percent(long long v) { return std::to_string(v) + " %"; }

const std::vector<std::string> kBroughtOver = {"Can still be brought over", "Already brought over"};

void class_page(EditorSheet& screen) {
    GarageEngine& g = garage_of(screen);
    for (int i = 0; i < 8; ++i) {
        std::string label = "Class " + std::to_string(i + 1);
        if (i == 0) label += " (the slowest cars)";
        if (i == 7) label += " (the fastest cars)";
        screen.number(label, g.bvex_class_level(i), 0, 100, 5,
                      [&g, i](long long v) { g.set_bvex_class_level(i, static_cast<std::int32_t>(v)); }, "", percent);
    }
}

} // namespace

// Throws both when no engine is open and when the engine has no garage, so callers can use the
// reference without a test. game_of asks only for an engine.
GarageEngine& garage_of(EditorSheet& screen) {
    EditorEngine* e = screen.engine();
    GarageEngine* g = e ? e->garage() : nullptr;
    if (!g) throw std::runtime_error("This page needs the full edition's save editor engine.");
    return *g;
}

menu::GameState& game_of(EditorSheet& screen) {
    EditorEngine* e = screen.engine();
    if (!e) throw std::runtime_error("No save is open.");
    return e->game();
}

// Years are counted from March here, which puts the leap day at the end of a year. For n = 1, z is
// 732,343, era 5, doe 1,858, yoe 5, doy 32 and mp 1, which gives day 2 of month 4.
std::string day_date(long long n) {
    // Days since 1970-01-01 to a proleptic Gregorian date.
    const long long z = n + 12'874 + 719'468;
    // Division in C++ rounds towards zero; the shift for negative z makes it round down, so doe
    // stays within 0 to 146,096. For z = -1 the era is -1 and doe 146,096.
    const long long era = (z >= 0 ? z : z - 146'096) / 146'097;
    const long long doe = z - era * 146'097;
    // The corrections take out the leap days before dividing by 365. The last one matters only on
    // the final day of an era: doe 146,096 would otherwise give 146,000 / 365 = 400, one year too
    // many.
    const long long yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", year, month, day);
    return text;
}

// Returns whether it built the tab; false leaves the sheet untouched.
bool build_garage_tab(EditorSheet& screen, int tab) {
    if (screen.is_forelap()) return false;
    if (tab == 0) {
        build_career(screen);
        return true;
    }
    if (tab == 1) {
        build_garage(screen);
        return true;
    }
    return false;
}

void build_career(EditorSheet& screen) {
    GarageEngine& g = garage_of(screen);
    menu::GameState& game = game_of(screen);
    EditorSheet* s = &screen;

    screen.link("Name", game.username, "Up to ten letters, as on the game's own name page.", [s, &g, &game] {
        s->text_popup.open("Name", game.username, 10, [s, &g, &game](const std::string& text) {
            if (text == game.username) return;
            g.set_name(text);
            s->edited();
        });
    });
    // The upper end grows with the save, so a balance above kMaxCredits lies inside the row's
    // range. The setter still clamps: from 1,200,000,000 any change stores 999,999,999 at most.
    screen.number(
        "Credits", game.money, 0, std::max<long long>(kMaxCredits, game.money), 100'000,
        [&game](long long v) { game.money = std::clamp<long long>(v, 0, kMaxCredits); },
        "Left and right go up or down to the next 100,000.", [](long long v) { return credits(v); });
    // The row counts from day 1 and set_days from 0, hence v - 1.
    screen.number(
        "Day", static_cast<long long>(game.day) - kDayZero, 1, 10'000, 1,
        [&g](long long v) { g.set_days(static_cast<std::int32_t>(v - 1)); },
        "The used car lots and some presents go by it. Going back takes the days after it out of the diary.",
        [](long long v) { return "Day " + with_commas(v) + ", " + day_date(v); });
    // Completion comes in tenths of a percent: 437 is shown as "43.7 %". std::abs keeps a second
    // minus sign out of the text.
    const std::int32_t p = g.completion();
    screen.info("Complete", std::to_string(p / 10) + "." + std::to_string(std::abs(p % 10)) + " %", "");
    screen.info("A-vex points", with_commas(g.avex_points()) + " pts", "");

    screen.heading("B-vex driver");
    const menu::SaveEditor::BVexFigures skill = g.bvex();
    screen.info("B-vex Skill", with_commas(skill.total), "");
    screen.info("Machine / Course / Battle Skill",
                std::to_string(skill.car) + " / " + std::to_string(skill.course) + " / " + std::to_string(skill.battle),
                "");
    // Shows the average of the eight classes, rounded down: seven at 100 and one at 50 make 750 /
    // 8 = 93. Changing the row writes one level to all eight, so differences set on the class page
    // are lost.
    long long sum = 0;
    for (int i = 0; i < 8; ++i) sum += g.bvex_class_level(i);
    screen.number(
        "Experience with every car", sum / 8, 0, 100, 5,
        [&g](long long v) {
            for (int i = 0; i < 8; ++i) g.set_bvex_class_level(i, static_cast<std::int32_t>(v));
        },
        "How much the B-vex driver has learned, for all eight classes of cars at once.", percent);
    screen.link("Experience by class of car", "", "Each class of cars by itself.",
                [s] { s->push("Experience by class of car", [s] { class_page(*s); }); });
    screen.number(
        "Knowledge of the courses", g.bvex_course_level(), 0, 100, 5,
        [&g](long long v) { g.set_bvex_course_level(static_cast<std::int32_t>(v)); },
        "Of all the courses the B-vex driver can learn.", percent);

    screen.heading("Totals");
    screen.number(
        "Total prize credits", game.total_prize_money, 0, std::max<long long>(kMaxCredits, game.total_prize_money),
        100'000, [&game](long long v) { game.total_prize_money = v; }, "", [](long long v) { return credits(v); });
    screen.number(
        "Total prize cars", game.total_prize_cars, 0, 99'999, 1,
        [&game](long long v) { game.total_prize_cars = static_cast<std::uint32_t>(v); },
        "The Status page's count: no car comes with it.");
    // Indexed by place, so the entry at 0 is only a filler. race_counts works the same way, with
    // its element 0 holding the races not finished.
    static constexpr const char* kEndings[] = {"", "st", "nd", "rd", "th", "th", "th"};
    for (int place = 1; place <= 6; ++place)
        screen.number(
            "Races finished " + std::to_string(place) + kEndings[place], game.race_counts[static_cast<std::size_t>(place)],
            0, 99'999, 1, [&g, place](long long v) { g.set_finishes(place, static_cast<std::uint32_t>(v)); },
            place == 1 ? "The wins of the Status page." : "");
    screen.number(
        "Races not finished", game.race_counts[0], 0, 99'999, 1,
        [&g](long long v) { g.set_finishes(0, static_cast<std::uint32_t>(v)); }, "");
    // Distances are stored in metres and shown in whole units: 5,000,000 reads as 5,000 km or
    // 3,107 miles. A change stores whole units, dropping the remainder; building the row alone
    // leaves the stored distance as it is.
    const bool miles = g.distance_unit() == "miles";
    const long long per = miles ? 1'609 : 1'000;
    const auto shown = [miles](long long v) { return with_commas(v) + (miles ? " miles" : " km"); };
    screen.number(
        "A-vex mileage", game.avex_distance / per, 0, 9'999'999, 100,
        [&game, per](long long v) { game.avex_distance = v * per; }, "", shown);
    screen.number(
        "B-vex mileage", game.bvex_distance / per, 0, 9'999'999, 100,
        [&game, per](long long v) { game.bvex_distance = v * per; }, "", shown);

    screen.heading("Also kept in the save");
    screen.choice("Ending movie", {"Not seen yet", "Can be watched"}, game.option_int("can_watch_ending", 0) != 0 ? 1 : 0,
                  [&g](int pos) { g.set_ending_seen(pos == 1); }, "");
    // Any value but 0 counts as brought over; the row itself writes 0 or 1.
    screen.choice("Credits from Pistaro 3", kBroughtOver, game.withdrawn != 0 ? 1 : 0,
                  [&game](int pos) { game.withdrawn = pos; }, "");
    screen.choice("Licenses from Forelap", kBroughtOver, game.withdrawn_forelap != 0 ? 1 : 0,
                  [&game](int pos) { game.withdrawn_forelap = pos; }, "");
    const std::string series = g.championship_under_way();
    // The row exists only while a championship has a name to show. Its link merely fills in the
    // question; the championship is given up in the first button's callback, and "Keep it" has an
    // empty one.
    if (!series.empty())
        screen.link("Championship under way", series, "Give it up: it starts again from its first race.",
                    [s, &game, series] {
                        QuestionPopup& q = s->question_popup;
                        q.text = "Give up " + series + "?";
                        q.buttons = {{"Give it up",
                                      [s, &game] {
                                          game.suspended = 0;
                                          s->edited();
                                      }},
                                     {"Keep it", {}}};
                        q.selected = 0;
                        q.shown = true;
                    });
    if (const std::int32_t sold = g.used_sold(); sold > 0) {
        Row& r = screen.link("Used cars sold this week", times(sold, "car", "cars"), "Put them back on sale.",
                             [s, &game] {
                                 // Clears the flags of all the used cars at once; single cars
                                 // cannot be put back from here.
                                 game.used_car_flags.fill(0);
                                 s->edited();
                             });
        r.verb = "choose";
    }
}

} // namespace kelv
