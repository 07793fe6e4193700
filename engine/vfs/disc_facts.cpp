/*
 * Answers questions about the disc through a read callback, with fallbacks so that a missing file
 * is no error. The language and the key fall back on the region record, which itself falls back on
 * a default-constructed RegionData. The course lookup asks the mounted namespace instead and can
 * come back empty.
 */
#include "engine/vfs/disc_facts.h"

#include "engine/vfs/vfs.h"

namespace torv {
namespace {

std::optional<std::string> read_text(const VfsReadFn& read, const std::string& path) {
    if (!read) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes = read(path);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

} // namespace

RegionData region_data(const VfsReadFn& read) {
    if (std::optional<std::string> text = read_text(read, "disc/.region"))
        if (std::optional<RegionData> data = RegionData::from_text(*text)) return *data;
    return RegionData{};
}

text::Language language_of(const VfsReadFn& read) {
    if (std::optional<std::string> text = read_text(read, "disc/.language"))
        if (std::optional<text::Language> language = text::language_from_code(*text)) return *language;
    return region_data(read).default_language();
}

std::string disc_key_of(const VfsReadFn& read) {
    std::optional<std::string> text = read_text(read, "disc/.key");
    // An empty file counts as a missing one, so the region decides; other contents are returned
    // byte for byte, with no trimming.
    if (text && !text->empty()) return *text;
    return region_key(region_data(read).region);
}

std::string course_file_path(const Vfs& vfs, std::string_view name) {
    const RegionData region = vfs.volume() ? vfs.volume()->region() : RegionData{};
    std::string first = region.course_path(name, vfs.language());
    if (vfs.exists(first)) return first;
    for (const char* folder : {"courses/", "courses/US/", "courses/UK/", "courses/EU/", "courses/JP/"}) {
        std::string path = folder + std::string(name);
        if (vfs.exists(path)) return path;
    }
    return {};
}

} // namespace torv
