/*
 * Writes game volumes in two forms: a front table that is a tree of folders and files, and a paged
 * index of compressed key and value records. File data is placed in whole 2048-byte sectors, and
 * the directory entries hold sector numbers. The front-table form needs the table's length before
 * it can number sectors, so it builds the table twice. The paged form numbers sectors from the
 * start of its data and can write the index afterwards. paged_layout reads the index header back
 * to locate its parts.
 */
#include "tests/support/game_volume.h"

#include "engine/base/bytes.h"
#include "tests/support/byte_pattern.h"

#include <zlib.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace kelv::test {
namespace {

constexpr std::size_t kSector = 2048;

// The sign and size of window_bits pick the wrapper in zlib: -15 writes a bare deflate stream, 31
// (15 + 16) a gzip one.
std::string deflate_with(const std::string& bytes, int window_bits) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // One deflate call must take the whole input, so the buffer is sized by zlib's upper bound and
    // cut to the real length afterwards.
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

// Writes into bytes that already exist; the string has to be long enough beforehand.
void put16(std::string& out, std::size_t at, std::uint16_t value) {
    torv::put_le16_at({reinterpret_cast<std::uint8_t*>(out.data()), out.size()}, at, value);
}

void append32(std::string& out, std::uint32_t value) {
    out.resize(out.size() + 4);
    put32(out, out.size() - 4, value);
}

// Each character is stored as its complement, 'A' (0x41) as 0xBE. The closing 0xFF is a
// complemented zero terminator, so a name takes its length plus one.
std::string inverted(const std::string& name) {
    std::string out;
    for (char c : name) out += static_cast<char>(~static_cast<unsigned char>(c));
    return out + '\xFF';
}

// Rounds up to whole sectors: 0 stays 0, 1 gives 2048 and 2049 gives 4096.
std::size_t round_up(std::size_t n) { return (n + kSector - 1) / kSector * kSector; }

// A folder while the table is being built. Folders refer to each other by index into
// TocWriter::folders, because that vector moves its elements as it grows. `node` and `name_at` are
// byte offsets that hold nothing useful until layout has run.
struct TocFolder {
    std::string name;
    // Members in the order met: a file (index into entries) or a folder.
    struct Member {
        bool folder = false;
        std::size_t index = 0;
    };
    std::vector<Member> members;
    // Finds subfolders by name, so that paths sharing a prefix share the folder. Files are not
    // entered here.
    std::map<std::string, std::size_t> by_name;
    std::size_t node = 0;
    std::size_t name_at = 0;
};

// Works in two passes over the same tree. layout assigns the offset of each node and name, then
// write fills a buffer of exactly the final size; a parent can thus point at children that come
// after it.
struct TocWriter {
    const std::vector<TocEntry>& entries;
    std::vector<TocFolder> folders;
    std::vector<std::size_t> file_node;
    std::vector<std::size_t> file_name_at;
    std::vector<std::string> file_name;
    // The next free byte, starting after the 20-byte header. After layout it is the table's total
    // length.
    std::size_t offset = 20;

    // Depth first: the folder's node, its name, then each member with whatever lies below it. A
    // folder "ab" with two members at 100 has its name at 100 + 12 + 8 = 120, and its first member
    // at 123. Nodes are therefore not aligned.
    void layout(std::size_t f) {
        folders[f].node = offset;
        offset += 12 + 4 * folders[f].members.size();
        folders[f].name_at = offset;
        offset += folders[f].name.size() + 1;
        for (const TocFolder::Member& m : std::vector<TocFolder::Member>(folders[f].members)) {
            if (m.folder) {
                layout(m.index);
                continue;
            }
            file_node[m.index] = offset;
            // Must agree with write, which gives a compressed file a fourth word for its stored
            // size.
            offset += entries[m.index].compressed ? 16 : 12;
            file_name_at[m.index] = offset;
            offset += file_name[m.index].size() + 1;
        }
    }

    void write(std::string& toc, std::size_t f, std::size_t parent) {
        const TocFolder& folder = folders[f];
        // The top byte of a node's first word tells its type: 1 for a folder, 2 for a compressed
        // file, 0 for a plain one. Name offsets have to stay below 0x1000000 to leave it free.
        put32(toc, folder.node, static_cast<std::uint32_t>(folder.name_at | 0x1000000));
        // The count includes the parent link in the next word, so a folder of three members writes
        // 4. The root is given parent 0.
        put32(toc, folder.node + 4, static_cast<std::uint32_t>(folder.members.size() + 1));
        put32(toc, folder.node + 8, static_cast<std::uint32_t>(parent));
        toc.replace(folder.name_at, folder.name.size() + 1, inverted(folder.name));
        std::size_t at = folder.node + 12;
        for (const TocFolder::Member& m : folder.members) {
            if (m.folder) {
                put32(toc, at, static_cast<std::uint32_t>(folders[m.index].node));
                write(toc, m.index, folder.node);
            } else {
                const TocEntry& e = entries[m.index];
                const std::size_t node = file_node[m.index];
                put32(toc, at, static_cast<std::uint32_t>(node));
                put32(toc, node, static_cast<std::uint32_t>(file_name_at[m.index] | (e.compressed ? 0x2000000 : 0)));
                put32(toc, node + 4, e.sector);
                put32(toc, node + 8, e.size);
                if (e.compressed) put32(toc, node + 12, e.stored_size);
                toc.replace(file_name_at[m.index], file_name[m.index].size() + 1, inverted(file_name[m.index]));
            }
            at += 4;
        }
    }
};

// Places the files' bytes from `first_sector` on; returns their entries and the data.
std::vector<TocEntry> place_files(const std::vector<GameFile>& files, std::size_t first_sector, std::string& data) {
    // `data` must come in empty, since sectors are counted from its length. `size` is the unpacked
    // length and `stored_size` the length on disc.
    std::vector<TocEntry> entries;
    std::size_t sector = first_sector;
    for (const GameFile& file : files) {
        const std::string stored = file.packed ? packed_file(file.bytes) : file.bytes;
        entries.push_back(TocEntry{file.path, static_cast<std::uint32_t>(sector), static_cast<std::uint32_t>(file.bytes.size()),
                                   static_cast<std::uint32_t>(stored.size()), file.packed});
        data += stored;
        data.resize(round_up(data.size()), '\0');
        // An empty file adds no sector, so the file after it gets the same sector number.
        sector = first_sector + data.size() / kSector;
    }
    return entries;
}

} // namespace

void put32(std::string& out, std::size_t at, std::uint32_t value) {
    torv::put_le32_at({reinterpret_cast<std::uint8_t*>(out.data()), out.size()}, at, value);
}

std::uint32_t get32(const std::string& bytes, std::size_t at) {
    return torv::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()).u32(at);
}

std::string raw_deflate(const std::string& bytes) { return deflate_with(bytes, -15); }
std::string gzip(const std::string& bytes) { return deflate_with(bytes, 31); }

// An 8-byte header goes before the raw deflate stream: a magic word and the negated unpacked size.
// For 100 bytes of contents the second word is 0xFFFFFF9C.
std::string packed_file(const std::string& contents) {
    std::string out(8, '\0');
    put32(out, 0, 0xFFF7EEC5);
    put32(out, 4, 0u - static_cast<std::uint32_t>(contents.size()));
    return out + raw_deflate(contents);
}

std::string build_toc(const std::vector<TocEntry>& entries, std::uint16_t format_a, std::uint16_t format_b) {
    TocWriter w{entries, std::vector<TocFolder>(1), std::vector<std::size_t>(entries.size()),
                std::vector<std::size_t>(entries.size()), std::vector<std::string>(entries.size())};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string rest = entries[i].path;
        std::size_t folder = 0;
        // Takes one folder name off the front per turn and descends into it, creating it if new.
        // "menu/pages/top.pag" passes through "menu" and "pages" and leaves "top.pag" as the file
        // name.
        for (std::size_t slash; (slash = rest.find('/')) != std::string::npos; rest.erase(0, slash + 1)) {
            const std::string part = rest.substr(0, slash);
            auto it = w.folders[folder].by_name.find(part);
            if (it == w.folders[folder].by_name.end()) {
                w.folders.push_back(TocFolder{part, {}, {}, 0, 0});
                // The push_back may have moved the folders, so the parent is reached again by its
                // index and the iterator replaced.
                it = w.folders[folder].by_name.emplace(part, w.folders.size() - 1).first;
                w.folders[folder].members.push_back({true, w.folders.size() - 1});
            }
            folder = it->second;
        }
        w.file_name[i] = rest;
        w.folders[folder].members.push_back({false, i});
    }
    // Has to run before the buffer is made, as it works out the length.
    w.layout(0);
    std::string toc(w.offset, '\0');
    put32(toc, 0, kTocMagic);
    put16(toc, 4, format_a);
    put16(toc, 6, format_b);
    put32(toc, 8, static_cast<std::uint32_t>(toc.size()));
    w.write(toc, 0, 0);
    return toc;
}

// Puts a valid header in front of arbitrary node words, for trees that build_toc would not write.
// The words start at 20, where the root node is; `length` can pad the table but never cuts words
// off.
std::string toc_from_words(const std::vector<std::uint32_t>& words_from_20, std::size_t length) {
    std::string toc(std::max<std::size_t>(length, 20 + 4 * words_from_20.size()), '\0');
    put32(toc, 0, kTocMagic);
    put16(toc, 4, 2);
    put16(toc, 6, 2);
    put32(toc, 8, static_cast<std::uint32_t>(toc.size()));
    for (std::size_t i = 0; i < words_from_20.size(); ++i) put32(toc, 20 + 4 * i, words_from_20[i]);
    return toc;
}

std::string toc_part(std::vector<TocEntry> entries, const std::vector<std::string>& stored) {
    // Sector numbers are fixed-width words, so the table built here with the callers' sectors has
    // the same length as the final one.
    const std::size_t first = round_up(build_toc(entries).size()) / kSector;
    std::string data;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].sector = static_cast<std::uint32_t>(first + data.size() / kSector);
        data += stored.at(i);
        data.resize(round_up(data.size()), '\0');
    }
    std::string part = build_toc(entries);
    part.resize(first * kSector, '\0');
    return part + data;
}

// The first pass places the files from sector 0 merely to measure the table. The second places
// them after it, and the table's length does not change because only sector numbers differ.
std::string front_volume(const std::vector<GameFile>& files) {
    std::string scratch;
    const std::size_t length = build_toc(place_files(files, 0, scratch)).size();
    std::string data;
    const std::vector<TocEntry> entries = place_files(files, round_up(length) / kSector, data);
    std::string volume = build_toc(entries);
    volume.resize(round_up(volume.size()), '\0');
    return volume + data;
}

std::string index_key(std::uint32_t parent, const std::string& name) {
    std::string key;
    // The parent id is big-endian, unlike the little-endian numbers elsewhere in the volume, so
    // comparing keys as bytes orders them by parent first. Folder 1 with "menu" gives 00 00 00 01
    // and then the name.
    for (int i = 3; i >= 0; --i) key += static_cast<char>(parent >> (8 * i));
    return key + name;
}

// The first byte of a value is its type: 0 for a folder, 1 for a plain file, 2 for a packed one.
// The words after it start at offset 1 and are unaligned.
std::string folder_value(std::uint32_t id) {
    std::string value(5, '\0');
    put32(value, 1, id);
    return value;
}

std::string file_value(std::uint32_t sector, std::uint32_t extra, std::uint32_t size) {
    std::string value(13, '\0');
    value[0] = 1;
    put32(value, 1, sector);
    put32(value, 5, extra);
    put32(value, 9, size);
    return value;
}

std::string packed_value(std::uint32_t sector, std::uint32_t extra, std::uint32_t stored, std::uint32_t size) {
    std::string value(17, '\0');
    value[0] = 2;
    put32(value, 1, sector);
    put32(value, 5, extra);
    put32(value, 9, stored);
    put32(value, 13, size);
    return value;
}

// Records fill the page upward from byte 4 while their 8-byte slots fill it downward from the end,
// the first at 2040. A slot holds the key's offset, its length and the value's offset; the last
// two bytes stay zero.
std::string index_page(const std::vector<IndexRecord>& records, std::uint16_t kind) {
    const std::size_t count = records.size();
    std::string page(kSector, '\0');
    put16(page, 0, kind);
    // Keys and values are counted separately, so five records write 10.
    put16(page, 2, static_cast<std::uint16_t>(2 * count));
    std::size_t at = 4;
    for (std::size_t l = 1; l <= count; ++l) {
        const IndexRecord& r = records[l - 1];
        // Stops a record before it runs into the slots. With three records these take the last 24
        // bytes, so the limit is 2024.
        if (at + r.key.size() + r.value.size() > kSector - 8 * count) throw std::runtime_error("page overflow");
        const std::size_t slot = kSector - 8 * l;
        put16(page, slot, static_cast<std::uint16_t>(at));
        put16(page, slot + 2, static_cast<std::uint16_t>(r.key.size()));
        page.replace(at, r.key.size(), r.key);
        at += r.key.size();
        put16(page, slot + 4, static_cast<std::uint16_t>(at));
        page.replace(at, r.value.size(), r.value);
        at += r.value.size();
    }
    return page;
}

std::string paged_volume_from_pages(const std::vector<std::string>& pages, const std::string& data,
                                    const PagedOptions& options) {
    std::vector<TocEntry> front;
    for (std::size_t i = 0; i < options.front_entries; ++i)
        front.push_back(TocEntry{"front/unused" + std::to_string(i), 0, 16, 16, false});
    std::string volume = build_toc(front);
    const std::size_t header_offset = options.header_sector * kSector;
    // The front table has to end by the header's sector; the resize below would otherwise cut it
    // short.
    if (volume.size() > header_offset) throw std::runtime_error("front table runs into the paged index");
    volume.resize(header_offset, '\0');

    const std::size_t n = pages.size();
    std::string index(64, '\0');
    put32(index, 0, kTocMagic);
    put16(index, 4, 1);
    put16(index, 6, 3);
    put16(index, 16, static_cast<std::uint16_t>(kSector));
    put16(index, 18, static_cast<std::uint16_t>(n));
    std::string stored_pages;
    // One bound more than there are pages, so page k runs from bounds[k] to bounds[k + 1]. They
    // count from the index header: with two pages the table is 12 bytes and the first page starts
    // at 64 + 12 = 76.
    std::vector<std::uint32_t> bounds{static_cast<std::uint32_t>(64 + 4 * (n + 1))};
    for (std::string page : pages) {
        // The mask goes on before compression, so a reader has to inflate a page first and unmask
        // it after.
        for (char& c : page) c = static_cast<char>(c ^ options.page_byte);
        stored_pages += raw_deflate(page);
        bounds.push_back(static_cast<std::uint32_t>(64 + 4 * (n + 1) + stored_pages.size()));
    }
    // Each bound is masked with a multiple of the key that depends on its position: the first with
    // the key itself, the second with twice the key.
    for (std::size_t k = 0; k <= n; ++k)
        append32(index, bounds[k] ^ static_cast<std::uint32_t>((k + 1) * options.table_key));
    index += stored_pages;
    // Counted from the index header, not from the start of the volume. The size at 8 is written
    // before the padding and leaves it out.
    const auto data_sector = static_cast<std::uint32_t>(round_up(index.size()) / kSector);
    put32(index, 8, static_cast<std::uint32_t>(index.size()));
    put32(index, 12, data_sector);
    index.resize(data_sector * kSector, '\0');
    return volume + index + data;
}

std::string paged_volume(const std::vector<GameFile>& files, const PagedOptions& options) {
    // Folders before the files that use them, under a root folder named ".".
    std::vector<IndexRecord> records{{index_key(0, "."), folder_value(1)}};
    // Keyed by the whole path, so folders of the same name under different parents get their own
    // ids. The root is 1 and the first folder met gets 2.
    std::map<std::string, std::uint32_t> folder_ids{{"", 1}};
    std::string data;
    std::uint32_t extra = 0xE0000000;
    for (const GameFile& file : files) {
        std::string folder;
        std::uint32_t parent = 1;
        std::string rest = file.path;
        for (std::size_t slash; (slash = rest.find('/')) != std::string::npos; rest.erase(0, slash + 1)) {
            const std::string name = rest.substr(0, slash);
            folder += name + "/";
            auto it = folder_ids.find(folder);
            if (it == folder_ids.end()) {
                const auto id = static_cast<std::uint32_t>(folder_ids.size() + 1);
                it = folder_ids.emplace(folder, id).first;
                records.push_back({index_key(parent, name), folder_value(id)});
            }
            parent = it->second;
        }
        const std::string stored = file.packed ? packed_file(file.bytes) : file.bytes;
        // Relative to the start of the data, so it does not depend on how long the index becomes.
        const auto sector = static_cast<std::uint32_t>(data.size() / kSector);
        records.push_back({index_key(parent, rest),
                           file.packed ? packed_value(sector, extra, static_cast<std::uint32_t>(stored.size()),
                                                      static_cast<std::uint32_t>(file.bytes.size()))
                                       : file_value(sector, extra, static_cast<std::uint32_t>(stored.size()))});
        ++extra;
        data += stored;
        data.resize(round_up(data.size()), '\0');
    }

    std::vector<std::string> pages;
    // entries_per_page is the step of this loop and must be above 0. Seven records at three to a
    // page make pages of 3, 3 and 1.
    for (std::size_t first = 0; first < records.size(); first += options.entries_per_page) {
        const std::size_t count = std::min(options.entries_per_page, records.size() - first);
        pages.push_back(index_page(std::vector<IndexRecord>(records.begin() + static_cast<std::ptrdiff_t>(first),
                                                            records.begin() + static_cast<std::ptrdiff_t>(first + count))));
        if (options.kind_one_page && pages.size() == 1) {
            // A page of another kind whose count would not fit a page: it must be passed over.
            std::string other = varied_bytes(kSector, 77);
            put16(other, 0, 1);
            put16(other, 2, 0xFFFF);
            pages.push_back(other);
        }
    }
    return paged_volume_from_pages(pages, data, options);
}

PagedLayout paged_layout(const std::string& volume) {
    // Starts at the second sector because the front table at the start of the volume has the same
    // magic word. The second word, 1 and 3 as two halves, is what tells the paged header apart.
    for (std::size_t at = kSector; at + 64 <= volume.size(); at += kSector) {
        if (get32(volume, at) != kTocMagic || get32(volume, at + 4) != (1u | (3u << 16))) continue;
        PagedLayout layout;
        layout.header_offset = at;
        layout.index_size = get32(volume, at + 8);
        layout.data_offset = at + std::uint64_t{get32(volume, at + 12)} * kSector;
        // The word at 16 holds the page size in its low half and the page count in its high half.
        layout.pages = get32(volume, at + 16) >> 16;
        return layout;
    }
    throw std::runtime_error("no paged index");
}

// The contents follow a 276-byte header, whose last four words are a 1, the address twice and the
// length. All of that is deflated behind a 6-byte prefix giving the unpacked size, 298 for 22
// bytes of contents.
std::string program_file(std::uint32_t address, const std::string& contents) {
    std::string unpacked(260 + 16, '\0');
    put32(unpacked, 260, 1);
    put32(unpacked, 264, address);
    put32(unpacked, 268, address);
    put32(unpacked, 272, static_cast<std::uint32_t>(contents.size()));
    unpacked += contents;
    std::string file(6, '\0');
    put16(file, 0, 0x0101);
    put32(file, 2, static_cast<std::uint32_t>(unpacked.size()));
    return file + raw_deflate(unpacked);
}

std::string varied_bytes(std::size_t count, std::uint32_t seed) {
    // The multiplier is odd, so different seeds remain different after wrapping to 32 bits.
    return xorshift_bytes(count, seed * 2654435761u + 0x6b43a9b5u);
}

std::vector<GameFile> sample_game_files(std::uint32_t seed) {
    // Packed contents repeat so that they compress.
    std::string text;
    while (text.size() < 6000) text += "race " + std::to_string(text.size() + seed) + ";";
    // The sizes cover the sector edges: 4096 fills two sectors exactly, 2049 spills one byte into
    // a second, and the empty file takes none. Two files share "menu/pages" with others between
    // them, so that folder has to be found again.
    return {
        {"menu/boot.mpj", varied_bytes(3000, seed), false},
        {"menu/pages/top.pag", text.substr(0, 100), true},
        {"sound/se.bd", text.substr(0, 5000), true},
        {"readme.txt", "read me " + std::to_string(seed), false},
        {"empty.bin", "", false},
        {"car/model/a.vxm", varied_bytes(4096, seed + 1), false},
        {"menu/pages/b.pag", varied_bytes(2049, seed + 2), false},
    };
}

} // namespace kelv::test
