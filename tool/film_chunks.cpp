/*
 * Prints a film's chunk tree as indented text. dump_chunks walks a byte range, asks chunk_at
 * whether a chunk starts at each position, and recurses into the bodies; bytes that belong to no
 * valid chunk go to print_raw as hex with their offset.
 */
#include "tool/film_chunks.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>

namespace kelvtool {

namespace {

// Hex digits of raw bytes, formatted without a printf call per byte.
void print_raw(std::FILE* out, int depth, std::span<const std::uint8_t> data, std::size_t a, std::size_t b) {
    std::fprintf(out, "%*s+%04zX:", 2 * depth, "", a);
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Three characters a byte, and the size is a multiple of 3, so the buffer fills exactly and is
    // flushed at once. That leaves room for the closing newline.
    char line[3 * 256];
    std::size_t n = 0;
    for (std::size_t i = a; i < b; ++i) {
        line[n++] = ' ';
        line[n++] = kHex[data[i] >> 4];
        line[n++] = kHex[data[i] & 15];
        if (n == sizeof line) {
            std::fwrite(line, 1, n, out);
            n = 0;
        }
    }
    line[n++] = '\n';
    std::fwrite(line, 1, n, out);
}

} // namespace

bool chunk_at(std::span<const std::uint8_t> data, std::size_t pos, std::size_t end, std::uint32_t& size) {
    // pos is compared with end first because the unsigned subtraction would wrap.
    if (pos > end || end - pos < 8) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (pos + i >= data.size() || data[pos + i] < 'A' || data[pos + i] > 'Z') return false;
    }
    if (data.size() < 8 || pos > data.size() - 8) throw torv::FormatError("read past end of buffer");
    size = torv::ByteView(data).u32(pos + 4);
    return size >= 8 && size <= end - pos;
}

void dump_chunks(std::span<const std::uint8_t> data, std::size_t begin, std::size_t end, int depth, std::FILE* out) {
    end = std::min(end, data.size());
    if (begin >= end) return;
    if (depth >= kMostChunkDepth) {
        print_raw(out, depth, data, begin, end);
        return;
    }
    std::size_t a = begin;
    // Each pass moves forward: a chunk by at least 8 bytes, a raw run by at least 1.
    while (a < end) {
        std::uint32_t size = 0;
        if (chunk_at(data, a, end, size)) {
            std::fprintf(out, "%*s%c%c%c%c %u\n", 2 * depth, "", data[a], data[a + 1], data[a + 2], data[a + 3], size);
            dump_chunks(data, a + 8, a + size, depth + 1, out);
            a += size;
            continue;
        }
        // The raw run reaches to the next valid chunk, or to the end if there is none, so one
        // damaged stretch doesn't hide the chunks after it.
        std::size_t run = end;
        for (std::size_t p = a + 1; p + 8 <= end; ++p) {
            std::uint32_t s = 0;
            if (chunk_at(data, p, end, s)) {
                run = p;
                break;
            }
        }
        print_raw(out, depth, data, a, run);
        a = run;
    }
}

} // namespace kelvtool
