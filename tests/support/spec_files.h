#pragma once

// Writers of the car database's files, written from the formats and not from the readers:
// VXDB tables with packed rows (through a small dictionary encoder) or plain rows, VXID
// label lists and VXST string pools; and an in-memory folder tree that answers the
// database's two callbacks. Pure code without GoogleTest, so benchmarks can use them too.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

using DbBytes = std::vector<std::uint8_t>;

struct DbRow {
    std::uint32_t id = 0;
    DbBytes bytes;
};

// One code of a packed table's dictionary: `bits` are read least significant first.
struct DbCode {
    std::uint8_t symbol = 0;
    std::uint8_t length = 0;
    std::uint32_t bits = 0;
};

// A prefix code for the symbols, shortest for the most frequent: up to 96 symbols get
// 7-bit codes, the rest 12-bit ones (long codes, behind the 7-bit prefixes 96 and up).
std::vector<DbCode> dictionary_for(const std::vector<std::uint8_t>& symbols);

struct PackedOptions {
    std::uint32_t flags = 1;
    // Rows of the base-row block; a row equal to one (of the first 64) is written as kind 0,
    // a row close to one as kind 2, any other row as kind 1.
    std::vector<DbBytes> base_rows;
    // Empty: dictionary_for the rows' symbols. Codes of 8 bits or less fill the short-code
    // table; every code also enters the long-code list, as the disc's files do.
    std::vector<DbCode> codes;
    // Writes a long-code count of 0 and no dictionary (the rows are still coded).
    bool no_dictionary = false;
};

DbBytes packed_table(std::uint32_t row_size, const std::vector<DbRow>& rows, const PackedOptions& options = {});
DbBytes plain_table(std::uint32_t row_size, const std::vector<DbRow>& rows, std::uint32_t flags = 0);
DbBytes label_list(const std::vector<std::pair<std::string, std::uint32_t>>& entries, std::uint32_t table_id = 0);
DbBytes string_pool(const std::vector<std::string>& texts);

// Little-endian pokes into written files, for malformed variants.
void poke32(DbBytes& bytes, std::size_t at, std::uint32_t value);
std::uint32_t peek32(const DbBytes& bytes, std::size_t at);
// A row of `size` bytes of `fill`, with u32 words put at byte offsets.
DbBytes db_row(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint32_t>> words,
               std::uint8_t fill = 0);
// A row of `size` bytes of 0xFF with 8-byte slots (u32 row id, u32 table number) from byte 0.
DbBytes slots_row(std::size_t size, std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> slots);

// A folder tree in memory. Folders are made as files are added and list their entries in
// the order they were first added (sub-folders with a trailing "/"). Reads are counted.
class FileTree {
public:
    void add(const std::string& path, DbBytes bytes);
    void add(const std::string& path, const std::string& text);
    void add_folder(const std::string& path);
    // The file goes; its folder stays.
    void remove(const std::string& path);

    std::optional<DbBytes> read(const std::string& path) const;
    std::vector<std::string> list(const std::string& folder) const;
    std::size_t reads(const std::string& path) const;

    // Callbacks over this tree, which must outlive them.
    std::function<std::optional<DbBytes>(const std::string&)> reader();
    std::function<std::vector<std::string>(const std::string&)> lister();

    const std::map<std::string, DbBytes>& files() const { return files_; }

private:
    void enter(const std::string& path, bool folder);

    std::map<std::string, DbBytes> files_;
    std::map<std::string, std::vector<std::string>> folders_;
    mutable std::map<std::string, std::size_t> reads_;
};

// A car of the sample database: its GENERIC_CAR label and id, its display name, and its
// variation label and id with the number of variation rows (paints) it has.
struct SampleCar {
    std::string label;
    std::uint32_t id = 0;
    std::string name;
    std::string variation_label;
    std::uint32_t variation_id = 0;
    unsigned variations = 1;
};

// The files the car list reads, as packed tables, in `folder` ("specdb/<name>/"):
// GENERIC_CAR.idi, CAR_NAME_<language>.dbt (the name's index in <language>_StrDB.sdb),
// CAR_VARIATION_<language>.dbt (the variation id), VARIATION<language>.dbt (52-byte rows)
// and VARIATION<language>.idi.
void add_car_tables(FileTree& tree, const std::string& folder, const std::vector<SampleCar>& cars,
                    const std::string& language = "american");
// The same in the Forelap edition's form: its one variation table ("VARIATION.dbt" and
// ".idi") of plain 39-byte rows, and 8-byte name and variation rows.
void add_forelap_car_tables(FileTree& tree, const std::string& folder, const std::vector<SampleCar>& cars);

} // namespace kelv::test
