/*
 * Reads the part offsets out of a car file and produces painted copies of its body model set.
 * Parsing checks the header and the parts that must be model sets, so later code can take spans at
 * those offsets. Painting copies the body at its declared size and overwrites ranges of that copy,
 * leaving the input bytes untouched.
 */
#include "game/car/car_file.h"

#include "engine/base/bytes.h"

#include <cstring>

namespace kelv::car {
namespace {

// The array reference takes a four-letter literal with its terminator; only the four letters are
// compared.
bool tagged(std::span<const std::uint8_t> bytes, const char (&tag)[5]) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), tag, 4) == 0;
}

// At least a model set's header, starting with its magic.
bool model_set_at(std::span<const std::uint8_t> bytes, std::uint32_t offset) {
    // The offset is compared first so that the subtraction can't wrap around.
    return offset < bytes.size() && bytes.size() - offset >= kModelSetHeaderBytes && tagged(bytes.subspan(offset), "MDLS");
}

// The model set's own size, from its header.
std::uint32_t model_set_size(std::span<const std::uint8_t> set) {
    if (set.size() < kModelSetHeaderBytes || !tagged(set, "MDLS")) throw torv::FormatError("not an MDLS model set");
    const std::uint32_t size = torv::ByteView(set).u32(16);
    // The span may run on into later parts of the file, so the declared size may be smaller than
    // the span but never larger.
    if (size < kModelSetHeaderBytes || size > set.size()) throw torv::FormatError("MDLS: bad size");
    return size;
}

} // namespace

CarFile CarFile::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kCarHeaderBytes || !tagged(bytes, "CAR4")) throw torv::FormatError("not a CAR4 car file");
    const torv::ByteView v(bytes);
    CarFile car;
    std::uint32_t* fields[] = {&car.info,   &car.extra1,     &car.body,      &car.paint, &car.wheel,
                               &car.extra2, &car.extra3, &car.front_tire, &car.rear_tire, &car.driver};
    // The pointer order above is the file's order: info is read at byte 16 and driver at 52, all
    // inside the 64 bytes checked above.
    for (std::size_t i = 0; i < 10; ++i) *fields[i] = v.u32(16 + 4 * i);
    // Zero means the part is absent, which only the body may not be. The other offsets are passed
    // on as read, so their users must bound them.
    for (const std::uint32_t offset : {car.body, car.wheel, car.front_tire, car.rear_tire})
        if (offset != 0 && !model_set_at(bytes, offset)) throw torv::FormatError("CAR4: a part is not a model set");
    if (car.body == 0) throw torv::FormatError("CAR4: no body");
    return car;
}

unsigned paint_count(std::span<const std::uint8_t> paints) {
    if (paints.size() < kPaintHeaderBytes || !tagged(paints, "Pat0")) return 0;
    return torv::ByteView(paints).u16(16);
}

std::vector<std::uint8_t> apply_paint(std::span<const std::uint8_t> body, std::span<const std::uint8_t> paints,
                                      unsigned index) {
    const std::uint32_t size = model_set_size(body);
    std::vector<std::uint8_t> copy(body.begin(), body.begin() + size);
    const std::uint64_t count = paint_count(paints);
    // Also covers an empty or untagged block, whose count is 0. Past this point the block holds at
    // least its 32-byte header.
    if (count <= index) return copy;
    const torv::ByteView block(paints);
    const std::uint64_t patches = block.u16(18);
    for (std::uint64_t i = 0; i < patches; ++i) {
        // With 5 patches per paint, patch 3 of paint 2 is entry 13, read at byte 32 + 52 = 84. The
        // 64-bit types keep the product of two 16-bit counts and the entry size from overflowing.
        const std::uint64_t e = block.u32(kPaintHeaderBytes + 4 * (index * patches + i));
        const std::uint64_t target = block.u32(e);
        const std::uint64_t length = block.u32(e + 4);
        // Checks the source range, then the target before subtracting it, so the remainder can't
        // wrap. A patch may end exactly at the body's end but can't lengthen it.
        if (!block.has(e + 8, length) || target > copy.size() || length > copy.size() - target)
            throw torv::FormatError("Pat0: patch out of range");
        std::memcpy(copy.data() + target, paints.data() + e + 8, static_cast<std::size_t>(length));
    }
    return copy;
}

} // namespace kelv::car
