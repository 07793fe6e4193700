/*
 * Turns an INST file into a bank of programs, effect programs, a velocity curve and effect
 * sequence starts, with copies of the header and the sample data. It can work from bytes in memory
 * or through a read callback, and both ways check the layout first and then parse the tables with
 * the same code. Table reads go through a view limited to the table block, and one budget caps the
 * number of entries made from it. Two functions at the end turn a pitch offset and a pan position
 * into playback values.
 */
#include "game/sound/vx4_bank.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace kelv::sound {

namespace {

using torv::FormatError;

constexpr const char* kRunsPast = "INST: a table runs past the header";
constexpr const char* kStartsPast = "INST: a table starts past the header";
constexpr std::uint64_t kReadPart = 64 * 1024;

// Reads inside the header limit; anything past it is "a table runs past the header".
class Tables {
public:
    // The limit must not exceed the bytes given, as span::first does not check it. check_layout
    // sees to that by keeping the table block before the sample data.
    Tables(std::span<const std::uint8_t> bytes, std::uint64_t limit) : view_(bytes.first(limit)) {}

    std::uint64_t limit() const { return view_.size(); }
    void need(std::uint64_t offset, std::uint64_t count) const {
        if (!view_.has(offset, count)) throw FormatError(kRunsPast);
    }
    std::uint8_t u8(std::uint64_t offset) const {
        need(offset, 1);
        return view_.u8(offset);
    }
    std::uint16_t u16(std::uint64_t offset) const {
        need(offset, 2);
        return view_.u16(offset);
    }

private:
    torv::ByteView view_;
};

// Refuses tables that overlap so far that they would make more entries than header bytes.
struct Budget {
    // Programs and effect programs add to this same count, and the limit is the size of the table
    // area in bytes.
    std::uint64_t tones = 0;
    std::uint64_t sequences = 0;
    std::uint64_t limit = 0;
};

Tone read_tone(const Tables& t, std::uint64_t at, std::int32_t unit, std::uint64_t sample_size) {
    t.need(at, 16);
    Tone tone;
    tone.low = t.u8(at);
    tone.high = t.u8(at + 1);
    tone.center = t.u8(at + 2);
    tone.fine = static_cast<std::int8_t>(t.u8(at + 3));
    tone.flags = t.u8(at + 4);
    // A 24-bit address, high byte first and then a 16-bit word, counted in units. Byte 0x01 and
    // word 0x0200 make 66,048, which is byte 528,384 with a unit of 8.
    const std::uint64_t address = static_cast<std::uint64_t>(t.u8(at + 5)) << 16 | t.u16(at + 6);
    const std::uint64_t offset = address * static_cast<std::uint64_t>(unit);
    // A tone that points past the samples is kept with -1, so the other tones keep their places.
    // The largest offset, 0xFFFFFF times 16, still fits in 32 signed bits.
    tone.sample = offset < sample_size ? static_cast<std::int32_t>(offset) : -1;
    tone.adsr1 = t.u16(at + 8);
    tone.adsr2 = t.u16(at + 10);
    tone.volume = t.u8(at + 12);
    tone.pan = t.u8(at + 13);
    tone.bend = t.u8(at + 14);
    tone.lfo = t.u8(at + 15);
    return tone;
}

Program read_program(const Tables& t, std::uint64_t at, bool effect, std::int32_t unit, std::uint64_t sample_size,
                     Budget& budget) {
    t.need(at, 8);
    Program p;
    const std::uint8_t layout = t.u8(at);
    p.volume = t.u8(at + 1);
    p.kept2 = t.u8(at + 2);
    p.bend = t.u8(at + 4);
    p.kept5 = t.u8(at + 5);
    p.first_key = t.u8(at + 6);
    p.last_key = t.u8(at + 7);
    std::uint64_t count = 0;
    // One tone for each key of the range: keys 60 to 71 make 12 tones, and a last key below the
    // first makes none. Effect programs are read this way whatever their layout byte says.
    if (effect || layout == 0xFF) {
        p.kind = ProgramKind::by_key;
        count = p.last_key >= p.first_key ? p.last_key - p.first_key + 1u : 0u;
    } else {
        // The top bit picks the kind and the low seven bits hold the tone count less one: 0x82 is
        // a layered program of 3 tones.
        p.kind = layout & 0x80 ? ProgramKind::layered : ProgramKind::first_match;
        count = (layout & 0x7Fu) + 1u;
    }
    t.need(at + 8, 16 * count);
    budget.tones += count;
    // Several table entries may point at the same bytes, each within range by itself, so only the
    // running total shows how much they make together.
    if (budget.tones > budget.limit) throw FormatError("INST: too many tones");
    p.tones.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t k = 0; k < count; ++k) p.tones.push_back(read_tone(t, at + 8 + 16 * k, unit, sample_size));
    return p;
}

// A table at T: u16 last entry number, then a u16 word an entry; `read(entry, word)` for each
// word that is not 0xFFFF.
template <class Entry, class Read>
std::vector<Entry> read_table(const Tables& t, std::uint64_t table, Read&& read) {
    // The table stores its last entry number, not a count: 2 means 3 entries and 6 bytes of words.
    // In 64 bits, 65,535 + 1 does not wrap to 0.
    const std::uint64_t last = t.u16(table);
    t.need(table + 2, 2 * (last + 1));
    std::vector<Entry> entries(static_cast<std::size_t>(last + 1));
    for (std::uint64_t i = 0; i <= last; ++i) {
        const std::uint16_t word = t.u16(table + 2 + 2 * i);
        // A skipped entry stays empty but keeps its place, so an index into the result is still
        // the file's entry number.
        if (word != 0xFFFF) read(entries[static_cast<std::size_t>(i)], word);
    }
    return entries;
}

std::vector<std::optional<Program>> read_programs(const Tables& t, std::uint64_t table, bool effect, std::int32_t unit,
                                                  std::uint64_t sample_size, Budget& budget) {
    return read_table<std::optional<Program>>(t, table, [&](std::optional<Program>& program, std::uint16_t position) {
        // Positions count from the start of the table itself, not from the start of the file.
        program = read_program(t, table + position, effect, unit, sample_size, budget);
    });
}

std::vector<std::vector<EffectSequence>> read_effects(const Tables& t, std::uint64_t table, Budget& budget) {
    return read_table<std::vector<EffectSequence>>(t, table, [&](std::vector<EffectSequence>& sequences, std::uint16_t entry) {
        // Bit 0 is not part of the position and is cleared: 0x0013 leads to the list 0x0012 bytes
        // after the table's start. The starts in the list are treated the same way.
        const std::uint64_t list = (entry & ~1u) + table;
        const std::uint64_t count = t.u16(list) + 1u;
        t.need(list + 2, 2 * count);
        budget.sequences += count;
        if (budget.sequences > budget.limit) throw FormatError("INST: too many effect sequences");
        sequences.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t j = 0; j < count; ++j) {
            const std::uint64_t start = (t.u16(list + 2 + 2 * j) & ~1u) + table;
            // Just the start is checked and stored; the sequence's own bytes are not read here.
            if (start >= t.limit()) throw FormatError(kRunsPast);
            sequences.push_back({static_cast<std::uint32_t>(start)});
        }
    });
}

// The file offset of a table whose position is at `field`, or none for a negative position.
std::optional<std::uint64_t> table_at(const torv::ByteView& view, std::uint64_t field, std::uint64_t block) {
    const std::int32_t position = view.i32(field);
    if (position < 0) return std::nullopt;
    if (static_cast<std::uint64_t>(position) >= block) throw FormatError(kStartsPast);
    // Positions count from byte 32 of the file, so position 128 is file offset 160. For the same
    // reason the table area ends at block + 32.
    return static_cast<std::uint64_t>(position) + 32;
}

} // namespace

namespace {

struct Layout {
    std::uint64_t sample_offset = 0;
    std::uint64_t sample_size = 0;
    std::uint64_t block = 0;
};

// The checks of the file's first bytes (up to 160) against its size.
Layout check_layout(std::span<const std::uint8_t> first, std::uint64_t file_size) {
    if (!torv::has_magic(first, "INST")) throw FormatError("INST: wrong magic");
    if (file_size < 160 || first.size() < 160 || !torv::has_magic(first.subspan(44), "SShd"))
        throw FormatError("INST: not Pistaro 4's layout (no SShd block)");
    const torv::ByteView view(first);
    Layout layout;
    layout.sample_size = view.u32(16);
    layout.sample_offset = view.u32(20);
    // The offset is compared first, so that the subtraction cannot wrap below zero.
    if (layout.sample_offset > file_size || layout.sample_size > file_size - layout.sample_offset)
        throw FormatError("INST: the sample data runs past the file");
    layout.block = view.u32(32);
    // These bounds carry the later steps: the tables end before the samples, and the sample offset
    // is at least 160, which covers the fixed fields up to the word at 156.
    if (layout.block < 128 || layout.block + 32 > layout.sample_offset) throw FormatError("INST: bad table block size");
    return layout;
}

// The tables, from the file's bytes before the sample data (at least 160 of them).
InstBank parse_tables(std::span<const std::uint8_t> head, const Layout& layout) {
    const torv::ByteView view(head);
    InstBank bank;
    bank.address_unit = view.u32(156) != 0 ? 8 : 16;
    const std::uint64_t block = layout.block;
    const Tables tables(head, block + 32);
    Budget budget{0, 0, block + 32};
    if (auto at = table_at(view, 48, block))
        bank.programs = read_programs(tables, *at, false, bank.address_unit, layout.sample_size, budget);
    if (auto at = table_at(view, 68, block))
        bank.effect_programs = read_programs(tables, *at, true, bank.address_unit, layout.sample_size, budget);
    // Filled first with each velocity mapped to itself, which is what a bank without a velocity
    // table keeps.
    for (std::size_t v = 0; v < bank.velocity.size(); ++v) bank.velocity[v] = static_cast<std::uint8_t>(v);
    if (auto at = table_at(view, 52, block)) {
        // The curve begins 2 bytes into its table. copy_n does no range check of its own, so the
        // whole curve is tested before it.
        tables.need(*at + 2, bank.velocity.size());
        std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(*at + 2), bank.velocity.size(), bank.velocity.begin());
    }
    if (auto at = table_at(view, 60, block)) bank.effects = read_effects(tables, *at, budget);
    return bank;
}

} // namespace

InstBank InstBank::parse(std::span<const std::uint8_t> bytes) {
    // The minimum matters for a file under 160 bytes, since asking a span for more than it has is
    // undefined. check_layout then refuses the short span.
    const Layout layout = check_layout(bytes.first(std::min<std::size_t>(bytes.size(), 160)), bytes.size());
    const auto head = bytes.first(static_cast<std::size_t>(layout.sample_offset));
    InstBank bank = parse_tables(head, layout);
    // Copied only after the tables parsed, so a bad bank throws before the large copies. The bank
    // does not depend on the caller's bytes afterwards.
    bank.header = std::make_shared<const std::vector<std::uint8_t>>(head.begin(), head.end());
    const auto samples = bytes.subspan(static_cast<std::size_t>(layout.sample_offset), static_cast<std::size_t>(layout.sample_size));
    bank.samples = std::make_shared<const std::vector<std::uint8_t>>(samples.begin(), samples.end());
    return bank;
}

InstBank InstBank::read(std::uint64_t size, const ReadAt& read) {
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(size, 160)));
    if (!head.empty()) read(0, head.data(), head.size());
    // Has to pass before the sizes are used below, so that the allocations stay within the size of
    // the file.
    const Layout layout = check_layout(head, size);
    const std::size_t first = head.size();
    // Keeps the bytes already read and never shrinks, as the sample offset is at least 160. The
    // next read fetches only what follows them.
    head.resize(static_cast<std::size_t>(layout.sample_offset));
    if (head.size() > first) read(first, head.data() + first, head.size() - first);
    // Through a small buffer that stays in the cache: a sized vector would be zeroed first.
    std::vector<std::uint8_t> samples;
    samples.reserve(static_cast<std::size_t>(layout.sample_size));
    std::vector<std::uint8_t> part(static_cast<std::size_t>(std::min<std::uint64_t>(layout.sample_size, kReadPart)));
    for (std::uint64_t done = 0; done < layout.sample_size;) {
        // The last part is shorter: 150,000 bytes come in as 65,536, 65,536 and 18,928.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(layout.sample_size - done, kReadPart));
        read(layout.sample_offset + done, part.data(), count);
        samples.insert(samples.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(count));
        done += count;
    }
    // The tables are read from head, so this has to happen before head is moved into the bank.
    InstBank bank = parse_tables(head, layout);
    bank.header = std::make_shared<const std::vector<std::uint8_t>>(std::move(head));
    bank.samples = std::make_shared<const std::vector<std::uint8_t>>(std::move(samples));
    return bank;
}

// Looks at the size and the two magics only and does not throw. A true result does not promise
// that parse succeeds, which also checks the sizes and tables.
bool InstBank::is_vx4(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 160 && torv::has_magic(bytes, "INST") && torv::has_magic(bytes.subspan(44), "SShd");
}

// Counts tones, not different samples: two tones on the same sample count twice, and tones marked
// -1 are left out.
std::size_t InstBank::tone_count() const {
    std::size_t n = 0;
    for (const auto* table : {&programs, &effect_programs})
        for (const auto& program : *table)
            if (program)
                n += static_cast<std::size_t>(std::count_if(program->tones.begin(), program->tones.end(),
                                                            [](const Tone& t) { return t.sample != -1; }));
    return n;
}

// The result holds references and not copies, so it must not outlive the program's tones.
std::vector<std::reference_wrapper<const Tone>> Program::tones_for_key(int key) const {
    std::vector<std::reference_wrapper<const Tone>> found;
    each_tone_for_key(key, [&](const Tone& tone) { found.push_back(tone); });
    return found;
}

std::uint16_t pitch_for_offset(int offset) {
    // Floor division in 64 bits (an offset near the 32-bit limits must not overflow): the
    // octave and a remainder of 0 to 191.
    const std::int64_t o = offset;
    // Plain division rounds toward zero, which would give offset -1 the octave 0 and a remainder
    // of -1. This form gives octave -1 and remainder 191.
    const std::int64_t octave = o >= 0 ? o / 192 : -((-o + 191) / 192);
    const auto rest = static_cast<int>(o - 192 * octave);
    // The two early returns keep the shift below between 0 and 31, the range that is defined for a
    // 32-bit value.
    if (octave > 12) return 0x3FFF;
    if (octave < -19) return 0;
    const double factor = std::bit_cast<double>(0x416D666666666666ull); // 3,763.2 x 4,096
    // The pitch is worked out with 12 extra bits, and the shift applies the octave. Offset 0 gives
    // 15,414,067 >> 12 = 3,763, and offset 192 gives the same number >> 11 = 7,526.
    const auto scaled = static_cast<std::uint32_t>(std::floor(std::pow(2.0, rest / 192.0) * factor));
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(0x3FFF, scaled >> (12 - octave)));
}

void pan_gains(int pan, int& left, int& right) {
    const int c = std::clamp(pan, 0, 127);
    if (c < 64) {
        left = 127;
        // Position 0 is set apart because 2 * c - 2 would be negative there. The slope halves
        // after 48: 48 gives 94, 49 gives 96 and 63 gives 110.
        right = c == 0 ? 0 : c <= 48 ? 2 * c - 2 : c + 47;
    } else if (c == 64) {
        left = right = 120;
    } else {
        // The mirror of the other side around 64: the left gain at 65 equals the right gain at 63,
        // 110, and it falls to 0 at 127.
        left = c < 80 ? 175 - c : 254 - 2 * c;
        right = 127;
    }
}

} // namespace kelv::sound
