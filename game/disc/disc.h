#pragma once

// The opened disc image of the game (.iso or .chd): its ISO 9660 file systems, the game's
// volumes seen through one virtual volume, what the disc is (edition, release, serial,
// key, region, files digest) and the program image, decoded once.
//
// open either returns a complete disc or throws; a refusal meant for the player passes
// through with its own text (a CHD file shorter than its header says is refused with the
// incomplete-CHD text), any other failure becomes one general message (or the
// incomplete-image text) with its cause logged at WARN. After open the members do not
// change and any thread may read them; program_mutex guards only `program`.

#include "engine/base/file.h"
#include "engine/base/iso9660.h"
#include "engine/base/program_image.h"
#include "engine/base/volume.h"
#include "game/disc/archive_image.h"

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelv {

enum class Game : std::uint32_t { full = 0, forelap = 1 };

// "Pistaro 4 Forelap" for forelap, "Pistaro 4" for anything else.
std::string game_name(Game game);

struct DiscInfo {
    std::string serial;     // ABCD_123.45 from SYSTEM.CNF's BOOT2
    std::string version;    // VER
    std::string video_mode; // VMODE
    std::string volume_label;
    Game game = Game::full;
    bool verified = false;
    bool modified = false;
    std::string title;
    std::string problem;      // incomplete-image text, empty for a complete image
    std::string files_digest; // 16 hex digits
    std::string key;
    std::string region = "us";
    std::string save_code;    // the edition's default_save_code (region_rule.h) without a serial
    std::string country = "US";
};

struct VolumeInfo {
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    bool paged = false;
    std::uint64_t files = 0;
    std::uint64_t front_entries = 0;
};

// One release of the edition table. Serials and digests are filled once known; a row
// whose serial is empty matches no disc.
struct Edition {
    std::string serial;
    std::string version;
    Game game = Game::full;
    std::string title;
    std::string digest;
};

// The four releases, in matching order.
const std::vector<Edition>& edition_table();

// Matches the disc's serial and version against the rows in order; the first match gives
// the edition and title and decides verified (digests equal) or modified.
void apply_edition(DiscInfo& info, const std::vector<Edition>& table);

class Disc {
public:
    // A game volume index is one byte wide in ImageFile.
    static constexpr std::size_t kMaxVolumes = 256;

    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    static std::unique_ptr<Disc> open(const std::string& path);
    // Called with the facts of every disc that opens, before open returns it: a library that
    // keeps facts of the opened disc registers once. Any thread.
    using OpenedHook = void (*)(const DiscInfo&);
    static void on_every_open(OpenedHook hook);
    // The work of open; `problem` receives the incomplete-image text as soon as it is known.
    static std::unique_ptr<Disc> open_image(const std::string& path, std::string& problem);

    Disc(const Disc&) = delete;
    Disc& operator=(const Disc&) = delete;
    ~Disc();

    std::vector<torv::Iso9660*> file_systems() const;
    // The first layer that has the path (case-insensitive), with its entry.
    std::optional<std::pair<const torv::Iso9660*, torv::Iso9660::Entry>> find_file(std::string_view path) const;
    // The game volume's file of that exact path, or null.
    const ImageFile* file(std::string_view name) const;

    // CORE.VX4 whole; throws FormatError "CORE.VX4 missing".
    std::vector<std::uint8_t> read_program() const;
    // Starts the background decode once; never throws.
    void prepare_program();
    // The decoded program, waiting for the decode (or running it here when none started).
    std::shared_ptr<const torv::CoreImage> program_image();

    std::unique_ptr<torv::Reader> image;
    std::vector<std::unique_ptr<torv::Iso9660>> layers;
    std::unique_ptr<ArchiveImage> archive;
    std::unique_ptr<torv::Volume> volume;
    std::vector<VolumeInfo> volumes;
    std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> file_index;
    DiscInfo disc_info;
    std::mutex program_mutex;
    std::shared_future<std::shared_ptr<const torv::CoreImage>> program;

private:
    Disc() = default;
};

} // namespace kelv
