// The game's volume file (VX4.VOL): the front table, the paged index of the full edition,
// packed files, and the virtual volume image built over the files found.

#include "engine/base/volume.h"
#include "fuzz/support/fuzz_input.h"
#include "game/disc/archive_image.h"
#include "game/disc/archive_index.h"
#include "tests/support/memory_reader.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::test::MemoryReader reader(std::string(reinterpret_cast<const char*>(data), size), "fuzz.vol");
    std::vector<kelv::ArchiveFile> files;
    kelv::fuzz::guarded([&] {
        if (kelv::front_table_size(reader, 0, size) == 0) return;
        files = kelv::read_front_table(reader, 0, size, true);
    });
    kelv::fuzz::guarded([&] {
        if (!kelv::ArchiveIndex::find(reader, 0, size).second) return;
        auto index = kelv::ArchiveIndex::read(reader, 0, size);
        files.insert(files.end(), index.files.begin(), index.files.end());
    });
    return kelv::fuzz::guarded([&] {
        std::vector<kelv::ImageFile> image_files;
        for (const auto& file : files)
            image_files.push_back({file.name, file.offset, file.size, file.stored_size, file.packed, 0});
        kelv::ArchiveImage image(reader, image_files);
        for (std::size_t i = 0; i < image.files().size() && i < 32; ++i) {
            const auto& file = image.files()[i];
            if (file.packed) kelv::fuzz::guarded([&] { (void)image.unpacked(i); });
        }
        // The image read as the engine reads any volume.
        torv::Volume volume(image, 0, image.size(), "VX4.VOL");
        std::size_t read = 0;
        for (const auto& entry : volume.entries()) {
            if (++read > 32 || entry.size > (1u << 20)) break;
            kelv::fuzz::guarded([&] { (void)volume.read(entry); });
        }
    });
}
