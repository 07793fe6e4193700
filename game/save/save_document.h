#pragma once

// One saved game opened for editing: the files as read from their place, the game decoded
// from them and the game being edited; written back with a backup, a refusal when the game
// wrote the save in the meantime, a read-back check and a restore when anything goes wrong.
//
// The payload is never rewritten wholesale: the payload writer runs on the game as read and
// on the edited game, and only the bytes where the two differ are copied into the payload as
// read. Garage slots are re-encoded only for cars whose record changed; the current car lives
// in the payload and is never re-encoded. Nothing throws for bad files: every refusal is a
// text. A write that fails after touching the place puts the files as read back.
//
// Threads: main thread only.

#include "game/save/edit_files.h"
#include "game/save/save_codes.h"
#include "game/session/game_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelv::save {

class SaveDocument {
public:
    struct WriteResult {
        bool written = false;
        std::string message; // empty on success
        std::string backup;  // the document's backup after the call
    };

    menu::GameState game; // the edited game
    EditPlace place;      // kind 0 and an empty path when made from files
    std::string code;     // the edition's save-folder product code
    Codes codes;
    EditFiles files_read;
    std::vector<std::uint8_t> payload_read;
    menu::GameState game_read;
    bool forelap = false;
    std::string backup; // made by the first write; empty until then

    SaveDocument() = default;
    SaveDocument(const SaveDocument&) = default;
    SaveDocument(SaveDocument&&) = default;
    SaveDocument& operator=(SaveDocument&&) = default;
    SaveDocument& operator=(const SaveDocument&) = delete;
    ~SaveDocument() = default;

    // `why` (may be null) takes the reason of a refusal.
    static std::optional<SaveDocument> from_files(EditFiles files, const Codes& codes, const std::string& code,
                                                  std::string* why);
    static std::optional<SaveDocument> open(const EditPlace& place, const Codes& codes, const std::string& code,
                                            std::string* why);

    // Fills forelap, game_read and payload_read from files_read.
    bool decode(std::string* why);
    // The decoded payload for the edited game: the payload as read with the writer's changes.
    std::vector<std::uint8_t> changed_payload() const;
    // The edited game differs from what was read.
    bool changed() const;
    // The files for the edited game.
    std::optional<EditFiles> files(std::string* why) const;
    // `backups` is the folder for the one backup a document makes (empty: none).
    WriteResult write(const std::string& backups);
};

} // namespace kelv::save
