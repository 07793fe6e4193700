/*
 * Encodes rows, labels and texts into the byte layouts of three kinds of database file and keeps
 * the results in an in-memory folder tree. A packed table turns each row into symbols against the
 * base rows, takes a prefix code from the caller or from the symbol counts, and then writes bit
 * streams whose offsets go into the row directory. The car table builders at the end derive their
 * rows from one list of cars and add the files to a FileTree, which a database can read through
 * its callbacks.
 */
#include "tests/support/spec_files.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace kelv::test {

namespace {

void put32(DbBytes& out, std::uint32_t v) { torv::put_u32(out, v); }
void put16(DbBytes& out, std::uint16_t v) { torv::put_u16(out, v); }
void put_magic(DbBytes& out, const char* magic) { out.insert(out.end(), magic, magic + 4); }

// Appends codes lowest bit first and opens a new byte when the last is full: after a 7-bit code,
// the lowest bit of the next one goes into bit 7 of the same byte. Nothing else may append to the
// vector while a byte is partly filled.
class BitWriter {
public:
    explicit BitWriter(DbBytes& out) : out_(out) {}
    void bits(std::uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            if (used_ == 0) out_.push_back(0);
            if (i < 32 && ((value >> i) & 1)) out_.back() |= static_cast<std::uint8_t>(1u << used_);
            used_ = (used_ + 1) % 8;
        }
    }
    void align() { used_ = 0; }

private:
    DbBytes& out_;
    unsigned used_ = 0;
};

// A row's symbols: its kind symbol, then literal bytes or a change mask and changed bytes.
std::vector<std::uint8_t> row_symbols(const DbBytes& row, const std::vector<DbBytes>& base) {
    const std::size_t s = row.size();
    std::size_t best = base.size();
    // Starting above the largest possible difference lets even a base row with no equal byte
    // become `best`; the size test below then decides whether it is of use.
    std::size_t best_diff = s + 1;
    // The kind symbol keeps the index in its low six bits, hence the limit of 64: 0 to 63 is a
    // copy, 0x40 a literal row, and 0x80 plus the index a changed row. On a tie the earliest base
    // row wins.
    for (std::size_t b = 0; b < base.size() && b < 64; ++b) {
        std::size_t diff = 0;
        for (std::size_t j = 0; j < s; ++j) diff += base[b][j] != row[j];
        if (diff < best_diff) best = b, best_diff = diff;
    }
    std::vector<std::uint8_t> out;
    if (best < base.size() && best_diff == 0) {
        out.push_back(static_cast<std::uint8_t>(best));
    } else if (best < base.size() && 1 + (s + 7) / 8 + best_diff < 1 + s) {
        // Taken only when shorter than the 1 + s symbols of a literal row. For 4-byte rows the
        // mask is 1 byte, so at most 2 changed bytes pass: 1 + 1 + 2 = 4 is under 5, while 3
        // changes give 5.
        out.push_back(static_cast<std::uint8_t>(0x80 | best));
        std::vector<std::uint8_t> mask((s + 7) / 8, 0);
        for (std::size_t j = 0; j < s; ++j)
            if (base[best][j] != row[j]) mask[j / 8] |= static_cast<std::uint8_t>(1u << (j % 8));
        out.insert(out.end(), mask.begin(), mask.end());
        for (std::size_t j = 0; j < s; ++j)
            if (base[best][j] != row[j]) out.push_back(row[j]);
    } else {
        out.push_back(0x40);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

DbBytes fitted(const DbBytes& row, std::uint32_t size) {
    DbBytes out = row;
    out.resize(size, 0);
    return out;
}

} // namespace

std::vector<DbCode> dictionary_for(const std::vector<std::uint8_t>& symbols) {
    std::array<std::uint64_t, 256> count{};
    for (std::uint8_t s : symbols) ++count[s];
    std::vector<std::uint8_t> used;
    for (unsigned s = 0; s < 256; ++s)
        if (count[s]) used.push_back(static_cast<std::uint8_t>(s));
    // Stable, so symbols with equal counts stay in ascending order and the same input gives the
    // same dictionary.
    std::stable_sort(used.begin(), used.end(), [&](std::uint8_t a, std::uint8_t b) { return count[a] > count[b]; });
    std::vector<DbCode> codes;
    for (std::size_t rank = 0; rank < used.size(); ++rank) {
        if (rank < 96) {
            codes.push_back({used[rank], 7, static_cast<std::uint32_t>(rank)});
        } else {
            // The low seven bits are a prefix from 96 up, which no short code uses, and the five
            // above them pick one of 32 codes behind it. Rank 130 gives r = 34, prefix 97 and 2 <<
            // 7, so 353. Rank 255 needs prefix 100, still within seven bits.
            const std::uint32_t r = static_cast<std::uint32_t>(rank - 96);
            codes.push_back({used[rank], 12, (96 + r / 32) | ((r % 32) << 7)});
        }
    }
    return codes;
}

DbBytes packed_table(std::uint32_t row_size, const std::vector<DbRow>& rows, const PackedOptions& options) {
    std::vector<DbBytes> base;
    for (const DbBytes& b : options.base_rows) base.push_back(fitted(b, row_size));
    std::vector<std::vector<std::uint8_t>> streams;
    std::vector<std::uint8_t> all;
    for (const DbRow& row : rows) {
        streams.push_back(row_symbols(fitted(row.bytes, row_size), base));
        all.insert(all.end(), streams.back().begin(), streams.back().end());
    }
    const std::vector<DbCode> codes = options.codes.empty() ? dictionary_for(all) : options.codes;
    std::array<const DbCode*, 256> code_of{};
    for (const DbCode& c : codes)
        if (!code_of[c.symbol]) code_of[c.symbol] = &c;

    DbBytes area;
    std::vector<std::uint32_t> offsets;
    for (const auto& stream : streams) {
        // Counted from the start of the coded area, not of the file. The coded bits begin one byte
        // later, and the fresh BitWriter starts each row on a new byte.
        offsets.push_back(static_cast<std::uint32_t>(area.size()));
        area.push_back(0); // the byte at the row's offset is not read
        BitWriter bits(area);
        for (std::uint8_t s : stream) {
            const DbCode* c = code_of[s];
            if (!c) throw std::runtime_error("packed_table: no code for a symbol");
            bits.bits(c->bits, c->length);
        }
    }

    DbBytes out;
    put_magic(out, "VXDB");
    put32(out, options.flags);
    put32(out, static_cast<std::uint32_t>(rows.size()));
    put32(out, row_size);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        put32(out, rows[i].id);
        put32(out, offsets[i]);
    }
    const bool dictionary = !options.no_dictionary && !codes.empty();
    // The size counts the block's own two header words, the 256 pairs of the short table and 8
    // bytes a code: 3 codes give 8 + 512 + 24 = 544.
    put32(out, dictionary ? static_cast<std::uint32_t>(8 + 512 + 8 * codes.size()) : 8);
    put32(out, dictionary ? static_cast<std::uint32_t>(codes.size()) : 0);
    if (dictionary) {
        std::array<std::pair<std::uint8_t, std::uint8_t>, 256> short_table{};
        for (const DbCode& c : codes) {
            if (c.length > 8) continue;
            const std::uint32_t mask = (1u << c.length) - 1;
            // The index is eight bits of the stream, so a code fills each entry whose low bits
            // match it: 7-bit code 5 fills entries 5 and 133. An entry already filled keeps its
            // first code, and length 0 marks one that no short code covers.
            for (std::uint32_t v = 0; v < 256; ++v)
                if ((v & mask) == (c.bits & mask) && short_table[v].second == 0) short_table[v] = {c.symbol, c.length};
        }
        for (const auto& [symbol, length] : short_table) {
            out.push_back(symbol);
            out.push_back(length);
        }
        for (const DbCode& c : codes) {
            out.push_back(c.length);
            out.push_back(c.symbol);
            put16(out, 0);
            put32(out, c.bits);
        }
    }
    // Written even without base rows, as size 8 and count 0, so the coded area follows two blocks
    // in either case.
    put32(out, static_cast<std::uint32_t>(8 + base.size() * row_size));
    put32(out, static_cast<std::uint32_t>(base.size()));
    for (const DbBytes& b : base) out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), area.begin(), area.end());
    return out;
}

DbBytes plain_table(std::uint32_t row_size, const std::vector<DbRow>& rows, std::uint32_t flags) {
    DbBytes out;
    put_magic(out, "VXDB");
    // Bit 0, which packed_table sets by default, is cleared whatever the caller passes, because
    // the rows are stored uncoded here.
    put32(out, flags & ~1u);
    put32(out, static_cast<std::uint32_t>(rows.size()));
    put32(out, row_size);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        put32(out, rows[i].id);
        put32(out, static_cast<std::uint32_t>(i * row_size));
    }
    for (const DbRow& row : rows) {
        const DbBytes r = fitted(row.bytes, row_size);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

DbBytes label_list(const std::vector<std::pair<std::string, std::uint32_t>>& entries, std::uint32_t table_id) {
    DbBytes out;
    put_magic(out, "VXID");
    put32(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, 0);
    put32(out, table_id);
    DbBytes texts;
    for (const auto& [label, id] : entries) {
        // Offsets count from the start of the text area, which is built apart since it must follow
        // all the entries. Each text takes its length plus 2 bytes, so after "ab" the next starts
        // at 4.
        put32(out, static_cast<std::uint32_t>(texts.size()));
        put32(out, id);
        put16(texts, static_cast<std::uint16_t>(label.size()));
        texts.insert(texts.end(), label.begin(), label.end());
    }
    out.insert(out.end(), texts.begin(), texts.end());
    return out;
}

DbBytes string_pool(const std::vector<std::string>& texts) {
    DbBytes out;
    put_magic(out, "VXST");
    put32(out, static_cast<std::uint32_t>(texts.size()));
    put32(out, 0);
    put32(out, 0);
    DbBytes area;
    for (const std::string& t : texts) {
        put32(out, static_cast<std::uint32_t>(area.size()));
        put16(area, static_cast<std::uint16_t>(t.size()));
        area.insert(area.end(), t.begin(), t.end());
    }
    out.insert(out.end(), area.begin(), area.end());
    return out;
}

void poke32(DbBytes& bytes, std::size_t at, std::uint32_t value) { torv::put_le32_at(bytes, at, value); }

std::uint32_t peek32(const DbBytes& bytes, std::size_t at) {
    return torv::ByteView(bytes).u32(at);
}

namespace {

// Folders are keyed without a trailing slash, the form enter gets by cutting a path at its last
// slash, so "a/b/" and "a/b" find the same list.
std::string folder_key(std::string folder) {
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder;
}

} // namespace

// Lists the entry in its parent, then the parent in its own parent, up to the root, whose key is
// the empty string. "a/b/c.dbt" puts "c.dbt" in "a/b", "b/" in "a" and "a/" in the root. A name
// already listed keeps its place and is not repeated.
void FileTree::enter(const std::string& path, bool folder) {
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = (slash == std::string::npos ? path : path.substr(slash + 1)) + (folder ? "/" : "");
    auto& entries = folders_[parent];
    if (std::find(entries.begin(), entries.end(), name) == entries.end()) entries.push_back(name);
    if (!parent.empty()) enter(parent, true);
}

void FileTree::add(const std::string& path, DbBytes bytes) {
    files_[path] = std::move(bytes);
    enter(path, false);
}

void FileTree::add(const std::string& path, const std::string& text) { add(path, DbBytes(text.begin(), text.end())); }

void FileTree::add_folder(const std::string& path) {
    const std::string key = folder_key(path);
    folders_[key];
    enter(key, true);
}

void FileTree::remove(const std::string& path) {
    files_.erase(path);
    const std::size_t slash = path.rfind('/');
    auto& entries = folders_[slash == std::string::npos ? "" : path.substr(0, slash)];
    std::erase(entries, slash == std::string::npos ? path : path.substr(slash + 1));
}

std::optional<DbBytes> FileTree::read(const std::string& path) const {
    // Counted before the lookup, so attempts on a missing file count too; `reads_` is mutable to
    // allow this in a const method.
    ++reads_[path];
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> FileTree::list(const std::string& folder) const {
    auto it = folders_.find(folder_key(folder));
    return it == folders_.end() ? std::vector<std::string>() : it->second;
}

std::size_t FileTree::reads(const std::string& path) const {
    auto it = reads_.find(path);
    return it == reads_.end() ? 0 : it->second;
}

std::function<std::optional<DbBytes>(const std::string&)> FileTree::reader() {
    return [this](const std::string& path) { return read(path); };
}

std::function<std::vector<std::string>(const std::string&)> FileTree::lister() {
    return [this](const std::string& path) { return list(path); };
}

DbBytes db_row(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint32_t>> words,
               std::uint8_t fill) {
    DbBytes row(size, fill);
    for (const auto& [at, value] : words) poke32(row, at, value);
    return row;
}

// Slots left over stay 0xFF in both words. The slots given must fit in `size`: two need 16 bytes,
// with the second id at 8 and its table at 12.
DbBytes slots_row(std::size_t size, std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> slots) {
    DbBytes row(size, 0xFF);
    std::size_t at = 0;
    for (const auto& [id, table] : slots) {
        poke32(row, at, id);
        poke32(row, at + 4, table);
        at += 8;
    }
    return row;
}

namespace {

// The rows of the car list's tables: words in `word_row`-byte rows, variations of
// `variation_row` bytes.
struct CarRows {
    std::vector<std::pair<std::string, std::uint32_t>> car_labels, variation_labels;
    std::vector<std::string> names;
    std::vector<DbRow> name_rows, variation_names, variation_rows;
};

// Builds the rows of all tables in one pass, so the ids and name indices that link them agree. A
// car with 0 variations still gets its labels and name row. `variation_row` must be at least 5, as
// bytes 0 and 4 are set.
CarRows car_rows(const std::vector<SampleCar>& cars, std::size_t word_row, std::size_t variation_row) {
    auto word = [word_row](std::uint32_t v) {
        DbBytes b(std::max<std::size_t>(word_row, 4), 0);
        torv::put_le32_at(b, 0, v);
        return b;
    };
    auto by_id = [](std::vector<DbRow>& rows) {
        // Stable, because the variation rows of one car share an id and must stay in the order of
        // their numbers 1, 2, 3.
        std::stable_sort(rows.begin(), rows.end(), [](const DbRow& a, const DbRow& b) { return a.id < b.id; });
    };
    CarRows out;
    for (const SampleCar& car : cars) {
        out.car_labels.emplace_back(car.label, car.id);
        out.name_rows.push_back({car.id, word(static_cast<std::uint32_t>(out.names.size()))});
        out.names.push_back(car.name);
        out.variation_names.push_back({car.id, word(car.variation_id)});
        out.variation_labels.emplace_back(car.variation_label, car.variation_id);
        for (unsigned k = 0; k < car.variations; ++k) {
            DbBytes row(variation_row, 0);
            // Only the low byte of the id is kept here: 300 is stored as 44.
            row[0] = static_cast<std::uint8_t>(car.variation_id);
            row[4] = static_cast<std::uint8_t>(k + 1);
            out.variation_rows.push_back({car.variation_id, std::move(row)});
        }
    }
    by_id(out.name_rows);
    by_id(out.variation_names);
    by_id(out.variation_rows);
    return out;
}

} // namespace

void add_car_tables(FileTree& tree, const std::string& folder, const std::vector<SampleCar>& cars,
                    const std::string& language) {
    // `folder` is joined to the names as it stands, so it must end in a slash.
    const CarRows r = car_rows(cars, 4, 52);
    tree.add(folder + "GENERIC_CAR.idi", label_list(r.car_labels, 1));
    tree.add(folder + "CAR_NAME_" + language + ".dbt", packed_table(4, r.name_rows));
    tree.add(folder + language + "_StrDB.sdb", string_pool(r.names));
    tree.add(folder + "CAR_VARIATION_" + language + ".dbt", packed_table(4, r.variation_names));
    tree.add(folder + "VARIATION" + language + ".dbt", packed_table(52, r.variation_rows));
    tree.add(folder + "VARIATION" + language + ".idi", label_list(r.variation_labels, 2));
}

void add_forelap_car_tables(FileTree& tree, const std::string& folder, const std::vector<SampleCar>& cars) {
    const CarRows r = car_rows(cars, 8, 39);
    tree.add(folder + "GENERIC_CAR.idi", label_list(r.car_labels, 1));
    tree.add(folder + "CAR_NAME_american.dbt", plain_table(8, r.name_rows));
    tree.add(folder + "american_StrDB.sdb", string_pool(r.names));
    tree.add(folder + "CAR_VARIATION_american.dbt", plain_table(8, r.variation_names));
    tree.add(folder + "VARIATION.dbt", plain_table(39, r.variation_rows));
    tree.add(folder + "VARIATION.idi", label_list(r.variation_labels, 2));
}

} // namespace kelv::test
