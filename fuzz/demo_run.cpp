// Demonstration playback: a run made from the input (its rate from the first byte, four
// steps from the next 32 bytes, pad records from the rest) reads every step, however large,
// as a record of the list or zeros; inputs stay in range and point at 32 readable bytes.
// The same input also goes through the saved-replay load under made-up scrambler values and
// cipher tables: as a scrambled file itself, and (so that the parser sees it) as the plain
// body of a container scrambled here. A loaded run reads the same steps, its entries are one
// per recorded entry, and its pads are its first stream's.

#include "game/race/flow/demo_run.h"
#include "tests/support/cipher_fixtures.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using kelv::replay::PadRecord;

constexpr std::uint32_t kSeed = 131;
constexpr std::uint8_t kPattern = 0x3E;

const kelv::sim::Program& program() {
    static const kelv::sim::Program p = [] {
        auto made = kelv::test::cipher_program(kSeed);
        kelv::test::teach_cipher(made, kSeed, kPattern);
        made.release = kelv::sim::Release::europe;
        return made;
    }();
    return p;
}

const kelv::save::ScramblerValues& values() {
    static const kelv::save::ScramblerValues v = [] {
        kelv::save::ScramblerValues made;
        made.multiplier = 1103515245u;
        made.addend = 0x3039;
        for (std::size_t k = 0; k < 5; ++k)
            made.fractions[k] = {torv::ee::F(0x3F000000u + 0x10000u * k), torv::ee::F(0x3E000000u + 0x20000u * k)};
        return made;
    }();
    return v;
}

void check_steps(const kelv::sim::ai::DemoRun& run, const std::vector<PadRecord>& pads, const std::size_t (&steps)[4]) {
    for (std::size_t step : steps) {
        for (std::size_t s : {step, step + 1}) {
            const std::size_t index = run.record_index(s);
            if (index > s) std::abort();
            const PadRecord& r = run.record(s);
            if (index < pads.size() ? !(r == pads[index]) : !(r == PadRecord{})) std::abort();
            const kelv::race::CarInput in = run.input(s);
            if (!(in.steer >= -1.0f && in.steer <= 1.0f) || !(in.throttle >= 0.0f && in.throttle <= 1.0f) ||
                !(in.brake >= 0.0f && in.brake <= 1.0f) || !std::isnan(in.steer_angle) || in.control != 2)
                std::abort();
            if (in.aux && in.shift_up) std::abort();
            if (std::memcmp(in.pad_bytes, &r, 32) != 0) std::abort();
            const std::uint64_t mail = run.mail(s);
            if (run.repeat_step(s) && (mail != 0 || in.aux || in.shift_up)) std::abort();
            if (mail >> 48) std::abort();
        }
    }
}

void check_loaded(const std::optional<kelv::sim::ai::DemoRun>& run, const std::string& error,
                  const std::size_t (&steps)[4]) {
    if (!run) {
        if (error.empty()) std::abort();
        return;
    }
    if (run->rate() != 50) std::abort(); // the European tables and a name ending "p"
    const auto& d = run->demonstration();
    const std::vector<PadRecord> none;
    const std::vector<PadRecord>& pads = d.recorders.empty() ? none : d.recorders.front().pads;
    if (run->pads() != pads) std::abort();
    if (run->entries().size() != d.entries.size()) std::abort();
    check_steps(*run, pads, steps);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 33) return 0;
    const int rate = (data[0] & 1) ? 50 : 60;
    std::size_t steps[4];
    std::memcpy(steps, data + 1, sizeof steps);
    std::vector<PadRecord> pads;
    for (std::size_t at = 33; at + 32 <= size; at += 32) {
        PadRecord r;
        std::memcpy(&r, data + at, 32);
        pads.push_back(r);
    }
    check_steps(kelv::sim::ai::DemoRun("fuzz", pads, rate), pads, steps);

    const std::span<const std::uint8_t> rest(data + 33, size - 33);
    std::string error;
    check_loaded(kelv::sim::ai::DemoRun::load_replay(rest, program(), "replayp", values(), &error), error, steps);
    const auto container = kelv::test::demonstration_container(rest, kelv::test::cipher_tables_of(kSeed), kPattern);
    const auto file = kelv::save::scramble(container, 0, data[0], kelv::save::kReplayFile, values());
    error.clear();
    const auto run = kelv::sim::ai::DemoRun::load_replay(file, program(), "replayp", values(), &error);
    if (!run && error == "not a scrambled replay") std::abort();
    check_loaded(run, error, steps);
    return 0;
}
