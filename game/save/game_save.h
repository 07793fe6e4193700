#pragma once

// One saved game of one edition in one memory-card folder: card/name/ with the payload file
// (named like the folder), for the full edition the 1,280,064-byte "garage" (a 64-byte header,
// then 1,000 slots of 1,280 bytes at 64 + 1,280 i), and "icon.sys" and "icon0.ico".
//
// Garage header, sixteen u32 words after decode_header with the garage key: 0 and 1 the
// credits (high half first), 2 to 10 kept, 11 and 12 generation words A and B, 13 the previous
// instance word, 14 the garage key, 15 the instance word (never 0). A payload belongs to the
// garage when its key is word 14 and its generation is word 11 or 12; this object may write
// over the folder while its `instance` is 0, word 13 or word 15.
//
// Every file is replaced whole (torv::write_host_file). A save checks that the folder is still
// its own before writing anything, then writes the payload and the garage last: either failure
// leaves a folder that loads. A folder holding the other edition's form of save is never
// written over: saves answer INVALID_FILE and write nothing. `load` changes the state only
// when it answers OK.
//
// A product text that is not a product code (after the "BA" rule: "B", a region letter,
// "ABCD-12345") names no folder: such an object acts as one without a card.
//
// Threads: main thread.

#include "game/save/best_lap_save.h"
#include "game/save/edition_codes.h"
#include "game/save/save_codes.h"
#include "game/save/save_result.h"
#include "game/session/game_state.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::save {

inline constexpr std::size_t kGarageFileSize = 1280064;

class GameSave {
public:
    // Nothing touches the disk. `reader` (may be empty) gives the disc's icon and template.
    GameSave(std::string card, Codes codes, DiscReader reader, std::string product);

    const std::string& card() const { return card_; }
    // card/name/ with the final "/"; empty without a card.
    const std::string& folder() const { return folder_; }
    const std::string& name() const { return name_; }
    bool forelap() const { return forelap_; }
    Layout layout() const { return layout_; }
    std::uint32_t instance() const { return instance_; }

    // The whole file of that name in the folder; none without a card or when it does not open.
    std::optional<std::vector<std::uint8_t>> read(const std::string& file) const;
    // The replacing write into the folder (created when missing).
    bool write(const std::string& file, std::span<const std::uint8_t> bytes) const;

    // 0 the payload file is there, 1 it is not, -1 without a card.
    int exists() const;
    // The folder's kilobytes as the console counts them; -1 unless exists() is 0.
    int used_kb() const;
    // The kilobytes a new save of the edition takes.
    int needed_kb() const;

    Result save_new(menu::GameState& state, const std::string& name);
    Result save(menu::GameState& state);
    // A null name leaves the icon files alone.
    Result save_forelap(menu::GameState& state, const std::string* name);
    // The garage half of a save: the ownership test, the credits, the generation and the car
    // records. DIFFERENT_MEMORYCARD and INVALID_FILE write nothing.
    Result update_header(menu::GameState& state, std::uint32_t generation, bool with_credits);
    // The Japanese full edition's folder holding a Forelap payload and no garage.
    bool earlier_japan() const;
    Result load(menu::GameState& state);
    // Straight into the state, without the garage.
    Result load_instance(menu::GameState& state) const;
    // What `save` puts in the payload file, unscrambled.
    std::vector<std::uint8_t> payload(const menu::GameState& state) const;
    Result remove();

private:
    // The payload file is a save of the other form, which no save here writes over: a full
    // edition's scrambled payload in a Forelap folder, or a Forelap payload in a full edition's
    // folder of layout 0 (layout 1 takes such a save over, see earlier_japan).
    bool holds_other_form() const;
    // The patched garage of update_header, written by the caller.
    Result patched_garage(const menu::GameState& state, std::uint32_t generation, bool with_credits,
                          std::vector<std::uint8_t>& garage, std::uint32_t& new_instance) const;
    void write_icons(const std::string& icon, std::span<const std::uint8_t> first,
                     std::span<const std::uint8_t> second) const;

    std::string card_;
    std::string folder_;
    std::string name_;
    bool forelap_ = false;
    Layout layout_ = 0;
    Codes codes_;
    DiscReader reader_;
    std::uint32_t instance_ = 0;
};

} // namespace kelv::save
