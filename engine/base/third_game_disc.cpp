#include "engine/base/third_game_disc.h"

#include "engine/base/chd_image.h"
#include "engine/base/ini.h"
#include "engine/base/log.h"
#include "engine/base/program_image.h"
#include "engine/base/sha256.h"
#include "engine/base/text.h"

#include <algorithm>

namespace torv {
namespace {

bool printable(char c) { return c >= 33 && c <= 126 && c != '%'; }

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The path with `tag` put before its ".gcf".
std::string with_tag(const std::string& path, std::string_view tag) {
    if (!path.ends_with(".gcf")) return path;
    return path.substr(0, path.size() - 4) + std::string(tag) + ".gcf";
}

bool names(const std::vector<std::string>& list, const std::string& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
}

constexpr std::string_view kShortEditionName = "ombrel";
constexpr std::string_view kGcfFolder = "gameconf/";

} // namespace

std::string boot_serial(std::string_view boot) {
    const std::size_t cut = boot.find_last_of("/:\\");
    if (cut != std::string_view::npos) boot.remove_prefix(cut + 1);
    return std::string(boot.substr(0, boot.find(';')));
}

SystemCnf parse_system_cnf(std::string_view text) {
    IniDocument cnf = IniDocument::parse(text);
    SystemCnf out;
    if (auto boot = cnf.get("", "BOOT2")) out.serial = boot_serial(*boot);
    out.version = cnf.get("", "VER").value_or("");
    out.video_mode = cnf.get("", "VMODE").value_or("");
    return out;
}

std::vector<std::string> strings_like(std::span<const std::uint8_t> bytes, std::string_view prefix,
                                      std::string_view suffix) {
    std::vector<std::string> out;
    if (prefix.empty()) return out;
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (std::size_t at = data.find(prefix); at != std::string_view::npos; at = data.find(prefix, at + 1)) {
        if (at > 0 && data[at - 1] != '\0') continue;
        const std::size_t end = data.find('\0', at);
        if (end == std::string_view::npos) break;
        const std::string_view text = data.substr(at, end - at);
        if (text.size() < prefix.size() + suffix.size() || !text.ends_with(suffix)) continue;
        if (!std::all_of(text.begin(), text.end(), printable)) continue;
        if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
    }
    return out;
}

std::optional<Region> region_of_program(std::span<const std::uint8_t> bytes) {
    auto has = [&](std::string_view name) {
        std::vector<std::string> found = strings_like(bytes, name, "");
        return std::find(found.begin(), found.end(), name) != found.end();
    };
    if (has("database/paramdb_eu.db")) return Region::Europe;
    if (has("database/paramdb_us.db")) return Region::America;
    if (has("database/paramdb.db")) return Region::Japan;
    return std::nullopt;
}

ProgramFiles files_of_program(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view kDbPrefix = "database/paramdb";
    ProgramFiles out;
    std::vector<std::string> suffixes;
    for (const std::string& db : strings_like(bytes, kDbPrefix, ".db"))
        suffixes.push_back(db.substr(kDbPrefix.size(), db.size() - kDbPrefix.size() - 3));
    for (const char* preferred : {"_eu", "_us", ""}) {
        if (!out.db_suffix && names(suffixes, preferred)) out.db_suffix = preferred;
    }
    if (!out.db_suffix && !suffixes.empty()) out.db_suffix = suffixes.front();
    out.gcfs = strings_like(bytes, kGcfFolder, ".gcf");
    return out;
}

GameKind ProgramFiles::game() const {
    for (const std::string& path : gcfs) {
        const std::string_view rest = std::string_view(path).substr(kGcfFolder.size());
        if (to_lower(rest).starts_with(kShortEditionName)) return GameKind::Ombrel;
    }
    return GameKind::Full;
}

std::string ProgramFiles::gcf_for(text::Language language) const {
    if (gcfs.empty()) return {};
    std::string shortest = gcfs.front();
    for (const std::string& path : gcfs)
        if (path.size() < shortest.size()) shortest = path;
    if (language == text::Language::Japanese) return shortest;
    const char* tag = language == text::Language::EnglishUs ? "_us" : language == text::Language::Korean ? "_kr" : "_eu";
    const std::string tagged = with_tag(shortest, tag);
    return names(gcfs, tagged) ? tagged : shortest;
}

RegionData region_data_of_program(Region region, const ProgramFiles& files) {
    RegionData own;
    own.region = region;
    RegionData out = own;
    out.game = files.game();
    if (files.db_suffix && *files.db_suffix != own.db_suffix()) out.db = files.db_suffix;
    if (out.game == GameKind::Ombrel && files.gcfs.size() > 1) {
        const std::string formed = with_tag(files.gcf_for(text::Language::Japanese), out.db_suffix());
        out.gcf = names(files.gcfs, formed) ? formed : files.gcf_for(text::Language::Japanese);
        out.gcfs_per_language = true;
    } else {
        const std::string gcf = files.gcf_for(own.default_language());
        if (!gcf.empty() && gcf != own.gcf_path()) out.gcf = gcf;
    }
    return out;
}

std::optional<Region> region_of_serial(std::string_view serial) {
    const std::string head = upper(serial.substr(0, std::min<std::size_t>(4, serial.size())));
    if (head == "SCES" || head == "SLES") return Region::Europe;
    if (head == "SCPS" || head == "SLPS" || head == "SCAJ") return Region::Japan;
    if (head == "SCUS" || head == "SLUS") return Region::America;
    return std::nullopt;
}

const std::vector<ThirdGameRelease>& third_game_releases() {
    // Serials, versions and digests are filled in once known; empty rows match nothing.
    static const std::vector<ThirdGameRelease> table = {
        {"", "", "Pistaro 3 A-Vex (NTSC-U/C)", "", false},
        {"", "", "Pistaro 3 A-Vex (PAL)", "", false},
        {"", "", "Pistaro 3 A-Vex (NTSC-J)", "", false},
        {"", "", "Pistaro Ombrel (NTSC-J)", "", false},
        {"", "", "Pistaro Ombrel (PAL)", "", false},
    };
    return table;
}

std::string game_name(GameKind kind) { return kind == GameKind::Ombrel ? "Pistaro Ombrel" : "Pistaro 3 A-Vex"; }

std::optional<std::string> ombrel_release(std::string_view serial) {
    // The short edition's releases by serial; none are recorded yet.
    static const std::vector<std::pair<std::string, std::string>> releases;
    for (const auto& [known, subtitle] : releases)
        if (known == serial) return subtitle;
    return std::nullopt;
}

std::string disc_key(const DiscInfo& info) {
    const auto& table = third_game_releases();
    for (std::size_t i = 0; i < 4 && i < table.size(); ++i)
        if (!table[i].serial.empty() && table[i].serial == info.serial) return region_key(info.region.region);
    std::string key = short_serial(info.serial);
    for (char& c : key) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!plain) c = '_';
    }
    if (!key.empty() && key.size() <= 32) return key;
    return "disc-" + info.files_digest.substr(0, 8);
}

Disc::~Disc() = default;

std::vector<Iso9660*> Disc::file_systems() const {
    std::vector<Iso9660*> out{first_.get()};
    for (const auto& layer : more_) out.push_back(layer.get());
    return out;
}

std::optional<std::pair<const Iso9660*, Iso9660::Entry>> Disc::find_file(std::string_view path) const {
    for (Iso9660* layer : file_systems())
        if (auto entry = layer->find(path)) return std::make_pair(static_cast<const Iso9660*>(layer), *entry);
    return std::nullopt;
}

std::vector<std::uint8_t> Disc::read_core_vx3() const {
    auto core = find_file("CORE.VX3");
    if (!core) throw FormatError("CORE.VX3 missing");
    return core->first->read(core->second);
}

std::unique_ptr<Disc> Disc::open(const std::string& path) {
    std::unique_ptr<Disc> disc(new Disc());
    std::unique_ptr<File> file = host_is_directory(path) ? nullptr : File::open(path);
    if (!file) throw FormatError("Could not open file: " + path);
    if (ChdImage::is_chd(*file)) disc->image_ = ChdImage::open(std::move(file));
    else disc->image_ = std::move(file);
    Reader& image = *disc->image_;

    std::vector<std::unique_ptr<Iso9660>> layers = iso_layers(image);
    std::uint64_t expected = 0;
    for (const auto& layer : layers)
        expected = std::max(expected, layer->start() * Iso9660::kSectorBytes + layer->volume_bytes());
    const std::string problem = incomplete_image(image.size(), expected);
    if (!problem.empty()) log_message(LogLevel::Warn, "%s (%s)", problem.c_str(), path.c_str());
    disc->first_ = std::move(layers.front());
    for (std::size_t i = 1; i < layers.size(); ++i) disc->more_.push_back(std::move(layers[i]));

    DiscInfo& info = disc->info_;
    if (auto cnf = disc->find_file("SYSTEM.CNF")) {
        std::vector<std::uint8_t> bytes = cnf->first->read(cnf->second);
        SystemCnf facts = parse_system_cnf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        info.serial = std::move(facts.serial);
        info.version = std::move(facts.version);
        info.video_mode = std::move(facts.video_mode);
    }

    struct VolumeFile {
        std::uint64_t offset;
        std::uint64_t size;
    };
    std::optional<VolumeFile> main_volume;
    std::vector<VolumeFile> further;
    for (Iso9660* layer : disc->file_systems()) {
        for (const Iso9660::Entry& entry : layer->list("")) {
            if (entry.is_dir || entry.size < 20 || !to_lower(entry.name).ends_with(".vol")) continue;
            const std::uint64_t offset = (layer->start() + entry.sector) * Iso9660::kSectorBytes;
            const std::uint64_t size = offset >= image.size() ? 0 : std::min(entry.size, image.size() - offset);
            if (to_lower(entry.name) == "vx3.vol" && !main_volume) main_volume = VolumeFile{offset, size};
            else further.push_back(VolumeFile{offset, size});
        }
    }
    const auto core = disc->find_file("CORE.VX3");
    if (!core || !main_volume) {
        log_message(LogLevel::Warn, "%s: no CORE.VX3 and VX3.VOL (%s)", path.c_str(),
                    info.serial.empty() ? "no SYSTEM.CNF" : info.serial.c_str());
        throw FormatError("This is not a " + game_name(GameKind::Full) + " or " + game_name(GameKind::Ombrel) +
                          " disc image.");
    }

    const std::vector<std::uint8_t> program = core->first->read(core->second);
    Sha256 digest;
    digest.update(program);
    std::vector<VolumeFile> all{*main_volume};
    all.insert(all.end(), further.begin(), further.end());
    for (const VolumeFile& volume : all) {
        if (volume.size < 20) continue;
        const std::uint32_t length = ByteView(image.read_at(volume.offset, 12)).u32(8);
        digest.update(image.read_at(volume.offset, static_cast<std::size_t>(std::min<std::uint64_t>(length, volume.size))));
    }
    const Sha256Digest sum = digest.finish();
    info.files_digest = to_hex(std::span(sum).first(8));

    const ThirdGameRelease* release = nullptr;
    for (const ThirdGameRelease& row : third_game_releases())
        if (!row.serial.empty() && row.serial == info.serial && row.version == info.version) release = &row;
    if (release) {
        info.known = true;
        info.title = release->title;
        info.verified = release->verified;
        info.modified = !release->digest.empty() && release->digest != info.files_digest;
        if (info.modified)
            log_message(LogLevel::Warn, "Disc %s v%s: files differ from the release's (a modified copy)",
                        info.serial.c_str(), info.version.c_str());
        if (info.verified)
            log_message(LogLevel::Info, "Disc %s v%s is reported working", info.serial.c_str(), info.version.c_str());
    } else {
        log_message(LogLevel::Warn, "Disc %s v%s has not been verified; continuing", info.serial.c_str(),
                    info.version.c_str());
    }

    std::optional<Region> region;
    ProgramFiles files;
    try {
        const CoreImage decoded = CoreImage::decode(program);
        region = region_of_program(decoded.memory);
        files = files_of_program(decoded.memory);
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "%s: CORE.VX3 could not be decoded: %s", path.c_str(), e.what());
    }
    if (!region) region = region_of_serial(info.serial);
    if (!region) {
        log_message(LogLevel::Warn, "%s: region unknown; using %s", path.c_str(), region_name(Region::America));
        region = Region::America;
    }
    info.region = region_data_of_program(*region, files);
    info.kind = info.region.game;
    if (!release) {
        const auto subtitle = info.kind == GameKind::Ombrel ? ombrel_release(info.serial) : std::nullopt;
        info.title = subtitle ? game_name(info.kind) + " " + *subtitle : "Unverified " + game_name(info.kind) + " disc";
    }
    info.key = disc_key(info);

    disc->volume_ = std::make_unique<Volume>(image, main_volume->offset, main_volume->size, "The disc's volumes");
    for (const VolumeFile& part : further) disc->volume_->add_part(part.offset, part.size);
    Disc* self = disc.get();
    disc->volume_->set_program_source([self] { return self->read_core_vx3(); });
    disc->volume_->set_key(info.key);
    disc->volume_->set_serial(info.serial);
    disc->volume_->set_region(info.region);

    log_message(LogLevel::Info, "Opened %s (%s, %s v%s, %s, files %s)", path.c_str(), info.title.c_str(),
                info.serial.c_str(), info.version.c_str(), info.video_mode.c_str(), info.files_digest.c_str());
    return disc;
}

} // namespace torv
