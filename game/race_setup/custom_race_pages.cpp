// The custom race page and its course page, and the car pickers of the custom race.

#include "game/app/app.h"
#include "game/race_setup/quick_race_screen.h"
#include "game/screens/car_catalog.h"

#include <algorithm>
#include <utility>

namespace kelv {

namespace {

constexpr std::int32_t kMaxLaps = 99;
// Levels run from -10 to 10. Adding the range turns a level into a row index, so -10 is index 0
// and level 0 is index 10.
constexpr std::int32_t kFillRange = 10;

// "1st (pole)", "2nd", "3rd", then "4th" and on.
std::string place_text(std::size_t index) {
    if (index == 0) return "1st (pole)";
    if (index == 1) return "2nd";
    if (index == 2) return "3rd";
    return std::to_string(index + 1) + "th";
}

} // namespace

// Fills the rows of either the course page or the main page, depending on kind. Row callbacks
// don't touch the race directly: they put the work in deferred, so the rows aren't changed while
// their input is still being handled.
void QuickRaceScreen::build_custom(std::int32_t kind, PageRows& rows) {
    // A change of the race: made after the rows' input, then written.
    const auto stored = [this](std::function<void(std::size_t)> change) {
        return [this, change = std::move(change)](std::size_t i) {
            // The change is copied rather than moved into the deferred work, so the same row can
            // fire again.
            deferred = [this, change, i] {
                change(i);
                store_custom();
            };
        };
    };
    const auto car_text = [this](const PickedCar& c) {
        // Without a catalog the raw car code is shown. A paint index out of range is clamped, so 7
        // with three paints shows the third.
        if (!catalog) return c.car;
        const std::vector<CarCatalog::Paint>& paints = catalog->paints(c.car);
        const std::string paint =
            paints.empty()
                ? std::string()
                : paints[static_cast<std::size_t>(std::clamp<std::int64_t>(c.paint, 0, paints.size() - 1))].name;
        return catalog->name(c.car) + ", " + paint;
    };

    if (kind == course_page) {
        for (const std::string& code : custom_courses)
            rows.action(course_name(code), "", "race here", [this, code] {
                deferred = [this, code] {
                    custom.course = code;
                    // The new course may hold fewer cars, so the grid is cut before the race is
                    // stored.
                    cut_field();
                    store_custom();
                    // Popped only while the course page is still on top with another page beneath
                    // it.
                    if (pages.size() > 1 && pages.back().kind == course_page) pages.pop_back();
                };
            });
        return;
    }

    // n counts the player's car too, while k counts opponents alone, both as they stand when the
    // rows are built.
    const std::int32_t n = field_size(custom.course);
    const auto k = static_cast<std::int64_t>(custom.opponents.size());
    rows.action("Course", course_name(custom.course), "choose another", [this] {
        deferred = [this] {
            const auto at = std::find(custom_courses.begin(), custom_courses.end(), custom.course);
            // A course that isn't in the list passes -1 instead of a row index.
            push_page(course_page, 0, at == custom_courses.end() ? -1 : static_cast<int>(at - custom_courses.begin()));
        };
    });
    rows.choice("Laps", number_texts(1, kMaxLaps, false),
                static_cast<std::size_t>(std::clamp(custom.laps, 1, kMaxLaps) - 1),
                stored([this](std::size_t i) { custom.laps = static_cast<std::int32_t>(i) + 1; }));
    rows.action("Your car", car_text(custom.car), "choose another", [this] { deferred = [this] { pick(-1); }; });
    // The transmission is a setting of the screen rather than of the custom race, so this calls
    // keep() without rewriting the race's section.
    rows.choice("Transmission", {"Automatic", "Manual"}, manual ? 1 : 0, [this](std::size_t i) {
        deferred = [this, i] {
            manual = i == 1;
            keep();
        };
    });
    if (n > 1) {
        // The choice stops at the most opponents a race takes.
        const std::int64_t most = std::min<std::int64_t>(n - 1, CustomRace::kMaxOpponents);
        // Index 0 stands for one opponent. It is also shown when there are none yet, and a k above
        // the limit shows the last entry.
        rows.choice("Opponents", number_texts(1, static_cast<std::int32_t>(most), false),
                    k == 0 ? 0 : static_cast<std::size_t>(std::min(k, most) - 1), stored([this](std::size_t i) {
                        const auto wanted = static_cast<std::int32_t>(i) + 1;
                        const auto have = static_cast<std::int64_t>(custom.opponents.size());
                        // Shrinking keeps the opponents at the front of the list. Growing passes
                        // the wanted total, not the number to add.
                        if (wanted < have)
                            custom.opponents.resize(static_cast<std::size_t>(wanted));
                        else if (wanted > have)
                            fill_like_arcade(wanted);
                        // Needed even after shrinking, since the player's place may now lie past
                        // the end of the grid.
                        cut_field();
                    }));
        std::vector<std::string> places;
        // One more place than there are opponents: five opponents give places 1st to 6th.
        for (std::int64_t p = 0; p <= k; ++p) places.push_back(place_text(static_cast<std::size_t>(p)));
        rows.choice("Your place", places,
                    custom.place >= 0 && custom.place < k ? static_cast<std::size_t>(custom.place)
                                                          : static_cast<std::size_t>(k),
                    stored([this, k](std::size_t i) {
                        // Last place is stored as -1 rather than as a number, so the player stays
                        // last when the opponent count changes later. With five opponents, index 5
                        // stores -1 and index 2 stores 2, which is 3rd.
                        custom.place = static_cast<std::int64_t>(i) >= k ? -1 : static_cast<std::int32_t>(i);
                    }));
        PageRow& fill =
            rows.choice("Fill the grid like Arcade", number_texts(-kFillRange, kFillRange, true),
                        static_cast<std::size_t>(std::clamp(fill_level, -kFillRange, kFillRange) + kFillRange),
                        [this](std::size_t i) {
                            deferred = [this, i] {
                                fill_level = static_cast<std::int32_t>(i) - kFillRange;
                                keep();
                            };
                        });
        // Changing the level above only remembers it. The opponents are drawn again on this
        // separate action, at their present count, and only then is the race stored.
        fill.on_cross = [this] {
            deferred = [this] {
                fill_like_arcade(static_cast<std::int32_t>(custom.opponents.size()));
                store_custom();
            };
        };
        fill.cross_hint = "draw the opponents at this level";
        for (std::size_t i = 0; i < custom.opponents.size(); ++i)
            rows.action("Opponent " + std::to_string(i + 1), car_text(custom.opponents[i]), "choose another",
                        [this, i] { deferred = [this, i] { pick(static_cast<std::int32_t>(i)); }; });
    } else {
        rows.info("Opponents", "none on this course");
    }
    rows.action("Save as...", custom.name, "keep it under a name", [this] { deferred = [this] { open_naming(); }; });
    rows.action("Start", "", "start the race", [this] { deferred = [this] { start_custom(app); }; });
}

// Opens the car picker for the player's car when which is negative, otherwise for the opponent at
// that index. An index past the end does nothing, which covers a row whose opponent has gone by
// the time its deferred work runs.
void QuickRaceScreen::pick(std::int32_t which) {
    if (which >= 0 && static_cast<std::size_t>(which) >= custom.opponents.size()) return;
    CarPickerOptions options;
    const PickedCar& offered = which < 0 ? custom.car : custom.opponents[static_cast<std::size_t>(which)];
    options.title =
        which < 0 ? std::string("CUSTOM RACE: YOUR CAR") : "CUSTOM RACE: OPPONENT " + std::to_string(which + 1);
    options.car = offered.car;
    options.paint = offered.paint;
    options.choose_paint = true;
    // The callback runs after this method has returned, so it holds the index rather than the
    // offered reference and checks it against the list again. A pick for an opponent that no
    // longer exists is dropped.
    app.push(make_car_picker(app, catalog, std::move(options), [this, which](const PickedCar& picked) {
        if (which < 0) {
            custom.car = picked;
        } else if (static_cast<std::size_t>(which) < custom.opponents.size()) {
            custom.opponents[static_cast<std::size_t>(which)] = picked;
        }
        store_custom();
    }));
}

} // namespace kelv
