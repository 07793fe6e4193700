#pragma once

// A CHD disc image ("MComprHD") as a Reader that presents only the disc's 2048-byte data
// sectors from sector 0 on, exactly as a plain .iso would. libchdr does the decompression
// through core-file callbacks over the owned host file, except for hunks of a version 5 map
// that are deflated (the zlib codec, inflated here with libdeflate) or stored as they are:
// those are read here and checked against the map's CRC, and one that fails there goes to
// libchdr, which reports the error. A hunk that copies an earlier one takes the bytes of the
// last hunk copied when it is the same. Accepted: DVD-style 2048-byte
// units, or CD-style 2448-byte frames whose first track is a data track (stored pregap
// frames are skipped; later tracks are never presented).
//
// read_at may be called from several threads at once: every piece of every read (one
// hunk or one sector) runs under one turn of a ticket lock, so callers are served in the
// order they asked and long reads interleave piece by piece. open and the destructor run
// while no other thread uses the image.
//
// Once reads move from hunk to hunk in order, worker threads, each with its own libchdr
// handle over the same file, decode the next hunks ahead (queued in batches of half the
// window, so the workers run side by side); a hunk enters the cache only when a
// read asks for it, as if the reader had decoded it. A hunk a worker could not decode is
// decoded again by the reader, which reports its error. The destructor stops and joins the
// workers.

#include "engine/base/file.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

struct _chd_file;

namespace torv {

// The CRC-16 a version 5 map keeps for each hunk's decoded bytes (polynomial 0x1021, first
// value 0xFFFF, bits taken from the top).
std::uint16_t chd_crc16(std::span<const std::uint8_t> bytes);

class ChdImage final : public Reader {
public:
    static constexpr std::uint32_t kDvdUnitBytes = 2048;
    static constexpr std::uint32_t kCdFrameBytes = 2448; // 2352 of sector and 96 of subcode
    static constexpr std::uint32_t kCacheSlots = 32;
    // Larger hunks are refused before the cache is allocated.
    static constexpr std::uint32_t kMaxHunkBytes = 1024 * 1024;
    static constexpr std::uint64_t kCallbackPieceBytes = 65536;
    static constexpr std::uint32_t kReadAheadWorkers = 4;
    // Hunks decoded ahead, refilled by half a window at a time: deep enough that the workers
    // keep a backlog and seldom sleep, at most kReadAheadBytes of hunks unless that is fewer
    // than kReadAheadMinHunks.
    static constexpr std::uint32_t kReadAheadHunks = 32 * kReadAheadWorkers;
    static constexpr std::uint32_t kReadAheadMinHunks = 2 * kReadAheadWorkers;
    static constexpr std::uint64_t kReadAheadBytes = 4 * 1024 * 1024;

    struct Slot {
        std::int64_t hunk = -1;  // -1 while empty
        std::uint64_t stamp = 0; // clock value of the last use; 0 while never used
    };

    // A ticket lock: callers take the turn strictly in the order they asked for it.
    class TurnLock {
    public:
        void lock();
        void unlock();
        // Callers asleep waiting for their turn.
        std::uint32_t waiting();

    private:
        std::mutex mutex_;
        std::condition_variable wake_;
        std::uint64_t next_ = 0;
        std::uint64_t serving_ = 0;
        std::uint32_t waiters_ = 0;
    };

    // True when the reader holds at least 8 bytes and begins with "MComprHD".
    static bool is_chd(Reader& reader);
    // How long the file must be for what its header names: a version 5 compressed map ends the
    // file as chdman writes it, so the end of that map. `exact` when the map's own header lies
    // in the file (its length known), else `bytes` is the end of that header, a lower bound.
    // Zero bytes for other headers (older versions, uncompressed maps), which cannot tell.
    struct Extent {
        std::uint64_t bytes = 0;
        bool exact = false;
    };
    static Extent file_extent(Reader& file);
    // The opened image over the file, which it owns from now on (consumed also on
    // failure). Throws FormatError.
    static std::unique_ptr<ChdImage> open(std::unique_ptr<File> file);

    // Not usable until open has run over it; use open.
    explicit ChdImage(std::unique_ptr<File> file);
    ~ChdImage() override;
    ChdImage(const ChdImage&) = delete;
    ChdImage& operator=(const ChdImage&) = delete;

    std::uint64_t size() const override { return data_size_; }
    const std::string& path() const override { return file_->path(); }
    using Reader::read_at;
    void read_at(std::uint64_t offset, void* buffer, std::size_t count) override;

    std::uint32_t unit_bytes() const { return unit_bytes_; }
    std::uint32_t hunk_bytes() const { return hunk_bytes_; }
    // The hunk cache, for inspection while no read runs.
    const std::vector<Slot>& slots() const { return slots_; }
    // Whether a worker has finished (or failed) decoding hunk n and no read has taken it yet.
    bool read_ahead_finished(std::uint32_t n) const;
    // How many hunks are handed to the workers (queued, being decoded or waiting to be taken).
    std::size_t read_ahead_pending() const;
    // How many hunks a sequential read keeps ahead, for this image's hunk size.
    std::uint32_t read_ahead_window() const;

    // What libchdr reads through: the host file and the position its callbacks move.
    struct Cursor {
        File* file = nullptr;
        std::uint64_t position = 0;
    };

private:
    struct ReadAhead;
    struct HunkDecoder;

    void read_cd_layout();
    const std::uint8_t* hunk(std::uint32_t n);
    // Gives `into` hunk n's bytes (trading buffers) when a worker decoded it; false when the
    // reader must decode it.
    bool take_read_ahead(std::uint32_t n, std::vector<std::uint8_t>& into);
    // Notes that hunk n was asked for and, on sequential reads, queues the hunks after it.
    void plan_read_ahead(std::uint32_t n);

    std::unique_ptr<File> file_;
    Cursor cursor_;
    _chd_file* chd_ = nullptr;
    std::unique_ptr<HunkDecoder> decoder_;
    std::uint64_t data_size_ = 0;
    std::uint64_t logical_bytes_ = 0;
    std::uint32_t hunk_bytes_ = 0;
    std::uint32_t unit_bytes_ = 0;
    std::uint32_t first_frame_ = 0;  // CD: stored pregap frames skipped before sector 0
    std::uint32_t frame_offset_ = 0; // CD: where the 2048 user bytes start in a frame
    std::vector<Slot> slots_;
    std::vector<std::vector<std::uint8_t>> cache_; // slot i's hunk_bytes_ bytes
    std::uint64_t clock_ = 0;
    TurnLock turns_;
    std::uint32_t total_hunks_ = 0;
    std::int64_t last_hunk_ = -1;
    std::uint32_t sequential_steps_ = 0;
    std::unique_ptr<ReadAhead> read_ahead_;
};

} // namespace torv
