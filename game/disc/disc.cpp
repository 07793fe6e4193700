/*
 * Opens a disc image and builds from it a complete Disc, or throws a text fit for the player.
 * Disc::open wraps open_image, which works in a fixed order: raw or CHD reader, ISO layers,
 * SYSTEM.CNF, the volumes' directories, then identity, key and region from the facts gathered. The
 * files of the volumes end in one list owned by the archive, which both name lookup and the
 * virtual volume use. The program is decoded apart from this, through one shared future that
 * prepare_program may start early and program_image waits on.
 */
#include "game/disc/disc.h"

#include "game/disc/region_rule.h"

#include "engine/base/bytes.h"
#include "engine/base/chd_image.h"
#include "engine/base/log.h"
#include "engine/base/region.h"
#include "engine/base/sha256.h"
#include "engine/base/text.h"
#include "engine/base/third_game_disc.h"
#include "game/disc/archive_index.h"

#include <unordered_set>

namespace kelv {
namespace {

using torv::LogLevel;

// A refusal meant for the player; open lets it through unchanged.
class DiscMessage : public torv::FormatError {
public:
    using torv::FormatError::FormatError;
};

constexpr const char* kNotAnImage =
    "This file is not a disc image. Choose an .iso or .chd image made from your Pistaro 4 disc.";
constexpr const char* kSiblingGame =
    "This is a Pistaro 3 A-Vex or Pistaro Ombrel disc image (Torvane plays those). Choose an image made from your "
    "Pistaro 4 or Pistaro 4 Forelap disc.";
constexpr const char* kNotTheGame =
    "This is not a Pistaro 4 disc image. Choose an image made from your Pistaro 4 or Pistaro 4 Forelap disc.";
constexpr const char* kDamaged =
    "This Pistaro 4 disc image could not be read: it may be damaged. Make the image again from your disc.";

// A folder's path exists too, so picking a folder gives the second text, not the one about a
// missing file.
std::string missing_file_message(const std::string& path) {
    if (!torv::host_path_exists(path))
        return "This file is not there: " + path +
               ". It may have been moved or renamed, or be on a drive that is not connected.";
    return "This file could not be read: " + path + ". Check that it can be opened, then choose it again.";
}

bool ends_with_vol(const std::string& name) { return torv::to_lower(name).ends_with(".vol"); }

struct OpenedHooks {
    std::mutex mutex;
    std::vector<Disc::OpenedHook> hooks;
};

// The static is built on first call, so a hook can be registered from another file's static
// initialiser without depending on initialisation order.
OpenedHooks& opened_hooks() {
    static OpenedHooks h;
    return h;
}

} // namespace

std::string game_name(Game game) { return game == Game::forelap ? "Pistaro 4 Forelap" : "Pistaro 4"; }

const std::vector<Edition>& edition_table() {
    static const std::vector<Edition> table = {
        {"", "1.01", Game::full, "Pistaro 4 (NTSC-U/C)", ""},
        {"", "1.01", Game::forelap, "Pistaro 4 Forelap (NTSC-J)", ""},
        {"", "1.00", Game::full, "Pistaro 4 (PAL)", ""},
        {"", "1.05", Game::full, "Pistaro 4 (NTSC-J)", ""},
    };
    return table;
}

// Leaves three outcomes: verified, modified, or neither when no row matches. In the last case the
// game and title set beforehand stay, so callers must fill those in first, along with serial,
// version and files_digest.
void apply_edition(DiscInfo& info, const std::vector<Edition>& table) {
    for (const Edition& row : table) {
        if (row.serial.empty() || row.serial != info.serial || row.version != info.version) continue;
        info.game = row.game;
        info.title = row.title;
        info.verified = info.files_digest == row.digest;
        info.modified = !info.verified;
        return;
    }
}

// Members are destroyed in reverse order of declaration: the program future first, then the volume
// before the archive it was built on, and the image last. Reordering them in the class would
// change this.
Disc::~Disc() = default;

void Disc::on_every_open(OpenedHook hook) {
    OpenedHooks& h = opened_hooks();
    const std::lock_guard lock(h.mutex);
    h.hooks.push_back(hook);
}

std::unique_ptr<Disc> Disc::open(const std::string& path) {
    std::string problem;
    try {
        std::unique_ptr<Disc> disc = open_image(path, problem);
        OpenedHooks& h = opened_hooks();
        const std::lock_guard lock(h.mutex);
        // Hooks run with the registry's mutex held, so a hook must not register another or open a
        // disc. An exception from a hook makes the open fail like any other error.
        for (const OpenedHook hook : h.hooks) hook(disc->disc_info);
        return disc;
    } catch (const DiscMessage&) {
        // This handler has to come before the general one, which would otherwise replace the
        // player's text.
        throw;
    } catch (const std::exception& e) {
        torv::log_message(LogLevel::Warn, "%s: %s", path.c_str(), e.what());
        // open_image fills `problem` through the reference before the later steps can throw, so a
        // failure caused by a cut-off image is reported as such and not as damage.
        throw torv::FormatError(problem.empty() ? std::string(kDamaged) : problem);
    }
}

std::unique_ptr<Disc> Disc::open_image(const std::string& path, std::string& problem) {
    std::unique_ptr<Disc> disc(new Disc());
    DiscInfo& info = disc->disc_info;

    // A folder opens as a stream on some systems but is never an image.
    std::unique_ptr<torv::File> file = torv::host_is_directory(path) ? nullptr : torv::File::open(path);
    if (!file) throw DiscMessage(missing_file_message(path));
    try {
        if (torv::ChdImage::is_chd(*file)) {
            // The length check needs the file itself, so it comes before the reader takes
            // ownership of it.
            const torv::ChdImage::Extent extent = torv::ChdImage::file_extent(*file);
            const std::string cut = torv::incomplete_chd(file->size(), extent.bytes, extent.exact);
            if (!cut.empty()) {
                torv::log_message(LogLevel::Warn, "%s (%s)", cut.c_str(), path.c_str());
                throw DiscMessage(cut);
            }
            disc->image = torv::ChdImage::open(std::move(file));
        } else {
            disc->image = std::move(file);
        }
        disc->layers = torv::iso_layers(*disc->image);
    } catch (const DiscMessage&) {
        throw;
    } catch (const std::exception& e) {
        torv::log_message(LogLevel::Warn, "%s: %s", path.c_str(), e.what());
        // Up to here a failure means no ISO file system was reached; errors after this block get
        // the damaged or incomplete text from open.
        throw DiscMessage(kNotAnImage);
    }
    torv::Reader& image = *disc->image;
    const std::uint64_t image_size = image.size();
    info.volume_label = disc->layers.front()->volume_label();

    // The image should reach the furthest end of its layers. With 2048-byte sectors, a layer
    // starting at sector 1000 and holding 2,048,000 bytes ends at 4,096,000.
    std::uint64_t expected = 0;
    for (const auto& layer : disc->layers)
        expected = std::max(expected, layer->start() * torv::Iso9660::kSectorBytes + layer->volume_bytes());
    info.problem = torv::incomplete_image(image_size, expected);
    // An incomplete image is not refused here: it still opens if what is read below lies in the
    // part that is present.
    problem = info.problem;
    if (!problem.empty()) torv::log_message(LogLevel::Warn, "%s (%s)", problem.c_str(), path.c_str());

    // The file is optional: without it serial and version stay empty, no edition row can match,
    // and the key comes from the digest.
    if (auto cnf = disc->find_file("SYSTEM.CNF")) {
        std::vector<std::uint8_t> bytes = cnf->first->read(cnf->second);
        torv::SystemCnf facts =
            torv::parse_system_cnf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        info.serial = std::move(facts.serial);
        info.version = std::move(facts.version);
        info.video_mode = std::move(facts.video_mode);
    }

    // The digest takes CORE.VX4, then each volume's directory in layer and listing order. It is
    // compared with the edition rows, so changing the order or the bytes fed in would change the
    // identity of known discs. File contents inside the volumes are not covered.
    torv::Sha256 digest;
    const auto core = disc->find_file("CORE.VX4");
    if (core) digest.update(core->first->read(core->second));

    std::vector<ImageFile> files;
    std::unordered_set<std::string> taken;
    for (const auto& layer : disc->layers) {
        for (const torv::Iso9660::Entry& entry : layer->list("")) {
            if (entry.is_dir || entry.size < 20 || !ends_with_vol(entry.name)) continue;
            const std::uint64_t offset = (layer->start() + entry.sector) * torv::Iso9660::kSectorBytes;
            // Clamps to what the image holds: an entry of 4,000 bytes at 10,000 in a 12,000-byte
            // image gets 2,000. The test on offset keeps the unsigned subtraction from wrapping.
            const std::uint64_t size = offset >= image_size ? 0 : std::min(entry.size, image_size - offset);
            if (torv::ByteView(image.read_at(offset, 4)).u32(0) != torv::kVolumeMagic) continue;
            // Checked before the push, so the largest index is 255 and the cast to one byte below
            // loses nothing.
            if (disc->volumes.size() >= kMaxVolumes) throw torv::FormatError("too many game volumes");

            VolumeInfo volume;
            volume.name = entry.name;
            volume.offset = offset;
            volume.size = size;
            std::vector<ArchiveFile> records;
            if (ArchiveIndex::find(image, offset, size).second) {
                ArchiveIndex index = ArchiveIndex::read(image, offset, size);
                digest.update(image.read_at(offset + index.header_offset, index.index_size));
                volume.paged = true;
                // Beside a paged index the front table is only counted, so one that cannot be read
                // gives a count of 0 and does not stop the disc from opening.
                if (front_table_size(image, offset, size) != 0) {
                    try {
                        volume.front_entries = read_front_table(image, offset, size, false).size();
                    } catch (const torv::FormatError&) {
                        volume.front_entries = 0;
                    }
                }
                records = std::move(index.files);
            } else {
                digest.update(image.read_at(offset, static_cast<std::size_t>(front_table_size(image, offset, size))));
                records = read_front_table(image, offset, size, true);
            }

            const auto volume_index = static_cast<std::uint8_t>(disc->volumes.size());
            for (ArchiveFile& record : records) {
                // The first file of a name wins, across volumes as well as within one. The set
                // copies the name, which leaves the record's own free to be moved below.
                if (!taken.insert(record.name).second) continue;
                // Record offsets count from the volume's start; adding the volume's offset makes
                // them positions in the image, as the archive reads from there.
                files.push_back(ImageFile{std::move(record.name), offset + record.offset, record.size,
                                          record.stored_size, record.packed, volume_index});
                ++volume.files;
            }
            torv::log_message(LogLevel::Info, "%s: %zu files (%s)", volume.name.c_str(),
                              static_cast<std::size_t>(volume.files), volume.paged ? "paged index" : "front table");
            disc->volumes.push_back(std::move(volume));
        }
    }

    if (!core || disc->volumes.empty()) {
        torv::log_message(LogLevel::Warn, "%s: no CORE.VX4 and VX4.VOL (%s)", path.c_str(),
                          info.serial.empty() ? "no SYSTEM.CNF" : info.serial.c_str());
        throw DiscMessage(disc->find_file("CORE.VX3") ? kSiblingGame : kNotTheGame);
    }

    const torv::Sha256Digest sum = digest.finish();
    info.files_digest = torv::to_hex(std::span(sum).first(8));
    // A first guess from the first volume's layout, which a matching edition row may replace; the
    // title and save code depend on it, so the order of these steps matters.
    info.game = disc->volumes.front().paged ? Game::full : Game::forelap;
    info.title = "Unverified " + game_name(info.game) + " disc";
    apply_edition(info, edition_table());
    if (info.modified)
        torv::log_message(LogLevel::Warn, "Disc %s v%s: files differ from the release's (a modified copy)",
                          info.serial.c_str(), info.version.c_str());
    else if (!info.verified)
        torv::log_message(LogLevel::Warn, "Disc %s v%s has not been verified; continuing", info.serial.c_str(),
                          info.version.c_str());

    const std::string short_serial = torv::short_serial(info.serial);
    // A digest of 0123456789abcdef gives the key "disc-01234567" when there is no serial.
    info.key = short_serial.empty() ? "disc-" + info.files_digest.substr(0, 8) : short_serial;
    const RegionRule rule = region_rule(info.serial);
    info.region = rule.region;
    info.country = rule.country;
    // Without a serial the edition's own default code: the rows carry no serials, and a
    // Forelap game saved under the full edition's code would lose its licences.
    info.save_code = short_serial.empty() ? default_save_code(info.game == Game::forelap) : save_code_of(info.serial);

    disc->archive = std::make_unique<ArchiveImage>(image, std::move(files));
    // `files` has been moved from, so the index is built over the archive's own list, the one
    // Disc::file looks positions up in.
    const std::vector<ImageFile>& listed = disc->archive->files();
    disc->file_index.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) disc->file_index.emplace(listed[i].name, static_cast<std::uint32_t>(i));

    disc->volume = std::make_unique<torv::Volume>(*disc->archive, 0, disc->archive->size(), "The disc's volumes");
    // The raw pointer stays good because the Disc lives on the heap and cannot be copied or moved;
    // returning the unique_ptr does not change its address.
    Disc* self = disc.get();
    disc->volume->set_program_source([self] { return self->read_program(); });
    disc->volume->set_key(info.key);
    disc->volume->set_serial(info.serial);

    torv::log_message(LogLevel::Info, "Opened %s (%s, %s v%s, %s, files %s)", path.c_str(), info.title.c_str(),
                      info.serial.c_str(), info.version.c_str(), info.video_mode.c_str(), info.files_digest.c_str());
    return disc;
}

// The pointers are borrowed and last only as long as the Disc.
std::vector<torv::Iso9660*> Disc::file_systems() const {
    std::vector<torv::Iso9660*> out;
    for (const auto& layer : layers) out.push_back(layer.get());
    return out;
}

// Read the entry through the layer returned with it, since its sector counts from that layer's
// start.
std::optional<std::pair<const torv::Iso9660*, torv::Iso9660::Entry>> Disc::find_file(std::string_view path) const {
    for (const auto& layer : layers)
        if (auto entry = layer->find(path)) return std::make_pair(static_cast<const torv::Iso9660*>(layer.get()), *entry);
    return std::nullopt;
}

const ImageFile* Disc::file(std::string_view name) const {
    auto it = file_index.find(name);
    return it == file_index.end() ? nullptr : &archive->files()[it->second];
}

std::vector<std::uint8_t> Disc::read_program() const {
    auto core = find_file("CORE.VX4");
    if (!core) throw torv::FormatError("CORE.VX4 missing");
    return core->first->read(core->second);
}

namespace {

std::shared_ptr<const torv::CoreImage> decode_program(const std::vector<std::uint8_t>& bytes) {
    return std::make_shared<const torv::CoreImage>(torv::CoreImage::decode(bytes));
}

} // namespace

// A failed read is swallowed and leaves the future unset, so program_image reads again and its
// caller gets the error. A failed decode is kept in the future and thrown from get().
void Disc::prepare_program() {
    std::lock_guard lock(program_mutex);
    if (program.valid()) return;
    try {
        std::vector<std::uint8_t> bytes = read_program();
        // The task owns its copy of the bytes; the last owner of the future waits for it.
        program = std::async(std::launch::async, [bytes = std::move(bytes)] { return decode_program(bytes); }).share();
    } catch (const std::exception&) {
    }
}

std::shared_ptr<const torv::CoreImage> Disc::program_image() {
    std::shared_future<std::shared_ptr<const torv::CoreImage>> pending;
    {
        std::lock_guard lock(program_mutex);
        if (!program.valid()) {
            std::vector<std::uint8_t> bytes = read_program();
            // Deferred work runs in the first thread that calls get(); others asking meanwhile
            // wait for that same result.
            program = std::async(std::launch::deferred, [bytes = std::move(bytes)] { return decode_program(bytes); }).share();
        }
        // Each caller waits on its own copy, outside the lock, so a long decode does not hold the
        // mutex.
        pending = program;
    }
    return pending.get();
}

} // namespace kelv
