#include "game/menu_actors/switch_colors_scan.h"

#include "game/menu/runtime.h"
#include "tests/support/mips_code.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

constexpr std::uint32_t K = 0x70C238;
constexpr std::uint32_t kStart = 0x2EBC48;
constexpr std::uint32_t kEnd = 0x2EC600;
constexpr std::uint32_t kBase = 0x2EB000;

// The set address of each result slot, written out in slot order.
constexpr std::uint32_t kSlotAddresses[12] = {K,        K + 0x10, K + 0x40, K + 0x50, K + 0x20, K + 0x30,
                                              K + 0x60, K + 0x70, K,        K - 0x10, K + 0x50, K + 0x10};
// The nine addresses in the order the code below sets them.
constexpr std::uint32_t kAddresses[9] = {K - 0x10, K,        K + 0x10, K + 0x20, K + 0x30,
                                         K + 0x40, K + 0x50, K + 0x60, K + 0x70};

menu::SwitchColor color_of(std::uint32_t address, float shift = 0) {
    const float j = static_cast<float>((address - (K - 0x10)) / 0x10);
    return {j / 16 + shift, 0.5f, 1.0f - j / 8, 0.25f * static_cast<float>(static_cast<int>(j) % 4)};
}

std::string hex(std::uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%X", v);
    return t;
}

// MIPS code that calls the colour routine; `load` puts a 32-bit constant into a register.
struct Code {
    std::string text;

    Code& line(const std::string& s) {
        text += s + "\n";
        return *this;
    }
    Code& load(int reg, std::uint32_t v) {
        const std::string r = "$" + std::to_string(reg);
        line("lui " + r + ", " + hex(v >> 16));
        if (v & 0xFFFF) line("ori " + r + ", " + r + ", " + hex(v & 0xFFFF));
        return *this;
    }
    Code& address(std::uint32_t a) {
        // addiu adds its immediate sign-extended: lui of the rounded-up half.
        const std::uint32_t high = (a + 0x8000) >> 16;
        line("lui $4, " + hex(high));
        return line("addiu $4, $4, " + std::to_string(static_cast<std::int32_t>(a) - static_cast<std::int32_t>(high << 16)));
    }
    Code& color(int freg, float v) {
        load(8, std::bit_cast<std::uint32_t>(v));
        return line("mtc1 $8, $f" + std::to_string(freg));
    }
    // A whole call: the address and the four floats, the last one moved in the delay slot.
    Code& call(std::uint32_t a, const menu::SwitchColor& c) {
        address(a);
        color(12, c[0]).color(13, c[1]).color(14, c[2]);
        load(9, std::bit_cast<std::uint32_t>(c[3]));
        line("jal 0x1D74B0");
        return line("mtc1 $9, $f15");
    }
    Code& all() {
        for (std::uint32_t a : kAddresses) call(a, color_of(a));
        return *this;
    }
};

struct Program {
    ForelapProgramSpan span = forelap_program_span(kBase, 0x408000);

    Program& code(const Code& c, std::uint32_t at = kStart) {
        const std::vector<std::uint8_t> bytes = assemble_mips(c.text);
        span.put(at, bytes);
        return *this;
    }
    menu::RuntimeConfig config() const {
        menu::RuntimeConfig config;
        const auto image = span.image();
        config.program_image = [image] { return image; };
        return config;
    }
    std::optional<menu::SwitchColors> colors() const { return menu::forelap_switch_colors(config(), span.routines); }
};

void expect_slots(const std::optional<menu::SwitchColors>& got, const std::map<std::uint32_t, menu::SwitchColor>& want) {
    ASSERT_TRUE(got.has_value());
    for (std::size_t s = 0; s < 12; ++s) {
        const menu::SwitchColor& w = want.at(kSlotAddresses[s]);
        for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ((*got)[s][c], w[c]) << "slot " << s << " part " << c;
    }
}

std::map<std::uint32_t, menu::SwitchColor> plain_sets() {
    std::map<std::uint32_t, menu::SwitchColor> sets;
    for (std::uint32_t a : kAddresses) sets[a] = color_of(a);
    return sets;
}

TEST(SwitchColors, TheCallsGiveTheTwelveSetsInSlotOrder) {
    if (!require_program(kMipsAssembler)) return;
    Code c;
    c.all();
    const auto words = words_of(assemble_mips(c.text));
    ASSERT_NE(std::find(words.begin(), words.end(), menu::kSwitchColorCall), words.end());
    Program p;
    p.code(c);
    expect_slots(p.colors(), plain_sets());
    // Through the configuration's raw program bytes too: not these, which are no program file.
    menu::RuntimeConfig raw;
    raw.read_program = [] { return std::vector<std::uint8_t>{1, 2, 3}; };
    EXPECT_FALSE(menu::forelap_switch_colors(raw, p.span.routines).has_value());
}

TEST(SwitchColors, ALaterCallForAnAddressWins) {
    if (!require_program(kMipsAssembler)) return;
    Code c;
    c.all().call(K + 0x30, color_of(K + 0x30, 4.0f)).call(K - 0x20, color_of(K, 9.0f)); // K - 0x20 is no slot's
    Program p;
    p.code(c);
    auto want = plain_sets();
    want[K + 0x30] = color_of(K + 0x30, 4.0f);
    expect_slots(p.colors(), want);
}

TEST(SwitchColors, TheDelaySlotAndEarlierConstantsCount) {
    if (!require_program(kMipsAssembler)) return;
    Code c;
    for (std::uint32_t a : kAddresses)
        if (a != K + 0x50 && a != K + 0x60) c.call(a, color_of(a));
    // Registers 12 to 14 stay from the last call; 15 comes from a move in the delay slot.
    const menu::SwitchColor last = color_of(K + 0x70);
    c.address(K + 0x50).color(2, 0.125f).line("jal 0x1D74B0").line("mov.s $f15, $f2");
    // Register 0 stays 0 whatever writes it; register 15 is a float register's copy of it.
    c.address(K + 0x60).line("lui $0, 0x3F80").line("mtc1 $0, $f3").line("jal 0x1D74B0").line("mov.s $f15, $f3");
    Program p;
    p.code(c);
    auto want = plain_sets();
    want[K + 0x50] = {last[0], last[1], last[2], 0.125f};
    want[K + 0x60] = {last[0], last[1], last[2], 0.0f};
    expect_slots(p.colors(), want);
}

// One address set only by a call whose registers are not all known: no result.
TEST(SwitchColors, AnUnknownRegisterLeavesTheSetOut) {
    if (!require_program(kMipsAssembler)) return;
    struct Case {
        const char* what;
        std::string before; // code right before the call of K + 0x20, after its constants
    };
    const Case cases[] = {
        {"a load into the colour's source", "lw $8, 0($29)\nmtc1 $8, $f13"},
        {"a register-type word into the source", "addu $8, $8, $9\nmtc1 $8, $f14"},
        {"ori over an unknown register", "lw $10, 4($29)\nori $10, $10, 1\nmtc1 $10, $f12"},
        {"addiu over an unknown register", "lb $10, 4($29)\naddiu $10, $10, 1\nmtc1 $10, $f12"},
        {"an unknown address", "lhu $4, 0($29)"},
        {"a 64-bit load into the address", "ld $4, 0($29)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Code c;
        for (std::uint32_t a : kAddresses) {
            const menu::SwitchColor col = color_of(a);
            c.address(a).color(12, col[0]).color(13, col[1]).color(14, col[2]).load(9, std::bit_cast<std::uint32_t>(col[3]));
            if (a == K + 0x20) c.line(k.before);
            c.line("jal 0x1D74B0").line("mtc1 $9, $f15");
        }
        Program p;
        p.code(c);
        EXPECT_FALSE(p.colors().has_value());
    }
    // A float load into a colour register keeps what the register knew (nothing changes).
    Code c;
    c.all().address(K + 0x20).line("lwc1 $f12, 0($29)").line("jal 0x1D74B0").line("nop");
    Program p;
    p.code(c);
    auto want = plain_sets();
    want[K + 0x20] = color_of(K + 0x70);
    expect_slots(p.colors(), want);
}

TEST(SwitchColors, TheStretchEndsWhereAWordAndItsDelaySlotFit) {
    if (!require_program(kMipsAssembler)) return;
    Code first;
    for (std::uint32_t a : kAddresses)
        if (a != K + 0x70) first.call(a, color_of(a));
    Code last_call;
    last_call.address(K + 0x70);
    const menu::SwitchColor col = color_of(K + 0x70);
    last_call.color(12, col[0]).color(13, col[1]).color(14, col[2]).color(15, col[3]);
    const std::size_t words = words_of(assemble_mips(last_call.text)).size();
    for (std::uint32_t jal : {kEnd - 8, kEnd - 4}) {
        SCOPED_TRACE(hex(jal));
        Program p;
        p.code(first).code(last_call, jal - 4 * static_cast<std::uint32_t>(words));
        p.span.put32(jal, menu::kSwitchColorCall);
        const auto got = p.colors();
        EXPECT_EQ(got.has_value(), jal == kEnd - 8);
    }
}

TEST(SwitchColors, ImagesThatDoNotCoverTheStretchOrAreNoForelapProgramGiveNone) {
    if (!require_program(kMipsAssembler)) return;
    Code c;
    c.all();
    const std::vector<std::uint8_t> code = assemble_mips(c.text);
    Program p;
    p.code(c);
    ASSERT_TRUE(p.colors().has_value());
    // The shipped routine records do not know the fixture; no providers at all.
    EXPECT_FALSE(menu::forelap_switch_colors(p.config()).has_value());
    EXPECT_FALSE(menu::forelap_switch_colors(menu::RuntimeConfig{}, p.span.routines).has_value());
    menu::RuntimeConfig none;
    none.program_image = [] { return std::shared_ptr<const torv::CoreImage>(); };
    EXPECT_FALSE(menu::forelap_switch_colors(none, p.span.routines).has_value());

    // The scan alone: a base above the first word, an image ending before the stretch's end.
    const std::vector<std::uint8_t>& bytes = p.span.bytes;
    EXPECT_TRUE(menu::colors_made(bytes, kBase).has_value());
    const std::span<const std::uint8_t> from_start(bytes.data() + (kStart - kBase), kEnd - kStart);
    EXPECT_TRUE(menu::colors_made(from_start, kStart).has_value());
    EXPECT_FALSE(menu::colors_made(from_start.subspan(4), kStart + 4).has_value());
    EXPECT_FALSE(menu::colors_made(from_start.first(from_start.size() - 1), kStart).has_value());
    EXPECT_FALSE(menu::colors_made({}, 0).has_value());
    EXPECT_FALSE(menu::colors_made({}, 0xFFFFFFFFu).has_value());
    // A recognised program whose image starts after the first word.
    Program late;
    late.span = forelap_program_span(kStart + 4, 0x408000);
    late.code(c, kStart + 4);
    EXPECT_FALSE(late.colors().has_value());
}

} // namespace
} // namespace kelv::test
