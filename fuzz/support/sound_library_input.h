#pragma once

// The sound library harness's input: a flags byte, then one window of kWindow bytes for each
// of the disc's sound files below, in order. A window starts with a little-endian u16 length
// (0xFFFF: the file is missing) and holds the file's bytes after it; bytes past the length are
// ignored, and a window the input does not reach leaves its file missing. Flags: bit 0 gives
// the region "us" instead of probing, bit 1 sets the shutter name "Film".

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelv::fuzz {

inline constexpr std::size_t kSoundWindow = 1024;
inline constexpr std::uint16_t kSoundMissing = 0xFFFF;
inline constexpr std::array<const char*, 15> kSoundFiles{
    "sound/vx4se.inf",   "sound/sdvol.dat",      "sound/vx4sys.ins",         "sound/vx4race.ins",
    "sound/vx4count.ins", "sound/vx4race2.ins",  "sound/vx4pod.ins",         "sound/vx4shutter.ins",
    "sound/vx4shutterfilm.ins", "music/us/mid.inf", "music/us/bgmmid.inf", "music/us/m.ins",
    "music/us/m.sqt",    "bgm/us/ads.inf",       "bgm/us/bgmads.inf"};

// The files an input serves, as (path, bytes).
inline std::vector<std::pair<std::string, std::string>> sound_files(std::span<const std::uint8_t> input) {
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t k = 0; k < kSoundFiles.size(); ++k) {
        const std::size_t at = 1 + k * kSoundWindow;
        if (input.size() < at + 2) break;
        const std::size_t length = input[at] | static_cast<std::size_t>(input[at + 1]) << 8;
        if (length == kSoundMissing) continue;
        const std::size_t begin = at + 2;
        const std::size_t end = std::min({begin + length, at + kSoundWindow, input.size()});
        files.emplace_back(kSoundFiles[k], std::string(input.begin() + static_cast<std::ptrdiff_t>(begin),
                                                       input.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    return files;
}

// An input serving the files given by their place in kSoundFiles (longer ones are cut).
inline std::vector<std::uint8_t> sound_input(std::uint8_t flags, const std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>>& files) {
    std::vector<std::uint8_t> input(1 + kSoundFiles.size() * kSoundWindow, 0xFF);
    input[0] = flags;
    for (const auto& [k, bytes] : files) {
        const std::size_t at = 1 + k * kSoundWindow;
        const std::size_t length = std::min(bytes.size(), kSoundWindow - 2);
        input[at] = static_cast<std::uint8_t>(length);
        input[at + 1] = static_cast<std::uint8_t>(length >> 8);
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length), input.begin() + static_cast<std::ptrdiff_t>(at + 2));
    }
    return input;
}

} // namespace kelv::fuzz
