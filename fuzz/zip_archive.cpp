// Mod archives: the central directory, every entry's bytes (size and CRC checked), whether
// entries share bytes, and the install plan made from them (never for entries that do).

#include "engine/base/log.h"
#include "engine/vfs/mod_install.h"
#include "engine/vfs/zip_archive.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A static initialiser runs once per process, so the log level is set on the first input and
    // not again; the comma expression yields true merely to have a value to store.
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    if (size == 0) return 0;
    return kelv::fuzz::guarded([&] {
        torv::ZipArchive archive(kelv::fuzz::memory_file(data, size, "fuzz.zip"));
        std::string error;
        if (!archive.parse(&error)) return;
        for (const torv::ZipArchive::Entry& entry : archive.entries()) {
            std::uint64_t delivered = 0;
            const bool ok = archive.read(entry, [&](const std::uint8_t*, std::size_t count) {
                if (count == 0 || count > torv::kZipChunkBytes) __builtin_trap();
                delivered += count;
                // The sink returns false once the count passes the declared size: for a 10-byte
                // entry, running counts of 4, 8 and 10 return true, 12 returns false.
                return delivered <= entry.size;
            }, &error);
            // A failed read may have delivered part of the entry, so the count is compared after
            // success alone.
            if (ok && delivered != entry.size) __builtin_trap();
            // Whole reads are capped at 1 MiB; an empty result is accepted here, whatever the
            // reason for it.
            auto whole = archive.read_all(entry, 1 << 20, &error);
            if (whole && whole->size() != entry.size) __builtin_trap();
        }
        const bool apart = archive.entries_apart(&error);
        auto plan = torv::plan_mod_install(archive, "fuzz.zip", "/nonexistent-kelv-fuzz/mods", &error);
        // The rule runs one way: a plan requires entries that lie apart, but an archive whose
        // entries do may still be refused a plan.
        if (plan && !apart) __builtin_trap();
        if (plan) {
            std::uint64_t total = 0;
            for (const torv::ArchiveMod& mod : plan->mods) {
                if (mod.id.empty() || mod.id.size() > torv::kMaxModIdBytes + 8) __builtin_trap();
                for (const torv::ZipArchive::Entry& entry : mod.files)
                    if (!torv::safe_archive_path(entry.name)) __builtin_trap();
                // The builtin stores the wrapped sum on overflow, so it is replaced by the
                // maximum. Once there, a further non-zero size overflows again and the total stays
                // put; the plan's own total has to saturate alike to compare equal.
                if (__builtin_add_overflow(total, mod.bytes, &total)) total = UINT64_MAX;
            }
            if (total != plan->total_bytes) __builtin_trap();
        }
    });
}
