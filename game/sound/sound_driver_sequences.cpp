// The driver's music sequence and effect sequence players, and its tick. Every event byte is
// read through byte(), which gives 0 past the end of the sequence's data and ends it.

#include "game/sound/sound_driver.h"

#include "engine/base/log.h"
#include "engine/base/saturate.h"
#include "game/sound/sound_driver_math.h"
#include "game/sound/sqt_bank.h"

namespace kelv::audio {

using driver_math::q12;
using driver_math::wadd;
using driver_math::wsub;

// Reads event bytes for one music player and a set of effect players and turns them into voices.
// update() adds a player's tempo to its tick count, runs the events that have come due, and then
// has update_voices() send the changes to the mixer. Players and voices meet in voices_, where
// kind and owner tell whose an entry is and dirty marks a level or pitch still to be sent. A
// player whose data ends goes to ending, and to stopped once none of its voices sounds. The
// private steps expect mutex_ to be held already.
std::uint8_t SoundDriver::byte(Sequence& s) {
    if (!s.data || s.position >= s.data->size()) {
        s.state = State::ending;
        return 0;
    }
    return (*s.data)[s.position++];
}

// Gathers seven bits a byte, highest first, while bit 7 is set: 0x81 0x00 gives 1 * 128 + 0 = 128.
// Past the end byte() gives 0, whose clear bit 7 ends the loop, so callers check the state before
// they use the result.
std::uint32_t SoundDriver::number(Sequence& s) {
    std::uint32_t value = 0;
    for (;;) {
        const std::uint8_t b = byte(s);
        value = value * 128u + (b & 0x7Fu);
        if ((b & 0x80) == 0) return value;
    }
}

void SoundDriver::set_tempo(Sequence& s, float bpm) {
    // The inner quotient gives beats per second, the resolution makes it ticks per second, and the
    // last division ticks per update() at 60 calls a second. 120 bpm at a resolution of 480 gives
    // 2 * 480 / 60 = 16.
    s.tempo = ((1000000.0f / (60000000.0f / bpm)) * s.resolution) / 60.0f;
}

bool SoundDriver::within_budget(Sequence& s, Kind kind, std::uint32_t owner) {
    // The count restarts with a player's tick, so the limit holds for one update(). Without it a
    // loop jump or a run of zero deltas could keep the tick loop from ever catching up.
    if (++s.events <= kEventBudget) return true;
    if (kind == Kind::music)
        torv::log_message(torv::LogLevel::Warn, "Sound driver: music %d runs away", music_.number);
    else
        torv::log_message(torv::LogLevel::Warn, "Sound driver: effect %u runs away", owner);
    s.state = State::ending;
    release(kind, owner, false);
    return false;
}

namespace {

// A byte at the reading position with bit 7 set is a new status; otherwise the last one runs on.
void take_status(SoundDriver::Sequence& s) {
    // The byte is only looked at first, so a data byte stays in place for the event to read.
    if (s.data && s.position < s.data->size() && ((*s.data)[s.position] & 0x80) != 0) s.status = (*s.data)[s.position++];
}

} // namespace

void SoundDriver::update() {
    std::lock_guard lock(mutex_);
    // Comes first so that slots whose voices have ended are free for the notes started below.
    // update_voices() follows the players so that this tick's control changes and fade step go out
    // in the same call.
    age_slots();
    for (Effect& e : effect_players_) tick_effect(e);
    tick_music();
    update_voices();
    drop_ended_notes();
}

void SoundDriver::tick_music() {
    Music& m = music_;
    if (m.state == State::playing) {
        m.ticks = m.tempo + m.ticks;
        m.events = 0;
        // The event is read before its delta, so the first one runs without a wait. One call may
        // run several events or none.
        while (m.ticks - m.next >= 0.0f) {
            if (!within_budget(m, Kind::music, 0)) break;
            take_status(m);
            music_event();
            if (m.state != State::playing) break;
            const std::uint32_t delta = number(m);
            if (m.state != State::playing) break;
            // Counting on from next, not from ticks, keeps lateness from adding up: at 16 ticks a
            // call an event at 24 runs when ticks is 32, but the one after it is still timed from
            // 24.
            m.next = m.next + static_cast<float>(delta);
        }
    }
    // Released notes may still be dying away, so music_active() stays true until the last of them
    // is silent.
    if (m.state == State::ending && !owns_voice(Kind::music, 0)) {
        m.state = State::stopped;
        m.number = -1;
        return;
    }
    if (m.state == State::stopped || m.fade == -1) return;
    std::int32_t value = 0;
    bool ended = false;
    if (m.fade == static_cast<std::int32_t>(Fade::up)) {
        value = wadd(m.fade_level, m.fade_step);
        ended = value >= m.fade_target;
    } else {
        // The step is a positive amount in both directions. From 16383 by 1638 to 0, ten calls
        // leave 3; the eleventh gives -1635, which is past the target and becomes 0 below.
        value = wsub(m.fade_level, m.fade_step);
        ended = value <= m.fade_target;
        if (ended && m.fade == static_cast<std::int32_t>(Fade::down_stop)) {
            release(Kind::music, 0, true);
            m.state = State::stopped;
            m.number = -1;
        }
    }
    if (ended) {
        value = m.fade_target;
        m.fade = -1;
    }
    m.level = value;
    m.fade_level = value;
    // Voices carry their own copy of the level, so sounding notes need the new value as well;
    // later ones take m.level when they start.
    for (Voice& v : voices_) {
        if (v.kind != Kind::music) continue;
        v.level = value;
        v.dirty = true;
    }
}

void SoundDriver::music_event() {
    Music& m = music_;
    const std::uint8_t status = m.status;
    const int channel = status & 15;
    // Tested before the channel events because the low bits of 0xFF are not a channel.
    if (status == 0xFF) {
        const std::uint8_t type = byte(m);
        const std::uint8_t length = byte(m);
        if (type == 0x2F) {
            m.state = State::ending;
        } else if (type == 0x51) {
            std::uint32_t w = static_cast<std::uint32_t>(byte(m)) << 16;
            w |= static_cast<std::uint32_t>(byte(m)) << 8;
            w |= byte(m);
            // The three bytes are microseconds per beat: 500000 gives 60000000 / 500000 = 120 bpm.
            // Zero would divide by zero, so it leaves the tempo alone.
            if (w != 0) set_tempo(m, 60000000.0f / static_cast<float>(w));
        } else {
            // This may land past the end of the data; the next byte() then ends the sequence.
            m.position += length;
        }
        return;
    }
    Channel& c = m.channels[static_cast<std::size_t>(channel)];
    switch (status >> 4) {
    case 0x8: music_note_off(channel, byte(m)); break;
    case 0x9: {
        const int key = byte(m);
        const int velocity = byte(m);
        if (velocity == 0)
            music_note_off(channel, key);
        else
            music_note_on(channel, key, velocity);
        break;
    }
    case 0xB: {
        const int controller = byte(m);
        const int value = byte(m);
        music_control(controller, value, channel);
        break;
    }
    case 0xC: {
        c.program = byte(m);
        // Cleared first so that a number with no program in the bank leaves the channel silent,
        // not on its old program. The pointer leads into *m.bank and is good only while m holds
        // that bank.
        c.program_ref = nullptr;
        if (m.bank && c.program < m.bank->programs.size() && m.bank->programs[c.program])
            c.program_ref = &*m.bank->programs[c.program];
        break;
    }
    case 0xE: {
        c.bend = byte(m);
        for (Voice& v : voices_) {
            if (v.kind != Kind::music || v.channel != channel) continue;
            v.bend = c.bend;
            v.dirty = true;
        }
        break;
    }
    default: break;
    }
}

void SoundDriver::music_note_off(int channel, int key) {
    // One key may have started several tones, so the search goes on after a match.
    for (const Voice& v : voices_)
        if (v.kind == Kind::music && v.channel == channel && v.key == key) mixer_.key_off(v.id);
}

void SoundDriver::music_note_on(int channel, int key, int velocity) {
    Music& m = music_;
    const Channel& c = m.channels[static_cast<std::size_t>(channel)];
    // A channel at zero volume or expression starts no voice, so raising it later does not bring
    // the note in.
    if (!c.program_ref || c.volume == 0 || c.expression == 0) return;
    const sound::Program& program = *c.program_ref;
    const sound::InstBank& bank = *m.bank;
    program.each_tone_for_key(key, [&](const sound::Tone& tone) {
        Voice v;
        v.kind = Kind::music;
        v.owner = 0;
        v.channel = channel;
        v.key = key;
        v.level = m.level;
        v.volume = c.volume;
        v.expression = c.expression;
        v.velocity = bank.velocity[static_cast<std::size_t>(velocity & 0x7F)];
        v.left = c.left;
        v.right = c.right;
        v.pan_a = 64;
        v.pan_b = tone.pan;
        v.pan_c = c.pan;
        v.pitch_scale = 4096;
        v.note = key * 16;
        v.bend = c.bend;
        const bool reverb = c.reverb != 0 || (tone.flags & 0x80) != 0;
        // With no slot free, music takes the one claimed longest ago, whoever has it.
        key_on(bank, program, tone, v, reverb, Claim{true, -1, -1, false}, SlotSetup{0, 0, 0});
    });
}

void SoundDriver::music_control(int controller, int value, int channel) {
    Music& m = music_;
    Channel& c = m.channels[static_cast<std::size_t>(channel)];
    const auto each_voice = [&](auto&& f) {
        for (Voice& v : voices_)
            if (v.kind == Kind::music && v.channel == channel) f(v);
    };
    const auto byte_value = static_cast<std::uint8_t>(value);
    switch (controller) {
    case 1: c.modulation = byte_value; break;
    case 2: c.breath = byte_value; break;
    case 7:
        c.volume = byte_value;
        each_voice([&](Voice& v) { v.volume = value, v.dirty = true; });
        break;
    case 10:
        c.pan = byte_value;
        each_voice([&](Voice& v) { v.pan_c = value, v.dirty = true; });
        break;
    case 11:
        c.expression = byte_value;
        each_voice([&](Voice& v) { v.expression = value, v.dirty = true; });
        break;
    case 64:
        c.sustain = byte_value;
        if (value == 0) each_voice([&](Voice& v) { mixer_.key_off(v.id), v.dirty = true; });
        break;
    case 91: c.reverb = byte_value; break;
    case 94: {
        static constexpr std::int32_t kGains[3][2] = {{16383, 16383}, {-16383, 16383}, {16383, -16383}};
        // value comes from byte() and is not negative, so the remainder is a valid row: 4 % 3 = 1
        // inverts the left side.
        const auto& g = kGains[value % 3];
        c.left = g[0];
        c.right = g[1];
        each_voice([&](Voice& v) { v.left = g[0], v.right = g[1], v.dirty = true; });
        break;
    }
    case 99:
        if (value == 20) {
            // The position is already past this event's bytes, so a jump back goes on with the
            // delta that follows the loop start.
            m.loop_position = m.position;
            m.loop_status = m.status;
            m.loop_ticks = m.ticks;
            m.loop_next = m.next;
            m.loop_set = true;
        } else if (value == 30) {
            // 127 repeats without end. Otherwise controller 102 sets how often the passage is
            // heard: with 3, the first two loop ends count to 2 and 1 and jump back, and the third
            // reaches 0 and plays on.
            if (m.loop_counter != 127) {
                --m.loop_counter;
                if (m.loop_counter == 0) break;
            }
            if (m.loop_set) {
                m.status = m.loop_status;
                m.position = m.loop_position;
                // ticks and next go back as a pair; restoring only one would make the following
                // events stall or come in a burst.
                m.ticks = m.loop_ticks;
                m.next = m.loop_next;
                ++m.loops;
            }
        }
        break;
    case 102: m.loop_counter = value; break;
    default: break;
    }
}

void SoundDriver::play_music(std::shared_ptr<const sound::InstBank> bank,
                             std::shared_ptr<const sound::SqtBank> sequences, int number) {
    std::lock_guard lock(mutex_);
    // The old music is cut before the arguments are looked at, so a missing bank or an empty list
    // leaves silence.
    stop_music_locked(true);
    if (!bank || !sequences || sequences->sequences.empty()) return;
    if (number < 0 || static_cast<std::size_t>(number) >= sequences->sequences.size()) number = 0;
    const sound::SqtSequence& s = sequences->sequences[static_cast<std::size_t>(number)];
    Music& m = music_;
    m = Music{};
    m.bank = std::move(bank);
    // Must be read before sequences is moved from. The reference s outlives the move, since
    // m.sequences then owns the same object.
    m.data = sequences->data;
    m.sequences = std::move(sequences);
    m.number = number;
    m.start = m.position = s.start;
    m.resolution = static_cast<float>(s.resolution);
    // 120 bpm, two beats a second, until a tempo event changes it.
    m.tempo = (m.resolution + m.resolution) / 60.0f;
    m.state = State::playing;
}

void SoundDriver::stop_music(bool at_once) {
    std::lock_guard lock(mutex_);
    stop_music_locked(at_once);
}

void SoundDriver::stop_music_locked(bool at_once) {
    if (music_.state == State::stopped) return;
    release(Kind::music, 0, at_once);
    // Skips ending, so with at_once false the released notes ring on while music_active() is
    // already false.
    music_.state = State::stopped;
    music_.number = -1;
}

void SoundDriver::fade_music(Fade kind, float target, float step) {
    std::lock_guard lock(mutex_);
    music_.fade = static_cast<std::int32_t>(kind);
    music_.fade_target = torv::saturate_cast<std::int32_t>(target * 16383.0f);
    music_.fade_step = torv::saturate_cast<std::int32_t>(step * 16383.0f);
    // Starts from the level in use, so a new fade picks up where a running one stands.
    music_.fade_level = music_.level;
}

bool SoundDriver::music_playing() {
    std::lock_guard lock(mutex_);
    return music_.state == State::playing;
}

bool SoundDriver::music_active() {
    std::lock_guard lock(mutex_);
    return music_.state != State::stopped;
}

int SoundDriver::music_number() {
    std::lock_guard lock(mutex_);
    return music_.number;
}

std::uint32_t SoundDriver::music_loops() {
    std::lock_guard lock(mutex_);
    return music_.loops;
}

float SoundDriver::music_ticks() {
    std::lock_guard lock(mutex_);
    return music_.ticks;
}

std::uint32_t SoundDriver::play_effect(std::shared_ptr<const sound::InstBank> bank, int effect_number, int sequence,
                                       const SoundParams& params) {
    std::lock_guard lock(mutex_);
    if (effect_number < 0 || sequence < 0 || !bank) return 0;
    const auto e = static_cast<std::size_t>(effect_number);
    const auto s = static_cast<std::size_t>(sequence);
    if (e >= bank->effects.size() || s >= bank->effects[e].size()) return 0;
    Effect* player = nullptr;
    for (Effect& p : effect_players_) {
        if (p.state == State::stopped) {
            player = &p;
            break;
        }
    }
    if (!player) {
        // With no player stopped, the one started longest ago gives way. Its voices must be
        // released before the reset, as its handle is what finds them.
        player = &effect_players_.front();
        for (Effect& p : effect_players_)
            if (p.order < player->order) player = &p;
        release(Kind::effect, player->handle, true);
    }
    Effect& p = *player;
    p = Effect{};
    p.handle = next_handle_++;
    p.order = key_ons_++;
    p.data = bank->header;
    p.start = p.position = bank->effects[e][s].offset;
    p.bank = std::move(bank);
    p.resolution = 240.0f;
    p.tempo = 8.0f;
    p.params = params;
    p.state = State::playing;
    return p.handle;
}

SoundDriver::Effect* SoundDriver::effect(std::uint32_t handle) {
    if (handle == 0) return nullptr;
    for (Effect& p : effect_players_)
        if (p.handle == handle && p.state != State::stopped) return &p;
    return nullptr;
}

void SoundDriver::set_effect(std::uint32_t handle, const SoundParams& params) {
    std::lock_guard lock(mutex_);
    Effect* p = effect(handle);
    if (!p) return;
    p->params = params;
    for (Voice& v : voices_) {
        if (v.kind != Kind::effect || v.owner != handle) continue;
        v.left = q14(params.left);
        v.right = q14(params.right);
        v.pan_a = params.pan;
        v.pitch_scale = q12(params.pitch);
        v.dirty = true;
    }
}

void SoundDriver::stop_effect(std::uint32_t handle) {
    std::lock_guard lock(mutex_);
    Effect* p = effect(handle);
    if (!p) return;
    release(Kind::effect, handle, false);
    p->state = State::ending;
}

bool SoundDriver::effect_playing(std::uint32_t handle) {
    std::lock_guard lock(mutex_);
    return effect(handle) != nullptr;
}

void SoundDriver::tick_effect(Effect& e) {
    if (e.state == State::playing) {
        e.ticks = e.tempo + e.ticks;
        e.events = 0;
        while (e.ticks - e.next >= 0.0f) {
            if (!within_budget(e, Kind::effect, e.handle)) break;
            take_status(e);
            effect_event(e);
            if (e.state != State::playing) break;
            // A loop jump has already set next and landed on an event, so reading a delta here
            // would eat that event's bytes.
            if (e.skip_delta) {
                e.skip_delta = false;
                continue;
            }
            const std::uint32_t delta = number(e);
            if (e.state != State::playing) break;
            e.next = e.next + static_cast<float>(delta);
        }
    }
    if (e.state == State::ending && !owns_voice(Kind::effect, e.handle)) e.state = State::stopped;
}

void SoundDriver::effect_event(Effect& e) {
    const std::uint8_t status = e.status;
    if (status == 0xFF) {
        const std::uint8_t type = byte(e);
        byte(e);
        if (type == 0x2F) e.state = State::ending;
        return;
    }
    switch (status >> 4) {
    case 0xA: {
        const int key = byte(e);
        const int velocity = byte(e);
        const int program = byte(e);
        if (velocity != 0) {
            effect_note_on(e, program, key, velocity);
            break;
        }
        const Voice* oldest = nullptr;
        for (const Voice& v : voices_) {
            if (v.kind != Kind::effect || v.owner != e.handle || v.channel != program || v.key != key) continue;
            // Only the earliest match is released, so overlapping notes of one key end in the
            // order they began. For effects, channel holds the program number.
            if (!oldest || v.order < oldest->order) oldest = &v;
        }
        if (oldest) mixer_.key_off(oldest->id);
        break;
    }
    case 0xB: {
        const int c = byte(e);
        const int a = byte(e);
        const int b = byte(e);
        const int group = byte(e);
        if (c == 96) {
            // group is the number of jumps, with 0 for no end: with 2, two passes jump back and
            // the third clears the counter and goes on.
            if (group != 0 && e.loop_counter == group) {
                e.loop_counter = 0;
                break;
            }
            if (group != 0) ++e.loop_counter;
            e.ticks = 0.0f;
            e.skip_delta = true;
            // The wait is stored after this event, so it must be read before the position moves.
            // The target is an offset from start: a = 16 and b = 1 give 272.
            e.next = static_cast<float>(number(e));
            e.position = e.start + static_cast<std::size_t>(b) * 256 + static_cast<std::size_t>(a);
            break;
        }
        if (c < 3) break;
        const int key = byte(e);
        if (c == 7 || c == 10) break;
        // b is signed tenths of a semitone: 10 becomes 12, which voice_pitch() scales to 16, one
        // semitone in its sixteenths.
        const auto h = static_cast<float>(static_cast<std::int8_t>(b) * 6 / 5);
        // With a at 0 one update is enough. Otherwise a counts fifteenths of a second: 15 gives
        // 1000 / 60000, so h / 60 a call.
        const float step = a == 0 ? h : (1000.0f / static_cast<float>(((a * 1000) / 15) * 60)) * h;
        for (Voice& v : voices_) {
            if (v.kind != Kind::effect || v.owner != e.handle || v.channel != group || v.key != key) continue;
            v.glide_target = v.glide_target + h;
            v.glide_step = step;
            v.gliding = true;
        }
        break;
    }
    default: break;
    }
}

void SoundDriver::effect_note_on(Effect& e, int program, int key, int velocity) {
    const sound::InstBank& bank = *e.bank;
    if (static_cast<std::size_t>(program) >= bank.effect_programs.size()) return;
    const std::optional<sound::Program>& p = bank.effect_programs[static_cast<std::size_t>(program)];
    if (!p) return;
    // Keys map one to one onto tones from first_key up, unlike music, where one key may start
    // several.
    const int index = key - p->first_key;
    if (index < 0 || static_cast<std::size_t>(index) >= p->tones.size()) return;
    const sound::Tone& tone = p->tones[static_cast<std::size_t>(index)];
    if (tone.sample == -1) return;
    Voice v;
    v.kind = Kind::effect;
    v.owner = e.handle;
    v.channel = program;
    v.key = key;
    v.level = e.level;
    v.velocity = bank.velocity[static_cast<std::size_t>(velocity & 0x7F)];
    v.left = q14(e.params.left);
    v.right = q14(e.params.right);
    v.pan_a = e.params.pan;
    v.pan_b = 64;
    v.pan_c = tone.pan;
    v.pitch_scale = q12(e.params.pitch);
    v.note = key * 16;
    const bool reverb = (tone.flags & 0x80) != 0;
    Claim claim_of;
    SlotSetup setup;
    // A priority other than -1 competes by priority, and bit 0 of the tone's flags then shields
    // the slot from claims that ask for protect. With -1 the tone's own low and high give the
    // slot's group and priority.
    if (e.params.priority != -1) {
        claim_of = Claim{false, e.params.priority, -1, false};
        setup = SlotSetup{e.params.priority, 0, static_cast<std::uint8_t>(tone.flags & 1)};
    } else {
        const std::int32_t group = tone.low;
        setup = SlotSetup{tone.high, group, 0};
        bool group_used = false;
        for (const Slot& s : slots_) group_used = group_used || (s.used && s.owner == group);
        // A group takes a free slot or else replaces its own oldest one. Group 0 is left out
        // because music slots carry owner 0 too.
        if (group != 0 && (has_free() || group_used))
            claim_of = Claim{true, -1, group, false};
        else
            claim_of = Claim{true, -1, -1, true};
    }
    key_on(bank, *p, tone, v, reverb, claim_of, setup);
}

} // namespace kelv::audio
