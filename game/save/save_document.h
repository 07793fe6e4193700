#pragma once

// One saved game opened for editing: the files as read from their place, the game decoded
// from them and the game being edited; written back with a backup, a refusal when the game
// wrote the save in the meantime, a read-back check and a restore when anything goes wrong.
//
// This build has no payload reader or writer yet: no save decodes, so no document opens
// from files, and a document whose game was edited refuses to build new files. Nothing is
// ever written over a game that could not be read.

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
    // The edited game differs from what was read.
    bool changed() const;
    // The files for the edited game.
    std::optional<EditFiles> files(std::string* why) const;
    // `backups` is the folder for the one backup a document makes (empty: none).
    WriteResult write(const std::string& backups);
};

} // namespace kelv::save
