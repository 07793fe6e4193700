#pragma once

// A recorded race played back as car inputs: the pad records of its first car, one per
// recorded step, mapped onto the simulation's 60 steps a second. At a recording rate of 50 a
// record lasts one or two steps; the second is a repeat step, which delivers no mail and no
// buttons, so each recorded message and press arrives once.
//
// A DemoRun is immutable and cheap to copy: copies share one demonstration and one pad list
// (the first control stream's pad records), and the pad records
// that inputs point at live as long as any copy (an input past the list points at one
// static all-zero record). Reads past the records never fail; they read zeros.
//
// Threads: any number of threads may read one DemoRun.

#include "game/race/flow/control_stream.h"
#include "game/race/flow/demonstration.h"
#include "game/sim/state/simulation.h"
#include "game/save/scrambler.h"
#include "game/program/program_tables.h"
#include "game/sim/session.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv {
class Disc;
}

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
    // From a parsed demonstration: its first control stream's pad records (none without a
    // stream) and its entries.
    static DemoRun from_demonstration(std::string name, replay::Demonstration demonstration, int rate);

    // The licence demonstration at replay::demonstration_path(name) in the disc's game
    // volume, at demo_rate(program.release, name, false). Nothing, with "no demonstration "
    // and the path in `error`, when the volume lacks the file; nothing with the parser's text
    // when it does not parse.
    static std::optional<DemoRun> load(Disc& disc, const Program& program, const std::string& name,
                                       std::string* error = nullptr);
    // A replay saved on a memory card: unscrambled as a replay file with key 0 under any of
    // the scrambler sets, then parsed, at demo_rate(program.release, name, true). Nothing,
    // with "not a scrambled replay" in `error`, when it does not unscramble; nothing with the
    // parser's text when it does not parse.
    static std::optional<DemoRun> load_replay(std::span<const std::uint8_t> bytes, const Program& program,
                                              const std::string& name, std::string* error = nullptr);
    // The same under the scrambler values given.
    static std::optional<DemoRun> load_replay(std::span<const std::uint8_t> bytes, const Program& program,
                                              const std::string& name, const save::ScramblerValues& values,
                                              std::string* error = nullptr);

    const std::string& name() const { return name_; }
    int rate() const { return rate_; }
    const std::vector<replay::PadRecord>& pads() const { return *pads_; }
    // Empty for a run made from pad records alone.
    const replay::Demonstration& demonstration() const { return *demonstration_; }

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

    // One session entry per recorded entry, in order: the equipment copied whole, the 32-byte
    // block as the condition, the grid slot as the grid place, the tail byte as the setup
    // byte, the aid bytes as switches (non-zero is on), and driver 1 for a computer byte of 0
    // (else 0); every other field a new entry's. The equipment is not interpreted.
    std::vector<Entry> entries() const;

private:
    std::string name_;
    std::shared_ptr<const replay::Demonstration> demonstration_;
    std::shared_ptr<const std::vector<replay::PadRecord>> pads_;
    int rate_ = 60;
};

} // namespace kelv::sim::ai
