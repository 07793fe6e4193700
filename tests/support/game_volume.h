#pragma once

// Builders for the game's volume formats, written independently of the readers: tables of
// contents, volume files with a front table or a paged index, packed files, gzip and raw
// deflate streams, and a small program file. Pure code without GoogleTest, so benchmarks
// can use them too; failures throw std::runtime_error.

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

inline constexpr std::uint32_t kTocMagic = 0xACB990AD;

std::string raw_deflate(const std::string& bytes);
std::string gzip(const std::string& bytes);
// u32 0xFFF7EEC5, u32 the size negated, the raw deflate stream.
std::string packed_file(const std::string& contents);

void put32(std::string& out, std::size_t at, std::uint32_t value);
std::uint32_t get32(const std::string& bytes, std::size_t at);

struct TocEntry {
    std::string path; // folders are made as met
    std::uint32_t sector = 0;
    std::uint32_t size = 0;
    std::uint32_t stored_size = 0; // written only for compressed entries
    bool compressed = false;
};

// A TOC with both format numbers set as given. Members are listed in the order they are
// first met; each node is followed by its own name, so offsets are spread through the table.
std::string build_toc(const std::vector<TocEntry>& entries, std::uint16_t format_a = 2, std::uint16_t format_b = 2);

// A volume part: the TOC, then each entry's stored bytes (stored[i] for entries[i]) at its
// own sector, the first right after the TOC. The entries' sectors are set here.
std::string toc_part(std::vector<TocEntry> entries, const std::vector<std::string>& stored);

// Raw TOC words for malformed tables: a header (magic, 2, 2, the length) and the words
// from offset 20 on, names left to the caller.
std::string toc_from_words(const std::vector<std::uint32_t>& words_from_20, std::size_t length);

struct GameFile {
    std::string path;
    std::string bytes;
    bool packed = false;
};

// A volume whose front table is its directory (the Forelap form).
std::string front_volume(const std::vector<GameFile>& files);

struct PagedOptions {
    std::uint32_t table_key = 0x5A17C3E9;
    std::uint8_t page_byte = 0x6D;
    std::size_t entries_per_page = 5;
    bool kind_one_page = true;     // adds a page of kind 1 that holds nothing to read
    std::size_t header_sector = 2; // sectors into the volume
    std::size_t front_entries = 3; // entries of the unused front table
};

// A volume with a small front table and a paged index (the full form). Folders get ids in
// the order met under a root folder named "."; files of kind 1, packed ones of kind 2.
std::string paged_volume(const std::vector<GameFile>& files, const PagedOptions& options = {});

// One index page (kind 0 unless given) holding the records' keys and values, with the
// slot table at its end; not scrambled.
struct IndexRecord {
    std::string key;   // u32 big-endian parent id and the name
    std::string value; // kind byte and numbers
};
std::string index_key(std::uint32_t parent, const std::string& name);
std::string folder_value(std::uint32_t id);
std::string file_value(std::uint32_t sector, std::uint32_t extra, std::uint32_t size);
std::string packed_value(std::uint32_t sector, std::uint32_t extra, std::uint32_t stored, std::uint32_t size);
std::string index_page(const std::vector<IndexRecord>& records, std::uint16_t kind = 0);

// A volume around the given pages: a front table, then at options.header_sector the index
// (header, page table scrambled with options.table_key, pages exclusive-ored with
// options.page_byte and deflated), then `data` from the index's data start.
std::string paged_volume_from_pages(const std::vector<std::string>& pages, const std::string& data,
                                    const PagedOptions& options = {});

// Where the paged index lies in a paged_volume: header offset, index length, data offset.
struct PagedLayout {
    std::uint64_t header_offset = 0;
    std::uint32_t index_size = 0;
    std::uint64_t data_offset = 0;
    std::uint32_t pages = 0;
};
PagedLayout paged_layout(const std::string& volume);

// A program file that the program image decoder accepts: one segment at `address`.
std::string program_file(std::uint32_t address, const std::string& contents);

// Files of several kinds: in folders, at the root, packed, empty and spanning sectors.
std::vector<GameFile> sample_game_files(std::uint32_t seed);

// Bytes that differ from place to place and from seed to seed.
std::string varied_bytes(std::size_t count, std::uint32_t seed);

} // namespace kelv::test
