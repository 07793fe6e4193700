/*
 * Drives the sounds of one car from per-update values: tyre loops for each wheel, a mood voice and
 * clash hits in CarSfx; wind, whine, turbo, in-car loop and blow-off in CarExtraSounds. Source
 * positions are taken relative to the listener, turned into left and right levels by place_voice
 * and cue, and sent to the shared VoiceMixer. Loops are bound to their banks on the first update
 * that finds effects loaded, and the last levels sent are kept beside them. CarExtraSounds::step
 * advances the turbo state, which update later reads.
 */
#include "engine/third_game_sound/car_sfx.h"

#include "engine/base/log.h"

#include <algorithm>
#include <string>

namespace torv::race {
namespace {

using Banks = std::vector<std::shared_ptr<const sound::InstBank>>;

float dot(const sim::Vec3& a, const sim::Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A position as the listener sees it: x along its right axis, z along its forward axis, so a
// negative z lies behind.
struct Flat {
    float x = 0;
    float z = 0;
};

// Projects the offset on two axes only, so the part along the listener's up direction is dropped.
// The axes must have unit length for the results to be distances.
Flat in_view(const sim::Vec3& p, const sim::Vec3& listener, const sim::Vec3& right, const sim::Vec3& forward) {
    const sim::Vec3 rel{p.x - listener.x, p.y - listener.y, p.z - listener.z};
    return {dot(rel, right), dot(rel, forward)};
}

// The bank of an effect the index names, when it is loaded.
std::shared_ptr<const sound::InstBank> bank_of(const Banks& banks, int bank) {
    if (bank < 0 || static_cast<std::size_t>(bank) >= banks.size()) return nullptr;
    return banks[static_cast<std::size_t>(bank)];
}

// The region can be set while the bank is null: the index names the effect, but its bank is not
// loaded.
struct Found {
    std::shared_ptr<const sound::InstBank> bank;
    int region = -1;
};

Found find_effect(const Banks& banks, const std::vector<sound::SoundEffect>& index, const char* name) {
    int bank = -1, region = -1;
    if (!LoopEffect::resolve(index, name, 0, bank, region)) return {};
    auto b = bank_of(banks, bank);
    if (!b) return {nullptr, region};
    return {std::move(b), region};
}

// (left, right) of a placed voice, with the rear-cue rule on the phase bits when it is on.
void cue(VoiceMixer& mixer, const VoicePlace& place, PhaseBits& phase, float& left, float& right) {
    left = place.left;
    right = place.right;
    // With the rule off, the phase bits stay as they were and the levels keep their sign.
    if (!mixer.rear_cue.load()) return;
    int l = 0, r = 0;
    // The bits are passed in as well as changed, so each voice needs its own pair kept from one
    // update to the next. The l and r results are not used; a set bit only flips the sign of that
    // side's level.
    engine_sound::rear_cue(place.dir_x, place.dir_z, phase[0], phase[1], l, r);
    if (phase[0]) left = -left;
    if (phase[1]) right = -right;
}

} // namespace

// Returns exactly what was sent to the mixer, so the caller can keep it. The phase must be the one
// that belongs to this loop.
SentLevel place_loop(VoiceMixer& mixer, LoopEffect& loop, PhaseBits& phase, float x, float z, float volume,
                     float pitch) {
    const VoicePlace place = place_voice(x, z, volume);
    SentLevel sent;
    cue(mixer, place, phase, sent.left, sent.right);
    sent.pitch = pitch;
    sent.priority = place.priority;
    loop.update(mixer, sent.left, sent.right, sent.pitch, sent.priority);
    return sent;
}

// The low byte is the surface kind. With bit 0x200 set, kinds 0 and 7 become 12, 1 becomes 13 and
// 9 becomes 14: 0x201 gives 13, while 0x203 stays 3. Everything else is capped at 15, so 0x20
// gives 15.
int wheel_surface(std::uint32_t word) {
    const std::uint32_t kind = word & 0xFF;
    if ((word & 0x200) != 0 && kind < 10) {
        switch (kind & 15) {
        case 0: return 12;
        case 1: return 13;
        case 7: return 12;
        case 9: return 14;
        default: break;
        }
    }
    return static_cast<int>(std::min<std::uint32_t>(kind, 15));
}

bool CarSfx::bind(const Banks& banks, const std::vector<sound::SoundEffect>& index) {
    // Set even when an effect turns out to be missing, so the search is not repeated on every
    // update.
    bound = true;
    bool all = true;
    for (int k = 0; k < kTyreLoops; ++k) {
        const Found found = find_effect(banks, index, tyre_loop_effect(static_cast<TyreLoop>(k)));
        all = all && found.bank;
        // The wheels share the bank and region but each has its own loop. A missing effect is set
        // as well, which replaces an earlier binding.
        for (auto& wheel : loops) wheel[static_cast<std::size_t>(k)].set(found.bank, found.region);
    }
    return all;
}

void CarSfx::update_input(RaceSfx& sfx, VoiceMixer& mixer, const Input& in) {
    // Waits until effects are loaded; binding earlier would mark the loops as bound with nothing
    // found.
    if (!bound && !sfx.effects.empty()) bind(sfx.banks, sfx.index);
    for (std::size_t i = 0; i < kWheels; ++i) {
        const Wheel& w = in.wheels[i];
        // Contact or load refills the counter, and each update without them takes one off,
        // stopping at 0. After the last touch the wheel counts as touching for kHold - 1 more
        // updates, so a short hop does not cut its sound.
        contact[i] = w.contact || w.load > 0 ? kHold : std::max(contact[i] - 1, 0);
        WheelSound& sound = wheels[i];
        sound.surface = wheel_surface(w.surface);
        sound.touching = contact[i] != 0;
        sound.skid_level = w.squeal_level;
        sound.skid_pitch = w.squeal_pitch;
        // Spin is signed, so a wheel turning backwards sounds the same as one turning forwards.
        sound.speed = std::fabs(w.spin) * w.params.spin_to_speed;
        sound.roughness = w.params.roughness;
        const auto levels = wheel_loops(in.view, sound, in.pitch_scale);
        const Flat at = in_view(w.position, in.listener, in.right, in.forward);
        for (std::size_t k = 0; k < kTyreLoops; ++k)
            loop_levels[i][k] =
                place_loop(mixer, loops[i][k], loop_phase[i][k], at.x, at.z, levels[k].volume, levels[k].pitch);
    }

    const Flat body = in_view(in.body, in.listener, in.right, in.forward);
    const VoicePlace place = place_voice(body.x, body.z, 1);
    float left = 0, right = 0;
    cue(mixer, place, mood_phase, left, right);
    const char* name = mood_effect(in.mood);
    int bank = -1, region = -1;
    // A named effect that resolves replaces the running mood voice and starts from the beginning.
    // With no name, or one the index lacks, the voice that is playing just follows the car's new
    // position.
    if (name && LoopEffect::resolve(sfx.index, name, 0, bank, region)) {
        mood.stop(mixer);
        mood.set(bank_of(sfx.banks, bank), region);
        mood.restart(mixer, left, right, 1, place.priority);
    } else {
        mood.follow(mixer, left, right, 1, place.priority);
    }

    const float wall = wall_strength(in.wall_force);
    const float car = car_strength(in.car_force);
    // Has to stay below the loop and mood updates, which must run in updates without a hit too.
    if (wall == 0 && car == 0) return;
    // Only the stronger of the two hits is heard, and a tie goes to the car: 0.5 against 0.5 plays
    // "clash2".
    const bool by_car = car >= wall;
    const float volume = clash_volume(in.view, by_car ? car : wall, std::hypot(body.x, body.z));
    sfx.play(mixer, by_car ? "clash2" : "clash", volume, 1, 0);
}

// Also clears the phase bits and stored levels, so nothing carries over into the next start. The
// bindings stay, so the loops can run again without a new bind.
void CarSfx::stop(VoiceMixer& mixer) {
    mood.stop(mixer);
    mood_phase = {};
    for (auto& wheel : loops)
        for (LoopEffect& loop : wheel) loop.stop(mixer);
    loop_phase = {};
    for (auto& wheel : loop_levels) wheel.fill(SentLevel{});
}

bool CarExtraSounds::load(const Vfs& vfs, EngineBankCache* cache) {
    std::string error;
    const bool ok = wind.load(vfs, kWindBank, &error, cache);
    // A missing wind bank is only logged; update checks for the bank and leaves the wind silent.
    if (!ok) log_message(LogLevel::Warn, "Race: wind bank: %s", error.c_str());
    return ok;
}

void CarExtraSounds::step(const Step& s) {
    turbo.step(s.fitted, s.throttle, last_boost, s.boost, s.spin, s.pitch_a, s.pitch_b);
    turbo.tick();
    // Must follow turbo.step, which compares the previous boost with the new one.
    last_boost = s.boost;
}

bool CarExtraSounds::bind(const Banks& banks, const std::vector<sound::SoundEffect>& index) {
    bound = true;
    bool all = true;
    // The names cross over: the whine loop plays "turbine2" and the turbo loop plays "turbine".
    const std::pair<const char*, LoopEffect*> wanted[3] = {
        {"turbine2", &whine_loop}, {"turbine", &turbo_loop}, {"in_car", &in_car_loop}};
    for (const auto& [name, loop] : wanted) {
        const Found found = find_effect(banks, index, name);
        all = all && found.bank;
        loop->set(found.bank, found.region);
    }
    return all;
}

void CarExtraSounds::update(RaceSfx& sfx, VoiceMixer& mixer, const Frame& f) {
    if (!bound && !sfx.effects.empty()) bind(sfx.banks, sfx.index);
    auto gain = [&](SfxChannel c) { return sfx_gain(f.view, c); };

    if (!f.wind_on) {
        wind.stop(mixer);
    } else if (wind.player.bank) {
        const car_sound::Wind air = car_sound::wind(f.speed, f.damping, f.gain);
        wind.update_at(mixer, static_cast<float>(air.rate), gain(SfxChannel::wind) * distance_gain(f.x, f.z) * air.level,
                       f.x, f.z, f.pitch_scale);
    }

    const car_sound::Whine whine =
        car_sound::whine(f.whine_on, f.whine_active, f.load, f.factor, f.load_scale, f.spin);
    levels[0] = place_loop(mixer, whine_loop, phase[0], f.x, f.z, whine.level * gain(SfxChannel::whine),
                           whine.pitch * f.pitch_scale);
    // The turbo state counts in whole steps: level 64 gives a volume of 0.5 before the channel
    // gain, and pitch 3072 gives 0.5.
    levels[1] = place_loop(mixer, turbo_loop, phase[1], f.x, f.z,
                           static_cast<float>(turbo.level) / 128.0f * gain(SfxChannel::turbo),
                           static_cast<float>(turbo.pitch) / 6144.0f);
    const car_sound::InCar rumble = car_sound::in_car(f.speed, f.damping, f.gain);
    levels[2] = place_loop(mixer, in_car_loop, phase[2], f.x, f.z, rumble.level * gain(SfxChannel::in_car),
                           rumble.pitch * f.pitch_scale);

    // Taken and cleared at once, so a blow-off set by a step is played by one update only.
    const float blow = turbo.blow_off;
    turbo.blow_off = 0;
    // Volume falls with distance: the factor is 1 at 32 and 4 at 8. The floor of 0.25 caps it at
    // 128 and prevents a division by zero when the source is at the listener.
    if (blow > 0)
        sfx.play(mixer, "b_off", blow * gain(SfxChannel::blow_off) * 32.0f / std::max(std::hypot(f.blow_x, f.blow_z), 0.25f),
                 1, EngineSound::pan_for_offset(f.blow_x, f.blow_z));
}

void CarExtraSounds::stop(VoiceMixer& mixer) {
    wind.stop(mixer);
    whine_loop.stop(mixer);
    turbo_loop.stop(mixer);
    in_car_loop.stop(mixer);
    phase = {};
    levels.fill(SentLevel{});
}

} // namespace torv::race
