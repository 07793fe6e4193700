// Other players' car records and finish claims as they arrive: fuzzed bytes laid over a car
// record's fields go through the record check, and a claim list with pit services through
// the step's online hook into a race flow. A checked record holds only known labels and parts,
// choices in range and no wing name that names a path; claims never move car 0 or reach a car
// the flow lacks.

#include "game/net/net_race.h"
#include "game/sim/session.h"
#include "game/race/screen/online_step.h"
#include "game/race/flow/race_setup.h"
#include "game/race/screen/remote_car.h"
#include "game/sim/record/equipment.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

// Low bit of the first byte picks the road: set runs claims, clear runs record, and both draw
// their values in order from one Bytes reader. The record road builds a car and inspects what
// checked_remote_car returns. The claims road builds a race flow with finish claims and pit
// events, passes them once through online_after_step and compares the flow with a copy taken just
// before. A broken rule aborts, which also works in builds with assertions off.
void check(bool ok) {
    if (!ok) std::abort();
}

// Reads past the end give zeros, so an input of any length fills a whole run. Each read shortens
// rest, so the order of the calls is the input format: moving one changes what stored inputs mean.
struct Bytes {
    std::span<const std::uint8_t> rest;
    std::uint8_t u8() {
        if (rest.empty()) return 0;
        const std::uint8_t v = rest[0];
        rest = rest.subspan(1);
        return v;
    }
    // T must be trivially copyable. With two bytes left, an int32_t takes those two and its other
    // two stay zero.
    template <typename T>
    T value() {
        T v{};
        const std::size_t n = std::min(sizeof v, rest.size());
        std::memcpy(&v, rest.data(), n);
        rest = rest.subspan(n);
        return v;
    }
    // One length byte, then the characters, cut to what is left: a length of 200 with five bytes
    // remaining gives five characters.
    std::string text() {
        const std::size_t n = std::min<std::size_t>(u8(), rest.size());
        std::string s(reinterpret_cast<const char*>(rest.data()), n);
        rest = rest.subspan(n);
        return s;
    }
};

// Arguments for Equipment::part. The steps of 8 have gaps, such as 24, so a plain counting loop
// cannot replace the list.
constexpr std::uint32_t kParts[] = {0,   8,   16,  32,  40,  48,  56,  64,  72,  80,  88,  96,
                                    104, 112, 120, 128, 136, 144, 152, 160, 168, 176, 184, 192,
                                    200, 208, 216, 224, 232, 240, 248, 256, 264, 376, 384};

// The upper half must be below 34 and the lower half below 1000. The unsigned cast makes negative
// ids fail: -1 has an upper half of 0xFFFFFFFF.
bool known_part(std::int64_t id) { return (static_cast<std::uint64_t>(id) >> 32) < 34 && (id & 0xFFFFFFFF) < 1000; }

void record(Bytes& in) {
    std::vector<kelv::db::CarEntry> cars(2);
    cars[0].label = "car_a";
    cars[1].label = "car_b";
    const kelv::RemoteCarCheck rules{cars, known_part};
    kelv::net::RaceCar car;
    car.player = in.u8();
    car.name = in.text();
    car.car = in.text();
    car.paint = in.value<std::int32_t>();
    if (in.u8() & 1) {
        kelv::sim::Equipment e;
        for (std::uint8_t& b : e.bytes) b = in.u8();
        car.equipment = e;
    }
    if (in.u8() & 1) {
        std::array<std::uint8_t, 32> c{};
        for (std::uint8_t& b : c) b = in.u8();
        car.condition = c;
    }
    car.wing = in.text();
    car.automatic = in.u8() != 0;
    car.asm_on = in.u8() != 0;
    car.tcs_on = in.u8() != 0;
    car.active_steering = in.u8() != 0;
    car.steering_assist = in.u8();
    car.value = in.value<std::int64_t>();

    const kelv::net::RaceCar out = kelv::checked_remote_car(car, rules);
    check(out.car.empty() || out.car == "car_a" || out.car == "car_b");
    check(out.steering_assist <= 2);
    check(!kelv::names_a_path(out.wing));
    // Equipment may neither be dropped nor invented, whatever its bytes were.
    check(out.equipment.has_value() == car.equipment.has_value());
    if (out.equipment)
        for (const std::uint32_t at : kParts) {
            const std::int64_t id = out.equipment->part(at);
            check(id == kelv::sim::kNoPart || known_part(id));
        }
}

void claims(Bytes& in) {
    // Between 1 and 16 rows, so a byte of 17 gives 2. At least one is needed because flow.cars[0]
    // is read at the end.
    const std::size_t rows = 1 + in.u8() % 16;
    kelv::race::FlowSetup setup;
    setup.start_type = kelv::race::StartType::kAtOnce;
    setup.lap_length = 2000;
    setup.race_laps = 1;
    setup.line_taken.assign(rows, true);
    std::vector<kelv::race::CarState> cars(rows);
    for (auto& c : cars) c.distance = in.value<float>();
    kelv::race::RaceFlow flow(setup, cars);
    check(flow.cars.size() == rows);
    // The world may hold fewer cars than the flow has rows.
    const std::span<const kelv::race::CarState> world_cars(cars.data(), in.u8() % (rows + 1));
    for (std::size_t i = 0; i < rows; ++i) {
        flow.cars[i].finished = (in.u8() & 1) != 0;
        flow.cars[i].finish_ticks = in.value<std::int16_t>();
    }
    // Copied after the finish fields are filled and before the step, so any later difference comes
    // from the step.
    const auto before = flow.cars;
    kelv::net::NetRace online(std::make_shared<kelv::net::OnlineRace>());
    const std::size_t claim_count = in.value<std::uint16_t>() % 4096;
    for (std::size_t i = 0; i < claim_count && !in.rest.empty(); ++i) {
        kelv::net::FinishClaim claim;
        // Any 16-bit number, so claims can name rows far beyond the 16 the flow may have.
        claim.car = in.value<std::uint16_t>();
        claim.clock = in.value<std::int64_t>();
        claim.total = in.value<std::int64_t>();
        online.claims.push_back(claim);
    }
    bool pit_on = true;
    std::vector<kelv::RaceWorld::PitEvent> pits(in.value<std::uint16_t>() % 4096);
    // Braces evaluate left to right, so the three reads keep a fixed order. Once the input is used
    // up, the remaining events are zeros.
    for (auto& e : pits) e = {in.u8(), in.u8(), in.value<std::uint32_t>()};
    std::vector<float> opacities;
    kelv::sim::Session no_cars;
    if (in.u8() & 1) {
        // The field's car count, 0 to 19, is drawn apart from rows, so the two can disagree.
        online.field = std::make_unique<kelv::net::NetField>(no_cars, std::vector<kelv::net::NetField::CarInfo>(in.u8() % 20));
        for (auto& c : online.field->cars) c.ghost = (in.u8() & 1) != 0;
    }
    const kelv::OnlineWorld world{pit_on, pits, opacities, nullptr};
    kelv::race::RaceFlow::Events events;
    online_after_step(online, world, flow, events, in.value<std::int64_t>(), world_cars, 2000, kelv::race::CarInput{});

    check(online.claims.empty());
    check(pits.empty());
    check(online.services.events().size() <= kelv::net::kMaxServiceEvents);
    check(online.progress().size() == rows);
    check(flow.cars.size() == rows);
    check(flow.cars[0].finish_ticks == before[0].finish_ticks);
    check(flow.claims.empty() || flow.claims.size() == rows);
    if (online.field && online.field->cars.size() >= 2) check(opacities.size() == online.field->cars.size());
    for (const float o : opacities) check(o == 0.5f || o == 1.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in{std::span<const std::uint8_t>(data, size)};
    if (in.u8() & 1) claims(in);
    else record(in);
    return 0;
}
