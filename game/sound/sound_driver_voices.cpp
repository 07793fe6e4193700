// The driver's voice slots, its voices' level and pitch terms, single notes and layer voices.
// Integer steps wrap in 32 bits as the console's do (members may hold any value), so no step
// is undefined behaviour.

#include "game/sound/sound_driver.h"

#include "engine/base/saturate.h"
#include "game/sound/sound_driver_math.h"
#include "game/sound/voice_levels.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

namespace kelv::audio {

using driver_math::q12;
using driver_math::wadd;
using driver_math::wmul;
using driver_math::wsub;

// Shares a fixed set of slots among music, effects, single notes and layer voices, and works out
// the volume and pitch the mixer gets. A note passes through key_on(), which computes its terms,
// takes a slot with claim() and records the mixer's voice in both slots_ and voices_; layer voices
// have a slot only. The mixer decides when a voice has ended: age_slots() then frees the slot, and
// update_voices() drops the entry. Between those calls the two lists can disagree, so code that
// goes from a voice to its slot must compare ids.
SoundDriver::SoundDriver(torv::VoiceMixer& mixer) : mixer_(mixer) {
    voices_.reserve(128);
    notes_.reserve(64);
    free_slots_.reserve(kSlots);
    // Pushed from the top down so that slot 0 is the first to be taken from the back.
    for (int i = kSlots - 1; i >= 0; --i) free_slots_.push_back(i);
    volumes_.fill(16383);
}

// Calls into the mixer, which must therefore outlive the driver.
SoundDriver::~SoundDriver() { stop_all(); }

std::int16_t SoundDriver::q14(float level) {
    // 1.0 becomes 16383. Negative levels are kept, as they invert the wave on that side.
    return static_cast<std::int16_t>(std::clamp(torv::saturate_cast<std::int32_t>(level * 16383.0f), -16384, 16383));
}

std::int16_t SoundDriver::note_gain(float level) {
    // The wider range lets a single note be louder than full: 1.5 stays 24574 here, where q14()
    // would stop at 16383.
    return static_cast<std::int16_t>(std::clamp(torv::saturate_cast<std::int32_t>(level * 16383.0f), -32768, 32767));
}

void SoundDriver::voice_levels(const Voice& v, std::int32_t kind_volume, bool mono, std::int16_t& left,
                               std::int16_t& right) {
    // Scaling down after each product keeps ordinary values inside 32 bits, and the order fixes
    // the rounding. With tone_level 127 * 127 = 16129 and both levels at 16383, g goes to 16128
    // and then 16127; factors of 127 leave it there.
    std::int32_t g = wmul(v.tone_level, v.level) >> 14;
    g = wmul(g, kind_volume) >> 14;
    g = wmul(g, v.volume) / 127;
    g = wmul(g, v.expression) / 127;
    g = wmul(g, v.velocity) / 127;
    int pan_left = 0, pan_right = 0;
    // Each pan has 64 as its centre, so three centred ones give 192 - 128 = 64, centre again.
    sound::pan_gains(wsub(wadd(wadd(v.pan_a, v.pan_b), v.pan_c), 128), pan_left, pan_right);
    std::int32_t l = wmul(wmul(pan_left, g) / 127, v.left) >> 14;
    std::int32_t r = wmul(wmul(pan_right, g) / 127, v.right) >> 14;
    l = std::clamp(l, -16384, 16383);
    r = std::clamp(r, -16384, 16383);
    // Magnitudes are averaged so that a voice with one side inverted does not cancel out: -8000
    // and 8000 give 8000, not 0.
    if (mono) l = r = (std::abs(l) + std::abs(r)) >> 1;
    left = static_cast<std::int16_t>(l);
    right = static_cast<std::int16_t>(r);
}

std::uint16_t SoundDriver::voice_pitch(const Voice& v) {
    const std::int32_t b = wmul(wsub(v.bend, 64), v.bend_range);
    // Offsets are in sixteenths of a semitone: bend 0 with a range of 2 gives -128 / 4 = -32, two
    // semitones down. Music rounds towards zero and other kinds round down, so -5 gives -1 or -2.
    const std::int32_t bend = v.kind == Kind::music ? b / 4 : b >> 2;
    const std::int32_t glide = torv::saturate_cast<std::int32_t>(v.glide * std::bit_cast<float>(0x3FAAAAABu));
    const std::int32_t offset = wadd(wsub(wadd(wadd(v.fine, v.note), glide), v.center), bend);
    const std::int64_t product = static_cast<std::int64_t>(v.pitch_scale) * sound::pitch_for_offset(offset);
    // The product is 64 bits wide so that it can't overflow before the cap. A negative one takes
    // the ceiling, not 0.
    const std::int64_t q = product < 0 ? 0x3FFF : std::min<std::int64_t>(product >> 12, 0x3FFF);
    return sound::game_pitch_for_spu(static_cast<std::uint16_t>(q));
}

void SoundDriver::levels(const Voice& v, std::int16_t& left, std::int16_t& right) const {
    voice_levels(v, volumes_[static_cast<std::size_t>(v.kind) & 7], mono_, left, right);
}

// A free slot is not enough: the mixer must also have fewer than kSlots voices active, otherwise
// claim() has to replace one.
bool SoundDriver::has_free() const { return !free_slots_.empty() && mixer_.active_voices() < kSlots; }

int SoundDriver::claim(const Claim& c) {
    int chosen = -1;
    if (has_free()) {
        chosen = free_slots_.back();
        free_slots_.pop_back();
    } else if (!c.steal) {
        // Starting from the caller's priority means a slot of higher priority is never taken. A
        // claim at 5 over slots of priority 3 aged 10, 5, and 3 aged 20 picks the last: lowest
        // priority first, then oldest.
        std::int32_t best_priority = c.priority;
        std::int32_t best_age = 0;
        for (int i = 0; i < kSlots; ++i) {
            const Slot& s = slots_[static_cast<std::size_t>(i)];
            if (!s.used) continue;
            if (s.priority < best_priority || (s.priority == best_priority && s.age >= best_age)) {
                chosen = i;
                best_priority = s.priority;
                best_age = s.age;
            }
        }
    } else {
        for (int i = 0; i < kSlots; ++i) {
            const Slot& s = slots_[static_cast<std::size_t>(i)];
            if (!s.used) continue;
            if (c.owner >= 0 && s.owner != c.owner) continue;
            if (c.protect && (s.flags & 1) != 0) continue;
            // The lowest serial is the slot claimed longest ago.
            if (chosen < 0 || s.serial < slots_[static_cast<std::size_t>(chosen)].serial) chosen = i;
        }
    }
    if (chosen < 0) return -1;
    Slot& s = slots_[static_cast<std::size_t>(chosen)];
    // The old voice's entry stays in voices_ until update_voices() finds it silent. The slot
    // passes straight to the new voice and does not return to the free list.
    if (s.used) mixer_.stop(s.voice);
    s = Slot{};
    s.used = true;
    s.serial = next_serial_;
    next_serial_ = next_serial_ == std::numeric_limits<std::int32_t>::max() ? 0 : next_serial_ + 1;
    return chosen;
}

void SoundDriver::release_slot(int index) {
    Slot& s = slots_[static_cast<std::size_t>(index)];
    // Pushing an index twice would hand one slot to two voices.
    if (!s.used) return;
    s = Slot{};
    free_slots_.push_back(index);
}

torv::VoiceId SoundDriver::key_slot(int slot, const torv::VoiceParams& params) {
    const torv::VoiceId id = mixer_.key_on(params);
    if (id != 0)
        slots_[static_cast<std::size_t>(slot)].voice = id;
    else
        release_slot(slot);
    return id;
}

SoundDriver::Voice* SoundDriver::key_on(const sound::InstBank& bank, const sound::Program& program,
                                        const sound::Tone& tone, Voice v, bool reverb, const Claim& claim_of,
                                        const SlotSetup& setup) {
    v.tone_level = tone.volume * program.volume;
    v.center = tone.center * 16;
    v.fine = tone.fine;
    // Bit 0x10 takes the bend range from the program in place of the tone. It must be set before
    // voice_pitch() is called below.
    v.bend_range = (tone.flags & 0x10) != 0 ? program.bend : tone.bend;
    v.order = key_ons_++;
    v.dirty = false;
    torv::VoiceParams params;
    params.sample = bank.samples;
    params.start = static_cast<std::uint32_t>(tone.sample);
    params.pitch = voice_pitch(v);
    levels(v, params.volume_left, params.volume_right);
    params.adsr1 = tone.adsr1;
    params.adsr2 = tone.adsr2;
    params.reverb = reverb;
    params.priority = 0;
    params.bus = v.kind == Kind::music ? torv::VoiceBus::music : torv::VoiceBus::effects;
    // Checked before claim() so that a tone with no usable sample does not cost another voice its
    // slot. The sum is done in 64 bits so that it cannot wrap.
    if (tone.sample < 0 || !params.sample || params.sample->size() < static_cast<std::uint64_t>(tone.sample) + 16)
        return nullptr;
    const int slot = claim(claim_of);
    if (slot < 0) return nullptr;
    Slot& s = slots_[static_cast<std::size_t>(slot)];
    s.priority = setup.priority;
    s.owner = setup.owner;
    s.flags = setup.flags;
    v.id = key_slot(slot, params);
    if (v.id == 0) return nullptr;
    v.slot = slot;
    voices_.push_back(v);
    // Good only until voices_ next changes.
    return &voices_.back();
}

void SoundDriver::update_voices() {
    for (std::size_t i = 0; i < voices_.size();) {
        Voice& v = voices_[i];
        if (!mixer_.playing(v.id)) {
            // The last entry fills the gap and i stays put so that it is checked too. This
            // shuffles the list, so age is told by order, not by place.
            if (i + 1 != voices_.size()) v = voices_.back();
            voices_.pop_back();
            continue;
        }
        // Remembered because the last step clears gliding, and the final pitch must still be sent.
        const bool glided = v.gliding;
        if (v.gliding) {
            v.glide += v.glide_step;
            // A step that reaches or passes the target lands exactly on it; a zero step ends the
            // glide at once.
            if ((v.glide_step > 0.0f && v.glide_target <= v.glide) || (v.glide_step < 0.0f && v.glide_target >= v.glide) ||
                v.glide_step == 0.0f) {
                v.glide = v.glide_target;
                v.glide_step = 0.0f;
                v.gliding = false;
            }
        }
        if (v.dirty) {
            std::int16_t left = 0, right = 0;
            levels(v, left, right);
            mixer_.set_volume(v.id, left, right);
        }
        if (glided || v.dirty) mixer_.set_pitch(v.id, voice_pitch(v));
        v.dirty = false;
        ++i;
    }
}

void SoundDriver::age_slots() {
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = slots_[static_cast<std::size_t>(i)];
        if (!s.used) continue;
        if (mixer_.playing(s.voice))
            s.age = wadd(s.age, 1);
        else
            release_slot(i);
    }
}

void SoundDriver::drop_ended_notes() {
    // A note's entry holds its bank, which is let go once the voice has ended.
    std::erase_if(notes_, [&](const Note& n) { return !owns_voice(Kind::note, n.handle); });
}

bool SoundDriver::owns_voice(Kind kind, std::uint32_t owner) const {
    // A keyed-off voice still counts while its release sounds.
    for (const Voice& v : voices_)
        if (v.kind == kind && v.owner == owner && mixer_.playing(v.id)) return true;
    return false;
}

void SoundDriver::release(Kind kind, std::uint32_t owner, bool at_once) {
    // Entries are left in place; update_voices() removes them once the mixer reports them ended.
    for (const Voice& v : voices_) {
        if (v.kind != kind || v.owner != owner) continue;
        if (at_once)
            mixer_.stop(v.id);
        else
            mixer_.key_off(v.id);
    }
}

std::uint32_t SoundDriver::note_on(std::shared_ptr<const sound::InstBank> bank, int program,
                                   const SoundParams& params) {
    std::lock_guard lock(mutex_);
    if (program < 0 || !bank || static_cast<std::size_t>(program) >= bank->programs.size()) return 0;
    const std::optional<sound::Program>& p = bank->programs[static_cast<std::size_t>(program)];
    if (!p || p->tones.empty() || p->tones.front().sample == -1) return 0;
    const sound::Tone& tone = p->tones.front();
    Voice v;
    v.kind = Kind::note;
    // The handle is used up only on success, so the voice, the entry in notes_ and the returned
    // value agree.
    v.owner = next_handle_;
    v.left = note_gain(params.left);
    v.right = note_gain(params.right);
    v.pan_a = params.pan;
    v.pan_c = tone.pan;
    v.pitch_scale = q12(params.pitch);
    const Claim c{false, params.priority, -1, false};
    const SlotSetup setup{params.priority, -1, 0};
    if (!key_on(*bank, *p, tone, v, tone.flags != 0 && !params.dry, c, setup)) return 0;
    // bank is moved only now because p and tone refer into it until key_on() is done.
    notes_.push_back({next_handle_, std::move(bank)});
    return next_handle_++;
}

void SoundDriver::set_note(std::uint32_t handle, const SoundParams& params) {
    std::lock_guard lock(mutex_);
    for (Voice& v : voices_) {
        if (v.kind != Kind::note || v.owner != handle) continue;
        v.left = note_gain(params.left);
        v.right = note_gain(params.right);
        v.pan_a = params.pan;
        v.pitch_scale = q12(params.pitch);
        v.dirty = true;
        if (v.slot >= 0) {
            Slot& s = slots_[static_cast<std::size_t>(v.slot)];
            // The slot may have gone to another voice since the last update, and that voice's
            // priority must not change.
            if (s.used && s.voice == v.id) s.priority = params.priority;
        }
    }
}

void SoundDriver::note_off(std::uint32_t handle) {
    std::lock_guard lock(mutex_);
    release(Kind::note, handle, false);
}

bool SoundDriver::note_playing(std::uint32_t handle) {
    std::lock_guard lock(mutex_);
    return handle != 0 && owns_voice(Kind::note, handle);
}

// The caller's volumes go to the mixer as they are, and no entry is made in voices_, so kind
// volumes, mono and voices() pass these voices by. age_slots() still frees the slot when the sound
// ends.
torv::VoiceId SoundDriver::key_layer(const torv::VoiceParams& params, int priority) {
    std::lock_guard lock(mutex_);
    const int slot = claim(Claim{false, priority, -1, false});
    if (slot < 0) return 0;
    slots_[static_cast<std::size_t>(slot)].priority = priority;
    torv::VoiceParams copy = params;
    copy.priority = 0;
    return key_slot(slot, copy);
}

void SoundDriver::set_layer_priority(torv::VoiceId id, int priority) {
    std::lock_guard lock(mutex_);
    if (id == 0) return;
    for (Slot& s : slots_)
        if (s.used && s.voice == id) s.priority = priority;
}

void SoundDriver::set_volume(Kind kind, float volume) {
    std::lock_guard lock(mutex_);
    volumes_[static_cast<std::size_t>(kind) & 7] =
        std::clamp(torv::saturate_cast<std::int32_t>(volume * 16383.0f), 0, 16383);
    for (Voice& v : voices_)
        if (v.kind == kind) v.dirty = true;
}

float SoundDriver::volume(Kind kind) {
    std::lock_guard lock(mutex_);
    return static_cast<float>(volumes_[static_cast<std::size_t>(kind) & 7]) / 16383.0f;
}

void SoundDriver::set_mono(bool on) {
    std::lock_guard lock(mutex_);
    mono_ = on;
    // The mono fold happens in levels(), so sounding voices must be worked out again.
    for (Voice& v : voices_) v.dirty = true;
}

int SoundDriver::voices() {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const Voice& v : voices_) n += mixer_.playing(v.id) ? 1 : 0;
    return n;
}

void SoundDriver::stop_all() {
    std::lock_guard lock(mutex_);
    stop_all_locked();
}

void SoundDriver::stop_all_locked() {
    for (const Voice& v : voices_) mixer_.stop(v.id);
    voices_.clear();
    // The slots are walked as well because layer voices are found only there.
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = slots_[static_cast<std::size_t>(i)];
        if (!s.used) continue;
        mixer_.stop(s.voice);
        release_slot(i);
    }
    notes_.clear();
    music_.state = State::stopped;
    music_.number = -1;
    for (Effect& e : effect_players_) e.state = State::stopped;
}

} // namespace kelv::audio
