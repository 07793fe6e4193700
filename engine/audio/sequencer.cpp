/*
 * Plays a sequence by turning its tracks' events into mixer voices, one update at a time. Starting
 * a sequence releases the old notes and sets up the tracks; each update then converts elapsed time
 * to ticks, runs the tracks that are due, and last brings the sounding notes in line with their
 * tracks. The public methods take the mutex and the private helpers expect it to be held. The
 * offline renderer at the end drives the same code, alternating updates with mixing.
 */
#include "engine/audio/sequencer.h"

#include "engine/audio/seq_events.h"
#include "engine/base/error.h"
#include "engine/base/log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

namespace torv {

namespace {

// 480 ticks a beat times 1,000,000 microseconds a second. Dividing by a tempo of 500,000 gives 960
// ticks a second.
constexpr std::int64_t kTickUnits = 480000000; // ticks a second times the tempo unit

std::uint16_t to_u16(std::uint64_t v) { return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 65535)); }

std::int32_t to_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// round(min(v, 127) × 16384 / 127), halves away from zero.
std::uint32_t scale127(std::uint8_t v) {
    // The byte can be as high as 255, hence the cap. 127 gives 16384, which is unity in the >> 14
    // products below, and 64 gives 8257.
    return static_cast<std::uint32_t>(std::lround(std::min<int>(v, 127) * 16384.0 / 127.0));
}

} // namespace

Sequencer::Sequencer() = default;

// Sounding notes hold only region and program numbers, so update_notes checks these against the
// new bank's sizes after a change.
void Sequencer::set_instruments(std::shared_ptr<const sound::InstBank> bank) {
    std::lock_guard lock(mutex_);
    instruments_ = std::move(bank);
}

void Sequencer::set_sequences(std::shared_ptr<const sound::SeqBank> bank) {
    std::lock_guard lock(mutex_);
    sequences_ = std::move(bank);
}

bool Sequencer::ready() const {
    std::lock_guard lock(mutex_);
    return instruments_ && sequences_;
}

// A refused call returns before anything is touched, so a sequence that is already playing goes
// on.
bool Sequencer::play(VoiceMixer& mixer, int index) {
    std::lock_guard lock(mutex_);
    if (!instruments_ || !sequences_ || index < 0 || static_cast<std::size_t>(index) >= sequences_->sequences.size())
        return false;
    // Must come before the start, which resets the tracks but leaves the note slots alone.
    release_all(mixer);
    start_locked(index);
    return true;
}

// The tick and loop counters keep their last values until the next start.
void Sequencer::stop(VoiceMixer& mixer) {
    std::lock_guard lock(mutex_);
    release_all(mixer);
    sequence_index_ = -1;
    tracks_.fill(Track{});
}

void Sequencer::release_all(VoiceMixer& mixer) {
    for (Slot& s : slots_) {
        if (s.voice) mixer.key_off(s.voice);
        s = Slot{};
    }
}

// Notes already sounding follow at the next update, when their stored level no longer matches the
// track's.
void Sequencer::set_master_volume(int volume) {
    std::lock_guard lock(mutex_);
    master_ = static_cast<std::uint32_t>(std::clamp(volume, 0, 16383));
    apply_master_locked();
}

// Saturates instead of keeping the low 16 bits, so a loud sequence cannot wrap to a quiet one.
void Sequencer::apply_master_locked() {
    volume_ = to_u16((static_cast<std::uint64_t>(sequence_volume_) * master_) >> 14);
    // With a sequence volume of 16384 and a master of 8192, volume_ is 8192; a track volume of
    // 8257 then gives level 4128.
    for (Track& t : tracks_) t.level = to_u16((static_cast<std::uint64_t>(t.volume) * volume_) >> 14);
}

void Sequencer::set_update_rate(int rate) {
    std::lock_guard lock(mutex_);
    // The lower bound keeps the division of kTickUnits by the rate valid.
    rate_ = static_cast<std::uint32_t>(std::clamp(rate, 1, 48000));
}

bool Sequencer::active() const {
    std::lock_guard lock(mutex_);
    return sequence_index_ >= 0;
}

// Turns false once the last track has ended, while active() stays true until stop. Notes may still
// be sounding then, so a caller waiting for silence must also ask sounding_notes().
bool Sequencer::running() const {
    std::lock_guard lock(mutex_);
    if (sequence_index_ < 0) return false;
    return std::any_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.position != 0; });
}

int Sequencer::current() const {
    std::lock_guard lock(mutex_);
    return sequence_index_;
}

int Sequencer::master_volume() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(master_);
}

int Sequencer::update_rate() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rate_);
}

std::uint32_t Sequencer::tempo() const {
    std::lock_guard lock(mutex_);
    return tempo_value_;
}

std::uint64_t Sequencer::ticks() const {
    std::lock_guard lock(mutex_);
    return ticks_played_;
}

std::uint64_t Sequencer::updates() const {
    std::lock_guard lock(mutex_);
    return update_count_;
}

std::uint32_t Sequencer::loops_completed() const {
    std::lock_guard lock(mutex_);
    return loops_done_;
}

// Slots are freed during updates, so a voice that has finished since the last one is still
// counted.
int Sequencer::sounding_notes() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.voice != 0; }));
}

// Position 0 marks an idle track. The other fields stay, because notes still sounding go on
// reading the track's bend, level and pan.
void Sequencer::idle_track(Track& t) { t.position = 0; }

// The caller holds the lock and has checked the index and that a bank is set.
void Sequencer::start_locked(int index) {
    const sound::Sequence& s = sequences_->sequences[static_cast<std::size_t>(index)];
    sequence_index_ = index;
    sequence_volume_ = s.volume;
    volume_ = to_u16((static_cast<std::uint64_t>(master_) * s.volume) >> 14);
    // The tempo is a divisor in update, so it must not be 0.
    tempo_value_ = s.tempo < 2 ? 1 : s.tempo;
    tick_budget_ = kTickUnits / rate_;
    step_ticks_ = 0;
    ticks_played_ = 0;
    update_count_ = 0;
    loops_done_ = 0;
    next_slot_.store(0);
    loop_track_ = -1;

    std::span<const std::uint8_t> data;
    if (sequences_->data) data = *sequences_->data;
    for (int i = 0; i < kTracks; ++i) {
        Track& t = tracks_[static_cast<std::size_t>(i)];
        t = Track{};
        t.level = volume_;
        const std::uint32_t offset = s.tracks[static_cast<std::size_t>(i)];
        if (offset == 0) continue;
        // A broken track is logged and left idle while the others play on.
        try {
            std::uint64_t position = offset;
            // The number has at most 28 bits, so the signed wait cannot overflow.
            t.wait = static_cast<std::int32_t>(sound::read_seq_number(data, position));
            t.position = position;
        } catch (const FormatError& e) {
            log_message(LogLevel::Error, "sequence %d track %d: %s", index, i, e.what());
            idle_track(t);
        }
    }
}

void Sequencer::update(VoiceMixer& mixer) {
    std::lock_guard lock(mutex_);
    if (sequence_index_ < 0) return;
    ++update_count_;
    step_ticks_ = 0;
    if (tick_budget_ > 0) {
        const std::uint64_t budget = static_cast<std::uint64_t>(tick_budget_);
        // Rounded up, with the excess carried as a negative budget so the tempo does not drift. At
        // 60 updates a second and tempo 300,000, budgets of 8,000,000, 7,900,000 and 7,800,000
        // give 27, 27 and 26 ticks: exactly 80 in three updates. A budget at or below zero gives
        // an update without ticks.
        const std::uint64_t t = (budget + tempo_value_ - 1) / tempo_value_;
        tick_budget_ -= static_cast<std::int64_t>(t * tempo_value_);
        step_ticks_ = static_cast<std::uint32_t>(t);
    }
    tick_budget_ += kTickUnits / rate_;
    ticks_played_ += step_ticks_;
    for (int t = 0; t < kTracks; ++t) run_track(mixer, t);
    // Runs after the tracks, so bend, volume and pan changes reach the voices in the same update.
    // It also counts down notes started just now, which their gate allows for.
    update_notes(mixer);
}

void Sequencer::run_track(VoiceMixer& mixer, int index) {
    Track& t = tracks_[static_cast<std::size_t>(index)];
    if (t.position == 0) return;
    // A wait below zero says how many ticks late the event is. With a wait of 10 and a step of 16
    // it becomes -6, and a following delta of 24 makes it 18, so lateness does not add up.
    t.wait = to_i32(static_cast<std::int64_t>(t.wait) - step_ticks_);
    if (t.wait > 0) return;
    std::span<const std::uint8_t> data;
    if (sequences_->data) data = *sequences_->data;
    try {
        // A loop whose events are all 0 ticks apart would otherwise never leave this update.
        for (int n = 0; n < kMaxEventsPerUpdate; ++n) {
            const sound::SeqEvent e = sound::read_seq_event(data, t.position);
            switch (e.op) {
            case sound::SeqOp::note:
                // wait is zero or negative here, so a note that starts late is shortened by the
                // same amount.
                note_on(mixer, index, e.note, e.velocity, static_cast<std::int64_t>(step_ticks_) + e.length + t.wait);
                break;
            case sound::SeqOp::bend: t.bend = static_cast<std::int16_t>(e.bend); break;
            case sound::SeqOp::loop:
                if (t.loop_depth < 3) {
                    ++t.loop_depth;
                    // The position already points past the loop event, at the delta time after it,
                    // which is read again on each pass.
                    t.loop_position[static_cast<std::size_t>(t.loop_depth)] = t.position;
                    t.loop_count[static_cast<std::size_t>(t.loop_depth)] = e.arg;
                }
                break;
            case sound::SeqOp::loop_end: {
                // A loop end without an open loop is ignored.
                if (t.loop_depth < 0) break;
                const auto depth = static_cast<std::size_t>(t.loop_depth);
                std::uint8_t& count = t.loop_count[depth];
                if (count == sound::kEndlessLoop) {
                    // Only one track's endless loop counts: the first to complete one.
                    if (loop_track_ == -1) loop_track_ = index;
                    if (loop_track_ == index) ++loops_done_;
                    t.position = t.loop_position[depth];
                } else if (count != 0) {
                    // The count is the number of jumps back, so a count of 2 plays the body three
                    // times; at zero the loop is closed.
                    --count;
                    t.position = t.loop_position[depth];
                } else {
                    --t.loop_depth;
                }
                break;
            }
            case sound::SeqOp::program: t.program = e.arg; break;
            case sound::SeqOp::volume:
                t.volume = static_cast<std::uint16_t>(scale127(e.arg));
                t.level = to_u16((static_cast<std::uint64_t>(t.volume) * volume_) >> 14);
                break;
            case sound::SeqOp::pan: t.pan = e.arg; break;
            // Shared by all tracks. This update's ticks are already dealt, so the new tempo counts
            // from the next one.
            case sound::SeqOp::tempo: tempo_value_ = e.tempo < 2 ? 1 : e.tempo; break;
            case sound::SeqOp::nop: break;
            case sound::SeqOp::end: idle_track(t); return;
            }
            t.wait = to_i32(static_cast<std::int64_t>(t.wait) + sound::read_seq_number(data, t.position));
            // At zero or below the next event is due as well, so the loop goes on within this
            // update.
            if (t.wait >= 1) return;
        }
        log_message(LogLevel::Error, "sequence %d track %d: no time passes in its loop; stopped", sequence_index_, index);
        idle_track(t);
    } catch (const FormatError& e) {
        log_message(LogLevel::Error, "sequence %d track %d: %s", sequence_index_, index, e.what());
        idle_track(t);
    }
}

std::uint16_t Sequencer::note_pitch(const Slot& slot, std::int16_t bend) const {
    const sound::InstRegion& r = instruments_->regions[static_cast<std::size_t>(slot.region)];
    int v = slot.note * 256;
    // A full bend of -8192 with a range of 2 gives -16384 >> 5 = -512, two semitones in 1/256
    // steps.
    if (bend < 0)
        v += (bend * r.bend_down) >> 5;
    else if (bend > 0)
        v += (bend * r.bend_up) >> 5;
    return sound::note_to_pitch(v, r.root);
}

void Sequencer::note_volume(const Slot& slot, const Track& track, std::int16_t& left, std::int16_t& right) const {
    const sound::InstRegion& r = instruments_->regions[static_cast<std::size_t>(slot.region)];
    const sound::InstProgram& p = instruments_->programs[slot.program];
    const std::int64_t velocity = scale127(slot.velocity);
    // Each factor has 16384 as unity and is shifted back at once, so the product keeps that scale.
    std::int64_t g = (((static_cast<std::int64_t>(p.volume) * track.level >> 14) * velocity >> 14) * r.volume) >> 14;
    // Squaring makes the loudness curve steeper: half level, 8192, becomes a gain of 4096, a
    // quarter.
    const std::uint64_t gain = static_cast<std::uint64_t>(g * g) >> 14;
    const int sum = p.pan + track.pan + r.pan;
    // Three pans of 64 add up to 192, which gives 64, the middle. Sums below 128 are full left and
    // from 255 up full right.
    const int pan = sum < 128 ? 0 : std::min(sum, 255) - 128;
    int pan_left = 0, pan_right = 0;
    sound::pan_gains(pan, pan_left, pan_right);
    auto side = [gain](int pan_gain) {
        const std::uint64_t v = (static_cast<std::uint64_t>(pan_gain) * gain) >> 14;
        return static_cast<std::int16_t>(std::min<std::uint64_t>(v, 16383));
    };
    left = side(pan_left);
    right = side(pan_right);
}

// Starts one voice for each region of the track's program whose key range holds the note, so one
// note can take several slots. Unknown programs and regions are passed over.
void Sequencer::note_on(VoiceMixer& mixer, int track_index, std::uint8_t note, std::uint8_t velocity, std::int64_t gate) {
    if (!instruments_) return;
    const Track& track = tracks_[static_cast<std::size_t>(track_index)];
    if (track.program >= instruments_->programs.size()) return;
    const sound::InstProgram& program = instruments_->programs[track.program];
    for (std::uint8_t region_index : program.regions) {
        if (region_index >= instruments_->regions.size()) continue;
        const sound::InstRegion& region = instruments_->regions[region_index];
        if (note < region.key_low || note > region.key_high) continue;

        int taken = -1;
        const int from = next_slot_.load();
        // The search begins after the slot taken last and tries that one at the very end. A slot
        // whose voice the mixer has finished is freed on the way.
        for (int i = 1; i <= kSlots; ++i) {
            const int k = (from + i) % kSlots;
            Slot& s = slots_[static_cast<std::size_t>(k)];
            if (s.voice && !mixer.playing(s.voice)) s = Slot{};
            if (!s.voice) {
                taken = k;
                break;
            }
        }
        // With no free slot the region stays silent; no sounding note is cut off for it.
        if (taken < 0) continue;
        next_slot_.store(taken);

        Slot& slot = slots_[static_cast<std::size_t>(taken)];
        slot = Slot{};
        slot.track = track_index;
        slot.region = region_index;
        slot.program = track.program;
        slot.note = note;
        slot.velocity = velocity;
        // Bend, level and pan are stored as the values last sent to the voice, so update_notes can
        // tell what changed.
        slot.bend = track.bend;
        slot.level = track.level;
        slot.pan = track.pan;
        // The caller's gate already holds step_ticks once; the note ends one update late.
        slot.gate = to_i32(static_cast<std::int64_t>(step_ticks_) + gate);

        VoiceParams params;
        params.sample = instruments_->sample_data;
        params.start = region.sample_offset;
        params.pitch = note_pitch(slot, slot.bend);
        note_volume(slot, track, params.volume_left, params.volume_right);
        params.adsr1 = region.adsr1;
        params.adsr2 = region.adsr2;
        params.reverb = (region.flags & 1) != 0;
        params.priority = region.priority;
        params.bus = VoiceBus::music;
        slot.voice = mixer.key_on(params);
    }
}

void Sequencer::update_notes(VoiceMixer& mixer) {
    for (Slot& s : slots_) {
        if (!s.voice) continue;
        if (!mixer.playing(s.voice)) {
            s = Slot{};
            continue;
        }
        if (s.gate > 0) {
            s.gate = to_i32(static_cast<std::int64_t>(s.gate) - step_ticks_);
            // Sent once, as the gate is no longer positive afterwards. The slot stays taken until
            // the mixer reports the voice finished, so a fading note still follows its track.
            if (s.gate <= 0) mixer.key_off(s.voice);
        }
        const Track& t = tracks_[static_cast<std::size_t>(s.track)];
        // The instruments may have been replaced while the note sounds; it then keeps its sound.
        const bool known = instruments_ && static_cast<std::size_t>(s.region) < instruments_->regions.size() &&
                           s.program < instruments_->programs.size();
        if (!known) continue;
        if (t.bend != s.bend) mixer.set_pitch(s.voice, note_pitch(s, t.bend));
        if (t.level != s.level || t.pan != s.pan) {
            std::int16_t left = 0, right = 0;
            note_volume(s, t, left, right);
            mixer.set_volume(s.voice, left, right);
        }
        s.bend = t.bend;
        s.level = t.level;
        s.pan = t.pan;
    }
}

// Returns an empty result when the sequence cannot be played. Otherwise it mixes until the time
// limit, the wanted number of loops, or the end of all tracks and notes, and then adds the tail.
SequenceRender render_sequence(std::shared_ptr<const sound::InstBank> instruments,
                               std::shared_ptr<const sound::SeqBank> sequences, int index,
                               const SequenceRenderOptions& options) {
    SequenceRender result;
    VoiceMixer mixer;
    mixer.set_master_volume(options.master_volume);
    mixer.set_interpolation(options.interpolation);
    mixer.set_reverb(options.reverb_mode, options.reverb_depth, options.reverb_depth);
    Sequencer sequencer;
    const int rate = std::clamp(options.rate, 1, 48000);
    sequencer.set_update_rate(rate);
    sequencer.set_instruments(std::move(instruments));
    sequencer.set_sequences(std::move(sequences));
    if (!sequencer.play(mixer, index)) return result;

    const std::size_t frames_per_update = static_cast<std::size_t>(VoiceMixer::kOutputRate / rate);
    // Whole updates; negative, NaN and absurd durations count as none or as the cap.
    auto updates_for = [rate](double seconds) -> std::uint64_t {
        const double n = seconds * rate;
        // Written this way round because NaN fails each comparison and so counts as none.
        if (!(n > 0)) return 0;
        return n >= 9.0e15 ? 9000000000000000ull : static_cast<std::uint64_t>(n);
    };
    auto mix_more = [&] {
        const std::size_t at = result.samples.size();
        result.samples.resize(at + 2 * frames_per_update);
        mixer.mix(result.samples.data() + at, frames_per_update);
    };

    std::uint32_t loops_seen = 0;
    const std::uint64_t max_updates = updates_for(options.seconds);
    for (std::uint64_t u = 0; u < max_updates; ++u) {
        sequencer.update(mixer);
        const std::uint32_t loops = sequencer.loops_completed();
        // Recorded before this update is mixed, so the mark is the frame at which the new pass
        // begins.
        for (; loops_seen < loops; ++loops_seen) result.loop_frames.push_back(result.samples.size() / 2);
        result.peak_voices = std::max(result.peak_voices, mixer.active_voices());
        // A negative loop count means no limit, while 0 stops here before a single frame is mixed.
        if (options.loops >= 0 && result.loop_frames.size() >= static_cast<std::size_t>(options.loops)) break;
        if (!sequencer.running() && sequencer.sounding_notes() == 0) break;
        mix_more();
    }
    result.end_frame = result.samples.size() / 2;
    // From here on no updates run, so the tail holds just what the voices still give after
    // key-off.
    sequencer.stop(mixer);
    const std::uint64_t tail_updates = updates_for(options.tail);
    for (std::uint64_t u = 0; u < tail_updates; ++u) mix_more();

    for (std::int16_t s : result.samples) {
        // Widened first, since the magnitude of -32768 does not fit in 16 bits.
        const int magnitude = std::abs(static_cast<int>(s));
        result.peak = std::max(result.peak, magnitude);
        if (magnitude >= 32767) ++result.clipped;
    }
    return result;
}

} // namespace torv
