/*
 * Decodes a recorded run from raw bytes into a `Run`, checking each layer before reading the next.
 * `Run::parse` unwraps the container, checks and inverts the body, then reads the fixed fields,
 * the entries and last the control streams, whose sizes are only known by decoding them. The bases
 * it needs come from `delta_bases`. Each failure returns an empty optional, so a half-filled `Run`
 * never leaves the function.
 */
#include "game/race/flow/forelap_run.h"

#include "engine/base/bytes.h"
#include "game/race/flow/demonstration.h"
#include "game/save/scrambler.h"
#include "game/program/program.h"

#include <algorithm>

namespace kelv::replay::forelap {
namespace {

std::optional<Run> refuse(std::string* why, const char* reason) {
    if (why) *why = reason;
    return std::nullopt;
}

} // namespace

std::uint64_t Entry::code(std::uint64_t offset) const { return torv::ByteView(block).u64(offset); }

std::optional<Run> Run::parse(std::span<const std::uint8_t> bytes, const std::array<std::int32_t, 8>& bases,
                              std::string* why) {
    const auto container = serialize_body(bytes, why, "bad Serialize header");
    if (!container) return std::nullopt;
    std::vector<std::uint8_t> body(container->body.begin(), container->body.end());
    // The check word covers the bytes as stored, so this must come before the inversion below.
    if (save::crc32(body) != container->check) return refuse(why, "the body is not its key's");
    for (std::uint8_t& b : body) b = static_cast<std::uint8_t>(~b);
    // The size test comes first because it also covers each fixed offset read below, up to the
    // recorder count at 5276.
    if (body.size() < kRecordersAt || !std::equal(body.begin() + 4, body.begin() + 8, "VX2K"))
        return refuse(why, "not a race header (VX2K)");

    const torv::ByteView v(body);
    Run run;
    const auto name = body.begin() + kNameAt;
    run.name.assign(name, std::find(name, name + kNameBytes, std::uint8_t{0}));
    std::copy_n(body.begin() + kRaceAt, run.race.size(), run.race.begin());
    run.race_tail = v.u64(92);
    run.event_key = v.u64(104);
    run.course_key = v.u64(112);
    run.run_word = v.u32(120);
    run.second_word = v.u32(124);

    const std::uint32_t count = v.u32(kEntryCountAt);
    // Eight entries end at 1304 + 8 * 496 = 5272, still short of the recorder count, so this bound
    // also keeps the entry reads inside the checked size.
    if (count > kMaxEntries) return refuse(why, "bad entry count");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = kEntriesAt + kEntryBytes * i;
        Entry& e = run.entries.emplace_back();
        std::copy_n(body.begin() + at, e.block.size(), e.block.begin());
        std::copy_n(body.begin() + at + kBlockBytes, e.settings.size(), e.settings.begin());
        e.word_a = v.u32(at + 352);
        e.word_b = v.u32(at + 356);
        e.byte_a = body[at + 360];
        e.byte_b = body[at + 361];
        e.byte_c = body[at + 362];
        e.byte_d = body[at + 363];
        e.byte_e = body[at + 364];
    }

    const std::span<const std::uint8_t> all(body);
    const std::uint32_t recorders = v.u32(kRecorderCountAt);
    if (recorders == 0) {
        auto stream = read_stream(all.subspan(kRecordersAt), bases, nullptr, StreamForm::forelap);
        if (!stream) return refuse(why, "bad control stream");
        run.recorders.push_back(std::move(*stream));
        return run;
    }
    std::uint64_t at = kRecordersAt;
    for (std::uint32_t i = 0; i < recorders; ++i) {
        // `at` never exceeds the body's size, so the unsigned subtraction cannot wrap. A huge
        // recorder count is harmless too: each turn needs another 4,232 bytes, and the loop stops
        // when they run out.
        if (all.size() - at < kRecorderState) return refuse(why, "a recorder past the body's end");
        at += kRecorderState;
        std::uint64_t used = 0;
        auto stream = read_stream(all.subspan(static_cast<std::size_t>(at)), bases, &used, StreamForm::forelap);
        if (!stream) return refuse(why, "bad control stream");
        run.recorders.push_back(std::move(*stream));
        // The clamp keeps `at` inside the body when `used` reaches past its end, which the
        // subtraction above and the `subspan` rely on.
        at = std::min<std::uint64_t>(at + used, all.size());
    }
    return run;
}

std::array<std::int32_t, 8> delta_bases(const sim::Program& program) {
    std::array<std::int32_t, 8> bases{};
    // The words are stored unsigned and read as signed: 0xFFFFFFFF becomes -1. The last of the
    // eight lies at 0x5031F4.
    for (std::uint32_t i = 0; i < bases.size(); ++i)
        bases[i] = static_cast<std::int32_t>(program.u32(kDeltaBasesAt + 4 * i));
    return bases;
}

std::string run_path(const std::string& name) { return "replay/JP/" + name + "/" + name; }

} // namespace kelv::replay::forelap
