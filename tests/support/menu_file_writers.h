/*
 * Two writers grow a byte vector and link its records by absolute file offsets. Children are
 * written before their parents, because a parent stores the offsets that the earlier calls
 * returned. Page offsets go into a table reserved at the front by the constructor, so pages can be
 * written in any order. PmbWriter aligns its records to four bytes and takes the name width as a
 * parameter, while MblWriter takes its record sizes and string fields from an MblShape.
 */
#pragma once

// Writers of the third game's menu files for tests: pmb page layouts record by record and
// mbl flow files in each of their three layouts.

#include "engine/base/bytes.h"
#include "tests/support/tex1_builder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

struct ElementFields {
    std::string name;
    std::uint16_t value1 = 0, value2 = 0;
    float x = 0, y = 0;
    std::uint32_t value3 = 0;
    float width = 0, height = 0;
    std::uint32_t text = 0, child = 0, picture = 0, colours = 0, block = 0;
};

// Writes a pmb file record by record; every call returns the offset of what it wrote. The
// header, the page table and the picture table come first.
class PmbWriter {
public:
    // Two pages and one picture give a page table at 16, a picture table at 24 and a first free
    // byte at 32. Both tables start as zeros, so a page or picture that is never written keeps
    // offset 0.
    PmbWriter(std::uint32_t name_size, std::uint32_t pages, std::uint32_t pictures = 0) : s(name_size) {
        out.resize(16 + 4 * pages, 0);
        put(0, pages);
        put(4, 16);
        put(8, pictures);
        put(12, static_cast<std::uint32_t>(out.size()));
        out.resize(out.size() + 8 * pictures, 0);
    }

    // Pads to a multiple of four before giving the offset, so it may grow the file. Take the
    // offset right before writing the record it stands for.
    std::uint32_t here() {
        while (out.size() % 4) out.push_back(0);
        return static_cast<std::uint32_t>(out.size());
    }
    void put(std::size_t at, std::uint32_t v) { kelv::test::poke_u32(out, at, v); }
    void add32(std::uint32_t v) { torv::put_u32(out, v); }
    void add16(std::uint16_t v) { torv::put_u16(out, v); }
    // Fills exactly `s` bytes: a shorter name is padded with zeros, a longer one is cut and then
    // has no terminating zero.
    void name(const std::string& n) {
        std::size_t at = out.size();
        out.resize(at + s, 0);
        std::memcpy(out.data() + at, n.data(), std::min<std::size_t>(n.size(), s));
    }
    std::uint32_t bytes(const std::vector<std::uint8_t>& b) {
        std::uint32_t at = here();
        out.insert(out.end(), b.begin(), b.end());
        return at;
    }
    std::uint32_t string(const std::string& text) {
        std::uint32_t at = here();
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        return at;
    }
    std::uint32_t table(const std::vector<std::uint32_t>& entries) {
        std::uint32_t at = here();
        for (auto e : entries) add32(e);
        return at;
    }
    // The record is `s` + 44 bytes long: value1 at `s`, x at `s` + 4, width at `s` + 16, and the
    // five offsets from `s` + 24 in the order of the loop below. The order of the calls is the
    // format.
    std::uint32_t element(const ElementFields& e) {
        std::uint32_t at = here();
        name(e.name);
        add16(e.value1);
        add16(e.value2);
        add32(std::bit_cast<std::uint32_t>(e.x));
        add32(std::bit_cast<std::uint32_t>(e.y));
        add32(e.value3);
        add32(std::bit_cast<std::uint32_t>(e.width));
        add32(std::bit_cast<std::uint32_t>(e.height));
        for (auto p : {e.text, e.child, e.picture, e.colours, e.block}) add32(p);
        return at;
    }
    // A list record: counts and table offsets of two lists after a name.
    std::uint32_t node(const std::string& n, const std::vector<std::uint32_t>& first, const std::vector<std::uint32_t>& second) {
        // Both tables must be complete before the record starts, or their entries would land
        // between its fields. An empty list writes no table and stores offset 0.
        std::uint32_t t1 = first.empty() ? 0 : table(first);
        std::uint32_t t2 = second.empty() ? 0 : table(second);
        std::uint32_t at = here();
        name(n);
        add32(static_cast<std::uint32_t>(first.size()));
        add32(t1);
        add32(static_cast<std::uint32_t>(second.size()));
        add32(t2);
        return at;
    }
    // `index` must be below the page count given to the constructor, as a larger one would write
    // past the page table.
    void page(std::uint32_t index, const std::string& n, const std::vector<std::uint32_t>& elements,
              const std::vector<std::uint32_t>& layers) {
        put(16 + 4 * index, node(n, elements, layers));
    }
    std::uint32_t layer(const std::string& n, const std::vector<std::uint32_t>& elements,
                        const std::vector<std::uint32_t>& alt) {
        return node(n, elements, alt);
    }
    // `size` is stored as given and not checked against `data`. The table's place is worked out
    // from the page count at offset 0, so with two pages picture 1 has its entry at 24 + 8 = 32.
    void picture(std::uint32_t index, std::uint32_t size, const std::vector<std::uint8_t>& data) {
        std::uint32_t table = 16 + 4 * get(0);
        std::uint32_t at = bytes(data);
        put(table + 8 * index, size);
        put(table + 8 * index + 4, at);
    }
    std::uint32_t get(std::size_t at) const { return torv::ByteView(out).u32(at); }

    std::uint32_t s;
    std::vector<std::uint8_t> out;
};

// The sizes cover different parts: page_size stops before the page's 8-byte item list header,
// while item_size includes the item's last 12 bytes, two values and the child list header.
struct MblShape {
    std::uint32_t page_size, item_size;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> page_strings; // (at, length)
    std::vector<std::pair<std::uint32_t, std::uint32_t>> item_strings;
};
// In the full layout the last item string ends at 256 + 64 = 320, which leaves 12 bytes of 332 for
// that tail. The last page string ends at 196 + 64 = 260, the page size itself.
inline const MblShape kMblFull{260, 332, {{68, 64}, {132, 64}, {196, 64}}, {{64, 64}, {128, 64}, {192, 64}, {256, 64}}};
inline const MblShape kMblCompact{132, 172, {{68, 64}}, {{64, 32}, {96, 64}}};
inline const MblShape kMblSmall{100, 172, {{68, 32}}, {{64, 32}, {96, 64}}};

// Writes an mbl file: items first (their child tables right behind them), pages after (each
// followed by its item table), the size last.
class MblWriter {
public:
    MblWriter(const MblShape& shape, std::uint32_t pages) : s(shape) {
        out.resize(8 + 4 * pages, 0);
        poke_u32(out, 0, pages);
        poke_u32(out, 4, 8);
    }
    // Copies into space that must already exist and be zero, since it neither grows the file nor
    // clears the rest of the field. Text that fills the field gets no terminator.
    void field(std::size_t at, const std::string& text, std::size_t length) {
        std::memcpy(out.data() + at, text.data(), std::min(text.size(), length));
    }
    // Strings fill the layout's fields in order.
    std::uint32_t item(const std::string& name, const std::vector<std::string>& strings, std::uint16_t v1,
                       std::uint16_t v2, const std::vector<std::uint32_t>& children) {
        std::uint32_t at = static_cast<std::uint32_t>(out.size());
        out.resize(at + s.item_size, 0);
        field(at, name, 64);
        for (std::size_t i = 0; i < strings.size() && i < s.item_strings.size(); ++i)
            field(at + s.item_strings[i].first, strings[i], s.item_strings[i].second);
        std::uint32_t tail = at + s.item_size;
        kelv::test::poke_u16(out, tail - 12, v1);
        kelv::test::poke_u16(out, tail - 10, v2);
        list(tail - 8, children);
        return at;
    }
    // The scene number is stored twice, the second time plus one, which wraps from 65535 to 0.
    void page(std::uint32_t index, const std::string& name, std::uint16_t scene, const std::vector<std::string>& strings,
              const std::vector<std::uint32_t>& items) {
        std::uint32_t at = static_cast<std::uint32_t>(out.size());
        out.resize(at + s.page_size + 8, 0);
        field(at, name, 64);
        kelv::test::poke_u16(out, at + 64, scene);
        kelv::test::poke_u16(out, at + 66, static_cast<std::uint16_t>(scene + 1));
        for (std::size_t i = 0; i < strings.size() && i < s.page_strings.size(); ++i)
            field(at + s.page_strings[i].first, strings[i], s.page_strings[i].second);
        list(at + s.page_size, items);
        poke_u32(out, 8 + 4 * index, at);
    }
    // Writes count and offset at `at`, then the entries at the current end. The header's room has
    // to be there before the offset is taken. An empty list still stores the end of the file as
    // its offset.
    void list(std::uint32_t at, const std::vector<std::uint32_t>& entries) {
        if (at + 8 > out.size()) out.resize(at + 8, 0);
        poke_u32(out, at, static_cast<std::uint32_t>(entries.size()));
        poke_u32(out, at + 4, static_cast<std::uint32_t>(out.size()));
        for (auto e : entries) {
            std::size_t t = out.size();
            out.resize(t + 4);
            poke_u32(out, t, e);
        }
    }
    // Works on a copy, so the writer can go on afterwards. The stored size counts its own four
    // bytes: 100 bytes written give a file of 104 that ends in the number 104.
    std::vector<std::uint8_t> finish() const {
        auto f = out;
        f.resize(f.size() + 4);
        poke_u32(f, f.size() - 4, static_cast<std::uint32_t>(f.size()));
        return f;
    }

    MblShape s;
    std::vector<std::uint8_t> out;
};

} // namespace kelv::test
