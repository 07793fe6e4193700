/*
 * Builds, checks and reads the fixed-size Forelap block. A write starts from a base, either the
 * state's stored payload or a fresh default one, lays the name and licence tables over it and
 * finishes with the header. A read checks the block first, then stores it whole beside the decoded
 * fields, which is how uninterpreted bytes reach the next write. The header's CRC covers
 * everything from byte 16, so `put_header` has to follow the last change to the body.
 */
#include "game/save/forelap_payload.h"

#include "engine/base/bytes.h"
#include "game/save/scrambler.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kelv::save {
namespace {

// The negative length as two's complement: 124,832 - 16 = 124,816, stored as 0xFFFE1870.
constexpr std::uint32_t kLengthWord = static_cast<std::uint32_t>(-static_cast<std::int32_t>(kForelapPayloadSize - 16));
constexpr std::size_t kNameAt = 32;
constexpr std::size_t kNameSize = 16;
constexpr std::size_t kLicencesAt = 48;
constexpr std::uint32_t kEmptyTime = 359999999u;

constexpr std::uint8_t kDefaultKeys[80] = {
    0x01, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x01, 0xFF, 0xFF, 0x07, 0x06, 0x04, 0x05, 0x08, 0x09, 0x02,
    0x03, 0xFF, 0x0B, 0x0A, 0xFF, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x02, 0x06, 0x08, 0x0A, 0x07,
    0x02, 0x03, 0x01, 0x00, 0x01, 0x00, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x06, 0xFF, 0xFF,
    0x08, 0x09, 0x02, 0x03, 0x02, 0x03, 0x0A, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x02,
    0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x06, 0xFF, 0xFF, 0x08, 0x09, 0xFF, 0x0B, 0x02, 0x03, 0x0A, 0xFF};

// At most `room` bytes of the text; the caller's field is zero already.
void put_text(std::vector<std::uint8_t>& b, std::size_t at, std::string_view text, std::size_t room) {
    // No terminator is written; a text that fills `room` ends only where the next byte happens to
    // be zero.
    const std::size_t n = std::min(text.size(), room);
    std::memcpy(b.data() + at, text.data(), n);
}

// Ten blank entries of `entry` bytes from table + 16: the empty time, and the empty name at
// `name_at` of each entry.
void blank_ranking(std::vector<std::uint8_t>& b, std::size_t table, std::size_t entry, std::size_t name_at) {
    // The 16 bytes at `table` are left alone. With 72-byte entries, entry 2 starts at table + 16 +
    // 144 = table + 160.
    for (std::size_t k = 0; k < 10; ++k) {
        const std::size_t e = table + 16 + entry * k;
        torv::put_le32_at(b, e, kEmptyTime);
        put_text(b, e + name_at, "--------", 8);
    }
}

void put_header(std::vector<std::uint8_t>& b) {
    torv::put_le32_at(b, 0, kForelapMagic);
    torv::put_le32_at(b, 4, kLengthWord);
    torv::put_le32_at(b, 12, 0);
    torv::put_le32_at(b, 8, crc32(std::span(b).subspan(16)));
}

} // namespace

std::vector<std::uint8_t> new_forelap_payload() {
    std::vector<std::uint8_t> b(kForelapPayloadSize, 0);
    // The 48 tables are 736 bytes apart, which makes up the 35,328 bytes of the licence block. The
    // last name written ends at 35,348, short of the block's end at 35,376.
    for (std::size_t i = 0; i < 48; ++i) blank_ranking(b, 64 + 736 * i, 72, 20);
    // These tables overlap their neighbours' first bytes; the written bytes never meet.
    for (std::size_t i = 0; i < 64; ++i) blank_ranking(b, 35376 + 1360 * i, 136, 88);
    torv::put_le32_at(b, 122400, 1720);
    for (const std::size_t at : {122416, 122420, 122424, 122432, 122436, 122444}) torv::put_le32_at(b, at, 1);
    torv::put_le32_at(b, 122440, 0x3F666666u); // 0.9
    torv::put_le32_at(b, 122452, 2);
    torv::put_le32_at(b, 122484, 2);
    for (const std::size_t at : {122456, 122460, 122464, 122468, 122472, 122496, 122512}) torv::put_le32_at(b, at, 1);
    torv::put_le32_at(b, 122516, 1200);
    b[122574] = 1;
    b[122575] = 1;
    torv::put_le32_at(b, 122576, 3171);
    for (std::size_t k = 0; k < 64; ++k) b[122592 + 16 * k + 1] = 1;
    // Each copy is 80 bytes long and stops right where its following word goes: 124,128 + 80 =
    // 124,208 and 124,212 + 80 = 124,292.
    for (const std::size_t at : {124128, 124212}) std::copy(std::begin(kDefaultKeys), std::end(kDefaultKeys), b.begin() + at);
    torv::put_le32_at(b, 124208, 0x01010203u);
    torv::put_le32_at(b, 124292, 0x01010203u);
    put_text(b, 124304, "machine01", 32);
    for (const std::size_t at : {124436, 124440, 124444, 124560, 124660}) torv::put_le32_at(b, at, 1);
    torv::put_le32_at(b, 124512, 2);
    torv::put_le32_at(b, 124524, 6);
    put_text(b, 124528, "default setting", 32);
    const std::pair<std::size_t, std::string_view> network[] = {
        {124564, "192.168.0.2"},   {124596, "255.255.255.0"}, {124628, "192.168.0.1"},
        {124664, "192.168.0.100"}, {124696, "192.168.0.101"}, {124732, "192.168.0.200"}};
    for (const auto& [at, text] : network) put_text(b, at, text, 32);
    put_header(b);
    return b;
}

std::vector<std::uint8_t> write_forelap(const menu::GameState& state) {
    // The exact size is tested as well because `valid_forelap` accepts longer input, while the
    // result must have the fixed size and its CRC runs to the end of the vector.
    std::vector<std::uint8_t> b = state.payload.size() == kForelapPayloadSize && valid_forelap(state.payload)
                                      ? state.payload
                                      : new_forelap_payload();
    torv::put_le32_at(b, 16, 0);
    // `put_text` does not clear its field. Without this, writing "AB" over "LONGNAME" would leave
    // "ABNGNAME".
    std::fill_n(b.begin() + kNameAt, kNameSize, std::uint8_t{0});
    put_text(b, kNameAt, state.username, kNameSize - 1);
    // A block of another length would either leave part of the old tables in place or run into the
    // settings behind them.
    if (state.forelap_licences.size() == kForelapLicencesSize)
        std::copy(state.forelap_licences.begin(), state.forelap_licences.end(), b.begin() + kLicencesAt);
    put_header(b);
    return b;
}

bool valid_forelap(std::span<const std::uint8_t> bytes) {
    // The size comes first since the reads and the subspan below need that many bytes. Bytes past
    // the fixed size are ignored, also by the CRC.
    if (bytes.size() < kForelapPayloadSize) return false;
    const torv::ByteView view(bytes);
    return view.u32(0) == kForelapMagic && view.u32(4) == kLengthWord &&
           view.u32(8) == crc32(bytes.subspan(16, kForelapPayloadSize - 16));
}

bool read_forelap(std::span<const std::uint8_t> bytes, menu::GameState& state) {
    if (!valid_forelap(bytes)) return false;
    const auto payload = bytes.first(kForelapPayloadSize);
    // Kept whole so that `write_forelap` can use it as the base for the parts that are not decoded
    // here.
    state.payload.assign(payload.begin(), payload.end());
    state.username = torv::ByteView(payload).text(kNameAt, kNameSize);
    const auto licences = payload.subspan(kLicencesAt, kForelapLicencesSize);
    state.forelap_licences.assign(licences.begin(), licences.end());
    return true;
}

} // namespace kelv::save
