#pragma once

// The Forelap edition's program: whether its build is recognised (five routines found once
// each, at their known places in the Forelap release v1.01), the places of the engine's
// tables in it, and the rules of its licence lessons. Its built-in areas and once-only check
// are not carried yet: no area holds any address and the check does nothing, so a Forelap
// program reads everything from its image.
//
// Threads: every call may run on any thread.

#include "engine/sim/exact/program_data.h"
#include "game/sim/program_tables.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace torv {
struct CoreImage;
}

namespace kelv::sim {

struct Program;

struct ForelapProgram {
    // A routine that recognises the build: the code signature of its normalised words and
    // where it lies in the Forelap release v1.01.
    struct Routine {
        const char* what;
        std::uint64_t signature;
        std::uint32_t words;
        std::uint32_t address;
    };
    static const std::span<const Routine> kRoutines;

    // Where the program holds bytes of one of the engine's tables.
    struct TablePlace {
        torv::sim::exact::ProgramData::Table table;
        std::uint32_t offset;
        std::uint32_t count;
        std::uint32_t address;
        const char* addressed_by;
    };

    struct Place {
        const char* what = "";
        std::uint32_t address = 0;
        const char* how = "not found";
    };

    bool recognized = false;
    std::vector<Place> places;

    static ForelapProgram locate(std::span<const std::uint8_t> image, std::uint32_t base);
    static ForelapProgram locate(const Program& program);
    // locate with other routine records.
    static ForelapProgram locate(std::span<const std::uint8_t> image, std::uint32_t base,
                                 std::span<const Routine> routines);

    static const std::vector<TablePlace>& tables();
};

// The rules of one licence lesson; a zero byte of the group leaves the event's own value.
struct ForelapLessonRules {
    std::uint8_t first;
    std::uint8_t second;
    std::array<std::uint8_t, 5> group;
    std::array<std::int16_t, 4> values;
    std::int16_t last;
};
inline constexpr int kForelapLessons = 36;

// The first of the 36 lessons' records; lesson n is record n - 1.
const ForelapLessonRules* forelap_lesson_rules();

// The area of the Forelap store that holds the address, or null.
const ProgramTable* forelap_table_at(std::uint32_t address);

// The once-only check of a Forelap image and its log lines.
void forelap_checked(const std::shared_ptr<const torv::CoreImage>& image, bool placed);

} // namespace kelv::sim
