/*
 * Turns an MPEG-2 video elementary stream, arriving in chunks of any size, into frames in display
 * order. push appends bytes and process cuts them into units at start codes; handle_unit then
 * updates the header state or has a slice decoded into one of the picture stores. A picture has no
 * end mark, so the next picture, group or sequence code completes it through finish_picture, which
 * emits B pictures at once and holds each reference back until the following one is complete. emit
 * copies the result into the queue that pop empties. After the last push, flush is needed to
 * release the final unit and the held reference.
 */
#include "engine/video/mpeg2_decoder.h"

#include "engine/base/error.h"
#include "engine/video/mpeg2_impl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace torv::video {

namespace {

constexpr int kCodePicture = 0x00;
constexpr int kCodeSliceLast = 0xAF;
constexpr int kCodeSequenceHeader = 0xB3;
constexpr int kCodeExtension = 0xB5;
constexpr int kCodeSequenceEnd = 0xB7;
constexpr int kCodeGroup = 0xB8;

constexpr int kExtSequence = 1;
constexpr int kExtQuantMatrix = 3;
constexpr int kExtPictureCoding = 8;

// Callers run this before changing any size, so a rejected header leaves the previous size in
// force.
void check_size(int w, int h) {
    if (w == 0 || h == 0) throw FormatError("MPEG-2: zero picture size");
    if (w > kMaxPictureSide || h > kMaxPictureSide) throw FormatError("MPEG-2: picture too large");
}

} // namespace

Mpeg2Decoder::Mpeg2Decoder() : impl_(std::make_unique<Impl>(*this)) {}
Mpeg2Decoder::~Mpeg2Decoder() = default;

// A negative pts means none. Others are noted with the stream position of the chunk's first byte,
// so that take_pts can match them to the picture starting at or after it; when too many wait, the
// oldest is dropped. The last unit stays pending until a later start code shows where it ends.
void Mpeg2Decoder::push(const std::uint8_t* data, std::size_t size, std::int64_t pts) {
    Impl& m = *impl_;
    if (pts >= 0) {
        if (m.marks.size() >= kMaxPtsMarks) m.marks.pop_front();
        m.marks.push_back({m.buffer_offset + m.buffer.size(), pts});
    }
    if (size > 0) m.buffer.insert(m.buffer.end(), data, data + size);
    m.process(false);
}

void Mpeg2Decoder::flush() {
    Impl& m = *impl_;
    m.process(true);
    m.finish_picture();
    m.output_latest();
}

bool Mpeg2Decoder::pop(Frame& out) {
    if (queue_.empty()) return false;
    // The caller's old planes are recycled for emit, so passing the same Frame on each call saves
    // allocations.
    if (!out.y.empty() && pool_.size() < kFramePoolSize) pool_.push_back(std::move(out));
    out = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

// Bypasses the start-code parser and borrows its payload buffer, whose contents the next unit
// replaces anyway. The size passed on leaves out the zero margin.
void Mpeg2Decoder::decode_ipu_picture(const std::uint8_t* data, std::size_t size, int w, int h) {
    Impl& m = *impl_;
    m.payload.assign(data, data + size);
    m.payload.resize(size + kPayloadMargin, 0);
    m.ipu_picture(m.payload.data(), size, w, h);
}

Mpeg2Decoder::Impl::Impl(Mpeg2Decoder& o) : owner(o) {
    intra_matrix = kDefaultIntraMatrix;
    non_intra_matrix.fill(16);
}

// Scans on from where the last call stopped, so a start code split between two pushes is still
// found. With final set, the end of the buffer closes the last unit.
void Mpeg2Decoder::Impl::process(bool final) {
    std::size_t p = scan;
    const std::size_t n = buffer.size();
    const std::uint8_t* b = buffer.data();
    // Four bytes must be present, since the one after the 00 00 01 prefix names the unit.
    while (p + 3 < n) {
        // A third byte above 1 can't be part of a prefix, so none can start at p, p + 1 or p + 2.
        if (b[p + 2] > 1) {
            p += 3;
        } else if (b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1) {
            if (unit_start && p - *unit_start <= kMaxUnitBytes) handle_unit(*unit_start, p);
            unit_start = p;
            p += 3;
        } else {
            p += 1;
        }
    }
    scan = p;
    if (final) {
        if (unit_start && n - *unit_start <= kMaxUnitBytes) handle_unit(*unit_start, n);
        scan = n;
        unit_start.reset();
    } else if (unit_start && scan - *unit_start > kMaxUnitBytes) {
        // A unit this long is no legal header or slice: release its bytes.
        unit_start.reset();
    }
    // Everything before the pending unit, or before the scan point, is used up. It is erased only
    // once enough has gathered, because each erase moves the remaining bytes. buffer_offset grows
    // by what scan and unit_start lose, which keeps the positions in marks valid.
    const std::size_t k = unit_start ? *unit_start : scan;
    if (k > kCompactBytes) {
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(k));
        buffer_offset += k;
        scan -= k;
        if (unit_start) *unit_start -= k;
    }
}

void Mpeg2Decoder::Impl::handle_unit(std::size_t start, std::size_t end) {
    if (end < start + 4) return;
    const int code = buffer[start + 3];
    payload.assign(buffer.begin() + static_cast<std::ptrdiff_t>(start + 4),
                   buffer.begin() + static_cast<std::ptrdiff_t>(end));
    // Zero bytes behind the payload serve reads that run past the end of a short unit.
    payload.resize(payload.size() + kPayloadMargin, 0);
    if (code == kCodePicture) {
        finish_picture();
        const std::int64_t pts = take_pts(buffer_offset + start);
        // These three bits follow the 10-bit temporal reference.
        picture_coding_type = (payload[1] >> 3) & 7;
        in_picture = true;
        started = decodable = coding_extension = false;
        picture_pts = pts;
    } else if (code <= kCodeSliceLast) {
        slice_unit(code);
    } else if (code == kCodeSequenceHeader || code == kCodeExtension) {
        const std::size_t n = end - start - 4;
        try {
            if (code == kCodeSequenceHeader) {
                finish_picture();
                sequence_header(payload.data(), n);
            } else {
                extension(payload.data(), n);
            }
        } catch (const FormatError&) {
            // After a bad header the picture under way is given up, and its slices are ignored
            // until the next picture code.
            in_picture = false;
        }
    } else if (code == kCodeSequenceEnd) {
        finish_picture();
        output_latest();
    } else if (code == kCodeGroup) {
        finish_picture();
        closed_gop = (payload[3] & 0x40) != 0;
        // Only set here; finish_picture clears it after a P picture, when B pictures no longer
        // reach back past the start of the group.
        if (payload[3] & 0x20) broken_link = true;
    }
}

// Decoding order I0 P3 B1 B2 P6 comes out as 0 1 2 3: finishing P3 emits I0, the B pictures go
// straight out, and finishing P6 emits P3. A picture that could not be decoded changes neither the
// output nor the references.
void Mpeg2Decoder::Impl::finish_picture() {
    if (!in_picture) return;
    in_picture = false;
    if (!started || !decodable) return;
    if (picture_coding_type == kPictureB) {
        emit(current);
        return;
    }
    output_latest();
    older = latest;
    latest = current;
    latest_output = false;
    if (picture_coding_type == kPictureP) broken_link = false;
}

void Mpeg2Decoder::Impl::output_latest() {
    if (latest >= 0 && !latest_output) {
        emit(latest);
        latest_output = true;
    }
}

// Uses up every mark at or before the picture's start and returns the newest. With marks at 100
// and 300 and a picture at 350, the one at 300 wins and the other is discarded; -1 means there was
// none.
std::int64_t Mpeg2Decoder::Impl::take_pts(std::uint64_t offset) {
    std::int64_t t = -1;
    while (!marks.empty() && marks.front().offset <= offset) {
        t = marks.front().pts;
        marks.pop_front();
    }
    return t;
}

void Mpeg2Decoder::Impl::sequence_header(const std::uint8_t* p, std::size_t n) {
    // Headers shorter than their matrices read zeros past the payload.
    auto at = [&](std::size_t i) -> int { return i < n ? p[i] : 0; };
    // Two 12-bit fields: bytes 2D 02 40 give 0x2D0 = 720 by 0x240 = 576.
    const int w = (at(0) << 4) | (at(1) >> 4);
    const int h = ((at(1) & 0x0F) << 8) | at(2);
    const int rate_code = at(3) & 0x0F;
    check_size(w, h);

    // The flag is bit 1 of byte 7, so each matrix entry straddles two bytes, one bit from the
    // first and seven from the next. The second flag then falls on bit 0 of byte 71, or of byte 7
    // when no matrix was sent. Entries arrive in zigzag order.
    const bool load_intra = (at(7) & 2) != 0;
    if (load_intra) {
        for (int i = 0; i < 64; ++i)
            intra_matrix[kZigzagScan[i]] = static_cast<std::uint8_t>(((at(7 + i) << 7) | (at(8 + i) >> 1)) & 0xFF);
    } else {
        intra_matrix = kDefaultIntraMatrix;
    }
    const std::size_t flag_byte = load_intra ? 71 : 7;
    if (at(flag_byte) & 1) {
        for (int i = 0; i < 64; ++i) non_intra_matrix[kZigzagScan[i]] = static_cast<std::uint8_t>(at(flag_byte + 1 + i));
    } else {
        non_intra_matrix.fill(16);
    }
    set_size(w, h, progressive_sequence);
    owner.valid = true;
    owner.frame_rate = kFrameRates[rate_code];
    seq_header = true;
    // Slices are refused until a sequence extension follows this header.
    seq_extension = false;
}

void Mpeg2Decoder::Impl::extension(const std::uint8_t* p, std::size_t n) {
    auto at = [&](std::size_t i) -> int { return i < n ? p[i] : 0; };
    const int id = at(0) >> 4;
    if (id == kExtSequence) {
        if (((at(1) >> 1) & 3) != 1) throw FormatError("MPEG-2: only 4:2:0 is supported");
        const bool progressive = (at(1) & 0x08) != 0;
        const int hx = ((at(1) & 1) << 1) | (at(2) >> 7);
        const int vx = (at(2) >> 5) & 3;
        if (hx != 0 || vx != 0) {
            // The extension supplies the bits above the header's 12: hx = 1 turns a width of 1000
            // into 5096.
            const int w = width + (hx << 12), h = height + (vx << 12);
            check_size(w, h);
            set_size(w, h, progressive);
        } else if (seq_header) {
            set_size(width, height, progressive);
        }
        const int rn = (at(5) >> 5) & 3, rd = at(5) & 0x1F;
        // Scales the header's rate, with both terms stored less one: 60 with rn = 1 and rd = 4
        // becomes 24.
        if (owner.frame_rate > 0) owner.frame_rate = owner.frame_rate * (rn + 1) / (rd + 1);
        seq_extension = true;
    } else if (id == kExtQuantMatrix) {
        // Here the flags sit after the 4-bit id, so entries split 3 and 5 bits. Byte 64 ends the
        // intra matrix and holds the second flag in bit 2; without an intra matrix that flag is in
        // byte 0.
        const bool load_intra = (at(0) & 8) != 0;
        if (load_intra) {
            for (int i = 0; i < 64; ++i)
                intra_matrix[kZigzagScan[i]] = static_cast<std::uint8_t>(((at(i) << 5) | (at(i + 1) >> 3)) & 0xFF);
        }
        const std::size_t q = load_intra ? 64 : 0;
        if (at(q) & 4) {
            for (int i = 0; i < 64; ++i)
                non_intra_matrix[kZigzagScan[i]] =
                    static_cast<std::uint8_t>(((at(q + i) << 6) | (at(q + i + 1) >> 2)) & 0xFF);
        }
    } else if (id == kExtPictureCoding && in_picture) {
        f_code[0][0] = at(0) & 0x0F;
        f_code[0][1] = at(1) >> 4;
        f_code[1][0] = at(1) & 0x0F;
        f_code[1][1] = at(2) >> 4;
        intra_dc_precision = (at(2) >> 2) & 3;
        picture_structure = at(2) & 3;
        frame_pred_frame_dct = (at(3) & 0x40) != 0;
        concealment_motion_vectors = (at(3) & 0x20) != 0;
        q_scale_type = (at(3) & 0x10) != 0;
        intra_vlc_format = (at(3) & 0x08) != 0;
        alternate_scan = (at(3) & 0x04) != 0;
        coding_extension = true;
    }
}

void Mpeg2Decoder::Impl::set_size(int w, int h, bool progressive) {
    // Repeated headers of the same size must keep the reference pictures, or the next P picture
    // could not be decoded.
    if (w == width && h == height && progressive == progressive_sequence) return;
    width = w;
    height = h;
    progressive_sequence = progressive;
    mb_columns = (w + 15) / 16;
    // An interlaced frame needs whole macroblock rows in each field, so rows come in pairs: 240
    // lines take 15 rows when progressive and 16 otherwise.
    mb_rows = progressive ? (h + 15) / 16 : 2 * ((h + 31) / 32);
    for (FrameStore& s : stores) {
        s.width = mb_columns * 16;
        s.height = mb_rows * 16;
        s.pts = -1;
        // The planes are reallocated by make_current, on the first use of each store.
        s.filled = false;
    }
    older = latest = -1;
    latest_output = true;
    // A picture under way would predict from stores that no longer hold its references.
    in_picture = false;
    owner.width = w;
    owner.height = h;
}

void Mpeg2Decoder::Impl::make_current(int index) {
    current = index;
    FrameStore& s = stores[static_cast<std::size_t>(index)];
    if (!s.filled) {
        const std::size_t luma = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
        // Black in video range, for macroblocks that no slice writes. A store already filled keeps
        // its old picture instead.
        s.y.assign(luma, 16);
        s.cb.assign(luma / 4, 128);
        s.cr.assign(luma / 4, 128);
        s.filled = true;
    }
}

void Mpeg2Decoder::Impl::slice_unit(int code) {
    if (!in_picture) return;
    if (!started) {
        // The first slice settles for the whole picture whether it can be decoded: both sequence
        // headers and the coding extension must have come, it must be a frame picture, and the
        // references its type needs must exist.
        started = true;
        decodable = false;
        bool ok = seq_header && seq_extension && coding_extension && picture_structure == 3;
        if (ok) {
            switch (picture_coding_type) {
            case kPictureI: break;
            case kPictureP: ok = latest >= 0; break;
            case kPictureB: ok = latest >= 0 && !broken_link && (older >= 0 || closed_gop); break;
            default: ok = false;
            }
        }
        if (!ok) return;
        // At most two stores are held as references, so the search ends by index 2: with older 0
        // and latest 1 it picks 2.
        int index = 0;
        while (index == older || index == latest) ++index;
        make_current(index);
        stores[static_cast<std::size_t>(index)].pts = picture_pts;
        decodable = true;
    }
    if (!decodable) return;
    try {
        decode_slice(code, payload.data(), payload.size() - kPayloadMargin);
    } catch (const FormatError&) {
        // The slice is abandoned; what it wrote stays.
    }
}

// Copies the visible part out of the macroblock-aligned store, row by row because the strides
// differ; a 1080-line picture comes from 1088 stored lines. The copy leaves the store free for
// reuse.
void Mpeg2Decoder::Impl::emit(int index) {
    const FrameStore& s = stores[static_cast<std::size_t>(index)];
    Frame f;
    if (!owner.pool_.empty()) {
        f = std::move(owner.pool_.back());
        owner.pool_.pop_back();
    }
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    f.width = width;
    f.height = height;
    f.y.resize(w * h);
    f.cb.resize(cw * ch);
    f.cr.resize(cw * ch);
    const std::size_t stride = static_cast<std::size_t>(s.width), cstride = stride / 2;
    for (std::size_t r = 0; r < h; ++r) std::memcpy(f.y.data() + r * w, s.y.data() + r * stride, w);
    for (std::size_t r = 0; r < ch; ++r) {
        std::memcpy(f.cb.data() + r * cw, s.cb.data() + r * cstride, cw);
        std::memcpy(f.cr.data() + r * cw, s.cr.data() + r * cstride, cw);
    }
    std::int64_t pts = s.pts;
    // A picture without a timestamp follows the previous output by one frame: 3600 ticks at 25
    // fps, or 3003 when the rate is unknown. This works because emit runs in display order.
    if (pts < 0) {
        if (last_output_pts < 0) {
            pts = 0;
        } else {
            const std::int64_t duration =
                owner.frame_rate > 0 ? static_cast<std::int64_t>(std::floor(90000.0 / owner.frame_rate + 0.5)) : 3003;
            pts = last_output_pts + duration;
        }
    }
    last_output_pts = pts;
    f.pts = pts;
    f.deinterlaced = false;
    owner.queue_.push_back(std::move(f));
}

} // namespace torv::video
