/*
 * Turns a drivers' file into AiData, and wraps a course file's own AI sections as such a file so
 * that both sources go through one parser. AiData::parse finds sections by the offset table, picks
 * the line reader by the first four bytes of section 1, then copies the parameter blocks. The line
 * readers check a range before they reserve or read it, so a bad count ends in an error rather
 * than a huge allocation. ai_from_course builds its table and data in memory and hands them to
 * parse.
 */
#include "game/course/ai_data.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/course/ai_lines.h"

#include <algorithm>
#include <string>

namespace kelv::course {

namespace {

using torv::ByteView;

void require(const ByteView& section, std::uint64_t offset, std::uint64_t count, const char* name) {
    if (!section.has(offset, count)) throw torv::FormatError(std::string("AI file: ") + name + " out of range");
}

// The bytes of drivers' file section k, or an empty view when it is absent.
ByteView section_of(const ByteView& file, std::uint32_t k) {
    // A section has no stored length, so its end is searched for over the whole table, which need
    // not be sorted. With offsets 128, 1000 and 600 in a 2000-byte file, the section at 128 ends
    // at 600. An offset equal to the file size passes and gives an empty view.
    const std::uint64_t offset = file.u32(4ull * k);
    if (offset == 0) return {};
    if (offset > file.size()) throw torv::FormatError("AI file: section out of range");
    std::uint64_t end = file.size();
    for (std::uint32_t i = 0; i < kDriversTableBytes / 4; ++i) {
        const std::uint64_t value = file.u32(4ull * i);
        if (value > offset && value < file.size()) end = std::min(end, value);
    }
    return ByteView(file.sub(offset, end - offset));
}

void read_adln(const ByteView& s, AiData& data) {
    require(s, 0, 28, "header");
    const std::uint64_t count = s.u32(20);
    const std::uint64_t table = s.u32(24);
    // The whole table must fit, even though entries past kAiLines are not read. The 32-bit count
    // is widened first, so count * 4 cannot wrap.
    require(s, table, count * 4, "line table");
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(count, kAiLines); ++i) {
        const std::uint64_t h = s.u32(table + 4 * i);
        // A zero offset leaves that line empty but keeps its slot, so later lines do not move
        // down.
        if (h == 0) continue;
        require(s, h, 64, "line");
        const std::uint64_t n = s.u32(h);
        require(s, h + 64, n * 64, "line points");
        auto& line = data.lines[i];
        line.reserve(n);
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint64_t at = h + 64 + 64 * k;
            AiLinePoint p;
            p.flag0 = s.u8(at);
            p.flag1 = s.u8(at + 1);
            p.flag2 = s.u8(at + 2);
            p.x = s.f32(at + 4);
            p.z = s.f32(at + 8);
            p.aux = s.u16(at + 16);
            p.radius = s.f32(at + 24);
            p.heading = s.f32(at + 36);
            line.push_back(p);
        }
    }
}

// Takes a signed value: raw 6144 gives 1.5, and 0xFFFFF000, cast to int32 by the caller, gives
// -1.0.
float fixed(std::int32_t value) { return static_cast<float>(value) * (1.0f / 4096.0f); }

void read_fixed(const ByteView& s, AiData& data) {
    for (std::uint64_t i = 0; i < kAiLines; ++i) {
        // The eighth offset ends at byte 40, which is why parse calls this only for sections of at
        // least 40 bytes.
        const std::uint64_t h = s.u32(8 + 4 * i);
        if (h == 0) continue;
        require(s, h, 4, "line");
        const std::uint64_t n = s.u32(h);
        require(s, h + 4, n * 40, "line points");
        auto& line = data.lines[i];
        line.reserve(n);
        for (std::uint64_t k = 0; k < n; ++k) {
            const torv::course::AiPointWords words = torv::course::read_ai_point_words(s, h + 4 + 40 * k);
            AiLinePoint p;
            p.flag0 = static_cast<std::uint8_t>(words.flags);
            p.flag1 = static_cast<std::uint8_t>(words.flags >> 8);
            p.flag2 = static_cast<std::uint8_t>(words.flags >> 16);
            p.x = fixed(static_cast<std::int32_t>(words.x));
            p.z = fixed(static_cast<std::int32_t>(words.z));
            p.aux = static_cast<std::uint16_t>(words.aux);
            p.radius = fixed(static_cast<std::int32_t>(words.radius));
            // The cast to 16 bits comes before the widening to float so that the sign survives:
            // 0xFC00 is -1024, a quarter turn backwards.
            p.heading = static_cast<float>(static_cast<std::int16_t>(words.heading)) * kAiHeadingUnit;
            line.push_back(p);
        }
    }
}

} // namespace

bool AiData::looks_like(std::span<const std::uint8_t> bytes) {
    const ByteView view(bytes);
    return view.size() >= kDriversTableBytes + 4 && view.u32(0) == 0 && view.u32(4) == kDriversTableBytes;
}

AiData AiData::parse(std::span<const std::uint8_t> bytes) {
    if (!looks_like(bytes)) throw torv::FormatError("not a drivers' file");
    const ByteView file(bytes);
    AiData data;
    const ByteView lines = section_of(file, 1);
    if (lines.size() >= 4) {
        if (torv::has_magic(lines.span(), "ADLN")) {
            read_adln(lines, data);
        } else if (lines.size() >= 40) {
            data.layout = 1;
            read_fixed(lines, data);
        }
    }
    for (std::uint32_t k = 2; k < 2 + kAiBlocks; ++k) {
        // Tested here because section_of also returns an empty view for an offset at the end of
        // the file. An absent block stays nullopt, while a present but short one is padded with
        // zeros.
        if (file.u32(4ull * k) == 0) continue;
        const ByteView s = section_of(file, k);
        auto& block = data.blocks[k - 2].emplace();
        block.fill(0);
        const std::size_t n = std::min<std::size_t>(s.size(), kAiBlockBytes);
        std::copy_n(s.data(), n, block.begin());
    }
    return data;
}

std::optional<AiData> ai_from_course(const CourseFile& course, std::span<const std::uint8_t> bytes) {
    const ByteView lines(course.section(bytes, 31));
    if (lines.size() < 40 || lines.u32(4) != 8 || lines.size() < lines.u32(0)) return std::nullopt;
    std::vector<std::uint8_t> file(kDriversTableBytes, 0);
    file[4] = static_cast<std::uint8_t>(kDriversTableBytes);
    file.insert(file.end(), lines.span().begin(), lines.span().end());
    for (std::uint32_t k = 2; k < 2 + kAiBlocks; ++k) {
        const auto s = course.section(bytes, static_cast<std::int32_t>(35 + k));
        if (s.size() < 32) continue;
        const std::uint32_t at = static_cast<std::uint32_t>(file.size());
        // Writes the block's offset into table word k, lowest byte first. With 1000 bytes of lines
        // the first block starts at 1128 (0x468), so bytes 8 and 9 become 0x68 and 0x04. The
        // offset must be taken before the resize below moves the end.
        for (int b = 0; b < 4; ++b) file[4 * k + b] = static_cast<std::uint8_t>(at >> (8 * b));
        file.resize(file.size() + kAiBlockBytes, 0);
        std::copy_n(s.begin(), std::min<std::size_t>(s.size(), 64), file.begin() + at);
    }
    return AiData::parse(file);
}

} // namespace kelv::course
