// The net field over rolling cars on the field ring: ghost reasons, hits reported by others
// applied to the own car (limited, dropped when far, recent or malformed), contacts queued
// for sending, the own car's snapshot with its jump mark, flags from received snapshots and
// claimed finishes, progress and links.

#include "game/net/net_field.h"

#include "game/net/car_snapshot.h"
#include "game/sim/session.h"
#include "game/sim/state/simulation.h"
#include "tests/support/net_ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kelv::net {
namespace {

using torv::ee::from_host;
using torv::ee::to_host;
using torv::net::CarSnapshot;
using torv::net::FlagKind;

// The first number is twice the index, giving 0, 2 and 4, so for the other players it cannot be
// mistaken for the index.
std::vector<NetField::CarInfo> infos(std::size_t n) {
    std::vector<NetField::CarInfo> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = {static_cast<std::uint8_t>(i * 2), "p" + std::to_string(i), true, true, 0};
    return out;
}

// The other player's machine: its car 0 is our car `index`.
CarSnapshot sent(const sim::Session& sender, std::size_t car, std::uint32_t counter, std::int64_t tick) {
    // The snapshot is taken from the sender's present state. While the sender is not stepped, two
    // calls for the same car differ only in counter and tick.
    return make_snapshot(sender, car, car_entry(sender, car, false, false), counter, static_cast<std::int32_t>(tick), 0,
                         nullptr, 0);
}

// Two separate sessions: ring is the own machine, which the field works on, and sender stands for
// another player's, so received states come from a session the field never touches.
struct Field {
    explicit Field(std::size_t cars = 3) : ring(cars), sender(cars), field(*ring.session, infos(cars), 0) {}
    // Car 1's first snapshot and the start's three seconds over.
    void running(std::int64_t tick = 9000) {
        field.receive(1, sent(*sender.session, 1, 1, tick), tick);
        field.update_ghosts(tick);
    }
    sim::Session& main() { return *ring.session; }
    // Members are built in the order declared, and the field takes *ring.session, so ring has to
    // stay above it.
    test::NetRing ring;
    test::NetRing sender;
    NetField field;
};

TEST(NetField, GhostReasonsFromNoStateToFinished) {
    Field f;
    // No update_ghosts has run yet: other players' cars are ghosts from construction on.
    for (std::size_t i : {1u, 2u}) {
        EXPECT_TRUE(f.field.cars[i].ghost);
        EXPECT_EQ(f.field.cars[i].ghost_reason, "no state yet");
        EXPECT_NE(f.main().sim_cars[i].ghost, 0) << "the main session drives through it";
    }
    EXPECT_FALSE(f.field.cars[0].ghost);
    // A state alone does not make the car solid. Ticks run at 3000 a second, so tick 3000 is still
    // within the start's three seconds and 9000 is just past them.
    f.field.receive(1, sent(*f.sender.session, 1, 1, 3000), 3000);
    f.field.update_ghosts(3000);
    EXPECT_EQ(f.field.cars[1].ghost_reason, "the start");
    f.field.update_ghosts(9000);
    EXPECT_EQ(f.field.cars[1].ghost_reason, "");
    EXPECT_FALSE(f.field.cars[1].ghost);
    EXPECT_EQ(f.main().sim_cars[1].ghost, 0);
    EXPECT_EQ(f.field.cars[2].ghost_reason, "no state yet");

    // A round trip of 200 against a limit of 150. The -1 further down takes the mark away again.
    f.field.set_link(1, 200, 150);
    f.field.update_ghosts(9000);
    EXPECT_EQ(f.field.cars[1].ghost_reason, "round trip above the lobby's limit");
    f.field.set_link(1, -1, 150);
    // Car 1 is 950 ahead on a lap of 1000: only 50 from the own car on the course, but nearly a
    // lap away in the race.
    f.field.set_progress(std::vector<double>{0, 950, 10}, 1000);
    f.field.update_ghosts(9000);
    EXPECT_EQ(f.field.cars[1].ghost_reason, "a lap apart");
    f.field.set_progress(std::vector<double>{0, 950, 10}, 0);
    EXPECT_FALSE(f.field.cars[1].lap_apart) << "lap length 0 clears every mark";
    f.field.update_ghosts(9000);
    EXPECT_EQ(f.field.cars[1].ghost_reason, "");

    // Car 1 has a state and a good link here, so the own car's finish alone turns it into a ghost.
    f.field.set_finished(0);
    f.field.update_ghosts(9000);
    EXPECT_EQ(f.field.cars[1].ghost_reason, "finished");
    EXPECT_EQ(f.field.cars[2].ghost_reason, "finished") << "the own car's finish comes before no state";
    // This takes effect at once: no update_ghosts call comes before the checks.
    f.field.set_gone(2);
    EXPECT_EQ(f.field.cars[2].ghost_reason, "left the race");
    EXPECT_EQ(f.main().published.shown_records[2].offset[1], -2000.0f) << "shown 2 km below the course";
}

TEST(NetField, TheRemoteCarIsPosedFromItsPrediction) {
    Field f;
    f.running();
    // before_step has to come ahead of the step, as it puts the predicted pose into the main
    // session.
    f.field.before_step(9000);
    f.ring.step(1);
    // The remote car has a session of its own, in which it is car 0, whatever its index in the
    // main one.
    const auto& remote = f.field.cars[1].remote.session()->sim_cars[0];
    EXPECT_EQ(f.main().sim_cars[1].pos.x.bits, remote.pos.x.bits) << "the main session took the pose";
    // 9000 plus one step of 50 ticks: the prediction reaches the end of the step about to run.
    EXPECT_EQ(f.field.cars[1].remote.predicted_tick(), 9050);
}

TEST(NetField, HitsAreLimitedAndDroppedWhenFarRecentOrMalformed) {
    Field f;
    f.running();
    // A reference, not a copy: hits made later are placed relative to where the own car is by
    // then.
    const auto& own = f.main().states[0].position;
    auto hit = [&](float dx, float impulse) {
        return torv::net::Event::Hit{1, own[0] + dx, own[2], impulse, 0};
    };
    sim::Session::Memory before;
    f.main().save(0, before);

    // Twice the impulse that may be applied. Received at 9000, it falls due at 9150.
    f.field.take_hit(1, hit(1, 120000), 9000);
    f.field.before_step(9100);
    EXPECT_EQ(f.field.hits_applied, 0u) << "due 150 ticks later";
    f.field.before_step(9150);
    ASSERT_EQ(f.field.hits_applied, 1u);
    const std::uint32_t vx = f.main().sim_cars[0].vel.x.bits;
    // The own car is put back and given 60,000 directly. Equal velocity bits prove the cap, and
    // the last check makes sure that the impulse moved the car at all.
    f.main().restore(0, before);
    f.main().apply_impulse(0, own[0] + 1, own[2], 60000, 0);
    EXPECT_EQ(f.main().sim_cars[0].vel.x.bits, vx) << "applied as 60,000 N s";
    EXPECT_NE(f.main().sim_cars[0].vel.x.bits, before.car.vel.x.bits);

    // A NaN compares false with everything, so a plain "too far" or "too strong" test would let it
    // through. Both the position and the impulse are tried.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    f.field.take_hit(1, hit(16, 1000), 9150);
    f.field.take_hit(1, hit(1, 0), 9150);
    f.field.take_hit(1, hit(1, nan), 9150);
    f.field.take_hit(1, hit(inf, 1000), 9150);
    f.field.take_hit(1, torv::net::Event::Hit{1, nan, own[2], 1000, 0}, 9150);
    // Three senders that cannot count: the own car, an index past the three cars, and a car that
    // is still a ghost.
    f.field.take_hit(0, hit(1, 1000), 9150);
    f.field.take_hit(7, hit(1, 1000), 9150);
    f.field.take_hit(2, hit(1, 1000), 9150); // a ghost: no state yet
    // 150 ticks after the hits above, when any that had been kept would be due. The count staying
    // at 1 shows that all were dropped.
    f.field.before_step(9300);
    EXPECT_EQ(f.field.hits_applied, 1u);

    // The hit of 9350 falls due at 9500, exactly 500 ticks after this contact. The own session has
    // already dealt with that touch, so applying the report would count it twice.
    f.field.cars[1].last_contact = 9500 - 500;
    f.field.take_hit(1, hit(1, 1000), 9350);
    f.field.before_step(9500);
    EXPECT_EQ(f.field.hits_applied, 1u) << "a player the own car touched 500 ticks ago";

    // No before_step runs in between, so nothing leaves the queue while it fills.
    for (int k = 0; k < 65; ++k) f.field.take_hit(1, hit(1, 1000), 9600);
    EXPECT_EQ(f.field.hits_pending(), NetField::kMaxHits) << "the 65th is dropped";
}

TEST(NetField, ContactsWithTheOwnCarAreQueuedWithTheImpulseOnTheOther) {
    Field f;
    f.field.counter = 41;
    // Each contact is two car indices, then x, z and the impulse along x and z. Only the first two
    // pairs count: the third leaves out the own car, and the last two name cars that do not exist.
    f.main().step_work.contacts = {{0, 1, {1, 2, 3, 4}}, {2, 0, {5, 6, 7, 8}}, {1, 2, {9, 9, 9, 9}}, {0, 9, {1, 1, 1, 1}},
                         {-1, 0, {1, 1, 1, 1}}};
    f.field.after_step(700);
    ASSERT_EQ(f.field.contacts.size(), 2u);
    EXPECT_EQ(f.field.contacts[0].index, 1u);
    // One past the counter of 41: the hit carries the number of the step that comes next.
    EXPECT_EQ(f.field.contacts[0].hit.step, 42u);
    EXPECT_EQ(f.field.contacts[0].hit.impulse_x, 3.0f);
    EXPECT_EQ(f.field.contacts[1].index, 2u);
    EXPECT_EQ(f.field.contacts[1].hit.x, 5.0f);
    EXPECT_EQ(f.field.contacts[1].hit.impulse_z, -8.0f) << "the own car second: negated";
    // This is the time that the limit on reported hits looks at, so a contact seen here holds back
    // that player's reports for a while.
    EXPECT_EQ(f.field.cars[1].last_contact, 700);
    EXPECT_EQ(f.field.contacts_sent, 2u);
    f.main().step_work.contacts.clear();
    // The list is made anew at each step, so contacts not sent before the next after_step are
    // gone.
    f.field.after_step(750);
    EXPECT_TRUE(f.field.contacts.empty());
}

TEST(NetField, AThreeAndAHalfMetreStepMarksThirtySnapshots) {
    Field f;
    sim::Session& main = f.main();
    torv::net::CarMotion still = car_motion(main, 0);
    // With no speed, no movement is expected between snapshots, and the ring is never stepped. The
    // shift at k = 5 is therefore the only one.
    still.vel = {};
    put_motion(main, 0, still);
    race::CarInput input;
    std::vector<bool> marks;
    for (int k = 0; k < 40; ++k) {
        if (k == 5) {
            torv::net::CarMotion moved = car_motion(main, 0);
            moved.pos[0] = from_host(to_host(moved.pos[0]) + 3.5f);
            put_motion(main, 0, moved);
        }
        const CarSnapshot s = f.field.state(input, 50 * k, 0);
        EXPECT_EQ(s.counter, static_cast<std::uint32_t>(k + 1));
        EXPECT_EQ(s.car, 0);
        marks.push_back(s.jumped);
    }
    // The snapshot that first shows the shift is marked as well: 5 to 34 makes thirty, half a
    // second at 50 ticks each.
    for (int k = 0; k < 40; ++k) EXPECT_EQ(marks[static_cast<std::size_t>(k)], k >= 5 && k < 35) << k;
}

TEST(NetField, OverSpeedSnapshotsRaiseOneFlag) {
    Field f;
    f.field.cars[1].check.top_speed = 20; // limit 27 m/s
    CarSnapshot s = sent(*f.sender.session, 1, 1, 0);
    s.motion.vel = {from_host(40.0f), {}, {}};
    int flags = 0;
    for (std::uint32_t k = 1; k <= 40; ++k) {
        s.counter = k;
        s.tick = static_cast<std::int32_t>(50 * k);
        // 50 ticks are a sixtieth of a second, so the position advances just as 40 m/s demands.
        // Speed is then the only thing wrong with these snapshots.
        s.motion.pos[0] = from_host(to_host(s.motion.pos[0]) + 40.0f / 60);
        f.field.receive(1, s, s.tick);
        // Taken after each snapshot, because taking empties the list; this is how the raising
        // snapshot is known.
        for (const NetField::FlagOf& flag : f.field.take_flags()) {
            EXPECT_EQ(flag.index, 1u);
            EXPECT_EQ(flag.kind, FlagKind::too_fast);
            // The first snapshot has none before it to compare with, so the 31st comparison falls
            // on snapshot 32. The eight after it are just as fast but raise nothing more.
            EXPECT_EQ(k, 32u) << "the 31st with a previous one";
            ++flags;
        }
    }
    EXPECT_EQ(flags, 1);
    // A flag only reports: the snapshots behind it are still taken in.
    EXPECT_EQ(f.field.cars[1].remote.received(), 40u);
}

TEST(NetField, ClaimedFinishesAndBadInput) {
    Field f;
    f.field.claim(1, 100.0, 102.5);
    auto flags = f.field.take_flags();
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].kind, FlagKind::unseen_finish);
    // The value is the gap between the two times claimed, 102.5 - 100.
    EXPECT_FLOAT_EQ(flags[0].value, 2.5f);
    EXPECT_TRUE(f.field.take_flags().empty());

    CarSnapshot bad = sent(*f.sender.session, 1, 1, 9000);
    // The bit pattern of a quiet NaN, set directly so that no conversion can alter it.
    bad.motion.pos[0] = torv::ee::F{0x7FC00000u};
    f.field.receive(1, bad, 9000);
    EXPECT_FALSE(f.field.cars[1].remote.has_state()) << "a snapshot failing its checks is dropped";
    // The own car and an index past the last one are ignored, as they are for service events and
    // set_gone below.
    f.field.receive(0, sent(*f.sender.session, 0, 1, 9000), 9000);
    f.field.receive(9, sent(*f.sender.session, 1, 1, 9000), 9000);
    f.field.set_gone(2);
    f.field.receive(2, sent(*f.sender.session, 2, 1, 9000), 9000);
    EXPECT_FALSE(f.field.cars[2].remote.has_state()) << "snapshots for gone cars";
    f.field.add_service(9, {{1, 2, 3}}, 0);
    f.field.add_service(0, {{1, 2, 3}}, 0);
    EXPECT_TRUE(f.field.cars[0].remote.events().empty());
    f.field.set_gone(0);
    EXPECT_FALSE(f.field.cars[0].gone);
}

TEST(NetField, ACarTheSessionCannotCopyStaysAGhostWithoutState) {
    // The session has two cars but the field is told of three, so the third has nothing to copy
    // and its remote gets no session.
    test::NetRing ring(2);
    NetField field(*ring.session, infos(3), 0);
    EXPECT_EQ(field.cars[2].remote.session(), nullptr);
    test::NetRing sender(3);
    // The snapshot itself is sound; without a session to hold it, the car still counts as having
    // no state.
    field.receive(2, sent(*sender.session, 2, 1, 9000), 9000);
    field.add_service(2, {{100, 8, 0x3F800000}}, 9000);
    field.update_ghosts(9000);
    EXPECT_EQ(field.cars[2].ghost_reason, "no state yet");
    EXPECT_EQ(field.cars[2].remote.events().size(), 1u) << "it only stores service events";
    // Nothing is checked after this: the step only has to get past a remote whose session is null.
    field.before_step(9000);
}

} // namespace
} // namespace kelv::net
