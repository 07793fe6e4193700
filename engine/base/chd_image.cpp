#include "engine/base/chd_image.h"

#include "engine/base/error.h"

#include <libchdr/chd.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace torv {
namespace {

using Cursor = ChdImage::Cursor;

std::uint64_t core_size(void* user) { return static_cast<Cursor*>(user)->file->size(); }

std::size_t core_read(void* buffer, std::size_t item, std::size_t count, void* user) {
    auto* cursor = static_cast<Cursor*>(user);
    if (item == 0 || count == 0) return 0;
    if (count > std::numeric_limits<std::uint64_t>::max() / item) return 0;
    const std::uint64_t file_size = cursor->file->size();
    if (cursor->position >= file_size) return 0;
    const std::uint64_t total = std::min<std::uint64_t>(file_size - cursor->position, std::uint64_t{item} * count);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t done = 0;
    // A failing host read must not unwind through libchdr's C code: it sees a short read.
    try {
        while (done < total) {
            auto piece = static_cast<std::size_t>(std::min(total - done, ChdImage::kCallbackPieceBytes));
            cursor->file->read_at(cursor->position, out + done, piece);
            cursor->position += piece;
            done += piece;
        }
    } catch (...) {
    }
    return static_cast<std::size_t>(done / item);
}

int core_close(void*) { return 0; }

int core_seek(void* user, std::int64_t offset, int whence) {
    auto* cursor = static_cast<Cursor*>(user);
    std::uint64_t base;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = cursor->position; break;
    case SEEK_END: base = cursor->file->size(); break;
    default: return -1;
    }
    if (offset < 0) {
        // Magnitude without negating INT64_MIN.
        std::uint64_t back = static_cast<std::uint64_t>(-(offset + 1)) + 1;
        if (back > base) return -1;
        cursor->position = base - back;
    } else {
        auto forward = static_cast<std::uint64_t>(offset);
        if (forward > std::numeric_limits<std::uint64_t>::max() - base) return -1;
        cursor->position = base + forward;
    }
    return 0;
}

const core_file_callbacks kCallbacks = {core_size, core_read, core_close, core_seek};

struct DataTrack {
    std::string_view type;
    std::uint32_t offset; // of the 2048 user bytes inside a stored frame
};

constexpr DataTrack kDataTracks[] = {
    {"MODE1", 0},      {"MODE1/2048", 0},     {"MODE2_FORM1", 0},    {"MODE2/2048", 0},
    {"MODE2", 8},      {"MODE2/2336", 8},     {"MODE2_FORM_MIX", 8}, {"MODE1_RAW", 16},
    {"MODE1/2352", 16}, {"MODE2_RAW", 24},    {"MODE2/2352", 24},    {"CDI/2352", 24},
};

std::uint64_t big_endian(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

constexpr std::uint64_t kV5HeaderBytes = 124;
constexpr std::uint64_t kMapHeaderBytes = 16;

// Where a version 5 header with a compressor puts its compressed hunk map; nothing for any
// other header.
std::optional<std::uint64_t> compressed_map_offset(Reader& file) {
    if (file.size() < kV5HeaderBytes) return std::nullopt;
    std::uint8_t header[kV5HeaderBytes];
    file.read_at(0, header, kV5HeaderBytes);
    const bool compressed_v5 = std::memcmp(header, "MComprHD", 8) == 0 && big_endian(header + 12, 4) == 5 && big_endian(header + 16, 4) != 0;
    if (!compressed_v5) return std::nullopt;
    return big_endian(header + 40, 8);
}

// libchdr reads a version 5 compressed hunk map with bit fields as wide as the map header
// says, and shifts a 32-bit buffer by that width: 32 or more is undefined there. Real maps
// use far fewer bits (a hunk's length, a hunk number, a unit offset). Headers it cannot
// read are left for libchdr to refuse.
bool map_bit_counts_ok(File& file) {
    const std::optional<std::uint64_t> map_offset = compressed_map_offset(file);
    if (!map_offset || *map_offset > file.size() || file.size() - *map_offset < kMapHeaderBytes) return true;
    std::uint8_t map[kMapHeaderBytes];
    file.read_at(*map_offset, map, kMapHeaderBytes);
    return map[12] < 32 && map[13] < 32 && map[14] < 32; // length, self and parent bits
}

std::string chd_text(chd_error error) {
    const char* text = chd_error_string(error);
    return text ? text : "unknown error";
}

// kCrcTables[k][b]: the register after byte b and then k zero bytes, from a zero register.
constexpr std::size_t kCrcSlices = 8;
constexpr auto kCrcTables = [] {
    std::array<std::array<std::uint16_t, 256>, kCrcSlices> tables{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned crc = b << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        tables[0][b] = static_cast<std::uint16_t>(crc);
    }
    for (std::size_t k = 1; k < kCrcSlices; ++k)
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned prev = tables[k - 1][b];
            tables[k][b] = static_cast<std::uint16_t>((prev << 8) ^ tables[0][prev >> 8]);
        }
    return tables;
}();

} // namespace

std::uint16_t chd_crc16(std::span<const std::uint8_t> bytes) {
    const auto& t = kCrcTables;
    unsigned crc = 0xFFFF;
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    // Eight bytes a step: the register folds into the first two, each byte looked up by how
    // many bytes follow it in the step.
    for (; left >= kCrcSlices; left -= kCrcSlices, p += kCrcSlices)
        crc = t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    for (; left > 0; --left, ++p) crc = ((crc << 8) ^ t[0][(crc >> 8) ^ *p]) & 0xFFFF;
    return static_cast<std::uint16_t>(crc);
}

// Reads hunks through one libchdr handle. Two kinds of hunk are read here: one the zlib codec
// stored as a raw deflate stream of the whole hunk (inflated with libdeflate, several times
// faster) and one stored as it is; each is accepted only when it fills the hunk exactly and
// matches the map's CRC, as libchdr checks. A hunk that copies an earlier one is that hunk's
// bytes, and the last hunk copied is kept: a disc's runs of zeros all copy one hunk. Anything
// else goes to libchdr, whose result (bytes or error) stands.
struct ChdImage::HunkDecoder {
    static constexpr std::size_t kMapEntryBytes = 12; // kind, length (3), offset (6), CRC (2)
    static constexpr std::uint8_t kCodecSlots = 4;    // kinds 0-3 name the header's codecs
    static constexpr std::uint8_t kStored = 4;
    static constexpr std::uint8_t kCopy = 5;          // the offset is the number of the hunk copied

    File* file;
    chd_file* chd;
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor(); // null: libchdr does it all
    std::vector<std::uint8_t> stored;
    std::int64_t copied = -1; // the hunk whose bytes `copy` holds, or -1
    std::vector<std::uint8_t> copy;

    HunkDecoder(File* f, chd_file* handle) : file(f), chd(handle) {}
    ~HunkDecoder() {
        if (inflater) libdeflate_free_decompressor(inflater);
    }
    HunkDecoder(const HunkDecoder&) = delete;
    HunkDecoder& operator=(const HunkDecoder&) = delete;

    chd_error read(std::uint32_t n, std::uint8_t* into) {
        const std::uint8_t* entry = map_entry(n);
        if (entry && entry[0] == kCopy && read_copy(n, entry, into)) return CHDERR_NONE;
        if (entry && read_here(entry, into)) return CHDERR_NONE;
        return chd_read(chd, n, into);
    }

    // Hunk n's map entry, when the map is one this reads.
    const std::uint8_t* map_entry(std::uint32_t n) const {
        const chd_header* header = chd_get_header(chd);
        if (!inflater || header->version != 5 || header->compression[0] == CHD_CODEC_NONE ||
            header->mapentrybytes != kMapEntryBytes || !header->rawmap || n >= header->hunkcount ||
            n >= header->totalhunks)
            return nullptr;
        return header->rawmap + std::size_t{n} * kMapEntryBytes;
    }

    // Copies name an earlier hunk, so a chain of them ends; only a copy of a copy goes to libchdr.
    bool read_copy(std::uint32_t n, const std::uint8_t* entry, std::uint8_t* into) {
        const std::uint64_t source = big_endian(entry + 4, 6);
        if (source >= n) return false;
        const std::size_t hunk_bytes = chd_get_header(chd)->hunkbytes;
        if (copied != static_cast<std::int64_t>(source)) {
            const std::uint8_t* source_entry = map_entry(static_cast<std::uint32_t>(source));
            if (!source_entry || source_entry[0] == kCopy) return false;
            copied = -1;
            copy.resize(hunk_bytes);
            if (!read_here(source_entry, copy.data()) &&
                chd_read(chd, static_cast<std::uint32_t>(source), copy.data()) != CHDERR_NONE)
                return false;
            copied = static_cast<std::int64_t>(source);
        }
        std::memcpy(into, copy.data(), hunk_bytes);
        return true;
    }

    bool read_here(const std::uint8_t* entry, std::uint8_t* into) {
        const chd_header* header = chd_get_header(chd);
        const std::uint8_t kind = entry[0];
        const std::uint64_t length = big_endian(entry + 1, 3);
        const std::uint64_t offset = big_endian(entry + 4, 6);
        const auto crc = static_cast<std::uint16_t>(big_endian(entry + 10, 2));
        const std::uint32_t hunk_bytes = header->hunkbytes;
        const bool deflated = kind < kCodecSlots && header->compression[kind] == CHD_CODEC_ZLIB;
        if (!deflated && kind != kStored) return false;
        if (kind == kStored && length != hunk_bytes) return false;
        const std::uint64_t file_size = file->size();
        if (length == 0 || length > hunk_bytes || offset > file_size || length > file_size - offset) return false;
        std::uint8_t* read_into = into;
        if (deflated) {
            stored.resize(static_cast<std::size_t>(length));
            read_into = stored.data();
        }
        try {
            file->read_at(offset, read_into, static_cast<std::size_t>(length));
        } catch (...) {
            return false;
        }
        // A null output count asks for exactly a whole hunk.
        if (deflated && libdeflate_deflate_decompress(inflater, stored.data(), stored.size(), into, hunk_bytes,
                                                      nullptr) != LIBDEFLATE_SUCCESS)
            return false;
        return chd_crc16({into, hunk_bytes}) == crc;
    }
};

void ChdImage::TurnLock::lock() {
    std::unique_lock<std::mutex> hold(mutex_);
    std::uint64_t ticket = next_++;
    if (ticket != serving_) {
        ++waiters_;
        wake_.wait(hold, [&] { return serving_ == ticket; });
        --waiters_;
    }
}

void ChdImage::TurnLock::unlock() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++serving_;
    if (waiters_ != 0) wake_.notify_all();
}

std::uint32_t ChdImage::TurnLock::waiting() {
    std::lock_guard<std::mutex> hold(mutex_);
    return waiters_;
}

ChdImage::Extent ChdImage::file_extent(Reader& file) {
    Extent extent;
    const std::optional<std::uint64_t> map_offset = compressed_map_offset(file);
    constexpr std::uint64_t kFurthest = std::numeric_limits<std::uint64_t>::max() - kMapHeaderBytes - 0xFFFFFFFFu;
    if (!map_offset || *map_offset < kV5HeaderBytes || *map_offset > kFurthest) return extent;
    extent.bytes = *map_offset + kMapHeaderBytes;
    if (extent.bytes > file.size()) return extent;
    std::uint8_t map[4];
    file.read_at(*map_offset, map, sizeof map);
    extent.bytes += big_endian(map, 4); // the compressed map's length
    extent.exact = true;
    return extent;
}

bool ChdImage::is_chd(Reader& reader) {
    if (reader.size() < 8) return false;
    std::uint8_t magic[8];
    reader.read_at(0, magic, sizeof magic);
    return std::memcmp(magic, "MComprHD", 8) == 0;
}

// Hunks decoded ahead of the reader. Entries, their states, the queue and the stop mark belong
// to the mutex; an entry's bytes belong to the worker while it is busy and to the reader
// otherwise. Hunk h has entry h % entries.size(), one more entry than the window holds, so the
// reader's hunk and the whole window each have their own. The reader queues hunks in batches
// and wakes only idle workers: busy ones go from one hunk to the next by themselves.
struct ChdImage::ReadAhead {
    enum class State { free, queued, busy, done, failed };
    struct Entry {
        std::int64_t hunk = -1;
        State state = State::free;
        std::vector<std::uint8_t> bytes;
    };
    struct Worker {
        Cursor cursor;
        std::thread thread;
    };

    std::mutex mutex;
    std::condition_variable work;     // workers wait for a queued entry
    std::condition_variable finished; // the reader waits for the busy entry it asked for
    std::vector<Entry> entries;
    std::deque<std::int64_t> queue;   // hunks queued, in the order they were
    std::vector<std::unique_ptr<Worker>> workers;
    std::uint32_t window;
    std::int64_t at = -1;             // the hunk the reader last asked for
    std::int64_t next = -1;           // the hunk the next batch starts at
    std::int64_t awaited = -1;        // the hunk the reader waits for, or -1
    std::uint32_t idle = 0;           // workers waiting for work
    bool stop = false;

    ReadAhead(File* file, std::uint32_t hunk_bytes, std::uint32_t hunks_ahead)
        : entries(std::size_t{hunks_ahead} + 1), window(hunks_ahead) {
        for (Entry& entry : entries) entry.bytes.resize(hunk_bytes);
        for (std::uint32_t i = 0; i < kReadAheadWorkers; ++i) {
            auto worker = std::make_unique<Worker>();
            worker->cursor.file = file;
            try {
                worker->thread = std::thread([this, w = worker.get()] { run(*w); });
            } catch (const std::system_error&) {
                break; // fewer workers; the reader decodes what none takes
            }
            workers.push_back(std::move(worker));
        }
    }

    ~ReadAhead() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            stop = true;
        }
        work.notify_all();
        for (auto& worker : workers) worker->thread.join();
    }

    Entry& entry_of(std::int64_t hunk) { return entries[static_cast<std::size_t>(hunk) % entries.size()]; }

    Entry* find(std::int64_t hunk) {
        Entry& entry = entry_of(hunk);
        return entry.state != State::free && entry.hunk == hunk ? &entry : nullptr;
    }

    bool inside(std::int64_t hunk) const { return hunk > at && hunk <= at + window; }

    // The first queued entry still inside the window; those the reader has passed are dropped.
    Entry* take_queued() {
        while (!queue.empty()) {
            const std::int64_t hunk = queue.front();
            queue.pop_front();
            Entry* entry = find(hunk);
            if (!entry || entry->state != State::queued) continue;
            if (inside(hunk)) return entry;
            entry->state = State::free;
            entry->hunk = -1;
        }
        return nullptr;
    }

    // A worker opens its own handle (so the reader never waits for that) and decodes queued
    // hunks, in order, until stopped. Without a handle it leaves the queue to the others and
    // to the reader.
    void run(Worker& worker) {
        chd_file* chd = nullptr;
        if (chd_open_core_file_callbacks(&kCallbacks, &worker.cursor, CHD_OPEN_READ, nullptr, &chd) != CHDERR_NONE) return;
        std::optional<HunkDecoder> decoder;
        try {
            decoder.emplace(worker.cursor.file, chd);
        } catch (const std::bad_alloc&) {
            chd_close(chd);
            return;
        }
        std::unique_lock<std::mutex> hold(mutex);
        while (!stop) {
            Entry* entry = take_queued();
            if (!entry) {
                ++idle;
                work.wait(hold, [&] { return stop || !queue.empty(); });
                --idle;
                continue;
            }
            entry->state = State::busy;
            const std::int64_t n = entry->hunk;
            std::uint8_t* bytes = entry->bytes.data();
            hold.unlock();
            const chd_error error = decoder->read(static_cast<std::uint32_t>(n), bytes);
            hold.lock();
            entry->state = error == CHDERR_NONE ? State::done : State::failed;
            if (awaited == n) finished.notify_one();
        }
        hold.unlock();
        decoder.reset();
        chd_close(chd);
    }
};

ChdImage::ChdImage(std::unique_ptr<File> file) : file_(std::move(file)) { cursor_.file = file_.get(); }

ChdImage::~ChdImage() {
    read_ahead_.reset();
    decoder_.reset();
    if (chd_) chd_close(chd_);
}

std::unique_ptr<ChdImage> ChdImage::open(std::unique_ptr<File> file) {
    if (!file) throw FormatError("Could not open CHD: no source file");
    // On the heap and never moved: libchdr keeps the cursor's address until chd_close.
    std::unique_ptr<ChdImage> image(new ChdImage(std::move(file)));
    const std::string& path = image->path();
    if (!map_bit_counts_ok(*image->file_)) throw FormatError("Invalid CHD hunk layout: " + path);

    chd_error error = chd_open_core_file_callbacks(&kCallbacks, &image->cursor_, CHD_OPEN_READ, nullptr, &image->chd_);
    if (error != CHDERR_NONE) {
        image->chd_ = nullptr;
        throw FormatError("Could not open CHD " + path + ": " + chd_text(error));
    }
    image->decoder_ = std::make_unique<HunkDecoder>(image->file_.get(), image->chd_);

    const chd_header* header = chd_get_header(image->chd_);
    image->hunk_bytes_ = header->hunkbytes;
    image->logical_bytes_ = header->logicalbytes;
    image->unit_bytes_ = header->unitbytes;
    const std::uint32_t total_hunks = header->totalhunks;

    if (image->unit_bytes_ != kDvdUnitBytes && image->unit_bytes_ != kCdFrameBytes)
        throw FormatError("This CHD is not a CD or DVD image (unit size " + std::to_string(image->unit_bytes_) +
                          "): " + path);
    const std::uint64_t hunk_bytes = image->hunk_bytes_;
    const std::uint64_t logical = image->logical_bytes_;
    bool layout_ok = logical != 0 && hunk_bytes != 0 && hunk_bytes <= kMaxHunkBytes &&
                     hunk_bytes % image->unit_bytes_ == 0 &&
                     total_hunks >= logical / hunk_bytes + (logical % hunk_bytes != 0);
    if (!layout_ok) throw FormatError("Invalid CHD hunk layout: " + path);

    if (image->unit_bytes_ == kDvdUnitBytes)
        image->data_size_ = logical;
    else
        image->read_cd_layout();

    image->total_hunks_ = total_hunks;
    const std::uint32_t slot_count = std::min(total_hunks, kCacheSlots);
    image->slots_.assign(slot_count, Slot{});
    image->cache_.assign(slot_count, std::vector<std::uint8_t>(image->hunk_bytes_));
    return image;
}

void ChdImage::read_cd_layout() {
    char text[256] = {};
    std::uint32_t length = 0;
    bool v2 = true;
    chd_error error =
        chd_get_metadata(chd_, CDROM_TRACK_METADATA2_TAG, 0, text, sizeof text - 1, &length, nullptr, nullptr);
    if (error != CHDERR_NONE) {
        v2 = false;
        std::memset(text, 0, sizeof text);
        error = chd_get_metadata(chd_, CDROM_TRACK_METADATA_TAG, 0, text, sizeof text - 1, &length, nullptr, nullptr);
    }
    if (error != CHDERR_NONE) throw FormatError("This CHD has no CD track list: " + path());
    text[std::min<std::uint32_t>(length, sizeof text - 1)] = '\0';

    int track = 0, frames = 0, pregap = 0;
    char type[32] = {}, subtype[32] = {}, pregap_type[32] = {};
    int fields = v2 ? std::sscanf(text, "TRACK:%d TYPE:%31s SUBTYPE:%31s FRAMES:%d PREGAP:%d PGTYPE:%31s", &track,
                                  type, subtype, &frames, &pregap, pregap_type)
                    : std::sscanf(text, "TRACK:%d TYPE:%31s SUBTYPE:%31s FRAMES:%d", &track, type, subtype, &frames);
    const std::string invalid = "Invalid CD track list in CHD " + path();
    if (fields < 4 || track != 1 || frames < 1) throw FormatError(invalid);

    const DataTrack* data_track = nullptr;
    for (const DataTrack& candidate : kDataTracks)
        if (candidate.type == type) data_track = &candidate;
    if (!data_track)
        throw FormatError("This CHD's first track is not a data track (" + std::string(type) + "): " + path());

    std::uint64_t data_frames = static_cast<std::uint32_t>(frames);
    first_frame_ = 0;
    // A pregap type beginning with 'V' means the pregap frames are stored in the image.
    if (fields == 6 && pregap_type[0] == 'V' && pregap >= 1) {
        if (pregap >= frames) throw FormatError(invalid);
        data_frames = static_cast<std::uint64_t>(frames - pregap);
        first_frame_ = static_cast<std::uint32_t>(pregap);
    }
    if ((first_frame_ + data_frames) * kCdFrameBytes > logical_bytes_) throw FormatError(invalid);
    frame_offset_ = data_track->offset;
    data_size_ = data_frames * kDvdUnitBytes;
}

const std::uint8_t* ChdImage::hunk(std::uint32_t n) {
    Slot* victim = &slots_.front();
    for (Slot& slot : slots_) {
        if (slot.hunk == n) {
            slot.stamp = ++clock_;
            return cache_[static_cast<std::size_t>(&slot - slots_.data())].data();
        }
        if (slot.stamp < victim->stamp) victim = &slot;
    }
    std::vector<std::uint8_t>& bytes = cache_[static_cast<std::size_t>(victim - slots_.data())];
    victim->hunk = -1;
    plan_read_ahead(n);
    if (!take_read_ahead(n, bytes)) {
        chd_error error = decoder_->read(n, bytes.data());
        if (error != CHDERR_NONE) throw FormatError("Could not read CHD " + path() + ": " + chd_text(error));
    }
    victim->hunk = n;
    victim->stamp = ++clock_;
    return bytes.data();
}

bool ChdImage::take_read_ahead(std::uint32_t n, std::vector<std::uint8_t>& into) {
    if (!read_ahead_) return false;
    std::unique_lock<std::mutex> hold(read_ahead_->mutex);
    ReadAhead::Entry* entry = read_ahead_->find(n);
    if (!entry) return false;
    // One not yet started is decoded here at once rather than waited for.
    if (entry->state == ReadAhead::State::busy) {
        read_ahead_->awaited = n;
        read_ahead_->finished.wait(hold, [&] { return entry->state != ReadAhead::State::busy; });
        read_ahead_->awaited = -1;
    }
    // The decoded bytes become the cache slot's; the slot's old buffer takes the entry's place.
    const bool done = entry->state == ReadAhead::State::done;
    if (done) entry->bytes.swap(into);
    entry->state = ReadAhead::State::free;
    entry->hunk = -1;
    return done;
}

void ChdImage::plan_read_ahead(std::uint32_t n) {
    // Two steps to the next hunk in a row make a sequential read; anything else ends it.
    if (n == last_hunk_) return;
    sequential_steps_ = last_hunk_ >= 0 && n == last_hunk_ + 1 ? sequential_steps_ + 1 : 0;
    last_hunk_ = n;
    if (sequential_steps_ < 2) return;
    const std::uint32_t window = read_ahead_window();
    if (!read_ahead_) read_ahead_ = std::make_unique<ReadAhead>(file_.get(), hunk_bytes_, window);
    ReadAhead& ahead = *read_ahead_;
    const auto at = static_cast<std::int64_t>(n);
    const std::int64_t end = std::min<std::int64_t>(at + 1 + window, total_hunks_);
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(ahead.mutex);
        ahead.at = at;
        // Queued hunks the reader has passed (it decoded them itself) leave the queue's front.
        while (!ahead.queue.empty()) {
            const ReadAhead::Entry* entry = ahead.find(ahead.queue.front());
            if (entry && entry->state == ReadAhead::State::queued && ahead.inside(entry->hunk)) break;
            ahead.queue.pop_front();
        }
        // A batch once half the window is used up, or at once when the read left the queue.
        if (ahead.next <= at || ahead.next > end) ahead.next = at + 1;
        if (ahead.next - at - 1 <= window / 2 || ahead.next == at + 1) {
            for (; ahead.next < end; ++ahead.next) {
                const std::int64_t hunk = ahead.next;
                ReadAhead::Entry& entry = ahead.entry_of(hunk);
                if (entry.hunk == hunk && entry.state != ReadAhead::State::free) continue;
                // A worker still on a hunk the reader left behind: this one waits for the next batch.
                if (entry.state == ReadAhead::State::busy) break;
                entry.state = ReadAhead::State::free;
                entry.hunk = -1;
                if (std::any_of(slots_.begin(), slots_.end(), [&](const Slot& slot) { return slot.hunk == hunk; })) continue;
                entry.hunk = hunk;
                entry.state = ReadAhead::State::queued;
                ahead.queue.push_back(hunk);
                wake = ahead.idle != 0;
            }
        }
    }
    // Busy workers go on to the new entries by themselves.
    if (wake) ahead.work.notify_all();
}

std::uint32_t ChdImage::read_ahead_window() const {
    const auto fit = static_cast<std::uint32_t>(kReadAheadBytes / std::max<std::uint32_t>(hunk_bytes_, 1));
    return std::clamp(fit, kReadAheadMinHunks, kReadAheadHunks);
}

bool ChdImage::read_ahead_finished(std::uint32_t n) const {
    if (!read_ahead_) return false;
    std::lock_guard<std::mutex> hold(read_ahead_->mutex);
    const ReadAhead::Entry* entry = read_ahead_->find(n);
    return entry && (entry->state == ReadAhead::State::done || entry->state == ReadAhead::State::failed);
}

std::size_t ChdImage::read_ahead_pending() const {
    if (!read_ahead_) return 0;
    std::lock_guard<std::mutex> hold(read_ahead_->mutex);
    return static_cast<std::size_t>(std::count_if(read_ahead_->entries.begin(), read_ahead_->entries.end(),
                                                  [](const ReadAhead::Entry& e) { return e.state != ReadAhead::State::free; }));
}

void ChdImage::read_at(std::uint64_t offset, void* buffer, std::size_t count) {
    if (offset > data_size_ || count > data_size_ - offset) throw FormatError("read past end of CHD " + path());
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t remaining = count;
    while (remaining > 0) {
        std::uint64_t chd_byte;
        std::uint64_t room;
        if (unit_bytes_ == kDvdUnitBytes) {
            chd_byte = offset;
            room = hunk_bytes_ - offset % hunk_bytes_;
        } else {
            std::uint64_t sector = offset / kDvdUnitBytes;
            std::uint64_t within = offset % kDvdUnitBytes;
            chd_byte = (sector + first_frame_) * kCdFrameBytes + frame_offset_ + within;
            room = kDvdUnitBytes - within;
        }
        const auto piece = static_cast<std::size_t>(std::min(room, remaining));
        turns_.lock();
        try {
            // Copied while the turn is held: a later turn may refill the slot.
            const std::uint8_t* bytes = hunk(static_cast<std::uint32_t>(chd_byte / hunk_bytes_));
            std::memcpy(out, bytes + chd_byte % hunk_bytes_, piece);
        } catch (...) {
            turns_.unlock();
            throw;
        }
        turns_.unlock();
        offset += piece;
        out += piece;
        remaining -= piece;
    }
}

} // namespace torv
