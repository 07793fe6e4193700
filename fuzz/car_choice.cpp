// Another player's car choice checked on this side, over the spec fixtures' full car: the
// wire reader, then the builder's problem, digest, raced equipment, power and weight, the
// settings check of a tuned choice and the host's limits.
//
// Input: byte 0 the mode: bit 0 takes the rest as the choice's wire bytes; otherwise the
// tuned stock choice of "full" is written and patched by the rest (each patch a u16 offset
// modulo the written size, a length byte and that many bytes) before it is read. Bits 1 to 3
// give the race's tyre rule, bits 4 and 5 the host's rules (tuned cars, any car), bits 6 and
// 7 a power limit.
//
// Whatever the choice: nothing throws but a database format error; each answer is the same
// when asked twice; a choice the host's limits let through is one the builder has no problem
// with.

#include "engine/base/error.h"
#include "game/net/car_choice.h"
#include "game/sim/stock.h"
#include "tests/support/spec_fixtures.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using kelv::net::CarChoice;

struct World {
    kelv::test::PartDb parts;
    kelv::sim::Program program;
    kelv::sim::Equipment stock;
    std::unique_ptr<kelv::net::CarBuilder> builder;
    std::vector<std::uint8_t> tuned_wire;

    World() : program(kelv::test::spec_program(kelv::test::full_car_program_bytes())) {
        (void)kelv::test::full_stock_car(parts, "full");
        if (!kelv::sim::stock_car(parts.db(), program, "full", stock)) std::abort();
        builder = std::make_unique<kelv::net::CarBuilder>(parts.db(), program, parts.tree().reader());
        CarChoice c;
        c.label = "full";
        c.paint = 1;
        c.tuned = true;
        c.equipment = stock;
        c.digest = builder->digest(c);
        torv::net::Writer w;
        kelv::net::write_choice(w, c);
        tuned_wire = w.data;
    }
};

void check(World& w, const CarChoice& choice, std::uint8_t mode) {
    const kelv::net::CarBuilder& b = *w.builder;
    const std::string problem = b.problem(choice);
    if (b.problem(choice) != problem) std::abort();
    const std::uint64_t digest = b.digest(choice);
    if (b.digest(choice) != digest) std::abort();
    std::string error;
    const auto raced = b.raced(choice, mode >> 1 & 7, &error);
    if (!raced && error.empty()) std::abort();
    (void)b.power(choice);
    (void)b.weight(choice);
    if (choice.tuned) {
        const std::string settings = kelv::net::settings_problem(w.parts.db(), w.program, choice.equipment);
        if (kelv::net::settings_problem(w.parts.db(), w.program, choice.equipment) != settings) std::abort();
    }
    kelv::net::LobbyLimits limits;
    limits.garage_cars = (mode & 16) != 0;
    limits.any_car = (mode & 32) != 0;
    limits.max_power = static_cast<std::uint16_t>((mode >> 6) * 150);
    const std::string limited = kelv::net::limits_problem(b, choice, limits, 1.0f, "PS");
    if (limited.empty() && !problem.empty()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    std::vector<std::uint8_t> wire;
    if (mode & 1) {
        wire.assign(data + 1, data + size);
    } else {
        wire = world.tuned_wire;
        std::size_t at = 1;
        while (at + 3 <= size) {
            const std::size_t offset = (std::size_t{data[at]} | std::size_t{data[at + 1]} << 8) % wire.size();
            std::size_t length = data[at + 2];
            at += 3;
            if (length > size - at) length = size - at;
            for (std::size_t k = 0; k < length && offset + k < wire.size(); ++k) wire[offset + k] = data[at + k];
            at += length;
        }
    }
    torv::net::Reader r(wire);
    CarChoice choice;
    if (!kelv::net::read_choice(r, choice)) return 0;
    try {
        check(world, choice, mode);
    } catch (const torv::FormatError&) {
    }
    return 0;
}
