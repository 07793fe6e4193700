// ISO 9660 file systems in a disc image (one or two layers): every directory listed and
// every file read, as the disc opener and the file browser do.

#include "engine/base/iso9660.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/memory_reader.h"

#include <string>

namespace {

std::size_t visited = 0;

void walk(const torv::Iso9660& fs, const std::string& path, int depth) {
    if (depth > 8) return;
    for (const auto& entry : fs.list(path)) {
        if (++visited > 256) return;
        const std::string child = path + "/" + entry.name;
        if (entry.is_dir) {
            walk(fs, child, depth + 1);
        } else {
            (void)fs.find(child);
            if (entry.size <= (1u << 20)) kelv::fuzz::guarded([&] { (void)fs.read(entry); });
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::test::MemoryReader reader(std::string(reinterpret_cast<const char*>(data), size), "fuzz.iso");
    return kelv::fuzz::guarded([&] {
        const auto layers = torv::iso_layers(reader);
        std::uint64_t expected = 0;
        for (const auto& layer : layers) {
            expected = std::max(expected, layer->start() * torv::Iso9660::kSectorBytes + layer->volume_bytes());
            visited = 0;
            kelv::fuzz::guarded([&] { walk(*layer, "", 0); });
        }
        (void)torv::incomplete_image(reader.size(), expected);
    });
}
