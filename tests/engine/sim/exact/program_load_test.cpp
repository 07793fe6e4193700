/*
 * Builds small program images in memory and checks how the loader finds tables and rules in them,
 * picks the nearest release and reports what it could not place. A Fixture collects code, table
 * data and the sites that describe them; release_fixture fills one for a release, a test then
 * disturbs it, and load() seals it and runs the loader. Results show up as a tier for each table:
 * 1 when its routine led to it, 2 when its contents did, 0 when it was not located. The tests
 * compare both the stored messages and the captured log, which can hold an extra closing line.
 */
#include "engine/base/bytes.h"
#include "engine/sim/exact/code_index.h"
#include "engine/sim/exact/program_data.h"
#include "engine/sim/exact/table_sites.h"
#include "engine/sim/exact/vx3_tables.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using torv::sim::Program;
using torv::sim::Rule;
using torv::sim::exact::code_signature;
using torv::sim::exact::CodeIndex;
using torv::sim::exact::load_tables;
using torv::sim::exact::ProgramData;
using torv::sim::exact::RuleSite;
using torv::sim::exact::TableSite;
using torv::sim::exact::vx3_table;
using Table = ProgramData::Table;

constexpr std::uint32_t kBase = 0x100000;
// Code grows upward from kBase and must end before this address, which leaves it 0x10000 bytes.
// The twenty table routines take 20 bytes each, 400 in all.
constexpr std::uint32_t kData = 0x110000;
// The MIPS instruction jr ra. Routines put a zero word after it, a nop that fills the branch delay
// slot.
constexpr std::uint32_t kReturn = 0x03E00008u;

// The immediate is not masked, so it must fit in 16 bits or it would spill into the register
// fields.
constexpr std::uint32_t lui(std::uint32_t rt, std::uint32_t imm) { return 0x3C000000u | rt << 16 | imm; }
constexpr std::uint32_t addiu(std::uint32_t rt, std::uint32_t rs, std::uint32_t imm) {
    return 0x24000000u | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
// Also unmasked: the tags passed here have to stay below 0x10000.
constexpr std::uint32_t ori(std::uint32_t rt, std::uint32_t rs, std::uint32_t imm) {
    return 0x34000000u | rs << 21 | rt << 16 | imm;
}

// Each table has a slot of 0x400 bytes, so table 14 sits at 0x110000 + 0x3800 = 0x113800. Data
// longer than a slot would run into the next table.
std::uint32_t table_address(int t) { return kData + 0x400 * static_cast<std::uint32_t>(t); }

// A program image with one five-word routine per table forming its address (lui and addiu,
// told apart by an ori tag), a three-word routine per rule, and the tables' data after the code.
class Fixture {
public:
    // Byte 0 stands for address kBase.
    std::vector<std::uint8_t> image;
    std::vector<TableSite> sites;
    std::vector<RuleSite> rules;

    // The address must not lie below kBase, since the unsigned difference would wrap to a huge
    // offset. The image grows when needed, with zeros in any gap, and a later put replaces earlier
    // bytes, which is how tests edit a table.
    void put(std::uint32_t address, std::span<const std::uint8_t> bytes) {
        const std::size_t at = address - kBase;
        if (image.size() < at + bytes.size()) image.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    }
    void put_word(std::uint32_t address, std::uint32_t w) {
        std::uint8_t b[4];
        // Stored low byte first, the order the loader reads words in.
        torv::put_le32_at(b, 0, w);
        put(address, b);
    }
    // Appends a routine to the code; returns its address.
    std::uint32_t routine(const std::vector<std::uint32_t>& words) {
        // Taken before the loop, because code_ moves on by four bytes with each word.
        const std::uint32_t at = code_;
        for (std::uint32_t w : words) {
            put_word(code_, w);
            code_ += 4;
        }
        return at;
    }
    // For table 14 at 0x113800 the lui gets 0x11 and the addiu 0x3800. The order matters to
    // seal(), which records five words with the address halves in words 0 and 1.
    std::uint32_t table_routine(std::uint32_t address, std::uint32_t tag) {
        return routine({lui(2, address >> 16), addiu(2, 2, address & 0xFFFF), ori(3, 0, tag), kReturn, 0});
    }
    // Indexes the whole image and signs length words from the given address. The address must be a
    // multiple of four and at or after kBase: the second table routine, at 0x100014, starts at
    // word 5.
    std::uint64_t signature_at(std::uint32_t address, std::uint32_t length) const {
        const CodeIndex index(image, kBase, 0, {.mix_loaded_data = true});
        return code_signature(std::span(index.words).subspan((address - kBase) / 4, length));
    }
    // Writes the routine at once but only notes the site, since its signature is left to seal().
    // The releases are a bit mask by release number: 0b001 is NTSC-U, 0b010 PAL, 0b100 NTSC-J and
    // 0b1000 Ombrel first.
    void add_site(int t, std::uint32_t address, std::uint8_t releases, std::uint32_t tag) {
        const std::uint32_t at = table_routine(address, tag);
        pending_.push_back({at, static_cast<std::uint8_t>(t), releases});
    }
    // Signatures are computed once the whole image exists.
    void seal() {
        for (const Pending& p : pending_) sites.push_back({p.table, signature_at(p.at, 5), 5, 0, 1, p.releases, 0});
        // Emptying the list lets seal() run twice without doubling the sites; the rule tests call
        // it themselves before load() does.
        pending_.clear();
    }

private:
    struct Pending {
        std::uint32_t at;
        std::uint8_t table;
        std::uint8_t releases;
    };
    std::uint32_t code_ = kBase;
    std::vector<Pending> pending_;
};

// Tables 0 to 19 with the release's values and a site each, every rule assumed present.
Fixture release_fixture(Program release, std::uint8_t releases, int without_site = -1) {
    Fixture f;
    for (int t = 0; t < ProgramData::kCommonTables; ++t) {
        f.put(table_address(t), vx3_table(static_cast<Table>(t), release));
        // A table left out here still has its bytes in the image, so it can be found by its
        // contents but not through a routine. The default of -1 gives every common table a site.
        if (t != without_site) f.add_site(t, table_address(t), releases, 0x100 + t);
    }
    // Signature 0 with length 0 stands for a rule that needs no code to be found; the mask 0xFF
    // fits any release and 255 asks for no override.
    for (int r = 0; r < torv::sim::kRuleCount; ++r) f.rules.push_back({static_cast<std::uint8_t>(r), 0, 0, 0xFF, 255});
    return f;
}

// Takes the fixture by mutable reference because sealing fills in its sites. Routines added after
// this call would have no signature.
ProgramData load(Fixture& f) {
    f.seal();
    return load_tables(f.image, kBase, kBase, f.sites, f.rules);
}

// Keeps the lines with the loader's prefix, so that logging from elsewhere does not disturb the
// exact comparisons.
std::vector<std::string> texts(kelv::test::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& line : log.starting("CORE.VX3: ")) out.push_back(line.text);
    return out;
}

TEST(ProgramLoad, ReleaseWithItsOwnHudMessagesIsKnown) {
    Fixture f = release_fixture(Program::pal, 0b010);
    // Made before the loader runs so that its lines are caught.
    kelv::test::LogCapture log;
    const ProgramData pd = load(f);
    EXPECT_EQ(pd.program, Program::pal);
    EXPECT_TRUE(pd.known);
    EXPECT_TRUE(pd.messages.empty());
    EXPECT_TRUE(texts(log).empty());
    // The HUD messages differ between releases, so this table can show PAL where tables with
    // shared values cannot.
    EXPECT_EQ(pd.releases[14], Program::pal);
    EXPECT_TRUE(pd.matched[14]);
    EXPECT_EQ(pd.tiers[14], 1u);
    EXPECT_EQ(pd.tables[14].address, table_address(14));
    // The site reports what seal() recorded: five words, with the low half of the address in word
    // 1.
    EXPECT_EQ(pd.sites[14].words, 5u);
    EXPECT_EQ(pd.sites[14].low_word, 1u);
    EXPECT_EQ(pd.behaviour, torv::sim::own_behaviour(Program::pal));
    EXPECT_EQ(pd.releases[0], Program::ntsc_u); // shared values match the first release tried
}

TEST(ProgramLoad, AnEditedTableKeepsItsBytesAndTheProgramStaysKnown) {
    Fixture f = release_fixture(Program::ntsc_u, 0b001);
    // Replaces the first word of table 7 but leaves its routine alone. The table is still located,
    // its new bytes are kept and the difference is reported as a change on the disc.
    f.put_word(table_address(7), 5);
    kelv::test::LogCapture log;
    const ProgramData pd = load(f);
    EXPECT_TRUE(pd.known);
    EXPECT_EQ(pd.messages, std::vector<std::string>{"the AI initial line candidates: changed on this disc"});
    EXPECT_EQ(texts(log), std::vector<std::string>{"CORE.VX3: the AI initial line candidates: changed on this disc"});
    EXPECT_TRUE(pd.changed_tables[7]);
    EXPECT_EQ(pd.w(Table::initial_lines, 0), 5u);
}

TEST(ProgramLoad, ATableFoundOnlyByContentLeavesTheProgramUnknown) {
    // The letters stay in the image without a routine. The contents match and the table is usable,
    // yet finding it this way costs the program its known status.
    Fixture f = release_fixture(Program::pal, 0b010, static_cast<int>(Table::lsd_types));
    kelv::test::LogCapture log;
    const ProgramData pd = load(f);
    EXPECT_FALSE(pd.known);
    EXPECT_EQ(pd.tiers[13], 2u);
    EXPECT_TRUE(pd.matched[13]);
    EXPECT_EQ(pd.tables[13].address, table_address(13));
    EXPECT_EQ(texts(log), (std::vector<std::string>{
                              "CORE.VX3: the differential type letters: found by its content (its routine is not a "
                              "known release's)",
                              "CORE.VX3: not a known release's program; nearest PAL"}));
}

TEST(ProgramLoad, SitesPointingAtTwoPlacesLeaveTheTableUnlocated) {
    Fixture f = release_fixture(Program::ntsc_u, 0b001);
    f.put(kData + 0xF000, vx3_table(Table::hud_messages, Program::ntsc_u));
    // Table 14 now has two sites that form different addresses. Neither is preferred, so the table
    // ends up with tier 0 and an empty site.
    f.add_site(14, kData + 0xF000, 0b001, 0x300);
    const ProgramData pd = load(f);
    EXPECT_EQ(pd.tiers[14], 0u);
    EXPECT_EQ(pd.sites[14], ProgramData::Site{});
    EXPECT_FALSE(pd.known);
    // Two copies also defeat the content search.
    EXPECT_EQ(pd.messages, std::vector<std::string>{"the HUD messages: not found on this disc; VX3's values"});
    // With no location left, the table takes the built-in values of the release, so later reads
    // still work.
    EXPECT_EQ(pd.tables[14].bytes, std::vector<std::uint8_t>(vx3_table(Table::hud_messages, Program::ntsc_u).begin(),
                                                             vx3_table(Table::hud_messages, Program::ntsc_u).end()));
}

TEST(ProgramLoad, ASiteAddressingCodeIsRejected) {
    Fixture f = release_fixture(Program::ntsc_u, 0b001, static_cast<int>(Table::lsd_types));
    // The routine forms kBase, which lies in the code, so the loader drops this site and turns to
    // the contents.
    f.add_site(13, kBase, 0b001, 0x300);
    const ProgramData pd = load(f);
    EXPECT_EQ(pd.tiers[13], 2u); // by content instead
    EXPECT_EQ(pd.tables[13].address, table_address(13));
    // A table found by its contents keeps an empty site, because no routine vouches for its
    // address.
    EXPECT_EQ(pd.sites[13], ProgramData::Site{});
}

TEST(ProgramLoad, RuleVariantsWithAgreement) {
    // The mask 0xFF lets the table routines fit any release, so they favour none; the rules below
    // bring in PAL's bit.
    Fixture f = release_fixture(Program::pal, 0xFF);
    f.rules.clear();
    const std::uint32_t rubber = f.routine({ori(3, 0, 0x500), kReturn, 0});
    const std::uint32_t cap = f.routine({ori(3, 0, 0x501), kReturn, 0});
    // Both routines are in the image before any signature is taken. load() seals again, which adds
    // nothing because the pending list is empty.
    f.seal();
    // Two variants of rule 0: the PAL one is in the image and the NTSC-U one is not. The match
    // agrees with the program's release, so no override is needed.
    f.rules.push_back({0, f.signature_at(rubber, 3), 3, 0b010, 255});
    f.rules.push_back({0, 0x1234, 3, 0b001, 255}); // absent
    // The last field is the override this variant brings. It is 0, so rule 1 follows NTSC-U
    // although its code belongs to a PAL program.
    f.rules.push_back({1, f.signature_at(cap, 3), 3, 0b010, 0});
    f.rules.push_back({2, 0, 0, 0b010, 255});
    // Rule 3 has no code to search for and is listed for NTSC-J alone. That does not fit PAL, so
    // it stays unknown, gets a message and uses PAL's rules.
    f.rules.push_back({3, 0, 0, 0b100, 255});
    for (int r = 4; r < torv::sim::kRuleCount; ++r) f.rules.push_back({static_cast<std::uint8_t>(r), 0, 0, 0xFF, 255});
    kelv::test::LogCapture log;
    const ProgramData pd = load(f);
    EXPECT_EQ(pd.program, Program::pal);
    EXPECT_EQ(pd.behaviour.release, Program::pal);
    EXPECT_EQ(pd.behaviour.overrides[0], 255);
    EXPECT_EQ(pd.behaviour.overrides[1], 0);
    EXPECT_EQ(pd.behaviour.overrides[2], 255);
    EXPECT_EQ(pd.behaviour.overrides[3], 255);
    EXPECT_EQ(pd.rule_sites[0], rubber);
    EXPECT_EQ(pd.rule_sites[1], cap);
    EXPECT_TRUE(pd.rules_known[2]);
    EXPECT_FALSE(pd.rules_known[3]);
    EXPECT_FALSE(pd.known);
    const std::string rule3 = torv::sim::rule_name(static_cast<Rule>(3));
    EXPECT_EQ(pd.messages, std::vector<std::string>{rule3 + ": not a known release's code; PAL's rules"});
    // The log repeats the stored message and closes with the verdict on the program, which is not
    // among the stored messages.
    EXPECT_EQ(texts(log), (std::vector<std::string>{"CORE.VX3: " + rule3 + ": not a known release's code; PAL's rules",
                                                    "CORE.VX3: not a known release's program; nearest PAL"}));
    // After loading, all three behaviours are the same.
    EXPECT_EQ(pd.loaded_behaviour, pd.behaviour);
    EXPECT_EQ(pd.program_rules, pd.behaviour);
}

TEST(ProgramLoad, RuleVariantsWithoutAgreement) {
    Fixture f = release_fixture(Program::ntsc_u, 0b001);
    f.rules.clear();
    const std::uint32_t rubber = f.routine({ori(3, 0, 0x500), kReturn, 0});
    f.seal();
    // The single variant of rule 0 is PAL's and is present, while the table sites carry NTSC-U's
    // bit.
    f.rules.push_back({0, f.signature_at(rubber, 3), 3, 0b010, 255});
    for (int r = 1; r < torv::sim::kRuleCount; ++r) f.rules.push_back({static_cast<std::uint8_t>(r), 0, 0, 0xFF, 255});
    const ProgramData pd = load(f);
    // Twenty tables say NTSC-U, one rule PAL: the most frequent release wins.
    EXPECT_EQ(pd.program, Program::ntsc_u);
    // 1 is PAL's number: the odd rule keeps the release its code came from, and the others follow
    // the program.
    EXPECT_EQ(pd.behaviour.overrides[0], 1);
    EXPECT_EQ(pd.behaviour.overrides[5], 255);
    EXPECT_TRUE(pd.rules_known[0]);
    // The rule itself is recognised and nothing is reported, but a mix of releases is not a known
    // program.
    EXPECT_FALSE(pd.known);
    EXPECT_TRUE(pd.messages.empty());
}

TEST(ProgramLoad, ShortEditionRacesOnTheCore) {
    // NTSC-U values under routines marked with bit 3, the number of Ombrel first.
    Fixture f = release_fixture(Program::ntsc_u, 0b1000);
    const std::uint32_t pod = table_address(14) + 128;
    for (std::uint32_t w : {16u, 300u, 17u, 400u}) {
        // Lays the four words out in order: 16 at offset 0, 300 at 4, 17 at 8 and 400 at 12, the
        // one read back below.
        f.put_word(pod + (w == 16 ? 0 : w == 300 ? 4 : w == 17 ? 8 : 12), w);
    }
    kelv::test::LogCapture log;
    const ProgramData pd = load(f);
    EXPECT_EQ(pd.program, Program::ombrel_first);
    EXPECT_EQ(pd.tiers[28], 2u);
    EXPECT_EQ(pd.tables[28].address, pod);
    EXPECT_EQ(pd.w(Table::pod_messages, 12), 400u);
    std::vector<std::string> expected;
    for (int t = 20; t < 28; ++t) {
        // These ride settings are the one table from 20 to 27 whose absence is expected to pass
        // without a line.
        if (t == static_cast<int>(Table::kind7_ride_settings)) continue;
        expected.push_back(std::string("CORE.VX3: ") + ProgramData::what(static_cast<Table>(t)) + ": not found on this disc");
    }
    expected.push_back("CORE.VX3: Ombrel first's program; it races on VX3's core");
    EXPECT_EQ(texts(log), expected);
    // A recognised Ombrel program is logged as information, whereas an unknown program gets a
    // warning.
    EXPECT_EQ(log.starting("CORE.VX3: Ombrel").front().priority, SDL_LOG_PRIORITY_INFO);
    EXPECT_FALSE(pd.known);
}

// Table 20 found by its routine must not stand in for tables that have no related table.
Fixture with_table_20(Fixture f, std::uint8_t releases) {
    // Goes into the slot right after table 19, at 0x115000, filled with one repeated value. The
    // fixture is taken by value, so the caller's own copy is untouched.
    f.put(table_address(20), std::vector<std::uint8_t>(ProgramData::size_of(Table::special_labels), 0x5A));
    f.add_site(20, table_address(20), releases, 0x200);
    return f;
}

TEST(ProgramLoad, ATableWithoutARelatedOneIsNotPlacedAtTable20) {
    Fixture f = with_table_20(release_fixture(Program::ntsc_u, 0b001, 2), 0b001);
    const ProgramData pd = load(f);
    // Table 20 has to be located first, otherwise the checks on table 2 would prove nothing.
    ASSERT_EQ(pd.tables[20].address, table_address(20));
    EXPECT_NE(pd.tables[2].address, table_address(20));
    EXPECT_FALSE(pd.changed_tables[2]);
    // A table read from the wrong address would hold foreign bytes and be reported as changed.
    for (const std::string& m : pd.messages) EXPECT_EQ(m.find("changed on this disc"), std::string::npos) << m;
}

TEST(ProgramLoad, ALaterTableWithoutARelatedOneStaysUnfound) {
    Fixture f = with_table_20(release_fixture(Program::ntsc_u, 0b1000), 0b1000);
    const ProgramData pd = load(f);
    ASSERT_EQ(pd.program, Program::ombrel_first);
    ASSERT_EQ(pd.tables[20].address, table_address(20));
    // Tables 21 to 27 must keep address 0 and no bytes rather than borrow table 20's place.
    for (int t = 21; t < 28; ++t) {
        EXPECT_EQ(pd.tables[t].address, 0u) << t;
        EXPECT_TRUE(pd.tables[t].bytes.empty()) << t;
    }
    const std::string what = ProgramData::what(Table::awd3_settings);
    EXPECT_NE(std::find(pd.messages.begin(), pd.messages.end(), what + ": not found on this disc"), pd.messages.end());
}

void expect_unknown_everything(const ProgramData& pd, kelv::test::LogCapture& log) {
    // The messages come in a fixed order, one for each rule and then one for each common table.
    // The count is asserted first because the loop indexes by rule number.
    ASSERT_EQ(pd.messages.size(), static_cast<std::size_t>(torv::sim::kRuleCount) + ProgramData::kCommonTables);
    for (int r = 0; r < torv::sim::kRuleCount; ++r)
        EXPECT_EQ(pd.messages[r], std::string(torv::sim::rule_name(static_cast<Rule>(r))) +
                                      ": not a known release's code; NTSC-U's rules");
    EXPECT_FALSE(pd.known);
    EXPECT_EQ(pd.program, Program::ntsc_u);
    EXPECT_EQ(pd.behaviour, torv::sim::own_behaviour(Program::ntsc_u));
    const auto lines = texts(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "CORE.VX3: not a known release's program; nearest NTSC-U");
    EXPECT_EQ(log.starting("CORE.VX3: not a known").back().priority, SDL_LOG_PRIORITY_WARN);
}

TEST(ProgramLoad, AnEmptyImageFallsBackEverywhere) {
    kelv::test::LogCapture log;
    // With no bytes to search, neither routines nor contents can match, so rules and common tables
    // both fall back.
    const ProgramData pd = ProgramData::load({}, kBase, kBase);
    expect_unknown_everything(pd, log);
    for (int t = 0; t < ProgramData::kCommonTables; ++t) {
        EXPECT_EQ(pd.messages[torv::sim::kRuleCount + t],
                  std::string(ProgramData::what(static_cast<Table>(t))) + ": not found on this disc; VX3's values");
        // The built-in values have the full table size, so offsets that are valid for a loaded
        // table are valid here too.
        EXPECT_EQ(pd.tables[t].bytes.size(), ProgramData::size_of(static_cast<Table>(t)));
    }
    // A table beyond the common ones has no fallback and stays absent.
    EXPECT_FALSE(pd.present(Table::pod_messages));
}

TEST(ProgramLoad, TheShippedEmptySiteListsFindNoRule) {
    Fixture f = release_fixture(Program::pal, 0b010);
    kelv::test::LogCapture log;
    // Uses the loader's own site lists instead of the fixture's, so the routines placed in the
    // image are not recognised.
    const ProgramData pd = ProgramData::load(f.image, kBase, kBase);
    const auto messages = pd.messages;
    ASSERT_GE(messages.size(), static_cast<std::size_t>(torv::sim::kRuleCount));
    EXPECT_FALSE(pd.known);
    // The image holds PAL values, yet the program comes out as NTSC-U. The release of a table and
    // the release of the program are separate results.
    EXPECT_EQ(pd.program, Program::ntsc_u);
    for (int r = 0; r < torv::sim::kRuleCount; ++r)
        EXPECT_EQ(messages[r], std::string(torv::sim::rule_name(static_cast<Rule>(r))) +
                                   ": not a known release's code; NTSC-U's rules");
    EXPECT_EQ(texts(log).back(), "CORE.VX3: not a known release's program; nearest NTSC-U");
    // Found by content alone: the PAL messages are still told apart.
    EXPECT_EQ(pd.releases[14], Program::pal);
    EXPECT_EQ(pd.tiers[14], 2u);
}

} // namespace
