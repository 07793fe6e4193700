/*
 * Maps the record to and from its 232 bytes through one shared set of offsets, so both directions
 * agree on where each field lies.
 */
#include "game/save/photo_info.h"

#include "engine/base/bytes.h"

#include <algorithm>

namespace kelv::save {
namespace {

// Each text field ends where the next item starts: 16 + 64 = 80, 80 + 64 = 144, 144 + 72 = 216,
// the flag's offset.
constexpr std::size_t kTitle = 16, kCourse = 80, kCar = 144;
constexpr std::size_t kTitleField = 64, kCourseField = 64, kCarField = 72;
constexpr std::size_t kFlag = 216, kMark = 217, kPortrait = 220;

void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Needs a zeroed buffer, since it writes no terminator or padding itself. A 70-byte title keeps
// its first 63 bytes and the field's 64th stays zero.
void put_text(std::vector<std::uint8_t>& b, std::size_t at, std::size_t field, const std::string& text) {
    std::copy_n(text.begin(), std::min(text.size(), field - 1), b.begin() + static_cast<std::ptrdiff_t>(at));
}
// Two little-endian halves, low first.
std::uint64_t get64(std::span<const std::uint8_t> bytes, std::size_t at) {
    const torv::ByteView v(bytes);
    v.need(at, 8);
    return std::uint64_t{v.u32(at)} | std::uint64_t{v.u32(at + 4)} << 32;
}

} // namespace

std::vector<std::uint8_t> PhotoInfo::encode() const {
    std::vector<std::uint8_t> out(kBytes, 0);
    put64(out, 0, car_code);
    put64(out, 8, course_code);
    put_text(out, kTitle, kTitleField, title);
    put_text(out, kCourse, kCourseField, course_label);
    put_text(out, kCar, kCarField, car_name);
    out[kFlag] = picture_flag;
    // decode does not look at this byte, so a record with another value here still reads.
    out[kMark] = 0xFF;
    out[kPortrait] = portrait ? 1 : 0;
    return out;
}

std::optional<PhotoInfo> PhotoInfo::decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kBytes) return std::nullopt;
    const torv::ByteView v(bytes.first(kBytes));
    PhotoInfo info;
    info.car_code = get64(bytes, 0);
    info.course_code = get64(bytes, 8);
    info.title = v.text(kTitle, kTitleField);
    info.course_label = v.text(kCourse, kCourseField);
    info.car_name = v.text(kCar, kCarField);
    info.picture_flag = v.u8(kFlag);
    // Any nonzero byte counts as portrait, and encoding it again writes 1.
    info.portrait = v.u8(kPortrait) != 0;
    return info;
}

} // namespace kelv::save
