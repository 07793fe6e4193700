#include "tests/support/mot1_builder.h"

#include "engine/base/bytes.h"

#include <bit>
#include <cstring>

namespace kelv::test {

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint16_t v) { torv::put_u16(b, v); }
void put32(Bytes& b, std::uint32_t v) { torv::put_u32(b, v); }
void putf(Bytes& b, float v) { put32(b, std::bit_cast<std::uint32_t>(v)); }
void put_text(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

void set16(Bytes& b, std::size_t at, std::uint16_t v) { torv::put_le16_at(b, at, v); }
void set32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }
void setf(Bytes& b, std::size_t at, float v) { set32(b, at, std::bit_cast<std::uint32_t>(v)); }

// Appends room for a table (4-byte aligned) and returns its offset.
std::uint32_t reserve(Bytes& b, std::size_t size) {
    while (b.size() % 4) b.push_back(0);
    const auto at = static_cast<std::uint32_t>(b.size());
    b.resize(b.size() + size, 0);
    return at;
}
std::uint32_t here(Bytes& b) { return reserve(b, 0); }

std::uint32_t text_at(Bytes& b, const std::string& s) {
    const auto at = static_cast<std::uint32_t>(b.size());
    put_text(b, s);
    return at;
}

} // namespace

Mot1Program& Mot1Program::op(std::uint8_t code, const std::vector<Mot1Value>& values, const std::string& name,
                             const std::string& second_name) {
    Bytes& b = bytes_;
    b.push_back(code);
    if (code == 4) {
        put_text(b, name);
        return *this;
    }
    if (code <= 3) return *this;
    if (code >= 12 && code <= 15) b.push_back(0xAB);
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i].channel >= 0) mask |= 1u << i;
    if (code == 11) put16(b, static_cast<std::uint16_t>(mask));
    else b.push_back(static_cast<std::uint8_t>(mask));
    if (code >= 16 && code <= 18) {
        put_text(b, name);
        if (code != 16) put_text(b, second_name);
    }
    for (const Mot1Value& v : values) {
        if (v.channel >= 0) put16(b, static_cast<std::uint16_t>(v.channel));
        else putf(b, v.constant);
    }
    return *this;
}

Mot1Program& Mot1Program::raw(const std::vector<std::uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

Mot1Program& Mot1Program::light(std::uint8_t code, std::uint8_t number, const std::vector<Mot1Value>& values) {
    const std::size_t at = bytes_.size();
    op(code, values);
    bytes_[at + 1] = number; // op() writes 0xAB there
    return *this;
}

std::vector<std::uint8_t> Mot1Program::end(std::uint8_t code) const {
    Bytes b = bytes_;
    b.push_back(code);
    return b;
}

Mot1File mot1_file(const std::vector<Mot1Object>& objects, const std::vector<Mot1NameRecord>& names) {
    Mot1File out;
    Bytes& b = out.bytes;
    b.resize(32, 0);
    std::memcpy(b.data(), "Mot1", 4);
    out.object_table = reserve(b, 16 * objects.size());
    set32(b, 16, out.object_table);
    set16(b, 20, static_cast<std::uint16_t>(objects.size()));
    set16(b, 22, static_cast<std::uint16_t>(names.size()));

    for (std::size_t o = 0; o < objects.size(); ++o) {
        const Mot1Object& object = objects[o];
        Mot1File::Object at;
        at.header = static_cast<std::uint32_t>(out.object_table + 16 * o);
        at.clip_table = reserve(b, 32 * object.clips.size());
        at.sequence_table = reserve(b, 32 * object.sequences.size());
        set16(b, at.header, static_cast<std::uint16_t>(object.clips.size()));
        set16(b, at.header + 2, static_cast<std::uint16_t>(object.sequences.size()));
        set32(b, at.header + 4, at.clip_table);
        set32(b, at.header + 8, at.sequence_table);

        for (std::size_t c = 0; c < object.clips.size(); ++c) {
            const Mot1Clip& clip = object.clips[c];
            const std::size_t record = at.clip_table + 32 * c;
            setf(b, record, clip.end);
            setf(b, record + 4, clip.loop_start);
            set32(b, record + 16, text_at(b, clip.name));
            set16(b, record + 20, static_cast<std::uint16_t>(clip.channels.size()));
            set16(b, record + 22, static_cast<std::uint16_t>(clip.events.size()));

            const std::uint32_t events = reserve(b, 16 * clip.events.size());
            set32(b, record + 28, events);
            for (std::size_t e = 0; e < clip.events.size(); ++e) {
                const Mot1Event& event = clip.events[e];
                const std::size_t er = events + 16 * e;
                set16(b, er + 4, static_cast<std::uint16_t>(event.points.size()));
                const std::uint32_t points = here(b);
                for (const auto& [time, value] : event.points) {
                    putf(b, time);
                    putf(b, value);
                }
                set32(b, er + 8, points);
                set32(b, er, text_at(b, event.name));
            }

            const std::uint32_t table = reserve(b, 4 * clip.channels.size());
            set32(b, record + 24, table);
            for (std::size_t k = 0; k < clip.channels.size(); ++k) {
                const Mot1Channel& channel = clip.channels[k];
                const std::uint32_t header = reserve(b, 16);
                std::fill(b.begin() + header, b.begin() + header + 12, std::uint8_t(0xCD));
                set32(b, table + 4 * k, header);
                const std::uint32_t curve = reserve(b, 16);
                set32(b, header + 12, curve);
                at.curves.push_back(curve);
                const std::int64_t words = channel.words >= 0 ? channel.words : 2 + 4 * std::int64_t(channel.pieces.size());
                set32(b, curve, static_cast<std::uint32_t>(words));
                setf(b, curve + 8, channel.start_time);
                setf(b, curve + 12, channel.start_value);
                for (const Mot1Piece& p : channel.pieces) {
                    putf(b, p.control1);
                    putf(b, p.control2);
                    putf(b, p.time);
                    putf(b, p.value);
                }
            }
        }

        for (std::size_t s = 0; s < object.sequences.size(); ++s) {
            const Mot1Sequence& sequence = object.sequences[s];
            const std::size_t record = at.sequence_table + 32 * s;
            set16(b, record, static_cast<std::uint16_t>(sequence.entries.size()));
            setf(b, record + 8, sequence.length);
            const std::uint32_t entries = reserve(b, 32 * sequence.entries.size());
            set32(b, record + 4, entries);
            for (std::size_t e = 0; e < sequence.entries.size(); ++e) {
                const Mot1Entry& entry = sequence.entries[e];
                const std::uint32_t er = static_cast<std::uint32_t>(entries + 32 * e);
                at.entries.push_back(er);
                const std::uint32_t list = here(b);
                for (std::uint16_t clip : entry.clips) put16(b, clip);
                set32(b, er, list);
                setf(b, er + 4, entry.start);
                setf(b, er + 8, entry.offset);
                setf(b, er + 12, entry.duration);
                set16(b, er + 16, static_cast<std::uint16_t>(entry.clips.size()));
                b[er + 18] = entry.reverse ? 1 : 0;
                b[er + 19] = entry.skip;
                b[er + 20] = entry.hold ? 1 : 0;
                set32(b, er + 24, entry.name.empty() ? 0 : text_at(b, entry.name));
                set32(b, er + 28, static_cast<std::uint32_t>(entry.stage));
            }
        }

        at.program = here(b);
        set32(b, at.header + 12, at.program);
        b.insert(b.end(), object.program.begin(), object.program.end());
        out.objects.push_back(std::move(at));
    }

    out.name_table = reserve(b, 16 * names.size());
    set32(b, 28, out.name_table);
    for (std::size_t n = 0; n < names.size(); ++n) {
        const std::size_t record = out.name_table + 16 * n;
        set32(b, record, text_at(b, names[n].name));
        set16(b, record + 4, static_cast<std::uint16_t>(names[n].motion));
        set16(b, record + 6, static_cast<std::uint16_t>(names[n].tag));
        set16(b, record + 8, static_cast<std::uint16_t>(names[n].row));
    }
    return out;
}

std::vector<std::uint8_t> lmov_stream(const LmovStream& stream) {
    Bytes b(192, 0);
    std::memcpy(b.data(), "LMOV", 4);
    set32(b, 12, stream.version);
    set32(b, 16, static_cast<std::uint32_t>(stream.frames.size()));
    set32(b, 20, 192);
    for (std::size_t i = 0; i < stream.header.size(); ++i) setf(b, 32 + 4 * i, stream.header[i]);
    for (const auto& frame : stream.frames) {
        for (float v : frame) putf(b, v);
        b.insert(b.end(), 12, 0xEE);
    }
    return b;
}

} // namespace kelv::test
