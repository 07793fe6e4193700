/*
 * Reads and updates the license and placing records that a GameState holds in its maps. ombrel_of
 * wraps those maps in a short-lived OmbrelState, so a record made through it lands in the state
 * itself. In both maps a lower number is better and 0 is the best, which is why the record calls
 * keep the minimum and the won and gold checks compare with 0.
 */
#include "engine/saves/vxmode_save.h"

namespace torv::game {

// Medal and time improve independently, so the stored pair may come from two different runs: {2,
// 80.0} followed by medal 1 in 82.0 becomes {1, 80.0}. A time of 0 or less leaves the stored time
// alone.
void OmbrelState::record_license(std::int32_t license, std::int32_t medal, double time) {
    if (license < 0 || medal < 0 || medal > 2) return;
    License& entry = (*licenses_)[license];
    if (entry.result == -1 || entry.result > medal) entry.result = medal;
    if (time > 0 && (entry.time < 0 || entry.time > time)) entry.time = time;
}

void OmbrelState::record_place(std::int32_t level, std::int32_t course, std::int32_t place) {
    if (level < 0 || level > 2 || course < 0 || place < 0) return;
    // try_emplace stores the first place as it is and leaves an existing one for the next line to
    // lower.
    const auto [it, added] = places_->try_emplace({level, course}, place);
    if (!added && place < it->second) it->second = place;
}

std::int32_t OmbrelState::medal(std::int32_t license) const {
    const auto it = licenses_->find(license);
    return it == licenses_->end() ? -1 : it->second.result;
}

bool OmbrelState::license_passed(std::int32_t license) const {
    const auto it = licenses_->find(license);
    return it != licenses_->end() && it->second.result != -1;
}

bool OmbrelState::license_gold(std::int32_t license) const {
    const auto it = licenses_->find(license);
    return it != licenses_->end() && it->second.result == 0;
}

std::int32_t OmbrelState::place(std::int32_t level, std::int32_t course) const {
    const auto it = places_->find({level, course});
    return it == places_->end() ? kArcadeNoPosition : it->second;
}

bool OmbrelState::won(std::int32_t level, std::int32_t course) const {
    const auto it = places_->find({level, course});
    return it != places_->end() && it->second == 0;
}

bool OmbrelState::won_any(std::int32_t course) const { return won(0, course) || won(1, course) || won(2, course); }

bool OmbrelState::won_pro(std::int32_t course) const { return won(1, course) || won(2, course); }

OmbrelState ombrel_of(GameState& state) {
    return OmbrelState(state.ombrel_licenses, state.ombrel_places, state.ombrel_presents);
}

// The const on the return type is what bars the record calls, as they are non-const members.
const OmbrelState ombrel_of(const GameState& state) {
    // The const result offers only the reading members.
    auto& s = const_cast<GameState&>(state);
    return OmbrelState(s.ombrel_licenses, s.ombrel_places, s.ombrel_presents);
}

} // namespace torv::game
