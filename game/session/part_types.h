#pragma once

// Where each part type's owned bits lie in a garage car record, and where its variant number
// and price sit in the part's database row: one row per part table number 1 to 31 (row 0
// unused). `kTypes` is the North American and European layout (96 owned bits), `kTypesJapan`
// the Japanese release's (94); they differ only in two counts and the bases after them.
// `kOrder` is the order in which a stock car's parts are marked owned.
//
// Plain constants; any thread.

#include <array>
#include <cstdint>

namespace kelv::menu {

struct PartType {
    std::int32_t owned_count;
    // Byte 1: the type is reversible; byte 2: removable; bytes 0 and 2 together decide
    // whether variant 0 has an owned bit of its own; byte 3 is 0.
    std::array<std::uint8_t, 4> type_flags;
    std::int32_t owned_base;     // the first bit in the record's owned mask; -1 none
    std::int32_t variant_column; // byte column of the variant number in the part's row; -1 none
    std::int32_t price_column;   // -1 none
    std::int32_t price_width;    // 2 or 4 bytes; 0 none
    std::int32_t sheet_place;    // byte place of the 64-bit part id in a sheet (type 31: a byte)
};

using PartTypes = std::array<PartType, 32>;

inline constexpr PartTypes kTypes = {{
    {0, {0, 0, 0, 0}, -1, -1, -1, 0, 0},
    {2, {1, 1, 0, 0}, 0, 2, 0, 2, 32},    // BRAKE
    {2, {1, 1, 0, 0}, 2, 2, 0, 2, 40},    // BRAKECONTROLLER
    {5, {1, 1, 0, 0}, 4, 14, 12, 2, 80},  // SUSPENSION
    {2, {1, 1, 0, 0}, 9, 2, 0, 2, 224},   // ASCC
    {2, {1, 1, 0, 0}, 11, 2, 0, 2, 232},  // TCSC
    {0, {1, 0, 0, 0}, -1, -1, -1, 0, 48}, // CHASSIS
    {0, {1, 0, 0, 0}, -1, 10, -1, 0, 128}, // RACINGMODIFY
    {4, {0, 0, 0, 0}, 13, 4, 2, 2, 120},  // LIGHTWEIGHT
    {0, {1, 0, 0, 0}, -1, -1, -1, 0, 112}, // STEER
    {2, {1, 1, 0, 0}, 17, 14, 12, 2, 64}, // DRIVETRAIN
    {4, {1, 1, 0, 0}, 19, 34, 32, 2, 72}, // GEAR
    {0, {1, 0, 0, 0}, -1, -1, -1, 0, 56}, // ENGINE
    {4, {0, 1, 1, 0}, 23, 8, 0, 4, 168},  // NATUNE
    {6, {1, 1, 0, 0}, 27, 8, 0, 4, 176},  // TURBINEKIT
    {2, {0, 0, 0, 0}, 33, 6, 4, 2, 136},  // PORTPOLISH
    {2, {0, 0, 0, 0}, 35, 6, 4, 2, 144},  // ENGINEBALANCE
    {2, {0, 0, 0, 0}, 37, 6, 4, 2, 152},  // DISPLACEMENT
    {2, {0, 1, 1, 0}, 39, 6, 4, 2, 160},  // COMPUTER
    {3, {0, 1, 1, 0}, 41, 6, 4, 2, 216},  // INTERCOOLER
    {4, {0, 1, 1, 0}, 44, 6, 4, 2, 208},  // MUFFLER
    {4, {1, 1, 0, 0}, 48, 2, 0, 2, 192},  // CLUTCH
    {4, {0, 1, 1, 0}, 52, 2, 0, 2, 184},  // FLYWHEEL
    {2, {0, 1, 1, 0}, 56, 2, 0, 2, 200},  // PROPELLERSHAFT
    {6, {1, 1, 0, 0}, 58, 2, 0, 2, 88},   // LSD
    {13, {1, 1, 0, 0}, 64, 58, 56, 2, 96}, // FRONTTIRE
    {13, {1, 1, 0, 0}, 77, 56, -1, 0, 104}, // REARTIRE
    {2, {0, 1, 1, 0}, 90, 4, 2, 2, 248},  // NOS
    {2, {0, 1, 1, 0}, 92, 6, 4, 2, 264},  // SUPERCHARGER
    {0, {0, 0, 0, 0}, -1, -1, -1, 0, 240}, // WHEEL
    {0, {0, 0, 0, 0}, -1, -1, -1, 0, 256}, // WING
    {2, {0, 0, 0, 0}, 94, -1, -1, 0, 360}, // TIRESIZE
}};

inline constexpr PartTypes kTypesJapan = {{
    {0, {0, 0, 0, 0}, -1, -1, -1, 0, 0},
    {2, {1, 1, 0, 0}, 0, 2, 0, 2, 32},
    {2, {1, 1, 0, 0}, 2, 2, 0, 2, 40},
    {4, {1, 1, 0, 0}, 4, 14, 12, 2, 80},
    {2, {1, 1, 0, 0}, 8, 2, 0, 2, 224},
    {2, {1, 1, 0, 0}, 10, 2, 0, 2, 232},
    {0, {1, 0, 0, 0}, -1, -1, -1, 0, 48},
    {0, {1, 0, 0, 0}, -1, 10, -1, 0, 128},
    {4, {0, 0, 0, 0}, 12, 4, 2, 2, 120},
    {0, {1, 0, 0, 0}, -1, -1, -1, 0, 112},
    {2, {1, 1, 0, 0}, 16, 14, 12, 2, 64},
    {4, {1, 1, 0, 0}, 18, 34, 32, 2, 72},
    {0, {1, 0, 0, 0}, -1, -1, -1, 0, 56},
    {4, {0, 1, 1, 0}, 22, 8, 0, 4, 168},
    {5, {1, 1, 0, 0}, 26, 8, 0, 4, 176},
    {2, {0, 0, 0, 0}, 31, 6, 4, 2, 136},
    {2, {0, 0, 0, 0}, 33, 6, 4, 2, 144},
    {2, {0, 0, 0, 0}, 35, 6, 4, 2, 152},
    {2, {0, 1, 1, 0}, 37, 6, 4, 2, 160},
    {3, {0, 1, 1, 0}, 39, 6, 4, 2, 216},
    {4, {0, 1, 1, 0}, 42, 6, 4, 2, 208},
    {4, {1, 1, 0, 0}, 46, 2, 0, 2, 192},
    {4, {0, 1, 1, 0}, 50, 2, 0, 2, 184},
    {2, {0, 1, 1, 0}, 54, 2, 0, 2, 200},
    {6, {1, 1, 0, 0}, 56, 2, 0, 2, 88},
    {13, {1, 1, 0, 0}, 62, 58, 56, 2, 96},
    {13, {1, 1, 0, 0}, 75, 56, -1, 0, 104},
    {2, {0, 1, 1, 0}, 88, 4, 2, 2, 248},
    {2, {0, 1, 1, 0}, 90, 6, 4, 2, 264},
    {0, {0, 0, 0, 0}, -1, -1, -1, 0, 240},
    {0, {0, 0, 0, 0}, -1, -1, -1, 0, 256},
    {2, {0, 0, 0, 0}, 92, -1, -1, 0, 360},
}};

inline constexpr std::array<std::int32_t, 25> kOrder = {1,  2,  11, 3,  25, 26, 10, 24, 4,  5,  8,  15, 16,
                                                        17, 18, 13, 14, 22, 21, 23, 19, 20, 27, 28, 31};

// A part table whose rows carry a variant number.
constexpr bool marked_table(std::uint32_t t) {
    return (t >= 1 && t <= 5) || t == 7 || t == 8 || t == 10 || t == 11 || (t >= 13 && t <= 28);
}

// `owned_base` of the type in the Japanese or the other layout; -1 outside 1 to 31.
constexpr std::int32_t parts_owned_from(std::int32_t type, bool japanese) {
    if (type < 1 || type > 31) return -1;
    return (japanese ? kTypesJapan : kTypes)[static_cast<std::size_t>(type)].owned_base;
}

} // namespace kelv::menu
