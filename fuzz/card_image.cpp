// The memory-card reader over hostile images: a base card made by the builder (two saves,
// one file shared-free, one folder empty), bare or with spare areas, patched by the input.
// Input: byte 0 bit 0 picks the bare image; then patches of a u32 offset (taken modulo the
// image size), a u16 length and that many bytes. A card that reads is built again from what
// was read and must read back to the same folders (a folder without a time taking the card
// time; times past the year 65,535 cannot be stored and are not compared).

#include "engine/saves/memory_card.h"
#include "fuzz/support/card_patches.h"
#include "fuzz/support/fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::int64_t kCardTime = 1700000000;
constexpr std::int64_t kLastStorable = 2000000000000;

const std::vector<std::uint8_t>& base(bool bare) {
    static const std::vector<std::uint8_t> spare = [] {
        std::vector<std::uint8_t> big(1500);
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 13);
        std::vector<torv::ps2::McDir> folders{
            {"BASLUS-00000GAMEDATA", {{"BASLUS-00000GAMEDATA", big}, {"empty", {}}, {"icon.sys", {'P', 'S', '2', 'D'}}},
             1100000000},
            {"EMPTY", {}, 0}};
        return torv::ps2::make_card(folders, kCardTime);
    }();
    static const std::vector<std::uint8_t> stripped = kelv::fuzz::bare_of(spare);
    return bare ? stripped : spare;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::vector<std::uint8_t> image = base(data[0] & 1);
    kelv::fuzz::apply_patches(image, data, size, 1);
    std::vector<torv::ps2::McDir> folders;
    try {
        folders = torv::ps2::read_card(image);
    } catch (const torv::FormatError&) {
        return 0;
    }
    std::vector<std::uint8_t> again;
    try {
        again = torv::ps2::make_card(folders, kCardTime);
    } catch (const torv::FormatError&) {
        return 0;
    }
    const auto back = torv::ps2::read_card(again);
    if (back.size() != folders.size()) std::abort();
    for (std::size_t i = 0; i < back.size(); ++i) {
        if (back[i].name != folders[i].name || back[i].files != folders[i].files) std::abort();
        const std::int64_t expected = folders[i].modified > 0 ? folders[i].modified : kCardTime;
        if (expected < kLastStorable && back[i].modified != expected) std::abort();
    }
    return 0;
}
