#pragma once

// The 29 tables of the earlier game's program that the engine's exact car model reads, with
// the behaviour in force. A plain value: copying copies every table. Tables 0 to 19 exist in
// every release; 20 to 28 only in the short edition's, so a synthetic set has no bytes there.
// A present table holds exactly its size in bytes.
//
// Reads go by table and offset; any read outside a table's bytes throws std::out_of_range
// with "ProgramData: <what>: not found" (no bytes) or "ProgramData: <what>: past its end".
//
// Threads: no lock. Built (and poked) on one thread, then shared read-only; what, at, b, h
// and w may then run on any number of threads at once.

#include "engine/sim/exact/program.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::sim::exact {

struct ProgramData {
    enum class Table : std::uint8_t {
        static_block = 0,
        effect_block = 1,
        controller_settings = 2,
        surface_classes = 3,
        soft_materials = 4,
        driver_sets = 5,
        line_fallback = 6,
        initial_lines = 7,
        line_order = 8,
        gear_kinds = 9,
        spec_lock_curve = 10,
        spec_curve_b = 11,
        spec_surface_classes = 12,
        lsd_types = 13,
        hud_messages = 14,
        machine_sectors = 15,
        stick_curve = 16,
        effect_kinds = 17,
        effect_scales = 18,
        effect_params = 19,
        special_labels = 20,
        awd3_settings = 21,
        special1_moods = 22,
        stepless_settings = 23,
        stop_zone_switches = 24,
        kind7_ride_settings = 25,
        flying_start_grid = 26,
        layout7_settings = 27,
        pod_messages = 28,
    };
    static constexpr int kTableCount = 29;
    // Tables below this one exist in every release and have built-in values.
    static constexpr int kCommonTables = 20;

    struct Located {
        std::uint32_t address = 0;
        std::vector<std::uint8_t> bytes;
        friend bool operator==(const Located&, const Located&) = default;
    };

    // Where a table located by code signature was found; all 0 otherwise.
    struct Site {
        std::uint32_t routine = 0;
        std::uint32_t words = 0;
        std::uint32_t high_word = 0;
        std::uint32_t low_word = 0;
        friend bool operator==(const Site&, const Site&) = default;
    };

    Program program = Program::ntsc_u;
    bool known = false;
    Behaviour behaviour = own_behaviour(Program::ntsc_u);
    Behaviour loaded_behaviour = own_behaviour(Program::ntsc_u);
    Behaviour program_rules = own_behaviour(Program::ntsc_u);
    std::array<Located, kTableCount> tables{};
    // 0 not located, 1 by a code signature, 2 derived.
    std::array<std::uint32_t, kTableCount> tiers{};
    std::array<Program, kTableCount> releases{};
    std::array<bool, kTableCount> matched{};
    std::array<bool, kTableCount> changed_tables{};
    std::array<Site, kTableCount> sites{};
    std::array<bool, kRuleCount> rules_known{};
    std::array<std::uint32_t, kRuleCount> rule_sites{};
    std::vector<std::string> messages;

    // The table's descriptive text; "?" above 28.
    static const char* what(Table table);
    // The table's exact byte count; 0 above 28.
    static std::uint32_t size_of(Table table);

    // count bytes from offset; the end is computed in 64 bits, so it never wraps into range.
    const std::uint8_t* at(Table table, std::uint32_t offset, std::uint32_t count) const;
    std::uint8_t b(Table table, std::uint32_t offset) const;
    std::uint16_t h(Table table, std::uint32_t offset) const;
    std::uint32_t w(Table table, std::uint32_t offset) const;
    // Writes one byte inside the table; never grows it.
    void poke(Table table, std::uint32_t offset, std::uint8_t value);

    bool present(Table table) const;

    // Whether a present table 0 to 19 differs from its release's built-in value at a known byte.
    bool changed() const;
    // A copy whose changed tables hold their release's built-in values instead.
    ProgramData vx3_tables() const;
    // Same release as the program's own, at 60 steps a second or at 50 where the release runs so.
    bool can_behave(const Behaviour& wanted) const;
    void set_behaviour(const Behaviour& wanted) { behaviour = wanted; }

    // FNV-1a 64 over, per table 0..28, its number (one byte), its length (u32 LE) and its
    // bytes, then the behaviour's release byte, steps per second (u32 LE) and override bytes.
    std::uint64_t fingerprint() const;

    // A blank set for the release: tables 0 to 19 zero-filled at their sizes, 20 to 28 absent.
    static ProgramData synthetic(Program release);
    // The tables located by code signature in a raw program image whose first byte sits at
    // the console address base.
    static ProgramData load(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t entry);
};

} // namespace torv::sim::exact
