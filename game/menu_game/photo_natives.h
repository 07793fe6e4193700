#pragma once

// The photo natives of the card pages: the Runtime's photo card, one saved photo or film as a
// script object ("MMemoryCardFile" made by `make_file`), the photo manager that the seven
// photo modes make of a card manager (game_natives.h's `install_photo_manager`), and the
// queries that the viewer's slide show, the photo screen and the photo face make.
//
// Nothing here raises a script error or throws: bad arguments answer nil, card failures
// answer the result words ("OK", "DEVICE_ERROR", "INVALID_FILE", "FILE_NOT_FOUND" ...), a
// photo that does not decode leaves a default picture and the note "photo: " with the
// decoder's message. Every member holds its own object weakly.
//
// Threads: the Runtime's thread.

#include "game/menu_game/replay_natives.h"
#include "game/save/photo_card.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::menu {

class GameNatives;
class LiveWidget;
class Object;
class Runtime;
struct PhotoPicture;

// The Runtime's photo card: the saves folder's "memorycard" (no card without a saves folder),
// the Runtime's disc reader and the card prefix of the configuration's card code.
save::PhotoCard photo_card(const Runtime& runtime);

// A saved photo or film; `entry_id` is its folder key (0 when the name ends in no id) and
// `picture` the JPEG that `load` read.
class PhotoFileObject final : public ReplayEntry {
public:
    PhotoFileObject() : ReplayEntry("MMemoryCardFile") {}

    save::PhotoEntry entry;
    std::int32_t port = 0;
    std::vector<std::uint8_t> picture;
};

// The object of a listed folder; reads the folder's icon once. A name shorter than seven
// characters throws std::out_of_range (listed names never are).
std::shared_ptr<PhotoFileObject> make_file(GameNatives& natives, const save::PhotoEntry& entry, std::int32_t port);

// The save-icon texels of a photo (its pixels as RGB through kelv::photo::icon_pixels).
std::vector<std::uint16_t> small_picture(const PhotoPicture& picture);

// Drops trailing zero bytes (a card file's padding) while more than two bytes remain.
void trim_trailing_zeros(std::vector<std::uint8_t>& bytes);

namespace storage {

// The folder names of the card's slide show, unchecked; empty without one.
std::vector<std::string> slide_folders(Runtime& runtime);
// The JPEG of a photo folder, or nothing.
std::optional<std::vector<std::uint8_t>> slide_photo(Runtime& runtime, const std::string& folder);
// Books the photo day at the course (code -1 when unknown, 0 without natives).
void photo_day(Runtime& runtime, const std::string& course);
// The program's 16 f-numbers (console floats at 0x620E70); empty without program tables.
std::vector<float> photo_apertures(Runtime& runtime);
// The Runtime's photo becomes the file's decoded JPEG, or a default one, its serial one up.
void photo_file_picture(Runtime& runtime, Object& file);
// The photo pages' "SaveDialog" (not in "PhotoSaveProject") and "DestinationDialog" open at
// once: `slot` 0, `kind` 2 and the answer 1, without the script's own `open`.
void answer_photo_destination(LiveWidget& root);

} // namespace storage

} // namespace kelv::menu
