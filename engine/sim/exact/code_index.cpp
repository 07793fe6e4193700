/*
 * Turns a block of MIPS machine code into a searchable index whose words have lost the operand
 * parts that depend on where code and data sit. Construction has a fixed order: the code's end is
 * found first, then the gp value set near the entry point, and the normalising pass needs both.
 * That pass follows address constants through the registers, optionally mixes loaded data into the
 * words, and builds running hashes. A search then tests each window with one multiplication and
 * one subtraction.
 */
#include "engine/sim/exact/code_index.h"

#include <algorithm>
#include <array>

namespace torv::sim::exact {

namespace {

constexpr std::uint32_t kGapLimit = 0x4000;
constexpr std::uint32_t kEntryWalkBytes = 256;
constexpr std::uint32_t kHighestEntry = 0xFFFFFEFFu;
constexpr std::uint32_t kGoldenRatio = 0x9E3779B1u;

constexpr std::uint32_t op_of(std::uint32_t w) { return w >> 26; }
constexpr std::uint32_t rs_of(std::uint32_t w) { return (w >> 21) & 31; }
constexpr std::uint32_t rt_of(std::uint32_t w) { return (w >> 16) & 31; }
constexpr std::uint32_t rd_of(std::uint32_t w) { return (w >> 11) & 31; }
constexpr std::uint32_t imm_of(std::uint32_t w) { return w & 0xFFFF; }
// Sign-extended but unsigned, so adding it wraps: 0x00200000 plus an immediate of 0xFFF8 gives
// 0x001FFFF8.
constexpr std::uint32_t simm_of(std::uint32_t w) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(w & 0xFFFF)));
}

constexpr bool is_program_pointer(std::uint32_t v) { return v >= 0x00100000u && v <= 0x01FFFFFFu; }

// The width in bytes of a load's access; 0 when the opcode is no load.
constexpr std::uint32_t load_width(std::uint32_t op) {
    switch (op) {
    case 32: case 36: return 1;
    case 33: case 37: return 2;
    case 34: case 35: case 38: case 39: case 49: return 4;
    case 26: case 27: case 55: return 8;
    case 30: case 54: return 16;
    default: return 0;
    }
}

constexpr bool is_store(std::uint32_t op) {
    return op == 31 || (op >= 40 && op <= 46) || op == 57 || op == 62 || op == 63;
}

// Instructions whose rt is an integer register they overwrite.
constexpr bool clobbers_rt(std::uint32_t op) {
    // Opcode 15 is absent because its case in normalise sets or forgets rt itself; listing it
    // would wipe the value just recorded.
    return (op >= 8 && op <= 14) || op == 24 || op == 25 || op == 26 || op == 27 || op == 30 ||
           (op >= 32 && op <= 39) || op == 55;
}

// What a jump does to the tracked registers: full drops them all, since the code after it is
// reached from elsewhere; call drops those a callee may overwrite.
enum class Reset : std::uint8_t { none, full, call };

std::uint32_t read_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

} // namespace

// The + 1 lets leading zero words change the hash. To match in find, the words must be in the
// normalised form the index holds, made under the same options.
std::uint64_t code_signature(std::span<const std::uint32_t> words) {
    std::uint64_t h = 0;
    for (std::uint32_t w : words) h = h * CodeIndex::kPrime + w + 1;
    return h;
}

// The image is kept as a view, so the caller's bytes must outlive any use of word or bytes.
CodeIndex::CodeIndex(std::span<const std::uint8_t> image_, std::uint32_t base_, std::uint32_t entry, Options options)
    : image(image_), base(base_) {
    // Every address, the image's end included, must fit in 32 bits; bytes beyond are left out.
    const std::uint64_t reachable = std::uint64_t{0xFFFFFFFFu} - base;
    if (image.size() > reachable) image = image.first(static_cast<std::size_t>(reachable));
    code_end = find_code_end();
    gp = find_gp(entry);
    normalise(options);
}

std::uint32_t CodeIndex::find_code_end() const {
    const std::uint64_t count = image.size() / 4;
    std::uint64_t last = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (read_le32(image.data() + 4 * i) != kReturn) continue;
        // Zero stands for no return seen yet, so the stretch before the first return is not
        // measured as a gap.
        if (last != 0 && (i - last) * 4 > kGapLimit) break;
        last = i;
    }
    // Covers the last return and its delay slot, 8 bytes, then rounds up to 16: with base 0x100000
    // and last 5, 0x100014 + 23 = 0x10002B becomes 0x100020.
    const std::uint64_t end = (std::uint64_t{base} + 4 * last + 23) & ~std::uint64_t{15};
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, std::uint64_t{base} + image.size()));
}

// Walks up to 64 instructions in a straight line without following jumps, with registers starting
// at zero. A result of 0 means no value was found; normalise then still masks gp offsets but
// computes no addresses from them.
std::uint32_t CodeIndex::find_gp(std::uint32_t entry) const {
    if (entry < base || entry > kHighestEntry) return 0;
    std::array<std::uint32_t, 32> reg{};
    for (std::uint64_t off = std::uint64_t{entry} - base;
         off + 4 <= image.size() && off < std::uint64_t{entry} - base + kEntryWalkBytes; off += 4) {
        const std::uint32_t w = read_le32(image.data() + off);
        const std::uint32_t op = op_of(w), rt = rt_of(w);
        std::uint32_t target = 32, value = 0;
        if (op == 15) {
            target = rt;
            value = imm_of(w) << 16;
        } else if (op == 9 || op == 25) {
            target = rt;
            value = reg[rs_of(w)] + simm_of(w);
        } else if (op == 13) {
            target = rt;
            value = reg[rs_of(w)] | imm_of(w);
        } else if ((w & 0xFC1FFFFFu) == 0x0000E02Du) {
            target = 28;
            value = reg[rs_of(w)];
        }
        // 32 marks an instruction that is not modelled; register 0 must stay zero because later
        // sums may read it.
        if (target == 32 || target == 0) continue;
        reg[target] = value;
        // A lui only sets the upper half: gp is the value once its lower half is added.
        if (target == 28 && value != 0 && op != 15) return value;
    }
    return 0;
}

void CodeIndex::normalise(Options options) {
    const std::uint64_t count = (std::uint64_t{code_end} - base) / 4;
    // Appended rather than zero-filled first: the fill would cost a tenth of the build.
    words.reserve(static_cast<std::size_t>(count));
    prefix.reserve(static_cast<std::size_t>(count) + 1);
    powers.reserve(static_cast<std::size_t>(count) + 1);
    // Loads whose data is mixed in later, in a pass of its own: the register walk does not
    // depend on the data, and reading it apart lets the scattered reads overlap.
    struct Load {
        std::uint32_t word;
        std::uint32_t address;
        std::uint32_t width;
    };
    std::vector<Load> loads;
    // value[r] counts only while known[r] is set, and is an upper half alone. Register 0 is never
    // marked known.
    std::array<bool, 32> known{};
    std::array<std::uint32_t, 32> value{};
    Reset pending = Reset::none;
    std::uint64_t due = 0;
    auto forget = [&](std::uint32_t r) {
        if (r != 0) known[r] = false;
    };
    auto schedule = [&](Reset kind, std::uint64_t at) {
        pending = kind;
        due = at;
    };

    for (std::uint64_t j = 0; j < count; ++j) {
        // A reset falls due two words after its jump, so the delay slot at j + 1 still sees the
        // old registers.
        if (pending != Reset::none && due == j) {
            if (pending == Reset::full) {
                known.fill(false);
            } else {
                for (std::uint32_t r = 1; r <= 15; ++r) known[r] = false;
                known[24] = known[25] = known[31] = false;
            }
            pending = Reset::none;
        }
        const std::uint32_t J = read_le32(image.data() + 4 * j);
        const std::uint32_t op = op_of(J), rs = rs_of(J), rt = rt_of(J);
        std::uint32_t H = J;
        const std::uint32_t width = load_width(op);
        bool mixed = false;
        if (op == 2 || op == 3) {
            H = J & 0x0C000000u;
            schedule(op == 2 ? Reset::full : Reset::call, j + 2);
        } else if (op == 0) {
            const std::uint32_t funct = J & 63;
            if (funct == 8) {
                schedule(Reset::full, j + 2);
            } else if (funct == 9) {
                forget(rd_of(J));
                schedule(Reset::call, j + 2);
            } else if (funct != 12 && funct != 13 && funct != 15) {
                forget(rd_of(J));
            }
        } else if (op == 28) {
            forget(rd_of(J));
        } else if (op == 15) {
            const std::uint32_t imm = imm_of(J);
            // These upper halves build 0x00100000 to 0x01FF0000, inside the program pointer range.
            // Other constants keep their immediate in the word.
            if (imm >= 0x0010 && imm <= 0x01FF && rt != 0) {
                H = J & 0x3FFF0000u;
                known[rt] = true;
                value[rt] = imm << 16;
            } else if (imm >= 0x0010 && imm <= 0x01FF) {
                H = J & 0x3FFF0000u;
            } else {
                forget(rt);
            }
        } else if (op == 1) {
            // The branch-and-link forms return here like a call; other conditional branches leave
            // the tracking alone.
            if (rt >= 16 && rt <= 19) schedule(Reset::call, j + 2);
        } else if (op == 17 || op == 18) {
            if (rs <= 2) forget(rt);
        } else if (width != 0 || is_store(op) || op == 9 || op == 25 || op == 13) {
            bool has_address = false;
            std::uint32_t address = 0;
            if (rs == 28) {
                H = J & 0xFFFF0000u;
                if (gp != 0) {
                    has_address = true;
                    address = gp + simm_of(J);
                }
            } else if (known[rs]) {
                H = J & 0xFFFF0000u;
                has_address = true;
                address = op == 13 ? (value[rs] | imm_of(J)) : value[rs] + simm_of(J);
            } else if (options.mask_unknown_offsets && (width != 0 || is_store(op)) && rs != 29) {
                // Offsets from the stack pointer, register 29, stay in the word: they describe the
                // frame, not where data was placed.
                H = J & 0xFFFF0000u;
            }
            // The range check here is what allows the later pass to read through raw pointers
            // without testing again.
            if (has_address && width != 0 && options.mix_loaded_data && !bytes(address, width).empty()) {
                loads.push_back({static_cast<std::uint32_t>(j), address, width});
                mixed = true;
            }
        }
        // Must follow the address calculation, because a load may overwrite its own base register.
        if (clobbers_rt(op)) forget(rt);
        // A mixed load is masked once its data is in.
        if (options.ignore_registers && !mixed) H &= (op == 0 || op == 28) ? 0xFC00003Fu : 0xFC00FFFFu;
        words.push_back(H);
    }

    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < loads.size(); ++i) {
        if (i + kAhead < loads.size()) __builtin_prefetch(image.data() + (loads[i + kAhead].address - base));
        const Load& load = loads[i];
        const std::uint8_t* data = image.data() + (load.address - base);
        std::uint32_t v = load.width == 1   ? data[0]
                          : load.width == 2 ? std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8
                                            : read_le32(data);
        // Wider loads fold to 32 bits: 8 bytes add the word at 4, 16 bytes those at 4, 8 and 12.
        for (std::uint32_t k = 4; k + 4 <= load.width && load.width >= 8; k += 4) v ^= read_le32(data + k);
        std::uint32_t& H = words[load.word];
        // A value that looks like an address is left out, as it could change with the layout.
        if (!is_program_pointer(v)) H ^= v * kGoldenRatio;
        // Done after the mixing because the product reaches the register fields too; masked
        // earlier, they would pick up data bits again.
        if (options.ignore_registers) H &= 0xFC00FFFFu; // a load's opcode is neither 0 nor 28
    }

    // prefix[i] covers the first i words and powers[i] is kPrime to the power i, both modulo 2^64,
    // so each holds one entry more than words.
    std::uint64_t hash = 0, power = 1;
    prefix.push_back(hash);
    powers.push_back(power);
    for (const std::uint32_t H : words) {
        hash = hash * kPrime + H + 1;
        power *= kPrime;
        prefix.push_back(hash);
        powers.push_back(power);
    }
}

std::vector<std::uint32_t> CodeIndex::find(std::uint64_t signature, std::uint32_t length) const {
    std::vector<std::uint32_t> found;
    // The upper bound also keeps powers[length] in range.
    if (length == 0 || length > words.size()) return found;
    const std::uint64_t power = powers[length];
    // The product is what the words before i contribute to the longer hash; subtracting it leaves
    // the window's own. For words a, b with i = 1 and length 1: (a + 1) * kPrime + (b + 1) - (a +
    // 1) * kPrime = b + 1, the signature of b alone. Matches come in rising address order and may
    // overlap.
    for (std::size_t i = 0; i + length <= words.size(); ++i)
        if (prefix[i + length] - prefix[i] * power == signature) found.push_back(base + static_cast<std::uint32_t>(4 * i));
    return found;
}

// Zero is returned both for a stored zero and for an address whose four bytes are not all in the
// image.
std::uint32_t CodeIndex::word(std::uint32_t address) const {
    const std::span<const std::uint8_t> b = bytes(address, 4);
    return b.empty() ? 0 : read_le32(b.data());
}

std::span<const std::uint8_t> CodeIndex::bytes(std::uint32_t address, std::uint32_t count) const {
    if (address < base) return {};
    const std::uint64_t offset = std::uint64_t{address} - base;
    // The sum is at least 64 bits wide, so a large count cannot wrap past the check.
    if (offset + count > image.size()) return {};
    return image.subspan(static_cast<std::size_t>(offset), count);
}

} // namespace torv::sim::exact
