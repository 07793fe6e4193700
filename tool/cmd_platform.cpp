// The digest commands: state-hash races a headless field and prints digests of every car at
// a fixed interval of simulated time; car-digests builds every car of the database with the
// online car builder and prints one digest over all of them.

#include "tool/ai_words.h"
#include "tool/commands.h"
#include "tool/disc_access.h"
#include "tool/number_words.h"
#include "tool/state_digests.h"

#include "engine/base/fnv1a.h"
#include "engine/sim/exact/car.h"
#include "game/db/spec_db.h"
#include "game/net/car_choice.h"
#include "game/sim/state/simulation.h"
#include "tool/field_run.h"
#include "game/program/program.h"
#include "game/sim/stock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

// Copies the value's four bytes as they lie in memory and moves the caller's pointer past them.
// There is no bounds check: the buffers below are sized to fit exactly.
template <class T>
void put(std::uint8_t*& out, T value) {
    static_assert(sizeof(T) == 4);
    std::memcpy(out, &value, 4);
    out += 4;
}

void put3(std::uint8_t*& out, const std::array<float, 3>& v) {
    for (float f : v) put(out, f);
}

// The eight bytes of a 64-bit value, least significant first, into a running FNV-1a.
std::uint64_t fnv1a64_word(std::uint64_t hash, std::uint64_t value) {
    // The shifts take the bytes by value, so the result does not depend on the byte order of the
    // machine.
    for (int k = 0; k < 8; ++k) hash = torv::fnv1a64_step(hash, static_cast<std::uint8_t>(value >> (8 * k)));
    return hash;
}

// round(x) with halves away from zero, clamped to [0, 2^40]; NaN gives `fallback`.
std::uint64_t rounded_steps(double x, std::uint64_t fallback) {
    // Must come first: clamp lets NaN through, and converting that to an integer is undefined. The
    // upper limit, 2^40, fits the integer type with room to spare.
    if (std::isnan(x)) return fallback;
    const double r = std::round(std::clamp(x, 0.0, 1099511627776.0));
    return static_cast<std::uint64_t>(r);
}

} // namespace

// Packs the car's state into bytes and hashes them, so two runs agree only on bit-equal values.
// Five vectors and five single values take 80 bytes, and four wheels of 20 bytes the other 80. A
// field added or moved changes the digests, and the array's size must follow it, since all 160
// bytes are hashed.
std::uint64_t state_hash(const race::CarState& s) {
    std::array<std::uint8_t, 160> bytes;
    std::uint8_t* out = bytes.data();
    put3(out, s.position);
    put3(out, s.side);
    put3(out, s.up);
    put3(out, s.forward);
    put3(out, s.velocity);
    put(out, s.speed);
    put(out, s.engine_rpm);
    put(out, s.gear);
    put(out, s.distance);
    put(out, s.crossings);
    for (const race::CarState::Wheel& w : s.wheels) {
        put3(out, w.position);
        put(out, w.spin_angle);
        put(out, w.travel);
    }
    return torv::fnv1a64(bytes);
}

// Hashes the raw bits of the simulation's own number type, without a conversion that might round.
// 22 fields of four bytes fill the 88 exactly; the low half of the 64-bit hash is returned.
std::uint32_t record_hash(const torv::sim::exact::Car& c) {
    const std::array<torv::ee::F, 22> fields = {c.pos.x, c.pos.y, c.pos.z, c.fwd.x,   c.fwd.y,    c.fwd.z,
                                                 c.lat.x, c.lat.y, c.lat.z, c.up.x,    c.up.y,     c.up.z,
                                                 c.vel.x, c.vel.y, c.vel.z, c.pitch,   c.roll,     c.heading,
                                                 c.yaw_rate, c.omega, c.speed, c.lat_speed};
    std::array<std::uint8_t, 88> bytes;
    std::uint8_t* out = bytes.data();
    for (const torv::ee::F f : fields) put(out, f.bits);
    return static_cast<std::uint32_t>(torv::fnv1a64(bytes));
}

// Chains the cars' hashes in session order, so the same cars in another order give another value.
// A session without cars gives the FNV basis.
std::uint64_t combined_hash(const sim::Session& session) {
    std::uint64_t h = torv::kFnv1aBasis;
    for (const race::CarState& s : session.cars()) h = fnv1a64_word(h, state_hash(s));
    return h;
}

// One line holds the time, the combined hash, the low 32 bits of each car's state hash and, after
// "record", each simulation record's hash. The short columns show which car went astray when the
// combined value differs.
std::string digest_line(const sim::Session& session, double seconds) {
    char word[64];
    std::snprintf(word, sizeof word, "%8.2f s  %016llx", seconds, static_cast<unsigned long long>(combined_hash(session)));
    std::string line = word;
    for (const race::CarState& s : session.cars()) {
        std::snprintf(word, sizeof word, "  %08x", static_cast<unsigned>(state_hash(s)));
        line += word;
    }
    line += "  record";
    for (const torv::sim::exact::Car& c : session.sim_cars) {
        std::snprintf(word, sizeof word, "  %08x", record_hash(c));
        line += word;
    }
    return line;
}

// Takes the course, then optionally the cars, the seconds to run (60) and the seconds between
// digests (10). A missing or empty car argument passes on the course alone.
int cmd_state_hash(Disc& disc, const Args& args) {
    // The cars as the ai command reads them: a count of the test field or a comma list.
    const std::vector<std::string> labels =
        course_cars(args.size() >= 2 && !args[1].empty() ? args : Args{args.at(0)});
    const double seconds = number_word(args, 2, "seconds", 60);
    const double every = number_word(args, 3, "every", 10);

    std::vector<sim::ai::FieldCar> cars(labels.size());
    {
        // The database and the program are needed just to equip the cars; the block lets go of
        // both before the race starts.
        db::SpecDb db = sim::ai::open_specdb(disc);
        const sim::Program program = sim::ai::load_run_program(disc);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            cars[i].label = labels[i];
            if (!sim::stock_car(db, program, labels[i], cars[i].entry.equipment)) return no_car(labels[i]);
        }
    }

    // Counted in sixtieths of a second, so 10 seconds make 600. NaN also gives 600, and 0 or less
    // gives 1.
    std::uint64_t interval = rounded_steps(every * 60.0, 600);
    if (interval < 2) interval = 1;
    std::uint64_t due = interval;
    std::uint64_t latest = 0;
    // Holds latest, due and interval by reference, so it must not outlive this function. The hash
    // is taken at each call, not just when a line is due, so that the end line shows the last
    // state.
    const sim::ai::AfterStep digests = [&](const sim::Session& session, const sim::ai::Field&) {
        latest = combined_hash(session);
        const double t = static_cast<double>(session.step_count) * sim::ai::kStepSeconds;
        // Rounding keeps a time a hair under the mark from slipping to the next step: at 10 s the
        // count is 600, a line is printed and the next is due at 1200.
        if (rounded_steps(t * 60.0, 0) < due) return;
        due += interval;
        std::printf("%s\n", digest_line(session, t).c_str());
    };
    const sim::ai::AfterStep after = sim::ai::with_progress("state-hash", 30, digests);
    const sim::ai::FieldRun run =
        sim::ai::run_field(disc, args.at(0), cars, 99, sim::ai::Pace{}, seconds, after, {});
    std::printf("end %.2f s  %016llx\n", run.seconds, static_cast<unsigned long long>(latest));
    for (const sim::ai::CarRun& c : run.cars) {
        std::printf("%-28s laps", c.label.c_str());
        for (double t : c.lap_times) std::printf(" %.4f", t);
        std::printf("\n");
    }
    return 0;
}

// Builds each car with the same paint so that digests can be compared between runs; the word "all"
// adds a line for each car.
int cmd_car_digests(Disc& disc, const Args& args) {
    const bool all = !args.empty() && args[0] == "all";
    const sim::Program program = sim::ai::load_run_program(disc);
    if (!program.full_game) {
        return fail("not a Pistaro 4 program this builds cars from");
    }
    db::SpecDb db = sim::ai::open_specdb(disc);
    const net::CarBuilder builder(db, program, disc_reader(disc));
    int count = 0;
    std::uint64_t total = torv::kFnv1aBasis;
    for (const db::CarEntry& car : db.cars()) {
        net::CarChoice choice;
        choice.label = car.label;
        choice.paint = 1;
        const std::uint64_t digest = builder.digest(choice);
        // A digest of 0 leaves the car out of both the count and the total.
        if (digest == 0) continue;
        ++count;
        // The total depends on the order of the database's cars as well as on their digests.
        total = fnv1a64_word(total, digest);
        if (all) std::printf("%-32s %016llx\n", car.label.c_str(), static_cast<unsigned long long>(digest));
    }
    std::printf("%d cars, digests %016llx\n", count, static_cast<unsigned long long>(total));
    return 0;
}

} // namespace kelvtool
