// Locating the tables and rule variants of a raw program image by code signature.

#include "engine/base/log.h"
#include "engine/sim/exact/code_index.h"
#include "engine/sim/exact/program_data.h"
#include "engine/sim/exact/table_sites.h"
#include "engine/sim/exact/vx3_tables.h"

#include <array>
#include <bit>
#include <optional>
#include <string>

namespace torv::sim::exact {

namespace {

using Table = ProgramData::Table;
constexpr int kTables = ProgramData::kTableCount;
constexpr int kCommon = ProgramData::kCommonTables;

// Sign-extends the low half of an instruction: 0x8010 becomes 0xFFFF8010, so adding it in 32 bits
// subtracts 0x7FF0.
constexpr std::uint32_t signed_low(std::uint32_t w) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(w & 0xFFFF)));
}

// The mask must not be 0, which would give 32 and no release; both callers test that first. Mask
// 0x06 gives release 1.
Program lowest(std::uint8_t mask) { return static_cast<Program>(std::countr_zero(static_cast<unsigned>(mask))); }

bool has(std::uint8_t mask, Program p) { return (mask >> static_cast<int>(p) & 1) != 0; }

// kNoRelated is itself a table number (20), so it is tested by name.
bool has_related(const TableDef& def) { return def.related != kNoRelated && def.related < kTables; }

// Holds the addresses found so far and the tests a candidate must pass. Address 0 means not found.
// A table is anchored when its address comes from a code signature, directly or through related
// tables; load_tables trusts unfamiliar bytes only at an anchored address.
struct Locator {
    const CodeIndex& index;
    std::array<std::uint32_t, kTables> address{};
    std::array<bool, kTables> anchored{};

    std::uint32_t size(int t) const { return ProgramData::size_of(static_cast<Table>(t)); }

    // The table's bytes at a candidate in the program's data, or nothing.
    std::span<const std::uint8_t> data_at(int t, std::uint32_t candidate) const {
        if (candidate < index.code_end || candidate < index.base) return {};
        return index.bytes(candidate, size(t));
    }

    bool passes(int t, std::uint32_t candidate, bool validate) const {
        const auto bytes = data_at(t, candidate);
        if (bytes.empty()) return false;
        const TableDef& def = kTableDefs[t];
        // The pre-filter applies in either mode. With validate false the validator is skipped, so
        // a table whose values were changed on the disc is still accepted where code points to it.
        if (def.pre_filter && !def.pre_filter(bytes)) return false;
        return !validate || def.validator(bytes);
    }

    // The address a site's routine forms, if its words are a lui and load pair (or gp and a load).
    std::optional<std::uint32_t> site_address(const TableSite& site, std::uint32_t routine) const {
        // Site positions count 4-byte instruction words. The sum is made in 64 bits so that a
        // routine near the top of the address space cannot wrap round to a low address.
        const std::uint64_t low_at = std::uint64_t{routine} + 4ull * site.low;
        const std::uint64_t high_at = std::uint64_t{routine} + 4ull * site.high;
        if (low_at > 0xFFFFFFFFull || high_at > 0xFFFFFFFFull) return std::nullopt;
        const std::uint32_t low = index.word(static_cast<std::uint32_t>(low_at));
        const std::uint32_t op = low >> 26, rs = (low >> 21) & 31;
        // Accepts addiu (9) and the opcodes from 32 up, which are loads and stores, except cache
        // (47) and pref (51).
        if (!(op == 9 || (op >= 32 && op != 47 && op != 51))) return std::nullopt;
        std::uint32_t upper = 0;
        // Equal positions mark the one-instruction form, addressed from register 28 (gp); it gives
        // nothing when the program's gp is unknown.
        if (site.high == site.low) {
            if (rs != 28 || index.gp == 0) return std::nullopt;
            upper = index.gp;
        } else {
            const std::uint32_t high = index.word(static_cast<std::uint32_t>(high_at));
            // The upper half must be a lui (15) whose target is the base register of the low
            // instruction; otherwise the two words do not form one address.
            if (high >> 26 != 15 || ((high >> 16) & 31) != rs) return std::nullopt;
            upper = (high & 0xFFFF) << 16;
        }
        // With lui 0x0035, a low half of 0x8010 and a bias of 0x10, the sum is 0x00348010 and the
        // table starts at 0x00348000. The bias is how far into the table the code points.
        return upper + signed_low(low) - site.bias;
    }

    // The relation test: the related table's address plus the offset; false without one.
    bool by_relation(int t, std::uint32_t& tier) {
        const TableDef& def = kTableDefs[t];
        if (!has_related(def) || address[def.related] == 0) return false;
        const std::uint32_t candidate = address[def.related] + static_cast<std::uint32_t>(def.offset);
        // The validator is waived when the related table is anchored; beside one found only by its
        // content, the bytes must prove themselves.
        if (!passes(t, candidate, !anchored[def.related])) return false;
        address[t] = candidate;
        // Anchoring is inherited, so a chain of relations is as strong as its first table.
        anchored[t] = anchored[def.related];
        tier = 2;
        return true;
    }

    // The one place in the data whose bytes the validator accepts; 0 when none or several.
    std::uint32_t by_content(int t) const {
        const TableDef& def = kTableDefs[t];
        const std::uint64_t end = std::uint64_t{index.base} + index.image.size();
        std::uint32_t found = 0;
        int hits = 0;
        // Starts at the first multiple of 4 not below the code's end: 0x1002 gives 0x1004. The
        // 64-bit counter cannot wrap, so the loop ends even for an image at the top of memory.
        for (std::uint64_t a = (std::uint64_t{index.code_end} + 3) & ~3ull; a + size(t) <= end; a += 4) {
            const auto bytes = index.bytes(static_cast<std::uint32_t>(a), size(t));
            if (bytes.empty() || !def.validator(bytes)) continue;
            if (++hits == 2) return 0;
            found = static_cast<std::uint32_t>(a);
        }
        return found;
    }
};

} // namespace

// Works in a fixed order: tables by signature, then by relation and content, then the rule
// variants, then the release that all this evidence allows, and only then the bytes. The release
// must be settled before the bytes because it selects the built-in values used for tables that
// were not found.
ProgramData load_tables(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t entry,
                        std::span<const TableSite> table_sites, std::span<const RuleSite> rule_sites) {
    ProgramData pd;
    pd.program = Program::ntsc_u;
    pd.behaviour = pd.loaded_behaviour = pd.program_rules = own_behaviour(Program::ntsc_u);
    const CodeIndex index(image, base, entry, {.mix_loaded_data = true});
    Locator loc{index};
    std::vector<std::uint8_t> evidence;

    for (int t = 0; t < kTables; ++t) {
        bool accepted = false, conflict = false;
        std::uint32_t at = 0;
        std::uint8_t mask = 0;
        ProgramData::Site site;
        for (const TableSite& s : table_sites) {
            if (s.table != t) continue;
            for (const std::uint32_t routine : index.find(s.signature, s.length)) {
                const std::optional<std::uint32_t> formed = loc.site_address(s, routine);
                if (!formed || !loc.passes(t, *formed, false)) continue;
                const std::uint32_t candidate = *formed;
                // Several sites may agree on one address, and their release masks then add up. Two
                // different addresses make the table ambiguous.
                if (accepted && candidate != at) conflict = true;
                accepted = true;
                mask |= s.releases;
                site = {routine, s.length, s.high, s.low};
                at = candidate;
            }
        }
        // An ambiguous table keeps address 0 and gives no evidence, but relation or content may
        // still find it below.
        if (!accepted || conflict) continue;
        loc.address[t] = at;
        loc.anchored[t] = true;
        pd.tiers[t] = 1;
        pd.sites[t] = site;
        evidence.push_back(mask);
    }

    // Relations are tried for all common tables before any content search, so a neighbour found
    // through code takes precedence over a match by bytes.
    for (int t = 0; t < kCommon; ++t)
        if (loc.address[t] == 0) loc.by_relation(t, pd.tiers[t]);
    for (int t = 0; t < kCommon; ++t) {
        // The relation is tried again because the related table may have been found after this
        // one's turn, or by content earlier in this loop.
        if (loc.address[t] != 0 || loc.by_relation(t, pd.tiers[t])) continue;
        if (kTableDefs[t].validator == check_none) continue;
        if (const std::uint32_t found = loc.by_content(t)) {
            loc.address[t] = found;
            pd.tiers[t] = 2;
        }
    }

    std::array<std::uint8_t, kRuleCount> found{}, assumed{};
    // Declared without initial values, so the fill below is needed before any entry is read.
    std::array<std::array<std::uint8_t, kProgramCount>, kRuleCount> variant;
    for (auto& v : variant) v.fill(kOwnVariant);
    for (const RuleSite& s : rule_sites) {
        if (s.rule >= kRuleCount) continue;
        const auto mark = [&] {
            for (int r = 0; r < kProgramCount; ++r)
                if (s.releases >> r & 1) variant[s.rule][r] = s.follows;
        };
        // A site with a length has code to look for and counts as found only when that code is
        // there. One without merely states what its releases do and goes into assumed.
        if (s.length > 0) {
            const auto at = index.find(s.signature, s.length);
            if (at.empty()) continue;
            found[s.rule] |= s.releases;
            mark();
            if (pd.rule_sites[s.rule] == 0) pd.rule_sites[s.rule] = at.front();
        } else {
            assumed[s.rule] |= s.releases;
            // An own variant is what the array already holds; marking it could only overwrite what
            // another site set.
            if (s.follows != kOwnVariant) mark();
        }
    }
    // Only rules whose code was found speak for a release; assumed ones do not.
    for (int i = 0; i < kRuleCount; ++i)
        if (found[i] != 0) evidence.push_back(found[i]);

    bool agreement = false;
    Program program = Program::ntsc_u;
    if (!evidence.empty()) {
        std::uint8_t all = 0xFF;
        // Keeps the releases every mask allows: 0x07, 0x05 and 0x04 leave 0x04, which is release
        // 2. If several remain, the lowest is taken.
        for (std::uint8_t m : evidence) all &= m;
        if (all != 0) {
            agreement = true;
            program = lowest(all);
        } else {
            // No release fits everything, so the one named by the most masks is taken, the lower
            // number on a tie. Agreement stays false, which also keeps known false.
            int best = 0, best_count = -1;
            for (int r = 0; r < kProgramCount; ++r) {
                int count = 0;
                for (std::uint8_t m : evidence) count += m >> r & 1;
                if (count > best_count) best = r, best_count = count;
            }
            program = static_cast<Program>(best);
        }
    }
    const Program values = static_cast<int>(program) <= 2 ? program : Program::ntsc_u;
    pd.program = program;

    Behaviour rules = own_behaviour(program);
    bool every_rule = true;
    for (int i = 0; i < kRuleCount; ++i) {
        // In order of preference: code found for this release, code found for another one (the
        // lowest), then an assumption for this release. The assumption needs some evidence, since
        // without it the release is only the default.
        int k = -1;
        if (has(found[i], program)) {
            k = static_cast<int>(program);
        } else if (found[i] != 0) {
            k = static_cast<int>(lowest(found[i]));
        } else if (has(assumed[i], program) && !evidence.empty()) {
            k = static_cast<int>(program);
        }
        if (k >= 0) {
            // An own variant is first resolved to release k, then turned back into kOwnVariant if
            // that is the program itself. For program 4 with code found only for release 1 and no
            // variant marked, the override becomes 1.
            const std::uint8_t v = variant[i][k] == kOwnVariant ? static_cast<std::uint8_t>(k) : variant[i][k];
            rules.overrides[i] = v == static_cast<std::uint8_t>(program) ? kOwnVariant : v;
            pd.rules_known[i] = true;
        } else {
            pd.messages.push_back(std::string(rule_name(static_cast<Rule>(i))) + ": not a known release's code; " +
                                  program_name(values) + "'s rules");
            rules.overrides[i] = values == program ? kOwnVariant : static_cast<std::uint8_t>(values);
            every_rule = false;
        }
    }
    pd.program_rules = pd.loaded_behaviour = pd.behaviour = rules;

    bool in_order = true;
    for (int t = 0; t < kCommon; ++t) {
        const auto table = static_cast<Table>(t);
        const std::string what = ProgramData::what(table);
        pd.tables[t].address = loc.address[t];
        pd.releases[t] = values;
        const auto fallback = [&] {
            const auto v = vx3_table(table, values);
            pd.tables[t].bytes.assign(v.begin(), v.end());
        };
        if (loc.address[t] == 0) {
            pd.messages.push_back(what + ": not found on this disc; VX3's values");
            fallback();
            in_order = false;
            continue;
        }
        const auto bytes = index.bytes(loc.address[t], ProgramData::size_of(table));
        int equal = -1;
        // The first of releases 0 to 2 that matches wins and is recorded for the table; it may
        // differ from the program's release.
        for (int r = 0; r < 3 && equal < 0; ++r)
            if (vx3_equal(table, static_cast<Program>(r), bytes)) equal = r;
        if (equal >= 0) {
            if (!loc.anchored[t]) pd.messages.push_back(what + ": found by its content (its routine is not a known release's)");
            pd.releases[t] = static_cast<Program>(equal);
            pd.matched[t] = true;
            // Equal at every known byte: the image's own bytes complete a partly known table.
            pd.tables[t].bytes.assign(bytes.begin(), bytes.end());
            // The bytes are right, but the address was not reached through code, so the program
            // does not count as known.
            if (!loc.anchored[t]) in_order = false;
        } else if (loc.anchored[t]) {
            // Code leads to this address, so unfamiliar bytes are taken as this table with changed
            // values and are kept. This alone does not clear known.
            pd.messages.push_back(what + ": changed on this disc");
            pd.changed_tables[t] = true;
            pd.tables[t].bytes.assign(bytes.begin(), bytes.end());
        } else {
            // Neither code nor content vouches for the address, so the bytes there are not used.
            pd.messages.push_back(what + ": unlike every release's on this disc; VX3's values");
            fallback();
            in_order = false;
        }
    }

    const int p = static_cast<int>(program);
    // These tables have no built-in values: one that is not found stays empty, and reading it
    // throws.
    for (int t = kCommon; t < kTables; ++t) {
        const TableDef& def = kTableDefs[t];
        if (loc.address[t] == 0 && has_related(def) && p >= 3 && loc.address[def.related] != 0 &&
            loc.anchored[def.related]) {
            const std::uint32_t candidate = loc.address[def.related] + static_cast<std::uint32_t>(def.offset);
            // Here the validator runs even beside an anchored table, unlike in by_relation.
            if (loc.passes(t, candidate, true)) {
                loc.address[t] = candidate;
                pd.tiers[t] = 2;
            }
        }
        if (loc.address[t] != 0) {
            const auto bytes = index.bytes(loc.address[t], ProgramData::size_of(static_cast<Table>(t)));
            pd.tables[t].address = loc.address[t];
            pd.tables[t].bytes.assign(bytes.begin(), bytes.end());
            continue;
        }
        // A table is missed only in releases expected to have it: the kind 7 settings from 6 up,
        // the flying start grid in 3 to 5, the rest from 3 up. Release 6 without the grid gives no
        // message.
        const bool expected = t == static_cast<int>(Table::kind7_ride_settings)   ? p >= 6
                              : t == static_cast<int>(Table::flying_start_grid) ? p >= 3 && p <= 5
                                                                                  : p >= 3;
        if (expected && agreement && !evidence.empty()) {
            pd.messages.push_back(std::string(def.what) + ": not found on this disc");
            in_order = false;
        }
    }

    // Needs one release that fits all evidence, each rule recognised, and no table missing,
    // replaced or found without code.
    pd.known = agreement && !evidence.empty() && every_rule && in_order;

    for (const std::string& m : pd.messages) log_message(LogLevel::Warn, "CORE.VX3: %s", m.c_str());
    if (!pd.known) {
        if (agreement && p >= 3 && !evidence.empty())
            log_message(LogLevel::Info, "CORE.VX3: %s's program; it races on VX3's core", program_name(program));
        else
            log_message(LogLevel::Warn, "CORE.VX3: not a known release's program; nearest %s", program_name(program));
    }
    return pd;
}

ProgramData ProgramData::load(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t entry) {
    return load_tables(image, base, entry, kTableSites, kRuleSites);
}

} // namespace torv::sim::exact
