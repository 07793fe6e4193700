/*
 * Turns a save body into a stored payload and back, and reads and writes fields at fixed offsets
 * inside a body. On import, open_payload checks the header and returns a restored copy of the body
 * for the field readers; on export, close_payload runs last, since its checksum covers the
 * finished bytes. The writers patch in place and some leave bytes untouched, so they count on a
 * body already sized and zeroed. Nothing is kept between calls.
 */
#include "engine/third_game_saves/ps2_payload.h"

#include "engine/audio/race_playlist.h"
#include "engine/base/bytes.h"
#include "engine/base/compress.h"
#include "engine/base/saturate.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_career/vx_data.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace torv::game::ps2save {

// The torv:: prefix is needed: a plain crc32 here would call this function again without end.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) { return torv::crc32(bytes); }

void wrf(std::vector<std::uint8_t>& out, std::size_t offset, float value) {
    put_le32_at(out, offset, std::bit_cast<std::uint32_t>(value));
}

float rdf(std::span<const std::uint8_t> bytes, std::uint64_t offset) { return ByteView(bytes).f32(offset); }

std::string fixed_str(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::size_t n) {
    std::string out;
    // Comparing i - offset with n avoids offset + n, which could wrap; an offset past the end
    // gives an empty string.
    for (std::uint64_t i = offset; i < bytes.size() && i - offset < n && bytes[i] != 0; ++i)
        out.push_back(static_cast<char>(bytes[i]));
    return out;
}

std::string read_code(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    ByteView(bytes).need(offset, kCodeBytes);
    std::string code = fixed_str(bytes, offset, kCodeBytes);
    // all_of is also true for an empty string, so a field starting with a zero byte reads as no
    // code too.
    if (std::all_of(code.begin(), code.end(), [](char c) { return c == '-'; })) return {};
    return code;
}

void put_dashes(std::vector<std::uint8_t>& out, std::size_t offset) {
    // Fills 30 of the field's 32 bytes; the last two must already be zero for the text to end
    // there.
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(offset), 30, std::uint8_t{'-'});
}

void put_code(std::vector<std::uint8_t>& out, std::size_t offset, const std::string& code) {
    if (code.empty()) return put_dashes(out, offset);
    // Cleared first because put_text adds no terminator; the 31-byte limit then keeps the last
    // byte zero.
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(offset), kCodeBytes, std::uint8_t{0});
    put_text(out, offset, code, kCodeBytes - 1);
}

void put_text(std::vector<std::uint8_t>& out, std::size_t offset, const std::string& text, std::size_t limit) {
    std::memcpy(out.data() + offset, text.data(), std::min(text.size(), limit));
}

std::string label_of(const data::CarDatabase& db, data::TableId table, std::uint64_t id) {
    if (id == 0) return {};
    // The loop does not supply the label, which comes from names(); it only makes a short row
    // ahead of the id's row throw.
    for (const data::Record& row : db.records(table)) {
        if (row.bytes.size() < 8) throw FormatError(kReadPastEnd);
        if (ByteView(row.bytes).u64(0) == id) break;
    }
    return db.names().name(id);
}

std::vector<RankEntry> read_ranking(std::span<const std::uint8_t> bytes, std::uint64_t offset, bool speed,
                                    const data::CarDatabase& db) {
    const ByteView view(bytes);
    std::vector<RankEntry> out;
    for (std::uint64_t p = 0; p < kRankingPlaces; ++p) {
        const std::uint32_t record = view.u32(offset + 4 * p);
        // The first empty place ends the list, so entries behind a gap are dropped; kNoTime counts
        // as empty only in a time ranking.
        if (record == 0 || (!speed && record == kNoTime)) break;
        RankEntry e;
        // A speed record of 1000000 is 10 m/s and becomes 36 km/h; a time record of 83456 becomes
        // 83.456 s.
        e.time = speed ? static_cast<double>(record) * 0.00001 * 3.6 : static_cast<double>(record) / 1000.0;
        view.need(offset + 48 + 16 * p, 16);
        e.text2 = fixed_str(bytes, offset + 48 + 16 * p, 16);
        e.name = label_of(db, data::TableId::car, view.u64(offset + 240 + 8 * p));
        e.value2 = view.u32(offset + 336 + 4 * p);
        e.text3 = read_code(bytes, offset + 384 + kCodeBytes * p);
        e.value = 0;
        out.push_back(std::move(e));
    }
    return out;
}

void write_ranking(std::vector<std::uint8_t>& out, std::size_t offset, const std::vector<RankEntry>* entries,
                   bool speed) {
    for (std::size_t p = 0; p < kRankingPlaces; ++p) {
        if (entries && p < entries->size()) {
            const RankEntry& e = (*entries)[p];
            // Reverses the scaling of read_ranking: 36 km/h gives 1000000 again. The small addend
            // keeps a product just below a whole number, such as 999999.9999999, from losing a
            // unit to floor.
            const std::uint32_t record = speed ? saturate_cast<std::uint32_t>(std::floor(e.time / 3.6 * 100000.0 + 0.000001))
                                               : saturate_round<std::uint32_t>(e.time * 1000.0);
            put_le32_at(out, offset + 4 * p, record);
            put_text(out, offset + 48 + 16 * p, e.text2, 15);
            if (!e.name.empty()) put_le64_at(out, offset + 240 + 8 * p, db::id_hash(e.name));
            put_le32_at(out, offset + 336 + 4 * p, e.value2);
            put_code(out, offset + 384 + kCodeBytes * p, e.text3);
        } else if (!speed) {
            // An empty speed place is not written at all and relies on the vector's zeros, which
            // read_ranking takes as the end.
            put_le32_at(out, offset + 4 * p, kNoTime);
            put_dashes(out, offset + 384 + kCodeBytes * p);
        }
    }
}

std::vector<std::uint8_t> open_payload(std::span<const std::uint8_t> bytes, std::uint16_t version,
                                       const std::string& name) {
    if (bytes.size() < kHeaderBytes) throw FormatError(name + ": too short");
    const ByteView view(bytes);
    const std::uint16_t stored = view.u16(10);
    if (stored != version) throw FormatError(name + ": unsupported version " + std::to_string(stored));
    const std::uint64_t offset = view.u32(0);
    const std::uint64_t length = view.u32(4);
    // Both values are held in 64 bits so the sum cannot wrap: 64 + 4294967280 would be 48 in 32
    // bits and pass.
    if (offset + length > bytes.size()) throw FormatError(name + ": truncated");
    const std::span<const std::uint8_t> body = bytes.subspan(offset, length);
    // Compared before the flip below, because the checksum is taken over the inverted bytes.
    if (crc32(body) != view.u32(12)) throw FormatError(name + ": CRC mismatch");
    std::vector<std::uint8_t> out(body.begin(), body.end());
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(~b);
    return out;
}

std::vector<std::uint8_t> close_payload(std::vector<std::uint8_t> body, std::uint16_t version, std::uint16_t kind) {
    for (std::uint8_t& b : body) b = static_cast<std::uint8_t>(~b);
    // Rounds the body up to a multiple of 64: 100 bytes take 128, or 192 with the header. The
    // padding is not inverted and counts in neither the stored length nor the checksum.
    std::vector<std::uint8_t> out(kHeaderBytes + (body.size() + 63) / 64 * 64, 0);
    put_le32_at(out, 0, kHeaderBytes);
    put_le32_at(out, 4, static_cast<std::uint32_t>(body.size()));
    put_le16_at(out, 8, kind);
    put_le16_at(out, 10, version);
    put_le32_at(out, 12, crc32(body));
    std::memcpy(out.data() + 16, "Base", 4);
    std::copy(body.begin(), body.end(), out.begin() + kHeaderBytes);
    return out;
}

void put_new_music_list(std::vector<std::uint8_t>& options, const VxData& data, std::uint16_t seed) {
    std::vector<std::uint64_t> songs;
    for (std::size_t i = 0; i < data.race_tracks.size() && i < kMusicSongs; ++i)
        songs.push_back(db::id_hash(data.race_tracks[i]));
    const race::RacePlaylist list = race::RacePlaylist::with_songs(songs, seed, kMusicSongs);
    put_le32_at(options, 552, static_cast<std::uint32_t>(list.songs.size()));
    put_le16_at(options, 556, list.position);
    options[558] = list.shuffle ? 1 : 0;
    options[559] = list.none_enabled ? 1 : 0;
    put_le16_at(options, 560, list.seed);
    for (std::size_t i = 0; i < kMusicSongs; ++i) {
        const std::size_t at = 568 + 16 * i;
        std::fill_n(options.begin() + static_cast<std::ptrdiff_t>(at), 16, std::uint8_t{0});
        // Set for unused slots too, which are otherwise left all zero.
        options[at + 9] = 1;
        if (i >= list.songs.size()) continue;
        const race::RacePlaylist::Song& song = list.songs[i];
        put_le64_at(options, at, song.id);
        options[at + 8] = song.played ? 1 : 0;
        put_le16_at(options, at + 10, static_cast<std::uint16_t>(song.order));
    }
}

} // namespace torv::game::ps2save
