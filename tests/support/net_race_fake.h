#pragma once

// An online race as a recording fake: every call in order as one line ("attach", "set_tire_change
// set|empty", "before_step <clock>", "after_step <clock> <laps>", "set_progress <lap> <p0> <p1>
// ...", "finished <clock> <total>", "observed_finish <car> <clock>"), the session attached and
// the tyre change handed over. Header-only; the test links kelv_net.

#include "game/net/net_race.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

class RecordingNetRace final : public net::NetRace {
public:
    explicit RecordingNetRace(std::shared_ptr<const net::OnlineRace> race = std::make_shared<net::OnlineRace>())
        : NetRace(std::move(race)) {}

    void attach(sim::Session& session) override {
        calls.push_back("attach");
        attached = &session;
    }
    void set_tire_change(TireChange change) override {
        calls.push_back(std::string("set_tire_change ") + (change ? "set" : "empty"));
        tire = std::move(change);
    }
    void before_step(std::int64_t clock) override { calls.push_back("before_step " + std::to_string(clock)); }
    void after_step(std::int64_t clock, const race::CarInput& input, int laps) override {
        calls.push_back("after_step " + std::to_string(clock) + " " + std::to_string(laps));
        last_input = &input;
    }
    void set_progress(std::span<const double> progress, double lap_length) override {
        std::string line = "set_progress " + number(lap_length);
        for (const double p : progress) line += " " + number(p);
        calls.push_back(line);
    }
    void finished(std::int64_t clock, std::int64_t total) override {
        calls.push_back("finished " + std::to_string(clock) + " " + std::to_string(total));
    }
    void observed_finish(std::size_t car, std::int64_t clock) override {
        calls.push_back("observed_finish " + std::to_string(car) + " " + std::to_string(clock));
    }

    // "%g" of a value.
    static std::string number(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }

    std::vector<std::string> calls;
    sim::Session* attached = nullptr;
    TireChange tire;
    const race::CarInput* last_input = nullptr;
};

} // namespace kelv::test
