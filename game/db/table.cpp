/*
 * Turns a VXDB table file, plain or packed, into a Table that holds its ids and row bytes in two
 * parallel arrays, then looks rows up and edits them there. Table::parse sends plain files to
 * forelap::parse_plain and the rest to parse_packed, where a CodeReader pulls symbols from a bit
 * stream with the help of a short-code table and LongCodes. Both parsers refuse ids that are out
 * of order, because row, rows and add_rows find their place by binary search. Row i sits at i x
 * row_size in the bytes, so an edit has to change both arrays together.
 */
#include "game/db/spec_files.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace kelv::db {

namespace {

constexpr std::uint64_t kHeaderBytes = 16;
constexpr std::uint64_t kShortTableBytes = 512;
constexpr std::uint64_t kLongCodeBytes = 8;

// The length test comes first, so after a true result callers may read the header bytes directly,
// as is_plain_table does with file[4].
bool has_magic(std::span<const std::uint8_t> file) {
    return file.size() >= kHeaderBytes && std::memcmp(file.data(), "VXDB", 4) == 0;
}

// Row size in range and N x S small enough to hold; both worked out in 64 bits.
void check_shape(std::uint64_t count, std::uint64_t row_size) {
    if (row_size < 1 || row_size > kMaxRowSize) throw torv::FormatError("VXDB: bad header");
    // Dividing the cap avoids forming the product: with a row size of 65,536 at most 4,096 rows
    // pass.
    if (count > kMaxTableBytes / row_size) throw torv::FormatError("VXDB: bad header");
}

// Equal neighbours pass, so several rows may carry one id.
void check_order(const std::vector<std::uint32_t>& ids) {
    if (!std::is_sorted(ids.begin(), ids.end())) throw torv::FormatError("VXDB: rows not in id order");
}

// A code matches when the next bits, cut down by mask, equal code; symbol is then the output and
// length the number of bits used up.
struct LongCode {
    std::uint32_t mask;
    std::uint32_t code;
    std::uint8_t length;
    std::uint8_t symbol;
};

// The long codes in file order, grouped for lookup: a code whose mask covers the low byte
// can only match when that byte equals its own, so it sits in that byte's bucket; the few
// whose mask is narrower (a length of 32 to 40 and the like) are tried for every byte. The
// first match in file order wins, as a walk of the whole list would find.
class LongCodes {
public:
    void add(const LongCode& c) {
        // The index is the code's place in the order of adding, counted across both lists so that
        // find can compare hits from them.
        const std::uint32_t index = count_++;
        if (c.mask >= 0xFF) buckets_[c.code & 0xFF].push_back({index, c});
        else wild_.push_back({index, c});
    }

    const LongCode* find(std::uint32_t bits) const {
        const Entry* hit = nullptr;
        for (const Entry& e : buckets_[bits & 0xFF])
            if ((bits & e.code.mask) == e.code.code) {
                hit = &e;
                break;
            }
        // A bucket hit is provisional: a wild code added earlier still wins. Both lists are in
        // rising index order, so the walk can stop at the first wild entry later than the hit.
        for (const Entry& e : wild_) {
            if (hit && e.index > hit->index) break;
            if ((bits & e.code.mask) == e.code.code) {
                hit = &e;
                break;
            }
        }
        return hit ? &hit->code : nullptr;
    }

private:
    struct Entry {
        std::uint32_t index;
        LongCode code;
    };
    std::array<std::vector<Entry>, 256> buckets_;
    std::vector<Entry> wild_;
    std::uint32_t count_ = 0;
};

// The packed rows' code stream over the whole file; bits past its end read as 0. A 64-bit
// buffer keeps the next bits at hand, so a short code costs one table lookup and a shift.
class CodeReader {
public:
    // The file, the short table and the long codes are only referred to, so they must outlive the
    // reader. A null short_table means there is no dictionary, and asking for a symbol then
    // throws.
    CodeReader(std::span<const std::uint8_t> file, const std::uint8_t* short_table, const LongCodes& long_codes)
        : file_(file), short_(short_table), long_(long_codes) {}

    void seek_byte(std::uint64_t byte) {
        next_ = byte;
        buffer_ = 0;
        available_ = 0;
    }
    // The read position in bits, rounded up to a byte, leaving out bits loaded but not yet used.
    // With next_ at 10 and 13 bits left, 67 bits are used up, which gives byte 9.
    std::uint64_t end_byte() const { return (next_ * 8 - available_ + 7) / 8; }

    // The low 8 of the next 24 bits pick a pair in the short table; a length of 0 there passes the
    // bits on to the long codes. Only the matched code's length is skipped, so the remaining bits
    // serve the next symbol.
    std::uint8_t symbol() {
        if (!short_) throw torv::FormatError("VXDB: packed row without a dictionary");
        if (available_ < 24) refill();
        const std::uint32_t bits = static_cast<std::uint32_t>(buffer_) & 0xFFFFFF;
        const std::uint8_t* entry = short_ + 2 * (bits & 0xFF);
        if (entry[1] != 0) {
            skip(entry[1]);
            return entry[0];
        }
        if (const LongCode* c = long_.find(bits)) {
            skip(c->length);
            return c->symbol;
        }
        throw torv::FormatError("VXDB: unknown code");
    }

    // `count` symbols into `out`. The state stays in locals while short codes serve: the
    // byte stores could otherwise alias it and force a reload after each symbol.
    void symbols(std::uint8_t* out, std::size_t count) {
        if (count == 0) return;
        if (!short_) throw torv::FormatError("VXDB: packed row without a dictionary");
        std::uint64_t buffer = buffer_;
        unsigned available = available_;
        for (std::size_t j = 0; j < count; ++j) {
            if (available < 24) {
                buffer_ = buffer;
                available_ = available;
                refill();
                buffer = buffer_;
                available = available_;
            }
            const std::uint8_t* entry = short_ + 2 * (buffer & 0xFF);
            const unsigned length = entry[1];
            if (length != 0 && length <= available) {
                out[j] = entry[0];
                buffer >>= length;
                available -= length;
                continue;
            }
            // Long codes, and lengths beyond the bits at hand, go through symbol(), which works on
            // the members; the locals must be stored before that call and loaded again after it.
            buffer_ = buffer;
            available_ = available;
            out[j] = symbol();
            buffer = buffer_;
            available = available_;
        }
        buffer_ = buffer;
        available_ = available;
    }

private:
    // Leaves at least 56 bits in the buffer. Bits already there above `available_` are the
    // file's own, so loading them again changes nothing.
    void refill() {
        // Loads eight bytes at once but counts only the whole bytes that fit above available_.
        // With 10 bits at hand, next_ moves on by 53 >> 3 = 6 bytes and available_ becomes 10 | 56
        // = 58.
        if (next_ < file_.size() && file_.size() - next_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, file_.data() + next_, 8);
            if constexpr (std::endian::native == std::endian::big) word = torv::byte_swap(word);
            buffer_ |= word << available_;
            next_ += (63 - available_) >> 3;
            available_ |= 56;
            return;
        }
        // Near the end bytes are loaded singly, and next_ keeps counting past the file so that
        // end_byte can reveal an overrun.
        while (available_ < 56) {
            const std::uint64_t byte = next_ < file_.size() ? file_[next_] : 0;
            buffer_ |= byte << available_;
            available_ += 8;
            ++next_;
        }
    }

    // refill leaves at most 63 bits, so the shift in the first branch stays below the buffer's
    // width.
    void skip(unsigned length) {
        if (length <= available_) {
            buffer_ >>= length;
            available_ -= length;
            return;
        }
        // The code reaches beyond the buffer, so the reader restarts at the absolute bit position.
        // With next_ at 10, 56 bits left and a length of 60, that is bit 84: byte 10, bit 4.
        const std::uint64_t position = next_ * 8 - available_ + length;
        seek_byte(position / 8);
        refill();
        buffer_ >>= position % 8;
        available_ -= position % 8;
    }

    std::span<const std::uint8_t> file_;
    const std::uint8_t* short_;
    const LongCodes& long_;
    std::uint64_t next_ = 0; // the next byte to load
    std::uint64_t buffer_ = 0;
    unsigned available_ = 0;
};

// Decodes every row up front, so the finished table needs neither the file nor the dictionary.
// Offsets are 64-bit sums of 32-bit fields and cannot wrap before they are compared with the file
// size.
Table parse_packed(std::span<const std::uint8_t> file) {
    const torv::ByteView view(file);
    const std::uint32_t flags = view.u32(4);
    const std::uint64_t count = view.u32(8);
    const std::uint64_t row_size = view.u32(12);
    if (row_size < 1 || row_size > kMaxRowSize || 8 * count > file.size()) throw torv::FormatError("VXDB: bad header");
    check_shape(count, row_size);
    // With no rows the function returns before it reads the dictionary or the base-row block, so
    // an empty table needs neither.
    if (count == 0) return Table::make(flags, row_size, {}, {});

    const std::uint64_t x = kHeaderBytes + 8 * count;
    const std::uint64_t base_offset = view.u32(x);
    const std::uint64_t long_count = view.u32(x + 4);
    const std::uint8_t* short_table = nullptr;
    auto long_codes = std::make_unique<LongCodes>();
    if (long_count > 0) {
        // Covers the short table and all long codes in one check, because the raw pointer and the
        // file[at] reads below have none of their own.
        view.need(x + 8, kShortTableBytes + kLongCodeBytes * long_count);
        short_table = file.data() + x + 8;
        for (std::uint64_t i = 0; i < long_count; ++i) {
            const std::uint64_t at = x + 8 + kShortTableBytes + kLongCodeBytes * i;
            const std::uint8_t length = file[at];
            // Codes of up to 8 bits are left to the short table, which is indexed by a whole byte.
            if (length <= 8) continue;
            // A length of 12 gives the mask 0xFFF. The & 31 keeps the shift defined for lengths of
            // 32 and more.
            const std::uint32_t mask = (1u << (length & 31)) - 1;
            long_codes->add({mask, view.u32(at + 4), length, file[at + 1]});
        }
    }

    const std::uint64_t g = x + base_offset;
    const std::uint64_t block_length = view.u32(g);
    const std::uint64_t base_count = view.u32(g + 4);
    // The base rows must fit in their block and the block in the file; the memcpy from base_rows
    // relies on this.
    if (block_length < 8 || base_count * row_size > block_length - 8 || g + block_length > file.size())
        throw torv::FormatError("VXDB: bad plain rows");
    const std::uint8_t* base_rows = file.data() + g + 8;
    const std::uint64_t code_area = g + block_length;

    Table table;
    table.flags = flags;
    table.row_size = row_size;
    table.ids.reserve(count);
    table.bytes.assign(count * row_size, 0);
    const std::size_t s = static_cast<std::size_t>(row_size);
    // One bit for each row byte, rounded up: a 20-byte row needs 3 mask bytes.
    std::vector<std::uint8_t> mask((s + 7) / 8);
    CodeReader codes(file, short_table, *long_codes);
    for (std::uint64_t i = 0; i < count; ++i) {
        table.ids.push_back(view.u32(kHeaderBytes + 8 * i));
        const std::uint64_t start = code_area + view.u32(kHeaderBytes + 8 * i + 4);
        if (start >= file.size()) throw torv::FormatError("VXDB: row out of range");
        // This may be the very end of the file. The reader then supplies zero bits, and the
        // end_byte check after the row refuses it.
        codes.seek_byte(start + 1);
        std::uint8_t* out = table.bytes.data() + i * row_size;
        // A first symbol of 0x85, for example, gives kind 2 and base row 5.
        const std::uint8_t k = codes.symbol();
        const unsigned kind = k >> 6;
        if (kind == 1) {
            codes.symbols(out, s);
        } else if (kind == 0 || kind == 2) {
            const std::uint64_t base = k & 63;
            if (base >= base_count) throw torv::FormatError("VXDB: plain row out of range");
            std::memcpy(out, base_rows + base * row_size, s);
            if (kind == 2) {
                // The whole mask precedes the changed bytes in the stream, so it is read in full
                // first. Row byte 10 is governed by bit 2 of mask byte 1.
                codes.symbols(mask.data(), mask.size());
                for (std::size_t j = 0; j < s; ++j)
                    if (mask[j / 8] & (1u << (j % 8))) out[j] = codes.symbol();
            }
        } else {
            throw torv::FormatError("VXDB: unknown row kind");
        }
        if (codes.end_byte() > file.size()) throw torv::FormatError("VXDB: row runs past the file");
    }
    check_order(table.ids);
    return table;
}

} // namespace

Table Table::parse(std::span<const std::uint8_t> file) {
    if (forelap::is_plain_table(file)) return forelap::parse_plain(file);
    if (!has_magic(file)) throw torv::FormatError("not a VXDB table");
    return parse_packed(file);
}

// Stores the parts without checking them: the caller must pass ids in rising order and exactly
// ids.size() x row_size bytes.
Table Table::make(std::uint32_t flags, std::uint64_t row_size, std::vector<std::uint32_t> ids,
                  std::vector<std::uint8_t> bytes) {
    Table table;
    table.flags = flags;
    table.row_size = row_size;
    table.ids = std::move(ids);
    table.bytes = std::move(bytes);
    return table;
}

// The span points into bytes, so it must not be used after add_rows or remove_rows.
std::span<const std::uint8_t> Table::at(std::size_t index) const {
    return std::span<const std::uint8_t>(bytes).subspan(index * row_size, row_size);
}

std::span<const std::uint8_t> Table::row(std::uint32_t id) const {
    if (ids.empty()) return {};
    // Lower bound without branches on the data: lookups are the hot path of the game code.
    const std::uint32_t* base = ids.data();
    // n is the number of candidates left, starting at base. For ids 3, 7, 7, 9 and id 7, base
    // never moves while n goes 4, 2, 1; the step after the loop then moves past 3 to index 1, the
    // first 7.
    std::size_t n = ids.size();
    while (n > 1) {
        const std::size_t half = n / 2;
        base = base[half] < id ? base + half : base;
        n -= half;
    }
    base += *base < id;
    const std::size_t index = static_cast<std::size_t>(base - ids.data());
    // The index equals size() when every id is smaller, so that test must come before ids[index]
    // is read.
    if (index == ids.size() || ids[index] != id) return {};
    return at(index);
}

std::size_t Table::rows(std::uint32_t id, std::size_t& first) const {
    auto [lo, hi] = std::equal_range(ids.begin(), ids.end(), id);
    first = static_cast<std::size_t>(lo - ids.begin());
    return static_cast<std::size_t>(hi - lo);
}

void Table::add_rows(std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [id, row] : rows) {
        row.resize(static_cast<std::size_t>(row_size), 0);
        // The upper bound puts the row behind those with the same id: adding 7 to ids 3, 7, 9
        // inserts at index 2. The index is taken before the insert, which invalidates the
        // iterator.
        const auto at = std::upper_bound(ids.begin(), ids.end(), id);
        const std::size_t index = static_cast<std::size_t>(at - ids.begin());
        ids.insert(at, id);
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(index * row_size), row.begin(), row.end());
    }
}

void Table::remove_rows(const std::set<std::uint32_t>& remove) {
    // Kept rows are gathered in new arrays because at(i) still reads the old ones; both are
    // replaced only after the loop. Every row carrying a listed id goes, and the others keep their
    // order.
    std::vector<std::uint32_t> kept_ids;
    std::vector<std::uint8_t> kept_bytes;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (remove.count(ids[i])) continue;
        kept_ids.push_back(ids[i]);
        auto row = at(i);
        kept_bytes.insert(kept_bytes.end(), row.begin(), row.end());
    }
    ids = std::move(kept_ids);
    bytes = std::move(kept_bytes);
}

namespace forelap {

bool is_plain_table(std::span<const std::uint8_t> file) {
    // The flags are little-endian, so their bit 0 lies in the byte at 4.
    return has_magic(file) && (file[4] & 1) == 0;
}

Table parse_plain(std::span<const std::uint8_t> file) {
    if (!has_magic(file)) throw torv::FormatError("not a VXDB table");
    const torv::ByteView view(file);
    const std::uint32_t flags = view.u32(4);
    const std::uint64_t count = view.u32(8);
    const std::uint64_t row_size = view.u32(12);
    if (row_size < 1 || row_size > kMaxRowSize || kHeaderBytes + 8 * count > file.size())
        throw torv::FormatError("VXDB: bad header");
    // Must come before the reserve calls below, which would otherwise ask for whatever size the
    // header claims.
    check_shape(count, row_size);
    const std::uint64_t data = kHeaderBytes + 8 * count;
    std::vector<std::uint32_t> ids;
    std::vector<std::uint8_t> bytes;
    ids.reserve(count);
    bytes.reserve(count * row_size);
    for (std::uint64_t i = 0; i < count; ++i) {
        ids.push_back(view.u32(kHeaderBytes + 8 * i));
        const std::uint64_t start = data + view.u32(kHeaderBytes + 8 * i + 4);
        // Offsets may come in any order or repeat. Each row is copied to its index position, so
        // rows that shared bytes in the file become separate copies.
        if (!view.has(start, row_size)) throw torv::FormatError("VXDB: row out of range");
        bytes.insert(bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(start),
                     file.begin() + static_cast<std::ptrdiff_t>(start + row_size));
    }
    check_order(ids);
    return Table::make(flags, row_size, std::move(ids), std::move(bytes));
}

} // namespace forelap

} // namespace kelv::db
