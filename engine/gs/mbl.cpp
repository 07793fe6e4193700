/*
 * Reads a menu flow file into pages that hold trees of items. MblFile::parse checks the file's
 * marks, works out which of three record layouts it uses, and hands the view to one FlowReader
 * that reads the pages in table order. The reader follows file offsets from page to item list to
 * child list, and its single budget is shared by all pages.
 */
#include "engine/gs/mbl.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

namespace torv::menu {

namespace {

struct Layout {
    std::uint64_t page_size;
    std::uint64_t item_size;
    bool full;
    std::uint64_t page_text_length; // of the one page string of the compact layouts
};

// The sizes follow from the strings. A full page is a 64-byte name, two u16 values and three
// 64-byte texts: 64 + 4 + 192 = 260. A full item is five 64-byte strings and a 12-byte tail, 332;
// the shorter item is 64 + 32 + 64 + 12 = 172.
constexpr Layout kFull{260, 332, true, 64};
constexpr Layout kCompact{132, 172, false, 64};
constexpr Layout kSmall{100, 172, false, 32};

constexpr std::uint64_t kNameLength = 64;

// Tables may point at the same items again and again, so a tiny file could declare far more
// nodes than it holds: every page and item spends one unit of a budget of the file's 4-byte
// words.
class FlowReader {
public:
    FlowReader(ByteView view, Layout layout) : v_(view), size_(view.size()), l_(layout), budget_(view.size() / 4) {}

    MblPage page(std::uint64_t at) {
        spend();
        MblPage p;
        p.name = field(at, kNameLength);
        if (l_.full) {
            p.text1 = field(at + 68, 64);
            p.text2 = field(at + 132, 64);
            p.text3 = field(at + 196, 64);
        } else {
            p.text1 = field(at + 68, l_.page_text_length);
        }
        p.scene = v_.u16(at + 64);
        p.value2 = v_.u16(at + 66);
        p.items = items(at + l_.page_size, 0);
        return p;
    }

    // Checks only where a record starts; field checks the full length of each string itself.
    std::uint64_t pointer(std::uint64_t value) const {
        if (value >= size_) throw FormatError("mbl: pointer out of range");
        return value;
    }

private:
    void spend() {
        if (budget_ == 0) throw FormatError("mbl: bad count");
        --budget_;
    }
    std::string field(std::uint64_t at, std::uint64_t length) const {
        if (!v_.has(at, length)) throw FormatError("mbl: string out of range");
        return v_.text(at, length);
    }

    // A list of items: its count at `at`, the table's offset after it.
    std::vector<MblItem> items(std::uint64_t at, std::uint32_t depth) {
        std::uint64_t count = v_.u32(at);
        // Also compared with the budget left, before the reserve: a 400-byte file starts with 100
        // units, so a list claiming 5,000 items is refused without allocating for them. The units
        // themselves are spent in item.
        if (count > MblFile::kMaxCount || count > budget_) throw FormatError("mbl: bad count");
        // Returns before the table offset is read, so an empty list may hold any value there.
        if (count == 0) return {};
        std::uint64_t table = pointer(v_.u32(at + 4));
        std::vector<MblItem> out;
        out.reserve(count);
        for (std::uint64_t k = 0; k < count; ++k) out.push_back(item(pointer(v_.u32(table + 4 * k)), depth));
        return out;
    }

    MblItem item(std::uint64_t at, std::uint32_t depth) {
        // A page's own items have depth 0. The limit ends the recursion when an item's table leads
        // back to itself or to a parent.
        if (depth > MblFile::kMaxDepth) throw FormatError("mbl: nesting too deep");
        spend();
        MblItem it;
        it.name = field(at, kNameLength);
        if (l_.full) {
            it.text1 = field(at + 64, 64);
            it.text2 = field(at + 128, 64);
            it.action = field(at + 192, 64);
            it.link = field(at + 256, 64);
        } else {
            it.text1 = field(at + 64, 32);
            it.link = field(at + 96, 64);
        }
        // The last 12 bytes have the same form in each layout: two u16 values, the child count and
        // the child table's offset, so they are addressed from the record's end.
        const std::uint64_t tail = at + l_.item_size;
        it.value1 = v_.u16(tail - 12);
        it.value2 = v_.u16(tail - 10);
        it.children = items(tail - 8, depth + 1);
        return it;
    }

    ByteView v_;
    std::uint64_t size_;
    Layout l_;
    std::uint64_t budget_;
};

// The first page's item table follows it directly; that tells the page size.
bool layout_fits(const ByteView& v, std::uint64_t first, std::uint64_t page_size) {
    // The page is followed by an item count and a table offset, 8 bytes. For a first page at 12 in
    // the full layout, end is 12 + 260 + 8 = 280, and the word at 276 must hold 280.
    std::uint64_t end = first + page_size + 8;
    return v.has(0, end) && v.u32(first + page_size + 4) == end;
}

} // namespace

bool MblFile::is_mbl(std::span<const std::uint8_t> data) {
    if (data.size() < 12) return false;
    ByteView v(data);
    std::uint32_t count = v.u32(0);
    // The page table must start right at byte 8, and the file's last word must repeat its own
    // size, so a truncated or padded file is normally turned away.
    return v.u32(4) == 8 && count >= 1 && count <= kMaxPages && v.u32(data.size() - 4) == data.size();
}

MblFile MblFile::parse(std::span<const std::uint8_t> data) {
    if (!is_mbl(data)) throw FormatError("not an mbl menu flow file");
    ByteView v(data);
    const std::uint64_t first = v.u32(8);
    Layout layout{};
    // Tried from the largest page to the smallest, and the first fit is taken. The first page's
    // offset has not been range-checked yet; layout_fits does that before it reads.
    if (layout_fits(v, first, kFull.page_size)) layout = kFull;
    else if (layout_fits(v, first, kCompact.page_size)) layout = kCompact;
    else if (layout_fits(v, first, kSmall.page_size)) layout = kSmall;
    else throw FormatError("mbl: unknown page layout");

    MblFile out;
    out.compact = !layout.full;
    out.page_size = static_cast<std::uint32_t>(layout.page_size);
    FlowReader reader(v, layout);
    const std::uint64_t count = v.u32(0);
    out.pages.reserve(count);
    for (std::uint64_t k = 0; k < count; ++k) out.pages.push_back(reader.page(reader.pointer(v.u32(8 + 4 * k))));
    return out;
}

// Exact, case-sensitive match; of pages with the same name the earliest is returned, and -1 means
// none.
int MblFile::find_page(std::string_view name) const {
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i].name == name) return static_cast<int>(i);
    return -1;
}

} // namespace torv::menu
