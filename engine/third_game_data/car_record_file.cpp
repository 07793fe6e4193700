/*
 * Turns a CarRecordFile into bytes and back. The writer appends each record's fields in one pass,
 * and the parser takes the same fields in the same order from one cursor, so the two must change
 * together. The cursor reports a read past the end by throwing; the parser catches that and turns
 * it, like its own rejections, into a message and an empty result.
 */
#include "engine/third_game_data/car_record_file.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace torv::data {
namespace {

// The explicit length leaves out the literal's closing NUL, which is not part of the file.
constexpr std::string_view kMagic(kCarRecordMagic, 8);
// Table, label length, data length and text count: the least a record can take.
constexpr std::uint64_t kRecordHead = 6;
// Field, kind and length.
constexpr std::uint64_t kTextHead = 5;

std::optional<CarRecordFile> failed(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return std::nullopt;
}

// Copies the bytes, so parsed labels and texts do not depend on the input span.
std::string text_of(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Blobs must stay at or below 65535 bytes: the length is cut to 16 bits while all bytes are
// appended, so 65536 would be written as length 0.
template <typename Vec>
void put_blob(Vec& out, std::span<const std::uint8_t> bytes) {
    put_u16(out, static_cast<std::uint16_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A view, valid only while the string lives unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

std::vector<std::uint8_t> serialize_car_records(const CarRecordFile& file) {
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    put_u32(out, static_cast<std::uint32_t>(file.records.size()));
    for (const CarRecordFile::Record& record : file.records) {
        put_u8(out, static_cast<std::uint8_t>(static_cast<std::uint32_t>(record.table)));
        put_blob(out, bytes_of(record.label));
        put_blob(out, record.data);
        put_u8(out, static_cast<std::uint8_t>(record.texts.size()));
        for (const CarRecordFile::Text& text : record.texts) {
            put_u16(out, text.field);
            put_u8(out, text.kind);
            put_blob(out, bytes_of(text.text));
        }
    }
    return out;
}

std::optional<CarRecordFile> parse_car_records(std::span<const std::uint8_t> bytes, std::string* error) {
    // 12 is the magic plus the count word. This test also covers the count read below, which
    // stands outside the try block.
    if (bytes.size() < 12 || !has_magic(bytes, kMagic)) return failed(error, "not a car records file");
    ByteCursor in(ByteView(bytes), 8);
    const std::uint32_t count = in.u32();
    if (count > kCarRecordMaxRecords) return failed(error, "too many records");
    CarRecordFile file;
    // The claimed count is capped by what the bytes left could hold: with 60 left, at most 60 / 6
    // = 10 records are reserved, whatever the count says.
    file.records.reserve(std::min<std::uint64_t>(count, in.remaining() / kRecordHead));
    try {
        for (std::uint32_t i = 0; i < count; ++i) {
            CarRecordFile::Record record;
            const std::uint8_t table = in.u8();
            // Tested before the cast, so a record never carries a number that has no table.
            if (table >= kTableCount) return failed(error, "unknown table " + std::to_string(table));
            record.table = static_cast<TableId>(table);
            record.label = text_of(in.bytes(in.u16()));
            const auto data = in.bytes(in.u16());
            record.data.assign(data.begin(), data.end());
            const std::uint8_t texts = in.u8();
            record.texts.reserve(std::min<std::uint64_t>(texts, in.remaining() / kTextHead));
            // An 8-bit counter is enough: with 255 texts it stops on reaching 255, before it could
            // wrap.
            for (std::uint8_t t = 0; t < texts; ++t) {
                CarRecordFile::Text text;
                text.field = in.u16();
                text.kind = in.u8();
                if (text.kind > 2) return failed(error, "unknown text kind");
                text.text = text_of(in.bytes(in.u16()));
                record.texts.push_back(std::move(text));
            }
            // Tested after the texts are read, so a short record whose texts are also cut off
            // reports "the file ends early" instead.
            if (record.data.size() < kCarRecordMinData || record.label.empty())
                return failed(error, "record " + std::to_string(i) + " is too short");
            file.records.push_back(std::move(record));
        }
    } catch (const FormatError&) {
        // The records read so far are dropped with the local file; the caller gets no partial
        // result.
        return failed(error, "the file ends early");
    }
    if (in.remaining() != 0) return failed(error, "trailing data");
    return file;
}

// Only engine records list text fields here; other tables give an empty span. The array is static,
// so the returned span stays valid after the call.
std::span<const std::pair<std::uint16_t, std::uint8_t>> record_text_fields(TableId table) {
    static constexpr std::array<std::pair<std::uint16_t, std::uint8_t>, 6> kEngine = {
        {{16, 1}, {18, 1}, {20, 1}, {56, 0}, {60, 1}, {64, 1}}};
    if (table == TableId::engine) return kEngine;
    return {};
}

} // namespace torv::data
