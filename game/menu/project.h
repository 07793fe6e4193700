#pragma once

// One menu project of the disc in one language. Files of project P in language L:
//   "projects/P/P.mproject"  the layout text (required)
//   "rtext/L.rt2"            texts shared by every project (optional)
//   "projects/P/L/rtext.rt2" the project's own texts, which win over the shared ones
//   "projects/P/L/N.gpb"     image pack N, read on first use
//   "F/L/N.gpb"              a pack loaded from folder F with load_pack
//
// Packs are read once and kept as bytes; pictures are decoded once a key, failures
// included. Pictures are handed out by shared ownership, so a picture stays valid after
// its pack is unloaded or the project goes.
//
// A project is used by one thread at a time; picture decoding fills its caches without
// locks.

#include "engine/base/error.h"
#include "engine/gs/tex1.h"
#include "game/formats/image_pack.h"
#include "game/menu/layout.h"
#include "game/formats/text_table.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::menu {

// A path of the disc's file namespace to the file's bytes, or nothing.
using ReadFile = std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)>;
// The entries of a folder, folders with a trailing "/".
using ListFolder = std::function<std::vector<std::string>(const std::string&)>;

using Picture = std::shared_ptr<const torv::Tex1::Image>;

// Folders under "projects/" that hold their ".mproject" file, in listing order.
std::vector<std::string> list_projects(const ListFolder& list_folder);
// The language folders of a project, in listing order.
std::vector<std::string> project_languages(const ListFolder& list_folder, const std::string& project);

// A project whose layout file the disc lacks; what() is "no layout for project <name>".
class MissingProject : public torv::FormatError {
public:
    explicit MissingProject(const std::string& project)
        : torv::FormatError("no layout for project " + project), project_(project) {}
    const std::string& project() const { return project_; }
    // The missing menus in a player's words, for "This disc lacks ...": "the game's boot menus"
    // (boot), "the career menus" (vxmode), "the arcade menus" (arcade), "the Forelap edition's
    // menus" (forelap), "the race's quick menu" (a project named "quick" or beginning
    // "quick-"); any other project "the menu project "<name>"". what() keeps the name for logs.
    std::string menus() const;

private:
    std::string project_;
};

class Project {
public:
    struct Pack {
        Pack() = default;
        Pack(Pack&&) = default;
        Pack& operator=(Pack&&) = default;
        Pack(const Pack&) = delete; // the index points into `bytes`
        Pack& operator=(const Pack&) = delete;

        std::vector<std::uint8_t> bytes;
        std::optional<ImagePack> index; // only when the file was found and is a pack
        // Entry name, or entry name and "|face"; null after a failed decode.
        std::map<std::string, Picture, std::less<>> images;
    };

    // Throws MissingProject ("no layout for project <name>"), and the layout's and text
    // tables' errors (torv::FormatError).
    Project(ReadFile read_file, std::string name, std::string language);

    // The text of a key in the page "<root name>::<page>", else the key itself.
    std::string translate(std::string_view page, std::string_view key) const;

    // The pack of the project's folder, read on first use; a missing one is kept without an
    // index and not read again. The index's errors pass to the caller.
    Pack& pack_of(const std::string& pack);
    // Texture 0 of the entry's Tex1 set, from the named pack or else the loaded packs in
    // name order; null when none has it or it does not decode. On a Forelap project the
    // face variant (alpha through face_alpha) is used unless `plain`.
    Picture image(const std::string& pack, std::string_view entry, bool plain = false);
    std::optional<std::vector<std::uint8_t>> entry(const std::string& pack, std::string_view entry);
    // Reads the named pack first unless the name is empty, then searches every pack read.
    bool has_entry(const std::string& pack, std::string_view entry);
    bool load_pack(std::string_view folder, const std::string& pack);
    void unload_pack(std::string_view pack);

    // Alpha bytes of the set's 32-bit colour tables and 32-bit textures scaled by 63/128.
    static std::vector<std::uint8_t> face_alpha(const torv::Tex1& set, std::span<const std::uint8_t> bytes);

    bool forelap = false;
    ReadFile read_file;
    std::string name;
    std::string language;
    Widget layout;
    TextTable texts;
    std::map<std::string, Pack, std::less<>> packs;
    std::map<std::string, Pack, std::less<>> loaded_packs;

private:
    Picture picture_in(Pack& pack, std::string_view entry, bool face);

    std::string page_prefix_; // the root's name and "::"
};

} // namespace kelv::menu
