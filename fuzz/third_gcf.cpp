// The third game's configuration file: parsing, every lookup and `str_at` at every position of
// every entry. What a parse accepts stays inside the input: sections as many as table pairs,
// entry views inside the owned bytes, names no longer than their entries; a refusal is a
// FormatError.

#include "engine/base/error.h"
#include "engine/third_game_data/gcf.h"
#include "fuzz/support/fuzz_input.h"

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
    for (std::size_t i = 0; i < gcf.sections().size(); ++i) {
        const auto& section = gcf.sections()[i];
        check(section.id == gcf.table()[i].first);
        check(gcf.section(section.id) != nullptr);
        for (const auto& e : section.entries) {
            check(e.size == e.data.size() && e.size > 0);
            check(e.data.data() >= bytes.data() && e.data.data() + e.size <= bytes.data() + bytes.size());
            check(e.name.size() < e.size);
            const auto* found = section.find(e.name);
            check(found != nullptr && found->name == e.name);
            for (std::size_t pos = 0; pos <= e.size; ++pos) check(e.str_at(pos).size() + pos <= e.size);
            check(e.str_at(std::numeric_limits<std::size_t>::max()).empty());
            if (section.id == torv::data::Gcf::kValueSection) (void)gcf.value(e.name);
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
