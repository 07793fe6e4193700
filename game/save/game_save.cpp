/*
 * Moves one game between a menu::GameState and the files of its folder on the host disk. A full
 * edition's save is a scrambled payload plus a garage of encoded car records, tied together by a
 * key, a generation number and an instance word; a Forelap save has no garage. `save_new` lays
 * down an empty garage and then runs the ordinary `save`, which patches the garage in memory with
 * `patched_garage` and writes the payload before it. `load` reads both into a copy of the state
 * and hands that over once the checks have passed. `instance_` links the calls: a load or a garage
 * write sets it, and later saves use it to recognise the folder.
 */
#include "game/save/game_save.h"

#include "game/save/forelap_payload.h"
#include "game/save/game_payload.h"
#include "game/save/save_folder.h"
#include "game/save/save_icons.h"
#include "game/save/scrambler.h"

#include "engine/base/file.h"
#include "engine/base/log.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace kelv::save {

namespace fs = std::filesystem;

namespace {

// Also where `save` starts again when garage_id is 0 or all ones, so that 0 is not given out as a
// generation.
constexpr std::uint32_t kFirstGeneration = 1;

// Reads the i-th little-endian word, so i = 14 covers bytes 56 to 59. There is no range check:
// callers first make sure that the whole header is present.
std::uint32_t word(std::span<const std::uint8_t> b, std::size_t i) {
    return std::uint32_t{b[i * 4]} | std::uint32_t{b[i * 4 + 1]} << 8 | std::uint32_t{b[i * 4 + 2]} << 16 |
           std::uint32_t{b[i * 4 + 3]} << 24;
}

void put_word(std::span<std::uint8_t> b, std::size_t i, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) b[i * 4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (8 * k));
}

// The high word goes first although each word is little-endian, so the eight bytes cannot be read
// as one 64-bit number. 5,000,000,000 gives word 0 = 1 and word 1 = 705,032,704. The unsigned cast
// keeps the bits of a negative amount, and `load` joins them back.
void put_credits(std::span<std::uint8_t> header, std::int64_t money) {
    const auto credits = static_cast<std::uint64_t>(money);
    put_word(header, 0, static_cast<std::uint32_t>(credits >> 32));
    put_word(header, 1, static_cast<std::uint32_t>(credits));
}

// The garage must already hold kGarageHeaderSize bytes, as nothing is tested here. The span points
// into the vector, so it must not be kept across a resize.
std::span<std::uint8_t, kGarageHeaderSize> header_of(std::vector<std::uint8_t>& garage) {
    return std::span<std::uint8_t, kGarageHeaderSize>(garage.data(), kGarageHeaderSize);
}

// An instance word is never 0 (nor 1, which a new garage's generation word holds).
std::uint32_t instance_word(std::uint32_t w) { return w <= 1 ? 1 : w; }

// A view of the record's own memory, valid while the record lives. The assertion stops the build
// if the struct's size drifts from the size stored in a slot.
std::span<const std::uint8_t> record_bytes(const menu::CarRecord& record) {
    static_assert(sizeof(menu::CarRecord) == menu::CarRecord::kSize);
    return {reinterpret_cast<const std::uint8_t*>(&record), menu::CarRecord::kSize};
}

// The running session that a load keeps from the game being played.
void keep_session(const menu::GameState& from, menu::GameState& to) {
    // `load` replaces the whole state with its copy, so a session field left out of this list
    // would take whatever read_game put there.
    to.last_sequence = from.last_sequence;
    to.next_sequence = from.next_sequence;
    to.last_menu_project = from.last_menu_project;
    to.next_menu_project = from.next_menu_project;
    to.last_menu_arg = from.last_menu_arg;
    to.next_menu_arg = from.next_menu_arg;
    to.menu_result = from.menu_result;
    to.menu_stack = from.menu_stack;
    to.race_request = from.race_request;
    to.card_present = from.card_present;
    to.saved_game = from.saved_game;
}

} // namespace

GameSave::GameSave(std::string card, Codes codes, DiscReader reader, std::string product)
    : card_(std::move(card)),
      name_(game_folder_name(card_prefix(product))),
      forelap_(is_forelap_product(product)),
      layout_(layout_of_product(product)),
      codes_(std::move(codes)),
      reader_(std::move(reader)) {
    // A product text that is no code would put "/" or ".." into the folder name.
    if (!valid_product_code(card_prefix(product))) card_.clear();
    // Built after the product check, so a refused product leaves both card_ and folder_ empty,
    // which is what the methods below test before they touch the disk.
    if (!card_.empty()) folder_ = (fs::path(card_) / name_).string() + "/";
}

std::optional<std::vector<std::uint8_t>> GameSave::read(const std::string& file) const {
    if (folder_.empty()) return std::nullopt;
    return torv::read_host_file(folder_ + file);
}

bool GameSave::write(const std::string& file, std::span<const std::uint8_t> bytes) const {
    if (folder_.empty()) return false;
    // The outcome of creating the folder is not looked at, because the write that follows decides
    // what the caller is told.
    std::error_code ec;
    fs::create_directories(folder_, ec);
    return torv::write_host_file(folder_ + file, bytes);
}

int GameSave::exists() const {
    if (card_.empty()) return -1;
    std::error_code ec;
    // The payload file decides, not the folder: a folder holding just a garage answers 1, and so
    // does a lookup that fails.
    return fs::exists(folder_ + name_, ec) && !ec ? 0 : 1;
}

// Each size is rounded up to a kilobyte, then half a kilobyte per entry (rounded up) and one more
// are added. Files of 1, 1,500 and 1,024 bytes give 1 + 2 + 1, plus 2, plus 1, which is 7. An
// entry whose size cannot be read still counts as an entry.
int GameSave::used_kb() const {
    if (exists() != 0) return -1;
    std::int64_t kilobytes = 0, entries = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        ++entries;
        std::error_code size_error;
        const std::uintmax_t size = it->file_size(size_error);
        if (!size_error) kilobytes += static_cast<std::int64_t>((size + 1023) / 1024);
    }
    return static_cast<int>(kilobytes + (entries + 1) / 2 + 1);
}

// A fixed amount for the edition plus its icon in whole kilobytes. Without a reader or an icon the
// fixed amount stands alone.
int GameSave::needed_kb() const {
    std::int64_t icon_kb = 0;
    if (reader_) {
        if (const auto icon = reader_(forelap_ ? "icon/gamedata.ico" : "icon/VX4_Gamedata.ico"))
            icon_kb = static_cast<std::int64_t>((icon->size() + 1023) / 1024);
    }
    return static_cast<int>((forelap_ ? 126 : 1488) + icon_kb);
}

// Icons are extras: failed writes are ignored and exceptions are logged, so a game already on disk
// still counts as saved. The icon is stored as icon0.ico whatever its name on the disc.
void GameSave::write_icons(const std::string& icon, std::span<const std::uint8_t> first,
                           std::span<const std::uint8_t> second) const {
    if (!reader_) return;
    try {
        if (const auto bytes = reader_(icon)) (void)write("icon0.ico", *bytes);
        if (const auto templ = reader_("icon/icon.sys")) {
            if (const auto sys = icon_sys_from_template(*templ, first, second, 0)) (void)write("icon.sys", *sys);
        }
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "No icon files in %s: %s", folder_.c_str(), e.what());
    }
}

// The form is judged by content, because the file name is the same for either. A missing payload
// answers false, which lets a first save through.
bool GameSave::holds_other_form() const {
    const auto bytes = read(name_);
    if (!bytes) return false;
    if (forelap_) return unscramble(*bytes, 0, 0).has_value();
    return layout_ != 1 && valid_forelap(*bytes);
}

Result GameSave::save_new(menu::GameState& state, const std::string& name) {
    if (card_.empty()) return Result::NO_CARD;
    if (forelap_) return save_forelap(state, &name);
    if (holds_other_form()) return Result::INVALID_FILE;
    // Mixing the clock into the checksum of the name lets two games of the same name get different
    // keys.
    const std::uint32_t key =
        crc32(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size())) ^ clock_word();
    state.garage_key = key;
    state.garage_id = 0;
    // With no instance known, the ownership test in `patched_garage` rests on the key and
    // generation alone. The new word is taken on once the garage is written.
    instance_ = 0;

    std::vector<std::uint8_t> garage(kGarageFileSize, 0);
    fill_new_garage(std::span(garage).subspan(kGarageHeaderSize), key);
    const std::uint32_t w = instance_word(clock_word());
    put_word(garage, 14, key);
    put_word(garage, 15, w);
    put_word(garage, 11, 0);
    put_word(garage, 12, kFirstGeneration);
    put_credits(garage, state.money);
    // The words above are set in plain form and encoded in place, so this has to come after the
    // last of them.
    encode_header(header_of(garage), key);
    if (!write("garage", garage)) return Result::DEVICE_ERROR;
    instance_ = w;

    // Generation 1 stands in word 12, so `save` accepts the garage just written. It then writes a
    // payload carrying 1, puts 2 in word 11 and leaves garage_id at 2.
    state.garage_id = static_cast<std::int32_t>(kFirstGeneration);
    const Result saved = save(state);
    if (saved != Result::OK) return saved;
    write_icons("icon/VX4_Gamedata.ico", full_width("PISTARO 4"), full_width(name));
    return Result::OK;
}

Result GameSave::save(menu::GameState& state) {
    if (card_.empty()) return Result::NO_CARD;
    if (forelap_) return save_forelap(state, nullptr);
    // A folder taken over from Forelap has no garage to patch, so it becomes a new game under its
    // old icon title. `save_new` writes the garage before it calls back here, and by then
    // `earlier_japan` answers false, so the two do not loop.
    if (earlier_japan()) {
        const auto sys = read("icon.sys");
        const std::string title = sys ? read_icon_title(*sys) : "Game Data";
        return save_new(state, title);
    }
    const auto current = static_cast<std::uint32_t>(state.garage_id);
    // 7 is followed by 8, while all ones would wrap to 0 and so goes to 1.
    const std::uint32_t g = current == 0 || current == 0xFFFFFFFFu ? kFirstGeneration : current + 1;

    // Nothing is written until the folder is known to be this game's; the payload (carrying the
    // present generation, which the old garage holds) goes first, so either write may fail.
    std::vector<std::uint8_t> garage;
    std::uint32_t new_instance = 0;
    if (const Result r = patched_garage(state, g, true, garage, new_instance); r != Result::OK) return r;
    std::vector<std::uint8_t> written = write_game(state, codes_);
    const std::vector<std::uint8_t> scrambled = scramble(to_layout(written, layout_), 0, clock_word(), 0);
    if (!write(name_, scrambled)) return Result::DEVICE_ERROR;
    if (!write("garage", garage)) return Result::DEVICE_ERROR;
    // The state and the instance move on after both files are written, so a failed save can be
    // tried again with the same generation.
    instance_ = new_instance;
    state.garage_id = static_cast<std::int32_t>(g);
    state.payload = std::move(written);
    return Result::OK;
}

// The payload is stored without scrambling, and there is no key, generation or instance to check.
// `holds_other_form` is what keeps this from replacing a full edition's save.
Result GameSave::save_forelap(menu::GameState& state, const std::string* name) {
    if (card_.empty()) return Result::NO_CARD;
    if (holds_other_form()) return Result::INVALID_FILE;
    std::vector<std::uint8_t> p = write_forelap(state);
    if (!write(name_, p)) return Result::DEVICE_ERROR;
    state.payload = std::move(p);
    if (name) write_icons("icon/gamedata.ico", full_width(*name), {});
    return Result::OK;
}

// Does its work in memory and leaves instance_ alone; the caller adopts `new_instance` after its
// write succeeds.
Result GameSave::patched_garage(const menu::GameState& state, std::uint32_t generation, bool with_credits,
                                std::vector<std::uint8_t>& garage, std::uint32_t& new_instance) const {
    auto file = read("garage");
    if (!file || file->size() < kGarageHeaderSize) return Result::INVALID_FILE;
    garage = std::move(*file);
    const std::uint32_t key = state.garage_key;
    const auto current = static_cast<std::uint32_t>(state.garage_id);
    decode_header(header_of(garage), key);
    // The instance test allows for one save made elsewhere. If this object knows 500 and another
    // save moves the garage to 620, word 13 still holds 500 and the test passes; after one more,
    // to 700, the words are 620 and 700 and it fails.
    const bool ours = word(garage, 14) == key && (word(garage, 11) == current || word(garage, 12) == current) &&
                      (instance_ == 0 || instance_ == word(garage, 13) || instance_ == word(garage, 15));
    if (!ours) return Result::DIFFERENT_MEMORYCARD;
    if (with_credits) put_credits(garage, state.money);
    // The word that does not hold the present generation is replaced. With A = 5, B = 4 and a
    // present generation of 5, B becomes 6, and a payload carrying 5 still matches A.
    put_word(garage, word(garage, 11) == current ? 12 : 11, generation);
    // Word 15 has to be read before it is replaced, since its old value moves down to word 13.
    const std::uint32_t old_instance = word(garage, 15);
    new_instance = instance_word(old_instance + clock_word());
    put_word(garage, 13, old_instance);
    put_word(garage, 15, new_instance);
    encode_header(header_of(garage), key);
    const std::size_t slots = std::min(state.garage.size(), kGarageRecords);
    for (std::size_t i = 0; i < slots; ++i) {
        const menu::GarageEntry& entry = state.garage[i];
        // An entry without a record leaves the bytes of its slot in the file as they were.
        if (!entry.has_record) continue;
        const std::size_t at = kGarageHeaderSize + kGarageSlotSize * i;
        // A garage cut short of the slot grows to hold it.
        if (garage.size() < at + kGarageSlotSize) garage.resize(at + kGarageSlotSize, 0);
        const std::vector<std::uint8_t> slot =
            encode_slot(record_bytes(entry.record), key, static_cast<std::uint32_t>(i), clock_word());
        std::copy_n(slot.begin(), kGarageSlotSize, garage.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return Result::OK;
}

// Writes the garage without a payload. The state's garage_id stays as it is, even when another
// generation goes into the header.
Result GameSave::update_header(menu::GameState& state, std::uint32_t generation, bool with_credits) {
    if (card_.empty()) return Result::NO_CARD;
    std::vector<std::uint8_t> garage;
    std::uint32_t new_instance = 0;
    if (const Result r = patched_garage(state, generation, with_credits, garage, new_instance); r != Result::OK)
        return r;
    if (!write("garage", garage)) return Result::DEVICE_ERROR;
    instance_ = new_instance;
    return Result::OK;
}

bool GameSave::earlier_japan() const {
    if (layout_ != 1 || forelap_ || card_.empty()) return false;
    std::error_code ec;
    // An error while looking for the garage counts as one being there, so a failed lookup cannot
    // make `save` start a new garage over an old one.
    if (fs::exists(folder_ + "garage", ec) || ec) return false;
    const auto bytes = read(name_);
    return bytes && valid_forelap(*bytes);
}

Result GameSave::load(menu::GameState& state) {
    if (card_.empty()) return Result::NO_CARD;
    const auto bytes = read(name_);
    if (!bytes) return Result::DEVICE_ERROR;
    if (forelap_) {
        // Read into a copy, so a payload that is refused leaves the state alone, and one that is
        // accepted changes just the fields moved below.
        menu::GameState copy = state;
        if (!read_forelap(*bytes, copy)) return Result::INVALID_FILE;
        state.payload = std::move(copy.payload);
        state.forelap_block = std::move(copy.forelap_block);
        // The licence tables too: a next save would otherwise blank them.
        state.forelap_licences = std::move(copy.forelap_licences);
        state.username = copy.username;
        return Result::OK;
    }
    if (earlier_japan()) {
        menu::GameState fresh;
        if (!read_forelap(*bytes, fresh)) return Result::INVALID_FILE;
        // Just the user name is taken over. The folder stays as it is until the next save, which
        // turns it into a full game through `save_new`.
        state.username = fresh.username;
        state.payload.clear();
        return Result::OK;
    }
    const auto plain = unscramble(*bytes, 0, 0);
    if (!plain) return Result::INVALID_FILE;
    const auto game = from_layout(*plain, layout_);
    if (!game || !valid_game(*game)) return Result::INVALID_FILE;
    auto garage = read("garage");
    if (!garage || garage->size() < kGarageHeaderSize) return Result::INVALID_FILE;

    menu::GameState copy = state;
    std::vector<int> slots;
    if (!read_game(*game, copy, codes_, &slots)) return Result::INVALID_FILE;
    // The garage key comes out of the payload, so read_game has to run before the header can be
    // decoded.
    decode_header(header_of(*garage), copy.garage_key);
    const auto generation = static_cast<std::uint32_t>(copy.garage_id);
    // The instance word is not compared: a load accepts the folder as it stands and adopts word 15
    // at the end.
    if (word(*garage, 14) != copy.garage_key ||
        (word(*garage, 11) != generation && word(*garage, 12) != generation))
        return Result::DIFFERENT_MEMORYCARD;
    // The credits come from the garage header and replace any amount that read_game left in the
    // copy.
    copy.money = static_cast<std::int64_t>(std::uint64_t{word(*garage, 0)} << 32 | word(*garage, 1));
    const std::uint32_t instance = word(*garage, 15);

    for (const int i : slots) {
        menu::GarageEntry& entry = copy.garage[static_cast<std::size_t>(i)];
        const std::size_t at = kGarageHeaderSize + kGarageSlotSize * static_cast<std::size_t>(i);
        std::optional<std::vector<std::uint8_t>> record;
        if (garage->size() >= at + kGarageSlotSize)
            record = decode_slot(std::span(*garage).subspan(at, kGarageSlotSize), copy.garage_key,
                                 static_cast<std::uint32_t>(i));
        // A slot beyond the end of the file, or one that does not decode, costs that entry alone:
        // bit 1 of its first raw word is cleared (7 becomes 5) and the load goes on.
        if (!record) {
            entry.raw_words[0] &= ~2u;
            continue;
        }
        entry.record = menu::CarRecord();
        std::memcpy(&entry.record, record->data(), menu::CarRecord::kSize);
        entry.has_record = 1;
    }
    // try_emplace adds the options that the copy lacks and leaves those it has, so a loaded value
    // wins over the running one.
    for (const auto& [option, value] : state.options) copy.options.try_emplace(option, value);
    keep_session(state, copy);
    state = copy;
    instance_ = instance;
    return Result::OK;
}

// Credits, car records and the ownership words are not looked at, and instance_ stays as it was. A
// payload that cannot be read is FILE_NOT_FOUND here but DEVICE_ERROR in `load`.
Result GameSave::load_instance(menu::GameState& state) const {
    if (card_.empty()) return Result::NO_CARD;
    const auto bytes = read(name_);
    if (!bytes) return Result::FILE_NOT_FOUND;
    if (forelap_) return read_forelap(*bytes, state) ? Result::OK : Result::INVALID_FILE;
    if (earlier_japan()) {
        menu::GameState fresh;
        if (!read_forelap(*bytes, fresh)) return Result::INVALID_FILE;
        state.username = fresh.username;
        return Result::OK;
    }
    const auto plain = unscramble(*bytes, 0, 0);
    if (!plain) return Result::INVALID_FILE;
    const auto game = from_layout(*plain, layout_);
    if (!game || !read_game(*game, state, codes_, nullptr)) return Result::INVALID_FILE;
    return Result::OK;
}

std::vector<std::uint8_t> GameSave::payload(const menu::GameState& state) const {
    if (forelap_) return write_forelap(state);
    return to_layout(write_game(state, codes_), layout_);
}

// Takes the whole folder with everything in it. A folder that does not exist is no error to
// remove_all, so removing twice answers OK.
Result GameSave::remove() {
    if (card_.empty()) return Result::NO_CARD;
    std::error_code ec;
    fs::remove_all(folder_, ec);
    return ec ? Result::DEVICE_ERROR : Result::OK;
}

} // namespace kelv::save
