/*
 * Packs a career into the console's save folder and finds the game data again in whatever
 * container a player supplies. Export builds the folder's files from the state and the disc's icon
 * files, then writes them as a memory card image, a PSU archive or a plain host folder, or writes
 * the bare payload alone. Import goes by content first and by the path's ending second, then
 * passes the payload to import_ps2_save. Both directions take the name from ps2_save_name, so
 * names replaced through set_ps2_game_dirs must be in place before either runs.
 */
#include "engine/third_game_saves/ps2_save_files.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/file.h"
#include "engine/saves/memory_card.h"
#include "engine/saves/psu.h"
#include "engine/third_game_career/vx_data.h"
#include "engine/third_game_saves/ombrel_saves.h"
#include "engine/third_game_saves/ps2_game_data.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace torv::game {

namespace {

// Made-up names of the console's form: region prefix, product code, GAMEDATA.
std::mutex g_dirs_lock;
// Slots do not follow the region number: region 0 uses slot 0, region 2 slot 1 and any other
// region slot 2. Access it only under g_dirs_lock.
std::array<std::string, 3> g_dirs = {"BIKELV-90001GAMEDATA", "BEKELV-90003GAMEDATA", "BAKELV-90002GAMEDATA"};

// The title: full-width V X 3, space, G A M E, space, D A T A in Shift-JIS.
constexpr std::uint8_t kTitle[26] = {0x82, 0x75, 0x82, 0x77, 0x82, 0x52, 0x81, 0x40, 0x82, 0x66, 0x82, 0x60, 0x82,
                                     0x6C, 0x82, 0x64, 0x81, 0x40, 0x82, 0x63, 0x82, 0x60, 0x82, 0x73, 0x82, 0x60};
constexpr const char* kIconName = "ICON_a_vex.ico";
// The icon's name inside the save, whatever it was called on the disc; icon.sys must refer to this
// one.
constexpr const char* kIconFile = "icon0.ico";

std::string lower_tail(const std::string& path) {
    if (path.size() < 4) return {};
    std::string tail = path.substr(path.size() - 4);
    // The cast matters because std::tolower is undefined for negative char values other than EOF.
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail;
}

// The game data file bears the same name as its folder, so one name selects both. A matching
// folder without that file does not end the search.
std::vector<std::uint8_t> game_file_of(const std::vector<ps2::McDir>& folders, const std::string& name) {
    for (const ps2::McDir& folder : folders) {
        if (folder.name != name) continue;
        for (const ps2::McFile& file : folder.files)
            if (file.name == name) return file.bytes;
    }
    throw FormatError("no game save of this disc (" + name + ") found");
}

ps2::McDir ps2_save_dir(const GameState& state, const std::shared_ptr<const VxData>& data, const VfsReadFn& disc) {
    ps2::McDir dir;
    dir.name = ps2_save_name(*data);
    for (Ps2SaveFile& file : export_ps2_save_files(state, data, disc))
        dir.files.push_back({std::move(file.name), std::move(file.data)});
    return dir;
}

bool is_payload_header(std::span<const std::uint8_t> bytes, std::uint16_t version) {
    // The size test comes first so that the two reads stay inside the span.
    return bytes.size() >= 64 && rd32(bytes, 0) == 64 && rd16(bytes, 10) == version;
}

} // namespace

std::string ps2_game_dir(std::uint32_t region) {
    const std::lock_guard lock(g_dirs_lock);
    // Returns a copy made under the lock, so a later set_ps2_game_dirs cannot change a name
    // already handed out.
    return g_dirs[region == 0 ? 0 : region == 2 ? 1 : 2];
}

void set_ps2_game_dirs(std::array<std::string, 3> names) {
    const std::lock_guard lock(g_dirs_lock);
    g_dirs = std::move(names);
}

std::string ps2_save_name(const VxData& data) {
    return data.edition == 1 ? ombrel_save_rule(data.gcf_path).folder : ps2_game_dir(data.region);
}

std::vector<Ps2SaveFile> export_ps2_save_files(const GameState& state, const std::shared_ptr<const VxData>& data,
                                               const VfsReadFn& disc) {
    const bool ombrel = data->edition == 1;
    const std::string icon_name = ombrel ? ombrel_save_rule(data->gcf_path).icon : kIconName;
    std::optional<std::vector<std::uint8_t>> sys = disc("menu/icon/icon.sys");
    std::optional<std::vector<std::uint8_t>> icon = disc("menu/icon/" + icon_name);
    // The disc's icon.sys serves as a template patched at fixed offsets up to byte 451, so its
    // size and magic are checked before anything is written.
    if (!sys || sys->size() != kIconSysBytes || std::memcmp(sys->data(), "PS2D", 4) != 0 || !icon)
        throw FormatError("disc: menu/icon/icon.sys or " + icon_name + " missing");
    std::vector<std::uint8_t> title = ombrel ? ombrel_save_title_sjis(*data) : std::vector<std::uint8_t>(std::begin(kTitle), std::end(kTitle));
    // Leaves at least two of the 68 title bytes zero as a terminator; the even limit does not
    // split a title made of two-byte characters.
    if (title.size() > 66) title.resize(66);
    std::vector<std::uint8_t>& s = *sys;
    // This field of icon.sys is the byte offset of the title's line break; the full length, 26 for
    // kTitle, keeps the title on one line.
    s[6] = static_cast<std::uint8_t>(title.size());
    s[7] = 0;
    std::fill_n(s.begin() + 192, 68, std::uint8_t{0});
    std::copy(title.begin(), title.end(), s.begin() + 192);
    // The three names are the icons for the normal, copy and delete views; all use the same file,
    // so the save carries just one.
    for (std::size_t at : {260, 324, 388}) {
        std::fill_n(s.begin() + static_cast<std::ptrdiff_t>(at), 64, std::uint8_t{0});
        std::memcpy(s.data() + at, kIconFile, std::strlen(kIconFile));
    }
    std::vector<Ps2SaveFile> files;
    files.push_back({kIconFile, std::move(*icon)});
    files.push_back({"icon.sys", std::move(s)});
    files.push_back({ps2_save_name(*data), export_ps2_save(state, *data)});
    files.push_back({"thumbnail", ps2_thumbnail(state, data)});
    return files;
}

Ps2Export ps2_export_format(const std::string& path) {
    const std::string tail = lower_tail(path);
    if (tail == ".ps2" || tail == ".mcd") return Ps2Export::card;
    if (tail == ".raw") return Ps2Export::raw;
    return Ps2Export::psu;
}

std::vector<std::uint8_t> export_ps2_save_container(const GameState& state, const std::shared_ptr<const VxData>& data,
                                                    const VfsReadFn& disc, Ps2Export format) {
    switch (format) {
    // The bare payload needs no icon files, so this format works without reading the disc.
    case Ps2Export::raw: return export_ps2_save(state, *data);
    case Ps2Export::card: return ps2::make_card({ps2_save_dir(state, data, disc)}, 0);
    case Ps2Export::psu: break;
    }
    return ps2::write_psu(ps2_save_dir(state, data, disc));
}

void export_ps2_save_path(const GameState& state, const std::shared_ptr<const VxData>& data, const VfsReadFn& disc,
                          const std::string& path) {
    const std::string tail = lower_tail(path);
    // Tested here because ps2_export_format answers psu for unknown endings too, while this
    // function treats such a path as a parent directory and creates the save folder in it.
    if (tail == ".psu" || tail == ".ps2" || tail == ".mcd" || tail == ".raw") {
        const std::vector<std::uint8_t> bytes = export_ps2_save_container(state, data, disc, ps2_export_format(path));
        if (!write_host_file(path, bytes)) throw FormatError("cannot write " + path);
        return;
    }
    const ps2::McDir dir = ps2_save_dir(state, data, disc);
    const std::string folder = path + "/" + dir.name;
    host_make_dir(folder);
    for (const ps2::McFile& file : dir.files) {
        const std::string target = folder + "/" + file.name;
        // A failure here leaves the files already written in place.
        if (!write_host_file(target, file.bytes)) throw FormatError("cannot write " + target);
    }
}

GameState import_ps2_save_bytes(std::span<const std::uint8_t> bytes, const std::string& path, const VxData& data) {
    const std::string name = ps2_save_name(data);
    if (ps2::is_card_image(bytes)) return import_ps2_save(game_file_of(ps2::read_card(bytes), name), data);
    const std::uint16_t version = data.edition == 1 ? kOmbrelGameDataVersion : kGameDataVersion;
    // Input under 64 bytes goes on as well, so that the payload reader reports it. A matching
    // header wins over the ending, so a bare payload named .psu still loads.
    if (bytes.size() < 64 || is_payload_header(bytes, version)) return import_ps2_save(bytes, data);
    bool psu = false;
    if (bytes.size() >= 1024) {
        const std::size_t end = 64 + name.size();
        // A PSU archive starts with the folder's directory entry, whose name is at byte 64. With a
        // 20-character name, bytes 64 to 83 must match and byte 84 must be zero.
        psu = end < bytes.size() && std::equal(name.begin(), name.end(), bytes.begin() + 64) && bytes[end] == 0;
    }
    // A PSU directory entry alone takes 512 bytes, so anything shorter cannot be an archive, even
    // with a .psu ending.
    if (bytes.size() < 512) return import_ps2_save(bytes, data);
    if (lower_tail(path) == ".psu" || psu) return import_ps2_save(game_file_of({ps2::read_psu(bytes)}, name), data);
    return import_ps2_save(bytes, data);
}

GameState import_ps2_save_path(const std::string& path, const VxData& data) {
    const std::string name = ps2_save_name(data);
    if (host_is_directory(path)) {
        for (const std::string& candidate : {path + "/" + name, path + "/" + name + "/" + name}) {
            // When the path is the parent of the save folder, the first candidate is that folder
            // itself; skipping it leads to the file of the same name inside.
            if (host_is_directory(candidate)) continue;
            if (const auto bytes = read_host_file(candidate)) return import_ps2_save(*bytes, data);
        }
        throw FormatError("no game save of this disc (" + name + ") in " + path);
    }
    const auto bytes = read_host_file(path);
    if (!bytes) throw FormatError("cannot read " + path);
    return import_ps2_save_bytes(*bytes, path, data);
}

} // namespace torv::game
