/*
 * Turns the bytes of a Mot1 file into SkeletonMotion values. Each entry point makes one Budget
 * from the file's size and a Parser that refers to it; Parser::object then follows the offsets in
 * an object header to its clips, sequences and scene program. Inside the parser a range is checked
 * against the file before it is read, and what clips, sequences and programs take is charged to
 * the budget, so offsets that share data cannot multiply the work without limit. A failure leaves
 * as an exception, with no partial motion returned.
 */
#include "game/driver/skeleton_motion.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "game/driver/mot1_file.h"

#include <algorithm>

namespace kelv::race {

namespace {

constexpr const char* kNotMotion = "not a Mot1 motion";
constexpr const char* kTooManyClips = "Mot1: too many clips";
constexpr const char* kTooManyChannels = "Mot1: too many channels";
constexpr const char* kTooManyKeys = "Mot1: too many keys";
constexpr const char* kUnknownOp = "Mot1: unknown scene operation";
constexpr const char* kOutOfRange = "Mot1: data out of range";

// The record sizes are 64-bit so that offset sums are too: a table at 0xFFFFFFF0 plus one 32-byte
// record would wrap to 16 in 32 bits and pass a range check it must fail.
constexpr std::uint64_t kObjectHeader = race::mot1::kObjectBytes;
constexpr std::uint64_t kClipRecord = race::mot1::kClipBytes;
constexpr std::uint64_t kEventRecord = 16;
constexpr std::uint64_t kPoint = 8;
constexpr std::uint64_t kChannelHeader = race::mot1::kChannelHeaderBytes;
constexpr std::uint64_t kCurveBlock = race::mot1::kCurveBytes;
constexpr std::uint64_t kPiece = race::mot1::kPieceBytes;
constexpr std::uint64_t kSequenceRecord = 32;
constexpr std::uint64_t kEntryRecord = 32;
constexpr std::uint64_t kNameRecord = 16;

// Bytes that the parts read may take, counting shared parts every time they are read.
class Budget {
public:
    // A file of 1,000 bytes may be charged 16,000 in all.
    explicit Budget(std::size_t file_size) : left_(kMot1ShareFactor * std::uint64_t(file_size)) {}
    void take(std::uint64_t bytes) {
        // Comparing before subtracting keeps left_ from wrapping below zero to a huge allowance.
        if (bytes > left_) throw torv::FormatError(kOutOfRange);
        left_ -= bytes;
    }

private:
    std::uint64_t left_;
};

// Holds the budget by reference, so the Budget must outlive the parser. Using one parser for
// several objects makes them draw on the same allowance.
class Parser {
public:
    Parser(std::span<const std::uint8_t> file, Budget& budget) : file_(file), budget_(budget) {}

    SkeletonMotion object(std::uint64_t at) {
        need(at, kObjectHeader);
        const race::mot1::Object stored = race::mot1::read_object(file_, at);
        const std::uint16_t clip_count = stored.clip_count;
        const std::uint16_t sequence_count = stored.second_count;
        const std::uint32_t clip_table = stored.clip_table;
        const std::uint32_t sequence_table = stored.second_table;
        const std::uint32_t program = stored.program;

        // Too many clips is an error, while surplus sequences and events are simply left unread.
        if (clip_count > kMot1MaxClips) throw torv::FormatError(kTooManyClips);
        // The whole table is checked and charged here because clip does neither for its own
        // record.
        need(clip_table, clip_count * kClipRecord);
        budget_.take(clip_count * kClipRecord);
        SkeletonMotion motion;
        motion.clips.reserve(clip_count);
        for (std::uint64_t i = 0; i < clip_count; ++i) motion.clips.push_back(clip(clip_table + i * kClipRecord));

        const std::uint64_t sequences = std::min<std::uint64_t>(sequence_count, kMot1MaxSequences);
        motion.sequences.reserve(sequences);
        // Each sequence checks its own record, so the records past the limit need not lie inside
        // the file.
        for (std::uint64_t i = 0; i < sequences; ++i)
            motion.sequences.push_back(sequence(std::uint64_t(sequence_table) + i * kSequenceRecord));

        motion.ops = scene_program(program);
        return motion;
    }

    // A string up to its zero byte or the end of the file; empty at or past the end.
    std::string name(std::uint64_t at) {
        if (at >= file_.size()) return {};
        std::uint64_t end = at;
        while (end < file_.size() && file_.data()[end] != 0) ++end;
        // The extra byte is the terminator; it is charged even when the string stops at the end of
        // the file, so an empty string inside the file still costs 1.
        budget_.take(end - at + 1);
        return std::string(reinterpret_cast<const char*>(file_.data() + at), end - at);
    }

private:
    void need(std::uint64_t at, std::uint64_t count) const {
        if (!file_.has(at, count)) throw torv::FormatError(kOutOfRange);
    }

    SkeletonMotion::Clip clip(std::uint64_t at) {
        const race::mot1::Clip stored = race::mot1::read_clip(file_, at);
        SkeletonMotion::Clip clip;
        clip.end = stored.length;
        clip.loop_start = stored.loop_start;
        clip.name = name(stored.name);
        const std::uint16_t channel_count = stored.channel_count();
        const std::uint16_t event_count = stored.event_count();
        const std::uint32_t channel_table = stored.channel_table;
        const std::uint32_t event_table = stored.event_table;
        if (channel_count > kMot1MaxChannels) throw torv::FormatError(kTooManyChannels);

        const std::uint64_t events = std::min<std::uint64_t>(event_count, kMot1MaxEvents);
        clip.events.reserve(events);
        for (std::uint64_t i = 0; i < events; ++i)
            clip.events.push_back(event(std::uint64_t(event_table) + i * kEventRecord));

        // Only the table of offsets is checked here; its 4 bytes a channel are charged in channel,
        // one entry at a time.
        need(channel_table, channel_count * std::uint64_t(4));
        clip.channels.reserve(channel_count);
        for (std::uint64_t i = 0; i < channel_count; ++i) clip.channels.push_back(channel(file_.u32(channel_table + 4 * i)));
        return clip;
    }

    SkeletonMotion::Event event(std::uint64_t at) {
        need(at, kEventRecord);
        budget_.take(kEventRecord);
        const std::uint16_t count = file_.u16(at + 4);
        const std::uint32_t points = file_.u32(at + 8);
        need(points, count * kPoint);
        // The points are charged before the reserve, so a large count meets the budget before any
        // memory is taken for it. The same order holds for pieces, sequence entries and clip
        // lists.
        budget_.take(count * kPoint);
        SkeletonMotion::Event event;
        event.points.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i)
            event.points.emplace_back(file_.f32(points + i * kPoint), file_.f32(points + i * kPoint + 4));
        event.name = name(file_.u32(at));
        return event;
    }

    SkeletonMotion::Channel channel(std::uint64_t header) {
        need(header, kChannelHeader);
        const std::uint32_t curve = race::mot1::channel_curve(file_, header);
        need(curve, kCurveBlock);
        // The 4 is this channel's entry in the clip's channel table. With the 16-byte header, the
        // 16-byte curve block and two pieces of 16 bytes, a channel costs 68 bytes, charged again
        // for each entry that points to the same header.
        budget_.take(4 + kChannelHeader + kCurveBlock);
        const race::mot1::Curve stored = race::mot1::read_curve(file_, curve);
        // The word count is tested before a piece count is drawn from it. A count of 10 words
        // means 2 pieces: 2 words for the start and 4 for each piece.
        if (stored.words > kMot1MaxWords) throw torv::FormatError(kTooManyKeys);
        const std::uint64_t count = stored.piece_count();
        need(std::uint64_t(curve) + kCurveBlock, count * kPiece);
        budget_.take(count * kPiece);
        SkeletonMotion::Channel channel;
        channel.start_time = stored.start_time;
        channel.start_value = stored.start_value;
        channel.pieces.resize(count);
        race::mot1::read_pieces(file_, curve, std::span<SkeletonMotion::Channel::Piece>(channel.pieces));
        return channel;
    }

    SkeletonMotion::Sequence sequence(std::uint64_t at) {
        need(at, kSequenceRecord);
        budget_.take(kSequenceRecord);
        const std::uint16_t count = file_.u16(at);
        const std::uint32_t entries = file_.u32(at + 4);
        SkeletonMotion::Sequence sequence;
        sequence.length = file_.f32(at + 8);
        // This check covers every entry record, and entry relies on it; entry checks only the clip
        // list it points to.
        need(entries, count * kEntryRecord);
        budget_.take(count * kEntryRecord);
        sequence.entries.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) sequence.entries.push_back(entry(entries + i * kEntryRecord));
        return sequence;
    }

    SkeletonMotion::Sequence::Entry entry(std::uint64_t at) {
        SkeletonMotion::Sequence::Entry entry;
        const std::uint32_t list = file_.u32(at);
        entry.start = file_.f32(at + 4);
        entry.offset = file_.f32(at + 8);
        entry.duration = file_.f32(at + 12);
        const std::uint16_t count = file_.u16(at + 16);
        entry.reverse = file_.u8(at + 18) != 0;
        entry.skip = file_.u8(at + 19);
        entry.hold = file_.u8(at + 20) != 0;
        const std::uint32_t name_at = file_.u32(at + 24);
        entry.stage = file_.i32(at + 28);
        need(list, count * std::uint64_t(2));
        budget_.take(count * std::uint64_t(2));
        entry.clips.reserve(count);
        // Clip numbers are kept as read, without comparing them to the object's clip count, so
        // code that uses an entry must be ready for a number that names no clip.
        for (std::uint64_t i = 0; i < count; ++i) entry.clips.push_back(file_.u16(list + 2 * i));
        // Offset 0 means no name here; without the test the string would be read from the first
        // byte of the file.
        if (name_at != 0) entry.name = name(name_at);
        return entry;
    }

    // The program's own reader: every operand must end inside the file.
    class ProgramReader {
    public:
        // Reads forward from one position. Each read checks its size first and moves on only
        // afterwards, so position tells exactly how many bytes an operation has used.
        ProgramReader(torv::ByteView file, std::uint64_t at) : file_(file), at_(at) {}
        std::uint64_t position() const { return at_; }

        std::uint8_t u8() {
            need(1);
            return file_.u8(at_++);
        }
        std::uint16_t u16() {
            need(2);
            const std::uint16_t v = file_.u16(at_);
            at_ += 2;
            return v;
        }
        float f32() {
            need(4);
            const float v = file_.f32(at_);
            at_ += 4;
            return v;
        }
        // A name up to and including its zero byte.
        std::string text() {
            need(0);
            for (std::uint64_t end = at_; end < file_.size(); ++end) {
                if (file_.data()[end] == 0) {
                    std::string s(reinterpret_cast<const char*>(file_.data() + at_), end - at_);
                    at_ = end + 1;
                    return s;
                }
            }
            // A name without its zero byte is an error here, since the operands that follow it
            // could not be found.
            throw torv::FormatError(kOutOfRange);
        }
        // Bit i of the mask selects the form of value i, and the two forms differ in size, so the
        // values must be read in ascending order. Mask 5 with 3 values reads a u16, an f32 and a
        // u16, 8 bytes in all. A channel left at -1 marks a constant.
        std::vector<SkeletonMotion::Value> values(std::uint32_t mask, int count) {
            std::vector<SkeletonMotion::Value> out(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                if (mask >> i & 1) out[static_cast<std::size_t>(i)].channel = u16();
                else out[static_cast<std::size_t>(i)].constant = f32();
            }
            return out;
        }

    private:
        void need(std::uint64_t count) const {
            if (!file_.has(at_, count)) throw torv::FormatError(kOutOfRange);
        }
        torv::ByteView file_;
        std::uint64_t at_;
    };

    // Gathers operations until an end code or the operation limit. The end code is neither stored
    // nor charged, and a program that runs off the file before either throws.
    std::vector<SkeletonMotion::Op> scene_program(std::uint64_t at) {
        ProgramReader r(file_, at);
        std::vector<SkeletonMotion::Op> ops;
        while (ops.size() < kMot1MaxOps) {
            const std::uint64_t begin = r.position();
            SkeletonMotion::Op op;
            op.code = r.u8();
            if (op.code <= 1) break;
            switch (op.code) {
            case 2:
            case 3: break;
            case 4: op.name = r.text(); break;
            case 5:
            case 9:
            case 19: {
                const std::uint8_t mask = r.u8();
                op.values = r.values(mask, 3);
                break;
            }
            case 6:
            case 7:
            case 8:
            case 10: {
                const std::uint8_t mask = r.u8();
                op.values = r.values(mask, 1);
                break;
            }
            case 11: {
                // Nine values need nine mask bits, one more than a byte holds.
                const std::uint16_t mask = r.u16();
                op.values = r.values(mask, 9);
                break;
            }
            case 12:
            case 13:
            case 14:
            case 15: {
                // Read only to step over the byte; without it the mask would be taken from the
                // wrong place.
                r.u8();
                const std::uint8_t mask = r.u8();
                op.values = r.values(mask, op.code == 15 ? 3 : 4);
                break;
            }
            case 16:
            case 17:
            case 18: {
                // The mask stands before the names but applies to the values after them, so it is
                // kept across the text reads.
                const std::uint8_t mask = r.u8();
                op.name = r.text();
                // The second name is dropped, but it must be read to bring the position to the
                // values.
                if (op.code != 16) r.text();
                // The code gives the count: 16 has 1 value, 17 has 2 and 18 has 3.
                op.values = r.values(mask, op.code - 15);
                break;
            }
            default: throw torv::FormatError(kUnknownOp);
            }
            // The position only moves forward, so one program costs at most the file's size; the
            // budget tells when many objects share a program, as each reads it anew.
            budget_.take(r.position() - begin);
            ops.push_back(std::move(op));
        }
        return ops;
    }

    torv::ByteView file_;
    Budget& budget_;
};

void check_magic(std::span<const std::uint8_t> file) {
    if (!SkeletonMotion::is_motion(file)) throw torv::FormatError(kNotMotion);
}

} // namespace

bool SkeletonMotion::is_motion(std::span<const std::uint8_t> file) {
    return race::mot1::is_mot1(file);
}

SkeletonMotion SkeletonMotion::parse(std::span<const std::uint8_t> file) {
    check_magic(file);
    Budget budget(file.size());
    return Parser(file, budget).object(torv::ByteView(file).u32(16));
}

// There is no magic check here: whatever lies at the offset is taken as an object header, held
// only to the range, count and budget rules.
SkeletonMotion SkeletonMotion::parse_object(std::span<const std::uint8_t> file, std::size_t offset) {
    Budget budget(file.size());
    return Parser(file, budget).object(offset);
}

std::vector<SkeletonMotion> SkeletonMotion::parse_all(std::span<const std::uint8_t> file,
                                                      std::map<std::string, Name>& names) {
    check_magic(file);
    const torv::ByteView view(file);
    const std::uint32_t table = view.u32(16);
    const std::uint64_t count = std::min<std::uint64_t>(view.u16(20), kMot1MaxObjects);
    const std::uint16_t name_count = view.u16(22);
    const std::uint32_t name_table = view.u32(28);

    // One budget serves all the objects and the name strings, so objects that share a clip table
    // are each charged for it against the same total.
    Budget budget(file.size());
    Parser parser(file, budget);
    std::vector<SkeletonMotion> motions;
    motions.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) motions.push_back(parser.object(table + i * kObjectHeader));

    // Checked as a whole before the loop, whose reads through view depend on it. The records
    // themselves are not charged, only their strings.
    if (!view.has(name_table, name_count * kNameRecord)) throw torv::FormatError(kOutOfRange);
    // Records collect here first, because a string can still exceed the budget partway through the
    // table; the caller's map is touched only once they have all been read.
    std::vector<std::pair<std::string, Name>> read;
    read.reserve(name_count);
    for (std::uint64_t i = 0; i < name_count; ++i) {
        const std::uint64_t at = name_table + i * kNameRecord;
        read.emplace_back(parser.name(view.u32(at)), Name{view.i16(at + 4), view.i16(at + 6), view.i16(at + 8)});
    }
    // Entering in file order with plain assignment lets a later record replace an earlier one of
    // the same name, and also an entry the caller's map already held.
    for (auto& [name, value] : read) names[name] = value;
    return motions;
}

} // namespace kelv::race
