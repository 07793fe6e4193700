// The volume archive: its table of contents walked, folders listed, files read (inflated
// when compressed) and read by range.

#include "engine/base/volume.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/memory_reader.h"

#include <set>
#include <string>

// Opens the whole input as one volume, then makes a single pass over the entries that both reads
// them and gathers their folders for the listing at the end. Reads have their own guards, so a
// refused entry need not stop the rest.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::test::MemoryReader reader(std::string(reinterpret_cast<const char*>(data), size), "fuzz.vol");
    return kelv::fuzz::guarded([&] {
        torv::Volume volume(reader, 0, size, "fuzz.vol");
        // The same range again, as a further part.
        kelv::fuzz::guarded([&] { volume.add_part(0, size); });
        std::set<std::string> folders{""};
        std::size_t read = 0;
        for (const auto& entry : volume.entries()) {
            if (volume.find(entry.path) == nullptr) __builtin_trap();
            const auto slash = entry.path.rfind('/');
            // "a/b/c" gives "a/b"; a path without a slash gives the root, "".
            folders.insert(slash == std::string::npos ? "" : entry.path.substr(0, slash));
            // Skipped entries count towards the 64 as well, and the loop goes on so that later
            // folders are still collected.
            if (++read > 64 || entry.size > (1u << 20)) continue;
            kelv::fuzz::guarded([&] { (void)volume.read(entry); });
            kelv::fuzz::guarded([&] { (void)volume.read_raw(entry); });
            // The size test keeps entry.size - 2 from wrapping below zero.
            if (!entry.compressed && entry.size >= 2)
                kelv::fuzz::guarded([&] {
                    char two[2];
                    volume.read_range(entry, entry.size - 2, two, 2);
                });
        }
        for (const auto& folder : folders) (void)volume.list_dir(folder);
    });
}
