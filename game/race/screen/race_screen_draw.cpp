// The race screen's drawing: the course and car picker before a race; then the race view,
// the HUD or the driving readout, the pause screen and the song caption, and the frame times.

#include "game/race/screen/race_session.h"

#include "engine/base/log.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/flow/race_grid.h"
#include "game/race/hud/race_hud_values.h"
#include "game/race/screen/race_photo_pause.h"
#include "game/race/flow/replay_picture.h"

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cstdlib>

namespace kelv {
namespace {

constexpr torv::Color kLight = torv::colors::kText;
constexpr torv::Color kGrey = torv::colors::kDim;
constexpr torv::Color kAmber = torv::colors::kAccent;
constexpr torv::Color kNote = torv::colors::kBad;
constexpr torv::Color kBarFocused = torv::colors::kHighlight;
constexpr torv::Color kBar = torv::colors::kPanel;
constexpr torv::Color kStrip = torv::rgba(10, 11, 14, 150);
// An alpha of 120 out of 255 leaves a little over half of the race's brightness showing behind the
// plain pause text.
constexpr torv::Color kDim = torv::rgba(0, 0, 0, 120);

constexpr const char* kPickerFooter =
    "{Left/Right}: course or car  {Up/Down}: select  {L1}/{R1}: a page  {Cross}: drive  {Triangle}: back";
constexpr const char* kPausePrompt = "{Start}: go on   {Triangle}: leave the race";

// KELV_HITCH, read once a run of the program.
double hitch_ms() {
    static const double threshold = race::hitch_threshold(std::getenv("KELV_HITCH"));
    return threshold;
}

// Draws one scrolling list of the picker and gives the pointer the same rows. The rectangles
// passed to pointer.rows and the highlight bars must stay in step: both start at y 36, are 12 high
// and begin 4 left of the text.
template <class RowText>
void draw_column(torv::Ui& ui, RowPointer& pointer, float x, float width, std::int32_t count, std::int32_t selected,
                   bool focused, RowText row_text, const char* title) {
    const std::int32_t first = race::picker_first_row(selected, count);
    ui.text(x, 22, title, focused ? kAmber : kGrey);
    // The lower bound of 0 covers an empty list. Near the end of a list fewer rows are left: with
    // 30 rows and first at 25, at most 5 are drawn.
    const std::int32_t shown = std::max(std::min(count - first, race::kPickerRows), 0);
    // The pointer's column number comes from x alone: the courses at 24 become column 0 and the
    // cars at 300 column 1, matching picker_column_. Moving a list across x 200 would change its
    // number.
    pointer.rows(x >= 200 ? 1 : 0, first, shown, x - 4, 36, width, 12);
    for (std::int32_t i = 0; i < shown; ++i) {
        const std::int32_t row = first + i;
        const float y = 38.0f + 12.0f * static_cast<float>(i);
        if (row == selected) ui.fill(x - 4, y - 2, width, 12, focused ? kBarFocused : kBar);
        ui.text(x, y, torv::Ui::clip(row_text(row), width - 8), row == selected ? kLight : kGrey);
    }
}

} // namespace

void RaceScreen::draw_picker(torv::Ui& ui) {
    ui.header("DRIVE", "");
    // Cleared before the two draw_column calls, which hand over the rows now on show, so rows of
    // an earlier frame do not linger.
    picker_pointer_.clear();
    draw_column(
        ui, picker_pointer_, 24, 250, static_cast<std::int32_t>(course_rows_.size()),
        static_cast<std::int32_t>(course_row_), picker_column_ == 0,
        [&](std::int32_t i) {
            const db::CourseEntry& c = course_rows_[static_cast<std::size_t>(i)];
            return race::course_row_text(c.name, c.label);
        },
        "Course");
    draw_column(
        ui, picker_pointer_, 300, 320, static_cast<std::int32_t>(car_rows_.size()), static_cast<std::int32_t>(car_row_),
        picker_column_ == 1,
        [&](std::int32_t i) {
            const db::CarEntry& c = car_rows_[static_cast<std::size_t>(i)];
            return c.name.empty() ? c.label : c.name;
        },
        "Car");
    if (!start_note_.empty()) ui.text(24, 324, torv::Ui::clip(start_note_, 592), kNote);
    ui.footer(kPickerFooter);
}

void RaceScreen::draw_readout(torv::Ui& ui) {
    if (!race_ || !race_->world || !race_->world->simulation) return;
    // A replay shows its recorded frame's first car.
    std::span<const race::CarState> cars = race_->world->simulation->cars();
    // An index past the last recorded frame falls back to the simulation's cars instead of reading
    // outside the list.
    if (race_->replaying && race_->frame_index < race_->frames.size()) cars = race_->frames[race_->frame_index];
    if (cars.empty()) return;
    const race::CarState& car = cars[0];
    // Crossings count from 0, so the lap shown is one more: no crossing yet reads as lap 1.
    const std::string line = race::readout_line(car.speed, car.gear, car.engine_rpm, car.crossings + 1);
    ui.fill(0, 344, ui.width, 16, kStrip);
    ui.text(8, 347, line, kLight);
    const auto& names = race_->world->car_names;
    if (!names.empty()) {
        const std::string& name = names[0];
        // Right-aligned with a margin of 8: at a width of 640 a name 60 wide starts at 572.
        ui.text(ui.width - 8 - torv::Ui::text_width(name, 1), 347, name, kGrey);
    }
}

void RaceScreen::draw_plain_pause(torv::Ui& ui) {
    ui.fill(0, 0, ui.width, ui.height, kDim);
    ui.text_center(170, "PAUSED", kLight);
    ui.text_center(186, torv::Ui::expand_prompts(kPausePrompt), kGrey);
}

// Draws in layers from back to front: race view, then either the menus or the HUD, then results,
// monitor, pit menu, online overlays and pause. The photo pause and the menus return early, and
// both paths zero last_frame_ns so that their frames stay out of the timing lists.
void RaceScreen::render(App& app, torv::Ui& ui) {
    if (!race_) {
        draw_picker(ui);
        return;
    }
    const std::uint64_t t0 = SDL_GetTicksNS();
    // A replay started from the stand does not count as foreign, so the monitor and the pit menu
    // can still be drawn over it.
    const bool foreign_run = race_->replaying && !race_->replay_from_stand;
    const bool live = !foreign_run && !race_->demo.run() && !race_->run_finished;
    const bool finished = !race_->flow.cars.empty() && race_->flow.cars[0].finished;
    const bool license = is_license(sequence_);
    // The photo pause takes the whole frame.
    if (photo_) {
        photo_->render(ui);
        if (photo_saving_ && menus_) draw_menu_pages(ui);
        // Zero marks that there is no previous frame; otherwise the whole photo pause would be
        // recorded as one very long frame.
        last_frame_ns = 0;
        return;
    }
    race_->drawing.set_step_fraction(step_fraction_);
    if (hud_) {
        const race::DisplayRect c = RaceHud::canvas(-1);
        race_->drawing.set_hud_canvas(SDL_FRect{c.x, c.y, c.w, c.h});
    }
    if (license && live && finished && results_view.results_player_ && !forelap_hud_) {
        // The licence-end view.
        draw_license_end(ui);
    } else {
        // The race view, into the full screen.
        if (menus_run_ && license && race_->frames.empty() && !forelap_hud_)
            ui.fill(0, 0, ui.width, ui.height, torv::rgba(0, 0, 0, 255));
        else
            race_->render(ui, {0, 0, ui.width, ui.height}, look_back_, !menus_run_);
        // Taken once, while replay_shot is still empty, and before draw_menus_over puts the menus
        // on the frame.
        if (menus_ && replay_shot.empty() && menus_run_ && !race_->frames.empty() && !foreign_run)
            replay_shot = race::replay_picture(app.renderer());
    }
    // The menus over the race take the rest of the frame.
    if (menus_run_) {
        draw_menus_over(ui);
        return;
    }
    // The HUD, the Forelap HUD or the driving readout.
    const bool monitor_blocks = monitor_player && race_->bvex_mode && (!race_->replaying || race_->replay_from_stand);
    // With the Forelap HUD a finished licence run hides the HUD for as long as license_page() is
    // false.
    const bool license_done = license && live && finished && forelap_hud_ && !license_page();
    if (setup_.hud && !monitor_blocks && !license_done) {
        if (hud_ && hud_->ready()) {
            race_->fill(hud_state, *hud_);
            // hud_state is kept between frames, so the opacity goes back to full here before a
            // finish may lower it.
            hud_state.opacity = 1.0f;
            if (!race_->replaying && !race_->demo.run() && finished) {
                // Steps become seconds at 60 a second, so 90 steps after the finish give 1.5. A
                // negative count is treated as 0.
                const float t = static_cast<float>(std::max(race_->flow.player_finished_steps, 0)) / 60.0f;
                hud_state.opacity = race::finish_hud_alpha(t, license && !forelap_hud_);
            }
            fill_screen_hud_fields(app);
            hud_->draw(hud_state, app.wide_push());
            draw_event_icon(ui);
        } else if (forelap_hud_ && hud_) {
            // This branch still needs hud_, though it may not be ready, because race_->fill takes
            // it. replay_hud is set here since fill_screen_hud_fields runs only on the branch
            // above.
            race_->fill(hud_state, *hud_);
            hud_state.replay_hud =
                (race_->replaying || race_->demo.run().has_value()) && race_->director.replay_view_mode() == 0;
            forelap_hud_->draw(ui, hud_state, forelap_extra());
        } else {
            draw_readout(ui);
        }
    }
    // The results, the pace panel, the race monitor and the pit menu.
    const bool results = results_shown();
    if (results) draw_results(app, ui);
    // The results hide the pace panel and the pit menu, but not the race monitor.
    if (panel_player && hud_ && monitor_movie && !results) hud_->draw_movie(*monitor_movie, *panel_player);
    if (monitor_player && hud_ && race_->bvex_mode && !foreign_run) draw_monitor(app, ui);
    if (pit_menu_active && pit_player && hud_ && pit_movie && !results && !foreign_run)
        hud_->draw_movie(*pit_movie, *pit_player);
    draw_online(ui);
    if (paused_) {
        // An online race has its own pause drawing, without the pause movie or the song panel.
        if (online_) {
            net::OnlineRaceUi::draw_pause(ui, online_->hosting, online_leave_asked_);
        } else {
            if (pause_player_ && hud_ && pause_movie_) hud_->draw_movie(*pause_movie_, *pause_player_);
            else draw_plain_pause(ui);
            draw_song(app, ui, true);
        }
    } else if (caption_clock > 0) {
        draw_song(app, ui, false);
    }
    // The frame's times on the wall clock (a scripted run's frame clock is fixed).
    const std::uint64_t now = SDL_GetTicksNS();
    const std::uint64_t steps = steps_ns_;
    // Zeroed on frames that record nothing too, so step time gathered under the menus or the photo
    // pause is dropped by the first full frame after them.
    steps_ns_ = 0;
    // Skips the first frame after a reset, which has nothing to measure from, and paused frames.
    if (last_frame_ns != 0 && !paused_) {
        // Work is this frame's drawing plus the steps before it, in milliseconds: 3,000,000 ns of
        // drawing and 1,500,000 ns of steps give 4.5.
        const double work = static_cast<double>(now - t0 + steps) / 1e6;
        const double frame = static_cast<double>(now - last_frame_ns) / 1e6;
        work_ms.push_back(static_cast<float>(work));
        frame_ms.push_back(static_cast<float>(frame));
        const double threshold = hitch_ms();
        // A threshold of 0 or less turns the log line off; the two lists are filled either way.
        if (threshold > 0 && frame > threshold)
            torv::log_message(torv::LogLevel::Info, race::kHitchFormat, frame_ms.size(), frame, work,
                              static_cast<double>(since_opened_ns_) / 1e6);
    }
    last_frame_ns = now;
    opened_ns_ = SDL_GetTicksNS();
}

} // namespace kelv
