#pragma once

// A small synthetic disc for harnesses whose reader runs inside a race: the disc's image is made
// once by xorriso (SYSTEM.CNF, the program, one paged VX4.VOL over the files), then opened as a
// Disc or through a windowless App. The files the input gives are served over the opened disc:
// `serve` rebuilds the disc's volume in place (the same object, so the App's file system and
// every holder of the disc see it) over the base files with the served ones put in or replaced.
// The scratch folder goes as soon as the disc is open; the App's data folder at exit.
//
// Header only; callers compile tests/support/game_volume.cpp and link what they open.

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/base/volume.h"
#include "game/app/app.h"
#include "game/disc/disc.h"
#include "fuzz/support/bytes_reader.h"
#include "tests/support/game_volume.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace kelv::fuzz {

namespace served_detail {

namespace fs = std::filesystem;

inline void write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

// Folders to remove when the process ends normally.
inline std::vector<fs::path>& leftovers() {
    static std::vector<fs::path>* folders = [] {
        auto* made = new std::vector<fs::path>();
        std::atexit([] {
            std::error_code ignored;
            for (const fs::path& folder : leftovers()) fs::remove_all(folder, ignored);
        });
        return made;
    }();
    return *folders;
}

} // namespace served_detail

// A scratch folder of this process under the temporary folder, removed at exit.
inline std::filesystem::path scratch_folder(const std::string& tag) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("kelv_fuzz_" + tag + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    served_detail::leftovers().push_back(root);
    return root;
}

// The ISO image of a disc with `program` as CORE.VX4 and `volume` as VX4.VOL, written into `root`
// (its scratch files removed).
inline std::filesystem::path make_iso_of_volume(const std::filesystem::path& root, const std::string& program,
                                                const std::string& volume) {
    namespace fs = std::filesystem;
    const fs::path folder = root / "files";
    fs::create_directories(folder);
    served_detail::write(folder / "SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
    served_detail::write(folder / "CORE.VX4", program);
    served_detail::write(folder / "VX4.VOL", volume);
    const fs::path iso = root / "game.iso";
    const std::string command =
        "xorriso -as mkisofs -quiet -V PISTARO4 -o '" + iso.string() + "' '" + folder.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) std::abort();
    fs::remove_all(folder);
    return iso;
}

// The same for a full-form disc: one paged VX4.VOL over `files`.
inline std::filesystem::path make_iso(const std::filesystem::path& root, const std::string& program,
                                      const std::vector<test::GameFile>& files) {
    return make_iso_of_volume(root, program, test::paged_volume(files));
}

// `base` changed by the input's patches: four bytes each, a 24-bit little-endian offset (taken
// modulo the size) and the byte written there; at most 256 patches.
inline std::string patched(std::string base, const std::uint8_t* data, std::size_t size) {
    if (base.empty()) return base;
    for (std::size_t at = 0, n = 0; at + 4 <= size && n < 256; at += 4, ++n) {
        const std::size_t offset = (data[at] | data[at + 1] << 8 | data[at + 2] << 16) % base.size();
        base[offset] = static_cast<char>(data[at + 3]);
    }
    return base;
}

// The bytes of the file at `path` among `files`; empty when none.
inline std::string file_of(const std::vector<test::GameFile>& files, const std::string& path) {
    for (const test::GameFile& f : files)
        if (f.path == path) return f.bytes;
    return {};
}

// Serves files over an opened disc's volume.
class ServedVolume {
public:
    ServedVolume(Disc& disc, std::vector<test::GameFile> base) : disc_(disc), base_(std::move(base)) {}
    ServedVolume(const ServedVolume&) = delete;
    ServedVolume& operator=(const ServedVolume&) = delete;

    // The base files with `files` in their places (or added) and those at `dropped` gone, as the
    // disc's volume from now on.
    void serve(const std::vector<test::GameFile>& files, const std::vector<std::string>& dropped = {}) {
        std::vector<test::GameFile> all;
        for (const test::GameFile& f : base_) {
            bool replaced = false;
            for (const test::GameFile& g : files) replaced = replaced || g.path == f.path;
            for (const std::string& path : dropped) replaced = replaced || path == f.path;
            if (!replaced) all.push_back(f);
        }
        all.insert(all.end(), files.begin(), files.end());
        auto reader = std::make_unique<test::MemoryReader>(volume_part(all), "the served volume");
        torv::Volume* volume = disc_.volume.get();
        const std::string key = volume->disc_key();
        const std::string serial = volume->serial();
        volume->~Volume();
        try {
            new (volume) torv::Volume(*reader, 0, reader->size(), "The disc's volumes");
        } catch (...) {
            std::abort(); // the harness's own volume always reads
        }
        Disc* disc = &disc_;
        volume->set_program_source([disc] { return disc->read_program(); });
        volume->set_key(key);
        volume->set_serial(serial);
        reader_ = std::move(reader);
    }

private:
    Disc& disc_;
    std::vector<test::GameFile> base_;
    std::unique_ptr<test::MemoryReader> reader_;
};

// The disc of `files` opened without an App.
struct ServedDisc {
    std::unique_ptr<Disc> disc;
    std::unique_ptr<ServedVolume> served;

    ServedDisc(const std::string& tag, const std::string& program, const std::vector<test::GameFile>& files) {
        torv::log_set_level(torv::LogLevel::Error);
        disc = Disc::open(make_iso(scratch_folder(tag), program, files).string());
        served = std::make_unique<ServedVolume>(*disc, files);
    }
};

// The disc of `files` with a small program, for a harness of a tool command whose report goes
// to /dev/null (standard output is sent there).
inline ServedDisc* quiet_tool_disc(const std::string& tag, const std::vector<test::GameFile>& files) {
    auto* made = new ServedDisc(tag, test::program_file(0x100000, "program"), files);
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return made;
}

// A windowless App over the disc of `files`, with its data folder in a scratch folder.
struct ServedApp {
    App app;
    std::unique_ptr<ServedVolume> served;

    ServedApp(const std::string& tag, const std::string& program, const std::vector<test::GameFile>& files) {
        torv::log_set_level(torv::LogLevel::Error);
        const std::filesystem::path root = scratch_folder(tag);
        std::filesystem::create_directories(root / "data");
        app.use_data_dir((root / "data").string() + "/");
        const std::filesystem::path iso = make_iso(root, program, files);
        if (!app.open_disc(iso.string()).empty() || !app.db() || !app.disc()) std::abort();
        served = std::make_unique<ServedVolume>(*app.disc(), files);
    }
};

} // namespace kelv::fuzz
