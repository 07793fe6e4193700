// Drawing over the race view: the Forelap HUD's extra record, the licence-end view, the menus'
// pages with their fade cover, the HUD's screen fields, the event line's car icon and the
// online overlays.

#include "game/race/screen/race_session.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/hud/forelap_display.h"
#include "game/race/flow/race_grid.h"
#include "game/race/hud/race_hud_values.h"
#include "game/race/screen/forelap_hybrid.h"
#include "game/sim/session.h"

#include <algorithm>
#include <cmath>

namespace kelv {
namespace {

constexpr torv::Color kBlack = torv::rgba(0, 0, 0, 255);

// The canvas point of a movie external's design point.
SDL_FPoint canvas_point(float px, float py) {
    // Design points are on a canvas 480 high, and the height scales both axes. On a canvas 360
    // high the scale is 0.75, so (320, 240) lands 240 right of and 180 below the canvas corner.
    const race::DisplayRect c = RaceHud::canvas(0);
    const float s = c.h / 480.0f;
    return {c.x + px * s, c.y + py * s};
}

} // namespace

// Collects afresh, for one frame, what the Forelap HUD needs beyond hud_state. Anything that has
// no source, such as a missing race, world or session, keeps the default of Extra.
ForelapHud::Extra RaceScreen::forelap_extra() const {
    ForelapHud::Extra e;
    if (!race_) return e;
    const Race& r = *race_;
    // The run's kind.
    if (is_license(setup_.sequence) || is_license(sequence_)) e.run = 4;
    else if (setup_.sequence == "freerun") e.run = 2;
    else if (setup_.sequence == "time_trial") e.run = 1;
    const bool recorded = r.replaying || r.demo.run().has_value();
    e.live = !recorded;
    // Differs from e.live: a replay from the stand counts as recorded, yet live_run can still be
    // true for it, so wrong-way and licence values are filled there.
    const bool live_run = !(r.replaying && !r.replay_from_stand) && !r.demo.run() && !r.run_finished;
    const bool finished = (!r.flow.cars.empty() && r.flow.cars[0].finished);
    // Times.
    if (r.flow.hold_left >= 2) {
        e.countdown = static_cast<double>(r.flow.hold_left) / 60.0;
        e.countdown_length = static_cast<double>(r.flow.hold_steps) / 60.0;
    } else {
        const std::int32_t since = r.flow.since_go;
        e.since_start = static_cast<double>(since) / 60.0;
        if (r.results.result_ms() < 0 && r.results.result_note().empty() && r.results.since_end() >= 0 &&
            r.results.since_end() <= since) {
            // The step at which the timing ended, counted from the start: 3600 steps since the
            // start and 600 since the end give 3000. The check above that since_end is not larger
            // than since keeps this from going negative.
            e.times_frame = since - r.results.since_end();
            e.times_base = 1.0f;
        }
    }
    if (finished) e.since_finish = static_cast<double>(std::max(r.flow.player_finished_steps, 0)) / 60.0;
    for (int k = 0; k < 3; ++k) e.target_times[static_cast<std::size_t>(k)] = test_time(k);
    const bool license = is_license(sequence_) || is_license(setup_.sequence);
    if (license && live_run && finished) {
        e.since_test_end = static_cast<float>(std::max(r.flow.player_finished_steps, 0)) / 60.0f;
        // The same cut-off as in draw_license_end: targets stay up while the prize level is 2 or
        // lower.
        e.keep_targets = prize_level() < 3;
    }
    // Car 0's world values.
    if (r.world) {
        const RaceWorld& w = *r.world;
        if (!recorded) e.penalty = w.penalty_seconds(0);
        w.aid_status(0, e.aid_levels[0], e.aid_levels[1]);
        float limit = 0;
        float up = 0;
        w.rev_marks(0, limit, up);
        // Both marks have to be above zero; if either stays 0, neither is passed on.
        if (limit > 0 && up > 0) {
            e.rev_mark = limit;
            e.red_rpm = up;
        }
        if (!recorded) {
            // The rolling start's computer drive before the start.
            if (!r.replaying && !r.standing && r.flow.since_go < 0) {
                // The course scene keeps no licence-test flag: it holds none.
                if (w.session && w.field) e.auto_drive = w.rolling(0);
                else e.auto_drive = r.flow.setup().start_type == race::StartType::kOnTheMove;
            }
        }
        // The watched car's database label over a recorded run: the HUD's car names are keyed by it.
        if (recorded) {
            std::size_t car = 0;
            if (r.replaying || r.demo.run())
                car = r.director.focus_car();
            else if (r.bvex_mode && !r.standing)
                car = r.bvex_recorder.focus();
            // A focus outside the entries falls back to car 0, and the second check leaves the
            // label unset when there are no entries at all.
            if (car >= w.setup.entries.size()) car = 0;
            if (car < w.setup.entries.size()) e.car_label = w.setup.entries[car].car;
        }
        // The boost dial of a turbo car: its boost maximum and intake in the session.
        if (w.session && !w.session->sim_cars.empty()) {
            const torv::sim::exact::Car& car = w.session->sim_cars[0];
            // A boost maximum of zero means there is no boost dial to show for this car.
            e.boost_shown = !torv::ee::is_zero(car.p.e.boost_max);
            e.boost = torv::ee::to_host(car.intake);
            if (const sim::forelap::CarPart* part = race::player_forelap_part(*w.session))
                race::put_hybrid(e, car, *part, test_rule_);
        }
        if (w.simulation) {
            const auto cars = w.simulation->cars();
            if (!cars.empty()) {
                e.throttle = cars[0].throttle;
                e.brake = cars[0].brake;
            }
        }
    }
    // driver_view is read from hud_state, so race_->fill has to come before this method, as it
    // does in render and draw_menus_over.
    e.dials = !recorded && !r.cameras.start_camera().runs() && hud_state.driver_view;
    e.wrong_way = live_run && r.results.wrong_way();
    if (license && live_run) {
        e.seconds_left = std::max(r.license.judge().seconds_left(), 0);
        e.cones_hit = r.license.judge().cones_touched();
        e.cones = r.license.judge().rules().cone_target;
    }
    return e;
}

void RaceScreen::draw_license_end(torv::Ui& ui) {
    ui.fill(0, 0, ui.width, ui.height, kBlack);
    // With a canvas set, the race shrinks to a 300 by 225 design window centred on its point and
    // sized by the third value. At a third value of 1 and a canvas 360 high, that is 225 by
    // 168.75.
    if (results_view.hud_canvas_set_) {
        const race::DisplayRect c = RaceHud::canvas(0);
        const float s = c.h / 480.0f;
        const SDL_FPoint p = canvas_point(results_view.hud_canvas_[0], results_view.hud_canvas_[1]);
        const float w = 300.0f * results_view.hud_canvas_[2] * s;
        const float h = 225.0f * results_view.hud_canvas_[2] * s;
        race_->render(ui, {p.x - w * 0.5f, p.y - h * 0.5f, w, h}, false, false);
    } else {
        race_->render(ui, {0, 0, ui.width, ui.height}, false, false);
    }
    if (hud_ && hud_->ready() && prize_level() <= 2) {
        // A separate HudState carries only the licence flag and three times, so the values in
        // hud_state stay untouched.
        HudState targets;
        targets.license = true;
        targets.gold_ms = test_time(0);
        targets.silver_ms = test_time(1);
        targets.bronze_ms = test_time(2);
        hud_->draw_license_targets(targets);
    }
}

void RaceScreen::draw_menu_pages(torv::Ui& ui) {
    if (!menus_) return;
    // Centres pages 480 wide: at a screen width of 640 they start at x 80.
    menus_->draw_pages(ui, (ui.width - 480.0f) * 0.5f, 0.75f);
    const float f = menus_->fade_cover();
    if (f > 0) {
        // Capped at 1 before the conversion, because a larger cover would not fit in 8 bits. A
        // cover of 0.5 becomes alpha 127. The fill comes after the pages so that it darkens them
        // as well.
        const auto alpha = static_cast<std::uint8_t>(static_cast<int>(std::min(f, 1.0f) * 255.0f));
        ui.fill(0, 0, ui.width, ui.height, torv::rgba(0, 0, 0, alpha));
    }
}

void RaceScreen::draw_menus_over(torv::Ui& ui) {
    if (guide_shown_ && race_->standing && race_->license.page_state() == 2 && forelap_hud_ && hud_) {
        race_->fill(hud_state, *hud_);
        // An offset in steps to the page's wait: 600 steps, or 10 seconds, before the page runs,
        // then 240 without moving starts and 0 with them. A wait of 780 shows 3 seconds in the
        // first case and 9 in the second; the clock stops at 0.
        const int k = !race_->license.page_run() ? -600 : setup_.moving_starts.empty() ? -240 : 0;
        const double seconds = std::max(static_cast<double>(race_->license.page_wait() + k) / 60.0, 0.0);
        hud_state.shown_ms = static_cast<std::int64_t>(seconds * 1000.0);
        ForelapHud::Extra e = forelap_extra();
        // The values of a live run are switched off in this copy, leaving the race's own state
        // alone.
        e.live = false;
        e.lesson_overlay = true;
        e.dials = false;
        e.wrong_way = false;
        e.since_test_end = -1;
        e.penalty = 0;
        hud_state.replay_hud = true;
        forelap_hud_->draw(ui, hud_state, e);
    }
    draw_menu_pages(ui);
    last_frame_ns = 0;
}

// Adds the fields that come from the settings, the touch controls and the world. render calls it
// after race_->fill and before the HUD is drawn.
void RaceScreen::fill_screen_hud_fields(App& app) {
    const menu::GameSettings& g = settings_;
    hud_state.show_map = g.display_map;
    hud_state.show_times = g.display_time;
    hud_state.show_lap = g.display_lap;
    hud_state.show_place = g.display_position;
    hud_state.show_meters = g.display_meter;
    const bool foreign = race_->replaying && !race_->replay_from_stand;
    hud_state.replay_hud =
        (race_->replaying || race_->demo.run().has_value()) && race_->director.replay_view_mode() == 0;
    hud_state.replay_paused_shown = replay_paused_;
    // Emptied first because hud_state outlives the frame; without this the boxes would pile up.
    hud_state.touch_boxes.clear();
    for (const SDL_FRect& b : app.touch_control_bounds()) hud_state.touch_boxes.push_back({b.x, b.y, b.w, b.h});
    hud_state.license = is_license(sequence_);
    hud_state.gold_ms = test_time(0);
    hud_state.silver_ms = test_time(1);
    hud_state.bronze_ms = test_time(2);
    const RaceWorld* w = race_->world.get();
    hud_state.refuelling = !foreign && w && w->refuelling(0);
    hud_state.refuel_fuel = w ? w->fuel(0) : 0.0f;
    hud_state.refuel_tank = w ? w->tank(0) : 0.0f;
    hud_state.tooltip.clear();
    if (!foreign && hud_) {
        // The pit menu's hint wins over the refuelling one. In another pit stage of a bvex_mode
        // race the tooltip is a single space, which is blank but not empty.
        if (pit_menu_active) hud_state.tooltip = hud_->word("TOOLTIP|PitMenu");
        else if (hud_state.refuelling) hud_state.tooltip = hud_->word("TOOLTIP|Refuel");
        else if (race_->bvex_mode && w && w->pit_stage(0) != 0) hud_state.tooltip = " ";
    }
    if (foreign) {
        // The texts are looked up while the first one is empty, then reused. Any run that is not
        // foreign clears them, so the next replay looks up its own song.
        if (song_texts[0].empty()) music_caption(app);
        hud_state.music_title = song_texts[1];
        hud_state.music_artist = song_texts[2];
    } else {
        song_texts = {};
    }
}

void RaceScreen::draw_event_icon(torv::Ui& ui) {
    // Written as a negated comparison so that a NaN alpha also draws nothing.
    if (!hud_ || !race_->world || hud_state.event_icon < 0 || !(hud_state.event_detail_alpha > 0)) return;
    float x = 0;
    float y = 0;
    if (!hud_->event_line_at(hud_state, x, y)) return;
    const race::DisplayRect c = RaceHud::canvas(0);
    // The icon is placed relative to the event line, 57 to its left and 22 below: a line at (320,
    // 100) gives (263, 122).
    const RaceWorld::Icon icon{static_cast<std::uint64_t>(hud_state.event_icon), x - 89.0f + 32.0f, y + 22.0f,
                               hud_state.event_detail_alpha, false};
    race_->world->draw_icons(ui, SDL_FRect{c.x, c.y, c.w, c.h}, std::span<const RaceWorld::Icon>(&icon, 1));
}

void RaceScreen::draw_online(torv::Ui& ui) {
    if (!online_) return;
    const bool hosting = online_->hosting;
    const bool live = !(race_->replaying && !race_->replay_from_stand) && !race_->demo.run() && !race_->run_finished;
    // Waiting comes first, then the hint after car 0 has finished a live run, and the race overlay
    // last. Only that last one depends on the HUD setting.
    if (online_waiting_) {
        net::OnlineRaceUi::draw_left(ui, *online_, hosting);
    } else if (live && (!race_->flow.cars.empty() && race_->flow.cars[0].finished)) {
        net::OnlineRaceUi::draw_results_hint(ui, *online_, hosting);
    } else if (setup_.hud) {
        const std::size_t n = race_->world && race_->world->simulation ? race_->world->simulation->cars().size() : 0;
        online_places.clear();
        // One place per simulated car, in car order, so the index into online_places is the car's
        // index. Without a world or simulation the list is left empty.
        for (std::size_t i = 0; i < n; ++i) online_places.push_back(race_->flow.place(i));
        online_ui_.draw_race(ui, *online_, race_->drawing.labels(), online_places);
        net::OnlineRaceUi::draw_waiting(ui, *online_);
    }
}

} // namespace kelv
