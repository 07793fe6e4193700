#pragma once

// The fourth game's instrument banks: an "INST" file in the SShd layout. The header area holds
// the program table, the effect program table, the effect sequence table and a velocity
// curve; the ADPCM sample data follows it. Also the driver's pitch and pan conversions.
//
// Little-endian. Header: "INST" at 0, sample data size at 16, sample data offset at 20, table
// block size at 32, "SShd" at 44; signed table positions at 48 (programs), 52 (velocity curve),
// 60 (effect sequences) and 68 (effect programs), each counted from 32, negative for none; the
// word at 156 chooses 8-byte sample addresses when not 0, else 16-byte ones. Every table byte
// lies before the header limit, table block size + 32, which lies at or before the sample data.
//
// Program table at T: u16 last program number n, then n + 1 u16 positions from T (0xFFFF: none).
// Program record: layout byte (0xFF "by key", else bit 7 "layered" / clear "first match" and
// bits 0-6 the tone count - 1), volume, two kept bytes (2 and 5), bend at 4, first key at 6, last
// key at 7; then 16-byte tones. A "by key" program has one tone a key from its first key to its
// last (none when the last is below the first); effect programs are all read "by key".
// Effect sequence table at T: u16 last effect number, u16 list positions from T (bit 0 ignored,
// 0xFFFF: none); a list: u16 last index, u16 starts from T (bit 0 ignored).
//
// Parse errors (torv::FormatError): "INST: wrong magic", "INST: not Pistaro 4's layout (no SShd
// block)", "INST: the sample data runs past the file", "INST: bad table block size", "INST: a
// table starts past the header", "INST: a table runs past the header", and, for tables whose
// entries overlap so far that they would multiply the header many times over, "INST: too many
// tones" (more tones than header bytes) and "INST: too many effect sequences" (more sequences
// than header bytes). A tone address at or past the sample data is no error: no sample.
//
// Threads: a bank never changes after parsing; share it as std::shared_ptr<const InstBank>.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kelv::sound {

struct Tone {
    std::uint8_t low = 0;  // by key: voice group
    std::uint8_t high = 0; // by key: voice priority
    std::uint8_t center = 0;
    std::int8_t fine = 0; // 1/16 semitone
    // Bit 0 protects an effect voice, bit 4 takes the program's bend range, bit 7 reverb.
    std::uint8_t flags = 0;
    std::int32_t sample = -1; // byte offset into the sample data, -1 for none
    std::uint16_t adsr1 = 0;
    std::uint16_t adsr2 = 0;
    std::uint8_t volume = 0;
    std::uint8_t pan = 64;
    std::uint8_t bend = 0;
    std::uint8_t lfo = 0;
};

enum class ProgramKind : std::uint8_t { first_match = 0, layered = 1, by_key = 2 };

struct Program {
    ProgramKind kind = ProgramKind::first_match;
    std::uint8_t volume = 0;
    std::uint8_t kept2 = 0;
    std::uint8_t kept5 = 0;
    std::uint8_t bend = 0;
    std::uint8_t first_key = 0;
    std::uint8_t last_key = 0;
    std::vector<Tone> tones; // file order

    // The tones that sound for a key, as references into this program.
    std::vector<std::reference_wrapper<const Tone>> tones_for_key(int key) const;
    // Calls f(tone) for each of those tones in order, without building a list.
    template <class F>
    void each_tone_for_key(int key, F&& f) const;
};

template <class F>
void Program::each_tone_for_key(int key, F&& f) const {
    if (key < first_key) return;
    if (kind == ProgramKind::by_key) {
        if (key > last_key) return;
        const auto index = static_cast<std::size_t>(key - first_key);
        if (index < tones.size() && tones[index].sample != -1) f(tones[index]);
        return;
    }
    for (const Tone& tone : tones) {
        if (key < tone.low || key > tone.high) continue;
        if (tone.sample == -1) return;
        f(tone);
        if (kind == ProgramKind::first_match) return;
    }
}

struct EffectSequence {
    std::uint32_t offset = 0; // where its events begin in the header bytes
};

struct InstBank {
    std::vector<std::optional<Program>> programs;        // by program number
    std::vector<std::optional<Program>> effect_programs; // by program number, all "by key"
    std::vector<std::vector<EffectSequence>> effects;    // by effect number
    std::array<std::uint8_t, 128> velocity{};            // level of each note velocity
    std::int32_t address_unit = 16;                      // bytes per sample address step
    std::shared_ptr<const std::vector<std::uint8_t>> header;  // the file up to the sample data
    std::shared_ptr<const std::vector<std::uint8_t>> samples; // the sample data

    static InstBank parse(std::span<const std::uint8_t> bytes);
    // Fills count bytes at offset, or throws.
    using ReadAt = std::function<void(std::uint64_t offset, void* buffer, std::size_t count)>;
    // The same bank from a file of `size` bytes read in parts: the bytes before the sample data,
    // then the sample data straight into the bank (no second copy of a large bank). Errors as
    // parse, and what `read` throws.
    static InstBank read(std::uint64_t size, const ReadAt& read);
    // At least 160 bytes, "INST" at 0 and "SShd" at 44. Only looks.
    static bool is_vx4(std::span<const std::uint8_t> bytes);
    // Tones with a sample, over both program tables.
    std::size_t tone_count() const;
};

// The chip pitch (4,096 plays at 48,000 Hz) of a pitch offset in 1/16 semitone (192 to the
// octave) from a sample recorded at 44,100 Hz: 3,763 for 0, at most 0x3FFF, 0 below 20 octaves
// down. Computed in double precision as the console driver does.
std::uint16_t pitch_for_offset(int offset);

// The left and right gains (0 to 127) of a pan position (64 the centre; clamped to 0..127).
void pan_gains(int pan, int& left, int& right);

} // namespace kelv::sound
