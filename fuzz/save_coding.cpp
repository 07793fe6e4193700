// The save file coding's readers of outside bytes: the input's first byte chooses the reader,
// the next four are a key, the rest the body. The body is read as a garage slot (its index from the key) and header, a
// Forelap payload, a replay play list and a scrambled file of every kind under every set (a
// made-up disc set stands in front of the own one). Whatever reads gives sizes its format
// has; bad input leaves the game state untouched. The body also goes through each writer and
// comes back whole, and a Forelap payload made of its bytes refuses every damaged byte the
// CRC covers.

#include "game/save/forelap_payload.h"
#include "game/save/play_list.h"
#include "game/save/scrambler.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void use_two_sets() {
    static const bool done = [] {
        kelv::save::ScramblerValues made;
        made.multiplier = 1103515245u;
        made.addend = 0x3039;
        for (std::size_t k = 0; k < 5; ++k)
            made.fractions[k] = {torv::ee::F(0x3F000000u + 0x10000u * k), torv::ee::F(0x3E800000u + 0x20000u * k)};
        kelv::save::set_disc_scrambler_values({made});
        return true;
    }();
    (void)done;
}

bool starts_with(const Bytes& whole, std::span<const std::uint8_t> part) {
    return whole.size() >= part.size() && std::equal(part.begin(), part.end(), whole.begin());
}

void check_slot(std::span<const std::uint8_t> body, std::uint32_t key) {
    const std::uint32_t index = key % 1000;
    if (const auto r = kelv::save::decode_slot(body, key, index); r && r->size() != kelv::save::kGarageRecordSize)
        std::abort();
    if (body.size() < kelv::save::kGarageSlotSize && kelv::save::decode_slot(body, key, index)) std::abort();
    const Bytes slot = kelv::save::encode_slot(body, key, index, key * 2654435761u);
    const auto back = kelv::save::decode_slot(slot, key, index);
    if (slot.size() != kelv::save::kGarageSlotSize || !back) std::abort();
    const std::size_t kept = std::min(body.size(), kelv::save::kGarageRecordSize);
    if (!starts_with(*back, body.first(kept)) ||
        !std::all_of(back->begin() + static_cast<std::ptrdiff_t>(kept), back->end(), [](std::uint8_t b) { return b == 0; }))
        std::abort();
}

void check_header(std::span<const std::uint8_t> body, std::uint32_t key) {
    std::array<std::uint8_t, kelv::save::kGarageHeaderSize> h{};
    std::copy_n(body.begin(), std::min(body.size(), h.size()), h.begin());
    auto read = h;
    kelv::save::decode_header(read, key);
    auto coded = h;
    kelv::save::encode_header(coded, key);
    kelv::save::decode_header(coded, key);
    // Word 14 is compared with the key only; the rest of the header comes back as given.
    if (coded != h && (h[56] | h[57] << 8 | h[58] << 16 | static_cast<std::uint32_t>(h[59]) << 24) == key) std::abort();
}

void check_forelap(std::span<const std::uint8_t> body, std::uint32_t key) {
    kelv::menu::GameState state;
    state.username = "untouched";
    if (kelv::save::read_forelap(body, state) != kelv::save::valid_forelap(body)) std::abort();
    if (!kelv::save::valid_forelap(body) && (state.username != "untouched" || !state.payload.empty())) std::abort();

    kelv::menu::GameState made;
    made.username.assign(reinterpret_cast<const char*>(body.data()), std::min<std::size_t>(body.size(), 20));
    if (!body.empty() && (key & 1) != 0) {
        made.forelap_licences.resize(kelv::save::kForelapLicencesSize);
        for (std::size_t i = 0; i < made.forelap_licences.size(); ++i) made.forelap_licences[i] = body[i % body.size()];
    }
    Bytes payload = kelv::save::write_forelap(made);
    kelv::menu::GameState read;
    if (!kelv::save::read_forelap(payload, read)) std::abort();
    const std::string name = made.username.substr(0, 15);
    if (read.username != name.substr(0, name.find('\0'))) std::abort();
    if (!made.forelap_licences.empty() && read.forelap_licences != made.forelap_licences) std::abort();
    const std::size_t at = key % kelv::save::kForelapPayloadSize;
    if (at >= 12 && at < 16) return;
    payload[at] ^= static_cast<std::uint8_t>(1u << (key >> 29));
    kelv::menu::GameState damaged;
    if (kelv::save::read_forelap(payload, damaged) || !damaged.payload.empty()) std::abort();
}

void check_play_list(std::span<const std::uint8_t> body) {
    const auto keys = kelv::save::decode_play_list(body);
    if (!keys) return;
    if (keys->size() > kelv::save::kPlayListKeys) std::abort();
    if (kelv::save::decode_play_list(kelv::save::encode_play_list(*keys)) != keys) std::abort();
}

void check_scrambled(std::span<const std::uint8_t> body, std::uint32_t key) {
    const auto sets = kelv::save::scrambler_sets();
    for (kelv::save::FileKind kind = 0; kind < 6; ++kind) {
        for (const kelv::save::ScramblerValues& v : sets)
            if (const auto d = kelv::save::unscramble(body, key, kind, v); d && d->size() != body.size() - 8) std::abort();
        const auto d = kelv::save::unscramble(body, key, kind);
        if (d && d->size() != body.size() - 8) std::abort();
        if (body.size() > 4096) continue;
        const Bytes file = kelv::save::scramble(body, key, key ^ 0x5A5A5A5Au, kind);
        const auto back = kelv::save::unscramble(file, key, kind);
        if (!back || back->size() != file.size() - 8 || !starts_with(*back, body)) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    use_two_sets();
    if (size < 5) return 0;
    const std::uint32_t key = data[1] | data[2] << 8 | data[3] << 16 | static_cast<std::uint32_t>(data[4]) << 24;
    const std::span<const std::uint8_t> body(data + 5, size - 5);
    switch (data[0] % 5) {
    case 0: check_slot(body, key); break;
    case 1: check_header(body, key); break;
    case 2: check_forelap(body, key); break;
    case 3: check_play_list(body); break;
    default: check_scrambled(body, key); break;
    }
    return 0;
}
