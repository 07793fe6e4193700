/*
 * Builds sound banks, music indexes, sequences, tags and audio containers as byte vectors in
 * memory. A typical builder works out where its parts will start from fixed header and record
 * sizes, writes the tables with those positions, and then appends the texts, tracks or samples
 * they point at. Where a position or size is known only later, a zero goes in first and is
 * overwritten at the end. Sizes and offsets must therefore change together with the fields they
 * count. The builders with "shared" in their names point many table entries at the same bytes, so
 * a small file describes a large amount of data.
 */
#include "tests/support/sound_fixtures.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelv::test {

namespace {

using torv::put_u16;
using torv::put_u32;

// Copies exactly four bytes. A three-letter literal such as "bgm" brings its own terminating zero
// as the fourth, and anything shorter would be read past its end.
void tag(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }
// Overwrites a word that is already in place, for sizes and positions that are known only after
// later parts have been appended.
void set32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }

} // namespace

// The first size word, 24, covers the six words after it, so the body starts at byte 40. A
// negative data_size declares the body's real length; zero or more is declared as given, which
// lets a test announce more or less data than follows.
Bytes ads_file(std::uint32_t codec, std::uint32_t rate, std::uint32_t channels, std::uint32_t interleave,
               const Bytes& body, std::int64_t data_size) {
    Bytes b;
    tag(b, "SShd");
    put_u32(b, 24);
    put_u32(b, codec);
    put_u32(b, rate);
    put_u32(b, channels);
    put_u32(b, interleave);
    put_u32(b, 0xFFFFFFFF);
    put_u32(b, 0xFFFFFFFF);
    tag(b, "SSbd");
    put_u32(b, data_size < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(data_size));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Fills 16-byte chunks with repeatable noise: a filter and shift byte, a zero byte, then 14 data
// bytes. Chunks are grouped by channel within each block, interleave / 16 to a channel, and a
// remainder is dropped: an interleave of 40 gives two chunks, 32 bytes. The same arguments give
// the same bytes.
Bytes adpcm_body(std::uint32_t channels, std::uint32_t interleave, std::uint32_t blocks, std::uint32_t seed) {
    Bytes b;
    // The added 1 gives seed 0 a nonzero start; the xorshift below would stay at zero for good if
    // it began there.
    std::uint32_t x = seed * 2654435761u + 1;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    const std::uint32_t per_chunk = interleave / 16;
    for (std::uint32_t block = 0; block < blocks; ++block)
        for (std::uint32_t channel = 0; channel < channels; ++channel)
            for (std::uint32_t k = 0; k < per_chunk; ++k) {
                // Each chunk opens on a predicting filter, so a decoder that starts a channel or
                // a loop with the wrong history goes wrong at once.
                const std::uint32_t filter = k == 0 ? 1 + (channel + block) % 4 : (k + block + channel) % 5;
                // The filter goes in the high four bits and a shift from 8 to 12 in the low four.
                // Filter 3 with shift 9 gives 0x39.
                b.push_back(static_cast<std::uint8_t>(filter << 4 | (8 + next() % 5)));
                b.push_back(0);
                for (int i = 0; i < 14; ++i) b.push_back(static_cast<std::uint8_t>(next()));
            }
    return b;
}

// Writes 16-bit PCM with the format chunk ending at byte 36, a position wav_with_chunks depends
// on. The loop chunk, if there is one, stands between the format and the data.
Bytes wav_file(std::uint32_t rate, std::uint16_t channels, const std::vector<std::int16_t>& samples,
               std::int64_t loop_start, std::int64_t loop_end) {
    Bytes b;
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    // A negative start or a start after the end means no loop chunk at all. Equal ends still count
    // as a loop.
    const bool loop = loop_start >= 0 && loop_start <= loop_end;
    tag(b, "RIFF");
    // Placeholder for the RIFF size, filled in once the whole file is built.
    put_u32(b, 0);
    tag(b, "WAVE");
    tag(b, "fmt ");
    put_u32(b, 16);
    put_u16(b, 1);
    put_u16(b, channels);
    put_u32(b, rate);
    put_u32(b, rate * channels * 2u);
    put_u16(b, static_cast<std::uint32_t>(channels * 2));
    put_u16(b, 16);
    if (loop) {
        tag(b, "smpl");
        // 36 bytes of fixed fields (the seven words below, the loop count and the sampler data
        // size) plus 24 bytes for the single loop.
        put_u32(b, 36 + 24);
        // The fourth word is the unity note, 60, which is middle C; the other six stay zero.
        for (int i = 0; i < 7; ++i) put_u32(b, i == 3 ? 60 : 0);
        put_u32(b, 1); // loop count
        put_u32(b, 0); // sampler data
        put_u32(b, 0); // cue id
        put_u32(b, 0); // forward
        put_u32(b, static_cast<std::uint32_t>(loop_start));
        put_u32(b, static_cast<std::uint32_t>(loop_end));
        put_u32(b, 0);
        put_u32(b, 0);
    }
    tag(b, "data");
    put_u32(b, data_bytes);
    for (std::int16_t s : samples) put_u16(b, static_cast<std::uint16_t>(s));
    // The RIFF size leaves out the tag and the size word itself, hence 8 less than the file.
    set32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
    return b;
}

// An MSEQ index is a version 0 stream index, so this only reorders the fields. The recording goes
// into the third text, and the empty fifth text is never written because version 0 records hold
// four.
Bytes mseq_index(const std::vector<std::vector<MusicIndexRecord>>& groups) {
    std::vector<std::vector<StreamIndexRecord>> records;
    for (const auto& g : groups) {
        auto& out = records.emplace_back();
        for (const auto& r : g) out.push_back({r.name, r.text2, r.recording, r.text4, "", r.number});
    }
    return stream_index("MSEQ", 0, records);
}

// All groups list the same record table, and all four texts of each record start at the same
// place. With 3 groups, 2 records and 10 letters, the records start at 44 and the text at 84; the
// file is 94 bytes long yet describes 3 * 2 * 4 * 10 = 240 letters.
Bytes mseq_shared_text_index(std::uint32_t groups, std::uint32_t records, std::uint32_t text) {
    const std::uint32_t record_at = 20 + 8 * groups;
    const std::uint32_t text_at = record_at + 20 * records;
    Bytes b;
    tag(b, "MSEQ");
    put_u32(b, 0);
    put_u32(b, 0);
    put_u32(b, groups);
    put_u32(b, 0);
    for (std::uint32_t g = 0; g < groups; ++g) {
        put_u32(b, record_at);
        put_u32(b, records);
    }
    for (std::uint32_t r = 0; r < records; ++r) {
        for (int t = 0; t < 4; ++t) put_u32(b, text_at);
        put_u32(b, r);
    }
    // No zero follows the letters, so the text runs up to the end of the file.
    b.insert(b.end(), text, 'a');
    return b;
}

// Positions count from the start of the file. In version 0, two groups with three records between
// them put the records at 20 + 16 = 36 and the texts at 36 + 60 = 96. The magic has to be four
// characters long, since tag copies four bytes.
Bytes stream_index(const std::string& magic, std::uint32_t version,
                   const std::vector<std::vector<StreamIndexRecord>>& groups) {
    // Header, group table, records, then the texts.
    const std::size_t size = version == 2 ? 24 : 20;
    // The total is needed before anything is written, because the text positions depend on the
    // size of the complete record table.
    std::size_t records = 0;
    for (auto& g : groups) records += g.size();
    const std::size_t record_start = 20 + 8 * groups.size();
    const std::size_t text_at = record_start + size * records;
    Bytes b;
    tag(b, magic.c_str());
    put_u32(b, version);
    put_u32(b, 0);
    put_u32(b, static_cast<std::uint32_t>(groups.size()));
    put_u32(b, 0);
    Bytes texts;
    Bytes recs;
    // Marker blocks come after the texts, so their positions are not known yet. The pointers refer
    // to the caller's groups, which outlive this call.
    std::vector<std::pair<std::size_t, const MarkerBlock*>> marked; // number field in recs, block
    std::size_t at = record_start;
    for (auto& g : groups) {
        put_u32(b, static_cast<std::uint32_t>(at));
        put_u32(b, static_cast<std::uint32_t>(g.size()));
        for (auto& r : g) {
            std::vector<const std::string*> fields{&r.name, &r.text2, &r.text3, &r.text4};
            // The fifth text is what makes a version 2 record 24 bytes instead of 20. This has to
            // agree with the size chosen above, or the positions after the first record would be
            // wrong.
            if (version == 2) fields.push_back(&r.text5);
            for (const std::string* s : fields) {
                put_u32(recs, static_cast<std::uint32_t>(text_at + texts.size()));
                texts.insert(texts.end(), s->begin(), s->end());
                texts.push_back(0);
            }
            // Noted before the number is stored, so recs.size() is the offset of that very field.
            if (r.markers) marked.push_back({recs.size(), &*r.markers});
            put_u32(recs, r.number);
            at += size;
        }
    }
    b.insert(b.end(), recs.begin(), recs.end());
    b.insert(b.end(), texts.begin(), texts.end());
    for (const auto& [number_at, block] : marked) {
        const auto block_at = static_cast<std::uint32_t>(b.size());
        // For a record with markers the number is replaced by the file position of its block.
        set32(b, record_start + number_at, block_at);
        // Passing the same value as position and base makes the list positions inside the block
        // count from the block's own start.
        const Bytes m = marker_block(*block, block_at, block_at);
        b.insert(b.end(), m.begin(), m.end());
    }
    return b;
}

// Lays out three words, 32 mark counts and 32 list positions, 12 + 128 + 128 = 268 bytes, and then
// the marks. `at` is where the block will stand and `base` is where its positions count from. If
// the two are equal and the first list has three marks, the first list is at 268 and the second at
// 280. Lists past the 32nd are left out.
Bytes marker_block(const MarkerBlock& block, std::uint32_t at, std::uint32_t base) {
    Bytes b;
    put_u32(b, 0);
    put_u32(b, block.rate);
    put_u32(b, block.loop_length);
    for (std::size_t i = 0; i < 32; ++i) put_u32(b, i < block.lists.size() ? static_cast<std::uint32_t>(block.lists[i].size()) : 0);
    Bytes marks;
    for (std::size_t i = 0; i < 32; ++i) {
        // A missing or empty list still gets a position, the place where the next marks would go;
        // its count of zero tells a reader there is nothing there.
        put_u32(b, static_cast<std::uint32_t>(at + 268 + marks.size() - base));
        if (i < block.lists.size())
            for (std::uint32_t v : block.lists[i]) put_u32(marks, v);
    }
    b.insert(b.end(), marks.begin(), marks.end());
    return b;
}

Bytes marker_file(const MarkerBlock& block) {
    Bytes b;
    tag(b, "BMRK");
    // The block follows the four-byte tag but its positions count from the start of the file, so
    // the first list is at 4 + 268 = 272.
    const Bytes m = marker_block(block, 4, 0);
    b.insert(b.end(), m.begin(), m.end());
    return b;
}

// The group table has a fixed 17 entries, so the records start at 16 + 17 * 8 = 152 however many
// groups are given. Callers should pass at most 17, as later groups get no table entry. Records
// are 20 bytes: four text positions and a marker word.
Bytes mads_index(const std::vector<std::vector<MadsRecord>>& groups) {
    std::size_t records = 0;
    for (auto& g : groups) records += g.size();
    const std::size_t record_start = 152;
    const std::size_t text_at = record_start + 20 * records;
    Bytes b;
    tag(b, "MADS");
    b.resize(16, 0);
    std::size_t at = record_start;
    for (std::size_t g = 0; g < 17; ++g) {
        const std::size_t count = g < groups.size() ? groups[g].size() : 0;
        // An empty group is stored as position 0 and count 0, not as the place where its records
        // would have been.
        put_u32(b, count ? static_cast<std::uint32_t>(at) : 0);
        put_u32(b, static_cast<std::uint32_t>(count));
        at += 20 * count;
    }
    Bytes recs, texts;
    std::vector<std::pair<std::size_t, const MarkerBlock*>> marked; // marker word in recs, block
    for (auto& g : groups)
        for (auto& r : g) {
            for (const std::string* t : {&r.label, &r.file, &r.title, &r.artist}) {
                put_u32(recs, static_cast<std::uint32_t>(text_at + texts.size()));
                texts.insert(texts.end(), t->begin(), t->end());
                texts.push_back(0);
            }
            if (r.markers) marked.push_back({recs.size(), &*r.markers});
            // The marker word stays 0 for a record without markers and is overwritten below for
            // the others.
            put_u32(recs, 0);
        }
    b.insert(b.end(), recs.begin(), recs.end());
    b.insert(b.end(), texts.begin(), texts.end());
    for (const auto& [word, block] : marked) {
        const auto block_at = static_cast<std::uint32_t>(b.size());
        set32(b, record_start + word, block_at);
        const Bytes m = marker_block(*block, block_at, block_at);
        b.insert(b.end(), m.begin(), m.end());
    }
    return b;
}

namespace {

// The MADS header whose first `groups` groups list one table of `records` records at 152.
Bytes mads_shared_table(std::uint32_t groups, std::uint32_t records) {
    Bytes b;
    tag(b, "MADS");
    b.resize(16, 0);
    // All 17 entries are written even when few groups are used, because the callers place the
    // records at 152.
    for (std::uint32_t g = 0; g < 17; ++g) {
        put_u32(b, g < groups ? 152 : 0);
        put_u32(b, g < groups ? records : 0);
    }
    return b;
}

} // namespace

// The MADS counterpart of mseq_shared_text_index: shared records, one shared text without a
// terminating zero, and a marker word of 0.
Bytes mads_shared_text_index(std::uint32_t groups, std::uint32_t records, std::uint32_t text) {
    Bytes b = mads_shared_table(groups, records);
    const std::uint32_t text_at = 152 + 20 * records;
    for (std::uint32_t r = 0; r < records; ++r) {
        for (int t = 0; t < 4; ++t) put_u32(b, text_at);
        put_u32(b, 0);
    }
    b.insert(b.end(), text, 'a');
    return b;
}

// Shares one marker block among all records, and inside it one list among all 32 list slots. With
// 1000 markers, 4000 bytes of marks stand for 32000 marks in each record.
Bytes mads_shared_marker_index(std::uint32_t groups, std::uint32_t records, std::uint32_t markers) {
    Bytes b = mads_shared_table(groups, records);
    const std::uint32_t text_at = 152 + 20 * records;
    const std::uint32_t block_at = text_at + 4;
    for (std::uint32_t r = 0; r < records; ++r) {
        for (int t = 0; t < 4; ++t) put_u32(b, text_at);
        put_u32(b, block_at);
    }
    tag(b, "bgm"); // "bgm" and its zero: every text
    put_u32(b, 0);
    put_u32(b, 48000);
    put_u32(b, markers);
    for (int t = 0; t < 32; ++t) put_u32(b, markers);
    // 268 is the size of the block before its marks, counted from the block's start, so all slots
    // meet at the list that follows.
    for (int t = 0; t < 32; ++t) put_u32(b, 268);
    for (std::uint32_t i = 0; i < markers; ++i) put_u32(b, 100 * i);
    return b;
}

// A sequence header is 72 bytes: volume, tempo and 16 track positions. With two sequences the
// track data starts at 12 + 144 = 156. A missing or empty track has position 0, and tracks past
// the 16th are dropped.
Bytes seqg_bank(const std::vector<SeqRecord>& sequences) {
    Bytes b;
    tag(b, "SEQG");
    put_u32(b, 0);
    put_u32(b, static_cast<std::uint32_t>(sequences.size()));
    std::size_t track_at = 12 + 72 * sequences.size();
    Bytes tracks;
    for (auto& s : sequences) {
        put_u32(b, s.volume);
        put_u32(b, s.tempo);
        for (std::size_t t = 0; t < 16; ++t) {
            if (t < s.tracks.size() && !s.tracks[t].empty()) {
                put_u32(b, static_cast<std::uint32_t>(track_at + tracks.size()));
                tracks.insert(tracks.end(), s.tracks[t].begin(), s.tracks[t].end());
            } else {
                put_u32(b, 0);
            }
        }
    }
    b.insert(b.end(), tracks.begin(), tracks.end());
    return b;
}

// Two sequences with 16 tracks each all point at one track of 4194304 two-byte pairs. The file is
// about 8 MB, but reading each track separately goes through 32 times that.
Bytes seqg_shared_track_bank() {
    constexpr std::uint32_t kEvents = 4194304;
    Bytes b;
    tag(b, "SEQG");
    put_u32(b, 0);
    put_u32(b, 2);
    const std::uint32_t track = 12 + 72 * 2;
    for (int s = 0; s < 2; ++s) {
        put_u32(b, 0x4000);
        put_u32(b, 500000);
        for (int t = 0; t < 16; ++t) put_u32(b, track);
    }
    // Exact final size: the headers, the pairs and the single byte on either side of them.
    // Reserving it avoids repeated copying while the vector grows.
    b.reserve(track + 2 + 2 * std::size_t{kEvents});
    b.push_back(0x00);
    for (std::uint32_t i = 0; i < kEvents; ++i) b.insert(b.end(), {0x07, 0x01});
    b.push_back(0x00);
    return b;
}

// The fixed parts follow one another: a 40-byte header, the 24-byte region at 40, the one-entry
// program table at 64, the five-byte program at 68 and the sample at 73. Adding a field to any of
// them moves the positions computed here.
Bytes inst_bank_one_region(const Bytes& sample) {
    Bytes b;
    tag(b, "INST");
    for (int i = 0; i < 3; ++i) put_u32(b, 0);
    const std::uint32_t region_table = 40;
    const std::uint32_t program_table = region_table + 24;
    const std::uint32_t program = program_table + 4;
    const std::uint32_t data = program + 5;
    put_u32(b, static_cast<std::uint32_t>(sample.size()));
    put_u32(b, data);
    put_u32(b, 1);
    put_u32(b, region_table);
    put_u32(b, 1);
    put_u32(b, program_table);
    // Region: address 0, volume 0x4000, root 60 semitones, centre pan, all keys.
    put_u32(b, 0);
    put_u16(b, 0);
    put_u16(b, 0x4000);
    put_u16(b, 60 * 256);
    put_u16(b, 0);
    b.push_back(0);
    b.push_back(64);
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    b.push_back(127);
    b.push_back(2);
    b.push_back(2);
    put_u16(b, 0x000F);
    put_u16(b, 0x0003);
    put_u32(b, program);
    b.push_back(1);
    b.push_back(64);
    put_u16(b, 0x4000);
    b.push_back(0);
    b.insert(b.end(), sample.begin(), sample.end());
    return b;
}

// Writes regions without programs: the program count is 0 and its table position merely repeats
// the region table's. Sample data follows the regions directly, so two regions put it at 40 + 48 =
// 88.
Bytes inst_bank(const std::vector<InstRegionRecord>& regions, const Bytes& samples) {
    Bytes b;
    tag(b, "INST");
    for (int i = 0; i < 3; ++i) put_u32(b, 0);
    const std::uint32_t region_table = 40;
    const std::uint32_t data = region_table + 24 * static_cast<std::uint32_t>(regions.size());
    put_u32(b, static_cast<std::uint32_t>(samples.size()));
    put_u32(b, data);
    put_u32(b, static_cast<std::uint32_t>(regions.size()));
    put_u32(b, region_table);
    put_u32(b, 0);
    put_u32(b, region_table);
    for (const InstRegionRecord& r : regions) {
        put_u32(b, r.address);
        put_u16(b, 0);
        put_u16(b, static_cast<std::uint16_t>(r.volume));
        put_u16(b, r.root);
        put_u16(b, 0);
        b.push_back(r.priority);
        b.push_back(r.pan);
        b.push_back(r.flags);
        b.push_back(0);
        b.push_back(r.key_low);
        b.push_back(r.key_high);
        b.push_back(2);
        b.push_back(2);
        put_u16(b, r.adsr1);
        put_u16(b, r.adsr2);
    }
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

namespace {

// Highest byte first, unlike the put_u16 and put_u32 stores; ID3 and FLAC sizes need this order.
void put_be(Bytes& b, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Four bytes of seven bits each with the top bit clear, as ID3v2 sizes are stored. 257 becomes 00
// 00 02 01. Bits above the 28th are lost.
void put_syncsafe(Bytes& b, std::uint64_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>((v >> (7 * i)) & 0x7F));
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void append(Bytes& b, const std::string& more) { b.insert(b.end(), more.begin(), more.end()); }

} // namespace

// Frame headers depend on the version: 2 has a three-byte size and no flags, 3 a plain four-byte
// size, and the rest a syncsafe one. Frame ids are written as given, so version 2 needs
// three-letter ids and the others four-letter ones.
Bytes id3v2_tag(int version, const std::vector<Id3Frame>& frames, std::uint8_t flags, std::size_t padding,
                std::int64_t declared_size) {
    Bytes body;
    for (const Id3Frame& f : frames) {
        append(body, f.id);
        if (version == 2) {
            put_be(body, f.body.size(), 3);
        } else {
            if (version == 3) put_be(body, f.body.size(), 4);
            else put_syncsafe(body, f.body.size());
            put_be(body, 0, 2);
        }
        append(body, f.body);
    }
    body.resize(body.size() + padding, 0);
    Bytes b = {'I', 'D', '3', static_cast<std::uint8_t>(version), 0, flags};
    // The real size counts frames and padding but not the ten-byte header. A declared_size of zero
    // or more replaces it, so a tag can claim a length it does not have.
    put_syncsafe(b, declared_size >= 0 ? static_cast<std::uint64_t>(declared_size) : body.size());
    append(b, body);
    return b;
}

Bytes id3_text_body(std::uint8_t encoding, const Bytes& text) {
    Bytes b = {encoding};
    append(b, text);
    return b;
}

Bytes id3_text_body(std::uint8_t encoding, const std::string& text) { return id3_text_body(encoding, Bytes(text.begin(), text.end())); }

// Title and artist have 30 bytes each, at 3 and 33. Longer text is cut, and text of 30 bytes or
// more fills its field with no zero after it.
Bytes id3v1_tag(const std::string& title, const std::string& artist) {
    Bytes b(128, 0);
    std::memcpy(b.data(), "TAG", 3);
    std::memcpy(b.data() + 3, title.data(), std::min<std::size_t>(30, title.size()));
    std::memcpy(b.data() + 33, artist.data(), std::min<std::size_t>(30, artist.size()));
    return b;
}

// Lengths are little-endian here, even when the result goes into a FLAC block whose own header is
// big-endian. No framing bit is added at the end.
Bytes vorbis_comments(const std::string& vendor, const std::vector<std::string>& comments) {
    Bytes b;
    put_u32(b, static_cast<std::uint32_t>(vendor.size()));
    append(b, vendor);
    put_u32(b, static_cast<std::uint32_t>(comments.size()));
    for (const std::string& c : comments) {
        put_u32(b, static_cast<std::uint32_t>(c.size()));
        append(b, c);
    }
    return b;
}

Bytes flac_metadata(const std::vector<std::pair<int, Bytes>>& blocks) {
    Bytes b = {'f', 'L', 'a', 'C'};
    // FLAC requires the stream information block, type 0 and 34 bytes long, to come first, so a
    // zeroed one is put ahead of the caller's blocks.
    std::vector<std::pair<int, Bytes>> all = {{0, Bytes(34, 0)}};
    all.insert(all.end(), blocks.begin(), blocks.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The top bit of the type byte marks the last block. Without any blocks from the caller,
        // the stream information block carries it.
        b.push_back(static_cast<std::uint8_t>(all[i].first | (i + 1 == all.size() ? 0x80 : 0)));
        put_be(b, all[i].second.size(), 3);
        append(b, all[i].second);
    }
    return b;
}

// The lacing values are written as given and not checked against the data; a 300-byte packet needs
// 255 and 45. Their count is a single byte, so a page takes at most 255. The granule position and
// checksum are left zero.
Bytes ogg_page(std::uint32_t serial, std::uint32_t sequence, const std::vector<std::uint8_t>& lacing, const Bytes& data) {
    Bytes b = {'O', 'g', 'g', 'S', 0, 0};
    for (int i = 0; i < 8; ++i) b.push_back(0);
    put_u32(b, serial);
    put_u32(b, sequence);
    put_u32(b, 0);
    b.push_back(static_cast<std::uint8_t>(lacing.size()));
    append(b, lacing);
    append(b, data);
    return b;
}

Bytes riff_chunk(const std::string& id, const Bytes& body) {
    Bytes b;
    append(b, id);
    put_u32(b, static_cast<std::uint32_t>(body.size()));
    append(b, body);
    // The padding byte keeps the next chunk on an even position but is not counted in the size: a
    // five-byte body declares 5 and takes 14 bytes in all.
    if (body.size() & 1) b.push_back(0);
    return b;
}

// Gives the body of a LIST chunk; the caller wraps it with riff_chunk to get the whole chunk.
Bytes info_list(const std::vector<std::pair<std::string, std::string>>& entries) {
    Bytes b = {'I', 'N', 'F', 'O'};
    for (const auto& [id, text] : entries) append(b, riff_chunk(id, Bytes(text.begin(), text.end())));
    return b;
}

Bytes wav_with_chunks(std::uint32_t rate, std::uint16_t channels, const std::vector<std::int16_t>& samples,
                      const std::vector<Bytes>& chunks) {
    Bytes b = wav_file(rate, channels, samples);
    Bytes extra;
    for (const Bytes& c : chunks) append(extra, c);
    // Byte 36 is the end of the format chunk: 12 bytes of RIFF header and 24 of format. The chunks
    // must be complete, with their own id, size and padding.
    b.insert(b.begin() + 36, extra.begin(), extra.end());
    // The size wav_file stored does not include the inserted chunks, so it is written again.
    set32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
    return b;
}

// The low seven bits hold the number of tones less one, and the top bit tells the two layouts
// apart: three tones give 0x02 here and 0x82 for layered_layout. Both suit 1 to 128 tones.
std::uint8_t first_match_layout(std::size_t tones) { return static_cast<std::uint8_t>((tones - 1) & 0x7F); }
std::uint8_t layered_layout(std::size_t tones) { return static_cast<std::uint8_t>(0x80 | ((tones - 1) & 0x7F)); }

namespace {

// A tone takes 16 bytes. Its 24-bit address is split, the high byte first and then the low 16 bits
// in little-endian order, so 0x012345 is stored as 01 45 23.
void put_shd_tone(Bytes& b, const ShdTone& t) {
    b.push_back(t.low);
    b.push_back(t.high);
    b.push_back(t.center);
    b.push_back(static_cast<std::uint8_t>(t.fine));
    b.push_back(t.flags);
    b.push_back(static_cast<std::uint8_t>(t.address >> 16));
    put_u16(b, static_cast<std::uint16_t>(t.address));
    put_u16(b, t.adsr1);
    put_u16(b, t.adsr2);
    b.push_back(t.volume);
    b.push_back(t.pan);
    b.push_back(t.bend);
    b.push_back(t.lfo);
}

void set16(Bytes& b, std::size_t at, std::uint16_t v) { torv::put_le16_at(b, at, v); }

// A program table at the end of b; returns its position from 32.
std::int32_t put_program_table(Bytes& b, const std::vector<std::optional<ShdProgram>>& programs) {
    const std::size_t table = b.size();
    // The count is stored less one, so the list must not be empty; shd_bank skips the call in that
    // case.
    put_u16(b, static_cast<std::uint16_t>(programs.size() - 1));
    b.resize(b.size() + 2 * programs.size(), 0);
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (!programs[i]) {
            // 0xFFFF marks a program number with no program behind it.
            set16(b, table + 2 + 2 * i, 0xFFFF);
            continue;
        }
        const ShdProgram& p = *programs[i];
        // Slots count from the start of the table. With two programs the first is at 2 + 4 = 6,
        // and if it has one tone it takes 8 + 16 bytes, putting the second at 30.
        set16(b, table + 2 + 2 * i, static_cast<std::uint16_t>(b.size() - table));
        // The layout byte is not derived from the tones, so the caller has to make it match their
        // number.
        b.insert(b.end(), {p.layout, p.volume, p.kept2, 0, p.bend, p.kept5, p.first_key, p.last_key});
        for (const ShdTone& t : p.tones) put_shd_tone(b, t);
    }
    return static_cast<std::int32_t>(table - 32);
}

} // namespace

// Appends the chosen parts behind a 160-byte header and fills in the header words at the end. Part
// positions count from byte 32, while sequence_starts and header_limit count from the start of the
// file. A part left out keeps the default position from ShdPlaces.
Bytes shd_bank(const ShdBank& bank, ShdPlaces* places) {
    Bytes b(160, 0);
    std::memcpy(b.data(), "INST", 4);
    std::memcpy(b.data() + 44, "SShd", 4);
    set32(b, 156, bank.unit8 ? 1 : 0);
    ShdPlaces at;
    if (!bank.programs.empty()) at.programs = put_program_table(b, bank.programs);
    if (!bank.effect_programs.empty()) at.effect_programs = put_program_table(b, bank.effect_programs);
    if (bank.velocity) {
        at.velocity = static_cast<std::int32_t>(b.size() - 32);
        put_u16(b, 0);
        b.insert(b.end(), bank.velocity->begin(), bank.velocity->end());
    }
    if (!bank.effects.empty()) {
        // The table itself must start on an even byte: positions are measured from it, so aligning
        // the lists and sequences later makes their offsets even too.
        if (b.size() & 1) b.push_back(0);
        const std::size_t table = b.size();
        at.effects = static_cast<std::int32_t>(table - 32);
        put_u16(b, static_cast<std::uint16_t>(bank.effects.size() - 1));
        b.resize(b.size() + 2 * bank.effects.size(), 0);
        at.sequence_starts.resize(bank.effects.size());
        for (std::size_t i = 0; i < bank.effects.size(); ++i) {
            if (!bank.effects[i]) {
                set16(b, table + 2 + 2 * i, 0xFFFF);
                continue;
            }
            const std::vector<Bytes>& sequences = *bank.effects[i];
            if (b.size() & 1) b.push_back(0); // bit 0 of a position is not read
            const std::size_t list = b.size();
            set16(b, table + 2 + 2 * i, static_cast<std::uint16_t>(list - table));
            put_u16(b, static_cast<std::uint16_t>(sequences.size() - 1));
            b.resize(b.size() + 2 * sequences.size(), 0);
            for (std::size_t j = 0; j < sequences.size(); ++j) {
                if (b.size() & 1) b.push_back(0);
                // Sequence positions count from the effect table, like the list positions, and not
                // from the list that holds them.
                set16(b, list + 2 + 2 * j, static_cast<std::uint16_t>(b.size() - table));
                at.sequence_starts[i].push_back(static_cast<std::uint32_t>(b.size()));
                b.insert(b.end(), sequences[j].begin(), sequences[j].end());
            }
        }
    }
    set32(b, 48, static_cast<std::uint32_t>(at.programs));
    set32(b, 52, static_cast<std::uint32_t>(at.velocity));
    set32(b, 60, static_cast<std::uint32_t>(at.effects));
    set32(b, 68, static_cast<std::uint32_t>(at.effect_programs));
    b.resize(std::max<std::size_t>(b.size() + bank.pad, 160), 0);
    // Taken after the padding, because the header length, the sample position and the word at 32
    // all rest on it. A bank with no parts and no padding has a limit of 160 and stores 128 at
    // byte 32.
    const auto limit = static_cast<std::uint32_t>(b.size());
    set32(b, 16, static_cast<std::uint32_t>(bank.samples.size()));
    set32(b, 20, limit);
    set32(b, 32, limit - 32);
    b.insert(b.end(), bank.samples.begin(), bank.samples.end());
    at.header_limit = limit;
    if (places) *places = at;
    return b;
}

// Entries take eight bytes, a text position and four single bytes, so with two entries the texts
// start at 16 + 16 = 32.
Bytes vxse_index(const std::vector<VxseEntry>& entries) {
    Bytes b;
    tag(b, "VXSE");
    put_u32(b, 0);
    put_u32(b, 0);
    put_u32(b, static_cast<std::uint32_t>(entries.size()));
    Bytes texts;
    const std::size_t text_at = 16 + 8 * entries.size();
    for (const VxseEntry& e : entries) {
        put_u32(b, static_cast<std::uint32_t>(text_at + texts.size()));
        b.insert(b.end(), {e.second, e.first, e.kind, e.bank});
        texts.insert(texts.end(), e.name.begin(), e.name.end());
        texts.push_back(0);
    }
    b.insert(b.end(), texts.begin(), texts.end());
    return b;
}

// Packs the bank into the top eight bits and two 12-bit numbers below it, then hands out the bytes
// lowest first. Bank 1, first 0x123 and last 0x456 make 0x01123456, so 56 34 12 01. Numbers above
// 4095 lose their upper bits.
VxseEntry vxse_packed(const std::string& name, std::uint8_t bank, std::uint16_t first, std::uint16_t last) {
    const std::uint32_t word = std::uint32_t{bank} << 24 | std::uint32_t{first & 0xFFFu} << 12 | (last & 0xFFFu);
    return {name, static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
}

// All entries name the same unterminated text: 1000 entries with 5000 letters take 13016 bytes but
// describe five million letters.
Bytes vxse_shared_text_index(std::uint32_t entries, std::uint32_t text) {
    Bytes b;
    tag(b, "VXSE");
    put_u32(b, 0);
    put_u32(b, 0);
    put_u32(b, entries);
    const std::uint32_t text_at = 16 + 8 * entries;
    for (std::uint32_t i = 0; i < entries; ++i) {
        put_u32(b, text_at);
        put_u32(b, 0);
    }
    b.insert(b.end(), text, 'a');
    return b;
}

// The levels are written as they come, without checking their number against groups and columns.
Bytes sdvl_table(std::uint32_t groups, std::uint32_t columns, const std::vector<float>& levels) {
    Bytes b;
    tag(b, "SDVL");
    put_u32(b, 0);
    put_u32(b, 0);
    put_u32(b, groups);
    put_u32(b, columns);
    for (float f : levels) put_u32(b, std::bit_cast<std::uint32_t>(f));
    return b;
}

// Writes a MIDI variable-length number: seven bits a byte, highest group first, with the top bit
// set on all but the last byte. 200 becomes 81 48. Five groups are enough for 32 bits, and the do
// loop makes zero come out as one 00 byte.
SssqWriter& SssqWriter::delta(std::uint32_t ticks) {
    std::uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<std::uint8_t>(ticks & 0x7F);
        ticks >>= 7;
    } while (ticks != 0);
    while (n-- > 0) bytes_.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
    return *this;
}
// The event methods write no time of their own, so the caller puts a delta before each event. The
// channel is merged into the low four bits of the status byte and must be 0 to 15.
SssqWriter& SssqWriter::note_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
    return raw({static_cast<std::uint8_t>(0x90 | channel), key, velocity});
}
// Takes two bytes with no release velocity, where a standard MIDI note off has three.
SssqWriter& SssqWriter::note_off(std::uint8_t channel, std::uint8_t key) { return raw({static_cast<std::uint8_t>(0x80 | channel), key}); }
SssqWriter& SssqWriter::control(std::uint8_t channel, std::uint8_t controller, std::uint8_t value) {
    return raw({static_cast<std::uint8_t>(0xB0 | channel), controller, value});
}
SssqWriter& SssqWriter::program(std::uint8_t channel, std::uint8_t program) {
    return raw({static_cast<std::uint8_t>(0xC0 | channel), program});
}
// One data byte, where standard MIDI uses two.
SssqWriter& SssqWriter::bend(std::uint8_t channel, std::uint8_t bend) { return raw({static_cast<std::uint8_t>(0xE0 | channel), bend}); }
// Three tempo bytes follow whatever `length` says, so a test can declare a wrong length. 500000
// microseconds are stored as 07 A1 20.
SssqWriter& SssqWriter::tempo(std::uint32_t microseconds, std::uint8_t length) {
    return raw({0xFF, 0x51, length, static_cast<std::uint8_t>(microseconds >> 16), static_cast<std::uint8_t>(microseconds >> 8),
                static_cast<std::uint8_t>(microseconds)});
}
// The length is a single byte, so the data can be at most 255 bytes long.
SssqWriter& SssqWriter::meta(std::uint8_t type, const Bytes& data) {
    raw({0xFF, type, static_cast<std::uint8_t>(data.size())});
    return raw(data);
}
SssqWriter& SssqWriter::end() { return raw({0xFF, 0x2F, 0x00}); }
SssqWriter& SssqWriter::raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

// The count is stored less one, so at least one sequence is needed. Positions count from the start
// of the file: a single sequence has its header at 12 and its events at 20.
Bytes ssqt_bank(const std::vector<SsqtSequence>& sequences) {
    Bytes b;
    tag(b, "Ssqt");
    put_u32(b, static_cast<std::uint32_t>(sequences.size() - 1));
    const std::size_t table = b.size();
    b.resize(b.size() + 4 * sequences.size(), 0);
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        set32(b, table + 4 * i, static_cast<std::uint32_t>(b.size()));
        tag(b, "Sssq");
        put_u32(b, sequences[i].resolution);
        b.insert(b.end(), sequences[i].events.begin(), sequences[i].events.end());
    }
    return b;
}

// The samples stand between the 48-byte header and the layer table, so the table's position
// depends on their length. Layers take 16 bytes each.
Bytes engine_bank(const std::vector<EngineBankLayer>& layers, const Bytes& samples) {
    Bytes b;
    tag(b, "ENGN");
    for (int i = 0; i < 3; ++i) put_u32(b, 0);
    put_u32(b, static_cast<std::uint32_t>(samples.size()));
    put_u32(b, 48);
    put_u32(b, static_cast<std::uint32_t>(layers.size()));
    put_u32(b, static_cast<std::uint32_t>(48 + samples.size()));
    put_u32(b, 0);
    put_u32(b, 0);
    put_u32(b, 0xAABBCCDDu);
    put_u32(b, 7);
    b.insert(b.end(), samples.begin(), samples.end());
    for (const EngineBankLayer& l : layers) {
        put_u16(b, l.base_rpm);
        put_u16(b, static_cast<std::uint16_t>(l.low));
        put_u16(b, static_cast<std::uint16_t>(l.high));
        put_u16(b, static_cast<std::uint16_t>(l.volume));
        put_u32(b, l.pitch);
        put_u32(b, l.offset);
    }
    return b;
}

// Writes the parts the caller filled and reports where they landed; an empty part is left out and
// its place keeps its default. The gap of zeros goes before the first part and after each one
// written.
Bytes sound_program(const SoundProgram& p, SoundProgramPlaces* at) {
    Bytes b;
    const auto gap = [&] { b.resize(b.size() + p.gap, 0); };
    const auto put_float = [&](float f) { put_u32(b, std::bit_cast<std::uint32_t>(f)); };
    SoundProgramPlaces places;
    gap();
    if (!p.gains.empty()) {
        Bytes steps = p.afterfire;
        steps.resize(16, 0);
        b.insert(b.end(), steps.begin(), steps.end());
        // The recorded place is that of the gains; the 16 afterfire bytes stand just before it and
        // are written only along with gains.
        places.gains = b.size();
        for (std::size_t i = 0; i < 120; ++i) {
            // The 120 values form five rows of 24. Columns 17 to 23 are always 100, whatever the
            // caller gave there, and values missing elsewhere become 0.
            const std::int16_t v = i % 24 >= 17 ? std::int16_t{100} : i < p.gains.size() ? p.gains[i] : std::int16_t{0};
            put_u16(b, static_cast<std::uint16_t>(v));
        }
        gap();
    }
    if (!p.float_gains.empty()) {
        places.float_gains = b.size();
        for (std::size_t i = 0; i < 80; ++i) put_float(i < p.float_gains.size() ? p.float_gains[i] : 0.0f);
        gap();
    }
    if (!p.mics.empty()) {
        places.mics = b.size();
        for (std::size_t i = 0; i < 18; ++i) put_float(i < p.mics.size() ? p.mics[i] : 0.0f);
        gap();
    }
    if (!p.tuning.empty()) {
        // Nine 40-byte records come before the tuning, so they occupy the 360 bytes below the
        // recorded place. Their first byte alternates between 0 and 1.
        for (int r = 0; r < 9; ++r) {
            const std::size_t at_record = b.size();
            b.resize(at_record + 40, 0);
            b[at_record] = static_cast<std::uint8_t>(r & 1);
            b[at_record + 1] = b[at_record + 2] = b[at_record + 3] = 4;
        }
        places.tuning = b.size();
        Bytes q = p.tuning;
        // Cuts or zero-fills the tuning to exactly 42 bytes.
        q.resize(42, 0);
        b.insert(b.end(), q.begin(), q.end());
        gap();
    }
    if (at) *at = places;
    return b;
}

// Positions count from the start of the section, with the five list positions at bytes 20 to 39.
// If the first list has one emitter with two points, the list is at 40, the emitter at 48 and the
// second list at 48 + 48 + 32 = 128. An empty list still gets a position and a count of 0.
Bytes crss_section(const std::array<std::vector<CrssEmitterRecord>, 5>& lists) {
    Bytes b(40, 0);
    std::memcpy(b.data(), "CRSS", 4);
    for (std::size_t k = 0; k < 5; ++k) {
        const std::size_t list = b.size();
        set32(b, 20 + 4 * k, static_cast<std::uint32_t>(list));
        // Room for the count and all emitter positions is made first, because the emitters are
        // appended right behind it.
        b.resize(list + 4 + 4 * lists[k].size(), 0);
        set32(b, list, static_cast<std::uint32_t>(lists[k].size()));
        for (std::size_t j = 0; j < lists[k].size(); ++j) {
            const CrssEmitterRecord& e = lists[k][j];
            const std::size_t at = b.size();
            set32(b, list + 4 + 4 * j, static_cast<std::uint32_t>(at));
            b.resize(at + 48 + 16 * e.points.size(), 0);
            set32(b, at, static_cast<std::uint32_t>(e.points.size()));
            for (std::size_t c = 0; c < 3; ++c) {
                // `from` and `to` fill three words of a 16-byte slot each; the fourth word stays
                // zero.
                set32(b, at + 16 + 4 * c, std::bit_cast<std::uint32_t>(e.from[c]));
                set32(b, at + 32 + 4 * c, std::bit_cast<std::uint32_t>(e.to[c]));
            }
            for (std::size_t p = 0; p < e.points.size(); ++p)
                for (std::size_t c = 0; c < 4; ++c) set32(b, at + 48 + 16 * p + 4 * c, std::bit_cast<std::uint32_t>(e.points[p][c]));
        }
    }
    return b;
}

} // namespace kelv::test
