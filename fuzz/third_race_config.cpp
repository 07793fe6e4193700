// The third game's race configuration, mode answers, stop zone and solo recorders over
// outside bytes: an event record and a course record of input lengths (each its own heap
// block, so the sanitizers catch a read outside it), the answers on the configuration, a
// stop zone from input words and from an input table 24, then solo recorders analysing
// input stores and driven by input frames, recorder events and layout changes.

#include "engine/third_game_exact/race_modes.h"
#include "engine/third_game_exact/solo_recorders.h"
#include "fuzz/support/fuzz_input.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace torv::sim::exact;

// Copies the bytes into a heap allocation of their exact length, because a vector may have spare
// capacity where a read past the end goes unnoticed. The caller owns the block and passes the
// length separately.
std::unique_ptr<std::uint8_t[]> block(const std::vector<std::uint8_t>& v) {
    // An empty input still gets one byte, so the pointer is real while the caller's span has
    // length 0.
    auto b = std::make_unique<std::uint8_t[]>(v.size() == 0 ? 1 : v.size());
    std::copy(v.begin(), v.end(), b.get());
    return b;
}

// Aborts unless an active zone lies within the lap: 0 <= start <= lap and start + length <= lap.
// With lap 1000, start 900 and length 150, the sum 1050 fails. An inactive zone passes unchecked.
// Sums and comparisons go through torv::ee, since these values are raw input bit patterns.
void check_zone(const StopZone& z, F lap) {
    if (!z.active) return;
    if (torv::ee::compare(z.start, F{}) < 0 || torv::ee::compare(z.start, lap) > 0 ||
        torv::ee::compare(torv::ee::add(z.start, z.length), lap) > 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    const auto mode = static_cast<Conductor>(in.u8() % 10);
    const std::uint8_t category = in.u8();
    const int setting = in.u8() % 4;
    const auto release = static_cast<torv::sim::Program>(in.u8() % 8);

    const std::vector<std::uint8_t> event = in.bytes(in.un(2) % 600);
    const auto event_block = block(event);
    RaceConfig config{};
    // config is value-initialised before this call, so the answers below have defined bytes to
    // read even when race_config ends without a result.
    kelv::fuzz::guarded([&] { config = race_config({event_block.get(), event.size()}); });
    const std::vector<std::uint8_t> course = in.bytes(in.u8() % 16);
    const auto course_block = block(course);
    kelv::fuzz::guarded([&] { (void)race_course_category({course_block.get(), course.size()}); });

    (void)driver_overrides(config);
    (void)rubber_band_answer(mode, config, setting, release);
    (void)wear_answer(mode, config, category, setting, release);
    (void)rubber_band_params(config, in.u8() & 1);
    (void)rubber_band_mode(mode, config);
    (void)pit_mode(mode, category, release);
    (void)course_out_rule(mode, category, release);
    static const ProgramData kPrograms[] = {ProgramData::synthetic(torv::sim::Program::ntsc_u),
                                            ProgramData::synthetic(torv::sim::Program::ombrel_third_asia)};
    (void)wear_params(config, kPrograms[in.u8() & 1], true);
    Car car{};
    car.index = in.u8() & 1;
    car.p.inv_mass = in.un(4);
    hit_course_out(car, mode, in.u8() % 4, in.un(4));

    torv::sim::Behaviour behaviour = torv::sim::own_behaviour(release);
    const auto start = static_cast<std::int32_t>(in.un(4));
    const std::uint32_t length = in.un(4);
    const F lap = in.un(4);
    check_zone(stop_zone_setup(behaviour, 5, start, length, lap, 8), lap);
    // A present table holds exactly its size; an input of no bytes leaves it absent.
    ProgramData program;
    auto& table24 = program.tables[static_cast<std::size_t>(ProgramData::Table::stop_zone_switches)].bytes;
    // An odd byte asks for no bytes and so leaves the table absent; an even one takes up to four
    // input bytes, and the resize below pads the rest with zeros.
    table24 = in.bytes(in.u8() & 1 ? 0 : 4);
    if (!table24.empty()) table24.resize(ProgramData::size_of(ProgramData::Table::stop_zone_switches));
    kelv::fuzz::guarded([&] { check_zone(stop_zone_setup(program, behaviour, config[2], lap, 8), lap); });

    const std::uint8_t flags = in.u8();
    // One byte steers both recorders: bits 0 and 1 build solo, bit 2 runs the analysis first, bits
    // 3 and 4 build other. Flags 13 (binary 01101) sets bit 0, runs the analysis and sets bit 3.
    SoloRecorders solo(flags & 1, flags & 2);
    if (flags & 4) {
        const std::vector<std::uint8_t> run = in.bytes(in.un(3));
        const std::vector<std::uint8_t> ghost = in.bytes(in.un(3));
        solo.analysis(run, ghost);
    }
    SoloRecorders other(flags & 8, flags & 16);
    // The cap of 512 operations bounds the run time of a long input. Each break leaves only the
    // switch, so solo.inputs is asked after every operation, whatever state it left.
    for (int op = 0; op < 512 && in.more(); ++op) {
        switch (in.u8() % 10) {
        case 0: {
            ThirdPadFrame f;
            f.steer = static_cast<std::int16_t>(in.un(2));
            f.cross = static_cast<std::uint16_t>(in.un(2));
            solo.player_frame(f);
            solo.lap_frame(f);
            break;
        }
        case 1: (void)solo.ghost_frame(); break;
        case 2: {
            RecorderEvent e;
            e.kind = in.u8() % 7;
            e.value = in.un(4);
            solo.apply(e);
            break;
        }
        case 3: kelv::fuzz::guarded([&] { solo.set_layout(in.u8() & 1); }); break;
        case 4: (void)solo.run_recording(); break;
        case 5: other.apply(RecorderEvent{static_cast<std::uint8_t>(in.u8() % 4), 0, in.un(4), 0, {}}); break;
        case 6: other.lap_frame(ThirdPadFrame{0, 2, 0, static_cast<std::int16_t>(in.un(2)), 0, 0, 0, 0}); break;
        // Only cases 5 and 6 drive other, so they must come earlier in the input for its best lap
        // to hold anything recorded here.
        case 7: (void)solo.ghost_from_best(other); break;
        case 8: solo.end(); break;
        default: solo.start(); break;
        }
        (void)solo.inputs(behaviour);
    }
    // Whatever the order of starts, ends, frames and events, the recording must fit the pad pool.
    if (solo.run_recording().size() > kPadPoolBytes) std::abort();
    return 0;
}
