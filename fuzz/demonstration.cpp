// The console recordings' readers. Every input is read as a control stream: it reads or is
// refused, keeps its record count, and its records coded again read back as themselves
// wherever no difference exceeds what the delta classes reach. Then, under made-up cipher
// tables, an input whose first byte is odd is parsed as a whole container (once under tables
// whose pattern is known, once under tables that try the 256 patterns); an even one is
// enciphered as a body first. A parsed recording encodes, and that parses to the same file.

#include "game/race/flow/control_stream.h"
#include "game/race/flow/demonstration.h"
#include "tests/support/cipher_fixtures.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

// The two records' members that the coding carries, with mail bytes past the length ignored.
bool same(kelv::replay::PadRecord a, kelv::replay::PadRecord b) {
    for (std::size_t m = a.mail_length; m < 16; ++m) a.mail[m] = 0;
    for (std::size_t m = b.mail_length; m < 16; ++m) b.mail[m] = 0;
    return a == b;
}

void check_stream(std::span<const std::uint8_t> data) {
    std::uint64_t used = 0;
    const auto s = kelv::replay::read_stream(data, kelv::replay::kDeltaBases, &used);
    if (!s) return;
    if (used > (data.size() + 3) / 4 * 4 || used % 4 != 0) std::abort();
    if (s->count > 0 && s->pads.size() != s->count - 1) std::abort();
    if (s->count == 0 && (!s->pads.empty() || s->final)) std::abort();
    const auto again = kelv::replay::read_stream(kelv::replay::encode_stream(s->pads, s->final), kelv::replay::kDeltaBases);
    if (!again) std::abort();
    // Byte and pedal ranges keep every difference codable.
    bool small = true;
    for (const auto& r : s->pads)
        small = small && r.analog_4 > -16000 && r.analog_4 < 16000 && r.analog_5 > -16000 && r.analog_5 < 16000 &&
                r.throttle > -16000 && r.throttle < 16000 && r.brake > -16000 && r.brake < 16000 &&
                r.steering > -16000 && r.steering < 16000;
    if (small && !s->pads.empty())
        for (std::size_t i = 0; i < s->pads.size(); ++i)
            if (!same(again->pads[i], s->pads[i])) std::abort();
}

constexpr std::uint32_t kSeed = 4;
constexpr std::uint8_t kPattern = 0x3F;

const kelv::sim::Program& known() {
    static const kelv::sim::Program p = [] {
        auto made = kelv::test::cipher_program(kSeed);
        kelv::test::teach_cipher(made, kSeed, kPattern);
        return made;
    }();
    return p;
}

const kelv::sim::Program& unknown() {
    static const kelv::sim::Program p = kelv::test::cipher_program(kSeed + 1);
    return p;
}

void check_container(std::span<const std::uint8_t> file, const kelv::sim::Program& program) {
    std::string why;
    const auto d = kelv::replay::Demonstration::parse(file, program, &why);
    if (!d) {
        if (why.empty()) std::abort();
        return;
    }
    if (d->entries.size() > kelv::replay::kMaxEntries || d->recorders.empty() || d->header.size() != kelv::replay::kRaceHeader)
        std::abort();
    const auto bytes = d->encode(program);
    if (bytes.empty()) return; // the pattern is not learned
    const auto again = kelv::replay::Demonstration::parse(bytes, program);
    if (!again || again->encode(program) != bytes) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> all(data, size);
    check_stream(all);
    if (size == 0) return 0;
    if (data[0] & 1) {
        check_container(all.subspan(1), known());
        check_container(all.subspan(1), unknown());
    } else {
        check_container(kelv::test::demonstration_container(all.subspan(1), kelv::test::cipher_tables_of(kSeed), kPattern),
                        known());
    }
    return 0;
}
