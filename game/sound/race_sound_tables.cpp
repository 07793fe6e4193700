/*
 * Scans the bytes of a program image for the race sound's mixing tables, recognising each by the
 * shape of its data rather than by a fixed offset. The searches fill one record that starts out
 * neutral, each taking the first match it accepts. The float gains are tried only when the integer
 * gains are missing, while the microphone and tuning searches run either way. An exception in a
 * search or in decoding discards the whole record for a neutral one. The thresholds stored beside
 * the integer gains later drive the afterfire chance.
 */
#include "game/sound/race_sound_tables.h"

#include "engine/base/bytes.h"
#include "engine/base/program_image.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kelv::audio {

namespace {

using torv::ByteView;

constexpr float kTenKmh = 2.777778f;    // ten km/h in m/s: the table counts speeds in tens of km/h
// 10000 turns a minute in radians a second.
constexpr float kAxleRpm = 1047.1976f;  // 10000 pi / 30
// Seven 16-bit values of 100, low byte first, compared as raw bytes.
constexpr std::uint8_t kSignature[14] = {100, 0, 100, 0, 100, 0, 100, 0, 100, 0, 100, 0, 100, 0};

bool signature_at(ByteView v, std::uint64_t at) {
    v.need(at, sizeof kSignature);
    return std::memcmp(v.data() + at, kSignature, sizeof kSignature) == 0;
}

// Search 1: seven 100s in each of the five rows of 48 bytes, 120 non-negative values.
bool integer_gains(ByteView v, RaceSoundTables& t) {
    // The first row's 100s start 34 bytes into the table, on an even offset; the fifth row's
    // end 206 bytes in.
    const std::uint64_t size = v.size();
    // The bound covers the whole table: 206 is four rows of 48 bytes plus the 14 signature bytes,
    // and the table's 240 bytes from s - 34 end at the same place.
    for (std::uint64_t s = 34; s + 206 <= size; s += 2) {
        if (!signature_at(v, s)) continue;
        bool rows = true;
        for (std::uint64_t r = 1; r < 5 && rows; ++r) rows = signature_at(v, s + 48 * r);
        if (!rows) continue;
        const std::uint64_t base = s - 34;
        bool positive = true;
        for (std::uint64_t i = 0; i < 120 && positive; ++i) positive = v.i16(base + 2 * i) >= 0;
        if (!positive) continue;
        // The values are hundredths, so 100 becomes a gain of 1.0.
        for (std::size_t r = 0; r < 5; ++r)
            for (std::size_t k = 0; k < 24; ++k)
                t.gains[r][k] = static_cast<float>(v.i16(base + 48 * r + 2 * k)) * 0.01f;
        t.gains_found = true;
        // The 16 threshold bytes lie directly before the table, 34 + 16 = 50 bytes before the
        // signature. With less room, or with bad pairs, the gains still count and afterfire_found
        // stays false.
        if (s >= 50) {
            bool pairs = true;
            for (std::uint64_t i = 0; i < 8 && pairs; ++i) {
                const std::uint8_t a = v.u8(s - 50 + 2 * i), b = v.u8(s - 50 + 2 * i + 1);
                // A low threshold strictly below the high one also keeps the divisor in
                // afterfire_chance above zero.
                pairs = a != 0 && a < b;
            }
            if (pairs) {
                for (std::size_t i = 0; i < 16; ++i) t.afterfire_steps[i] = v.u8(s - 50 + i);
                t.afterfire_found = true;
            }
        }
        return true;
    }
    return false;
}

// isnormal turns away NaN, infinities and denormals, so zero has to be accepted separately.
bool gain_value(float f) { return f == 0.0f || (std::isnormal(f) && f > 0 && f <= 100.0f); }

// Search 2: 80 floats, every sixteenth 1.0, a few known zeros.
void float_gains(ByteView v, RaceSoundTables& t) {
    const std::uint64_t size = v.size();
    if (size < 320) return;
    static constexpr int kZeros[] = {18, 19, 23, 39, 50, 51, 55, 71};
    for (std::uint64_t o = 0; o + 320 <= size; o += 4) {
        // One cheap read of entry 15 rejects an offset before the 80 values are checked.
        if (v.f32(o + 60) != 1.0f) continue;
        bool ok = true;
        for (std::uint64_t i = 0; i < 80 && ok; ++i) ok = gain_value(v.f32(o + 4 * i));
        for (std::uint64_t i = 15; i < 80 && ok; i += 16) ok = v.f32(o + 4 * i) == 1.0f;
        for (int i : kZeros)
            if (ok) ok = v.f32(o + 4 * static_cast<std::uint64_t>(i)) == 0.0f;
        if (!ok || !(v.f32(o) > 0) || !(v.f32(o + 28) > 0)) continue;
        // This layout has 16 values a row; the last 8 of the 24 keep their neutral 1.0.
        for (std::size_t r = 0; r < 5; ++r)
            for (std::size_t k = 0; k < 16; ++k) t.gains[r][k] = v.f32(o + 4 * (16 * r + k));
        t.gains_found = true;
        // With this off, RaceSound::frame() uses a full effect option level instead of the raw
        // volume.
        t.option_levels = false;
        t.layer_adsr1 = 0x1003;
        t.float_layout = true;
        return;
    }
}

bool mic_falloff(float f) { return f > 0.001f && f <= 4.0f; }

// Search 3: nine (falloff, near) pairs sharing one near, rows 0, 1 and 2 starting alike.
void microphones(ByteView v, RaceSoundTables& t) {
    const std::uint64_t size = v.size();
    if (size < 72) return;
    for (std::uint64_t o = 0; o + 72 <= size; o += 4) {
        // A row is 24 bytes, so this compares the first pair of all three rows, both floats at
        // once and bit for bit.
        if (v.u64(o) != v.u64(o + 24) || v.u64(o) != v.u64(o + 48)) continue;
        const float f = v.f32(o), n = v.f32(o + 4);
        if (!mic_falloff(f) || !(n >= 0.5f && n <= 200.0f)) continue;
        bool ok = true, differs = false;
        for (std::uint64_t i = 0; i < 9 && ok; ++i) {
            const float fi = v.f32(o + 8 * i);
            ok = mic_falloff(fi) && v.u32(o + 8 * i + 4) == std::bit_cast<std::uint32_t>(n);
            // At least one falloff must differ from the first, so nine identical pairs are not
            // taken for the table.
            differs = differs || fi != f;
        }
        if (!ok || !differs) continue;
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t e = 0; e < 3; ++e) {
                const std::uint64_t at = o + 24 * r + 8 * e;
                t.mics[r][e] = {v.f32(at), v.f32(at + 4)};
            }
        t.mics_found = true;
        return;
    }
}

// Gives false where fewer than 40 bytes are left, which also ends the run count in tuning() at the
// end of the data.
bool record_at(ByteView v, std::uint64_t at) {
    if (!v.has(at, 40)) return false;
    return v.u8(at) <= 1 && v.u8(at + 1) == 4 && v.u8(at + 2) == 4 && v.u8(at + 3) == 4;
}

// Search 4: the 42 tuning bytes after a run of 9 to 16 records of 40 bytes.
void tuning(ByteView v, RaceSoundTables& t) {
    const std::uint64_t size = v.size();
    if (size < 40) return;
    for (std::uint64_t o = 0; o + 40 <= size; o += 4) {
        // Counts from the first record of a run only. Otherwise a run of 20, which is too long,
        // would pass as 16 when entered at its fifth record.
        if (!record_at(v, o) || (o >= 40 && record_at(v, o - 40))) continue;
        std::uint64_t n = 0;
        while (record_at(v, o + 40 * n)) ++n;
        const std::uint64_t after = o + 40 * n;
        if (n < 9 || n > 16 || !v.has(after, 42)) continue;
        std::array<float, 42> q{};
        for (std::size_t i = 0; i < 42; ++i) q[i] = static_cast<float>(v.u8(after + i));
        // Checks that the bytes make sense as tuning: the speed ranges must rise, the road pitch
        // must not fall, and the whine speed must not be zero.
        if (!(q[2] != 0 && q[16] < q[17] && q[19] >= q[18] && q[23] < q[24] && q[9] < q[10])) continue;
        // Byte 14 is in tenths; bytes 15 and 22 are tenths of a percent and get squared. With 10
        // and 200 the road gain is 1.0 x 0.2 x 0.2 = 0.04.
        const float loud = q[14] / 10.0f;
        const float road = q[15] / 10.0f / 100.0f;
        const float cabin = q[22] / 10.0f / 100.0f;
        t.road_gain = loud * (road * road);
        // A byte of 10 stands for 100 km/h, about 27.8 m/s.
        t.road_speed_low = q[16] * kTenKmh;
        t.road_speed_high = q[17] * kTenKmh;
        t.road_pitch_low = q[18] * 100.0f;
        t.road_pitch_high = q[19] * 100.0f;
        t.road_cap = q[20] / 10.0f;
        t.cabin_gain = loud * (cabin * cabin);
        t.cabin_speed_low = q[23] * kTenKmh;
        t.cabin_speed_high = q[24] * kTenKmh;
        t.cabin_pitch_low = q[25] / 100.0f;
        t.cabin_pitch_high = q[26] / 100.0f;
        t.cabin_cap = q[27] / 10.0f;
        t.skid_level_low = q[6] / 100.0f;
        t.skid_level_high = q[7] / 100.0f;
        t.skid_scale = q[8] / 100.0f;
        t.skid_speed_low = q[9] * kTenKmh;
        t.skid_speed_high = q[10] * kTenKmh;
        t.skid_pitch_low = q[11] / 100.0f;
        t.skid_pitch_high = q[12] / 100.0f;
        t.skid_cap = q[13] / 10.0f;
        t.whine_level_low = q[0] / 100.0f;
        t.whine_level_high = q[1] / 100.0f;
        t.whine_speed = q[2] * 9.8f;
        t.whine_pitch_base = q[4] / 10.0f;
        // The pitch runs from byte 4 at rest to byte 3 at kAxleRpm: with 10 and 20 it goes from
        // 1.0 to 2.0.
        t.whine_pitch_slope = (q[3] / 10.0f - q[4] / 10.0f) / kAxleRpm;
        t.engine_scale = q[28] / 100.0f;
        t.exhaust_scale = q[29] / 100.0f;
        t.clash_scale = q[38] / 100.0f;
        t.spool_decay = q[30] / 100.0f;
        t.blow_off_decay = q[31] / 10.0f;
        t.tuning_found = true;
        return;
    }
}

} // namespace

RaceSoundTables RaceSoundTables::flat() { return {}; }

// The result holds copies, so the bytes need not outlive the call. An exception passes through to
// the caller; from_program and from_core catch it.
RaceSoundTables RaceSoundTables::find(std::span<const std::uint8_t> bytes) {
    RaceSoundTables t = flat();
    const ByteView v(bytes);
    if (!integer_gains(v, t)) float_gains(v, t);
    microphones(v, t);
    tuning(v, t);
    return t;
}

RaceSoundTables RaceSoundTables::from_program(std::span<const std::uint8_t> program) {
    try {
        return find(program);
    } catch (const std::exception&) {
        // Tables that earlier searches had already filled are dropped too, so a caller does not
        // get a half-filled record.
        return flat();
    }
}

RaceSoundTables RaceSoundTables::from_core(std::span<const std::uint8_t> core) {
    try {
        const torv::CoreImage image = torv::CoreImage::decode(core);
        return find(image.memory);
    } catch (const std::exception&) {
        return flat();
    }
}

float RaceSoundTables::afterfire_chance(int power_class, bool turbo, float power) const {
    if (!afterfire_found) return 0;
    // Each power class has four bytes, a low and high pair without turbo and then one with: class
    // 2 with turbo reads bytes 10 and 11. Classes outside 0 to 3 use the nearest.
    const int i = std::clamp(power_class, 0, 3) * 4 + (turbo ? 2 : 0);
    const float low = static_cast<float>(afterfire_steps[static_cast<std::size_t>(i)]) * 10.0f;
    const float high = static_cast<float>(afterfire_steps[static_cast<std::size_t>(i) + 1]) * 10.0f;
    // Written as a negation so that a NaN power also gives 0.
    if (!(power >= low)) return 0;
    if (power >= high) return 0.75f;
    // The chance jumps to 0.25 at the low threshold and climbs to 0.75 at the high one. Bytes 20
    // and 40 mean 200 and 400, so a power of 300 gives 0.25 + 0.5 x 100 / 200 = 0.5.
    return 0.25f + 0.5f * (power - low) / (high - low);
}

} // namespace kelv::audio
