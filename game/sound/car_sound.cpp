/*
 * Turns one car's state into sound, step by step. Loading picks engine, variant and road banks for
 * three layer players; update() then works out doppler, placement and gain for the listener, feeds
 * those players, and drives held and single notes through the driver. Held notes, smoothed levels,
 * cue signs and the heartbeat keep their state between updates and advance per call, so update()
 * has to be called at a steady rate, which the heartbeat's arithmetic takes as 60 a second. The
 * values worked out are also written to a monitor.
 */
#include "game/sound/car_sound.h"

#include "engine/base/log.h"
#include "engine/base/saturate.h"
#include "engine/vfs/vfs.h"
#include "game/sound/app_sound.h"
#include "game/sound/sound_driver.h"
#include "game/sound/sound_indexes.h"
#include "game/sound/sound_library.h"
#include "game/sound/voice_levels.h"

#include <algorithm>
#include <cmath>

namespace kelv::audio {

namespace {

using V3 = std::array<float, 3>;

constexpr float kSoundSpeed = 5.5241666f; // 331.45 / 60
constexpr float kStill = 1.0f / 16383.0f;
constexpr const char* kRoadBank = "sound/roadnoiz.es";

float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 minus(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// The road and cabin ramps: low below the range, high above, linear between.
float ramp(float speed, float speed_low, float speed_high, float low, float high) {
    const float s = std::fabs(speed);
    if (s < speed_low) return low;
    if (s > speed_high) return high;
    return low + (high - low) * (s - speed_low) / (speed_high - speed_low);
}

// Full scale is 16383, and the sign is kept because cue() turns channels over by negating them. A
// level of 2 gives 16382 at a pan of 1 and -16383 at -1.
std::int16_t player_level(float level, float pan) {
    return static_cast<std::int16_t>(std::clamp(torv::saturate_cast<std::int32_t>(level * pan * 16383.0f), -16383, 16382));
}

// The surfaces on which a wheel's bump is not heard.
bool soft_surface(std::uint32_t s) {
    return s == 1 || s == 2 || s == 3 || s == 4 || s == 6 || s == 10 || s == 11 || s == 13 || s == 14;
}

} // namespace

std::string CarSound::wheel_note_name(int index) {
    // The order is the index used by wheel_effects_, wheel_loops_ and the note numbers in
    // update(), so a name cannot be moved on its own.
    static const char* const kNames[kWheelNotes] = {"on_skill", "on_road", "rain_noiz", "off_roadnoiz", "off_skill",
                                                    "pebble",   "sand",    "rumble",    "rumble2",      "rumble3"};
    return index >= 0 && index < static_cast<int>(kWheelNotes) ? kNames[index] : "";
}

CarSound::CarSound(torv::Vfs& vfs, torv::VoiceMixer& mixer, SoundDriver* driver, std::shared_ptr<const SoundLibrary> library)
    : vfs_(vfs), mixer_(mixer), driver_(driver), library_(std::move(library)), mix_(std::make_shared<const RaceMix>()) {}

CarSound::~CarSound() { stop(); }

void CarSound::set_mix(std::shared_ptr<const RaceMix> mix) {
    // The constructor supplies a default mix and a null one is ignored here, because update()
    // reads mix_ without a test.
    if (mix) mix_ = std::move(mix);
}

bool CarSound::load(const CarSoundFiles& files) {
    files_ = files;
    if (files.engine_file.empty()) return false;
    // The variant number is the muffler plus 4 for a turbo: muffler 2 with a turbo is 6.
    load(static_cast<int>(files.engine), (files.turbo ? 4 : 0) + static_cast<int>(files.muffler));
    return true;
}

bool CarSound::load(const std::string& car_label) { return load(car_sound_files(vfs_, car_label)); }

bool CarSound::load(const sim::Equipment& equipment) { return load(car_sound_files(vfs_, equipment)); }

std::shared_ptr<const torv::sound::EngineBank> CarSound::bank(const std::string& path) {
    if (bank_cache_)
        if (const auto it = bank_cache_->find(path); it != bank_cache_->end()) return it->second;
    std::shared_ptr<const torv::sound::EngineBank> made;
    try {
        const auto bytes = vfs_.read(path);
        if (!bytes) throw std::runtime_error("no such file");
        made = std::make_shared<const torv::sound::EngineBank>(parse_engine_bank(*bytes));
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "%s: %s", path.c_str(), e.what());
    }
    // A failed load is cached as null too, so with a cache a bad path is read and reported once;
    // without one each call tries again.
    if (bank_cache_) (*bank_cache_)[path] = made;
    return made;
}

bool CarSound::load(int engine, int variant) {
    stop();
    // The file names are rebuilt from the two numbers alone, so the whine flag has to be carried
    // over by hand.
    const bool whine = files_.whine;
    files_ = car_sound_files(static_cast<std::uint32_t>(std::max(engine, 0)), variant);
    files_.whine = whine;
    const auto engine_bank = bank(files_.engine_file);
    const auto variant_bank = bank(files_.variant_file);
    // Either bank may be null; update() skips a player without one, and the load counts as good
    // when at least one of the two was read.
    engine_player_.set_bank(engine_bank);
    variant_player_.set_bank(variant_bank);
    engine_smooth_ = exhaust_smooth_ = 0;
    if (!road_loaded_) {
        road_loaded_ = true;
        if (auto road = bank(kRoadBank)) road_player_.set_bank(std::move(road));
    }
    return engine_bank || variant_bank;
}

void CarSound::stop() {
    engine_player_.stop(mixer_);
    variant_player_.stop(mixer_);
    road_player_.stop(mixer_);
    stop_loops();
}

CarSound::Effect single_effect(const SoundLibrary& library, const char* name) {
    const sound::EffectEntry* entry = library.effects().find(name);
    // Only an entry of kind 0 whose program exists in its bank gets a program. send() and
    // play_once() play nothing for an effect without a bank or with a negative program.
    if (!entry || entry->kind != 0) return {};
    CarSound::Effect out;
    out.bank = library.effect_bank(entry->bank);
    if (out.bank && entry->first < out.bank->programs.size() && out.bank->programs[entry->first]) out.program = entry->first;
    return out;
}

void hold_note(SoundDriver& driver, std::uint32_t& note, const CarSound::Effect& effect, const SoundParams& params) {
    // Works when called on every step: a note still sounding takes the new parameters, and one
    // that has ended, or was never given a handle, is started again.
    if (note && driver.note_playing(note)) driver.set_note(note, params);
    else note = driver.note_on(effect.bank, effect.program, params);
}

CarSound::Effect CarSound::effect(const char* name) const { return library_ ? single_effect(*library_, name) : Effect{}; }

const CarSound::Effect& CarSound::named_effect(std::string_view name) const {
    static const Effect kNone;
    const std::pair<const char*, const Effect*> named[] = {
        {"turbine", &turbine_},     {"turbine2", &turbine2_},   {"in_car", &in_car_},       {"nos", &nos_},
        {"b_off", &b_off_},         {"on_bound", &on_bound_},   {"backfire", &backfire_},   {"backfire2", &backfire2_},
        {"heartbeat", &heartbeat_}, {"clash", &clash_},         {"clash2", &clash2_},       {"clash4", &clash4_}};
    for (const auto& [n, e] : named)
        if (name == n) return *e;
    for (std::size_t i = 0; i < kWheelNotes; ++i)
        if (name == wheel_note_name(static_cast<int>(i))) return wheel_effects_[i];
    return kNone;
}

void CarSound::resolve() {
    // Set even when there is no driver or library, so the lookup runs once and the effects then
    // stay empty.
    resolved_ = true;
    if (!driver_ || !library_) return;
    turbine_ = effect("turbine");
    turbine2_ = effect("turbine2");
    in_car_ = effect("in_car");
    nos_ = effect("nos");
    b_off_ = effect("b_off");
    on_bound_ = effect("on_bound");
    backfire_ = effect("backfire");
    backfire2_ = effect("backfire2");
    heartbeat_ = effect("heartbeat");
    clash_ = effect("clash");
    clash2_ = effect("clash2");
    clash4_ = effect("clash4");
    for (std::size_t i = 0; i < kWheelNotes; ++i) wheel_effects_[i] = effect(wheel_note_name(static_cast<int>(i)).c_str());
}

void CarSound::send(Loop& loop, const Effect& effect, float level, const Placement& placement, float pitch) {
    if (!driver_ || !effect.bank || effect.program < 0) return;
    const float left = placement.left * level, right = placement.right * level;
    // A channel counts as heard from one step of the 16383 scale: 0.0001 is about 1.6 and is
    // heard, 0.00005 is about 0.8 and is not. The tests are negated so that a NaN counts as
    // silent. When both channels are silent the note is released, and a later audible level starts
    // a new one.
    if (!(std::fabs(left) * 16383.0f >= 1.0f) && !(std::fabs(right) * 16383.0f >= 1.0f)) {
        if (loop.note) driver_->note_off(loop.note);
        loop.note = 0;
        return;
    }
    SoundParams params;
    params.left = left;
    params.right = right;
    params.pitch = pitch;
    params.pan = 64;
    params.priority = static_cast<std::int32_t>(std::min<std::uint32_t>(level_priority(level), 0x7FFFFFFFu));
    params.dry = false;
    hold_note(*driver_, loop.note, effect, params);
}

bool CarSound::play_once(const Effect& effect, float level, float gain, const Placement& placement) {
    // The threshold is on the level before the gain, so distance alone does not hold a note back
    // unless the gain is 0.
    if (!driver_ || !effect.bank || effect.program < 0 || !(level >= 0.001f)) return false;
    const float v = level * gain;
    if (v == 0) return false;
    SoundParams params;
    params.left = placement.left * v;
    params.right = placement.right * v;
    params.pitch = 1.0f;
    params.pan = 64;
    params.priority = static_cast<std::int32_t>(std::min<std::uint32_t>(level_priority(v), 0x7FFFFFFFu));
    params.dry = false;
    if (sound_log())
        torv::log_message(torv::LogLevel::Info, "Sound: a car's single note of program %d at %.4f", effect.program,
                          static_cast<double>(v));
    return driver_->note_on(effect.bank, effect.program, params) != 0;
}

float CarSound::ease(Loop& loop, float target) {
    // Falls by at most 0.05 a call and is never below the target: from 0.8 towards 0 it reads
    // 0.75, then 0.70.
    float e = loop.level;
    e = e < target ? e + 0.025f : e - 0.05f;
    loop.level = std::max(e, target);
    return loop.level;
}

void CarSound::feed(LayerPlayer& player, std::int32_t rpm, float level, const Placement& placement, float pitch_scale) {
    player.left = player_level(level, placement.left);
    player.right = player_level(level, placement.right);
    // A scale of 1.0 becomes 4096, and 4 or more is held at 16383.
    player.pitch_scale = std::clamp(torv::saturate_cast<std::int32_t>(pitch_scale * 4096.0f), 0, 16383);
    player.priority = level_priority(level);
    player.rpm = static_cast<std::int16_t>(rpm);
    player.adsr1 = mix_->tables.layer_adsr1;
}

void CarSound::stop_loops() {
    const auto release = [this](Loop& loop) {
        if (driver_ && loop.note) driver_->note_off(loop.note);
        loop.note = 0;
    };
    for (Loop* loop : {&turbine_loop_, &whine_loop_, &cabin_loop_, &nitrous_loop_}) release(*loop);
    for (auto& wheel : wheel_loops_)
        for (Loop& loop : wheel) release(loop);
}

// `a` and `b` record whether the left and the right channel are negated. Behind the listener the
// two differ; in front they agree. A crossing changes the sign of one channel only, the right when
// `side` is below zero and the left otherwise. From both false, moving behind with `side` below
// zero negates the right; coming forward on that side restores it, while coming forward on the
// other side matches `a` to `b` and leaves both negated.
void CarSound::cue(Placement& p, Cue& f) const {
    if (!mixer_.rear_cue.load()) return;
    if (p.front > 0) {
        bool taken;
        if (p.side < 0) taken = f.b = f.a;
        else taken = f.a = f.b;
        if (taken) p.left = -p.left, p.right = -p.right;
    } else if (p.side < 0) {
        f.b = !f.a;
        if (!f.a) p.right = -p.right;
        else p.left = -p.left;
    } else {
        f.a = !f.b;
        if (!f.b) p.left = -p.left;
        else p.right = -p.right;
    }
}

void CarSound::update(const CarSoundState& state, const SoundListener& listener, bool own_car) {
    if (!resolved_) resolve();
    const RaceMix& mix = *mix_;
    const float k = mix.effect_level;
    const RaceSoundTables& t = mix.tables;
    // Picks the row of the gain table. Row 0 also switches the placements to fixed offsets, and is
    // the only one in which nitrous, heartbeat and bumps are heard.
    const int row = sound_view(listener.kind, own_car);
    const auto& g = t.gains[static_cast<std::size_t>(row)];
    const auto& mics = t.mics[std::min<std::size_t>(mix.sound_type, 2)];
    const bool floats = t.float_layout;
    Monitor& m = monitor_;
    m.view = row;
    // These hold the events of this update alone, while single_notes, heartbeats and backfires go
    // on counting.
    m.blow_off = m.clash = m.bump = m.heartbeat = m.backfire = 0;

    // Doppler.
    const V3 to_car = minus(state.position, listener.position);
    const float distance = std::sqrt(dot(to_car, to_car));
    // At zero distance `u` is the zero vector, which makes the ratio below come out as 1.
    const V3 u = distance > 0 ? V3{to_car[0] / distance, to_car[1] / distance, to_car[2] / distance} : to_car;
    // Above 1 when the listener closes in, below 1 when the car draws away: with the listener
    // still, a car receding at 60 gives 5.524 / 6.524, about 0.85.
    const float doppler = (dot(u, listener.velocity) / 60.0f + kSoundSpeed) / (dot(u, state.velocity) / 60.0f + kSoundSpeed);
    m.doppler = doppler;

    // Placements.
    float es = 0, ea = 0, ns = 0, na = 0, xs = 0, xa = 0;
    if (row != 0) {
        es = ns = xs = dot(to_car, listener.right);
        ea = na = xa = dot(to_car, listener.forward);
    } else {
        // Each source has one offset along an axis, turned by the heading into side and ahead. At
        // heading 0 an offset of 1.25 gives (0, 1.25); a quarter turn makes it (-1.25, 0). The
        // float layout uses 0 for all three.
        const float h = listener.heading;
        const float j = floats ? 0.0f : state.engine_place == 2 ? 0.01f : state.engine_place == 3 ? -1.25f : 1.25f;
        const float i = floats ? 0.0f : 0.01f;
        const float x = floats ? 0.0f : -1.25f;
        es = -(j * std::sin(h)), ea = j * std::cos(h);
        ns = -(i * std::sin(h)), na = i * std::cos(h);
        xs = -(x * std::sin(h)), xa = x * std::cos(h);
    }
    Placement pe = place_sound(mics[0], es, ea, floats);
    Placement pn = place_sound(mics[2], ns, na, floats);
    Placement px = place_sound(mics[1], xs, xa, floats);
    const auto distance_gain = [&](const Placement& p) {
        // The layouts differ in where the effect level comes in: with a gain of 2 and a level of
        // 0.5, the float layout gives 0.5 and the other 1.0.
        return floats ? std::clamp(p.gain, -1.0f, 1.0f) * k : std::clamp(p.gain * k, -1.0f, 1.0f);
    };
    const float pe_gain = distance_gain(pe), pn_gain = distance_gain(pn), px_gain = distance_gain(px);
    cue(pe, cues_[0]);
    cue(pn, cues_[1]);
    cue(px, cues_[2]);
    m.engine = pe, m.effects = pn, m.exhaust = px;
    m.engine_gain = pe_gain, m.effects_gain = pn_gain, m.exhaust_gain = px_gain;

    // Engine and exhaust levels.
    std::int32_t engine = 0, exhaust = 0;
    // Levels of zero or more from the caller are used as given; a negative one in either field has
    // both worked out from the throttle and the mix.
    if (state.engine_level >= 0 && state.exhaust_level >= 0) {
        engine = state.engine_level;
        exhaust = state.exhaust_level;
    } else {
        const float sum = state.engine_mix + state.exhaust_mix;
        const float s = sum > 0 ? state.exhaust_mix / sum : 0.0f;
        const float th = std::min(state.throttle, 1.0f);
        // Equals the throttle at or above `s` and mirrors it below: with `s` at 0.3, a throttle of
        // 0.8 gives 0.8 and one of 0.1 gives 0.5.
        float uu = s + std::fabs(th - s);
        if (state.engaged != 1) uu = uu / 2.0f;
        // Averaging with the last level smooths sudden changes: from 0 towards 100 it goes 50, 75,
        // 87.
        engine = (engine_smooth_ + std::min(torv::saturate_cast<std::int32_t>(t.engine_scale * (uu * 127.0f)), 127)) / 2;
        const float r = s < 1 ? std::max(th - s, 0.0f) / (1.0f - s) : 0.0f;
        float w = 1.0f - r;
        // Four squarings give the sixteenth power, so the level climbs early: `r` at 0 gives `y`
        // 0.4, at 0.1 already about 0.89, and at 1 gives 1.0.
        w = w * w, w = w * w, w = w * w, w = w * w;
        w = 1.0f - w;
        const float y = w * 0.6f + 0.4f;
        exhaust = (exhaust_smooth_ + std::min(torv::saturate_cast<std::int32_t>(t.exhaust_scale * (y * 127.0f)), 127)) / 2;
    }
    // Stored on both branches, so the smoothing goes on from the given levels when the caller
    // stops giving them.
    engine_smooth_ = engine, exhaust_smooth_ = exhaust;
    m.engine_level = engine, m.exhaust_level = exhaust;

    // Road noise.
    const float road = std::min(t.road_cap, (1.0f - state.road_damp) * (((t.road_gain * state.road_factor) * state.speed) * state.speed));
    const float road_rpm = ramp(state.speed, t.road_speed_low, t.road_speed_high, t.road_pitch_low, t.road_pitch_high);
    m.road_level = road, m.road_rpm = road_rpm;

    // Layer players.
    const bool mono = mix.sound_type == 0;
    const std::int32_t rpm = torv::saturate_cast<std::int32_t>(state.rpm);
    if (engine_player_.bank()) {
        feed(engine_player_, rpm, g[0] * pe_gain * static_cast<float>(engine) * (1.0f / 64.0f), pe, doppler);
        engine_player_.step(&mixer_, mono, driver_);
    }
    if (variant_player_.bank()) {
        feed(variant_player_, rpm, px_gain * g[1] * static_cast<float>(exhaust) * (1.0f / 64.0f), px, doppler);
        variant_player_.step(&mixer_, mono, driver_);
    }
    if (road_player_.bank()) {
        feed(road_player_, torv::saturate_cast<std::int32_t>(road_rpm), road * (g[8] * pe_gain), pe, doppler);
        road_player_.step(&mixer_, mono, driver_);
    }
    // Held notes. Without a driver they are still worked out (for the monitor), and the
    // heartbeat and backfire rules still step, playing nothing.
    m.turbine_level = pe_gain * g[2] * static_cast<float>(state.turbine_level) * (1.0f / 128.0f);
    m.turbine_pitch = static_cast<float>(state.turbine_pitch) / 6144.0f;
    send(turbine_loop_, turbine_, m.turbine_level, pe, m.turbine_pitch);

    float whine = 0, whine_pitch = 1;
    if (state.motor) {
        whine = state.motor_level, whine_pitch = state.motor_pitch;
    } else if (files_.whine && state.engaged != 0 && t.whine_speed > 0 && state.first_ratio != 0) {
        const float w = t.whine_speed;
        // The tests above rule out a zero divisor. With the load at or over `w` and a gear ratio
        // half the first, the level is midway between low and high.
        whine = t.whine_level_low + (t.whine_level_high - t.whine_level_low) *
                                        std::fabs((state.gear_ratio * std::min(w, std::fabs(state.axle_load))) / (w * state.first_ratio));
        whine_pitch = t.whine_pitch_base + t.whine_pitch_slope * std::fabs(state.axle_speed);
    }
    m.whine_level = whine * (g[4] * pe_gain);
    m.whine_pitch = whine_pitch * doppler;
    send(whine_loop_, turbine2_, m.whine_level, pe, m.whine_pitch);

    float cabin = std::min(t.cabin_cap, (1.0f - state.cabin_damp) * (((t.cabin_gain * state.road_factor) * state.speed) * state.speed)) *
                  (g[7] * pn_gain);
    if (!floats) cabin = ease(cabin_loop_, cabin);
    m.cabin_level = cabin;
    m.cabin_pitch = doppler * ramp(state.speed, t.cabin_speed_low, t.cabin_speed_high, t.cabin_pitch_low, t.cabin_pitch_high);
    send(cabin_loop_, in_car_, cabin, pn, m.cabin_pitch);

    // When nitrous ends or the view changes, the target is 0 and the note fades through ease()
    // rather than stopping at once.
    m.nitrous_level = ease(nitrous_loop_, row == 0 && !floats && state.nitrous ? pn_gain : 0.0f);
    send(nitrous_loop_, nos_, m.nitrous_level, pn, 1.0f);

    // Wheels.
    for (std::size_t w = 0; w < 4; ++w) {
        const CarSoundState::Wheel& wheel = state.wheels[w];
        const V3 d = minus(wheel.position, listener.position);
        Placement p = place_sound(mics[2], dot(d, listener.right), dot(d, listener.forward), floats);
        cue(p, wheel_cues_[w]);
        const float gw = floats ? std::clamp(p.gain, -1.0f, 1.0f) * k : std::clamp(p.gain * k, -1.0f, 1.0f) * k;
        // All levels start at zero, so the notes this surface does not choose are still sent below
        // and get released.
        std::array<float, kWheelNotes> level{};
        std::array<float, kWheelNotes> pitch;
        pitch.fill(doppler);
        const float lvl = wheel.level, pit = wheel.pitch;
        const auto set = [&](std::size_t n, float gain) {
            level[n] = gain * lvl;
            pitch[n] = doppler * pit;
        };
        switch (wheel.surface) {
        case 0: case 7: case 8: case 9: case 12: {
            set(0, g[11]);
            float skid = 0, skid_pitch = t.skid_pitch_low;
            if (wheel.grounded) {
                // Rises with slip from 0.135 to 0.355; a slip of 0.245 is halfway between the low
                // and high levels.
                const float base = wheel.slip < 0.135f   ? t.skid_level_low
                                   : wheel.slip > 0.355f ? t.skid_level_high
                                                         : t.skid_level_low + (wheel.slip - 0.135f) * (t.skid_level_high - t.skid_level_low) / 0.22f;
                const float v = std::fabs(wheel.speed) / 100.0f;
                skid = std::min(base * (t.skid_scale * (v * v)), t.skid_cap);
                skid_pitch = ramp(wheel.speed, t.skid_speed_low, t.skid_speed_high, t.skid_pitch_low, t.skid_pitch_high);
            }
            level[1] = skid * g[9];
            pitch[1] = doppler * skid_pitch;
            break;
        }
        case 6: case 20: case 22: set(2, g[10]); break;
        case 5: set(3, g[14]); break;
        case 2: case 3: case 4: set(4, g[13]); break;
        case 13: set(5, g[14]); break;
        case 14: set(6, g[14]); break;
        case 1: case 21: set(7, g[6]); break;
        case 10: set(8, g[6]); break;
        case 11: set(9, g[6]); break;
        default: break;
        }
        for (std::size_t n = 0; n < kWheelNotes; ++n) {
            float v = gw * level[n];
            // Notes 0 to 2 follow the surface at once; the others fade when a wheel leaves theirs.
            // In the float layout none of them fade.
            if (n >= 3 && !floats) v = ease(wheel_loops_[w][n], v);
            m.wheel_levels[w][n] = v;
            m.wheel_pitches[w][n] = pitch[n];
            send(wheel_loops_[w][n], wheel_effects_[n], v, p, pitch[n]);
        }
    }

    // Single notes.
    m.blow_off = g[3] * state.blow_off * pe_gain;
    if (play_once(b_off_, g[3] * state.blow_off, pe_gain, pe)) ++m.single_notes;
    if (own_car && state.contact > 0) {
        const int kind = std::clamp(state.contact_kind, 0, 2);
        const Effect& clash = kind == 0 ? clash_ : kind == 1 ? clash2_ : clash4_;
        m.clash = state.contact * g[5] * t.clash_scale * pn_gain;
        m.clash_kind = kind;
        if (play_once(clash, state.contact * g[5] * t.clash_scale, pn_gain, pn)) ++m.single_notes;
    }
    // The float layout has no heartbeat, bump or backfire, and the state behind them does not
    // move.
    if (floats) return;

    if (state.heartbeat) {
        const float x = std::min(std::fabs(state.speed) / 66.666664f, 1.0f);
        // Beats run from 0.8 a second at rest to 3 at a speed of about 66.67 or more, which at 60
        // updates a second is 75 updates a beat down to 20.
        heart_phase_ += (x * 2.2f + 0.8f) * 0.016666668f;
        if (heart_phase_ >= 1) {
            // Taking off 1 keeps the remainder, so the rate does not drift. The phase runs in
            // every view, though the beat is played only in row 0.
            heart_phase_ -= 1;
            ++m.heartbeats;
            if (row == 0) {
                m.heartbeat = (x * 0.4f + 0.6f) * pn_gain;
                if (play_once(heartbeat_, x * 0.4f + 0.6f, pn_gain, pn)) ++m.single_notes;
            }
        }
    }
    if (row == 0) {
        float bump = 0;
        // The hardest bump wins and makes one note for the whole car; below 0.5 a bump counts as
        // none, and above 1 as 1.
        for (const CarSoundState::Wheel& wheel : state.wheels)
            if (wheel.bump >= 0.5f && !soft_surface(wheel.surface)) bump = std::max(bump, std::min(wheel.bump, 1.0f));
        m.bump = bump * g[15] * 2.5f * pn_gain;
        if (play_once(on_bound_, bump * g[15] * 2.5f, pn_gain, pn)) ++m.single_notes;
    }
    const bool lift = state.afterfire_chance > 0.1f && state.lift_off;
    // Acts only on the update where `lift` becomes true, so one lift gets one draw however long it
    // lasts.
    if (lift && !last_lift_) {
        random_ = random_ * 1103515245u + 12345u;
        if (static_cast<float>(random_ >> 8) / 16777216.0f < state.afterfire_chance) {
            random_ = random_ * 1103515245u + 12345u;
            m.backfire_kind = (random_ >> 16) & 1u;
            m.backfire = 3.0f * px_gain;
            ++m.backfires;
            if (play_once(m.backfire_kind ? backfire2_ : backfire_, 3.0f, px_gain, px)) ++m.single_notes;
        }
    }
    last_lift_ = lift;
}

} // namespace kelv::audio
