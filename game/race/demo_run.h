#pragma once

// A recorded race played back as car inputs: the pad records of its first car, one per
// recorded step, mapped onto the simulation's 60 steps a second. At a recording rate of 50 a
// record lasts one or two steps; the second is a repeat step, which delivers no mail and no
// buttons, so each recorded message and press arrives once.
//
// A DemoRun is immutable and cheap to copy: copies share one pad list, and the pad records
// that inputs point at live as long as any copy (an input past the list points at one
// static all-zero record). Reads past the records never fail; they read zeros.
//
// Threads: any number of threads may read one DemoRun.

#include "game/race/control_stream.h"
#include "game/race/simulation.h"
#include "game/sim/program_tables.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::sim::ai {

// Steps a second of a recording: 50 for the European release's tables when the name marks a
// European recording (a licence demonstration beginning "uk", a saved replay ending "p"),
// else 60.
int demo_rate(Release release, const std::string& name, bool saved_replay);

// Steering -(value / 4096) in [-1, 1], throttle and brake value / 4096 in [0, 1], the first
// button for byte 2 above 0 and the second for byte 2 below 0, raw steering absent, control
// kind 2; every other field 0.
race::CarInput pad_input(const replay::PadRecord& record);

class DemoRun {
public:
    // From the first car's pad records, as a loaded demonstration gives them; a rate other
    // than 50 plays at 60.
    DemoRun(std::string name, std::vector<replay::PadRecord> pads, int rate);

    const std::string& name() const { return name_; }
    int rate() const { return rate_; }
    const std::vector<replay::PadRecord>& pads() const { return *pads_; }

    // The record index of a simulation step (60 a second).
    std::size_t record_index(std::size_t step) const;
    // The second step of a record at a rate below 60.
    bool repeat_step(std::size_t step) const;

    const replay::PadRecord& record(std::size_t step) const;
    // Bytes 16-19 in the low 32 bits, byte 20 in bits 32-39, byte 21 in bits 40-47; 0 on a
    // repeat step.
    std::uint64_t mail(std::size_t step) const;
    // pad_input of the step's record, without buttons on a repeat step, pointing at the record.
    race::CarInput input(std::size_t step) const;

private:
    std::string name_;
    std::shared_ptr<const std::vector<replay::PadRecord>> pads_;
    int rate_ = 60;
};

} // namespace kelv::sim::ai
