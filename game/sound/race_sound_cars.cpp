// The race sound's cars and course: a car sound per entrant, the course ambience with its
// tunnels and reverb, the refuelling loop, and the per-frame step that feeds them.

#include "engine/base/log.h"
#include "game/course/runway.h"
#include "game/sim/ground/road_ground.h"
#include "game/sound/race_sound.h"
#include "game/sound/sound_library.h"
#include "game/sound/voice_levels.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kelv::audio {

// The notes are released while driver_ is still held, and the reverb depth found at construction
// goes back to the mixer, which sound_cars() has been overwriting.
RaceSound::~RaceSound() {
    stop_cars();
    quiet_course();
    racing_ = false;
    stop_stream();
    mixer_.set_reverb_depth(static_cast<std::int16_t>(saved_reverb_), static_cast<std::int16_t>(saved_reverb_));
}

// car_sounds_, contacts_, contact_kinds_ and cars_ grow together, also when the load fails,
// because an index must mean the same car in all of them and in the states given to update(). Cars
// therefore have to be added in the order of those states.
bool RaceSound::append_car(const std::string& car, const CarSoundFiles& files) {
    auto sound = std::make_unique<CarSound>(vfs_, mixer_, driver_.get(), library_);
    sound->set_mix(mix_);
    sound->set_bank_cache(bank_cache_);
    const bool loaded = sound->load(files);
    if (!loaded) torv::log_message(torv::LogLevel::Warn, "Race sound: no engine sound for %s", car.c_str());
    car_sounds_.push_back(std::move(sound));
    contacts_.push_back(0);
    contact_kinds_.push_back(0);
    cars_.push_back(car);
    return loaded;
}

bool RaceSound::add_car(db::SpecDb& db, const std::string& car, const sim::Equipment* equipment) {
    CarSoundFiles files;
    try {
        files = entrant_sound_files(db, car, equipment);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Race sound: %s: %s", car.c_str(), e.what());
        // Empty files still go to append_car(), so a car whose lookup failed keeps its place and
        // later cars do not shift.
        files = {};
    }
    return append_car(car, files);
}

bool RaceSound::add_car(const std::string& car, const sim::Equipment* equipment) {
    return append_car(car, entrant_sound_files(vfs_, car, equipment));
}

bool RaceSound::add_car(const std::string& car, const CarSoundFiles& files) { return append_car(car, files); }

bool RaceSound::add_car(int engine, int variant) {
    return append_car(std::to_string(engine), car_sound_files(static_cast<std::uint32_t>(std::max(engine, 0)), variant));
}

void RaceSound::send(Held& note, float left, float right, float pitch) {
    if (!driver_ || !note.bank || note.program < 0) return;
    constexpr float kLeast = 1.0f / 16383.0f;
    // The negated test also releases the note for NaN levels. One side at 1/16383, about 0.000061,
    // keeps the note; 0.00005 on both sides ends it.
    if (paused_ || !(std::fabs(left) >= kLeast || std::fabs(right) >= kLeast)) {
        release(note);
        return;
    }
    SoundParams params;
    params.left = left;
    params.right = right;
    params.pitch = pitch;
    params.pan = 64;
    params.priority = static_cast<std::int32_t>(
        std::min<std::uint32_t>(level_priority(std::max(std::fabs(left), std::fabs(right))), 0x7FFFFFFFu));
    hold_note(*driver_, note.note, note, params);
}

// Zeroing the handle makes a second release do nothing, so stop(), pause() and the destructor can
// follow one another.
void RaceSound::release(Held& note) {
    if (note.note && driver_) driver_->note_off(note.note);
    note.note = 0;
}

void RaceSound::quiet_course() {
    for (Held& note : held_) release(note);
}

void RaceSound::set_course(std::span<const std::uint8_t> sounds, std::shared_ptr<const course::Runway> runway) {
    quiet_course();
    course_runway_ = std::move(runway);
    ground_.reset();
    if (course_runway_) try {
            ground_ = std::make_shared<const sim::RoadGround>(course_runway_);
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Race sound: the course's ambience: %s", e.what());
        }
    // Cleared before the early returns, so empty or unreadable sound data does not leave the old
    // course's ambience playing.
    course_.clear();
    if (sounds.empty()) return;
    torv::sound::CrssData crss;
    try {
        crss = torv::sound::CrssData::parse(sounds);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Race sound: the course's ambience: %s", e.what());
        return;
    }
    // The lambda holds its own reference to the ground, so it stays valid after a later
    // set_course() resets ground_. Without a ground it reports no distance.
    const auto place = [ground = ground_](const CourseSound::V3& point, float* distance) {
        return ground && distance && ground->distance_along(course::Vec3{point[0], point[1], point[2]}, *distance, nullptr);
    };
    course_.load(crss, place, course_runway_ ? course::course_length(*course_runway_) : 0.0f);
}

void RaceSound::stop_cars() {
    for (auto& car : car_sounds_) car->stop();
}

void RaceSound::sound_cars(const SoundListener& listener, int own_car) {
    // Reported contacts are left in place during a pause and reach the cars at the first step
    // after it.
    if (paused_) return;
    std::vector<CarSoundState>& states = states_;
    mix_->effect_level = effect_level_;
    const float c = effect_level_;
    for (std::size_t i = 0; i < states.size() && i < car_sounds_.size(); ++i) {
        CarSoundState& state = states[i];
        // A reported contact replaces the state's own only when stronger, then is cleared so that
        // it counts for one step.
        if (contacts_[i] > state.contact) {
            state.contact = contacts_[i];
            state.contact_kind = contact_kinds_[i];
        }
        contacts_[i] = 0;
        contact_kinds_[i] = 0;
        // Car 1 takes extra_[0] as its own view, car 2 extra_[1]. With a single extra listener,
        // car 2 is heard from the main one again.
        if (i >= 1 && i - 1 < extra_.size())
            car_sounds_[i]->update(state, extra_[i - 1], true);
        else
            car_sounds_[i]->update(state, listener, static_cast<int>(i) == own_car);
    }

    // Positions reach the course sorted by the states' order values: orders 2, 0, 1 give the
    // indices 1, 2, 0, and cars with equal values keep their index order.
    std::vector<std::size_t>& order = order_scratch_;
    order.resize(states.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A stable insertion sort: std::stable_sort takes a buffer from the heap every frame.
    for (std::size_t i = 1; i < order.size(); ++i)
        for (std::size_t j = i; j > 0 && states[order[j]].order < states[order[j - 1]].order; --j)
            std::swap(order[j], order[j - 1]);
    std::vector<float>& positions = positions_scratch_;
    positions.clear();
    for (std::size_t i : order) positions.push_back(states[i].course_position);

    std::vector<CourseSound::Listener>& ears = ears_scratch_;
    ears.clear();
    // The ray starts 5 units above the listener, so one slightly below the road surface can still
    // find it; a miss leaves the listener's ground at its default.
    const auto ear = [&](const SoundListener& l) {
        CourseSound::Listener e;
        e.position = l.position;
        e.velocity = l.velocity;
        e.right = l.right;
        sim::GroundHit hit;
        if (ground_ && ground_->cast_down(course::Vec3{l.position[0], l.position[1] + 5.0f, l.position[2]}, hit))
            e.ground = hit.flags;
        ears.push_back(e);
    };
    ear(listener);
    for (const SoundListener& l : extra_) ear(l);
    course_.update(ears, positions);

    CourseMonitor& m = course_monitor_;
    // The effect level is applied before the cap of 1: an output of 1.25 at a level of 0.5 gives
    // 0.625, not 0.5.
    for (int k = 0; k < CourseSound::kKinds; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const CourseSound::Output& o = course_.outputs[i];
        m.kinds[i] = {std::min(o.left * c, 1.0f), std::min(o.right * c, 1.0f), o.pitch};
        send(held_[i], m.kinds[i].left, m.kinds[i].right, m.kinds[i].pitch);
    }
    m.tunnel1 = c * course_.tunnel1;
    m.tunnel2 = c * course_.tunnel2;
    send(held_[kTunnelNotes], m.tunnel1, 0, 1);
    send(held_[kTunnelNotes + 1], 0, m.tunnel1, 1);
    send(held_[kTunnelNotes + 2], 0, m.tunnel2, 1);
    send(held_[kTunnelNotes + 3], m.tunnel2, 0, 1);
    m.refueling = refueling_on_;
    // Sent every frame while on, so the loop follows the effect level; switching off needs the
    // explicit release to end the held note.
    if (refueling_on_) send(held_[kRefuelingNote], c, c, 1);
    else release(held_[kRefuelingNote]);
    m.reverb = course_.reverb;
    // Truncated and clamped to the int16 range: a reverb of 0.125 gives 4095.
    const auto depth = static_cast<std::int16_t>(std::clamp(std::trunc(course_.reverb * 32767.0f), -32768.0f, 32767.0f));
    mixer_.set_reverb_depth(depth, depth);
}

} // namespace kelv::audio
