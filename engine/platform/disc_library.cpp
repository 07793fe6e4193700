/*
 * Keeps the recent-disc list and one record line per listed disc inside a settings document the
 * caller owns. Both rest on one normal form of a path: it decides whether two paths name the same
 * disc, and its hash is the key a record is stored under. Saving the list prunes records whose key
 * no saved path produces, so a record written for an unlisted disc lasts only until the next list
 * save.
 */
#include "engine/platform/disc_library.h"

#include "engine/base/region.h"
#include "engine/base/sha256.h"
#include "engine/base/text.h"
#include "engine/base/third_game_disc.h"

#include <algorithm>
#include <cctype>

namespace torv::platform {

namespace {

constexpr const char* kGame = "game";
constexpr const char* kLibrary = "disc_library";

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_separator(char c) { return c == '/' || c == '\\'; }

// A drive letter or a leading double backslash marks a Windows path, whatever system this runs on.
// "C:\Games\A.iso\" becomes "c:/games/a.iso", while "/Games/A.iso" keeps its case. A URI keeps its
// separators, trailing ones too, and a lone "/" is not emptied.
std::string normalized(std::string_view path) {
    const bool windows = path.size() >= 2 && ((is_letter(path[0]) && path[1] == ':') || (path[0] == '\\' && path[1] == '\\'));
    const bool uri = path.find("://") != std::string_view::npos;
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (uri)
            out += windows ? to_lower(c) : c;
        else if (c == '\\')
            out += '/';
        else
            out += windows ? to_lower(c) : c;
    }
    if (!uri)
        while (out.size() >= 2 && out.back() == '/') out.pop_back();
    return out;
}

// Hashes the normal form, so each spelling of a path finds the same record, and keeps 16 hex
// digits. Changing this or the normal form orphans stored records, and the next list save then
// deletes them.
std::string record_key(std::string_view path) {
    std::string n = normalized(path);
    return sha256_hex({reinterpret_cast<const std::uint8_t*>(n.data()), n.size()}).substr(0, 16);
}

bool is_recent_key(std::string_view key) {
    // Needs at least one digit after the prefix: "recent7" matches, "recent" and "recent_dir" do
    // not. Numbers above the limit match too, so leftovers such as "recent40" are cleared on save.
    if (key.size() <= 6 || key.compare(0, 6, "recent") != 0) return false;
    return std::all_of(key.begin() + 6, key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool plain_field(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '|'; });
}

// Marker of an application container's data folder in a path.
constexpr std::string_view kContainer = "/Containers/Data/Application/";

// The end of the container name (the position of the '/' after it), or npos.
std::size_t container_end(std::string_view path) {
    std::size_t at = path.find(kContainer);
    if (at == std::string_view::npos) return std::string_view::npos;
    // The name must be non-empty and closed by a slash: in
    // "/v/Containers/Data/Application/AB/Docs" the result is the slash before "Docs", and a path
    // ending at "AB" gives npos.
    std::size_t name = at + kContainer.size();
    std::size_t slash = path.find('/', name);
    if (slash == std::string_view::npos || slash == name) return std::string_view::npos;
    return slash;
}

} // namespace

bool same_disc_path(std::string_view a, std::string_view b) { return normalized(a) == normalized(b); }

std::vector<std::string> load_recent_discs(const IniDocument& settings) {
    std::vector<std::string> list;
    for (std::size_t n = 1; n <= kMaxRecentDiscs; ++n) {
        auto value = settings.get(kGame, "recent" + std::to_string(n));
        // Gaps in the numbering are skipped and the list closes up. Of two spellings of one disc
        // the lower number, the newer entry, stays.
        if (!value || value->empty()) continue;
        bool seen = std::any_of(list.begin(), list.end(), [&](const std::string& p) { return same_disc_path(p, *value); });
        if (!seen) list.push_back(*value);
    }
    return list;
}

void save_recent_discs(IniDocument& settings, const std::vector<std::string>& list) {
    auto& game = settings.get_or_add(kGame).entries;
    game.erase(std::remove_if(game.begin(), game.end(), [](const auto& e) { return is_recent_key(e.first); }), game.end());
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < list.size() && i < kMaxRecentDiscs; ++i) {
        // A path the document refuses (a line break in it) stays out of the list.
        if (settings.set(kGame, "recent" + std::to_string(i + 1), list[i])) keys.push_back(record_key(list[i]));
    }
    // Only paths that were really stored count here: the record of a refused path, or of one past
    // the limit, is dropped as well.
    auto& library = settings.get_or_add(kLibrary).entries;
    library.erase(std::remove_if(library.begin(), library.end(),
                                 [&](const auto& e) { return std::find(keys.begin(), keys.end(), e.first) == keys.end(); }),
                  library.end());
}

std::vector<std::string> push_recent_disc(std::vector<std::string> list, const std::string& path) {
    if (path.empty()) return list;
    // Removing the path first moves a reopened disc to the front instead of listing it twice, and
    // the new spelling replaces the old.
    list = remove_recent_disc(std::move(list), path);
    list.insert(list.begin(), path);
    if (list.size() > kMaxRecentDiscs) list.resize(kMaxRecentDiscs);
    return list;
}

std::vector<std::string> remove_recent_disc(std::vector<std::string> list, std::string_view path) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const std::string& p) { return same_disc_path(p, path); }),
               list.end());
    return list;
}

std::optional<DiscRecord> load_disc_record(const IniDocument& settings, std::string_view path) {
    auto line = settings.get(kLibrary, record_key(path));
    if (!line) return std::nullopt;
    // Six bars close the six leading fields and the remainder is the title, which may itself hold
    // bars: "S|1|eu|d|k|kf|A|B" gives the title "A|B". With fewer bars the whole record counts as
    // absent.
    std::string_view rest = *line;
    std::string_view pieces[6];
    for (auto& piece : pieces) {
        std::size_t bar = rest.find('|');
        if (bar == std::string_view::npos) return std::nullopt;
        piece = rest.substr(0, bar);
        rest.remove_prefix(bar + 1);
    }
    DiscRecord r;
    r.serial = pieces[0];
    r.version = pieces[1];
    r.region = pieces[2];
    r.files_digest = pieces[3];
    r.key = pieces[4];
    r.verified = pieces[5].find('k') != std::string_view::npos;
    r.modified = pieces[5].find('m') != std::string_view::npos;
    if (pieces[5].find('f') != std::string_view::npos)
        r.edition = DiscEdition::full;
    else if (pieces[5].find('l') != std::string_view::npos)
        r.edition = DiscEdition::forelap;
    r.title = rest;
    return r;
}

bool save_disc_record(IniDocument& settings, std::string_view path, const DiscRecord& record) {
    // Only the title may hold a bar, because it comes last. A refusal here comes before anything
    // is written, so an earlier record stays.
    for (std::string_view field : {std::string_view(record.serial), std::string_view(record.version),
                                   std::string_view(record.region), std::string_view(record.files_digest),
                                   std::string_view(record.key)})
        if (!plain_field(field)) return false;
    std::string flags = std::string(record.verified ? "k" : "") + (record.modified ? "m" : "") +
                        (record.edition == DiscEdition::full      ? "f"
                         : record.edition == DiscEdition::forelap ? "l"
                                                                  : "");
    std::string line = record.serial + "|" + record.version + "|" + record.region + "|" + record.files_digest + "|" +
                       record.key + "|" + flags + "|" + record.title;
    return settings.set(kLibrary, record_key(path), line);
}

std::string disc_file_name(std::string_view path) {
    while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
    const bool uri = path.find("://") != std::string_view::npos;
    std::size_t cut = path.find_last_of("/\\");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (uri && !name.empty()) {
        std::size_t enc = name.rfind("%2F");
        if (enc != std::string_view::npos) name = name.substr(enc + 3);
    }
    return std::string(name);
}

std::string disc_record_label(const DiscRecord& record, ReleaseOfSerial release_of) {
    const std::optional<Region> region = region_from_key(record.region);
    std::string label = record.verified && region ? region_name(*region) : record.key;
    if (const auto release = (release_of ? release_of : ombrel_release)(record.serial)) label = "Ombrel " + *release;
    if (!record.version.empty()) label += " v" + record.version;
    if (record.modified) label += ", modified";
    return label;
}

bool is_absolute_disc_path(std::string_view path) {
    if (path.empty()) return false;
    if (path.find("://") != std::string_view::npos) return true;
    if (is_separator(path[0])) return true;
    // A drive letter alone is not enough: "C:a.iso" depends on that drive's current folder, so it
    // counts as relative.
    return path.size() >= 3 && is_letter(path[0]) && path[1] == ':' && is_separator(path[2]);
}

std::vector<std::string> disc_path_candidates(std::string_view path, std::string_view base) {
    std::vector<std::string> out;
    if (path.empty()) return out;
    out.emplace_back(path);
    // The path as given stays first in the list. "./a.iso" with base "/data" adds "/data/a.iso";
    // only leading "./" steps are stripped, so "../" stays in the joined path.
    if (!is_absolute_disc_path(path) && !base.empty()) {
        std::string_view rest = path;
        while (rest.size() >= 2 && rest[0] == '.' && is_separator(rest[1])) rest.remove_prefix(2);
        std::string joined(base);
        if (!is_separator(joined.back())) joined += '/';
        out.push_back(joined + std::string(rest));
    }
    return out;
}

std::string rebase_app_container_path(std::string_view path, std::string_view current) {
    // Swaps everything up to the container name for the current one, because iOS may give an app a
    // new container name on update: ".../OLD/Docs/a.iso" with current ".../NEW/tmp" becomes
    // ".../NEW/Docs/a.iso". If either path has no container, the path comes back unchanged.
    std::size_t p = container_end(path), c = container_end(current);
    if (p == std::string_view::npos || c == std::string_view::npos) return std::string(path);
    return std::string(current.substr(0, c)) + std::string(path.substr(p));
}

bool same_app_container(std::string_view a, std::string_view b) {
    std::size_t ea = container_end(a), eb = container_end(b);
    if (ea == std::string_view::npos || eb == std::string_view::npos) return false;
    // Compares from the marker to the end of the name, so a different prefix, such as "/var"
    // against "/private/var", does not matter.
    return a.substr(a.find(kContainer), ea - a.find(kContainer)) == b.substr(b.find(kContainer), eb - b.find(kContainer));
}

} // namespace torv::platform
