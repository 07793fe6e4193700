/*
 * Opens a saved game for editing and writes the edits back with as few changed bytes as possible.
 * What was read is kept as a baseline in three forms: the files' bytes, the plain payload and the
 * decoded game; `game` is the copy to edit. files() lays the differences between `game` and the
 * baseline over the original bytes and decodes the outcome again as a check. write() compares the
 * disk with the baseline, makes a backup, writes, reads back, and on success takes the new bytes
 * as the baseline.
 */
#include "game/save/save_document.h"

#include "game/save/edition_codes.h"
#include "game/save/forelap_payload.h"
#include "game/save/game_payload.h"
#include "game/save/mt19937.h"
#include "game/save/scrambler.h"

#include "engine/base/bytes.h"
#include "engine/base/file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <span>
#include <system_error>
#include <utility>

namespace kelv::save {

namespace fs = std::filesystem;

namespace {

void refuse(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

// Salts of the scrambled payload and re-encoded slots: one generator for the process.
std::uint32_t clock_word() {
    static Mt19937 generator(std::random_device{}());
    return generator.next();
}

constexpr std::size_t kGarageSlots = 1000;

// A view into the record itself, valid only while that record lives.
std::span<const std::uint8_t> record_bytes(const menu::CarRecord& record) {
    return {reinterpret_cast<const std::uint8_t*>(&record), menu::CarRecord::kSize};
}

// Bit 0 of has_record marks a stored car; an index past the garage counts as no car.
bool holds_car(const menu::GameState& game, std::size_t i) { return i < game.garage.size() && (game.garage[i].has_record & 1); }

// The entries of `game` that hold a car other than the current one.
std::vector<std::size_t> edited_cars(const menu::GameState& game) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < game.garage.size(); ++i)
        if (holds_car(game, i) && static_cast<std::int64_t>(i) != game.current_car) out.push_back(i);
    return out;
}

// False when either side lacks the car, so a car added since reading counts as changed.
bool same_car(const menu::GameState& a, const menu::GameState& b, std::size_t i) {
    return holds_car(a, i) && holds_car(b, i) && a.garage[i].record == b.garage[i].record;
}

// Overwrites four bytes in place, low byte first; the caller must make sure that at + 4 lies
// within the buffer.
void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

std::string time_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // The time uses dots because the text becomes part of a file name, where some systems refuse
    // colons.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

fs::path without_trailing_separator(const std::string& path) {
    fs::path p = path;
    // A path ending in a separator has no file name: "card/save/" becomes "card/save", so that
    // filename() and parent_path() give the expected parts.
    return p.has_filename() ? p : p.parent_path();
}

// Copies the save folder into a new folder of the backups folder, or the card image to a new
// file there; empty on success, else the system's reason. Named by time and by the card.
std::string make_backup(const EditPlace& place, const std::string& backups, std::string& made) {
    const fs::path save_folder = without_trailing_separator(place.path);
    // An image is named by its own file, a save folder by the folder above it: "cards/A/SAVE" is
    // copied to "<time> A/SAVE".
    std::string name = place.kind == 1 ? save_folder.filename().string() : save_folder.parent_path().filename().string();
    if (name.empty()) name = "save";
    fs::path target = fs::path(backups) / (time_stamp() + " " + name);
    std::error_code ec;
    // A second backup within the same second finds its name taken and gets " (2)" after the time,
    // the next one " (3)".
    for (int n = 2; fs::exists(target, ec); ++n)
        target = fs::path(backups) / (time_stamp() + " (" + std::to_string(n) + ") " + name);
    if (place.kind == 1) {
        fs::create_directories(target.parent_path(), ec);
        if (!ec) fs::copy_file(save_folder, target, ec);
    } else {
        fs::create_directories(target, ec);
        if (!ec) fs::copy(save_folder, target / save_folder.filename(), fs::copy_options::recursive, ec);
    }
    if (ec) return ec.message();
    made = target.string();
    return {};
}

} // namespace

std::optional<SaveDocument> SaveDocument::from_files(EditFiles files, const Codes& codes, const std::string& code,
                                                     std::string* why) {
    SaveDocument document;
    document.code = code;
    document.codes = codes;
    document.files_read = std::move(files);
    if (!document.decode(why)) return std::nullopt;
    // Starts equal to the baseline, so a fresh document reports no change. The place is left unset
    // here; open() fills it in, and write() refuses without a path.
    document.game = document.game_read;
    return document;
}

std::optional<SaveDocument> SaveDocument::open(const EditPlace& place, const Codes& codes, const std::string& code,
                                               std::string* why) {
    auto files = read_files(place, code, why);
    if (!files) return std::nullopt;
    auto document = from_files(std::move(*files), codes, code, why);
    if (document) document->place = place;
    return document;
}

// Rebuilds `forelap`, payload_read and game_read from files_read and `code`. The old values are
// cleared first, so a failure leaves the document without a usable baseline; callers therefore run
// it on a new document or on a copy.
bool SaveDocument::decode(std::string* why) {
    forelap = is_forelap_product(code);
    game_read = menu::GameState();
    payload_read.clear();
    const auto& payload = files_read.payload;
    if (forelap) {
        if (valid_forelap(payload) && read_forelap(payload, game_read)) {
            payload_read = payload;
            return true;
        }
        refuse(why, "This is not a whole saved game of Pistaro 4 Forelap.");
        return false;
    }
    const auto plain = unscramble(payload, 0, 0);
    if (!plain) {
        refuse(why, "The save's checksum is wrong: the file is damaged.");
        return false;
    }
    const auto game = from_layout(*plain, layout_of_product(code));
    if (!game || !valid_game(*game)) {
        refuse(why, "This is not a whole saved game of this disc's release.");
        return false;
    }
    std::vector<int> slots;
    if (!read_game(*game, game_read, codes, &slots)) {
        refuse(why, "The saved game does not read.");
        return false;
    }
    // Kept in the layout that from_layout produces, not the product's own; files() converts back
    // with to_layout before scrambling.
    payload_read.assign(game->begin(), game->begin() + kGamePayloadSize);
    const auto& garage = files_read.garage;
    if (garage.size() < kGarageHeaderSize) {
        refuse(why, "The save's garage file is too short.");
        return false;
    }
    // Decoded in a copy, so that files_read keeps the coded bytes exactly as they were on disk.
    std::array<std::uint8_t, kGarageHeaderSize> header{};
    std::copy_n(garage.begin(), kGarageHeaderSize, header.begin());
    decode_header(header, game_read.garage_key);
    const torv::ByteView words(header);
    const auto generation = static_cast<std::uint32_t>(game_read.garage_id);
    // The key must match, but the generation, the low 32 bits of garage_id, may stand in either of
    // two words.
    if (words.u32(56) != game_read.garage_key || (words.u32(44) != generation && words.u32(48) != generation)) {
        refuse(why, "The garage file belongs to another saved game.");
        return false;
    }
    // The high word comes first, though each word is little-endian: 5,000,000,000 is stored as 1
    // and then 705,032,704.
    game_read.money = static_cast<std::int64_t>(std::uint64_t{words.u32(0)} << 32 | words.u32(4));
    for (const int s : slots) {
        const auto at = kGarageHeaderSize + kGarageSlotSize * static_cast<std::size_t>(s);
        // For a negative slot `at` has wrapped around, so the sign is tested before `at` is used.
        // Slots outside the garage or the file are passed over without failing the read.
        if (s < 0 || static_cast<std::size_t>(s) >= game_read.garage.size() || garage.size() < at + kGarageSlotSize) continue;
        const auto record = decode_slot(std::span(garage).subspan(at, kGarageSlotSize), game_read.garage_key,
                                        static_cast<std::uint32_t>(s));
        // A slot that does not decode leaves its entry as read_game made it, and the save still
        // opens.
        if (!record) continue;
        auto& entry = game_read.garage[static_cast<std::size_t>(s)];
        entry.record = menu::CarRecord();
        std::memcpy(&entry.record, record->data(), menu::CarRecord::kSize);
        entry.has_record = 1;
    }
    return true;
}

// Encodes the baseline and the edited game with the same writer and copies only the bytes where
// the two differ. If byte 100 is 5 in the baseline and 7 in the edit, 7 goes into the stored
// payload; where both agree, the stored byte stays, even if the writer would have produced
// another. Data that the writer does not carry thus survives an edit.
std::vector<std::uint8_t> SaveDocument::changed_payload() const {
    const auto base = forelap ? write_forelap(game_read) : write_game(game_read, codes);
    const auto mine = forelap ? write_forelap(game) : write_game(game, codes);
    std::vector<std::uint8_t> out = payload_read;
    const std::size_t n = std::min({base.size(), mine.size(), out.size()});
    bool copied = false;
    for (std::size_t i = 16; i < n; ++i)
        if (base[i] != mine[i]) {
            out[i] = mine[i];
            copied = true;
        }
    // The checksum at byte 8 covers the bytes from 16 on, which is why the loop starts there. It
    // is renewed only after a copy, so an unedited game returns payload_read byte for byte, as
    // changed() and files() expect.
    const std::size_t checked = forelap ? kForelapPayloadSize - 16 : kGamePayloadSize - 16;
    if (copied && out.size() >= 16 + checked) put_u32(out, 8, crc32(std::span(out).subspan(16, checked)));
    return out;
}

bool SaveDocument::changed() const {
    if (changed_payload() != payload_read) return true;
    // A Forelap save is compared by its payload alone; for the others, money and car records are
    // held in the garage file and need their own comparison.
    if (forelap) return false;
    if (game.money != game_read.money) return true;
    for (const std::size_t i : edited_cars(game))
        if (!same_car(game, game_read, i)) return true;
    return false;
}

// Builds the files to write without touching the disk or the document. Nothing is returned unless
// the new bytes decode again to the same payload, money and cars.
std::optional<EditFiles> SaveDocument::files(std::string* why) const {
    const auto p = changed_payload();
    EditFiles out = files_read;
    if (forelap) {
        out.payload = p;
        if (valid_forelap(out.payload)) return out;
        refuse(why, "the changed save did not check");
        return std::nullopt;
    }
    // Scrambling draws a new salt and so would alter the file even for equal content; an unchanged
    // payload keeps its original bytes.
    if (p != payload_read) out.payload = scramble(to_layout(p, layout_of_product(code)), 0, clock_word(), 0);
    const std::uint32_t key = game_read.garage_key;
    // The header is decoded, given the two money words and coded again with the same key, so its
    // other words keep their values.
    if (game.money != game_read.money && out.garage.size() >= kGarageHeaderSize) {
        std::array<std::uint8_t, kGarageHeaderSize> header{};
        std::copy_n(out.garage.begin(), kGarageHeaderSize, header.begin());
        decode_header(header, key);
        const auto credits = static_cast<std::uint64_t>(game.money);
        std::vector<std::uint8_t> words(header.begin(), header.end());
        put_u32(words, 0, static_cast<std::uint32_t>(credits >> 32));
        put_u32(words, 4, static_cast<std::uint32_t>(credits));
        std::copy(words.begin(), words.end(), header.begin());
        encode_header(header, key);
        std::copy(header.begin(), header.end(), out.garage.begin());
    }
    for (const std::size_t i : edited_cars(game)) {
        // The indices ascend, so the first one past the last slot ends the loop.
        if (i >= kGarageSlots) break;
        const std::size_t at = kGarageHeaderSize + kGarageSlotSize * i;
        if (out.garage.size() < at + kGarageSlotSize) {
            refuse(why, "the garage file has no room for that car");
            return std::nullopt;
        }
        const auto car = record_bytes(game.garage[i].record);
        // The car that was current at reading gets no shortcut: once another car is current, its
        // slot is decoded and compared below even if the car was not edited.
        if (static_cast<std::int64_t>(i) != game_read.current_car && same_car(game, game_read, i)) continue;
        const auto slot = std::span(out.garage).subspan(at, kGarageSlotSize);
        const auto stored = decode_slot(slot, key, static_cast<std::uint32_t>(i));
        // Coding also takes a new salt, so a slot that already holds this record is left as it is.
        if (stored && std::equal(car.begin(), car.end(), stored->begin())) continue;
        const auto coded = encode_slot(car, key, static_cast<std::uint32_t>(i), clock_word());
        std::copy_n(coded.begin(), kGarageSlotSize, slot.begin());
    }
    std::string reason;
    const auto back = from_files(out, codes, code, &reason);
    if (!back) {
        refuse(why, "the changed save did not read back: " + reason);
        return std::nullopt;
    }
    if (back->payload_read != p || back->game_read.money != game.money) {
        refuse(why, "the changed save did not read back the same");
        return std::nullopt;
    }
    for (const std::size_t i : edited_cars(game))
        if (!same_car(game, back->game_read, i)) {
            refuse(why, "a car's settings did not read back the same");
            return std::nullopt;
        }
    return out;
}

// An empty message with `written` set means success; every other answer carries a reason. The
// order matters: the disk is compared and the new files are built before the backup, and the
// backup exists before the first byte is written.
SaveDocument::WriteResult SaveDocument::write(const std::string& backups) {
    WriteResult result;
    auto answer = [&](std::string message) {
        result.message = std::move(message);
        result.backup = backup;
        return result;
    };
    if (place.path.empty()) return answer("this save has no file");
    std::string reason;
    const auto on_disk = read_files(place, code, &reason);
    if (!on_disk) return answer(reason);
    // files() patches the bytes read at opening, so writing them over a newer save would undo
    // whatever changed it.
    if (*on_disk != files_read)
        return answer("The save has changed since it was opened here (the game wrote it). Nothing was written.");
    const auto next = files(&reason);
    if (!next) return answer("Nothing was written: " + reason + ".");
    // One backup per document: later writes find `backup` set and skip this, so it keeps the save
    // as it was before the first write.
    if (!backups.empty() && backup.empty()) {
        const std::string error = make_backup(place, backups, backup);
        if (!error.empty()) return answer("Nothing was written: the backup could not be made (" + error + ").");
    }
    // A card image is put back whole: other saves and duplicate names stay as they were.
    std::optional<std::vector<std::uint8_t>> image;
    if (place.kind == 1) image = torv::read_host_file(place.path);
    const auto restore = [&] {
        if (image) torv::write_host_file(place.path, *image);
        else write_files(place, code, files_read, nullptr);
    };
    if (!write_files(place, code, *next, &reason)) {
        restore();
        return answer("The save was not written: " + reason + ".");
    }
    const auto back = read_files(place, code, nullptr);
    if (!back || *back != *next) {
        restore();
        return answer("The save did not read back as written. The files were put back as they were.");
    }
    // Makes the written bytes the new baseline, so changed() turns false and the next write
    // compares the disk with them. Working on a copy keeps this document intact if decoding fails,
    // and the copy carries the place and the backup path along.
    SaveDocument copy(*this);
    copy.files_read = *next;
    if (copy.decode(nullptr)) {
        copy.game = copy.game_read;
        *this = std::move(copy);
    }
    result.written = true;
    return answer({});
}

} // namespace kelv::save
