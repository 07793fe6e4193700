#pragma once

// Online lobbies over sessions on 127.0.0.1, with LAN advertising off and one test clock: a host,
// joiners, and pumping their polls until a condition holds (about two seconds at most). Header
// only; callers link kelv_net.

#include "engine/net/session.h"
#include "game/net/lobby.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kelv::test {

// Sessions with their lobbies, all on one test clock.
struct Lan {
    std::atomic<double> clock{1000.0};
    std::vector<std::unique_ptr<torv::net::Session>> sessions;
    std::vector<std::unique_ptr<net::Lobby>> lobbies;

    Lan() { torv::net::Session::set_advertise_lan(false); }

    net::Lobby& make() {
        sessions.push_back(std::make_unique<torv::net::Session>());
        sessions.back()->set_clock([this] { return clock.load(); });
        lobbies.push_back(std::make_unique<net::Lobby>(*sessions.back()));
        return *lobbies.back();
    }
    net::Lobby& host(const std::string& name = "Host") {
        net::Lobby& l = make();
        std::string error;
        EXPECT_TRUE(l.session().host(0, name, "", 0, &error)) << error;
        l.begin(name);
        return l;
    }
    net::Lobby& join(net::Lobby& host, const std::string& roster_name, const std::string& account_name) {
        net::Lobby& l = make();
        std::string error;
        EXPECT_TRUE(l.session().join("127.0.0.1:" + std::to_string(host.session().socket().local_port()), roster_name,
                                     "", 0, &error))
            << error;
        l.begin(account_name);
        return l;
    }
    // Polls every lobby until `done` holds (or about two seconds pass).
    bool pump(const std::function<bool()>& done) {
        for (int round = 0; round < 400; ++round) {
            for (auto& l : lobbies) l->poll();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Until every lobby holds the record of every player of its roster.
    bool heard_all() {
        return pump([&] {
            for (auto& l : lobbies) {
                if (!l->in_session()) return false;
                if (l->roster_size() != static_cast<int>(lobbies.size())) return false;
                for (int i = 0; i < l->roster_size(); ++i)
                    if (!l->heard(i)) return false;
            }
            return true;
        });
    }
    // Until the others hold what `from` published last.
    bool spread(net::Lobby& from) {
        return pump([&] {
            const int id = from.session().hosting() ? 0 : from.session().own_id();
            for (auto& l : lobbies) {
                if (l.get() == &from) continue;
                int i = -1;
                for (int k = 0; k < l->roster_size(); ++k)
                    if (l->id_of(k) == id) i = k;
                if (i < 0 || !(l->member(i) == from.me())) return false;
            }
            return true;
        });
    }
};

inline net::CarChoice car(const std::string& label) {
    net::CarChoice c;
    c.label = label;
    return c;
}

// Ready for the race at the host's race number 1, with a car.
inline void ready(net::Lobby& l, const std::string& label) {
    l.change([&](net::Member& m) {
        m.sequence = 8;
        m.sync_step = 1;
        m.car = car(label);
    });
}

} // namespace kelv::test
