// The third game's pad recorder over outside bytes. First a store of input bytes is read for
// many frames and sought, its header anywhere in or past the store; then input frames are
// written into a short span at an input header and capacity, closed and read back. Each span
// is its own heap block, so the sanitizers catch any access outside it. When the code fits
// the span, the reader gives the frames written up to the close (all but the last), each as
// the plain model below says the writer kept it: its byte 3 cleared and a word too far from
// the predicted reference clamped to the largest codable difference; then zero frames.

#include "engine/base/bytes.h"
#include "engine/third_game_exact/pad_recorder.h"
#include "fuzz/support/fuzz_input.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using torv::sim::exact::ControlRecorder;
using torv::sim::exact::RawPad;

struct Span {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size;
    explicit Span(std::size_t n) : bytes(new std::uint8_t[n == 0 ? 1 : n]()), size(n) {}
    std::span<std::uint8_t> all() { return {bytes.get(), size}; }
};

int word(const RawPad& f, std::size_t at) { return torv::ByteView(f).i16(at); }

// The frame the writer keeps for `frame` against `ref`, the reference after prediction.
RawPad kept(RawPad frame, const RawPad& ref) {
    frame[3] = 0;
    for (std::size_t at = 4; at < 16; at += 2) {
        const int d = word(frame, at) - word(ref, at);
        const int limit = torv::sim::exact::kPadLargestDifference;
        if (std::abs(d) > limit) torv::put_le16_at(frame, at, static_cast<std::uint16_t>(word(ref, at) + std::clamp(d, -limit, limit)));
    }
    return frame;
}

void read_store(kelv::fuzz::FieldInput& in) {
    const std::uint32_t header = in.un(2);
    const std::uint32_t seek = in.un(2);
    const bool keep = in.u8() & 1;
    const std::uint32_t reads = in.un(2) % 4096;
    const auto bytes = in.bytes(in.un(2));
    Span store(bytes.size());
    std::copy(bytes.begin(), bytes.end(), store.bytes.get());
    ControlRecorder r;
    r.bind(header, 0x1FFF8);
    r.rewind();
    for (std::uint32_t i = 0; i < reads; ++i) r.read(store.all());
    r.seek(store.all(), seek, keep);
    r.read(store.all());
}

void write_span(kelv::fuzz::FieldInput& in) {
    const std::size_t size = in.un(2) % 2048;
    const std::uint32_t header = in.u8() % 64;
    const std::uint32_t capacity = in.un(2);
    std::vector<RawPad> frames;
    while (in.more() && frames.size() < 1024) {
        RawPad f{};
        for (auto& b : f) b = in.u8();
        frames.push_back(f);
    }
    Span store(size);
    ControlRecorder w;
    w.bind(header, capacity);
    w.rewind();
    // The model: the reference the writer predicts before each frame, and what it keeps.
    std::vector<RawPad> expected;
    RawPad ref{};
    int prev = 0;
    for (const auto& f : frames) {
        if (w.closed) break;
        const int cur = word(ref, 4);
        RawPad predicted = ref;
        if (std::abs(cur) >= 16) torv::put_le16_at(predicted, 4, static_cast<std::uint16_t>(std::clamp(2 * cur - prev, -4096, 4096)));
        prev = cur;
        ref = kept(f, predicted);
        expected.push_back(ref);
        w.write(store.all(), f);
    }
    w.close(store.all());
    if (expected.empty()) return;
    if (w.frames != expected.size()) std::abort();

    ControlRecorder r;
    r.bind(header, capacity);
    r.rewind();
    const bool fits = std::uint64_t{w.pos} + (w.bits != 0 ? 1 : 0) <= size;
    for (std::size_t i = 0; i + 1 < expected.size() + 3; ++i) {
        RawPad got = r.read(store.all());
        got[3] = 0;
        if (!fits) continue;
        const RawPad want = i + 1 < expected.size() ? expected[i] : RawPad{};
        if (got != want) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    read_store(in);
    write_span(in);
    return 0;
}
