#pragma once

// The engine's opener for a disc image of the third game (CORE.VX3 and VX3.VOL with its
// further parts) and the identification of that game's releases from the program image.
// Also the SYSTEM.CNF reading that both games' openers share. Everything but Disc::open
// is pure and may run on any thread; an opened Disc is read-only.

#include "engine/base/file.h"
#include "engine/base/iso9660.h"
#include "engine/base/region.h"
#include "engine/base/volume.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv {

// What SYSTEM.CNF says: the boot file's name (ABCD_123.45 from cdrom0:\ABCD_123.45;1),
// VER and VMODE; missing keys stay empty.
struct SystemCnf {
    std::string serial;
    std::string version;
    std::string video_mode;
};
SystemCnf parse_system_cnf(std::string_view text);
// The boot path without everything up to its last '/', ':' or '\' and from its first ';'.
std::string boot_serial(std::string_view boot);

// What the program names: its database suffix and the game configuration paths.
struct ProgramFiles {
    std::optional<std::string> db_suffix;
    std::vector<std::string> gcfs;

    // The short edition when a configuration path goes on, after its folder, with its name.
    GameKind game() const;
    // The shortest path; for other languages than Japanese its "_us", "_kr" or "_eu" form
    // when the program names that too. Empty without paths.
    std::string gcf_for(text::Language language) const;
};

// Distinct strings that start the data or follow a NUL, run to a NUL, are printable
// (33 to 126 but '%'), begin with `prefix` and end with `suffix`; in the order found.
std::vector<std::string> strings_like(std::span<const std::uint8_t> bytes, std::string_view prefix,
                                      std::string_view suffix);
std::optional<Region> region_of_program(std::span<const std::uint8_t> bytes);
ProgramFiles files_of_program(std::span<const std::uint8_t> bytes);
std::optional<Region> region_of_serial(std::string_view serial);
// The disc's region record from the program's files.
RegionData region_data_of_program(Region region, const ProgramFiles& files);

struct DiscInfo {
    std::string serial;
    std::string version;
    std::string video_mode;
    std::string title;
    GameKind kind = GameKind::Full;
    RegionData region;
    bool known = false;    // the release is in the table
    bool verified = false; // the table marks the release as reported working
    bool modified = false; // the release's digest differs
    std::string files_digest;
    std::string key;
};

// One release of the third game's table; rows with an empty serial match nothing.
struct ThirdGameRelease {
    std::string serial;
    std::string version;
    std::string title;
    std::string digest; // empty: not checked
    bool verified = false;
};
const std::vector<ThirdGameRelease>& third_game_releases();

std::string game_name(GameKind kind);
// The subtitle of one of the short edition's releases, by serial.
std::optional<std::string> ombrel_release(std::string_view serial);
// The region's key for the main releases; else the short serial made safe (1 to 32
// characters of letters, digits, '-' and '_'); else "disc-" and 8 digest digits.
std::string disc_key(const DiscInfo& info);

class Disc {
public:
    // Throws FormatError ("Could not open file: <path>", not a disc of the game, image
    // and volume errors).
    static std::unique_ptr<Disc> open(const std::string& path);

    Disc(const Disc&) = delete;
    Disc& operator=(const Disc&) = delete;
    ~Disc();

    std::vector<Iso9660*> file_systems() const;
    std::optional<std::pair<const Iso9660*, Iso9660::Entry>> find_file(std::string_view path) const;
    // CORE.VX3 whole; throws FormatError "CORE.VX3 missing".
    std::vector<std::uint8_t> read_core_vx3() const;

    const DiscInfo& info() const { return info_; }
    Volume& volume() const { return *volume_; }

private:
    Disc() = default;

    std::unique_ptr<Reader> image_;
    std::unique_ptr<Iso9660> first_;
    std::vector<std::unique_ptr<Iso9660>> more_;
    std::unique_ptr<Volume> volume_;
    DiscInfo info_;
};

} // namespace torv
