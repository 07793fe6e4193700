/*
 * Reads and writes recorded races: a small container header around an enciphered body, which holds
 * a fixed race header, its entries and one or more control streams. Parsing checks the container,
 * deciphers the body, copies fields from fixed offsets and passes the rest to read_stream; encode
 * runs the same path backwards. The cipher needs two tables from the program and one pattern byte
 * that the tables do not contain. That byte is found by trial on the first successful decipher and
 * remembered for the process, so encode yields nothing for a program's tables until a body has
 * been deciphered with them.
 */
#include "game/race/flow/demonstration.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "game/save/scrambler.h"
#include "game/program/program.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace kelv::replay {
namespace {

namespace ee = torv::ee;
using Bytes = std::vector<std::uint8_t>;

// Offsets within a recorder state. The car block ends at 84 + 4256 = 4340, where the extra block
// begins, and that ends at 5364, so kRecorderState may not be smaller.
constexpr std::size_t kStateCar = 84;
constexpr std::size_t kStateCarBytes = 4256;
constexpr std::size_t kStateExtra = 4340;
constexpr std::size_t kStateExtraBytes = 1024;
constexpr std::size_t kKindBytes = 64;
constexpr std::size_t kEntryCountAt = 2392;
constexpr std::size_t kTailAt = 6816;

// Guards g_patterns, which pairs a set of tables with the pattern byte found for it and is shared
// by all threads.
std::mutex g_patterns_mutex;
std::vector<std::pair<CipherTables, std::uint8_t>> g_patterns;

// The search runs without the lock, so two threads may find the same pattern; looking again under
// the lock keeps one entry per set of tables.
void learn(const CipherTables& tables, std::uint8_t pattern) {
    const std::lock_guard lock(g_patterns_mutex);
    for (const auto& [t, p] : g_patterns)
        if (t == tables) return;
    g_patterns.emplace_back(tables, pattern);
}

// Folds the three low bytes of the state into one key byte: 0x12345678 gives 0x78 ^ 0x56 ^ 0x34 =
// 0x1A. The top byte takes no part.
std::uint8_t mix(std::uint32_t s) { return static_cast<std::uint8_t>(s ^ (s >> 8) ^ (s >> 16)); }

// The state's bits are read as a float, multiplied by the word the cipher byte selects and divided
// by a float built from the pattern and three table bytes, the state's lowest byte choosing the
// highest of them. The result's bits are the next state, so the arithmetic must stay in the ee
// types: one differently rounded bit would carry on into later key bytes.
std::uint32_t next_state(std::uint32_t s, std::uint8_t cipher, const CipherTables& t, std::uint32_t top) {
    const std::uint32_t divisor = top | std::uint32_t{t.bytes[s & 0xFF]} << 16 |
                                  std::uint32_t{t.bytes[(s >> 8) & 0xFF]} << 8 | t.bytes[(s >> 16) & 0xFF];
    return ee::div(ee::mul(ee::F(t.words[cipher]), ee::F(s)), ee::F(divisor)).bits;
}


std::optional<Demonstration> fail(std::string* why, const char* reason) {
    if (why) *why = reason;
    return std::nullopt;
}

// The reader's bases come from the program, while encode_stream uses kDeltaBases. An encoded
// stream reads back unchanged only where the two agree.
std::array<std::int32_t, 8> delta_bases(const sim::Program& program) {
    std::array<std::int32_t, 8> bases{};
    for (std::uint32_t c = 0; c < 8; ++c) bases[c] = static_cast<std::int32_t>(program.u32(kDeltaBasesAt + 4 * c));
    return bases;
}

} // namespace

std::optional<RecorderState> recorder_state(const ControlStream& stream) {
    // One size test covers the fixed reads below. The car and extra spans view the stream's own
    // vector, so they end with it or when it is resized.
    if (stream.recorder_state.size() < kRecorderState) return std::nullopt;
    const torv::ByteView v(stream.recorder_state);
    RecorderState r;
    r.first_mark = v.u8(2);
    r.second_mark = v.u8(3);
    r.first_word = v.u32(4);
    r.second_word = v.u32(12);
    r.car = std::span(stream.recorder_state).subspan(kStateCar, kStateCarBytes);
    r.extra = std::span(stream.recorder_state).subspan(kStateExtra, kStateExtraBytes);
    return r;
}

std::optional<CipherTables> cipher_tables(const sim::Program& program) {
    // The table addresses hold only for the full game's program, so others give nothing and the
    // callers stop there.
    if (!program.full_game) return std::nullopt;
    CipherTables t;
    for (std::uint32_t i = 0; i < 256; ++i) t.words[i] = program.u32(kCipherWords + 4 * i);
    for (std::uint32_t i = 0; i < 256; ++i) t.bytes[i] = program.b(kCipherBytes + i);
    return t;
}

std::optional<std::uint8_t> cipher_pattern(const CipherTables& tables) {
    const std::lock_guard lock(g_patterns_mutex);
    for (const auto& [t, p] : g_patterns)
        if (t == tables) return p;
    return std::nullopt;
}

// The top byte repeats the first plain byte and the low 24 bits are the CRC's: a body starting
// with 0x2C whose CRC is 0xAABBCCDD gives 0x2CBBCCDD. The same word serves as key and as checksum.
std::uint32_t check_word(std::span<const std::uint8_t> plain) {
    if (plain.empty()) return 0;
    return std::uint32_t{plain[0]} << 24 | (save::crc32(plain) & 0xFFFFFFu);
}

// The key is an output, derived from the plain text; its low 24 bits under the pattern byte start
// the state. The state then advances on the cipher byte just made, which is the byte decipher_body
// has at the same point.
std::vector<std::uint8_t> encipher_body(std::span<const std::uint8_t> plain, std::uint32_t& key,
                                        const CipherTables& tables, std::uint8_t pattern) {
    key = check_word(plain);
    const std::uint32_t top = std::uint32_t{pattern} << 24;
    std::uint32_t s = top | (key & 0xFFFFFFu);
    Bytes out(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        out[i] = plain[i] ^ mix(s);
        s = next_state(s, out[i], tables, top);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decipher_body(std::span<const std::uint8_t> body, std::uint32_t key,
                                                       const CipherTables& tables, std::uint8_t pattern) {
    const std::uint32_t top = std::uint32_t{pattern} << 24;
    std::uint32_t s = top | (key & 0xFFFFFFu);
    Bytes out(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        out[i] = body[i] ^ mix(s);
        s = next_state(s, body[i], tables, top);
    }
    // A wrong key or pattern shows only here, after the whole body is done. An empty body has
    // nothing to check and passes with any key.
    if (!out.empty() && check_word(out) != key) return std::nullopt;
    return out;
}

std::vector<std::uint8_t> encipher_body(std::span<const std::uint8_t> plain, std::uint32_t& key,
                                        const sim::Program& program) {
    // Without tables or a known pattern the result is empty and the key 0, the same as for an
    // empty plain text, so callers that must tell them apart test cipher_pattern first.
    key = 0;
    const auto tables = cipher_tables(program);
    if (!tables) return {};
    const auto pattern = cipher_pattern(*tables);
    if (!pattern) return {};
    return encipher_body(plain, key, *tables, *pattern);
}

std::optional<std::vector<std::uint8_t>> decipher_body(std::span<const std::uint8_t> body, std::uint32_t key,
                                                       const sim::Program& program) {
    const auto tables = cipher_tables(program);
    if (!tables) return std::nullopt;
    // Once a pattern is known for these tables it is the only one tried, and a failure does not
    // start a new search.
    if (const auto pattern = cipher_pattern(*tables)) return decipher_body(body, key, *tables, *pattern);
    // An empty body would pass with the first pattern tried, so it returns before a meaningless
    // one can be learned.
    if (body.empty()) return Bytes{};
    for (std::uint32_t p = 0; p < 256; ++p) {
        // The first plain byte is the key's top byte: a cheap test before the whole body.
        const std::uint32_t s = p << 24 | (key & 0xFFFFFFu);
        if ((body[0] ^ mix(s)) != key >> 24) continue;
        // The checksum over the whole body decides whether p is right; the pattern that passes is
        // kept for later calls and for encode.
        if (auto plain = decipher_body(body, key, *tables, static_cast<std::uint8_t>(p))) {
            learn(*tables, static_cast<std::uint8_t>(p));
            return plain;
        }
    }
    return std::nullopt;
}

std::optional<SerializeBody> serialize_body(std::span<const std::uint8_t> bytes, std::string* why,
                                            const char* version_error) {
    auto refuse = [&](const char* reason) -> std::optional<SerializeBody> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (bytes.size() < kContainerHeader) return refuse("too small");
    const torv::ByteView file(bytes);
    const std::uint64_t header_size = file.u32(0);
    const std::uint64_t body_size = file.u32(4);
    // The header must reach past the check word at bytes 12 to 15. Testing it against the file
    // first keeps the subtraction from wrapping: in a 100-byte file a header of 32 leaves at most
    // 68 for the body. Bytes after the body are allowed.
    if (header_size <= 15 || header_size > bytes.size() || body_size > bytes.size() - header_size)
        return refuse("bad Serialize header");
    if (file.u16(10) != 4) return refuse(version_error);
    return SerializeBody{bytes.subspan(header_size, body_size), file.u32(12)};
}

std::optional<Demonstration> Demonstration::parse(std::span<const std::uint8_t> bytes, const sim::Program& program,
                                                  std::string* why) {
    const auto container = serialize_body(bytes, why, "not the Serialize layout of version 4");
    if (!container) return std::nullopt;
    if (!program.full_game) return fail(why, "the cipher's tables need the mapped program");
    const std::uint32_t key = container->check;
    const auto plain = decipher_body(container->body, key, program);
    if (!plain) return fail(why, "the body does not decipher to its key");
    const Bytes& body = *plain;
    // This size test stands in for bounds checks on the fixed offsets read below, up to the
    // recorder count.
    if (body.size() < kRecordersAt || !torv::has_magic(std::span(body).subspan(4), "VX4M"))
        return fail(why, "not a race header (VX4M)");

    const torv::ByteView v(body);
    Demonstration d;
    d.key = key;
    d.version = v.u32(8);
    d.mode = v.u32(12);
    const auto* kind = reinterpret_cast<const char*>(body.data() + 16);
    // The search stops at 64 bytes, so a kind without a terminating zero is still bounded.
    d.kind.assign(kind, std::find(kind, kind + kKindBytes, '\0'));
    // The raw header is kept whole because encode starts from it, which carries bytes that no
    // field describes through a round trip.
    d.header.assign(body.begin(), body.begin() + kRaceHeader);
    std::copy_n(body.begin() + kRaceAt, d.race.size(), d.race.begin());
    d.event_key = v.u64(176);
    d.course_key = v.u64(184);
    d.run_ms = v.i32(192);
    d.best_lap_ms = v.i32(196);
    const std::uint32_t count = v.u32(kEntryCountAt);
    // Checked before the loop, since the entries sit in a table of fixed room inside the header.
    if (count > kMaxEntries) return fail(why, "bad entry count");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = kEntriesAt + kEntryBytes * i;
        DemoEntry e;
        std::copy_n(body.begin() + at, sim::Equipment::kSheetSize, e.equipment.bytes.begin());
        std::copy_n(body.begin() + at + 376, e.block.size(), e.block.begin());
        e.lead_word = v.u32(at + 408);
        e.grid = v.i32(at + 412);
        e.computer = v.u8(at + 416);
        e.tail_byte = v.u8(at + 417);
        std::copy_n(body.begin() + at + 418, e.aids.size(), e.aids.begin());
        e.kind_byte = v.u8(at + 421);
        d.entries.push_back(e);
    }
    d.tail_word = v.u32(kTailAt);

    const auto bases = delta_bases(program);
    const std::uint32_t recorders = v.u32(kRaceHeader);
    d.controls = recorders;
    const std::span<const std::uint8_t> all(body);
    // A count of 0 still means one stream, stored bare without a recorder state. `controls` keeps
    // the 0, so it can differ from the size of `recorders`.
    if (recorders == 0) {
        auto s = read_stream(all.subspan(kRecordersAt), bases);
        if (!s) return fail(why, "bad control stream");
        d.recorders.push_back(std::move(*s));
        return d;
    }
    std::uint64_t at = kRecordersAt;
    for (std::uint32_t r = 0; r < recorders; ++r) {
        // `used` is rounded up to 4 and can carry `at` past the end, so that is tested before the
        // subtraction, which would otherwise wrap. The test also stops an overlarge recorder
        // count, as each round consumes at least a full state.
        if (at > body.size() || body.size() - at < kRecorderState) return fail(why, "a recorder past the body's end");
        std::uint64_t used = 0;
        auto s = read_stream(all.subspan(at + kRecorderState), bases, &used);
        if (!s) return fail(why, "bad control stream");
        s->recorder_state.assign(body.begin() + static_cast<std::ptrdiff_t>(at),
                                 body.begin() + static_cast<std::ptrdiff_t>(at + kRecorderState));
        d.recorders.push_back(std::move(*s));
        at += kRecorderState + used;
    }
    return d;
}

std::vector<std::uint8_t> Demonstration::encode(const sim::Program& program) const {
    const auto tables = cipher_tables(program);
    if (!tables) return {};
    const auto pattern = cipher_pattern(*tables);
    if (!pattern) return {};

    // The kept header is the base and the named fields are written over it. One that is missing or
    // short is filled out with zeros, so a demonstration built by hand encodes too.
    Bytes body(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(std::min(header.size(), kRaceHeader)));
    body.resize(kRaceHeader, 0);
    std::memcpy(body.data() + 4, "VX4M", 4);
    torv::put_le32_at(body, 8, version == 0 ? kVersion : version);
    torv::put_le32_at(body, 12, mode);
    // Cleared first so that a shorter kind leaves nothing of the old one behind. The copy stops at
    // 63 characters to keep a terminating zero.
    std::fill_n(body.begin() + 16, kKindBytes, std::uint8_t{0});
    std::copy_n(kind.begin(), std::min(kind.size(), kKindBytes - 1), body.begin() + 16);
    std::copy(race.begin(), race.end(), body.begin() + kRaceAt);
    torv::put_le64_at(body, 176, event_key);
    torv::put_le64_at(body, 184, course_key);
    torv::put_le32_at(body, 192, static_cast<std::uint32_t>(run_ms));
    torv::put_le32_at(body, 196, static_cast<std::uint32_t>(best_lap_ms));
    // Entries beyond kMaxEntries are dropped, because parse refuses a larger count.
    const std::size_t count = std::min(entries.size(), kMaxEntries);
    torv::put_le32_at(body, kEntryCountAt, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const DemoEntry& e = entries[i];
        const std::size_t at = kEntriesAt + kEntryBytes * i;
        std::copy_n(e.equipment.bytes.begin(), sim::Equipment::kSheetSize, body.begin() + at);
        std::copy(e.block.begin(), e.block.end(), body.begin() + at + 376);
        torv::put_le32_at(body, at + 408, e.lead_word);
        torv::put_le32_at(body, at + 412, static_cast<std::uint32_t>(e.grid));
        body[at + 416] = e.computer;
        body[at + 417] = e.tail_byte;
        std::copy(e.aids.begin(), e.aids.end(), body.begin() + at + 418);
        body[at + 421] = e.kind_byte;
    }

    // The first recorder decides the form for the whole body. With a state, the count is written
    // and each stream follows a state cut or zero-filled to kRecorderState; without one the count
    // is 0, which parse takes as a bare stream.
    const bool stated = !recorders.empty() && !recorders.front().recorder_state.empty();
    torv::put_u32(body, stated ? static_cast<std::uint32_t>(recorders.size()) : 0u);
    for (const auto& r : recorders) {
        if (stated) {
            Bytes state(r.recorder_state.begin(),
                        r.recorder_state.begin() + static_cast<std::ptrdiff_t>(std::min(r.recorder_state.size(), kRecorderState)));
            state.resize(kRecorderState, 0);
            body.insert(body.end(), state.begin(), state.end());
        }
        const Bytes stream = encode_stream(r.pads, r.final);
        body.insert(body.end(), stream.begin(), stream.end());
    }
    // The size is known only now and must be in place before enciphering, since the check word
    // covers it. Its low byte is the body's first and so becomes the key's top byte: 10,000 bytes
    // (0x2710) give 0x10.
    torv::put_le32_at(body, 0, static_cast<std::uint32_t>(body.size()));

    std::uint32_t check = 0;
    const Bytes enciphered = encipher_body(body, check, *tables, *pattern);
    Bytes out(kContainerHeader, 0);
    torv::put_le32_at(out, 0, kContainerHeader);
    torv::put_le32_at(out, 4, static_cast<std::uint32_t>(enciphered.size()));
    // Byte 11 stays 0, so serialize_body reads the 16-bit version as 4.
    out[10] = 4;
    torv::put_le32_at(out, 12, check);
    std::memcpy(out.data() + 16, "Base", 4);
    out.insert(out.end(), enciphered.begin(), enciphered.end());
    return out;
}

// The name is appended unchanged; DemoRun::load looks the result up in the disc's volume and
// quotes it in its error.
std::string demonstration_path(const std::string& name) { return "replay/license/" + name; }

} // namespace kelv::replay
