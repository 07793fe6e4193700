/*
 * Cuts a disc file into named parts and hands each to a texture walk or a dump. A car file is
 * given out as one painted copy of its body per paint, then the bytes before and after the body
 * under the plain name; a file that cannot be split this way goes out whole. Walk and dump share
 * the same splitter, so they agree on the part names.
 */
#include "game/mods/texture_files.h"

#include "engine/base/bytes.h"
#include "game/car/car_file.h"
#include "game/mods/texture_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kelv::settings {
namespace detail {

void parts(const std::string& name, std::span<const std::uint8_t> bytes, const ReadFile& read, const PartFn& part_fn) {
    // The size is tested first, so the compare and the header parse have a full header to read.
    if (bytes.size() < car::kCarHeaderBytes || std::memcmp(bytes.data(), "CAR4", 4) != 0) {
        part_fn(name, bytes);
        return;
    }
    car::CarFile header;
    try {
        header = car::CarFile::parse(bytes);
    } catch (const std::exception&) {
        part_fn(name, bytes);
        return;
    }
    const std::uint64_t size = bytes.size();
    // Declared outside the branch because `paints` may point into it until the last paint is done.
    std::optional<std::vector<std::uint8_t>> companion;
    std::span<const std::uint8_t> paints;
    // Paint data inside the file is preferred; an offset of 0 or past the end sends the search to
    // "<name>.pat", if a reader was given.
    if (header.paint != 0 && header.paint < size) {
        paints = bytes.subspan(header.paint);
    } else if (read && (companion = read(name + ".pat"))) {
        paints = *companion;
    }
    const unsigned count = car::paint_count(paints);
    if (count == 0 || header.body >= size) {
        part_fn(name, bytes);
        return;
    }

    // The body ends where the nearest block after it starts: with a body at 1000 and other blocks
    // at 200, 9000 and 12000 it ends at 9000. Offsets before the body or past the file are
    // ignored, and with none left it runs to the end of the file.
    std::uint64_t body_end = size;
    for (const std::uint32_t offset : {header.info, header.extra1, header.paint, header.wheel, header.extra2,
                                       header.extra3, header.front_tire, header.rear_tire, header.driver})
        if (offset > header.body && offset <= size) body_end = std::min<std::uint64_t>(body_end, offset);
    const auto body = bytes.subspan(header.body, static_cast<std::size_t>(body_end - header.body));
    const std::uint64_t per_paint = std::uint64_t{torv::ByteView(paints).u16(18)} * 4;
    for (unsigned p = 0; p < count; ++p) {
        // Later paints' patch tables lie past the block too: every try would fail.
        if (per_paint != 0 && car::kPaintHeaderBytes + p * per_paint >= paints.size()) break;
        char part[24];
        std::snprintf(part, sizeof part, "/paint%02u", p);
        std::vector<std::uint8_t> painted;
        try {
            painted = car::apply_paint(body, paints, p);
        } catch (const std::exception&) {
            try {
                // Second try with all bytes from the body to the end of the file, for a paint that
                // does not apply within the block alone. The result is cut back to the block's
                // length, so the blocks behind it are not reported again under the paint's name.
                painted = car::apply_paint(bytes.subspan(header.body), paints, p);
                if (painted.size() > body.size()) painted.resize(body.size());
            } catch (const std::exception&) {
                // One paint that fails both ways is left out; the others still go on.
                continue;
            }
        }
        part_fn(name + part, painted);
    }
    // These bytes do not depend on the paint, so they are reported once and not per paint.
    if (header.body != 0) part_fn(name, bytes.first(header.body));
    if (body_end < size) part_fn(name, bytes.subspan(static_cast<std::size_t>(body_end)));
}

} // namespace detail

void for_each_texture(const std::string& name, std::span<const std::uint8_t> bytes, const ReadFile& read,
                      const TextureFn& fn) {
    detail::parts(name, bytes, read, [&](const std::string& part, std::span<const std::uint8_t> part_bytes) {
        torv::texture_pack::for_each_texture(part, part_bytes,
                                             [&](const torv::texture_pack::FileTexture& texture) { fn(part, texture); });
    });
}

unsigned dump_file(torv::texture_pack::Dump& dump, const std::string& name, std::span<const std::uint8_t> bytes,
                   const ReadFile& read, bool* ok) {
    unsigned count = 0;
    detail::parts(name, bytes, read, [&](const std::string& part, std::span<const std::uint8_t> part_bytes) {
        count += dump.add_file(part, part_bytes, ok);
    });
    return count;
}

} // namespace kelv::settings
