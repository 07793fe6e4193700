/*
 * Reads .zip archives: it finds the central directory from the end of the file, turns its records
 * into entries and unpacks an entry through a caller's sink. Opening parses the directory once,
 * and later calls work from those entries and go back to the file for local headers and stored
 * bytes. Sizes and offsets come from the archive itself, so they are compared with the real file
 * size before they are used to read. Failures, including exceptions from file reads, end as a
 * false or empty result with a message where the caller asked for one.
 */
#include "engine/vfs/zip_archive.h"

#include "engine/base/bytes.h"
#include "engine/base/text.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace torv {
namespace {

constexpr char kNotZip[] = "not a .zip file";
constexpr char kDamaged[] = "damaged .zip file";

// Gives false so that a check can report and leave in one statement; a null error pointer just
// drops the message.
bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// The bounds test comes first and short-circuits, so any offset may be asked about, even one past
// the end.
bool signature(ByteView view, std::uint64_t at, std::uint8_t third, std::uint8_t fourth) {
    return view.has(at, 4) && view.u8(at) == 0x50 && view.u8(at + 1) == 0x4B && view.u8(at + 2) == third &&
           view.u8(at + 3) == fourth;
}

// Ends the inflate stream on every way out.
struct Inflater {
    z_stream stream{};
    // Set only after inflateInit2 succeeds, so inflateEnd never runs on a stream that was not set
    // up.
    bool started = false;
    ~Inflater() {
        if (started) inflateEnd(&stream);
    }
};

// True when the name is in its normal form already (the usual case: no copy is worked).
bool already_normal(std::string_view name) {
    if (name == "/" || name.find('\\') != std::string_view::npos || name.find("//") != std::string_view::npos) return false;
    // Looks at each piece between slashes for a lone "."; names such as ".a" or ".." pass. After
    // the last piece start becomes size + 1, which ends the loop.
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (end - start == 1 && name[start] == '.') return false;
        start = end + 1;
    }
    return true;
}

} // namespace

bool is_zip_name(std::string_view path) {
    // At least one character must stand before the extension: "a.zip" passes, ".zip" alone does
    // not.
    if (path.size() < 5) return false;
    return to_lower(path.substr(path.size() - 4)) == ".zip";
}

// Rebuilds the name from its pieces, dropping empty ones and ".", so "a\.\b//c/" becomes "a/b/c/".
// A ".." piece is kept, and "./" comes out empty.
std::string normalize_zip_name(std::string_view raw) {
    if (already_normal(raw)) return std::string(raw);
    std::string name(raw);
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string out;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string_view piece(name.data() + start, end - start);
        if (!piece.empty() && piece != ".") {
            if (!out.empty()) out += '/';
            out += piece;
        }
        start = end + 1;
    }
    // A leading slash is put back so that an absolute name still shows as one, and a trailing
    // slash because it is what marks a directory.
    if (!name.empty() && name.front() == '/') out.insert(out.begin(), '/');
    if (!out.empty() && !name.empty() && name.back() == '/') out += '/';
    return out;
}

std::unique_ptr<ZipArchive> ZipArchive::open(const std::string& path, std::string* error) {
    std::unique_ptr<File> file = File::open(path);
    if (!file) {
        fail(error, "cannot open the file");
        return nullptr;
    }
    auto archive = std::make_unique<ZipArchive>(std::move(file));
    try {
        // File reads may throw, so the parse runs inside the try and a failure there becomes a
        // message and a null result.
        if (!archive->parse(error)) return nullptr;
    } catch (const std::exception& e) {
        fail(error, std::string("cannot read the file: ") + e.what());
        return nullptr;
    }
    return archive;
}

ZipArchive::ZipArchive(std::unique_ptr<File> file) : file_(std::move(file)) {}

ZipArchive::~ZipArchive() = default;

// Fills entries_ from the central directory. On failure the list may be partly filled, and open
// then discards the whole archive.
bool ZipArchive::parse(std::string* error) {
    entries_.clear();
    const std::uint64_t size = file_->size();
    if (size < kZipEndRecordBytes) return fail(error, kNotZip);

    const std::uint64_t n = std::min(size, kZipEndSearchBytes);
    const std::vector<std::uint8_t> tail = file_->read_at(size - n, static_cast<std::size_t>(n));
    const ByteView t(tail);
    // Starts at the last place an end record fits and steps backwards, since a comment of variable
    // length may follow the record. Without a comment the first step already matches.
    std::uint64_t p = n - kZipEndRecordBytes;
    bool found = false;
    for (;; --p) {
        // The comment length must also fit in the file, which rejects signature bytes that merely
        // occur inside other data.
        if (signature(t, p, 0x05, 0x06) && p + kZipEndRecordBytes + t.u16(p + 20) <= n) {
            found = true;
            break;
        }
        // Tested before the decrement because p is unsigned and would wrap below zero.
        if (p == 0) break;
    }
    if (!found) return fail(error, kNotZip);

    bool split = t.u16(p + 4) != 0 || t.u16(p + 6) != 0;
    std::uint64_t count = t.u16(p + 10);
    std::uint64_t dir_size = t.u32(p + 12);
    std::uint64_t dir_offset = t.u32(p + 16);
    // A field filled with ones says that its true value is in the ZIP64 end record. That record is
    // reached through a 20-byte locator directly before the ordinary end record, and all its
    // values then replace the short ones.
    if (count == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF) {
        if (p < 20 || !signature(t, p - 20, 0x06, 0x07)) return fail(error, kDamaged);
        const std::uint64_t record = t.u64(p - 20 + 8);
        // The first comparison keeps the subtraction in the second from wrapping.
        if (record > size || size - record < kZip64EndRecordBytes) return fail(error, kDamaged);
        const std::vector<std::uint8_t> bytes = file_->read_at(record, kZip64EndRecordBytes);
        const ByteView r(bytes);
        if (!signature(r, 0, 0x06, 0x06)) return fail(error, kDamaged);
        split = r.u32(16) != 0 || r.u32(20) != 0;
        count = r.u64(32);
        dir_size = r.u64(40);
        dir_offset = r.u64(48);
    }
    if (split) return fail(error, "split (multi-part) archives are not supported");
    if (dir_offset > size || dir_size > size - dir_offset) return fail(error, kDamaged);
    // Both limits are applied before the directory is loaded and the entries reserved, so numbers
    // claimed by the file cannot ask for unbounded memory.
    if (dir_size > kZipMaxDirectoryBytes || count > kZipMaxEntries) return fail(error, "too many files in the archive");

    directory_offset_ = dir_offset;
    directory_size_ = dir_size;
    const std::vector<std::uint8_t> directory = file_->read_at(dir_offset, static_cast<std::size_t>(dir_size));
    const ByteView d(directory);
    entries_.reserve(static_cast<std::size_t>(count));
    std::uint64_t at = 0;
    // The record count drives the loop. A directory too short for its count fails the bounds test
    // on the first record that does not fit.
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!d.has(at, kZipCentralRecordBytes) || !signature(d, at, 0x01, 0x02)) return fail(error, kDamaged);
        const std::uint8_t host = d.u8(at + 5);
        Entry e;
        e.flags = d.u16(at + 8);
        e.method = d.u16(at + 10);
        e.crc32 = d.u32(at + 16);
        e.compressed_size = d.u32(at + 20);
        e.size = d.u32(at + 24);
        const std::uint64_t name_length = d.u16(at + 28);
        const std::uint64_t extra_length = d.u16(at + 30);
        const std::uint64_t comment_length = d.u16(at + 32);
        const std::uint32_t attributes = d.u32(at + 38);
        e.local_offset = d.u32(at + 42);
        const std::uint64_t variable = name_length + extra_length + comment_length;
        // The three variable lengths are checked together, so the name and extra slices below lie
        // within the directory.
        if (!d.has(at + kZipCentralRecordBytes, variable)) return fail(error, kDamaged);

        const ByteView extra(d.sub(at + kZipCentralRecordBytes + name_length, extra_length));
        for (std::uint64_t x = 0; extra.has(x, 4);) {
            const std::uint16_t id = extra.u16(x);
            const std::uint64_t length = extra.u16(x + 2);
            // A field that claims more than is left ends the walk, but the entry keeps what was
            // read so far.
            if (!extra.has(x + 4, length)) break;
            if (id == 0x0001) {
                std::uint64_t item = x + 4;
                const std::uint64_t item_end = x + 4 + length;
                // The ZIP64 field holds 8-byte values only for those fields that are saturated,
                // packed without gaps. If just the local offset is 0xFFFFFFFF, its value is the
                // first one, because the two calls before it consume nothing. The order of the
                // three calls must therefore stay size, compressed size, offset.
                auto take = [&](std::uint64_t& value) {
                    if (value == 0xFFFFFFFF && item_end - item >= 8) {
                        value = extra.u64(item);
                        item += 8;
                    }
                };
                take(e.size);
                take(e.compressed_size);
                take(e.local_offset);
            }
            x += 4 + length;
        }
        // For these hosts the upper half of the attributes is a Unix mode, whose top four bits
        // give the file type: 0xA1FF0000 shifted by 28 is 0xA, a symbolic link.
        e.is_symlink = (host == 3 || host == 19) && (attributes >> 28) == 0xA;
        const auto name = d.sub(at + kZipCentralRecordBytes, name_length);
        e.name = normalize_zip_name(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
        // Judged on the normalised name, so a directory stored as "dir\" is recognised too.
        e.is_directory = !e.name.empty() && e.name.back() == '/';
        if (e.local_offset > size) return fail(error, kDamaged);
        entries_.push_back(std::move(e));
        at += kZipCentralRecordBytes + variable;
    }
    return true;
}

// Streams one entry to the sink in chunks. The checksum is known only at the end, so the sink has
// already received bytes when a late error returns false, and the caller must then discard them. A
// sink that returns false stops the read, and a standard exception it throws is turned into an
// error as well.
bool ZipArchive::read(const Entry& entry, const Sink& sink, std::string* error) const {
    if (entry.flags & 1) return fail(error, "the archive is password-protected");
    if (entry.method != 0 && entry.method != 8)
        return fail(error, entry.name + ": compressed with a method other than Deflate (save the .zip with standard compression)");
    const std::string damaged = entry.name + ": the archive is damaged";
    const std::string stopped = entry.name + ": stopped";
    try {
        std::uint8_t header[kZipLocalHeaderBytes];
        file_->read_at(entry.local_offset, header, sizeof header);
        const ByteView h(header, sizeof header);
        if (!signature(h, 0, 0x03, 0x04)) return fail(error, damaged);
        // The name and extra lengths are taken from the local header, because they may differ from
        // the directory's and they decide where the data starts.
        const std::uint64_t start = entry.local_offset + kZipLocalHeaderBytes + h.u16(26) + h.u16(28);
        const std::uint64_t file_size = file_->size();
        if (start > file_size || file_size - start < entry.compressed_size) return fail(error, damaged);
        // A stored entry is a plain copy, so its two sizes must agree; the copy loop can then
        // count by the compressed size alone.
        if (entry.method == 0 && entry.compressed_size != entry.size) return fail(error, damaged);

        // Buffers no larger than the entry needs: small files cost no big allocations. The
        // output holds one byte more than is left, so a stream that runs long shows.
        std::vector<std::uint8_t> input(static_cast<std::size_t>(std::min<std::uint64_t>(kZipChunkBytes, std::max<std::uint64_t>(entry.compressed_size, 1))));
        uLong crc = crc32(0L, Z_NULL, 0);
        std::uint64_t offset = start;
        std::uint64_t remaining = entry.compressed_size;
        std::uint64_t delivered = 0;

        if (entry.method == 0) {
            while (remaining > 0) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, input.size()));
                file_->read_at(offset, input.data(), n);
                offset += n;
                remaining -= n;
                crc = crc32_z(crc, input.data(), n);
                if (!sink(input.data(), n)) return fail(error, stopped);
                delivered += n;
            }
        } else {
            std::vector<std::uint8_t> output(static_cast<std::size_t>(std::min<std::uint64_t>(kZipChunkBytes, entry.size + 1)));
            Inflater inflater;
            z_stream& z = inflater.stream;
            // Negative window bits select raw Deflate without a zlib header or trailer, which is
            // how .zip entries are stored.
            if (inflateInit2(&z, -15) != Z_OK) return fail(error, "out of memory");
            inflater.started = true;
            for (;;) {
                // Refills only once zlib has used up the previous chunk, since next_in still
                // points into the same buffer until then.
                if (z.avail_in == 0 && remaining > 0) {
                    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, input.size()));
                    file_->read_at(offset, input.data(), n);
                    offset += n;
                    remaining -= n;
                    z.next_in = input.data();
                    z.avail_in = static_cast<uInt>(n);
                }
                // With every compressed byte taken, zlib may still hold output in its window:
                // it keeps being asked until the stream ends; a call that moves nothing means
                // the stream ended early.
                const uInt had_in = z.avail_in;
                z.next_out = output.data();
                z.avail_out = static_cast<uInt>(output.size());
                const int result = inflate(&z, Z_NO_FLUSH);
                // Running out of input is not an error in itself; the progress test below decides
                // whether the stream can still continue.
                if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && z.avail_in == 0))
                    return fail(error, damaged);
                const std::size_t produced = output.size() - z.avail_out;
                if (result != Z_STREAM_END && produced == 0 && z.avail_in == had_in)
                    return fail(error, damaged);
                // Runs before the sink, so no more than entry.size bytes are ever delivered, which
                // also keeps this subtraction from wrapping. For a 10-byte entry the buffer holds
                // 11, and an eleventh byte fails here.
                if (produced > entry.size - delivered) return fail(error, damaged);
                if (produced > 0) {
                    crc = crc32_z(crc, output.data(), produced);
                    if (!sink(output.data(), produced)) return fail(error, stopped);
                    delivered += produced;
                }
                if (result == Z_STREAM_END) break;
            }
        }
        // Catches a stream that ended cleanly but short, as well as one of the right length with
        // wrong contents.
        if (delivered != entry.size || static_cast<std::uint32_t>(crc) != entry.crc32) return fail(error, damaged);
        return true;
    } catch (const std::exception& e) {
        return fail(error, entry.name + ": " + e.what());
    }
}

// Compares the byte ranges that the entries and the directory occupy in the file, without
// unpacking anything. Two entries that share one local header count as overlapping.
bool ZipArchive::entries_apart(std::string* error) const {
    // [start, end) of each entry's local header, name, extra and stored bytes, and of the
    // directory. A header that cannot be read counts as its fixed part with the stored bytes.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    ranges.reserve(entries_.size() + 1);
    // An empty directory occupies no bytes and gets no range.
    if (directory_size_ > 0) ranges.emplace_back(directory_offset_, directory_offset_ + directory_size_);
    const std::uint64_t file_size = file_->size();
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Saturates instead of wrapping, so a huge compressed size gives a range reaching to the
    // maximum and not a small one that would seem to fit.
    auto add = [&](std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; };
    for (const Entry& entry : entries_) {
        std::uint64_t header = kZipLocalHeaderBytes;
        if (entry.local_offset <= file_size && file_size - entry.local_offset >= kZipLocalHeaderBytes) {
            std::uint8_t bytes[kZipLocalHeaderBytes];
            try {
                file_->read_at(entry.local_offset, bytes, sizeof bytes);
                const ByteView h(bytes, sizeof bytes);
                if (signature(h, 0, 0x03, 0x04)) header += std::uint64_t{h.u16(26)} + h.u16(28);
            } catch (const std::exception&) {
            }
        }
        ranges.emplace_back(entry.local_offset, add(add(entry.local_offset, header), entry.compressed_size));
    }
    // Once sorted by start, comparing neighbours is enough: if each range begins at or after the
    // end of the one before, no two can meet. Ends are exclusive, so [0, 100) followed by [100,
    // 150) passes, while a start of 99 fails.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second)
            return fail(error, "files of the archive overlap each other or its directory (a damaged or hostile .zip file)");
    return true;
}

std::optional<std::vector<std::uint8_t>> ZipArchive::read_all(const Entry& entry, std::uint64_t limit,
                                                              std::string* error) const {
    // The declared size is checked before memory is reserved for it, and read delivers no more
    // than that size, so the limit holds for the result too.
    if (entry.size > limit) {
        fail(error, entry.name + " is too large");
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(entry.size));
    const bool ok = read(entry, [&](const std::uint8_t* data, std::size_t count) {
        bytes.insert(bytes.end(), data, data + count);
        return true;
    }, error);
    // Bytes gathered before a failure are dropped; the caller gets the complete, checksum-tested
    // entry or nothing.
    if (!ok) return std::nullopt;
    return bytes;
}

} // namespace torv
