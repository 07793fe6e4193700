// The third game's configuration file: parsing, every lookup and `str_at` at the positions of
// every entry. What a parse accepts stays inside the input: sections as many as table pairs,
// entry views inside the owned bytes, names no longer than their entries, entries of all
// sections no more than the input's words, names no more than 16 MiB; a refusal is a FormatError.

#include "engine/base/error.h"
#include "engine/third_game_data/gcf.h"
#include "fuzz/support/fuzz_input.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void run(const std::uint8_t* data, std::size_t size) {
    const torv::data::Gcf gcf = torv::data::Gcf::parse(std::vector<std::uint8_t>(data, data + size));
    const auto& bytes = gcf.bytes();
    check(bytes.size() == size);
    check(gcf.sections().size() == gcf.table().size());
    check(gcf.sections().size() <= torv::data::Gcf::kMaxSections);
    std::size_t entries = 0;
    std::size_t names = 0;
    for (const auto& section : gcf.sections()) {
        entries += section.entries.size();
        for (const auto& e : section.entries) names += e.name.size();
    }
    check(entries <= size / 4 && names <= std::size_t{16} << 20);
    std::size_t swept = 0;
    for (std::size_t i = 0; i < gcf.sections().size(); ++i) {
        const auto& section = gcf.sections()[i];
        check(section.id == gcf.table()[i].first);
        check(gcf.section(section.id) != nullptr);
        for (std::size_t j = 0; j < section.entries.size(); ++j) {
            const auto& e = section.entries[j];
            check(e.size == e.data.size() && e.size > 0);
            check(e.data.data() >= bytes.data() && e.data.data() + e.size <= bytes.data() + bytes.size());
            check(e.name.size() < e.size);
            // Lookups walk the section: the first entries only, so the checks stay linear.
            const bool look_up = j < 64;
            if (look_up) {
                const auto* found = section.find(e.name);
                check(found != nullptr && found->name == e.name);
            }
            // Every position of a short entry, the ends and a stride of a long one, until the
            // texts taken add up to 16 MiB: entries may share their bytes many times over.
            const auto next = [&](std::size_t pos) {
                return e.size <= 512 || pos < 256 || pos >= e.size - 256 ? pos + 1 : std::min(pos + 4096, e.size - 256);
            };
            for (std::size_t pos = 0; pos <= e.size && swept < (std::size_t{16} << 20); pos = next(pos)) {
                const std::size_t length = e.str_at(pos).size();
                check(length + pos <= e.size);
                swept += length + 1;
            }
            check(e.str_at(std::numeric_limits<std::size_t>::max()).empty());
            if (look_up && section.id == torv::data::Gcf::kValueSection) (void)gcf.value(e.name);
        }
        for (std::size_t pos = 0; pos < 64; pos += 4) (void)gcf.section_u32(section.id, pos);
        (void)gcf.section_u32(section.id, size);
        kelv::fuzz::guarded([&] { (void)gcf.section_u32(section.id, std::numeric_limits<std::size_t>::max() - 3); });
    }
    (void)gcf.value("initial_credits");
    check(gcf.section(0xFFFFFFFFu) == nullptr || gcf.section(0xFFFFFFFFu)->id == 0xFFFFFFFFu);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] { run(data, size); });
}
