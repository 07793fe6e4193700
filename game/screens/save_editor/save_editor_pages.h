#pragma once

// The full edition's Licenses, Events, Missions, Prizes, Records and Arcade tabs of the save
// editor screen, as builders that append rows to its `EditorSheet`. They keep no state: every
// value is read from the engine when a page is built, and every change goes at once into the
// engine through `CareerEngine`, after which the screen rebuilds the page. Main thread only.

#include "game/menu_editor/save_editor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

class EditorSheet;
struct Row;

// What these pages ask of the full edition's engine; a test's fake answers from plain lists.
class CareerEngine {
public:
    using Editor = menu::SaveEditor;
    virtual ~CareerEngine() = default;

    virtual const std::vector<Editor::License>& licenses() = 0;
    virtual Editor::Medal medal(const Editor::LicenseTest& test) = 0;
    virtual std::uint32_t best_time(const Editor::LicenseTest& test) = 0;
    virtual void set_medal(const Editor::LicenseTest& test, Editor::Medal medal) = 0;
    virtual bool set_time(const Editor::LicenseTest& test, std::uint32_t ms) = 0;
    virtual bool license_held(const Editor::License& license) = 0;

    virtual const Editor::EventList& events() = 0;
    // -1 no result, 0 to 5 first to sixth, -2 a place beyond sixth.
    virtual std::int32_t place(std::int32_t unit) = 0;
    // The A-Vex points, 0 to 255; 0 for a negative index.
    virtual std::int32_t score(std::int32_t unit) = 0;
    virtual bool entered(const Editor::Event& event) = 0;
    virtual bool won(const Editor::Event& event) = 0;
    virtual void set_won(const Editor::Event& event, bool won) = 0;
    virtual void win_all(bool won) = 0;
    virtual void set_place(const Editor::Event& event, std::int32_t race, std::int32_t place) = 0;
    virtual void set_series(const Editor::Event& event, std::int32_t place) = 0;
    virtual void set_score(std::int32_t unit, std::int32_t points) = 0;
    virtual bool prize_waiting(const Editor::Event& event) = 0;
    virtual void set_prize_waiting(const Editor::Event& event, bool waiting) = 0;
    virtual void all_prizes_waiting() = 0;
    virtual std::string car_name(const std::string& code) = 0;

    virtual const std::vector<Editor::Mission>& missions() = 0;
    virtual void set_mission(const Editor::Mission& mission, std::int32_t place) = 0;

    virtual const std::vector<Editor::Present>& presents() = 0;
    virtual bool present_given(const Editor::Present& present) = 0;
    virtual bool present_earned(const Editor::Present& present) = 0;
    virtual void set_present_given(const Editor::Present& present, bool given) = 0;
    virtual std::int32_t presents_waiting() = 0;
    // The number of cars put into the garage; `garage_full` tells of cars that found no room.
    virtual std::int32_t receive_presents(bool* garage_full) = 0;

    virtual std::vector<Editor::CourseRecord> course_records() = 0;
    virtual void delete_entry(const Editor::CourseRecord& record, std::uint32_t entry) = 0;
    virtual void clear_record(const Editor::CourseRecord& record) = 0;

    virtual const std::vector<Editor::CarKind>& car_kinds() = 0;
    virtual void set_car_open(const std::string& code, bool open) = 0;
    virtual void open_all_cars(bool all) = 0;
    virtual const std::vector<Editor::Course>& courses() = 0;
    virtual void set_course_open(const Editor::Course& course, bool open) = 0;
    virtual void open_all_courses(bool open) = 0;
};

// The engine over the disc's career scripts.
std::unique_ptr<CareerEngine> career_engine(menu::SaveEditor& editor);

// The editor's time text: "%u'%02u.%03u", "--'--.---" for 359,999,999 ms.
std::string editor_time(std::uint32_t ms);
// "Won", "Not run" or k + " of " + n + " races won".
std::string event_state(CareerEngine& engine, const menu::SaveEditor::Event& event);
// "Not run", "1st, gold" ... "6th", and "Run, no place" for place -2; entry i is place i - 1.
std::vector<std::string> place_names(std::int32_t place);
// A number row of a status index's A-Vex points: 0 to the larger of 200 and the points, by
// 10, shown with " pts"; enabled only while the index has a result.
Row& score_row(EditorSheet& screen, std::string label, std::int32_t unit);
// Entry `entry`'s text, a speed in the unit (factor and name) of the game's options.
std::string record_value(const menu::SaveEditor::CourseRecord& record, std::size_t entry,
                         const std::pair<float, std::string>& unit);
// A speed in metres per second as a whole number of the unit: m/s x 3.6 x factor in single
// precision, truncated; NaN gives 0 and values beyond the integer range their nearest end.
std::int32_t speed_in_unit(float metres_per_second, float factor);

// The tabs' root pages; without the full edition's engine each throws, which the screen shows.
void build_licenses(EditorSheet& screen);
void build_events(EditorSheet& screen);
void build_missions(EditorSheet& screen);
void build_prizes(EditorSheet& screen);
void build_records(EditorSheet& screen);
void build_arcade(EditorSheet& screen);
// The root page of a full-edition tab by its index among the screen's tabs; false for a tab
// these pages do not build.
bool build_career_tab(EditorSheet& screen, int tab);

} // namespace kelv
