#pragma once

// Sound files built in code for the audio tests: ADS streams, 16-bit WAV files, and the
// third game's music banks (MSEQ index, SEQG sequence bank, INST instrument bank).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

using Bytes = std::vector<std::uint8_t>;

// An ADS file: the 40-byte header, then body. data_size is the declared body size
// (the body's own size when negative).
Bytes ads_file(std::uint32_t codec, std::uint32_t rate, std::uint32_t channels, std::uint32_t interleave,
               const Bytes& body, std::int64_t data_size = -1);

// An ADPCM body of `blocks` blocks for `channels` channels at `interleave` bytes: frames of all
// five prediction filters (every channel's chunk opens on filters 1-4, so the decoded values
// depend on each channel's own history), shifts 8-12 (rarely clamped) and nibbles from the seed.
Bytes adpcm_body(std::uint32_t channels, std::uint32_t interleave, std::uint32_t blocks, std::uint32_t seed);

// A canonical PCM WAV file of 16-bit samples (interleaved). smpl_loop adds a sampler chunk
// with one loop [start, end] (end inclusive) when start <= end.
Bytes wav_file(std::uint32_t rate, std::uint16_t channels, const std::vector<std::int16_t>& samples,
               std::int64_t loop_start = -1, std::int64_t loop_end = -1);

struct MusicIndexRecord {
    std::string name, text2, recording, text4;
    std::uint32_t number = 0;
};
// An MSEQ index with the records in groups (one vector per group).
Bytes mseq_index(const std::vector<std::vector<MusicIndexRecord>>& groups);

// A stream's marker block: the rate, the loop length and up to 32 lists of marks.
struct MarkerBlock {
    std::uint32_t rate = 48000;
    std::uint32_t loop_length = 0;
    std::vector<std::vector<std::uint32_t>> lists;
};
// The 268-byte block with its lists after it, list positions counted from `base` given the
// block's own file offset `at`.
Bytes marker_block(const MarkerBlock& block, std::uint32_t at, std::uint32_t base);
// A ".adm" marker file: "BMRK", then the block at 4 with positions from the file start.
Bytes marker_file(const MarkerBlock& block);
// A hostile MSEQ index: `groups` groups that all list one table of `records` records, whose
// four texts all name one text of `text` bytes (no zero byte) at the end of the file. With the
// defaults, 22,036 bytes standing for 65,536 entries of 4 KiB of text each.
Bytes mseq_shared_text_index(std::uint32_t groups = 64, std::uint32_t records = 1024, std::uint32_t text = 1024);

// A record of the fourth game's music or stream index ("ads.inf"); text5 only in version 2.
// With `markers` (a version 1 index) the block goes after the texts and its offset becomes
// the record's number.
struct StreamIndexRecord {
    std::string name, text2, text3, text4, text5;
    std::uint32_t number = 0;
    std::optional<MarkerBlock> markers;
};
// A music index with the magic ("MADS" or "MSEQ"), version (1: 20-byte records, 2: 24) and
// groups (one vector per group number).
Bytes stream_index(const std::string& magic, std::uint32_t version,
                   const std::vector<std::vector<StreamIndexRecord>>& groups);

// A piece of the third game's streamed-music index ("MADS", 17 fixed groups; the record's last
// word is the offset of its marker block, 0 without markers).
struct MadsRecord {
    std::string label, file, title, artist;
    std::optional<MarkerBlock> markers;
};
// The header with up to 17 groups, the records, the texts, then each marker block with its
// tracks after it, track offsets counted from the block.
Bytes mads_index(const std::vector<std::vector<MadsRecord>>& groups);
// Hostile ones: the first `groups` groups all list one table of `records` records.
// Shared text: every text of every record names one text of `text` bytes (no zero byte) at
// the end of the file. Shared markers: every record names one marker block whose 32 tracks
// all name one track of `markers` markers.
Bytes mads_shared_text_index(std::uint32_t groups, std::uint32_t records, std::uint32_t text);
Bytes mads_shared_marker_index(std::uint32_t groups, std::uint32_t records, std::uint32_t markers);

struct SeqRecord {
    std::uint32_t volume = 0x4000;
    std::uint32_t tempo = 500000;
    std::vector<Bytes> tracks; // up to 16 tracks of raw event bytes
};
// An SEQG bank; the tracks are laid out after the records.
Bytes seqg_bank(const std::vector<SeqRecord>& sequences);
// A hostile SEQG bank of 8 MB: two sequences whose 16 tracks all point at one track of
// kSeqTrackMaxEvents no-op events (each waiting one tick) and its end.
Bytes seqg_shared_track_bank();

// An INST bank with one region over `sample` (all keys) and one program using it.
Bytes inst_bank_one_region(const Bytes& sample);

// An INST bank of the regions (no programs) over `samples`; `address` counts 8-byte units.
struct InstRegionRecord {
    std::uint32_t address = 0;
    std::int16_t volume = 0x4000;
    std::uint16_t root = 60 * 256;
    std::uint8_t priority = 0, pan = 64, flags = 0, key_low = 60, key_high = 60;
    std::uint16_t adsr1 = 0x000F, adsr2 = 0x0003;
};
Bytes inst_bank(const std::vector<InstRegionRecord>& regions, const Bytes& samples);

// The fourth game's instrument bank (INST with the SShd layout). Tables are laid out from 160
// in the order programs, effect programs, velocity curve, effect sequences; an empty table
// list (or no curve) writes position -1. The sample data follows the header limit.
struct ShdTone {
    std::uint8_t low = 0, high = 127, center = 60;
    std::int8_t fine = 0;
    std::uint8_t flags = 0;
    std::uint32_t address = 0; // 24 bits, in address units
    std::uint16_t adsr1 = 0x00FF, adsr2 = 0x1FC0;
    std::uint8_t volume = 127, pan = 64, bend = 2, lfo = 0;
};
struct ShdProgram {
    std::uint8_t layout = 0; // 0xFF by key; else bit 7 layered and bits 0-6 tones - 1
    std::uint8_t volume = 127, kept2 = 0, kept5 = 0, bend = 2, first_key = 0, last_key = 127;
    std::vector<ShdTone> tones; // written as given
};
// The layout byte a program of `tones` tones has.
std::uint8_t first_match_layout(std::size_t tones);
std::uint8_t layered_layout(std::size_t tones);
struct ShdBank {
    std::vector<std::optional<ShdProgram>> programs;
    std::vector<std::optional<ShdProgram>> effect_programs;
    // Each effect's sequences as event bytes (none: the entry 0xFFFF).
    std::vector<std::optional<std::vector<Bytes>>> effects;
    std::optional<std::array<std::uint8_t, 128>> velocity;
    bool unit8 = false;  // 8-byte sample addresses (the word at 156 not 0)
    Bytes samples;
    std::uint32_t pad = 0; // zero bytes between the tables and the header limit
};
// Where the writer put things: table positions (counted from 32, -1 for none), the header
// limit, and each effect sequence's start in the header bytes.
struct ShdPlaces {
    std::int32_t programs = -1, effect_programs = -1, velocity = -1, effects = -1;
    std::uint32_t header_limit = 0;
    std::vector<std::vector<std::uint32_t>> sequence_starts;
};
Bytes shd_bank(const ShdBank& bank, ShdPlaces* places = nullptr);

// The effect index ("VXSE"): entries with the name's offset and the four value bytes.
struct VxseEntry {
    std::string name;
    std::uint8_t second = 0, first = 0, kind = 0, bank = 0;
};
Bytes vxse_index(const std::vector<VxseEntry>& entries);
// The third game's entry: the four bytes of the packed word bank << 24 | first << 12 | last.
VxseEntry vxse_packed(const std::string& name, std::uint8_t bank, std::uint16_t first, std::uint16_t last);
// A hostile effect index: `entries` entries that all name one text of `text` bytes (no zero
// byte) at the end of the file.
Bytes vxse_shared_text_index(std::uint32_t entries, std::uint32_t text);

// The volume table ("SDVL"): groups x columns floats in file order.
Bytes sdvl_table(std::uint32_t groups, std::uint32_t columns, const std::vector<float>& levels);

// Music sequence events ("Sssq"): each call appends an event or a delta time, as written.
class SssqWriter {
public:
    SssqWriter& delta(std::uint32_t ticks); // a variable-length number
    SssqWriter& note_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity);
    SssqWriter& note_off(std::uint8_t channel, std::uint8_t key);
    SssqWriter& control(std::uint8_t channel, std::uint8_t controller, std::uint8_t value);
    SssqWriter& program(std::uint8_t channel, std::uint8_t program);
    SssqWriter& bend(std::uint8_t channel, std::uint8_t bend);
    SssqWriter& tempo(std::uint32_t microseconds, std::uint8_t length = 3);
    SssqWriter& meta(std::uint8_t type, const Bytes& data);
    SssqWriter& end();
    SssqWriter& raw(const Bytes& bytes);
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};
// A sequence bank ("Ssqt"): each sequence's "Sssq" header, resolution and events, in order.
struct SsqtSequence {
    std::uint32_t resolution = 480;
    Bytes events;
};
Bytes ssqt_bank(const std::vector<SsqtSequence>& sequences);

// An ENGN engine bank: the 48-byte header (bank words 0xAABBCCDD and 7), the sample data
// at 48, then the layer table.
struct EngineBankLayer {
    std::uint16_t base_rpm = 1000;
    std::int16_t low = 0, high = 0;
    std::int16_t volume = 0x4000;
    std::uint32_t pitch = 4096;
    std::uint32_t offset = 0;
};
Bytes engine_bank(const std::vector<EngineBankLayer>& layers, const Bytes& samples);

// A program image holding the race sound's tables, each block after `gap` zero bytes, in
// this order: the 16 afterfire bytes and 120 integer gains (entries 17..23 of each row are
// the seven 100s that mark the table), the 80 float gains, the 18 microphone floats, nine
// 40-byte records and the 42 tuning bytes. An empty list leaves its block out (the
// afterfire bytes are then zero). `at` gets the offset of each block written.
struct SoundProgram {
    std::vector<std::uint8_t> afterfire;
    std::vector<std::int16_t> gains;
    std::vector<float> float_gains;
    std::vector<float> mics;
    std::vector<std::uint8_t> tuning;
    std::size_t gap = 64;
};
struct SoundProgramPlaces {
    std::size_t gains = 0, float_gains = 0, mics = 0, tuning = 0;
};
Bytes sound_program(const SoundProgram& program, SoundProgramPlaces* at = nullptr);

// A CRSS course sound section: five lists (by kind) of emitters, each with its two end
// points and its sound points (x, y, z, level).
struct CrssEmitterRecord {
    std::array<float, 3> from{}, to{};
    std::vector<std::array<float, 4>> points;
};
Bytes crss_section(const std::array<std::vector<CrssEmitterRecord>, 5>& lists);

// Music file tags.
struct Id3Frame {
    std::string id; // 3 characters for version 2, else 4
    Bytes body;
};
// An ID3v2 tag of the version (2, 3 or 4) with the frames; `padding` zero bytes follow them.
// declared_size (when not negative) replaces the body size written in the header.
Bytes id3v2_tag(int version, const std::vector<Id3Frame>& frames, std::uint8_t flags = 0, std::size_t padding = 0,
                std::int64_t declared_size = -1);
// A text frame body: the encoding byte, then the bytes as given.
Bytes id3_text_body(std::uint8_t encoding, const Bytes& text);
Bytes id3_text_body(std::uint8_t encoding, const std::string& text);
// The 128-byte ID3v1 tag.
Bytes id3v1_tag(const std::string& title, const std::string& artist);
// A Vorbis comment block body (vendor, then "KEY=value" comments).
Bytes vorbis_comments(const std::string& vendor, const std::vector<std::string>& comments);
// "fLaC", a STREAMINFO block and the given (type, body) blocks; the last is marked last.
Bytes flac_metadata(const std::vector<std::pair<int, Bytes>>& blocks);
// One Ogg page (CRC left zero) carrying the lacing values and data as given.
Bytes ogg_page(std::uint32_t serial, std::uint32_t sequence, const std::vector<std::uint8_t>& lacing, const Bytes& data);
// A RIFF chunk (padded to an even size) and a RIFF INFO list body of (id, text) entries.
Bytes riff_chunk(const std::string& id, const Bytes& body);
Bytes info_list(const std::vector<std::pair<std::string, std::string>>& entries);
// A WAV file with the chunks inserted before its data chunk (RIFF size fixed up).
Bytes wav_with_chunks(std::uint32_t rate, std::uint16_t channels, const std::vector<std::int16_t>& samples,
                      const std::vector<Bytes>& chunks);

} // namespace kelv::test
