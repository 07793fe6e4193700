// A whole online race between a host and a joiner on the loopback, each with its own race
// over the field ring: loading, the shared start, 150 steps each way with every snapshot
// applied in order, both finishing and the race done on both sides. The remote car's state
// at the finish is pinned on each side. The same race through a proxy that loses a tenth of
// the datagrams still finishes.

#include "game/net/net_race.h"

#include "engine/net/session.h"
#include "game/sim/session.h"
#include "game/sim/state/simulation.h"
#include "tests/support/net_players.h"
#include "tests/support/net_ring.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <chrono>

namespace kelv::net {
namespace {

constexpr std::int64_t kFinishTick = 7500; // 150 steps

std::shared_ptr<const OnlineRace> race_for(std::uint8_t joiner_id, std::size_t local) {
    auto race = std::make_shared<OnlineRace>();
    race->cars.resize(2);
    race->cars[0].player = 0;
    race->cars[0].name = "Host";
    race->cars[1].player = joiner_id;
    race->cars[1].name = "Joiner";
    race->local = local;
    return race;
}

std::uint64_t fnv(const void* data, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<const std::uint8_t*>(data)[i]) * 1099511628211ull;
    return h;
}

struct Side {
    Side(torv::net::Session& session, std::uint8_t joiner_id, std::size_t local)
        : ring(2, 30, local == 1), race(session, race_for(joiner_id, local)) {
        race.attach(*ring.session);
    }
    // One race step around the local simulation.
    void step() {
        race.before_step(tick);
        if (tick == kFinishTick) {
            const RemoteCar& remote = race.field->cars[1].remote;
            at_finish_base = remote.base_tick();
            at_finish_received = remote.received();
            digest = fnv(&remote.session()->sim_cars[0], sizeof(torv::sim::exact::Car));
            remote_at = {torv::ee::to_host(remote.session()->sim_cars[0].pos.x),
                         torv::ee::to_host(remote.session()->sim_cars[0].pos.y)};
        }
        ring.session->step_once(ring.inputs);
        tick += 50;
        race.after_step(tick, ring.inputs[0], 0);
        if (tick == kFinishTick) race.finished(tick, -1);
        ++steps;
    }
    test::NetRing ring;
    NetRace race;
    std::int64_t tick = 0;
    int steps = 0;
    std::int64_t at_finish_base = -1;
    std::uint32_t at_finish_received = 0;
    std::uint64_t digest = 0;
    std::array<float, 2> remote_at{};
};

struct Race {
    explicit Race(double drop = -1) : players(drop, 255), host(players.host, joiner_id(), 0), joiner(players.joiner, joiner_id(), 1) {}
    std::uint8_t joiner_id() const { return static_cast<std::uint8_t>(players.joiner.own_id()); }

    // Frames of 1/60 s on the shared clock until both are done; `lockstep` waits for each
    // snapshot to reach the other side before that side steps.
    bool run(bool lockstep, int most_frames) {
        const double dt = 1.0 / 60;
        int owed_host = 0, owed_joiner = 0;
        for (int frame = 0; frame < most_frames; ++frame) {
            players.advance(1000.0 / 60);
            host.race.frame(dt);
            joiner.race.frame(dt);
            owed_host += host.race.steps(dt, 30);
            owed_joiner += joiner.race.steps(dt, 30);
            if (lockstep) {
                while (owed_host > 0 && owed_joiner > 0) {
                    host.step();
                    if (!arrived(players.joiner, 0, host)) return false;
                    joiner.step();
                    if (!arrived(players.host, joiner_id(), joiner)) return false;
                    --owed_host, --owed_joiner;
                }
            } else {
                for (; owed_host > 0; --owed_host) host.step();
                for (; owed_joiner > 0; --owed_joiner) joiner.step();
                players.pump([] { return false; }, 1, 0);
            }
            if (host.race.all_done() && joiner.race.all_done()) return true;
        }
        return false;
    }
    // Polls the receiver until the sender's newest snapshot is there.
    bool arrived(torv::net::Session& receiver, std::uint8_t sender_id, const Side& sender) {
        if (sender.race.retired) return true;
        const std::uint32_t counter = sender.race.field->counter;
        for (int k = 0; k < 5000; ++k) {
            receiver.poll();
            const torv::net::Session::Remote* r = receiver.remote(sender_id);
            if (r && r->snapshot.counter >= counter) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }

    test::NetPlayers players;
    Side host, joiner;
};

TEST(NetRaceLoopback, AHostAndAJoinerRaceFromLoadingToBothFinished) {
    Race race;
    ASSERT_TRUE(race.run(true, 2000));
    for (Side* side : {&race.host, &race.joiner}) {
        SCOPED_TRACE(side == &race.host ? "host" : "joiner");
        EXPECT_GE(side->steps, 151);
        EXPECT_EQ(side->race.state, NetRace::kRunning);
        EXPECT_EQ(side->at_finish_base, kFinishTick) << "the other's finish snapshot is confirmed";
        EXPECT_GE(side->at_finish_received, 150u) << "every snapshot arrived";
        const auto standings = side->race.standings();
        EXPECT_TRUE(standings[0].finished);
        EXPECT_TRUE(standings[1].finished);
        EXPECT_EQ(standings[1].finish_ticks, kFinishTick);
        EXPECT_TRUE(standings[1].has_state);
        EXPECT_TRUE(standings[1].linked);
    }
    // The cars moved: each side's remote car is well away from where it began.
    const auto moved = [](const std::array<float, 2>& at, float angle) {
        return std::hypot(at[0] - 60 * std::cos(angle), at[1] - 60 * std::sin(angle));
    };
    EXPECT_GT(moved(race.host.remote_at, 0.3f), 10.0f);
    EXPECT_GT(moved(race.joiner.remote_at, 0.0f), 10.0f);
    EXPECT_EQ(race.host.digest, 0xd33c68baae5f727eu) << std::hex << race.host.digest;
    EXPECT_EQ(race.joiner.digest, 0x2cdb2db75f56133fu) << std::hex << race.joiner.digest;
}

TEST(NetRaceLoopback, TheSameRaceThroughATenthLostStillFinishes) {
    Race race(0.10);
    ASSERT_TRUE(race.run(false, 6000));
    ASSERT_NE(race.players.proxy, nullptr);
    EXPECT_GT(race.players.proxy->dropped(), 10u);
    for (Side* side : {&race.host, &race.joiner}) {
        const auto standings = side->race.standings();
        EXPECT_TRUE(standings[0].finished);
        EXPECT_TRUE(standings[1].finished);
        EXPECT_GT(side->race.field->cars[1].remote.received(), 50u);
    }
}

// The players' clock waits for datagrams still on their way: with the host's receive thread
// stopped, as a starved one, what the joiner sends never settles, and the wait is bounded.
TEST(NetPlayersClock, MovesOnlyOnceWhatWasSentHasBeenTaken) {
    test::NetPlayers players;
    ASSERT_TRUE(players.settle());
    players.clock_ms = players.clock_ms + 300; // a ping is due on both sides
    players.joiner.poll();
    ASSERT_TRUE(players.settle()) << "taken by the running receive thread";
    EXPECT_GE(players.host.received_count(), players.joiner.socket().sent_count());
    EXPECT_GT(players.joiner.socket().sent_count(), 0u);

    players.host.stop_rx();
    players.clock_ms = players.clock_ms + 300;
    const std::uint64_t sent = players.joiner.socket().sent_count();
    players.joiner.poll();
    ASSERT_GT(players.joiner.socket().sent_count(), sent);
    EXPECT_FALSE(players.settled());
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(players.settle(100));
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(100));
    const double before = players.clock_ms;
    const auto asked = std::chrono::steady_clock::now();
    players.advance(5);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1900)) << "waited first";
    EXPECT_EQ(players.clock_ms, before + 5) << "moved once the wait ran out";
}

} // namespace
} // namespace kelv::net
