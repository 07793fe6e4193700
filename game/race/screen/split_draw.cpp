// The split-screen battle's frame: both players' views with their mirrors and the divider (or
// the one view of a replay without split), a HUD per view, the result menu with its car icons,
// the pause menu or its plain text, and the error text when there is no race.

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/flow/race_setup.h"
#include "game/race/screen/split_hud.h"
#include "game/race/screen/split_race.h"
#include "game/race/screen/split_views.h"
#include "game/race/visuals/car_pose.h"

namespace kelv {

namespace {

constexpr torv::Color kBlack = 0xff000000u;
constexpr torv::Color kErrorText = 0xff505af0u;
constexpr torv::Color kPauseDim = 0x78000000u;
constexpr torv::Color kPauseTitle = 0xffebe6e6u;
constexpr torv::Color kPauseHint = 0xff968c8cu;

} // namespace

void SplitScreen::render(App& app, torv::Ui& ui) {
    if (!race_) {
        ui.fill(0, 0, ui.width, ui.height, kBlack);
        if (!error_.empty()) ui.text_center(180, error_, kErrorText);
        return;
    }
    SplitRace& race = *race_;
    RaceWorld& world = *race.world;
    // 1. The states between the last two steps.
    std::span<const race::CarState> states = race.shown_states();
    const bool blend = race.blend < 1.0f && !states.empty() && race.states_before.size() == states.size();
    if (blend) {
        drawn_states_.resize(states.size());
        for (std::size_t i = 0; i < states.size(); ++i)
            drawn_states_[i] = race::blend_states(race.states_before[i], states[i], race.blend);
        states = drawn_states_;
    }
    // 2.
    world.post_grade = picture_settings(race.replay).grade();
    const SplitLayout layout = split_layout(ui.width, ui.height, setup_.wide);
    const bool single = race.replay && !setup_.split;
    if (!single) {
        // 3-5. Two views, their mirrors and the divider.
        for (std::size_t y = 0; y < 2; ++y) {
            race::ViewPose pose = race.half_pose(y, blend);
            pose.fov = split_fov(layout, y, pose.fov);
            const int half = static_cast<int>(y);
            world.render(ui, layout.halves[y], states, pose, y, pose.inside ? half : -1, half);
            const SplitRace::Half& h = race.halves[y];
            if (!race.replay && h.view == 0 && pose.inside && !h.look_back && !h.start_camera.runs()) {
                const std::array<float, 2> lens = split_mirror_lens(layout, y);
                world.render_mirror(ui, split_mirror(layout, y), states, pose, half, half, lens[0], lens[1]);
            }
        }
        const SDL_FRect& d = layout.divider;
        ui.fill(d.x, d.y, d.w, d.h, kBlack);
    } else {
        // 6. One view of player 1.
        const race::ViewPose pose = race.half_pose(0, blend);
        world.render(ui, SDL_FRect{0, 0, ui.width, ui.height}, states, pose, 0, pose.inside ? 0 : -1, -1);
    }
    // 7. A HUD per view.
    if (setup_.hud && hud_ && !single) {
        const HudWords words = [this](std::string_view key) { return hud_->word(key); };
        for (std::size_t y = 0; y < 2; ++y) {
            fill_split_hud(hud_states_[y], race, y, split_hud_mode(layout), settings_, words);
            hud_->draw(hud_states_[y], app.wide_push());
        }
    }
    // 8-9.
    if (hud_ && result_player_ && result_movie_ && race.either_finished() && !race.replay) draw_results(ui);
    if (paused_) draw_pause(ui);
}

void SplitScreen::draw_results(torv::Ui& ui) {
    std::vector<RaceHud::MovieExternal> places;
    hud_->draw_movie(*result_movie_, *result_player_, &places);
    const std::vector<RaceWorld::Icon> icons = result_icons(places);
    if (icons.empty()) return;
    const race::DisplayRect c = RaceHud::canvas(0);
    race_->world->draw_icons(ui, SDL_FRect{c.x, c.y, c.w, c.h}, icons);
}

void SplitScreen::draw_pause(torv::Ui& ui) {
    if (pause_player_ && pause_movie_ && hud_) {
        hud_->draw_movie(*pause_movie_, *pause_player_);
        return;
    }
    ui.fill(0, 0, ui.width, ui.height, kPauseDim);
    ui.text_center(170, "PAUSED", kPauseTitle);
    ui.text_center(186, torv::Ui::expand_prompts("{Start}: go on   {Triangle}: leave the race"), kPauseHint);
}

} // namespace kelv
