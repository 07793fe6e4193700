#include "engine/base/compress.h"

#include "engine/base/error.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace torv {
namespace {

constexpr const char* kInflateFailed = "inflate failed or size mismatch";

uInt chunk(std::size_t n) { return static_cast<uInt>(std::min<std::size_t>(n, UINT_MAX)); }

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One decompressor per thread, made on first use: it holds only scratch tables.
libdeflate_decompressor* thread_decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
    return d.get();
}

// The whole stream in one call, for the window sizes whose every stream libdeflate reads.
// libdeflate skips a gzip header's CRC where zlib checks it: such headers stay with zlib.
bool whole_buffer_kind(std::span<const std::uint8_t> bytes, int window_bits) {
    if (window_bits == -15 || window_bits == 15) return true;
    constexpr std::uint8_t kHeaderCrcFlag = 0x02;
    return window_bits == 31 && bytes.size() >= 4 && (bytes[3] & kHeaderCrcFlag) == 0;
}

std::vector<std::uint8_t> inflate_whole(std::span<const std::uint8_t> bytes, std::size_t size, int window_bits) {
    libdeflate_decompressor* d = thread_decompressor();
    if (!d) throw FormatError("inflateInit2 failed");
    std::vector<std::uint8_t> out(size);
    std::size_t consumed = 0;
    // A null output count asks for exactly `size` bytes: fewer or more is an error.
    libdeflate_result result;
    if (window_bits == -15)
        result = libdeflate_deflate_decompress_ex(d, bytes.data(), bytes.size(), out.data(), size, &consumed, nullptr);
    else if (window_bits == 15)
        result = libdeflate_zlib_decompress_ex(d, bytes.data(), bytes.size(), out.data(), size, &consumed, nullptr);
    else
        result = libdeflate_gzip_decompress_ex(d, bytes.data(), bytes.size(), out.data(), size, &consumed, nullptr);
    if (result != LIBDEFLATE_SUCCESS) throw FormatError(kInflateFailed);
    return out;
}

} // namespace

std::vector<std::uint8_t> inflate_with(std::span<const std::uint8_t> bytes, std::size_t size, int window_bits) {
    // A size that no stream of this length can reach is refused before anything is allocated.
    const std::uint64_t n = bytes.size();
    if (size == SIZE_MAX || (n < UINT64_MAX / kMaxInflateRatio - 1 && size > (n + 1) * kMaxInflateRatio))
        throw FormatError(kInflateFailed);
    if (whole_buffer_kind(bytes, window_bits)) return inflate_whole(bytes, size, window_bits);

    z_stream z{};
    if (inflateInit2(&z, window_bits) != Z_OK) throw FormatError("inflateInit2 failed");
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};

    // The whole size at once; the extra byte shows a stream that would give more.
    std::vector<std::uint8_t> out(size + 1);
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
        // Buffers beyond 4 GiB go in pieces; a full buffer means more output than expected.
        if (z.avail_out == 0 && produced < out.size()) continue;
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

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(::crc32_z(0, bytes.data(), bytes.size()));
}

} // namespace torv
