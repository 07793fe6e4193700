#pragma once

// Where the earlier game's tables and rule routines lie in a program image: the code
// signatures of the routines that address each table or carry a rule's variant, the relations
// between tables, and the validators that tell whether bytes can be a table.
//
// A release mask is 8 bits, bit r standing for torv::sim::Program r. The shipped site lists
// are empty: without them load locates tables only by relation and content and finds no rule.
// load_with takes other lists.
//
// Validators and pre-filters take a table's bytes (exactly its size) and throw
// torv::FormatError "read past end of buffer" only when given fewer.
//
// Threads: constant data and pure functions.

#include "engine/sim/exact/program_data.h"

#include <cstdint>
#include <span>

namespace torv::sim::exact {

struct TableSite {
    std::uint8_t table;
    std::uint64_t signature;
    std::uint16_t length;
    std::uint16_t high;
    std::uint16_t low;
    std::uint8_t releases;
    std::uint16_t bias;
};

struct RuleSite {
    std::uint8_t rule;
    std::uint64_t signature;
    std::uint16_t length; // 0: assumed present without a signature
    std::uint8_t releases;
    std::uint8_t follows; // 255: the release the routine was found in
};

using TableTest = bool (*)(std::span<const std::uint8_t>);

inline constexpr std::uint8_t kNoRelated = 20;

struct TableDef {
    ProgramData::Table table;
    const char* what;
    TableTest validator;
    std::uint8_t related;
    std::int32_t offset;
    TableTest pre_filter;
};

extern const std::span<const TableSite> kTableSites;
extern const std::span<const RuleSite> kRuleSites;
extern const std::array<TableDef, ProgramData::kTableCount> kTableDefs;

// ProgramData::load with other site lists.
ProgramData load_tables(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t entry,
                        std::span<const TableSite> table_sites, std::span<const RuleSite> rule_sites);

bool check_static(std::span<const std::uint8_t> b);
bool limit_static(std::span<const std::uint8_t> b);
bool check_effects(std::span<const std::uint8_t> b);
bool check_controller(std::span<const std::uint8_t> b);
bool check_classes(std::span<const std::uint8_t> b);
bool check_soft(std::span<const std::uint8_t> b);
bool check_driver_sets(std::span<const std::uint8_t> b);
bool check_line_fallback(std::span<const std::uint8_t> b);
bool check_initial_lines(std::span<const std::uint8_t> b);
bool check_line_order(std::span<const std::uint8_t> b);
bool check_gear_kinds(std::span<const std::uint8_t> b);
bool check_spec_curves(std::span<const std::uint8_t> b);
bool check_curve_b(std::span<const std::uint8_t> b);
bool check_lsd_types(std::span<const std::uint8_t> b);
bool check_messages(std::span<const std::uint8_t> b);
bool check_machine_sectors(std::span<const std::uint8_t> b);
bool check_stick_curve(std::span<const std::uint8_t> b);
bool check_effect_kinds(std::span<const std::uint8_t> b);
bool limit_effect_kinds(std::span<const std::uint8_t> b);
bool check_effect_scales(std::span<const std::uint8_t> b);
bool check_none(std::span<const std::uint8_t> b);
bool check_pod_messages(std::span<const std::uint8_t> b);

} // namespace torv::sim::exact
