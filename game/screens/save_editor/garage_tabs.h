#pragma once

// The full edition's Career and Garage tabs of the save editor screen, with the car page and
// its Parts and Settings pages, as builders that append rows to the screen. They keep no
// state: every value is read when a page is built and every change goes at once into the
// engine's game through `GarageEngine`, after which the screen rebuilds the page. Without the
// full edition's engine a builder throws, which the screen shows in red. Main thread only.

#include "game/menu_editor/save_editor.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelv {

class EditorSheet;

// What the Career, Garage, car, Parts and Settings pages ask of the full edition's engine;
// a test's fake answers from plain lists. Slots outside the garage or unused get nothing.
class GarageEngine {
public:
    using Editor = menu::SaveEditor;
    virtual ~GarageEngine() = default;

    virtual std::int32_t completion() = 0;
    virtual std::int32_t avex_points() = 0;
    virtual Editor::BVexFigures bvex() = 0;
    virtual std::int32_t bvex_class_level(std::int32_t car_class) = 0;
    virtual void set_bvex_class_level(std::int32_t car_class, std::int32_t level) = 0;
    virtual std::int32_t bvex_course_level() = 0;
    virtual void set_bvex_course_level(std::int32_t level) = 0;
    virtual void set_name(const std::string& name) = 0;
    virtual void set_days(std::int32_t days) = 0;
    virtual void set_finishes(std::int32_t index, std::uint32_t count) = 0;
    virtual void set_ending_seen(bool seen) = 0;
    virtual std::string championship_under_way() = 0;
    virtual std::int32_t used_sold() = 0;
    // "miles" or "km".
    virtual std::string distance_unit() = 0;

    virtual const std::vector<Editor::CarKind>& car_kinds() = 0;
    virtual std::string car_name(const std::string& code) = 0;
    virtual std::vector<Editor::Paint> paints(const std::string& code) = 0;
    // The new slot, or a negative value when the car could not be added.
    virtual std::int32_t add_car(const std::string& code, std::int32_t paint) = 0;
    virtual void remove_car(std::int32_t slot) = 0;
    virtual void set_active(std::int32_t slot) = 0;
    virtual Editor::Figures figures(std::int32_t slot) = 0;

    virtual std::int32_t car_paint(std::int32_t slot) = 0;
    // The position is taken modulo the number of paints.
    virtual void set_car_paint(std::int32_t slot, std::int32_t paint) = 0;
    virtual std::uint32_t max_odometer() = 0;
    virtual std::uint32_t odometer(std::int32_t slot) = 0;
    virtual void set_odometer(std::int32_t slot, std::uint32_t value) = 0;
    // Days after the first day, kept up to the current day.
    virtual void set_got_on_day(std::int32_t slot, std::int32_t day) = 0;
    virtual bool no_wear(std::int32_t slot) = 0;
    virtual Editor::Engine engine(std::int32_t slot) = 0;
    virtual void set_engine(std::int32_t slot, Editor::Engine engine) = 0;
    virtual std::int32_t oil_used(std::int32_t slot) = 0;
    virtual void set_oil_used(std::int32_t slot, std::int32_t percent) = 0;
    virtual std::int32_t body_worn(std::int32_t slot) = 0;
    virtual void set_body_worn(std::int32_t slot, std::int32_t percent) = 0;
    virtual std::int32_t dirt(std::int32_t slot) = 0;
    virtual void set_dirt(std::int32_t slot, std::int32_t percent) = 0;
    virtual std::int32_t sheet(std::int32_t slot) = 0;
    virtual void set_sheet(std::int32_t slot, std::int32_t sheet) = 0;

    virtual const std::vector<Editor::Extra>& wheels() = 0;
    virtual const std::vector<Editor::Extra>& wings() = 0;
    virtual bool wheels_allowed(std::int32_t slot) = 0;
    virtual bool wing_allowed(std::int32_t slot) = 0;
    virtual std::string wheel(std::int32_t slot, std::int32_t family) = 0;
    virtual void set_wheel(std::int32_t slot, std::int32_t family, const std::string& code) = 0;
    virtual std::string wing(std::int32_t slot) = 0;
    virtual void set_wing(std::int32_t slot, const std::string& code) = 0;

    virtual std::vector<Editor::PartKind> parts(std::int32_t slot) = 0;
    virtual void fit_part(std::int32_t slot, std::int32_t kind, std::int32_t option) = 0;
    virtual void own_part(std::int32_t slot, std::int32_t kind, std::int32_t option, bool owned) = 0;
    virtual void own_all_parts(std::int32_t slot) = 0;
    virtual std::vector<Editor::Setting> settings(std::int32_t slot) = 0;
    virtual void set_setting(std::int32_t slot, const Editor::Setting& setting, std::int32_t value) = 0;
};

// The engine over the disc's career scripts.
std::unique_ptr<GarageEngine> garage_engine(menu::SaveEditor& editor);

// The first day of a game is Day 1; its day number is this plus one.
inline constexpr std::int32_t kDayZero = 2'453'461;
inline constexpr int kGarageSlots = 1'000;
inline constexpr std::array<const char*, 4> kTires = {"Wheels for road tires", "Wheels for racing tires",
                                                      "Wheels for dirt tires", "Wheels for snow tires"};

// The open save's engine for these pages; throws when the screen has none.
GarageEngine& garage_of(EditorSheet& screen);
menu::GameState& game_of(EditorSheet& screen);

// The calendar date of Day `n` as "%04d-%02u-%02u": Day 1 is 2005-04-02.
std::string day_date(long long n);

void build_career(EditorSheet& screen);
void build_garage(EditorSheet& screen);
void pick_maker(EditorSheet& screen);
// Every maker for an empty `maker`.
void pick_car(EditorSheet& screen, const std::string& maker);
// With fewer than two paints no popup opens and `chosen` gets 0 at once.
void pick_paint(EditorSheet& screen, const std::string& code, int selected, const std::string& title,
                std::function<void(int)> chosen);
void open_car(EditorSheet& screen, int slot);
void remove_car(EditorSheet& screen, int slot);
void build_car(EditorSheet& screen, int slot);
std::string car_figures(EditorSheet& screen, int slot);
std::string extra_name(const std::vector<menu::SaveEditor::Extra>& list, const std::string& code, const char* none);
// `chosen` gets an empty code for `none`.
void pick_extra(EditorSheet& screen, const std::string& title, const std::vector<menu::SaveEditor::Extra>& list,
                const std::string& current, const char* none, std::function<void(const std::string&)> chosen);
void build_parts(EditorSheet& screen, int slot);
void build_settings(EditorSheet& screen, int slot);
// The Career (0) and Garage (1) tabs' root pages; false for another tab.
bool build_garage_tab(EditorSheet& screen, int tab);

} // namespace kelv
