// The exact car's image copies, comparisons and float rules over arbitrary bytes.
//
// Input: byte 0 the release and bytes 1 to 3 the overrides of rules 24, 25 and 55 (255 from
// 128 on: the release's own), bytes 4 to 7 a copy range's two ends (16-bit, scaled), then the
// image: shorter than a whole image it must be refused; whole, it must round-trip. The bytes
// after the image give a second car and the float operands.

#include "engine/base/bytes.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/car_slots.h"
#include "engine/sim/exact/float_rules.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using namespace torv::sim::exact;

void check(bool ok) {
    if (!ok) std::abort();
}

std::uint8_t override_of(std::uint8_t b) { return b >= 128 ? 255 : b; }

std::uint32_t word(const std::uint8_t* p) { return torv::ByteView(p, 4).u32(0); }

void float_rules(const torv::sim::Behaviour& b, const std::uint8_t* p, std::size_t n) {
    for (std::size_t at = 0; at + 16 <= n && at < 4096; at += 16) {
        const torv::ee::F y = word(p + at), x = word(p + at + 4);
        const torv::ee::F r = atan2(b, y, x);
        // Both counted as zero gives +0 from every variant; y above zero never gives a negative angle.
        if (torv::ee::is_zero(y) && torv::ee::is_zero(x)) check(r.bits == 0);
        const torv::ee::D dy = widen(b, y), dx = widen(b, x);
        torv::ee::D u(static_cast<std::uint64_t>(word(p + at + 8)) << 32 | word(p + at + 12));
        u = add(b, u, dy);
        u = mul(b, u, dx);
        u = sub(b, u, dy);
        (void)narrow(b, u);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    torv::sim::Behaviour b = torv::sim::own_behaviour(static_cast<torv::sim::Program>(data[0] % torv::sim::kProgramCount));
    b.overrides[24] = override_of(data[1]);
    b.overrides[25] = override_of(data[2]);
    b.overrides[55] = override_of(data[3]);
    const std::uint32_t from = (data[4] | data[5] << 8) % (kImageSize + 64);
    const std::uint32_t to = (data[6] | data[7] << 8) % (kImageSize + 64);
    const std::span<const std::uint8_t> rest(data + 8, size - 8);

    Car a{};
    if (rest.size() < kImageSize) {
        bool refused = false;
        try {
            load_image(a, rest);
        } catch (const std::length_error&) {
            refused = true;
        }
        check(refused && first_difference(a, Car{}).empty());
        float_rules(b, rest.data(), rest.size());
        return 0;
    }
    const auto image = rest.first(kImageSize);
    load_image(a, image);
    std::vector<std::uint8_t> copy(image.begin(), image.end());
    store_image(a, copy);
    check(std::memcmp(copy.data(), image.data(), kImageSize) == 0);

    // A second car from the bytes that follow, wrapping round to the start.
    std::vector<std::uint8_t> second(kImageSize);
    for (std::size_t k = 0; k < kImageSize; ++k) second[k] = rest[(k + rest.size() - kImageSize + 1) % rest.size()];
    Car c{};
    load_image(c, second);
    const auto& covered = covered_bytes();
    bool same = true;
    for (std::size_t k = 0; k < kImageSize; ++k)
        if (covered[k] && image[k] != second[k]) same = false;
    check(first_difference(a, a).empty());
    check(first_difference(a, c).empty() == same);

    // Copying the changes over the whole image turns a into c; over a range, the members that
    // begin in it take c's value and the others keep a's.
    Car target = a;
    copy_changed(target, a, c, 0, kImageSize);
    check(first_difference(target, c).empty());
    target = a;
    copy_changed(target, a, c, from, to);
    std::vector<std::uint8_t> out(kImageSize);
    store_image(target, out);
    for (const auto& slot : detail::slots()) {
        const bool inside = slot.image_offset >= from && slot.image_offset < to;
        const auto& want = inside ? second : copy;
        check(std::memcmp(out.data() + slot.image_offset, want.data() + slot.image_offset, slot.width) == 0);
    }
    float_rules(b, rest.data() + kImageSize, rest.size() - kImageSize);
    return 0;
}
