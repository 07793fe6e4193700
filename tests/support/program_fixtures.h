#pragma once

// Console program fixtures: fake program images built from an address-to-byte map, the
// full edition's tables filled in at their reference places, identification records that
// name a fake image, a Program seam whose edition and release the test chooses, and MIPS
// code assembled by binutils (mipsel-linux-gnu-as -march=r5900, noreorder). Tests that
// assemble fail when it is missing (scripts/setup.sh installs it). Callers link kelv_sim.
// All but assemble_mips (mips_code.cpp) is pure code without GoogleTest, for benchmarks.

#include "engine/base/program_image.h"
#include "game/program/program.h"
#include "tests/support/mips_code.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelv::test {


// Console memory given byte by byte; unset bytes of an image are zero.
struct FakeProgram {
    std::map<std::uint32_t, std::uint8_t> bytes;

    FakeProgram& put(std::uint32_t address, std::span<const std::uint8_t> data);
    FakeProgram& put8(std::uint32_t address, std::uint8_t value);
    FakeProgram& put32(std::uint32_t address, std::uint32_t value);
    // The lowest set address to the highest, or [base, end) when given.
    std::shared_ptr<const torv::CoreImage> image() const;
    std::shared_ptr<const torv::CoreImage> image(std::uint32_t base, std::uint32_t end) const;
};

// Seeded bytes for every table of the catalogue read from the image, at its reference
// place, and the points by place (10, 6, 4, 3, 2, 1, 0, 0) at theirs.
void put_reference_tables(FakeProgram& program, std::uint32_t seed);

// A record that names the image as the release by three digests over the given ranges.
sim::ReleaseCode record_for(const torv::CoreImage& image, sim::Release release,
                            const std::array<std::pair<std::uint32_t, std::uint32_t>, 3>& ranges);

// The shipped tables with other identification records and sites.
sim::TableSpec spec_with(std::vector<sim::ReleaseCode> records, std::vector<sim::Site> sites = {});

struct ProgramFlags {
    bool full_game = true;
    bool forelap = false;
    sim::Release release = sim::Release::us;
};

// A Program over a fake image whose store holds the image's bytes at the reference places
// of the catalogue (a table that does not fit in the image is absent), with the edition and
// release flags of the test. Kept to tests: the player's Programs come from Program::load.
sim::Program test_program(std::shared_ptr<const torv::CoreImage> image, const ProgramFlags& flags = {});

// Fake builds of the full edition, identified through fake_records(): code at
// kFakeCodeBase with one routine per catalogue table (found through fake_sites()), a marker
// at kFakeMarker naming the release, and the tables of put_reference_tables(seed) moved by
// shift, in the release's own form: Europe's step counts at 50 Hz, Japan's physics block
// area without its eight bytes at 0x620E26 (and 50 at 0x620DAF). The word at
// kFakePointer holds the console address of the race globals + 0x18, moved with the tables.
inline constexpr std::uint32_t kFakeCodeBase = 0x600000;
inline constexpr std::uint32_t kFakeMarker = 0x600F00;
inline constexpr std::uint32_t kFakePointer = 0x620B00;
inline constexpr std::uint32_t kFakePointee = 0x620230;
std::vector<std::uint32_t> fake_routine(std::uint32_t table_address, std::uint32_t tag);
std::vector<sim::Site> fake_sites();
std::vector<sim::ReleaseCode> fake_records();
FakeProgram fake_release(sim::Release release, std::uint32_t shift, std::uint32_t seed);
std::shared_ptr<const torv::CoreImage> fake_release_image(sim::Release release, std::uint32_t shift,
                                                          std::uint32_t seed);
// The shipped tables with fake_records() and fake_sites().
const sim::TableSpec& fake_spec();
// A build that fake_spec() names as the release by its marker alone, its tables at their
// reference places holding `bytes` (such as race_program_bytes()) and zeros elsewhere, from
// the marker to the end of the catalogue's last table.
FakeProgram marked_release(sim::Release release, const std::map<std::uint32_t, std::uint8_t>& bytes);

// A Forelap-like image from kForelapBase holding five three-word routines (told apart by an
// ori tag) at the given places, with routine records computed from its own code, each
// naming the place of the shipped record it stands for.
inline constexpr std::uint32_t kForelapBase = 0x400000;
inline constexpr std::uint32_t kForelapPlaces[5] = {0x404620, 0x404CC8, 0x404D38, 0x4070E0, 0x407520};
struct ForelapRoutineImage {
    std::vector<std::uint8_t> image;
    std::vector<sim::ForelapProgram::Routine> routines;

    void put_word(std::uint32_t address, std::uint32_t w);
    void put_routine(std::uint32_t address, int tag);
    // Bytes at console addresses (such as race_program_bytes()), growing the image.
    void put_bytes(const std::map<std::uint32_t, std::uint8_t>& bytes);
};
ForelapRoutineImage forelap_routine_image(const std::uint32_t (&at)[5]);
// The routine image at kForelapPlaces laid out from `base` (at most kForelapBase) to `end`,
// zeros around the routines, with its routine records; bytes put outside [base, end) throw
// std::out_of_range.
struct ForelapProgramSpan {
    std::uint32_t base = kForelapBase;
    std::vector<std::uint8_t> bytes;
    std::vector<sim::ForelapProgram::Routine> routines;

    void put(std::uint32_t address, std::span<const std::uint8_t> data);
    void put32(std::uint32_t address, std::uint32_t w);
    // The text and its terminating zero.
    void put_text(std::uint32_t address, const std::string& text);
    std::shared_ptr<const torv::CoreImage> image() const;
};
ForelapProgramSpan forelap_program_span(std::uint32_t base, std::uint32_t end);
// The Forelap program's eight wheel-layout rows at their console place: four wheels, two to
// an axle, but row 5 a leaning two-wheeler.
std::map<std::uint32_t, std::uint8_t> forelap_wheel_layout_bytes();
// A plausible Forelap table set of our own at the console addresses its readers use (wheel
// layouts, pad and steering bytes, tyre, bump, wear and condition constants, the conversion
// data, curve headers with their points), for ForelapRoutineImage::put_bytes.
std::map<std::uint32_t, std::uint8_t> forelap_table_bytes();
// The routine image at kForelapPlaces with `bytes` put in, as a Program that
// ForelapProgram::locate answers found for (a new image each call).
sim::Program forelap_program(const std::map<std::uint32_t, std::uint8_t>& bytes);

} // namespace kelv::test
