/*
 * Answers the photo questions of the viewer, the photo screen and the save pages, and turns a
 * loaded file into the Runtime's current photo. Card queries open the card through `photo_card` on
 * each call and keep nothing between calls. `photo_file_picture` relies on the file's `load`
 * having filled its JPEG beforehand. The dialog part replaces a script function with a native one
 * that answers without asking the player.
 */
#include "game/menu/jpeg.h"
#include "game/menu/live_widget.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/photo_natives.h"
#include "game/race/photo/jpeg_writer.h"
#include "game/race/photo/photo_shoot.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <bit>

namespace kelv::menu {

namespace {

using script::Value;
using Args = std::span<const Value>;

constexpr std::uint32_t kApertures = 0x620E70;
constexpr std::size_t kApertureCount = 16;

// The member's variable takes the value; a missing member is made only when `make`.
void set_member(LiveWidget& widget, const std::string& name, const Value& value, bool make) {
    std::shared_ptr<script::Variable> variable;
    if (widget.find_entry(name, variable) && variable) variable->value = value;
    else if (make) widget.define(name, value);
}

// The dialog's `open` answers at once, holding the dialog weakly.
void answer_at_once(const std::shared_ptr<LiveWidget>& dialog) {
    std::shared_ptr<script::Variable> kind;
    std::shared_ptr<script::Variable> open;
    if (!dialog->find_entry("kind", kind) || !dialog->find_entry("open", open) || !open) return;
    if (open->value.kind != script::Kind::function) return;
    // The native ends up in the dialog's own variable, so a strong pointer would form a cycle and
    // the dialog would never be freed.
    const std::weak_ptr<LiveWidget> weak = dialog;
    auto native = std::make_shared<script::Function>();
    native->name = "open";
    native->native = [weak](script::Vm&, const Value&, Args) {
        const auto d = weak.lock();
        if (!d) return Value::of_int(0);
        // `slot` is set only where the dialog already has it, while `kind` is made if it is
        // missing.
        set_member(*d, "slot", Value::of_int(0), false);
        set_member(*d, "kind", Value::of_int(2), true);
        return Value::of_int(1);
    };
    open->value = Value::holding(script::Kind::function, std::move(native));
}

} // namespace

// Adds up the sizes of photos and films in 64 bits and caps the total at INT32_MAX, so that a
// large sum cannot turn negative.
std::int32_t photos_kb(Runtime& runtime) {
    const save::PhotoCard card = photo_card(runtime);
    std::int64_t kb = 0;
    for (const char kind : {'P', 'F'})
        for (const save::PhotoEntry& e : card.list(kind)) kb += e.kb;
    return static_cast<std::int32_t>(std::min<std::int64_t>(kb, INT32_MAX));
}

// Negative sizes count as 0 here, and pixels absent from a short buffer stay black because `rgb`
// starts zeroed.
std::vector<std::uint16_t> small_picture(const PhotoPicture& picture) {
    const std::size_t width = static_cast<std::size_t>(std::max(picture.width, 0));
    const std::size_t height = static_cast<std::size_t>(std::max(picture.height, 0));
    std::vector<std::uint8_t> rgb(width * height * 3);
    const std::size_t n = std::min(picture.pixels.size(), width * height);
    for (std::size_t i = 0; i < n; ++i) {
        // Red is in the lowest byte: 0x00332211 gives the bytes 0x11, 0x22, 0x33, and the top byte
        // is dropped.
        const std::uint32_t p = picture.pixels[i];
        rgb[3 * i] = static_cast<std::uint8_t>(p);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(p >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(p >> 16);
    }
    return photo::icon_pixels(rgb, picture.width, picture.height);
}

// A complete JPEG ends in FF D9, so the loop stops at D9: FF D9 00 00 becomes FF D9.
void trim_trailing_zeros(std::vector<std::uint8_t>& bytes) {
    while (bytes.size() > 2 && bytes.back() == 0) bytes.pop_back();
}

namespace storage {

// The names come from the saved keys alone and are not compared with the folders present, unlike
// the manager's `load_slides`. A caller must therefore expect `slide_photo` to answer nothing.
std::vector<std::string> slide_folders(Runtime& runtime) {
    const save::PhotoCard card = photo_card(runtime);
    std::vector<save::PhotoCard::Listed> keys;
    std::vector<std::string> names;
    if (card.load_slides(keys) != save::Result::OK) return names;
    names.reserve(keys.size());
    for (const save::PhotoCard::Listed& key : keys) names.push_back(card.folder(key));
    return names;
}

std::optional<std::vector<std::uint8_t>> slide_photo(Runtime& runtime, const std::string& folder) {
    return photo_card(runtime).picture(folder);
}

void photo_day(Runtime& runtime, const std::string& course) {
    DayEvent event;
    event.kind = 8;
    event.sub_kind = 15;
    event.result = 14;
    event.detail = 5;
    event.time = static_cast<std::int32_t>(kNoTime);
    // Without natives the day is still booked, and the event keeps its initial code.
    if (const auto n = natives_of(runtime)) {
        n->database->get(n->config);
        event.code = n->database->code(34, course);
    }
    runtime.state().put_day(event);
}

std::vector<float> photo_apertures(Runtime& runtime) {
    const auto n = natives_of(runtime);
    if (!n) return {};
    n->database->get(n->config);
    const sim::Program& program = n->database->program;
    if (!program.full_game) return {};
    std::vector<float> out;
    out.reserve(kApertureCount);
    // Reads consecutive 32-bit words, the second at 0x620E74, and takes their bits as floats
    // without converting the number.
    for (std::uint32_t i = 0; i < kApertureCount; ++i)
        out.push_back(std::bit_cast<float>(program.u32(kApertures + 4 * i)));
    return out;
}

void photo_file_picture(Runtime& runtime, Object& file) {
    const auto* photo = dynamic_cast<const PhotoFileObject*>(&file);
    // The existing picture object is changed in place, so other holders of the pointer see the new
    // photo.
    if (!runtime.photo_picture()) runtime.set_photo_picture(std::make_shared<PhotoPicture>());
    PhotoPicture& picture = *runtime.photo_picture();
    // The serial has to be saved before the reset below wipes it. Counting up unsigned avoids
    // signed overflow: after INT32_MAX it wraps to INT32_MIN.
    const auto serial = static_cast<std::uint32_t>(picture.serial);
    picture = PhotoPicture{};
    picture.serial = static_cast<std::int32_t>(serial + 1);
    // The reset has already happened, so a file without a loaded picture shows a default photo and
    // not the previous one.
    if (!photo || photo->picture.empty()) return;
    try {
        // Decoding comes before any field is filled, so an exception here leaves the default
        // picture whole.
        JpegPicture decoded = decode_jpeg(photo->picture);
        std::vector<std::uint8_t> jpeg = photo->picture;
        trim_trailing_zeros(jpeg);
        picture.width = decoded.width;
        picture.height = decoded.height;
        picture.pixels = std::move(decoded.pixels);
        picture.focus = decoded.focus;
        picture.jpeg = std::move(jpeg);
    } catch (const std::exception& e) {
        runtime.note(std::string("photo: ") + e.what());
    }
}

void answer_photo_destination(LiveWidget& root) {
    for (const char* name : {"SaveDialog", "DestinationDialog"}) {
        if (root.name == "PhotoSaveProject" && std::string_view(name) == "SaveDialog") continue;
        if (const auto dialog = root.child(name)) answer_at_once(dialog);
    }
}

} // namespace storage

} // namespace kelv::menu
