/*
 * Gathers one car's rows, texts and car file by a breadth-first walk, and turns the result into a
 * byte file and back. collect_car_records seeds a Collector with the references it knows, then run
 * empties the queue while follow adds what each copied row points at. Rows come out in queue
 * order, so the GENERIC_CAR row leads. serialize and parse mirror each other field by field, so a
 * change to one needs the same change in the other. Parsing leans on Fields, whose failure sticks
 * until one later check.
 */
#include "game/db/car_records.h"

#include "engine/base/bytes.h"
#include "game/db/parts.h"
#include "game/db/spec_db.h"

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

namespace kelv::db {

namespace {

// The array has nine bytes with its closing zero; only the first eight are written and compared.
constexpr char kMagic[] = "KELVREC1";
constexpr const char* kNotRecords = "not a records file";
constexpr const char* kCutShort = "the records file is cut short";

// The smallest row and text entries: three and two empty counted fields plus an id.
constexpr std::uint64_t kMinRowBytes = 16;
constexpr std::uint64_t kMinTextBytes = 12;

void put_count(std::vector<std::uint8_t>& out, std::size_t n) { torv::put_u32(out, static_cast<std::uint32_t>(n)); }

// Takes strings as well as byte vectors, since it needs only size, begin and end.
template <typename Bytes>
void put_bytes(std::vector<std::uint8_t>& out, const Bytes& bytes) {
    put_count(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads counted fields forward; any read past the end marks the reader cut short.
class Fields {
public:
    explicit Fields(std::span<const std::uint8_t> file) : view_(file) {}

    bool ok() const { return ok_; }
    // Zero after a failure, so a reserve computed from it asks for nothing.
    std::uint64_t left() const { return ok_ ? view_.size() - at_ : 0; }

    // Gives 0 once a read has failed, and every later read fails too, so callers can read several
    // fields and test ok() afterwards.
    std::uint32_t u32() {
        if (!ok_ || !view_.has(at_, 4)) return fail();
        const std::uint32_t v = view_.u32(at_);
        at_ += 4;
        return v;
    }
    // The span points into the file given to the constructor; copy it if it must outlive that
    // file.
    std::span<const std::uint8_t> counted() {
        const std::uint64_t n = u32();
        // ok_ is tested first because a failed count reads as 0, which would pass for an empty
        // field.
        if (!ok_ || !view_.has(at_, n)) {
            fail();
            return {};
        }
        auto bytes = view_.sub(at_, n);
        at_ += n;
        return bytes;
    }
    std::string text() {
        auto bytes = counted();
        return std::string(bytes.begin(), bytes.end());
    }

private:
    std::uint32_t fail() {
        ok_ = false;
        return 0;
    }

    torv::ByteView view_;
    // Starts behind the eight magic bytes, which parse has already checked to be there.
    std::uint64_t at_ = 8;
    bool ok_ = true;
};

std::optional<CarRecords> failed(std::string* error, const char* text) {
    if (error) *error = text;
    return std::nullopt;
}

// The k-th u32 of a row, counted in words: k = 3 reads bytes 12 to 15. Callers check the row size
// first.
std::uint32_t word(std::span<const std::uint8_t> row, std::size_t k) { return torv::ByteView(row).u32(4 * k); }

// The collector's walk: a queue of (table, id) pairs and the pairs already pushed.
class Collector {
public:
    Collector(SpecDb& db, CarRecords& out) : db_(db), out_(out) {}

    void push(const std::string& table, std::uint32_t id) {
        // 0xFFFFFFFF means no reference and an empty name means an unknown kind code. The set
        // remembers pairs already handled too, so a part shared by several rows is written once
        // and rows that refer to each other cannot loop.
        if (id == 0xFFFFFFFF || table.empty() || !pushed_.emplace(table, id).second) return;
        queue_.emplace_back(table, id);
    }
    // Both positions are byte offsets, unlike the word index taken by word().
    void push_pair(std::span<const std::uint8_t> row, std::size_t id_at, std::size_t kind_at) {
        const torv::ByteView v(row);
        push(named_table(v.u32(kind_at)), v.u32(id_at));
    }
    void add_text(const std::string& pool, std::uint32_t id) {
        if (!texts_.emplace(pool, id).second) return;
        Strings* strings = db_.strings(pool);
        // An id past the end of its pool adds nothing and is not reported.
        if (strings && id < strings->texts.size()) out_.texts.push_back({pool, id, strings->texts[id]});
    }

    void run() {
        while (!queue_.empty()) {
            // The pair is moved out before pop_front destroys it, and follow may then grow the
            // queue freely.
            auto [name, id] = std::move(queue_.front());
            queue_.pop_front();
            Table* table = db_.table(name);
            Labels* labels = db_.labels(name);
            const std::string* label = labels ? labels->label(id) : nullptr;
            // A race travels as its label alone, with empty bytes, and nothing inside it is
            // followed. Without a label it is left out.
            if (name == "RACE") {
                if (label) out_.rows.push_back({name, *label, id, {}});
                continue;
            }
            if (!table) continue;
            std::size_t first = 0;
            // One id can own several consecutive rows; each becomes its own entry with the same
            // label and id.
            const std::size_t count = table->rows(id, first);
            for (std::size_t k = 0; k < count; ++k) {
                auto row = table->at(first + k);
                out_.rows.push_back({name, label ? *label : std::string(), id, {row.begin(), row.end()}});
                // follow holds a reference into out_.rows, so it may queue pairs and add texts but
                // must not append rows.
                follow(name, out_.rows.back().bytes);
            }
        }
    }

private:
    // Knows where each table keeps its references. A row too short for its table's fields is still
    // exported, only not followed; tables not named here lead nowhere.
    void follow(const std::string& name, const std::vector<std::uint8_t>& row) {
        const std::size_t size = row.size();
        if (name == "ENGINE") {
            if (size >= 24)
                for (std::size_t k = 0; k < 6; ++k) add_text("UnistrDB", word(row, k));
        } else if (name == "FRONTTIRE" || name == "REARTIRE") {
            if (size < 56) return;
            push("TIRESIZE", word(row, 0));
            // Each pair is the byte offset of a row id and of its kind code. The last one ends at
            // 52 + 4 = 56, hence the size check above.
            for (auto [a, b] : {std::pair{8, 12}, {32, 36}, {16, 20}, {40, 44}, {24, 28}, {48, 52}})
                push_pair(row, static_cast<std::size_t>(a), static_cast<std::size_t>(b));
        } else if (name == "ENEMY_CARS") {
            if (size < 24) return;
            push("DEFAULT_PARTS", word(row, 2));
            // Word 5 is the kind code of the id in word 4; only 37, DEFAULT_PARAM, is followed.
            if (word(row, 5) == 37) push("DEFAULT_PARAM", word(row, 4));
        } else if (name == "GENERIC_CAR") {
            if (size >= 4) push("DEFAULT_PARTS", word(row, 0));
        } else if (name == "DEFAULT_PARTS") {
            // 26 entries of 8 bytes, id then kind, make 208.
            if (size >= 208)
                for (std::size_t j = 0; j < 26; ++j) push_pair(row, 8 * j, 8 * j + 4);
        } else if (name == "ARCADEINFO_NORMAL") {
            if (size >= 64)
                for (std::size_t j = 0; j < 8; ++j) push_pair(row, 8 * j, 8 * j + 4);
        } else if (name.starts_with("CAR_NAME_")) {
            // The prefix has nine characters, so CAR_NAME_abc takes its four texts from the pool
            // abc_StrDB.
            if (size >= 16)
                for (std::size_t k = 0; k < 4; ++k) add_text(name.substr(9) + "_StrDB", word(row, k));
        } else if (name.starts_with("CAR_VARIATION_")) {
            // Keeps the ending across tables: CAR_VARIATION_abc leads to VARIATIONabc, whose rows
            // then name texts in abc_StrDB.
            if (size >= 4) push("VARIATION" + name.substr(14), word(row, 0));
        } else if (name.starts_with("VARIATION")) {
            if (size >= 16) add_text(name.substr(9) + "_StrDB", word(row, 3));
        }
    }

    SpecDb& db_;
    CarRecords& out_;
    std::deque<std::pair<std::string, std::uint32_t>> queue_;
    std::set<std::pair<std::string, std::uint32_t>> pushed_;
    // Holds the texts already asked for, found or not.
    std::set<std::pair<std::string, std::uint32_t>> texts_;
};

} // namespace

// Records without rows can be written, but parse refuses them.
std::vector<std::uint8_t> CarRecords::serialize() const {
    std::vector<std::uint8_t> out(kMagic, kMagic + 8);
    put_bytes(out, label);
    torv::put_u32(out, id);
    put_count(out, rows.size());
    for (const Row& r : rows) {
        put_bytes(out, r.table);
        put_bytes(out, r.label);
        torv::put_u32(out, r.id);
        put_bytes(out, r.bytes);
    }
    put_count(out, texts.size());
    for (const Text& t : texts) {
        put_bytes(out, t.pool);
        torv::put_u32(out, t.id);
        put_bytes(out, t.text);
    }
    put_bytes(out, car_file);
    return out;
}

std::optional<CarRecords> CarRecords::parse(std::span<const std::uint8_t> file, std::string* error) {
    if (file.size() < 8 || !std::equal(kMagic, kMagic + 8, file.begin())) return failed(error, kNotRecords);
    Fields in(file);
    CarRecords r;
    r.label = in.text();
    r.id = in.u32();
    const std::uint32_t row_count = std::min(in.u32(), kMaxRecordEntries);
    if (!in.ok() || row_count == 0) return failed(error, kCutShort);
    // The count comes from the file, so the bytes left bound it: 100000 rows claimed with 160
    // bytes left reserve room for 160 / 16 = 10.
    r.rows.reserve(std::min<std::uint64_t>(row_count, in.left() / kMinRowBytes));
    for (std::uint32_t i = 0; i < row_count && in.ok(); ++i) {
        Row row;
        row.table = in.text();
        row.label = in.text();
        row.id = in.u32();
        auto bytes = in.counted();
        // Copied because the span only views the input.
        row.bytes.assign(bytes.begin(), bytes.end());
        r.rows.push_back(std::move(row));
    }
    // If a row was cut short this reads as 0, and the check below then drops the half-read row
    // with everything else.
    const std::uint32_t text_count = std::min(in.u32(), kMaxRecordEntries);
    if (!in.ok()) return failed(error, kCutShort);
    r.texts.reserve(std::min<std::uint64_t>(text_count, in.left() / kMinTextBytes));
    for (std::uint32_t i = 0; i < text_count && in.ok(); ++i) {
        Text text;
        text.pool = in.text();
        text.id = in.u32();
        text.text = in.text();
        r.texts.push_back(std::move(text));
    }
    auto car_file = in.counted();
    // Covers the texts and the car file together.
    if (!in.ok()) return failed(error, kCutShort);
    r.car_file.assign(car_file.begin(), car_file.end());
    return r;
}

// The pointer is into texts and holds until that vector changes.
const std::string* CarRecords::text(const std::string& pool, std::uint32_t id) const {
    for (const Text& t : texts)
        if (t.id == id && t.pool == pool) return &t.text;
    return nullptr;
}

// Collector::push drops an empty name, so an unknown code skips its reference and does not fail
// the export.
std::string named_table(std::uint32_t code) {
    if (const char* name = part_table_name(code)) return name;
    switch (code) {
    case 35: return "RACE";
    case 36: return "DEFAULT_PARTS";
    case 37: return "DEFAULT_PARAM";
    case 38: return "ENEMY_CARS";
    default: return {};
    }
}

std::optional<CarRecords> collect_car_records(SpecDb& db, const std::string& label, std::string* error) {
    if (ModCars* mods = db.mod_cars(); mods && mods->def(label)) {
        if (error) *error = "a mod car is not exported (its mod is shared as it is)";
        return std::nullopt;
    }
    Labels* cars = db.labels("GENERIC_CAR");
    const auto id = cars ? cars->id(label) : std::nullopt;
    if (!id) {
        if (error) *error = label + " is not a car of this disc";
        return std::nullopt;
    }
    CarRecords out;
    out.label = label;
    out.id = *id;
    Collector walk(db, out);
    walk.push("GENERIC_CAR", *id);
    const std::vector<std::string> names = db.table_names();
    // These tables are looked up by the car's own id, one table per ending.
    for (const std::string& name : names)
        if (name.starts_with("CAR_NAME_") || name.starts_with("CAR_VARIATION_")) walk.push(name, *id);
    // These lists number their entries themselves, so the id is found through the label; a car
    // absent from a list is skipped.
    for (const char* list : {"ARCADEINFO_NORMAL", "TUNER_LIST"}) {
        Labels* labels = db.labels(list);
        if (auto entry = labels ? labels->id(label) : std::nullopt) walk.push(list, *entry);
    }
    // A missing file, or one too short for its count, leaves car_file empty and the export goes
    // on.
    if (auto file = db.car_file(*id); file && file->size() >= 8) {
        out.car_file = std::move(*file);
        const torv::ByteView v(out.car_file);
        const std::uint64_t count = v.u64(0);
        // Stops at the count or at the first entry that does not fit. A 40-byte file claiming five
        // entries yields two, at 8 and 24, since a third would start at 40.
        for (std::uint64_t j = 0; j < count && v.has(8 + 16 * j, 16); ++j)
            walk.push(named_table(v.u32(12 + 16 * j)), v.u32(8 + 16 * j));
    }
    walk.run();
    // A records file needs a row; without one the car cannot leave the disc.
    if (out.rows.empty()) {
        if (error) *error = label + " is not a car of this disc";
        return std::nullopt;
    }
    return out;
}

} // namespace kelv::db
