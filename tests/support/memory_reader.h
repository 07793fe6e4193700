#pragma once

// Readers for tests: bytes held in memory, and a wrapper that can hold one read back until
// the test lets it go (to show what a reader does while another thread waits inside it).

#include "engine/base/file.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

namespace kelv::test {

class MemoryReader final : public torv::Reader {
public:
    explicit MemoryReader(std::string bytes, std::string name = "memory") : bytes_(std::move(bytes)), name_(std::move(name)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    const std::string& path() const override { return name_; }
    using Reader::read_at;
    void read_at(std::uint64_t offset, void* buffer, std::size_t count) override {
        if (offset > bytes_.size() || count > bytes_.size() - offset) throw torv::FormatError("read past end of " + name_);
        reads.fetch_add(1);
        if (count) std::memcpy(buffer, bytes_.data() + offset, count);
    }
    std::atomic<std::uint64_t> reads{0};

private:
    std::string bytes_;
    std::string name_;
};

// Passes reads on; a read that starts at `hold_offset` waits until release() is called.
class GatedReader final : public torv::Reader {
public:
    GatedReader(torv::Reader& inner, std::uint64_t hold_offset) : inner_(inner), hold_offset_(hold_offset) {}
    std::uint64_t size() const override { return inner_.size(); }
    const std::string& path() const override { return inner_.path(); }
    using Reader::read_at;
    void read_at(std::uint64_t offset, void* buffer, std::size_t count) override {
        if (offset == hold_offset_) {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        }
        inner_.read_at(offset, buffer, count);
    }
    void wait_until_held() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    torv::Reader& inner_;
    std::uint64_t hold_offset_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

} // namespace kelv::test
