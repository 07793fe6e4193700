#pragma once

// The Forelap edition's program: whether its build is recognised (five routines found once
// each, at their known places in the Forelap release v1.01), the places of the engine's
// tables in it, its seventeen areas, the once-only check of an image against them, and the
// rules of its licence lessons.
//
// The areas' bytes are the program's own and are not carried: each image gets a store of the
// seventeen areas holding the given values (the demonstrations' delta bases and the stock
// tires' label addresses) and the image's bytes at the other areas (zeros past its end). The
// store is kept through the image's registry entry and shared by every Program made from it.
//
// Errors: an area packing to another size throws std::logic_error "program_tables_forelap:
// an area packs to the wrong size", overlapping areas "program_tables_forelap: two areas
// overlap". Reads never leave the image.
//
// Threads: every call may run on any thread.

#include "engine/sim/exact/program_data.h"
#include "game/program/program_code.h"
#include "game/program/program_tables.h"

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
    // With the routine records the program was recognised by.
    static ForelapProgram locate(const Program& program);
    // locate with other routine records.
    static ForelapProgram locate(std::span<const std::uint8_t> image, std::uint32_t base,
                                 std::span<const Routine> routines);

    static const std::vector<TablePlace>& tables();

    // Fills data's tables from the program's places; false, writing nothing, unless recognized.
    bool apply(const Program& program, torv::sim::exact::ProgramData& data) const;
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

// One area of the Forelap program's tables; given bytes, when not empty, are its value.
struct ForelapArea {
    const char* what;
    std::uint32_t address;
    std::uint32_t size;
    std::vector<std::uint8_t> given;
};
const std::vector<ForelapArea>& forelap_areas();

// The store of the areas for an image whose first byte lies at base.
std::shared_ptr<const Store> forelap_store(std::span<const std::uint8_t> image, std::uint32_t base);
std::shared_ptr<const Store> forelap_store(std::span<const std::uint8_t> image, std::uint32_t base,
                                           std::span<const ForelapArea> areas);

// The area of the Program's Forelap store that holds the address, or null.
const ProgramTable* forelap_table_at(const Program& program, std::uint32_t address);

// The image compared with its store: one row per area, placed when placed is true and the
// area lies inside the image.
TableCheck check_forelap_tables(std::span<const std::uint8_t> image, std::uint32_t base, bool placed);

// The once-only check of a Forelap image and its log lines; the image's store (the same for
// every call while the image lives).
std::shared_ptr<const Store> forelap_checked(const std::shared_ptr<const torv::CoreImage>& image, bool placed);

} // namespace kelv::sim
