/*
 * Mixes the voices and the reverb into stereo blocks while other threads keep changing them.
 * Control calls edit voices_ under the state lock; mix() cuts its output at the hook's ticks and
 * renders each piece from render_voices_, a copy taken by begin_block(). While that runs, changes
 * are also queued, and end_block() makes the rendered copy current and replays them in order.
 * Locks are taken render first; the hook and state locks are held only briefly and never together.
 */
#include "engine/audio/voice_mixer.h"

#include "engine/audio/voice_signal.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace torv {

namespace {

std::int16_t clamp16(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

int clamp_int(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The sum is widened because a start near the top of 32 bits would wrap: 0xFFFFFFF8 + 16 would
// come out as 8 and pass.
bool first_frame_fits(const VoiceParams& params) {
    return params.sample && static_cast<std::uint64_t>(params.start) + 16 <= params.sample->size();
}

// A volume moves toward its target by at most 64 a frame.
std::int32_t ramp(std::int32_t volume, std::int32_t target) {
    // From 0 toward 100 this gives 64, then 100. A rise from silence to unity, 16,384, takes 256
    // frames, about 5 ms.
    if (target > volume + 64) return volume + 64;
    if (target < volume - 64) return volume - 64;
    return target;
}

// Bounds the sum arrays on render()'s stack: 2 buses × 2 sides × 256 frames × 4 bytes is 4 KB for
// dry and as much for wet.
constexpr std::size_t kChunk = 256;

struct Sums {
    std::int32_t* dry_left;
    std::int32_t* dry_right;
    std::int32_t* wet_left;
    std::int32_t* wet_right;
};

// The frame-walking fields of a voice, copied out for a run of frames so that the compiler
// keeps them in registers.
struct FrameCursor {
    // Borrowed from the voice's shared pointer, which must stay held until the run is over. The
    // field names have to match those next_sample() and advance_voice() use.
    const std::vector<std::uint8_t>* sample;
    std::uint32_t position;
    std::uint32_t loop_position;
    std::uint8_t frame_flags;
    bool ended;
    PsAdpcmDecoder decoder;
    std::array<std::int16_t, 28> frame;
    std::int32_t frame_index;
};

// Runs one voice through n frames of a chunk, adding its output into the sums. Leaves the
// voice off (with its sample still held) when its sample or its release ended.
template <bool Gaussian, bool Smooth>
void run_voice(VoiceMixer::Voice& v, const Sums& sums, std::size_t n) {
    using State = VoiceMixer::State;
    std::array<std::int32_t, 4> history = v.history;
    std::uint32_t phase = v.phase;
    State rate_state = v.state;
    EnvelopeRate rate = phase_rate(v);
    FrameCursor c{v.sample.get(), v.position, v.loop_position, v.frame_flags, v.ended, v.decoder, v.frame, v.frame_index};
    const std::uint16_t pitch = v.pitch;
    for (std::size_t f = 0; f < n; ++f) {
        // A sample that runs out adds nothing for this frame, and the rest of the run keeps the
        // zeros or the other voices' sums already there.
        if (!advance_voice(c, pitch, history, phase)) {
            v.state = State::off;
            break;
        }
        const std::int32_t s = Gaussian ? gaussian_sample(history, phase) : cubic_sample(history, phase);
        // The previous frame's envelope step may have changed the phase, and step_envelope() needs
        // the rate of the current one.
        if (v.state != rate_state) {
            rate_state = v.state;
            rate = phase_rate(v);
        }
        step_envelope(v, rate);
        if (Smooth) {
            if (v.volume_left != v.target_left) v.volume_left = ramp(v.volume_left, v.target_left);
            if (v.volume_right != v.target_right) v.volume_right = ramp(v.volume_right, v.target_right);
        } else {
            v.volume_left = v.target_left;
            v.volume_right = v.target_right;
        }
        // With envelope 16,384 a source value of 1,000 becomes 500; a volume of 8,192, half of
        // unity, then makes it 250.
        const std::int32_t value = (v.envelope * s) >> 15;
        const std::int32_t l = (v.volume_left * value) >> 14;
        const std::int32_t r = (v.volume_right * value) >> 14;
        sums.dry_left[f] += l;
        sums.dry_right[f] += r;
        // The send is taken after envelope and volume, so it fades along with the voice.
        if (v.reverb) {
            sums.wet_left[f] += l;
            sums.wet_right[f] += r;
        }
        // Release has just reached zero. This frame is already in the sums; only later ones are
        // skipped.
        if (v.state == State::off) break;
    }
    v.history = history;
    v.phase = phase;
    v.position = c.position;
    v.loop_position = c.loop_position;
    v.frame_flags = c.frame_flags;
    v.ended = c.ended;
    v.decoder = c.decoder;
    v.frame = c.frame;
    v.frame_index = c.frame_index;
}

} // namespace

VoiceMixer::VoiceMixer() {
    for (auto& v : voices_) v.serial = 1;
    for (auto& v : render_voices_) v.serial = 1;
    // Clearing the queue keeps its capacity, so up to 64 changes during a block are queued without
    // growing it.
    changes_.reserve(64);
}

VoiceMixer::~VoiceMixer() = default;

// The caller must hold the state lock. Comparing serials makes an old id fail once its voice has
// been started again: id 0x305 means voice 5 only while that voice's serial is 3.
VoiceMixer::Voice* VoiceMixer::find(VoiceId id) {
    const std::uint32_t index = id & 255;
    if (id == 0 || index >= kVoices) return nullptr;
    Voice& v = voices_[index];
    if (v.state == State::off || v.serial != (id >> 8)) return nullptr;
    return &v;
}

const VoiceMixer::Voice* VoiceMixer::find(VoiceId id) const {
    return const_cast<VoiceMixer*>(this)->find(id);
}

VoiceId VoiceMixer::key_on(const VoiceParams& params) {
    if (!first_frame_fits(params)) return 0;
    std::lock_guard lock(state_mutex_);
    int chosen = -1;
    for (int i = 0; i < kGeneralVoices; ++i) {
        if (voices_[i].state == State::off) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0) {
        // Steal the most expendable voice that is at least as expendable as the new one;
        // the oldest among equals.
        for (int i = 0; i < kGeneralVoices; ++i) {
            const Voice& v = voices_[i];
            // A new voice of priority 5 may take one of 5 or 9, but never one of 3.
            if (v.priority < params.priority) continue;
            if (chosen < 0 || v.priority > voices_[chosen].priority ||
                (v.priority == voices_[chosen].priority && v.age < voices_[chosen].age))
                chosen = i;
        }
        if (chosen < 0) return 0;
    }
    return key_on_at(chosen, params);
}

VoiceId VoiceMixer::key_on_spare(int slot, const VoiceParams& params) {
    if (slot < 0 || slot > 1 || !first_frame_fits(params)) return 0;
    std::lock_guard lock(state_mutex_);
    return key_on_at(kGeneralVoices + slot, params);
}

// Needs the state lock and a sample already checked by first_frame_fits(). Whatever the voice was
// playing is cut off without a release.
VoiceId VoiceMixer::key_on_at(int index, const VoiceParams& params) {
    Voice& v = voices_[static_cast<std::size_t>(index)];
    std::uint32_t serial = (v.serial + 1) & 0xFFFFFF;
    // Serial 0 is skipped when the 24 bits wrap, since voice 0 with serial 0 would get id 0, which
    // means no voice.
    if (serial == 0) serial = 1;
    v = Voice{};
    v.serial = serial;
    v.state = State::attack;
    v.sample = params.sample;
    v.position = params.start;
    // Until a loop-start frame is met, a repeating end frame jumps back to the first frame.
    v.loop_position = params.start;
    v.frame_index = 28;
    v.pitch = hardware_pitch(params.pitch);
    // Volume and target start equal, so a new voice does not ramp up from zero.
    v.volume_left = v.target_left = params.volume_left;
    v.volume_right = v.target_right = params.volume_right;
    v.adsr1 = params.adsr1;
    v.adsr2 = params.adsr2;
    v.reverb = params.reverb;
    v.priority = params.priority;
    // Only two buses exist; anything else plays on the effects bus.
    v.bus = params.bus == VoiceBus::music ? 1 : 0;
    v.age = ++key_ons_;
    const VoiceId id = static_cast<VoiceId>(index) | serial << 8;
    // end_block() overwrites this slot with the rendered voice, so the whole new voice is queued
    // to be put back.
    if (rendering_) changes_.push_back({.kind = ChangeKind::key_on, .voice = id, .state = v});
    return id;
}

void VoiceMixer::change(const Change& c) {
    const bool reverb_change = c.kind == ChangeKind::reverb || c.kind == ChangeKind::reverb_depth;
    // render() uses reverb_ without the state lock, so reverb changes wait for the end of the
    // block. The others are applied at once as well, so that queries see them, and again on
    // replay.
    if (!(rendering_ && reverb_change)) apply(c);
    if (rendering_) changes_.push_back(c);
}

void VoiceMixer::apply(const Change& c) {
    switch (c.kind) {
    case ChangeKind::key_on:
        if ((c.voice & 255) < kVoices) voices_[c.voice & 255] = c.state;
        return;
    case ChangeKind::stop_all:
        for (auto& v : voices_) {
            v.state = State::off;
            v.sample.reset();
        }
        return;
    case ChangeKind::reverb:
        // Setting a mode silences the work area, so asking for the current mode again changes only
        // the depths and lets the tail ring on.
        if (static_cast<std::int32_t>(c.value) != reverb_.mode) reverb_.set_mode(static_cast<std::int32_t>(c.value));
        reverb_.depth_left = c.left;
        reverb_.depth_right = c.right;
        return;
    case ChangeKind::reverb_depth:
        reverb_.depth_left = c.left;
        reverb_.depth_right = c.right;
        return;
    default:
        break;
    }
    // A queued change whose voice ended or was restarted in the meantime is dropped here.
    Voice* v = find(c.voice);
    if (!v) return;
    switch (c.kind) {
    case ChangeKind::key_off:
        // Release starts from the current level with a fresh counter; a repeated key-off must not
        // restart the count.
        if (v->state != State::release) v->envelope_counter = 0;
        v->state = State::release;
        break;
    case ChangeKind::stop:
        v->state = State::off;
        v->sample.reset();
        break;
    case ChangeKind::pitch: v->pitch = hardware_pitch(static_cast<std::uint16_t>(c.value)); break;
    case ChangeKind::volume:
        // Only the target moves; run_voice() brings the volume to it, in steps or at once.
        v->target_left = c.left;
        v->target_right = c.right;
        break;
    case ChangeKind::priority: v->priority = static_cast<std::uint8_t>(c.value); break;
    default: break;
    }
}

void VoiceMixer::locked_change(const Change& c) {
    std::lock_guard lock(state_mutex_);
    change(c);
}

void VoiceMixer::key_off(VoiceId id) { locked_change({.kind = ChangeKind::key_off, .voice = id}); }

void VoiceMixer::stop(VoiceId id) { locked_change({.kind = ChangeKind::stop, .voice = id}); }

void VoiceMixer::stop_all() { locked_change({.kind = ChangeKind::stop_all}); }

void VoiceMixer::set_pitch(VoiceId id, std::uint16_t pitch) {
    locked_change({.kind = ChangeKind::pitch, .voice = id, .value = pitch});
}

void VoiceMixer::set_volume(VoiceId id, std::int16_t left, std::int16_t right) {
    locked_change({.kind = ChangeKind::volume, .voice = id, .left = left, .right = right});
}

void VoiceMixer::set_priority(VoiceId id, std::uint8_t priority) {
    locked_change({.kind = ChangeKind::priority, .voice = id, .value = priority});
}

void VoiceMixer::set_reverb(int mode, std::int16_t left, std::int16_t right) {
    // The lock is taken here rather than through locked_change(), so that the asked values and the
    // change go in together; the mutex is not recursive.
    std::lock_guard lock(state_mutex_);
    asked_reverb_mode_ = mode;
    asked_reverb_depth_ = left;
    change({.kind = ChangeKind::reverb, .value = static_cast<std::uint32_t>(mode), .left = left, .right = right});
}

void VoiceMixer::set_reverb_depth(std::int16_t left, std::int16_t right) {
    std::lock_guard lock(state_mutex_);
    asked_reverb_depth_ = left;
    change({.kind = ChangeKind::reverb_depth, .left = left, .right = right});
}

// During a block this sees the voices as they were at its start plus later changes, so a voice
// that ends inside the block counts as playing until end_block().
bool VoiceMixer::playing(VoiceId id) const {
    std::lock_guard lock(state_mutex_);
    return find(id) != nullptr;
}

bool VoiceMixer::releasing(VoiceId id) const {
    std::lock_guard lock(state_mutex_);
    const std::uint32_t index = id & 255;
    if (index >= kVoices) return false;
    const Voice& v = voices_[index];
    return v.serial == (id >> 8) && v.state == State::release;
}

float VoiceMixer::envelope(VoiceId id) const {
    std::lock_guard lock(state_mutex_);
    const Voice* v = find(id);
    return v ? static_cast<float>(v->envelope) / 32767.0f : 0.0f;
}

int VoiceMixer::active_voices() const {
    std::lock_guard lock(state_mutex_);
    int n = 0;
    for (const auto& v : voices_) n += v.state != State::off;
    return n;
}

void VoiceMixer::set_master_volume(float volume) {
    std::lock_guard lock(state_mutex_);
    // Written so that NaN fails the comparison and gives silence.
    master_volume_ = volume >= 0.0f ? std::min(volume, 2.0f) : 0.0f;
}

void VoiceMixer::set_bus_gain(VoiceBus bus, float gain) {
    const auto index = static_cast<std::size_t>(bus);
    if (index > 1) return;
    std::lock_guard lock(state_mutex_);
    // A gain of 0.25 is stored as 16,384; anything above 1 is held at 65,536, and NaN gives 0.
    bus_gains_[index] = gain >= 0.0f ? static_cast<std::int32_t>(std::lround(std::min(gain, 1.0f) * 65536.0)) : 0;
}

float VoiceMixer::bus_gain(VoiceBus bus) const {
    const auto index = static_cast<std::size_t>(bus);
    if (index > 1) return 0.0f;
    std::lock_guard lock(state_mutex_);
    return static_cast<float>(bus_gains_[index]) / 65536.0f;
}

void VoiceMixer::set_interpolation(Interpolation interpolation) {
    std::lock_guard lock(state_mutex_);
    interpolation_ = interpolation;
}

int VoiceMixer::reverb_mode() const {
    std::lock_guard lock(state_mutex_);
    return asked_reverb_mode_;
}

int VoiceMixer::reverb_depth() const {
    std::lock_guard lock(state_mutex_);
    return asked_reverb_depth_;
}

void VoiceMixer::set_tick_hook(std::function<void()> hook, std::uint32_t period) {
    std::shared_ptr<const std::function<void()>> shared;
    if (hook) shared = std::make_shared<const std::function<void()>>(std::move(hook));
    std::lock_guard lock(hook_mutex_);
    tick_hook_.swap(shared);
    tick_period_ = tick_hook_ ? std::max<std::uint32_t>(period, 1) : 0;
    tick_countdown_ = 0;
    // The old hook goes with `shared` after the lock is released.
}

// With a period of 100, a first call for 250 frames runs the hook before frames 0, 100 and 200,
// and leaves 50 on the countdown for the next call.
void VoiceMixer::mix(std::int16_t* out, std::size_t frames) {
    std::lock_guard render_lock(render_mutex_);
    std::size_t done = 0;
    while (done < frames) {
        std::shared_ptr<const std::function<void()>> hook;
        std::size_t chunk = frames - done;
        {
            std::lock_guard lock(hook_mutex_);
            if (tick_hook_) {
                if (tick_countdown_ == 0) {
                    hook = tick_hook_;
                    tick_countdown_ = tick_period_;
                }
                // The countdown is at least 1 here because the period is, so each pass makes
                // progress.
                chunk = std::min<std::size_t>(chunk, tick_countdown_);
                tick_countdown_ -= static_cast<std::uint32_t>(chunk);
            }
        }
        // Called with the hook and state locks free, so it can make control calls or replace
        // itself; the local copy keeps it alive. No block is open yet, so its changes are heard
        // from the first frame of this piece.
        if (hook) (*hook)();
        render_block(out + 2 * done, chunk);
        done += chunk;
    }
}

VoiceMixer::BlockParams VoiceMixer::begin_block() {
    std::lock_guard lock(state_mutex_);
    // Copying also shares each sample, so a stop on another thread cannot free bytes still being
    // decoded.
    for (int i = 0; i < kVoices; ++i) render_voices_[i] = voices_[i];
    BlockParams params;
    params.master = static_cast<std::int32_t>(master_volume_ * 4096.0f);
    params.gaussian = interpolation_ == Interpolation::gaussian;
    params.bus_gain = bus_gains_;
    params.smooth = smooth_volume.load();
    // Set under the same lock as the copy: a change is either in the copy already or goes into the
    // queue.
    rendering_ = true;
    return params;
}

void VoiceMixer::end_block() {
    std::lock_guard lock(state_mutex_);
    // The rendered state becomes current. Moving rather than swapping leaves the copy without
    // samples, so nothing keeps an ended voice's sample alive until the next block.
    for (int i = 0; i < kVoices; ++i) voices_[i] = std::move(render_voices_[i]);
    rendering_ = false;
    // Order matters: a volume set on a voice started during the block finds its id only after the
    // key-on has been replayed.
    for (const Change& c : changes_) apply(c);
    changes_.clear();
}

void VoiceMixer::render_block(std::int16_t* out, std::size_t frames) {
    const BlockParams params = begin_block();
    render(out, frames, params);
    end_block();
}

void VoiceMixer::render(std::int16_t* out, std::size_t frames, const BlockParams& params) {
    // Voices are independent until their sums meet, so each voice runs through a chunk of
    // frames on its own (its state stays in registers) into per-frame sums; the integer sums
    // come out exactly as a frame-by-frame walk over the voices would give them.
    std::int32_t dry[2][2][kChunk]; // bus, side, frame
    std::int32_t wet[2][2][kChunk];
    const bool reverb_on = reverb_.mode != 0;
    // 64 bits are needed, as a gain of 65,536 times a sum of 32,768 already exceeds a signed
    // 32-bit value.
    const std::int64_t g0 = params.bus_gain[0], g1 = params.bus_gain[1];
    for (std::size_t first = 0; first < frames; first += kChunk) {
        const std::size_t n = std::min(kChunk, frames - first);
        for (int bus = 0; bus < 2; ++bus)
            for (int side = 0; side < 2; ++side) {
                std::fill_n(dry[bus][side], n, 0);
                std::fill_n(wet[bus][side], n, 0);
            }
        for (Voice& slot : render_voices_) {
            if (slot.state == State::off) continue;
            // Moved out and back, so the sample's reference count is left alone.
            Voice v = std::move(slot);
            Sums sums{dry[v.bus & 1][0], dry[v.bus & 1][1], wet[v.bus & 1][0], wet[v.bus & 1][1]};
            if (params.gaussian)
                params.smooth ? run_voice<true, true>(v, sums, n) : run_voice<true, false>(v, sums, n);
            else
                params.smooth ? run_voice<false, true>(v, sums, n) : run_voice<false, false>(v, sums, n);
            if (v.state == State::off) v.sample.reset();
            slot = std::move(v);
        }
        for (std::size_t f = 0; f < n; ++f) {
            // With gains of 65,536 and 32,768, bus sums of 1,000 and 600 give 1,300.
            std::int64_t left = (g0 * dry[0][0][f] + g1 * dry[1][0][f]) >> 16;
            std::int64_t right = (g0 * dry[0][1][f] + g1 * dry[1][1][f]) >> 16;
            if (reverb_on) {
                int reverb_left = 0, reverb_right = 0;
                // Runs for every frame even when no voice sounds, so that the tail can die away.
                // Its output joins before the master volume and is scaled with the rest.
                reverb_.process(clamp_int((g0 * wet[0][0][f] + g1 * wet[1][0][f]) >> 16),
                                clamp_int((g0 * wet[0][1][f] + g1 * wet[1][1][f]) >> 16), reverb_left, reverb_right);
                left += reverb_left;
                right += reverb_right;
            }
            // Clipping waits until after the master volume: a sum of 40,000 at master 2,048, which
            // is one half, comes out as 20,000 undistorted.
            out[2 * (first + f)] = clamp16((left * params.master) >> 12);
            out[2 * (first + f) + 1] = clamp16((right * params.master) >> 12);
        }
    }
}

} // namespace torv
