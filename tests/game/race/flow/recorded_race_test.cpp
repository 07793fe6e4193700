// Recorded races on a synthetic disc (an ISO made by xorriso, opened through the disc code):
// the build's refusals, the race without computer drivers, the solo start from a recorder
// state, the arcade rules and the rolling start, B-Vex mail, steps past the recording, the
// exactness checks, and recorded races on a ring whose cars drive laps.

#include "game/race/flow/recorded_race.h"

#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/sim/snapshot.h"
#include "tests/support/game_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/driving_recorded_race.h"
#include "tests/support/race_progress.h"
#include "tests/support/recorded_race_disc.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv::race {
namespace {

using replay::PadRecord;

// One synthetic disc and the volume it was made from. Members are destroyed in reverse order, so
// the disc goes before the volume, and the temporary directory that holds its ISO goes last.
struct World {
    test::TempDir dir;
    test::RecordedVolume volume;
    std::unique_ptr<Disc> disc;
    World() {
        test::recorded_volume(volume);
        (void)volume.parts.db();
        test::GameDiscSpec spec = test::full_disc(volume.files);
        const auto image = test::marked_release(sim::Release::us, test::race_program_bytes()).image();
        spec.program = test::program_file(image->load, std::string(image->memory.begin(), image->memory.end()));
        disc = Disc::open(test::make_game_iso(dir / "game.iso", spec).string());
    }
    db::SpecDb& db() { return volume.parts.db(); }
};

// The ISO is made once for the suite and tests build their own races from it, so a test must not
// change the shared volume, database or disc.
class RecordedRaces : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without xorriso world_ stays null. SetUp then fails each test by a fatal assertion, so
        // no test body reaches the null pointer.
        if (!test::require_program("xorriso")) return;
        world_ = new World();
    }
    static void TearDownTestSuite() {
        delete world_;
        world_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(world_, nullptr); }

    static RecordingSetup setup_of(std::uint32_t event, std::uint32_t course, const char* kind = "RaceArcadeSingle") {
        RecordingSetup s;
        s.kind = kind;
        s.event_key = test::event_key(event);
        s.course_key = test::course_key(course);
        s.laps = 2;
        return s;
    }
    static sim::ai::DemoRun run_of(const RecordingSetup& setup, std::size_t cars, const std::vector<PadRecord>& pads,
                                   std::span<const std::uint8_t> state = {}) {
        return test::recorded_run(setup, world_->volume.car, cars, pads, state);
    }
    static std::unique_ptr<RecordedRace> race_of(sim::ai::DemoRun run) {
        return std::make_unique<RecordedRace>(*world_->disc, world_->db(), std::move(run), test::fake_spec());
    }
    // The run is made inside the try, so an error while making it counts as a refusal too. Only
    // std::runtime_error is caught: a std::invalid_argument, as thrown for too many cars, is a
    // logic_error and passes through to fail the test. A race that builds gives "built", which
    // lets one table hold refused and accepted cases.
    static std::string refusal(const std::function<sim::ai::DemoRun()>& make) {
        try {
            race_of(make());
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "built";
    }

    static inline World* world_ = nullptr;
};

// Throttle is in pad units: 4096 is a full pedal and reaches the car's input as 1.0.
PadRecord pedal(std::int16_t throttle, std::int16_t steering = 0) {
    PadRecord r;
    r.throttle = throttle;
    r.steering = steering;
    return r;
}

// Mail is six bytes: a four-byte word, then kind and value. memcpy keeps the host's byte order, so
// on a little-endian host 0x05030201 is stored as 01 02 03 05. Its lowest byte comes first, and
// that is the byte the pit order checks turn on.
PadRecord mail(std::uint32_t word, std::uint8_t kind, std::uint8_t value) {
    PadRecord r;
    r.mail_length = 6;
    std::memcpy(r.mail.data(), &word, 4);
    r.mail[4] = kind;
    r.mail[5] = value;
    return r;
}

TEST_F(RecordedRaces, TheBuildRefusesWhatItCannotRace) {
    const std::vector<PadRecord> pads(4, pedal(4096));
    struct Case {
        const char* name;
        std::function<sim::ai::DemoRun()> make;
        const char* message;
    };
    const Case cases[] = {
        {"pads alone", [] { return sim::ai::DemoRun("x", {pedal(1)}, 60); },
         "the recording has no entries or no controls"},
        {"no entries", [&] { return run_of(setup_of(1, 1), 0, pads); }, "the recording has no entries or no controls"},
        {"an unknown event", [&] { return run_of(setup_of(77, 1), 2, pads); },
         "the recording's event is not in the database"},
        {"a key of another table", [&] {
             RecordingSetup s = setup_of(1, 1);
             // Event 1 exists, so the refusal shows that a key's table counts and not just its
             // number.
             s.event_key = test::course_key(1);
             return run_of(s, 2, pads);
         }, "the recording's event is not in the database"},
        {"no course of the key", [&] { return run_of(setup_of(6, 9), 2, pads); }, "no course "},
        {"a listed course without its file", [&] { return run_of(setup_of(5, 5), 2, pads); }, "no course c5"},
        {"a course without a road", [&] { return run_of(setup_of(3, 3), 2, pads); }, "the course has no road"},
        {"a good race", [&] { return run_of(setup_of(1, 1), 2, pads); }, "built"},
    };
    // The whole message is compared, not a part of it: a key that matches no course ends in "no
    // course " with no name after it, while a listed course with a missing file is named.
    for (const Case& c : cases) EXPECT_EQ(refusal(c.make), c.message) << c.name;
}

// A recording holds eight entries: a run asked for more is refused, naming the limit, rather
// than quietly racing the first eight.
TEST_F(RecordedRaces, MoreCarsThanARecordingHoldsAreRefused) {
    const std::vector<PadRecord> pads(4, pedal(4096));
    // Eight is the limit itself and must still be accepted with all entries kept; nine is the
    // first count to be refused.
    EXPECT_EQ(run_of(setup_of(1, 1), 8, pads).entries().size(), 8u);
    for (const std::size_t cars : {9u, 16u}) {
        try {
            run_of(setup_of(1, 1), cars, pads);
            ADD_FAILURE() << cars << " cars were taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()),
                      "recorded_run: a recording holds at most 8 cars, not " + std::to_string(cars));
        }
    }
}

TEST_F(RecordedRaces, WithoutTheDriversFileTheOthersStandAndCarZeroFollowsTheRecording) {
    const std::vector<PadRecord> pads(900, pedal(4096));
    for (const std::uint32_t mode : {0u, 1u}) {
        RecordingSetup setup = setup_of(2, 2);
        setup.mode = static_cast<std::uint8_t>(mode);
        std::vector<PadRecord> with_mail = pads;
        // Step s reads pad s, so both mails fall within the 800 steps below. Pace 2 differs from
        // the pace of 3 checked afterwards, so a mail that took effect would show. The 900 pads
        // outlast the steps, and the last pad read, 799, is a full pedal again.
        with_mail[700] = mail(0, kMailOvertake, 1);
        with_mail[701] = mail(0, kMailPace, 2);
        const auto race = race_of(run_of(setup, 3, with_mail));
        EXPECT_EQ(race->field(), nullptr);
        EXPECT_EQ(race->parts->pit_stops, nullptr);
        EXPECT_EQ(race->course, "c2");
        EXPECT_EQ(race->parts->bvex, mode == 1);
        const std::vector<CarState> start(race->session().cars().begin(), race->session().cars().end());
        for (int s = 0; s < 800; ++s) race->step();
        EXPECT_EQ(race->step_count, 800u);
        EXPECT_EQ(race->parts->pace, 3) << "B-Vex mail does nothing without drivers";
        const auto cars = race->session().cars();
        // Distance in the ground plane only, positions 0 and 2; a car settling on its suspension
        // does not count as having moved.
        const auto moved = [&](std::size_t i) {
            return std::hypot(cars[i].position[0] - start[i].position[0], cars[i].position[2] - start[i].position[2]);
        };
        for (std::size_t i = 1; i < 3; ++i) EXPECT_LT(moved(i), 0.05f) << "car " << i << " stands, mode " << mode;
        // Car 0's pedal is the recorded one; a B-Vex car 0 without its driver gets none.
        EXPECT_EQ(race->parts->inputs[0].throttle, mode == 0 ? 1.0f : 0.0f) << mode;
        // The recorded pad bytes go to car 0 only in mode 0; in mode 1 the pointer is null, so
        // code reading them has to test it first.
        EXPECT_EQ(race->parts->inputs[0].pad_bytes != nullptr, mode == 0) << mode;
        for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(race->parts->inputs[i].throttle, 0.0f) << i;
        if (mode == 1) {
            EXPECT_LT(moved(0), 0.05f) << "a B-Vex car 0 stands too";
        }
    }
}

TEST_F(RecordedRaces, ASoloRunStartsWhereItsRecorderStatePutsIt) {
    const std::vector<PadRecord> pads(10, pedal(0));
    const RecordingSetup setup = setup_of(1, 1, "RaceFreeRun");
    const auto plain = race_of(run_of(setup, 1, pads));
    // The plain race is never stepped, so its session gives the grid start, both as the source of
    // the snapshot and as the measure for the fallback further down.
    const sim::Session& s = plain->session();
    sim::Record record{s.sim_cars[0], s.extras[0]};
    // The height is lowered by 90 through host floats and turned back into the console's format
    // once. Comparing this value's bits later needs no tolerance, and the offset tells a restored
    // car from one on the grid.
    const torv::ee::F moved = torv::ee::from_host(torv::ee::to_host(record.car.pos.y) - 90.0f);
    record.car.pos.y = moved;
    std::vector<std::uint8_t> state(replay::kRecorderState, 0);
    // These two bytes are the 10 and 70 in the mark_ms check: (70 - 10 + 99) / 3 = 159 / 3 = 53.
    state[2] = 10;
    state[3] = 70;
    sim::store_car_record(record, std::span(state).subspan(84, sim::kSnapshotSize));

    const auto race = race_of(run_of(setup, 1, pads, state));
    EXPECT_EQ(race->session().sim_cars[0].pos.y.bits, moved.bits);
    EXPECT_EQ(race->flow.cars[0].crossings, 2);
    // The first crossing only begins lap one, so two crossings make one finished lap, and lap 2 is
    // the one shown.
    EXPECT_EQ(race->flow.cars[0].laps, 1) << "one lap completed at 2 crossings";
    EXPECT_EQ(race->flow.lap_shown(0), 2);
    EXPECT_EQ(race->flow.cars[0].mark_ms, (70 - 10 + 99) / 3);
    EXPECT_EQ(race->flow.clock, 100);
    EXPECT_EQ(race->flow.hold_left, 0);
    EXPECT_EQ(race->session().crossings(0), 2);
    EXPECT_FLOAT_EQ(race->flow.cars[0].distance, race->session().cars()[0].distance);

    // A snapshot whose gear lies outside the record's tables is treated as absent.
    record.car.gear = 200;
    // Only the snapshot is written again; the two bytes set earlier keep their values. The grid
    // start checked next thus shows that a bad gear discards the whole state, crossings and clock
    // included, and not the car alone.
    sim::store_car_record(record, std::span(state).subspan(84, sim::kSnapshotSize));
    const auto grid = race_of(run_of(setup, 1, pads, state));
    EXPECT_EQ(grid->session().sim_cars[0].pos.y.bits, s.sim_cars[0].pos.y.bits);
    EXPECT_EQ(grid->flow.cars[0].crossings, plain->flow.cars[0].crossings);
    EXPECT_NE(grid->flow.clock, 100);

    // Not a solo race: the state is not used.
    const auto arcade = race_of(run_of(setup_of(1, 1), 1, pads, state));
    EXPECT_NE(arcade->flow.clock, 100);
}

TEST_F(RecordedRaces, ArcadeRulesAndTheRollingStart) {
    const std::vector<PadRecord> pads(4, pedal(0));
    struct Case {
        const char* kind;
        std::uint32_t type;
        int b136, b138, b139;
    };
    // The arcade type picks the bytes: type 1 gives 10, 8 and 40, type 2 differs from it only in
    // byte 136, which is 255, and type 0 gives 0, 255 and 255. RaceLicense with type 1 gives three
    // zeros, so the kind of race matters as well.
    for (const Case c : {Case{"RaceArcadeSingle", 1, 10, 8, 40}, Case{"RaceArcadeSingle", 2, 255, 8, 40},
                         Case{"RaceArcadeSingle", 0, 0, 255, 255}, Case{"RaceLicense", 1, 0, 0, 0}}) {
        RecordingSetup setup = setup_of(1, 1, c.kind);
        setup.arcade_type = c.type;
        const auto race = race_of(run_of(setup, 2, pads));
        const auto& row = race->parts->row;
        ASSERT_EQ(row.size(), test::kRecordedEventRow);
        EXPECT_EQ(row[136], c.b136) << c.kind << c.type;
        EXPECT_EQ(row[138], c.b138) << c.kind << c.type;
        EXPECT_EQ(row[139], c.b139) << c.kind << c.type;
        // The race rules the session judges by come from that row.
        const auto& rules = race->session().race_rule_bytes;
        // Rule bytes 1 to 3 take the row's bytes in falling order, 139, 138, 136, so an index
        // cannot be carried over from one to the other.
        EXPECT_EQ(rules[0], row[117]) << c.kind << c.type;
        EXPECT_EQ(rules[1], c.b139) << c.kind << c.type;
        EXPECT_EQ(rules[2], c.b138) << c.kind << c.type;
        EXPECT_EQ(rules[3], c.b136) << c.kind << c.type;
        EXPECT_EQ(race->flow.setup().start_type, race::StartType::kStanding);
    }
    // Course c4 starts on the move: 300 m before the line, 15 m a slot, at 60 km/h.
    const auto rolling = race_of(run_of(setup_of(4, 4), 3, pads));
    EXPECT_EQ(rolling->flow.setup().start_type, race::StartType::kOnTheMove);
    // Slot after slot one gap (15 m of course distance) further from the line, all at 60 km/h;
    // the standing start above has none moving.
    const auto cars = rolling->session().cars();
    // No step is made, so these are the positions the build gave. The gap is measured on cars 0
    // and 1 and used for cars 1 and 2, and must exceed 1 m so that cars stacked on one spot cannot
    // pass.
    const float gap = cars[1].position[2] - cars[0].position[2];
    EXPECT_GT(gap, 1.0f);
    EXPECT_NEAR(cars[2].position[2] - cars[1].position[2], gap, 0.01f);
    // 60 km/h is 60 / 3.6 = 16.67 m/s, the unit of speed.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(cars[i].speed, 60 / 3.6f, 0.01f) << i;
    const auto standing = race_of(run_of(setup_of(1, 1), 3, pads));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(standing->session().cars()[i].speed, 0.0f) << i;
}

// A recording of a rolling start on a course with its drivers: the field holds on its rolling
// start every car the session marks as held at the start (driven to the line, its closing flag
// byte 1).
TEST_F(RecordedRaces, ARollingStartHoldsTheCarsTheSessionMarksHeld) {
    const auto race = race_of(run_of(setup_of(4, 4), 3, std::vector<PadRecord>(60, pedal(4096))));
    ASSERT_EQ(race->flow.setup().start_type, race::StartType::kOnTheMove);
    ASSERT_NE(race->field(), nullptr);
    const sim::ai::Field& field = *race->field();
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_NE(field.driver(i), nullptr) << i;
        EXPECT_EQ(race->session().cars()[i].computer_driven, 1) << "car " << i << " is driven to the line";
        EXPECT_EQ(field.driver(i)->kind, 1) << "car " << i << " is held on its rolling start";
    }
}

TEST_F(RecordedRaces, BVexMailSteersTheDriverAndThePitStops) {
    std::vector<PadRecord> pads(700, pedal(0));
    // Each mail sits at a step of its own, and pad k is read by step k, counted from 0. The loops
    // below stop right after the step in question, so moving a mail means moving the loop bounds
    // with it.
    pads[2] = mail(0, kMailOvertake, 1);
    pads[3] = mail(0, kMailOvertake, 0);
    pads[5] = mail(0, kMailPace, 9);
    pads[7] = mail(0x05030201u, 0, 0);
    pads[9] = mail(0x77665500u, 0, 0);
    pads[650] = mail(0, kMailPit, 1);
    pads[652] = mail(0, kMailPit, 0);
    RecordingSetup setup = setup_of(1, 1);
    setup.mode = 1;
    const auto race = race_of(run_of(setup, 2, pads));
    ASSERT_NE(race->field(), nullptr);
    ASSERT_NE(race->parts->pit_stops, nullptr);
    EXPECT_TRUE(race->parts->bvex);
    EXPECT_EQ(race->field()->control(0), 1);
    EXPECT_EQ(race->field()->control(1), 2);
    // Each car's aids and surface grips are its driver's.
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(race->session().controls.aid_strengths[i]) << i;
        const auto& grip = race->field()->params(i).surface_grip;
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ((*race->session().controls.aid_strengths[i])[k].bits, grip[k].bits) << i;
        ASSERT_TRUE(race->session().aids[i]) << i;
        EXPECT_EQ(race->session().aids[i]->on, race->field()->params(i).aids.on) << i;
    }
    // The driver is fetched once and read after later steps, which relies on the field keeping its
    // drivers in place.
    const sim::ai::Field::Driver* d = race->field()->driver(0);
    ASSERT_NE(d, nullptr);
    // Three steps read pads 0 to 2, so the overtake mail in pad 2 has just been applied; the next
    // step reads pad 3 and withdraws it.
    for (int s = 0; s < 3; ++s) race->step();
    EXPECT_TRUE(d->overtaking);
    race->step();
    EXPECT_FALSE(d->overtaking);
    // s carries on from the steps already made, so each bound is the total so far and bound minus
    // one is the last pad read: 6 means pad 5, the pace mail.
    for (int s = 4; s < 6; ++s) race->step();
    EXPECT_EQ(race->parts->pace, kMaxRecordedPace) << "a pace above 4 is 4";
    EXPECT_EQ(d->pace_level, kMaxRecordedPace);
    for (int s = 6; s < 8; ++s) race->step();
    EXPECT_EQ(race->parts->pit_stops->choices[0].packed, 0x05030201u) << "the mail's first word is the pit order";
    // Pad 9 holds 0x77665500, whose lowest byte is 0, so the order given in pad 7 has to survive
    // although the other three bytes are set.
    for (int s = 8; s < 10; ++s) race->step();
    EXPECT_EQ(race->parts->pit_stops->choices[0].packed, 0x05030201u) << "a first byte of 0 is no pit order";
    for (int s = 10; s < 651; ++s) race->step();
    EXPECT_NE(race->parts->pit_stops->cars[0].flags & sim::ai::PitCar::kPitRequested, 0);
    for (int s = 651; s < 653; ++s) race->step();
    EXPECT_EQ(race->parts->pit_stops->cars[0].flags & sim::ai::PitCar::kPitRequested, 0);
}

TEST_F(RecordedRaces, BVexGivesTheFirstCarItsDriversShiftFactor) {
    const std::vector<PadRecord> pads(20, pedal(0));
    RecordingSetup setup = setup_of(1, 1);
    setup.mode = 1;
    const auto race = race_of(run_of(setup, 2, pads));
    ASSERT_NE(race->field(), nullptr);
    ASSERT_EQ(race->field()->control(0), 1);
    ASSERT_FALSE(race->session().extras.empty());
    // A value planted between steps: it goes away only if the step writes the shift factor again.
    // The last check makes sure that the driver's own factor is not 7, which would let the test
    // pass without a write.
    race->session().extras[0].drive.shift_scale = 7;
    race->step();
    EXPECT_EQ(race->session().extras[0].drive.shift_scale, race->field()->shift_factor(0));
    EXPECT_NE(race->session().extras[0].drive.shift_scale, 7);
}

TEST_F(RecordedRaces, StepsPastTheRecordingRunOnTheEmptyRecord) {
    const std::vector<PadRecord> pads(25, pedal(4096, 300));
    const auto run = run_of(setup_of(2, 2), 1, pads);
    const auto race = race_of(run);
    EXPECT_EQ(race->recorded_steps(), 25u);
    // Steps 0 to 24 read the 25 pads; steps 25 to 39 lie past the end and must give zero inputs
    // and 32 zero bytes, behind a pointer that is still not null.
    for (int s = 0; s < 40; ++s) {
        race->step();
        const CarInput& in = race->parts->inputs[0];
        ASSERT_NE(in.pad_bytes, nullptr);
        if (s < 25) {
            EXPECT_EQ(in.throttle, 1.0f) << s;
        } else {
            EXPECT_EQ(in.throttle, 0.0f) << s;
            EXPECT_EQ(in.steer, 0.0f) << s;
            for (int b = 0; b < 32; ++b) EXPECT_EQ(in.pad_bytes[b], 0) << s;
        }
    }
    EXPECT_EQ(race->step_count, 40u);
    EXPECT_EQ(race->total_ms(), -1);
    EXPECT_FALSE(race->exact()) << "no lap times at all";
    EXPECT_EQ(race->recorded_laps, 0u);
}

// The driving volume: course c1 a ring, the cars the driving database car; course c4 (event
// 4) the same ring with a rolling start 50 m before the line at 40 km/h, 10 m a slot.
struct DrivingWorld {
    test::TempDir dir;
    test::RecordedVolume volume;
    std::unique_ptr<Disc> disc;
    DrivingWorld() {
        test::driving_recorded_volume(volume, {}, test::DrivingRollingStart{5, 40, 10});
        test::GameDiscSpec spec = test::full_disc(volume.files);
        const auto image = test::marked_release(sim::Release::us, test::driving_recorded_program_bytes()).image();
        spec.program = test::program_file(image->load, std::string(image->memory.begin(), image->memory.end()));
        disc = Disc::open(test::make_game_iso(dir / "driving.iso", spec).string());
    }
};

// Shares one disc between its tests as RecordedRaces does, but a different one, whose cars can
// drive whole laps.
class DrivingRecordedRaces : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::require_program("xorriso")) return;
        world_ = new DrivingWorld();
    }
    static void TearDownTestSuite() {
        delete world_;
        world_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(world_, nullptr); }

    // Event and course have the same number here, so event 4 brings course c4 and its rolling
    // start. The kind stays at its default.
    static std::unique_ptr<RecordedRace> race_of(std::uint8_t mode, std::size_t cars, const std::vector<PadRecord>& pads,
                                                 std::uint32_t laps = 2, std::uint32_t event = 1) {
        RecordingSetup s;
        s.event_key = test::event_key(event);
        s.course_key = test::course_key(event);
        s.laps = laps;
        s.mode = mode;
        return std::make_unique<RecordedRace>(*world_->disc, world_->volume.parts.db(),
                                              test::recorded_run(s, world_->volume.car, cars, pads), test::fake_spec());
    }
    // Steps the race `steps` times, the progress check seeing every step and the flow's laps.
    static test::RaceProgress run(RecordedRace& race, int steps) {
        test::RaceProgress progress(*race.session().runway);
        for (int s = 0; s < steps; ++s) {
            race.step();
            progress.see(race.session().cars());
            for (std::size_t i = 0; i < race.flow.cars.size(); ++i) progress.laps(i, race.flow.cars[i].laps);
        }
        return progress;
    }

    static inline DrivingWorld* world_ = nullptr;
};

// A pad frame whose throttle is analogue (flag 2 in its first byte): a digital frame reads
// only the throttle's low four bits, and 4,096 there is a released pedal.
PadRecord analogue_pedal(std::int16_t throttle, std::int16_t brake = 0) {
    PadRecord r = pedal(throttle);
    r.button_a = 2 | 4;
    r.brake = brake;
    return r;
}

TEST_F(DrivingRecordedRaces, UnderTheBVexDriverEveryCarDrivesBothLapsAndCarZeroFinishes) {
    // The recorded pedals are all released, so whatever car 0 drives comes from the B-Vex driver.
    // The 9000 pads outlast the 7200 steps, which is why both laps can count as recorded.
    const auto race = race_of(1, 3, std::vector<PadRecord>(9000, pedal(0)));
    ASSERT_NE(race->field(), nullptr);
    const test::RaceProgress progress = run(*race, 7200);
    // The progress check reports a text, empty when all is well. A single number asks that many
    // laps of each car; a list, as in the next test, gives one number for each car.
    ASSERT_EQ(progress.failure(2), "");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(progress.laps_of(i), 2) << "car " << i;
        EXPECT_TRUE(race->flow.cars[i].finished) << "car " << i;
        EXPECT_GT(race->flow.cars[i].best_lap_ms, 0) << "car " << i;
    }
    EXPECT_GT(progress.top_speed(), 10.0f);
    EXPECT_GT(race->total_ms(), 0) << "car 0's run is timed";
    ASSERT_EQ(race->lap_times.size(), 2u);
    EXPECT_EQ(race->recorded_laps, 2u) << "both laps fall within the recording";
}

TEST_F(DrivingRecordedRaces, CarZeroFollowsItsRecordedPedalsWhileTheComputersCarsLap) {
    // Full throttle for seven seconds after the start hold, then the brake.
    std::vector<PadRecord> pads(9000, analogue_pedal(0, 4096));
    // The first 1020 pads replace the brake with full throttle; pads 1020 to 8999 keep the brake,
    // so the pads do not run out within the 4800 steps.
    for (std::size_t k = 0; k < 1020; ++k) pads[k] = analogue_pedal(4096);
    const auto race = race_of(0, 3, pads);
    ASSERT_NE(race->field(), nullptr);
    const float start = race->session().cars()[0].distance;
    test::RaceProgress progress(*race->session().runway);
    float fastest = 0, at_stop = 0;
    for (int s = 0; s < 4800; ++s) {
        race->step();
        progress.see(race->session().cars());
        for (std::size_t i = 0; i < race->flow.cars.size(); ++i) progress.laps(i, race->flow.cars[i].laps);
        fastest = std::max(fastest, race->session().cars()[0].speed);
        if (s == 2400) at_stop = race->session().cars()[0].distance;
    }
    // Car 0 has no steering on its pads and is asked to stop; the computer's two cars lap.
    ASSERT_EQ(progress.failure({0, 1, 1}), "");
    EXPECT_GT(fastest, 4.0f) << "car 0 pulls away under its recorded throttle";
    EXPECT_GT(at_stop, start + 10.0f) << "car 0 moves forward along the lap";
    EXPECT_LT(race->session().cars()[0].speed, 0.5f) << "and stops under its recorded brake";
    for (std::size_t i = 1; i < 3; ++i) EXPECT_GE(progress.laps_of(i), 1) << "car " << i << " laps";
}

// A rolling start on the ring under the B-Vex driver: every car starts held on its rolling
// start (the session's held byte 1, the field's rolling kind) at the start's 40 km/h, stays so
// until it crosses the line, is released there (the held byte 0, the field's racing kind) one
// slot after another, and drives on round the lap.
TEST_F(DrivingRecordedRaces, ARollingStartReleasesEachHeldCarAtTheLineAndItDrivesOn) {
    const auto race = race_of(1, 3, std::vector<PadRecord>(9000, pedal(0)), 2, 4);
    ASSERT_EQ(race->flow.setup().start_type, race::StartType::kOnTheMove);
    ASSERT_NE(race->field(), nullptr);
    const sim::ai::Field& field = *race->field();
    // 40 / 3.6 = 11.11 m/s; with the 1% allowed below, a held car may reach 11.22.
    const float pace = 40 / 3.6f;
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_NE(field.driver(i), nullptr) << i;
        ASSERT_EQ(race->session().cars()[i].computer_driven, 1) << "car " << i;
        ASSERT_EQ(field.driver(i)->kind, 1) << "car " << i;
        EXPECT_NEAR(race->session().cars()[i].speed, pace, 0.01f) << "car " << i;
    }
    // -1 means not yet. The tests for a negative value let only the first crossing and the first
    // release be stored, so later laps do not overwrite them.
    std::vector<int> crossed(3, -1), released(3, -1);
    test::RaceProgress progress(*race->session().runway);
    for (int s = 0; s < 3000; ++s) {
        race->step();
        const auto cars = race->session().cars();
        progress.see(cars);
        for (std::size_t i = 0; i < 3; ++i) {
            progress.laps(i, race->flow.cars[i].laps);
            if (crossed[i] < 0 && race->flow.cars[i].crossings >= 1) crossed[i] = s;
            if (released[i] < 0 && cars[i].computer_driven == 0) {
                released[i] = s;
                EXPECT_EQ(field.driver(i)->kind, 0) << "car " << i << " races on its line at step " << s;
            }
            // This comes after the release check of the same step, so a car released in this step
            // is no longer bound to the kind and pace of a held one.
            if (released[i] < 0) {
                ASSERT_EQ(field.driver(i)->kind, 1) << "car " << i << " is still held at step " << s;
                // The engine drives a held car at its rolling start; the pace limit holds it
                // within 1% of the pace.
                ASSERT_LE(cars[i].speed, pace * 1.01f) << "a held car keeps to the start's pace, car " << i;
            }
        }
    }
    ASSERT_EQ(progress.failure(1), "");
    for (std::size_t i = 0; i < 3; ++i) {
        // Fatal, because a car that neither crossed nor was released would have -1 for both, and
        // the equality below would pass.
        ASSERT_GE(crossed[i], 0) << "car " << i << " reaches the line";
        EXPECT_EQ(released[i], crossed[i]) << "car " << i << " is released as it crosses the line";
        EXPECT_GE(progress.laps_of(i), 1) << "car " << i << " drives on and laps";
        EXPECT_EQ(field.driver(i)->kind, 0) << "car " << i;
    }
    EXPECT_LT(crossed[0], crossed[1]) << "slot after slot";
    EXPECT_LT(crossed[1], crossed[2]) << "slot after slot";
}

// The cases fix three ways to match the wanted run time, tried in turn: a finished run's own time,
// the last lap alone, then the sum of the recorded laps. The best lap is then checked against the
// laps of that way, and a wanted best of -1 accepts whatever it is. Without lap times nothing is
// exact.
TEST(ExactRun, FollowsTheThreeChecksInOrder) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> laps;
        std::uint64_t recorded;
        bool finished;
        std::int64_t run_ms;
        std::int32_t want_run, want_best;
        bool exact;
    };
    // With laps 300, 200, 100 and two of them recorded, the sum is 300 + 200 = 500 and the best of
    // these two is 200; the faster third lap of 100 does not count. With laps 300, 200 and five
    // recorded, adding stops at the end of the list, which again gives 500.
    const Case cases[] = {
        {"no lap times", {}, 0, true, 1000, 1000, -1, false},
        {"finished on the run time", {500, 400, 600}, 3, true, 1500, 1500, 400, true},
        {"finished, the best lap differs", {500, 400, 600}, 3, true, 1500, 1500, 500, false},
        {"finished, no best lap recorded", {500, 450, 600}, 0, true, 1500, 1500, -1, true},
        {"finished with a negative run time on the last lap", {500, 600}, 0, true, -1, 600, 500, true},
        {"finished, another time", {500, 600}, 0, true, 1101, 1100, -1, false},
        {"unfinished on the last lap", {700, 650}, 0, false, -1, 650, 650, true},
        {"unfinished, the last lap differs", {700, 650}, 0, false, -1, 700, -1, false},
        {"recorded laps add up", {300, 200, 900}, 2, false, -1, 500, 200, true},
        {"recorded laps add up, the best among them only", {300, 200, 100}, 2, false, -1, 500, 200, true},
        {"recorded laps add up, best lap not theirs", {300, 200, 100}, 2, false, -1, 500, 100, false},
        {"recorded laps do not add up", {300, 200}, 1, false, -1, 500, -1, false},
        {"finished, the sum of recorded laps decides", {300, 200, 900}, 2, true, 1400, 500, -1, true},
        {"recorded laps beyond the list", {300, 200}, 5, false, -1, 500, -1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exact_run(c.laps, c.recorded, c.finished, c.run_ms, c.want_run, c.want_best), c.exact) << c.name;
}

} // namespace
} // namespace kelv::race
