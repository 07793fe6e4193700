#pragma once

// An online race of named players in the states the overlays show, over a session that
// neither hosts nor joins: the events pushed into it (finishes, retirements, the start time)
// are the ones the loopback delivers, and the race takes them at its next frame. Player k of
// the race's list has id k + 1; the own car is `local`. With `field` the race is attached to a
// field ring of as many cars, every seat driving as a car until `ghost` makes it a ghost (a
// car leaving runs the field's rule again: cars with no state become ghosts). Pure code
// without GoogleTest, so benchmarks can use it too. Header-only; the user links kelv_net.

#include "engine/net/session.h"
#include "game/net/net_race.h"
#include "game/net/net_field.h"
#include "tests/support/net_ring.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

class NetRaceStates {
public:
    explicit NetRaceStates(const std::vector<std::string>& names, std::size_t local = 0, bool field = false)
        : race(session, make_race(names, local)) {
        session.set_clock([this] { return clock_ms; });
        if (field) {
            ring = std::make_unique<NetRing>(names.size(), 0);
            race.attach(*ring->session);
            // A new field's remote cars are ghosts with no state yet; these drive as cars.
            for (net::NetField::Car& car : race.field->cars) {
                car.ghost = false;
                car.ghost_reason.clear();
            }
        }
        race.frame(0);
    }

    // The player of seat `seat` (the own car first) finished after `seconds`.
    void finish(std::size_t seat, double seconds) {
        torv::net::Event e;
        e.kind = torv::net::Event::Finish;
        e.player = id_of(seat);
        e.value1 = seconds;
        take(std::move(e));
    }
    // The player of seat `seat` left the race.
    void leave(std::size_t seat) {
        torv::net::Event e;
        e.kind = torv::net::Event::Retired;
        e.player = id_of(seat);
        take(std::move(e));
    }
    // The race waits for a start `seconds` from now.
    void start_in(double seconds) {
        race.state = net::NetRace::kWaiting;
        torv::net::Event e;
        e.kind = torv::net::Event::Go;
        e.time_ms = clock_ms + seconds * 1000.0;
        take(std::move(e));
    }
    // Seat `seat` drives as a ghost for `reason` (needs the field).
    void ghost(std::size_t seat, std::string reason) {
        race.field->cars.at(seat).ghost = true;
        race.field->cars.at(seat).ghost_reason = std::move(reason);
    }

    double clock_ms = 10000.0;
    torv::net::Session session;
    std::unique_ptr<NetRing> ring;
    net::NetRace race;

private:
    static std::shared_ptr<const net::OnlineRace> make_race(const std::vector<std::string>& names, std::size_t local) {
        auto r = std::make_shared<net::OnlineRace>();
        r->cars.resize(names.size());
        for (std::size_t k = 0; k < names.size(); ++k) {
            r->cars[k].player = static_cast<std::uint8_t>(k + 1);
            r->cars[k].name = names[k];
        }
        r->local = local;
        return r;
    }
    std::uint8_t id_of(std::size_t seat) const { return race.race()->cars.at(race.order().at(seat)).player; }
    void take(torv::net::Event e) {
        session.push(std::move(e));
        race.frame(0);
    }
};

} // namespace kelv::test
