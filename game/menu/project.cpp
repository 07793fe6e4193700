/*
 * Loads one menu project through the caller's file reader and answers requests for its texts,
 * pictures and raw pack entries. The constructor reads the layout and the text tables at once,
 * while image packs wait until a lookup names them. The project's own packs collect in `packs`,
 * those added by load_pack in `loaded_packs`, and picture and entry lookups try the named pack
 * before the loaded ones. Each pack carries its own cache of decoded pictures, which goes when the
 * pack is unloaded.
 */
#include "game/menu/project.h"

#include "engine/base/error.h"

#include <algorithm>

namespace kelv::menu {

namespace {

// Keeps the face variant and the plain picture of one entry under separate cache keys; the pack
// index is still searched by the bare entry name.
constexpr std::string_view kFaceSuffix = "|face";

// The view borrows the vector's memory, so the vector must outlive every use of it.
std::string_view text_of(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

std::vector<std::string> list_projects(const ListFolder& list_folder) {
    std::vector<std::string> out;
    for (const std::string& entry : list_folder("projects/")) {
        // Only folders end in "/", so plain files are skipped; the empty test comes first because
        // back() needs a character.
        if (entry.empty() || entry.back() != '/') continue;
        std::string name = entry.substr(0, entry.size() - 1);
        const std::string layout = name + ".mproject";
        // For the entry "boot/" the folder "projects/boot/" must list exactly "boot.mproject";
        // letter case counts.
        const std::vector<std::string> inside = list_folder("projects/" + entry);
        if (std::find(inside.begin(), inside.end(), layout) != inside.end()) out.push_back(std::move(name));
    }
    return out;
}

std::vector<std::string> project_languages(const ListFolder& list_folder, const std::string& project) {
    std::vector<std::string> out;
    for (const std::string& entry : list_folder("projects/" + project + "/"))
        if (!entry.empty() && entry.back() == '/') out.push_back(entry.substr(0, entry.size() - 1));
    return out;
}

std::string MissingProject::menus() const {
    struct Known {
        std::string_view project, words;
    };
    static constexpr Known kKnown[] = {{"boot", "the game's boot menus"},
                                       {"vxmode", "the career menus"},
                                       {"arcade", "the arcade menus"},
                                       {"forelap", "the Forelap edition's menus"}};
    for (const Known& known : kKnown)
        if (project_ == known.project) return std::string(known.words);
    // The hyphen matters: "quick-race" matches, while "quickrace" gets the general wording below.
    if (project_ == "quick" || project_.starts_with("quick-")) return "the race's quick menu";
    return "the menu project \"" + project_ + "\"";
}

Project::Project(ReadFile reader, std::string project, std::string lang)
    : read_file(std::move(reader)), name(std::move(project)), language(std::move(lang)) {
    const std::optional<std::vector<std::uint8_t>> layout_file = read_file("projects/" + name + "/" + name + ".mproject");
    if (!layout_file) throw MissingProject(name);
    layout = parse_layout(text_of(*layout_file));
    // Page keys use the name of the layout's root, which need not be the folder name: root "Main"
    // and page "Options" give "Main::Options".
    page_prefix_ = layout.text("name") + "::";

    // The shared table is merged first so that the project's own texts win. A table that is absent
    // or not recognised is skipped, but an error while parsing a recognised one leaves the
    // constructor.
    for (const std::string& path : {"rtext/" + language + ".rt2", "projects/" + name + "/" + language + "/rtext.rt2"}) {
        const std::optional<std::vector<std::uint8_t>> table = read_file(path);
        if (table && TextTable::is_table(*table)) texts.merge(TextTable::parse(*table));
    }
}

std::string Project::translate(std::string_view page, std::string_view key) const {
    std::string full;
    full.reserve(page_prefix_.size() + page.size());
    full.append(page_prefix_).append(page);
    const std::string* text = texts.find(full, key);
    return text ? *text : std::string(key);
}

Project::Pack& Project::pack_of(const std::string& pack) {
    auto found = packs.find(pack);
    if (found != packs.end()) return found->second;
    // The slot exists before the file is read, so a pack that is missing or fails to parse is
    // found on the next call and returned without an index, with no second read.
    Pack& slot = packs[pack];
    std::optional<std::vector<std::uint8_t>> file = read_file("projects/" + name + "/" + language + "/" + pack + ".gpb");
    if (file && ImagePack::is_pack(*file)) {
        // Parsed before it is kept, so a broken index leaves the slot empty.
        ImagePack index = ImagePack::parse(*file);
        // Moving the vector hands over its buffer without relocating it, so the index parsed from
        // that buffer still points at valid bytes. A copy would leave it dangling.
        slot.bytes = std::move(*file);
        slot.index = std::move(index);
    }
    return slot;
}

Picture Project::image(const std::string& pack, std::string_view entry, bool plain) {
    const bool face = forelap && !plain;
    // A null picture also falls through when the named pack holds the entry but could not decode
    // it, so a loaded pack may still supply it.
    if (Picture p = picture_in(pack_of(pack), entry, face)) return p;
    for (auto& [loaded_name, loaded] : loaded_packs)
        if (Picture p = picture_in(loaded, entry, face)) return p;
    return nullptr;
}

Picture Project::picture_in(Pack& pack, std::string_view entry, bool face) {
    if (!pack.index) return nullptr;
    std::string key(entry);
    if (face) key += kFaceSuffix;
    auto stored = pack.images.find(key);
    // A stored null counts as a hit, so an entry that failed once is not decoded again.
    if (stored != pack.images.end()) return stored->second;
    const ImagePack::Entry* found = pack.index->find(entry);
    if (!found) return nullptr;
    // The null slot is stored before decoding, so every early return below leaves the failure
    // remembered. An entry the index lacks never gets this far and is not cached.
    Picture& slot = pack.images[std::move(key)];
    try {
        std::vector<std::uint8_t> bytes = pack.index->read(*found);
        if (!torv::Tex1::is_tex1(bytes)) return nullptr;
        const torv::Tex1 set = torv::Tex1::parse(bytes);
        if (set.textures.empty()) return nullptr;
        // The alpha is changed before the upload because decoding reads from `memory`. The copy
        // has the same size, so the offsets in `set` still fit it.
        if (face) bytes = face_alpha(set, bytes);
        torv::GsMemory memory;
        set.upload(bytes, memory);
        slot = std::make_shared<const torv::Tex1::Image>(set.decode(memory, 0));
    } catch (const torv::FormatError&) {
        return nullptr;
    }
    return slot;
}

std::vector<std::uint8_t> Project::face_alpha(const torv::Tex1& set, std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    for (const torv::Tex1::Buffer& block : set.buffers) {
        if (block.psm != 0) continue;
        const bool target = std::any_of(set.textures.begin(), set.textures.end(), [&](const torv::Tex1::Texture& t) {
            return t.tex0.cbp == block.bp || (t.tex0.psm == 0 && t.tex0.tbp0 == block.bp);
        });
        if (!target) continue;
        // Widened to 64 bits before multiplying, so large dimensions do not wrap.
        const std::uint64_t colours = std::uint64_t(block.width) * block.height;
        for (std::uint64_t i = 0; i < colours; ++i) {
            // Alpha is the last of a colour's four bytes: with offset 64, colour 2 has its alpha
            // at 64 + 8 + 3 = 75. A block that runs past the data is scaled only as far as the
            // bytes go.
            const std::uint64_t at = std::uint64_t(block.offset) + 4 * i + 3;
            if (at >= out.size()) break;
            // The product is formed in int and cannot overflow a byte: 128 becomes 63 and 255
            // becomes 125.
            out[at] = static_cast<std::uint8_t>((out[at] * 63u) >> 7);
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> Project::entry(const std::string& pack, std::string_view entry_name) {
    const Pack& own = pack_of(pack);
    // Here the first pack that lists the entry decides; unlike picture_in, nothing catches an
    // error from reading it.
    if (own.index)
        if (const ImagePack::Entry* e = own.index->find(entry_name)) return own.index->read(*e);
    for (const auto& [loaded_name, loaded] : loaded_packs)
        if (loaded.index)
            if (const ImagePack::Entry* e = loaded.index->find(entry_name)) return loaded.index->read(*e);
    return std::nullopt;
}

bool Project::has_entry(const std::string& pack, std::string_view entry_name) {
    // Called only for its effect of reading the pack into `packs`, which the search below covers.
    if (!pack.empty()) pack_of(pack);
    auto holds = [&](const auto& map) {
        return std::any_of(map.begin(), map.end(), [&](const auto& item) {
            return item.second.index && item.second.index->find(entry_name);
        });
    };
    return holds(packs) || holds(loaded_packs);
}

bool Project::load_pack(std::string_view folder, const std::string& pack) {
    // Loaded packs are known by name alone, so a name already loaded succeeds without looking at
    // `folder`.
    if (loaded_packs.find(pack) != loaded_packs.end()) return true;
    while (!folder.empty() && folder.front() == '/') folder.remove_prefix(1);
    std::optional<std::vector<std::uint8_t>> file = read_file(std::string(folder) + "/" + language + "/" + pack + ".gpb");
    if (!file || !ImagePack::is_pack(*file)) return false;
    Pack loaded;
    // Parsed before anything is stored, so a failure leaves no entry and a later call reads the
    // file again, unlike pack_of.
    loaded.index = ImagePack::parse(*file);
    loaded.bytes = std::move(*file);
    loaded_packs.emplace(pack, std::move(loaded));
    return true;
}

void Project::unload_pack(std::string_view pack) {
    auto found = loaded_packs.find(pack);
    if (found != loaded_packs.end()) loaded_packs.erase(found);
}

} // namespace kelv::menu
