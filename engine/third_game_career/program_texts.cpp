/*
 * Finds texts in a decoded program by scanning its memory for a pointer table and for known
 * instruction patterns. Image wraps the core with bounds-checked reads, and both scans go through
 * it. find_realtime_group first recovers gp from the entry code, then at each lui a1 gathers the
 * table addresses with read_site and expands the tables with table_text; find_realtime_default
 * picks one text from that result. No state outlives a call.
 */
#include "engine/third_game_career/program_texts.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace torv::game {
namespace {

// Keeps the opcode and the rt field and drops rs and the immediate, so a lui matches by its target
// register whatever constant it loads.
constexpr std::uint32_t kLuiMask = 0xFC1F0000u;
constexpr std::uint32_t kLuiA0 = 0x3C040000u;
constexpr std::uint32_t kLuiA1 = 0x3C050000u;
constexpr std::uint32_t kAddiuA0 = 0x2484u;
constexpr std::uint32_t kMoveGpA0 = 0x0080E02Du;
constexpr std::uint32_t kOpcodeMask = 0xFC000000u;
constexpr std::uint32_t kLui = 0x3C000000u;
constexpr std::uint32_t kAddiu = 0x24000000u;
constexpr std::uint32_t kZero = 0, kA1 = 5, kA2 = 6, kA3 = 7, kT0 = 8, kGp = 28;
constexpr std::size_t kGpWords = 64;
constexpr std::size_t kSiteWords = 10;
constexpr std::size_t kMaxText = 256;
constexpr std::int32_t kMaxCount = 256;

// The image's bounds in 64 bits.
struct Image {
    const CoreImage& core;
    std::uint64_t base;
    std::uint64_t end;

    // The end follows the smaller of the declared size and the bytes present, so a size larger
    // than the memory can't lead a read past the vector.
    explicit Image(const CoreImage& image)
        : core(image), base(image.load), end(std::uint64_t(image.load) + std::min<std::uint64_t>(image.size, image.memory.size())) {}

    bool holds(std::uint64_t address, std::uint64_t bytes) const { return address >= base && address + bytes <= end; }
    std::optional<std::uint32_t> word(std::uint64_t address) const {
        if (!holds(address, 4)) return std::nullopt;
        const std::uint8_t* p = core.memory.data() + (address - base);
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    // Up to a NUL, the end or `limit` bytes; empty outside the image.
    std::string text(std::uint64_t address, std::size_t limit) const {
        std::string out;
        if (!holds(address, 1)) return out;
        for (std::uint64_t a = address; a < end && out.size() < limit; ++a) {
            const char c = static_cast<char>(core.memory[a - base]);
            if (c == '\0') break;
            out.push_back(c);
        }
        return out;
    }
};

// Sign-extends the low 16 bits, as addiu does: 0xFFF0 gives -16.
std::int32_t imm_of(std::uint32_t w) { return static_cast<std::int16_t>(w & 0xFFFFu); }
std::uint32_t rs_of(std::uint32_t w) { return (w >> 21) & 31u; }
std::uint32_t rt_of(std::uint32_t w) { return (w >> 16) & 31u; }

bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool letter(char c) { return upper(c) || (c >= 'a' && c <= 'z'); }

bool record_name(const std::string& t) {
    if (t.size() < 5 || t.size() > 15) return false;
    if (!upper(t[0]) || t[1] != '.' || !upper(t[2])) return false;
    for (std::size_t i = 3; i < t.size(); ++i)
        if (!letter(t[i])) return false;
    return true;
}

std::optional<std::uint32_t> global_pointer(const Image& image) {
    const std::uint32_t entry = image.core.entry;
    // The largest aligned entry, 0xFFFFFEFC, still has its 64 words below 2^32.
    if (entry > 0xFFFFFEFFu || entry % 4 != 0) return std::nullopt;
    std::uint32_t hi = 0, candidate = 0;
    for (std::size_t i = 0; i < kGpWords; ++i) {
        const auto w = image.word(std::uint64_t(entry) + 4 * i);
        if (!w) continue;
        if ((*w & kLuiMask) == kLuiA0) {
            hi = *w << 16;
            candidate = hi;
        } else if ((*w >> 16) == kAddiuA0) {
            // Unsigned addition wraps, so a negative immediate subtracts: hi 0x00400000 with
            // immediate 0x8000 gives 0x003F8000.
            candidate = hi + static_cast<std::uint32_t>(imm_of(*w));
        } else if (*w == kMoveGpA0 && candidate != 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

struct Site {
    std::uint32_t name = 0, keys = 0, texts = 0;
    std::int32_t count = 0;
};

// Fills in whichever of the four values the ten words after `at` supply; the rest stay zero, which
// the caller rejects. Branches aren't followed, and a later match overwrites an earlier one. The
// lui for a2 or a3 must come before its addiu, while the upper half for a1 is passed in as
// name_hi.
Site read_site(const Image& image, std::uint64_t at, std::uint32_t name_hi, std::optional<std::uint32_t> gp) {
    Site site;
    std::optional<std::uint32_t> a2_hi, a3_hi;
    for (std::size_t i = 1; i <= kSiteWords; ++i) {
        const auto w = image.word(at + 4 * i);
        if (!w) continue;
        const std::uint32_t rs = rs_of(*w), rt = rt_of(*w);
        const std::uint32_t imm = static_cast<std::uint32_t>(imm_of(*w));
        if ((*w & kOpcodeMask) == kLui) {
            if (rt == kA2) a2_hi = imm << 16;
            else if (rt == kA3) a3_hi = imm << 16;
        } else if ((*w & kOpcodeMask) == kAddiu) {
            if (rs == kA1 && rt == kA1) site.name = name_hi + imm;
            else if (rs == kA2 && rt == kA2 && a2_hi) site.keys = *a2_hi + imm;
            else if (rs == kA3 && rt == kA3 && a3_hi) site.texts = *a3_hi + imm;
            else if (rs == kGp && rt == kA2 && gp) site.keys = *gp + imm;
            else if (rs == kGp && rt == kA3 && gp) site.texts = *gp + imm;
            else if (rs == kZero && rt == kT0) site.count = imm_of(*w);
        }
    }
    return site;
}

std::string table_text(const Image& image, std::uint32_t table, std::int32_t k) {
    if (table % 4 != 0) return {};
    // An entry outside the image is read as pointer 0, which then meets the same bounds check as
    // any other pointer.
    const auto pointer = image.word(std::uint64_t(table) + 4 * std::uint64_t(k));
    return image.text(pointer.value_or(0), kMaxText);
}

} // namespace

std::vector<std::string> find_record_names(const CoreImage& core) {
    const Image image(core);
    const std::uint64_t span = kRecordNameCount * 4;
    if (image.end < image.base + span || image.base % 4 != 0) return {};
    std::vector<std::string> names;
    for (std::uint64_t a = image.base; a + span <= image.end; a += 4) {
        names.clear();
        for (std::size_t i = 0; i < kRecordNameCount; ++i) {
            // Can't be empty: the loop condition keeps all 30 slots, 120 bytes, inside the image.
            const std::uint32_t p = *image.word(a + 4 * i);
            // Sixteen bytes is one more than the longest allowed name, so a longer text fails
            // record_name instead of being cut down to a match.
            std::string t = image.text(p, 16);
            if (!image.holds(p, 1) || !record_name(t)) break;
            names.push_back(std::move(t));
        }
        if (names.size() == kRecordNameCount) return names;
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> find_realtime_group(const CoreImage& core, std::string_view group) {
    const Image image(core);
    std::vector<std::pair<std::string, std::string>> out;
    if (image.base % 4 != 0) return out;
    const auto gp = global_pointer(image);
    for (std::uint64_t a = image.base; a + 4 <= image.end && out.empty(); a += 4) {
        const std::uint32_t w = *image.word(a);
        if ((w & kLuiMask) != kLuiA1) continue;
        // The shift drops the opcode half and leaves the upper half of the name's address:
        // 0x3C050045 becomes 0x00450000.
        const Site site = read_site(image, a, w << 16, gp);
        if (site.name == 0 || site.keys == 0 || site.texts == 0 || site.count < 1 || site.count > kMaxCount) continue;
        // One byte past the group's length tells a longer name apart.
        const std::size_t limit = std::min(kMaxText, group.size() + 1);
        if (!image.holds(site.name, 1) || image.text(site.name, limit) != group) continue;
        for (std::int32_t k = 0; k < site.count; ++k)
            out.emplace_back(table_text(image, site.keys, k), table_text(image, site.texts, k));
    }
    return out;
}

std::string find_realtime_default(const CoreImage& core, std::string_view group, std::string_view key) {
    // The returned vector lives for the whole loop, so the matching text can be moved out of it.
    for (auto& [k, text] : find_realtime_group(core, group))
        if (k == key) return std::move(text);
    return {};
}

} // namespace torv::game
