/*
 * Finds the Tex1 sets by walking the file and ties them to the named table entries by index. parse
 * records each entry's offset and size, and set and decode use these to cut the bytes out of the
 * file again. The caller must therefore pass the same file bytes that were parsed, since an Imgs
 * keeps none.
 */
#include "engine/gs/imgs.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <cstring>

namespace torv::menu {

namespace {

struct SetPlace {
    std::uint64_t offset;
    std::uint64_t size;
};

} // namespace

bool Imgs::is_imgs(std::span<const std::uint8_t> data) {
    return data.size() >= 16 && std::memcmp(data.data(), "IMGS", 4) == 0;
}

Imgs Imgs::parse(std::span<const std::uint8_t> data) {
    if (!is_imgs(data)) throw FormatError("not an IMGS image set");
    ByteView v(data);
    const std::uint64_t size = data.size();
    const std::uint64_t count = v.u32(8);
    const std::uint64_t first = v.u32(12);
    // The order matters: count is known to be nonzero before the modulo, and first is at least 16
    // before the subtraction, which is unsigned and would wrap.
    if (count < 1 || count > kMaxEntries || first < 16 || first > size || (first - 16) % count != 0)
        throw FormatError("IMGS header out of range");
    // With count 3 and first 124, each entry gets 108 / 3 = 36 bytes: a 32-byte name and a 4-byte
    // set index.
    const std::uint64_t entry_size = (first - 16) / count;
    if (entry_size < 8 || entry_size % 4 != 0) throw FormatError("IMGS: bad entry size");

    std::vector<SetPlace> sets;
    sets.reserve(count);
    for (std::uint64_t at = first; sets.size() < count && at <= size && size - at >= 32;) {
        if (!Tex1::is_tex1(v.from(at))) break;
        std::uint64_t set_size = v.u32(at + 12);
        if (set_size < 32 || set_size > size - at) throw FormatError("IMGS: bad Tex1 size");
        sets.push_back({at, set_size});
        // The next set starts at the next multiple of 16 in the file: a 100-byte set at 128 ends
        // at 228, so the walk goes on at 240.
        at = (at + set_size + 15) / 16 * 16;
    }
    if (sets.size() < count) throw FormatError("IMGS: missing Tex1 set");

    Imgs out;
    out.entries.reserve(count);
    for (std::uint64_t k = 0; k < count; ++k) {
        std::uint64_t at = 16 + k * entry_size;
        Entry e;
        e.name = v.text(at, entry_size - 4);
        e.set_index = v.u32(at + entry_size - 4);
        if (e.set_index >= count) throw FormatError("IMGS: entry index out of range");
        e.offset = static_cast<std::size_t>(sets[e.set_index].offset);
        e.size = static_cast<std::size_t>(sets[e.set_index].size);
        out.entries.push_back(std::move(e));
    }
    return out;
}

int Imgs::find(std::string_view name) const {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name) return static_cast<int>(i);
    return -1;
}

std::span<const std::uint8_t> Imgs::set(std::span<const std::uint8_t> file, std::size_t entry) const {
    const Entry& e = entries.at(entry);
    return ByteView(file).sub(e.offset, e.size);
}

Tex1::Image Imgs::decode(std::span<const std::uint8_t> file, std::size_t entry) const {
    auto bytes = set(file, entry);
    Tex1 tex = Tex1::parse(bytes);
    if (tex.textures.empty()) return {};
    GsMemory memory;
    tex.upload(bytes, memory);
    return tex.decode(memory, 0);
}

} // namespace torv::menu
