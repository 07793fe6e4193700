#include "engine/base/compress.h"

#include "engine/base/error.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace torv {
namespace {

constexpr const char* kInflateFailed = "inflate failed or size mismatch";

uInt chunk(std::size_t n) { return static_cast<uInt>(std::min<std::size_t>(n, UINT_MAX)); }

} // namespace

std::vector<std::uint8_t> inflate_with(std::span<const std::uint8_t> bytes, std::size_t size, int window_bits) {
    // A size that no stream of this length can reach is refused before anything is allocated.
    const std::uint64_t n = bytes.size();
    if (size == SIZE_MAX || (n < UINT64_MAX / kMaxInflateRatio - 1 && size > (n + 1) * kMaxInflateRatio))
        throw FormatError(kInflateFailed);

    z_stream z{};
    if (inflateInit2(&z, window_bits) != Z_OK) throw FormatError("inflateInit2 failed");
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};

    // The extra byte shows a stream that would give more than expected.
    std::vector<std::uint8_t> out(std::min<std::uint64_t>(4 * static_cast<std::uint64_t>(bytes.size()), size) + 1);
    std::size_t produced = 0;
    std::size_t consumed = 0;
    int result = Z_OK;
    for (;;) {
        z.next_in = const_cast<Bytef*>(bytes.data() + consumed);
        z.avail_in = chunk(bytes.size() - consumed);
        z.next_out = out.data() + produced;
        z.avail_out = chunk(out.size() - produced);
        const uInt in_before = z.avail_in;
        const uInt out_before = z.avail_out;
        result = inflate(&z, Z_FINISH);
        consumed += in_before - z.avail_in;
        produced += out_before - z.avail_out;
        if (result != Z_BUF_ERROR) break;
        if (z.avail_out == 0) {
            if (produced < out.size()) continue;
            if (out.size() > size) break;
            out.resize(std::min<std::uint64_t>(2 * static_cast<std::uint64_t>(out.size()), static_cast<std::uint64_t>(size) + 1));
            continue;
        }
        if (z.avail_in == 0 && consumed < bytes.size()) continue;
        break;
    }
    if (result != Z_STREAM_END || produced != size) throw FormatError(kInflateFailed);
    out.resize(produced);
    return out;
}

std::vector<std::uint8_t> inflate_raw(std::span<const std::uint8_t> bytes, std::size_t size) {
    return inflate_with(bytes, size, -15);
}

std::vector<std::uint8_t> inflate_raw_prefix(std::span<const std::uint8_t> bytes, std::size_t size) {
    constexpr const char* kShort = "inflate failed or stream too short";
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw FormatError("inflateInit2 failed");
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};
    if (size == 0) return {};
    // No deflate stream of this length reaches a larger size: refuse before allocating.
    if (size / kMaxInflateRatio > bytes.size()) throw FormatError(kShort);

    std::vector<std::uint8_t> out(size);
    std::size_t consumed = 0;
    std::size_t produced = 0;
    int result = Z_OK;
    while (produced < size) {
        z.next_in = const_cast<Bytef*>(bytes.data() + consumed);
        z.avail_in = chunk(bytes.size() - consumed);
        z.next_out = out.data() + produced;
        z.avail_out = chunk(size - produced);
        const uInt in_before = z.avail_in;
        const uInt out_before = z.avail_out;
        result = inflate(&z, Z_SYNC_FLUSH);
        consumed += in_before - z.avail_in;
        produced += out_before - z.avail_out;
        if (result != Z_OK) break;
        if (in_before == z.avail_in && out_before == z.avail_out) break;
    }
    if (produced < size || (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR))
        throw FormatError(kShort);
    return out;
}

std::vector<std::uint8_t> inflate_gzip(std::span<const std::uint8_t> bytes, std::size_t size) {
    return inflate_with(bytes, size, 31);
}

std::vector<std::uint8_t> deflate_zlib(std::span<const std::uint8_t> bytes) {
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(length);
    if (compress2(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()), 6) != Z_OK)
        throw FormatError("deflate failed");
    out.resize(length);
    return out;
}

} // namespace torv
