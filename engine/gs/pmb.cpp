/*
 * Decodes a menu layout into pages, layers and nested elements, plus a table of pictures whose
 * bytes stay in the file. PmbFile::parse checks the header, then has a PageReader walk the pages
 * with 64-byte names; if that throws or the names look wrong, a second reader starts over with
 * 32-byte names. Inside a reader the record functions follow absolute file offsets and draw on one
 * shared budget. image_data needs the same file bytes again, because parse keeps only each
 * picture's offset, size and storage kind.
 */
#include "engine/gs/pmb.h"

#include "engine/base/bytes.h"
#include "engine/base/compress.h"
#include "engine/base/error.h"

#include <algorithm>
#include <cstring>

namespace torv::menu {

namespace {

constexpr int kGzipWindowBits = 31;
// Bytes of an element after its name: two u16 (4), four floats (16), one u32 (4) and five offsets
// (20).
constexpr std::uint64_t kElementFixedSize = 44;
constexpr std::uint64_t kPictureBlockSize = 36;
constexpr std::uint64_t kColourBlockSize = 16;
constexpr std::uint64_t kTextLength = 256;
constexpr std::uint64_t kBlockTextLength = 4096;

// Reads the pages with one name size. Tables may point at the same records again and again,
// so a tiny file could declare billions of them: every record spends one unit of a budget of
// the file's 4-byte words, and every string one unit per 64 bytes.
class PageReader {
public:
    // A 4,000-byte file gets 1,000 units, so it can yield at most 1,000 records, repeats included.
    // Each reader starts with a full budget, so a failed first attempt takes nothing from the
    // second.
    PageReader(ByteView view, std::uint64_t name_size)
        : v_(view), size_(view.size()), s_(name_size), budget_(view.size() / 4) {}

    std::vector<Page> pages(std::uint64_t count) {
        std::vector<Page> out;
        out.reserve(count);
        // The page table starts at byte 16, right after the header. The count was already held
        // below kMaxCount by is_pmb, so the reserve above is bounded.
        for (std::uint64_t k = 0; k < count; ++k) out.push_back(page(pointer(v_.u32(16 + 4 * k))));
        return out;
    }

private:
    void spend(std::uint64_t units) {
        if (units > budget_) throw FormatError("pmb: bad count");
        budget_ -= units;
    }
    std::uint64_t pointer(std::uint64_t value) const {
        // Proves only that the first byte lies in the file, not that the whole record fits. That
        // is enough to keep size_ - at in name() from wrapping.
        if (value >= size_) throw FormatError("pmb: pointer out of range");
        return value;
    }
    std::uint64_t count_at(std::uint64_t at) {
        std::uint64_t count = v_.u32(at);
        // Each counted record costs at least one unit, so a count above the remaining budget could
        // not succeed. Refusing it here also keeps the callers' reserve calls small.
        if (count > PmbFile::kMaxCount || count > budget_) throw FormatError("pmb: bad count");
        return count;
    }
    // A name field: up to its NUL within the field, or cut by the end of the file.
    std::string name(std::uint64_t at) const { return v_.text(at, std::min(s_, size_ - at)); }
    std::string string(std::uint64_t at, std::uint64_t max_length) {
        if (at >= size_) throw FormatError("pmb: string out of range");
        std::string text = v_.text(at, std::min(max_length, size_ - at));
        // Rounds down: 200 bytes cost 3 units, and anything under 64 bytes costs nothing.
        spend(text.size() / 64);
        return text;
    }

    // After the name come two pairs of count and table offset, for elements and then layers: at
    // +64 and +72 with 64-byte names, at +32 and +40 with 32-byte ones. With the wrong name size
    // these words come from other data and can fail a check, which parse uses to choose the size.
    Page page(std::uint64_t at) {
        spend(1);
        Page p;
        p.name = name(at);
        p.elements = elements(at + s_);
        std::uint64_t layer_count = count_at(at + s_ + 8);
        // The table offset is read only for a non-zero count, so an empty list may carry any
        // offset.
        if (layer_count != 0) {
            std::uint64_t table = v_.u32(at + s_ + 12);
            p.layers.reserve(layer_count);
            for (std::uint64_t k = 0; k < layer_count; ++k) p.layers.push_back(layer(pointer(v_.u32(table + 4 * k))));
        }
        return p;
    }

    Layer layer(std::uint64_t at) {
        spend(1);
        Layer l;
        l.name = name(at);
        l.elements = elements(at + s_);
        l.alt_elements = elements(at + s_ + 8);
        return l;
    }

    // A list of elements: its count at `at`, the table's offset after it.
    std::vector<Element> elements(std::uint64_t at) {
        std::uint64_t count = count_at(at);
        if (count == 0) return {};
        std::uint64_t table = v_.u32(at + 4);
        std::vector<Element> out;
        out.reserve(count);
        for (std::uint64_t k = 0; k < count; ++k) out.push_back(element(pointer(v_.u32(table + 4 * k)), 0));
        return out;
    }

    Element element(std::uint64_t at, std::uint32_t depth) {
        // A record has one child offset, so children gets at most one entry. Depths 0 to 8 allow a
        // chain of nine elements, and a child offset that leads back to an ancestor ends in a
        // throw instead of endless recursion.
        if (depth > PmbFile::kMaxDepth) throw FormatError("pmb: element nesting too deep");
        spend(1);
        Element e;
        e.offset = static_cast<std::size_t>(at);
        e.name = name(at);
        const std::uint64_t f = at + s_;
        v_.need(f, kElementFixedSize);
        e.value1 = v_.u16(f);
        e.value2 = v_.u16(f + 2);
        e.x = v_.f32(f + 4);
        e.y = v_.f32(f + 8);
        e.value3 = v_.u32(f + 12);
        e.width = v_.f32(f + 16);
        e.height = v_.f32(f + 20);
        // Offset 0 means the part is absent and leaves its optional unset, which keeps a missing
        // text distinct from an empty one.
        const std::uint64_t text = v_.u32(f + 24), child = v_.u32(f + 28), picture = v_.u32(f + 32),
                            colours = v_.u32(f + 36), block = v_.u32(f + 40);
        if (text != 0) e.text = string(pointer(text), kTextLength);
        if (child != 0) e.children.push_back(element(pointer(child), depth + 1));
        if (picture != 0) {
            v_.need(pointer(picture), kPictureBlockSize);
            Element::Picture p;
            p.index = v_.u32(picture);
            for (std::uint64_t i = 0; i < 8; ++i) p.values[i] = v_.u32(picture + 4 + 4 * i);
            e.picture = p;
        }
        if (colours != 0) {
            // Tests with has rather than need so that the failure carries the colour message.
            if (!v_.has(pointer(colours), kColourBlockSize)) throw FormatError("pmb: color out of range");
            std::array<std::uint32_t, 4> c{};
            for (std::uint64_t i = 0; i < 4; ++i) c[i] = v_.u32(colours + 4 * i);
            e.colours = c;
        }
        if (block != 0) {
            // Called for its range check alone; the result is the same offset.
            pointer(block);
            Element::TextBlock b;
            b.value1 = v_.u16(block);
            b.value2 = v_.u16(block + 2);
            if (!v_.has(block + 4, 4)) throw FormatError("pmb: color out of range");
            b.value3 = v_.u32(block + 4);
            // Offset 0 leaves the string empty. The others need no pointer() call, since string()
            // checks the start itself.
            std::uint64_t text_at = v_.u32(block + 8), name_at = v_.u32(block + 12);
            if (text_at != 0) b.text = string(text_at, kBlockTextLength);
            if (name_at != 0) b.name = string(name_at, kTextLength);
            e.text_block = std::move(b);
        }
        return e;
    }

    ByteView v_;
    std::uint64_t size_;
    std::uint64_t s_;
    std::uint64_t budget_;
};

bool has_control_byte(const std::string& text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control bytes.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Looks at page and layer names, not at element names. A file without pages passes and so reports
// 64-byte names.
bool implausible(const std::vector<Page>& pages) {
    for (const auto& p : pages) {
        if (has_control_byte(p.name)) return true;
        for (const auto& l : p.layers)
            if (has_control_byte(l.name)) return true;
    }
    return false;
}

} // namespace

bool PmbFile::is_pmb(std::span<const std::uint8_t> data) {
    if (data.size() < 16) return false;
    ByteView v(data);
    return v.u32(4) == 16 && v.u32(0) < kMaxCount && v.u32(12) <= data.size();
}

PmbFile PmbFile::parse(std::span<const std::uint8_t> data) {
    if (!is_pmb(data)) throw FormatError("not a pmb menu layout");
    ByteView v(data);
    const std::uint64_t size = data.size();
    const std::uint64_t page_count = v.u32(0);

    PmbFile out;
    try {
        out.pages = PageReader(v, 64).pages(page_count);
        if (implausible(out.pages)) throw FormatError("pmb: implausible names");
        out.name_size = 64;
    } catch (const FormatError&) {
        // Pages may already be stored when the plausibility check throws. The second attempt has
        // no such check, and its errors go to the caller.
        out.pages.clear();
        out.pages = PageReader(v, 32).pages(page_count);
        out.name_size = 32;
    }

    const std::uint64_t image_count = v.u32(8);
    const std::uint64_t table = v.u32(12);
    // The table > size test comes before size - table, which would otherwise wrap. Each entry
    // takes 8 bytes.
    if (image_count > kMaxCount || table > size || image_count * 8 > size - table)
        throw FormatError("pmb: bad image table");
    out.images.reserve(image_count);
    for (std::uint64_t k = 0; k < image_count; ++k) {
        Image image;
        image.size = v.u32(table + 8 * k);
        image.offset = v.u32(table + 8 * k + 4);
        // The four bytes must exist because the signature tests below read through a raw pointer.
        if (!v.has(image.offset, 4)) throw FormatError("pmb: image offset out of range");
        const std::uint8_t* p = data.data() + image.offset;
        if (p[0] == 0x1F && p[1] == 0x8B) image.gzip = true;
        else if (std::memcmp(p, "Tex1", 4) != 0) throw FormatError("pmb: unknown image data");
        out.images.push_back(image);
    }
    return out;
}

int PmbFile::find_page(std::string_view name) const {
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i].name == name) return static_cast<int>(i);
    return -1;
}

std::vector<std::uint8_t> PmbFile::image_data(std::span<const std::uint8_t> file, std::size_t picture) const {
    const Image& image = images.at(picture);
    ByteView v(file);
    // For a gzip picture the size goes to inflate_with. For a plain one it is a length in the
    // file, which parse did not check, hence the test below.
    if (image.gzip) return inflate_with(v.from(image.offset), image.size, kGzipWindowBits);
    if (!v.has(image.offset, image.size)) throw FormatError("pmb: image truncated");
    auto bytes = v.sub(image.offset, image.size);
    return {bytes.begin(), bytes.end()};
}

} // namespace torv::menu
