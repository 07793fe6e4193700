// The race screen's photo situation: the photo pause's own frame, and its save through the
// menus' "photo_save" project, after which the pause resumes or the screen leaves to the menus.

#include "game/race/race_frame.h"
#include "game/race/race_photo_pause.h"
#include "game/race/race_session.h"
#include "game/race/race_world.h"
#include "game/session/game_state.h"

#include <exception>
#include <memory>
#include <string>

namespace kelv {

namespace {

// The label of the car a photo shows: the B-Vex focus car in B-Vex mode while the race is
// not standing, else car 0; an index beyond the world's entries gives car 0.
std::string shown_car(const Race& race) {
    if (!race.world) return {};
    const std::vector<WorldEntry>& entries = race.world->setup.entries;
    std::size_t car = 0;
    if (race.bvex_mode && !race.standing) car = static_cast<std::size_t>(race.bvex_focus);
    if (car >= entries.size()) car = 0;
    return entries.empty() ? std::string() : entries[car].car;
}

} // namespace

bool RaceScreen::photo_frame(App& app, const torv::MenuInput& input, const torv::PadState& pad, double dt) {
    if (!photo_) return false;
    if (photo_saving_) {
        if (!menus_) {
            photo_saving_ = false;
            photo_->back_from_saving();
            return true;
        }
        // The photo pause asks no leave after its save yet: the save always resumes it.
        const race::PhotoSave save = race::photo_save_frame(*menus_, input, pad, false);
        if (save == race::PhotoSave::kRunning) return true;
        photo_saving_ = false;
        if (save == race::PhotoSave::kResume) photo_->back_from_saving();
        else leave_to_menus(app);
        return true;
    }

    photo_->update(input, pad, dt);
    if (photo_->state() == RacePhotoPause::kClosed) {
        photo_.reset();
        return true;
    }
    if (photo_->state() != RacePhotoPause::kReady) return true;
    if (!menus_) {
        photo_->back_from_saving();
        return true;
    }
    auto request = std::make_shared<FilmRequest>();
    request->course = setup_.course;
    if (race_) request->car = shown_car(*race_);
    request->race_mode = race::photo_race_mode(sequence_, setup_.sequence);
    // The film's bytes wait for the film writer; a developed film carries none.
    photo_saving_ = race::begin_photo_save(*menus_, std::move(request), photo_->developing_film());
    if (!photo_saving_) photo_->back_from_saving();
    return true;
}

} // namespace kelv
