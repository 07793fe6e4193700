#pragma once

// The menus' text tables (RT03 and RT02): pages of keyed texts. All numbers u32 little-endian,
// offsets from the start of the file:
//
//   RT03 header (16 bytes): "RT03", 8 unread bytes, page count at 12.
//   RT02 header (8 bytes):  "RT02", page count at 4.
//   page records (16 bytes) right after the header: name offset, entry count, entry table
//   offset, one unread word. Entry records (8 bytes): key offset, text offset.
//
// A string runs from its offset to the first zero byte, or to the end of the file. Strings
// may be shared and lie anywhere. Two records of one page name fill one page; the last text
// of a key wins.
//
// A parsed table is plain data; a const table may be read from several threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::menu {

class TextTable {
public:
    static constexpr std::uint64_t kMaxPages = 16384;
    static constexpr std::uint64_t kMaxPageEntries = 262144;
    // Page records may share one entry table and entries one long string, so a small file
    // could name billions of entries or copies of its whole length. A table may read no more
    // entries than kEntriesPerRecord times its file's 8-byte records (pages may share a
    // table), and copy no more string bytes than kTextBytesPerFileByte times its length (at
    // least kMinTextBudget); beyond that it is a bad page.
    static constexpr std::uint64_t kEntriesPerRecord = 4;
    static constexpr std::uint64_t kTextBytesPerFileByte = 16;
    static constexpr std::uint64_t kMinTextBudget = 1u << 20;

    using Page = std::map<std::string, std::string>;

    // At least 8 bytes that begin with "RT03" or "RT02".
    static bool is_table(std::span<const std::uint8_t> bytes);
    // Throws torv::FormatError: "not an RT03 text table", "RT03: short file",
    // "RT03: bad page count", "RT03: bad page", "RT03: text outside the file",
    // "read past end of buffer".
    static TextTable parse(std::span<const std::uint8_t> bytes);

    // The text of a key in a page, or null; valid until the table changes.
    const std::string* find(std::string_view page, std::string_view key) const;
    // One page, or null; valid until the table changes.
    const Page* page(std::string_view name) const;
    // The page names in table (byte) order.
    std::vector<std::string> pages() const;
    // The number of entries over all pages.
    std::size_t size() const;
    // Every page and entry of `other`; its texts replace ours under the same page and key.
    void merge(const TextTable& other);
    // Sets the text of a key in an existing page; a missing page stays missing.
    void reword(std::string_view page, std::string_view key, const std::string& text);

private:
    std::map<std::string, Page, std::less<>> pages_;
};

} // namespace kelv::menu
