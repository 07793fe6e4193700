/*
 * Follows the constants through a fixed stretch of the edition's program and collects the colours
 * handed to one routine. The public entry first checks that the configured image is a recognised
 * program; colors_made then runs a Tracker over the stretch and files each call's four floats
 * under one of nine sets, picked by the address in register 4. At the end the sets are dealt out
 * to the twelve slots, some of which share a set. The result is whole or absent: a single unfilled
 * set means no colours.
 */
#include "game/menu_actors/switch_colors_scan.h"

#include "engine/base/log.h"
#include "game/menu/runtime.h"

#include <array>
#include <bit>
#include <cstring>

namespace kelv::menu {

namespace {

struct Register {
    std::uint32_t value = 0;
    bool known = false;
};

// The colour-set address of each result slot, as an offset from kSwitchColorBase.
constexpr std::array<std::int32_t, 12> kSlots = {0, 0x10, 0x40, 0x50, 0x20, 0x30, 0x60, 0x70, 0, -0x10, 0x50, 0x10};
// The nine addresses, from kSwitchColorBase - 0x10 by 0x10; slot s takes set kSlots[s] / 16 + 1.
constexpr std::size_t kSets = 9;

struct Tracker {
    std::array<Register, 32> g{};
    std::array<Register, 32> f{};

    Tracker() { g[0].known = true; }

    void step(std::uint32_t w) {
        const std::uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
        const std::uint32_t fd = (w >> 6) & 31, funct = w & 63, imm = w & 0xFFFF;
        switch (op) {
        case 0x0F: g[rt] = {imm << 16, true}; break;
        case 0x09:
            // The immediate is signed, so the upper half is one higher when the lower half has its
            // top bit set: 0x710000 plus 0xC238, counted as -0x3DC8, gives 0x70C238.
            g[rt] = g[rs].known ? Register{g[rs].value + static_cast<std::uint32_t>(static_cast<std::int16_t>(imm)), true}
                                : Register{};
            break;
        case 0x0D: g[rt] = g[rs].known ? Register{g[rs].value | imm, true} : Register{}; break;
        case 0x11:
            if (rs == 4) f[rd] = g[rt].known ? g[rt] : Register{};
            else if (rs == 16 && funct == 6) f[fd] = f[rd];
            break;
        case 0x00: g[rd].known = false; break;
        default:
            if ((op >= 0x18 && op <= 0x27) || op == 0x37) g[rt].known = false;
            break;
        }
        // Register 0 reads as zero whatever a word writes to it.
        g[0] = {0, true};
    }
};

std::uint32_t word_at(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t address) {
    std::uint32_t w;
    std::memcpy(&w, image.data() + (address - base), sizeof w);
    return w;
}

} // namespace

std::optional<SwitchColors> colors_made(std::span<const std::uint8_t> image, std::uint32_t base) {
    // Summed in 64 bits so that a high base cannot wrap. word_at has no bounds check and relies on
    // this one.
    if (base > kSwitchCodeStart || std::uint64_t{base} + image.size() < kSwitchCodeEnd) return std::nullopt;
    Tracker t;
    std::array<std::optional<SwitchColor>, kSets> sets;
    for (std::uint32_t a = kSwitchCodeStart; a + 8 <= kSwitchCodeEnd;) {
        const std::uint32_t w = word_at(image, base, a);
        if (w != kSwitchColorCall) {
            t.step(w);
            a += 4;
            continue;
        }
        // On MIPS the word after a jump runs before the routine starts, so it may still set an
        // argument and must be stepped before the registers are read.
        t.step(word_at(image, base, a + 4));
        a += 8;
        const Register& to = t.g[4];
        if (!to.known || !t.f[12].known || !t.f[13].known || !t.f[14].known || !t.f[15].known) continue;
        // Unsigned: an address below the first set wraps to a huge offset and fails the bound.
        // 0x70C238 gives 0x10, set 1. A later call for the same set replaces the earlier one.
        const std::uint32_t offset = to.value - (kSwitchColorBase - 0x10);
        if (offset % 0x10 != 0 || offset / 0x10 >= kSets) continue;
        sets[offset / 0x10] = SwitchColor{std::bit_cast<float>(t.f[12].value), std::bit_cast<float>(t.f[13].value),
                                          std::bit_cast<float>(t.f[14].value), std::bit_cast<float>(t.f[15].value)};
    }
    SwitchColors colors;
    for (std::size_t s = 0; s < kSlots.size(); ++s) {
        const auto& set = sets[static_cast<std::size_t>(kSlots[s] / 0x10 + 1)];
        if (!set) return std::nullopt;
        colors[s] = *set;
    }
    return colors;
}

std::optional<SwitchColors> forelap_switch_colors(const RuntimeConfig& config,
                                                  std::span<const sim::ForelapProgram::Routine> routines) {
    if (!config.program_image && !config.read_program) return std::nullopt;
    try {
        const std::shared_ptr<const torv::CoreImage> image = config.image();
        if (!image || !sim::ForelapProgram::locate(image->memory, image->load, routines).recognized) return std::nullopt;
        return colors_made(image->memory, image->load);
    } catch (const std::exception& e) {
        // An unreadable program counts as one without colours.
        torv::log_message(torv::LogLevel::Warn, "Switch colours: the program cannot be read (%s)", e.what());
        return std::nullopt;
    }
}

std::optional<SwitchColors> forelap_switch_colors(const RuntimeConfig& config) {
    return forelap_switch_colors(config, sim::ForelapProgram::kRoutines);
}

} // namespace kelv::menu
