/*
 * Converts between PNG files and 32-bit pixels with red in the lowest byte and alpha in the
 * highest. Decoding first walks the chunks and keeps views into the input, then checks size and
 * format before it allocates pixels, and finally goes row by row: RowInflater fills a row,
 * unfilter_row restores it from the row above, and a loop per colour type converts it. Encoding
 * builds unfiltered RGBA rows, compresses them in one go and wraps them with put_chunk. Decoding
 * failures are thrown as FormatError.
 */
#include "engine/base/png.h"

#include "engine/base/bytes.h"
#include "engine/base/compress.h"
#include "engine/base/error.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace torv {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool is_type(std::span<const std::uint8_t> type, const char* name) { return std::memcmp(type.data(), name, 4) == 0; }

// Picks the neighbour closest to a + b - c, computed in int so that nothing wraps. For a=10, b=20,
// c=15, p is 15 and the distances are 5, 5 and 0, so c is returned. Ties go to a, then b; the PNG
// format fixes this order, and another one would restore wrong bytes.
std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

constexpr const char* kInflateFailed = "inflate failed or size mismatch";

// Undoes one row's filter in place; false for an unknown filter type.
bool unfilter_row(std::uint8_t filter, std::uint8_t* cur, const std::uint8_t* prev, std::size_t row_bytes, std::size_t bpp) {
    // Each case runs forward because it needs bytes to the left that are already restored; prev
    // must be a finished row too. Sums wrap modulo 256, as the filters require.
    switch (filter) {
    case 0: return true;
    case 1:
        // The first pixel has no left neighbour, which counts as zero, so its bytes stay as they
        // are.
        for (std::size_t i = bpp; i < row_bytes; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + cur[i - bpp]);
        return true;
    case 2:
        for (std::size_t i = 0; i < row_bytes; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prev[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < row_bytes; ++i) {
            // Widened to unsigned so that the sum keeps its ninth bit: left 200 and above 101
            // average to 150, and a stored 10 becomes 160.
            const unsigned left = i >= bpp ? cur[i - bpp] : 0;
            cur[i] = static_cast<std::uint8_t>(cur[i] + ((left + prev[i]) >> 1));
        }
        return true;
    case 4:
        for (std::size_t i = 0; i < row_bytes; ++i) {
            const std::uint8_t left = i >= bpp ? cur[i - bpp] : 0;
            const std::uint8_t upper_left = i >= bpp ? prev[i - bpp] : 0;
            cur[i] = static_cast<std::uint8_t>(cur[i] + paeth(left, prev[i], upper_left));
        }
        return true;
    default: return false;
    }
}

// Inflates the raw deflate stream behind the zlib header of the IDAT chunks, row by row,
// straight into the caller's rows: no buffer for the whole image data. Succeeds exactly
// when inflate_raw over the joined chunks would.
class RowInflater {
public:
    explicit RowInflater(const std::vector<std::span<const std::uint8_t>>& parts) : parts_(parts) {
        // Negative window bits select raw deflate, so zlib expects no header; refill skips the two
        // header bytes itself.
        if (inflateInit2(&z_, -15) != Z_OK) throw FormatError("inflateInit2 failed");
    }
    ~RowInflater() { inflateEnd(&z_); }
    RowInflater(const RowInflater&) = delete;
    RowInflater& operator=(const RowInflater&) = delete;

    // Exactly n bytes, or false when the stream ends early or is broken.
    bool read(std::uint8_t* out, std::size_t n) {
        while (n > 0) {
            // The stream ended with bytes still owed to the caller.
            if (done_) return false;
            refill();
            z_.next_out = out;
            // avail_out is narrower than size_t, so a very large request is served in several
            // rounds.
            z_.avail_out = static_cast<uInt>(std::min<std::size_t>(n, UINT_MAX));
            const uInt before = z_.avail_out;
            const int result = inflate(&z_, Z_NO_FLUSH);
            // Counted before the result is examined, since the call that ends the stream may also
            // deliver the last bytes.
            const std::size_t got = before - z_.avail_out;
            out += got;
            n -= got;
            // When the chunks have run out, inflate can make no progress and returns an error
            // code, so the loop ends with false rather than spinning.
            if (result == Z_STREAM_END) done_ = true;
            else if (result != Z_OK) return false;
        }
        return true;
    }

    // True when the stream ends here without a further byte.
    bool at_end() {
        std::uint8_t extra = 0;
        // After the last row the end marker may still be unread, so inflate is run on with room
        // for a single byte. If that byte gets filled, the stream holds more than the image needs.
        while (!done_) {
            refill();
            z_.next_out = &extra;
            z_.avail_out = 1;
            const int result = inflate(&z_, Z_NO_FLUSH);
            // Tested before the result, because the surplus byte can arrive in the same call as
            // the end of the stream.
            if (z_.avail_out == 0) return false;
            if (result == Z_STREAM_END) done_ = true;
            else if (result != Z_OK) return false;
        }
        return true;
    }

private:
    // Hands zlib the next chunk once the last is used up, passing over empty ones. With chunks of
    // 1 and 100 bytes, one header byte is skipped in each, and zlib gets the remaining 99 bytes of
    // the second.
    void refill() {
        while (z_.avail_in == 0 && part_ < parts_.size()) {
            const auto part = parts_[part_];
            // The two bytes of the zlib header may lie in different chunks.
            while (offset_ < part.size() && skip_ > 0) {
                ++offset_;
                --skip_;
            }
            if (offset_ >= part.size()) {
                ++part_;
                offset_ = 0;
                continue;
            }
            const std::size_t n = std::min<std::size_t>(part.size() - offset_, UINT_MAX);
            // zlib's next_in may be declared without const; inflate does not write to its input.
            z_.next_in = const_cast<Bytef*>(part.data() + offset_);
            z_.avail_in = static_cast<uInt>(n);
            offset_ += n;
        }
    }

    // A reference, so the caller's vector and the bytes its spans view must outlive the inflater.
    const std::vector<std::span<const std::uint8_t>>& parts_;
    z_stream z_{};
    std::size_t part_ = 0;
    std::size_t offset_ = 0;
    int skip_ = 2;
    bool done_ = false;
};

void put_chunk(std::vector<std::uint8_t>& out, const char* type, std::span<const std::uint8_t> data) {
    const auto length = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The checksum covers the type and the data but not the length, hence start is taken after the
    // length.
    const auto crc = static_cast<std::uint32_t>(crc32_z(0, out.data() + start, out.size() - start));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
}

} // namespace

PngImage decode_png(std::span<const std::uint8_t> data, std::uint32_t max_side) {
    // The signature (8) and a complete IHDR chunk (4 + 4 + 13 + 4) already take 33 bytes.
    if (data.size() <= 32 || std::memcmp(data.data(), kSignature, 8) != 0) throw FormatError("PNG: bad signature");
    const ByteView view(data);

    std::uint32_t width = 0, height = 0;
    std::uint8_t depth = 0, colour = 0, interlace = 0;
    // Views into data, not copies; a later chunk of the same type replaces the earlier view.
    std::span<const std::uint8_t> palette, transparency;
    std::vector<std::span<const std::uint8_t>> idat;
    std::uint64_t pos = 8;
    // Twelve bytes is the smallest chunk: length, type and checksum of four each. The check below
    // keeps pos within the data, so the subtraction does not wrap.
    while (data.size() - pos >= 12) {
        // Held in 64 bits so that adding 12 cannot overflow.
        const std::uint64_t length = view.u32be(pos);
        if (length + 12 > data.size() - pos) throw FormatError("PNG: truncated chunk");
        const auto type = view.sub(pos + 4, 4);
        const auto body = view.sub(pos + 8, length);
        pos += length + 12;
        if (is_type(type, "IHDR") && body.size() >= 13) {
            const ByteView header(body);
            width = header.u32be(0);
            height = header.u32be(4);
            depth = body[8];
            colour = body[9];
            interlace = body[12];
        } else if (is_type(type, "PLTE")) {
            palette = body;
        } else if (is_type(type, "tRNS")) {
            transparency = body;
        } else if (is_type(type, "IDAT")) {
            // Image data may be split at any byte; the pieces are kept in order and read as one
            // stream.
            idat.push_back(body);
        } else if (is_type(type, "IEND")) {
            break;
        }
    }

    if (width == 0 || height == 0 || width > max_side || height > max_side ||
        std::uint64_t{width} * height > kPngMaxPixels)
        throw FormatError("PNG: bad size");
    if (interlace != 0) throw FormatError("PNG: interlaced images are not supported");
    unsigned channels = 0;
    switch (colour) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: throw FormatError("PNG: unknown colour type");
    }
    if (!(depth == 8 || (colour == 3 && (depth == 1 || depth == 2 || depth == 4))))
        throw FormatError("PNG: only 8-bit images (and 1/2/4-bit palettes) are supported");

    std::uint64_t stream_size = 0;
    for (const auto& part : idat) stream_size += part.size();
    // The two bytes of the zlib header are the least that the size estimate below can subtract.
    if (stream_size < 2) throw FormatError("PNG: no image data");

    // Rounded up to whole bytes: 5 pixels of 2 bits are 10 bits, and (10 + 7) / 8 gives 2 bytes.
    // The raw size adds one filter byte per row.
    const std::uint64_t row_bytes = (std::uint64_t{width} * depth * channels + 7) / 8;
    const std::uint64_t raw_size = std::uint64_t{height} * (row_bytes + 1);
    // No stream of this length reaches the size: fail before the pixels are allocated.
    if (raw_size > (stream_size - 2 + 1) * kMaxInflateRatio) throw FormatError(kInflateFailed);

    PngImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(std::uint64_t{width} * height));

    std::uint32_t lut[256] = {};
    std::size_t palette_entries = 0;
    if (colour == 3) {
        palette_entries = std::min<std::size_t>(256, palette.size() / 3);
        for (std::size_t i = 0; i < palette_entries; ++i) {
            // Entries beyond the transparency table are opaque.
            const std::uint32_t alpha = i < transparency.size() ? transparency[i] : 255;
            lut[i] = palette[3 * i] | (std::uint32_t{palette[3 * i + 1]} << 8) | (std::uint32_t{palette[3 * i + 2]} << 16) |
                     (alpha << 24);
        }
    }

    // RGBA rows are inflated and unfiltered in the pixels themselves, which hold the bytes
    // in memory order R, G, B, A on a little-endian host; other images go through two rows.
    const bool in_place = colour == 6 && std::endian::native == std::endian::little;
    const std::size_t row = static_cast<std::size_t>(row_bytes);
    // Filters work on whole bytes, so pixels smaller than a byte use a distance of 1: 2 * 1 / 8 is
    // 0 and is raised to 1.
    const std::size_t bpp = std::max<std::size_t>(1, depth * channels / 8);
    // When not in place, the two halves take turns. Row 0 goes to the second half while the first
    // still holds zeros as the row above; row 1 then overwrites the first half and reads the
    // second.
    std::vector<std::uint8_t> scratch(in_place ? row : 2 * row);
    std::uint8_t* pixel_bytes = reinterpret_cast<std::uint8_t*>(image.pixels.data());
    const std::uint8_t* prev = scratch.data(); // the zero row above the first

    // The inflater's failure outranks a bad filter, which outranks a bad palette index, as
    // if all rows were inflated, then unfiltered, then converted.
    bool bad_filter = false;
    bool bad_index = false;
    RowInflater inflater(idat);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t filter = 0;
        std::uint8_t* cur = in_place ? pixel_bytes + std::uint64_t{y} * row : scratch.data() + (y % 2 == 0 ? row : 0);
        if (!inflater.read(&filter, 1) || !inflater.read(cur, row)) throw FormatError(kInflateFailed);
        // Later rows are still inflated after a bad filter, because an inflate failure further on
        // has to be the one reported.
        if (bad_filter) continue;
        if (!unfilter_row(filter, cur, prev, row, bpp)) {
            bad_filter = true;
            continue;
        }
        prev = cur;
        // A bad index stops only the conversion; unfiltering goes on, since a bad filter in a
        // later row takes precedence.
        if (in_place || bad_index) continue;

        std::uint32_t* out = image.pixels.data() + std::uint64_t{y} * width;
        switch (colour) {
        case 3: {
            const unsigned mask = (1u << depth) - 1;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint64_t bit = std::uint64_t{x} * depth;
                // The leftmost pixel sits in the highest bits. For depth 2 and x = 5, bit is 10:
                // byte 1, shifted right by 8 - 2 - 2 = 4, masked with 3.
                const unsigned index = (cur[bit / 8] >> (8 - depth - bit % 8)) & mask;
                if (index >= palette_entries) {
                    bad_index = true;
                    break;
                }
                out[x] = lut[index];
            }
            break;
        }
        case 0:
            // The multiplication copies the grey value into red, green and blue: 0x80 becomes
            // 0x808080, then full alpha is added.
            for (std::uint32_t x = 0; x < width; ++x) out[x] = cur[x] * 0x010101u | 0xFF000000u;
            break;
        case 4:
            for (std::uint32_t x = 0; x < width; ++x) out[x] = cur[2 * x] * 0x010101u | (std::uint32_t{cur[2 * x + 1]} << 24);
            break;
        case 2:
            for (std::uint32_t x = 0; x < width; ++x)
                out[x] = cur[3 * x] | (std::uint32_t{cur[3 * x + 1]} << 8) | (std::uint32_t{cur[3 * x + 2]} << 16) | 0xFF000000u;
            break;
        // Reached on hosts that are not little-endian, where the file's byte order differs from
        // the pixel's and each value must be assembled.
        case 6:
            for (std::uint32_t x = 0; x < width; ++x)
                out[x] = cur[4 * x] | (std::uint32_t{cur[4 * x + 1]} << 8) | (std::uint32_t{cur[4 * x + 2]} << 16) |
                         (std::uint32_t{cur[4 * x + 3]} << 24);
            break;
        }
    }
    if (!inflater.at_end()) throw FormatError(kInflateFailed);
    if (bad_filter) throw FormatError("PNG: bad filter");
    if (bad_index) throw FormatError("PNG: palette index out of range");
    return image;
}

// Reads the header alone: the type stands at 12, after signature and length, with width at 16 and
// height at 20. The decoder's limits are not applied, so the result may be zero or too large for
// decode_png.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::span<const std::uint8_t> data) {
    if (data.size() < 24 || std::memcmp(data.data(), kSignature, 8) != 0 || std::memcmp(data.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const ByteView view(data);
    return std::pair{view.u32be(16), view.u32be(20)};
}

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& pixels) {
    const std::uint64_t count = std::uint64_t{width} * height;
    // Surplus pixels are allowed and ignored.
    if (pixels.size() < count) throw std::invalid_argument("encode_png: fewer pixels than width × height");
    const std::size_t row_bytes = std::size_t{width} * 4;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(height * (row_bytes + 1)));
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* line = raw.data() + y * (row_bytes + 1);
        // Filter type 0: the row is stored as it is.
        line[0] = 0;
        const std::uint32_t* src = pixels.data() + std::uint64_t{y} * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            // Shifts write R, G, B, A in that order whatever the host's byte order.
            line[1 + 4 * x] = static_cast<std::uint8_t>(src[x]);
            line[2 + 4 * x] = static_cast<std::uint8_t>(src[x] >> 8);
            line[3 + 4 * x] = static_cast<std::uint8_t>(src[x] >> 16);
            line[4 + 4 * x] = static_cast<std::uint8_t>(src[x] >> 24);
        }
    }
    const std::vector<std::uint8_t> compressed = deflate_zlib(raw);

    std::vector<std::uint8_t> out(kSignature, kSignature + 8);
    // The bytes not set below stay zero, which means the standard compression and filter methods
    // and no interlacing.
    std::uint8_t header[13] = {};
    for (int i = 0; i < 4; ++i) {
        // Most significant byte first: a width of 300 is stored as 0, 0, 1, 44.
        header[i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        header[4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    header[8] = 8; // bit depth
    header[9] = 6; // RGBA
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", compressed);
    put_chunk(out, "IEND", {});
    return out;
}

} // namespace torv
