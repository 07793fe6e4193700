// Cost of the lobby's per-frame record work and of a car's settings check: encoding a member
// record, comparing an unchanged record with the one held (the per-frame case), decoding a
// record with a tuned car, and the settings check of the synthetic full car.

#include "game/net/car_choice.h"
#include "game/net/member.h"
#include "game/sim/stock.h"
#include "tests/support/spec_fixtures.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using kelv::net::CarChoice;
using kelv::net::Member;

// The one record behind the encode, compare and decode benchmarks. It carries a tuned car so that
// the equipment bytes are part of the work.
Member tuned_member() {
    Member m;
    m.account_name = "A player name";
    m.course = "a course";
    m.car_name = "a car";
    m.sequence = 8;
    m.client_count = 4;
    CarChoice c;
    c.label = "full";
    c.tuned = true;
    // Each byte holds the low eight bits of its own index, so byte 5 is 5 and byte 256 would be 0
    // again.
    for (std::size_t i = 0; i < c.equipment.bytes.size(); ++i) c.equipment.bytes[i] = static_cast<std::uint8_t>(i);
    // The value needs 33 bits, so a digest cut to 32 bits would lose its top one.
    c.digest = 0x123456789ull;
    m.car = c;
    return m;
}

void EncodeMember(benchmark::State& state) {
    const Member m = tuned_member();
    for (auto _ : state) {
        auto bytes = kelv::net::encode_member(m, true);
        // A record under 400 bytes stops the run with an exception, so a time is never reported
        // for a record that lost its car data.
        if (bytes.size() < 400) throw std::runtime_error("short record");
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(EncodeMember);

void CompareUnchangedRecord(benchmark::State& state) {
    const Member m = tuned_member();
    const std::vector<std::uint8_t> held = kelv::net::encode_member(m, true);
    for (auto _ : state) {
        const auto bytes = kelv::net::encode_member(m, true);
        // Equal records are the slowest case for the comparison, since no early difference ends
        // it. The encoding is timed along with it.
        if (bytes != held) throw std::runtime_error("the record changed");
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(CompareUnchangedRecord);

void DecodeTunedMember(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = kelv::net::encode_member(tuned_member(), true);
    for (auto _ : state) {
        auto m = kelv::net::decode_member(bytes);
        // Tested from the outside in: each part is looked into only once the part that holds it is
        // known to be there.
        if (!m || !m->car || !m->car->tuned) throw std::runtime_error("no record");
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(DecodeTunedMember);

void SettingsProblem(benchmark::State& state) {
    kelv::test::PartDb parts;
    const kelv::sim::Program program = kelv::test::spec_program(kelv::test::full_car_program_bytes());
    // The car "full" has to be in the parts database before stock_car can look it up by that
    // label.
    kelv::test::full_stock_car(parts, "full");
    kelv::sim::Equipment stock;
    if (!kelv::sim::stock_car(parts.db(), program, "full", stock)) throw std::runtime_error("no stock car");
    for (auto _ : state) {
        const std::string answer = kelv::net::settings_problem(parts.db(), program, stock);
        // An answer with text in it is a problem found, and that text becomes the exception's
        // message.
        if (!answer.empty()) throw std::runtime_error(answer);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(SettingsProblem)->Unit(benchmark::kMicrosecond);

} // namespace
