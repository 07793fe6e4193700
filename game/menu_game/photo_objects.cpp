/*
 * Builds the script object of one saved photo or film and opens the card it lives on. `make_file`
 * copies the listed entry into the object, sets its plain values once and adds members that go
 * back to the card when called. Those members lock the object and the natives first and answer a
 * failure value if either is gone. Title edits stay in memory until `writeInfo`, and `load` has to
 * run before the picture or film can be used elsewhere.
 */
#include "game/menu_game/photo_natives.h"

#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/replay_support.h"
#include "game/menu_game/saved_replays.h"
#include "game/save/save_folder.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <cstdio>

namespace kelv::menu {

namespace {

using script::Value;
using Args = std::span<const Value>;
using Self = std::weak_ptr<PhotoFileObject>;

// Counted in bytes of the string, not in characters.
constexpr std::size_t kMostTitle = 63;

Value word(save::Result r) { return Value::string(save::result_name(r)); }

// A year of 0 marks an absent date and gives dashes. Otherwise the year is counted from 2000, so
// 2007, 3, 9 gives "07/03/09".
std::string date_text(const std::array<std::int32_t, 6>& date) {
    if (date[0] == 0) return "--/--/--";
    char text[40];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", date[0] - 2000, date[1], date[2]);
    return text;
}

std::shared_ptr<GameNatives> held(const std::weak_ptr<CarServices>& weak) {
    return std::static_pointer_cast<GameNatives>(weak.lock());
}

} // namespace

// Makes a new card object on each call, so callers need not keep one. An empty user folder gives
// an empty card path.
save::PhotoCard photo_card(const Runtime& runtime) {
    const RuntimeConfig& c = runtime.config();
    const std::string card = c.user_folder.empty() ? std::string() : c.user_folder + "/memorycard";
    return save::PhotoCard(card, runtime.read_file(), save::card_prefix(save::card_code_or_default(c.card_code, false)));
}

std::shared_ptr<PhotoFileObject> make_file(GameNatives& natives, const save::PhotoEntry& entry, std::int32_t port) {
    auto object = std::make_shared<PhotoFileObject>();
    object->entry = entry;
    object->port = port;
    const std::string& name = entry.name;
    // The folder's number is read from the last seven characters of its name. The kind letter goes
    // in the top byte, so a photo and a film with the same number get different ids; `save_slides`
    // takes the two apart again.
    if (const auto id = save::folder_id(name.substr(name.size() - 7)))
        object->entry_id = *id | std::uint64_t{static_cast<std::uint8_t>(entry.kind)} << 56;
    // The members below are stored in the object itself, so a strong pointer in them would keep it
    // alive forever.
    const Self self = object;
    const std::weak_ptr<CarServices> weak = natives.weak_from_this();

    object->set("objectName", Value::string("FilePhoto"));
    // Reads and edits the object's own copy of the info record. Without a record the title is
    // empty and an assignment is ignored.
    object->property(
        "title",
        [self] {
            const auto me = self.lock();
            return Value::string(me && me->entry.info ? me->entry.info->title : std::string());
        },
        [self](const Value& v) {
            const auto me = self.lock();
            if (me && me->entry.info) me->entry.info->title = v.to_string().substr(0, kMostTitle);
        });
    object->set("carName", Value::string(entry.info ? entry.info->car_name : std::string()));
    object->set("courseName", Value::string(entry.info ? entry.info->course_label : std::string()));
    object->set("time", Value::string(""));
    object->set("date", Value::string(date_text(entry.date)));
    object->set("size", Value::of_int(entry.kb));
    object->set("portrait", Value::of_int(entry.portrait ? 1 : 0));
    for (const char* zero : {"dispstep", "spectatorMode", "racemode", "racesubmode"}) object->set(zero, Value::of_int(0));
    // Fixed when the object is made, like the icon answer below; later changes on the card do not
    // show here.
    const Value info_valid = Value::of_int(entry.info ? 1 : 0);
    object->method("isInfoValid", [info_valid](script::Vm&, const Value&, Args) { return info_valid; });

    // The port is part of the key, so folders of the same name on two ports do not share a kept
    // picture.
    const std::string key = "photo:" + std::to_string(port) + ":" + name;
    const Value icon_valid = Value::of_int(photo_card(*natives.runtime).icon(name) ? 1 : 0);
    object->method("isIconValid", [icon_valid](script::Vm&, const Value&, Args) { return icon_valid; });
    // Answers the key of a picture kept in the game state. The first call reads the icon and keeps
    // it, later ones find the key and skip the card; an unreadable icon gives an empty string.
    object->method("getIconTexture", [self, weak, key](script::Vm&, const Value&, Args) {
        const auto me = self.lock();
        const auto n = held(weak);
        if (!me || !n) return Value::string("");
        GameState& state = n->runtime->state();
        if (state.kept_pictures.contains(key)) return Value::string(key);
        const auto picture = photo_card(*n->runtime).icon(me->entry.name);
        if (!picture) return Value::string("");
        return Value::string(keep_picture(state, key, picture_bytes(*picture)));
    });
    // Writes the info record with any edited title; an entry without a record answers
    // INVALID_FILE.
    object->method("writeInfo", [self, weak](script::Vm&, const Value&, Args) {
        const auto me = self.lock();
        const auto n = held(weak);
        if (!me || !n || !me->entry.info) return word(save::Result::INVALID_FILE);
        return word(photo_card(*n->runtime).write_info(me->entry.name, *me->entry.info));
    });
    // A film goes into the game state, where it replaces the previous one, while a photo's JPEG
    // stays in this object for `photo_file_picture`. A failed read leaves the earlier film or
    // picture in place.
    object->method("load", [self, weak](script::Vm&, const Value&, Args) {
        const auto me = self.lock();
        const auto n = held(weak);
        if (!me || !n) return word(save::Result::INVALID_FILE);
        const save::PhotoCard card = photo_card(*n->runtime);
        if (me->entry.kind == 'F') {
            auto film = card.film(me->entry.name);
            if (!film) return word(save::Result::INVALID_FILE);
            n->runtime->state().film = std::move(*film);
            return word(save::Result::OK);
        }
        auto picture = card.picture(me->entry.name);
        if (!picture) return word(save::Result::INVALID_FILE);
        me->picture = std::move(*picture);
        return word(save::Result::OK);
    });
    // Deletes the folder only; this object and any list that holds it remain.
    object->method("remove", [self, weak](script::Vm&, const Value&, Args) {
        const auto me = self.lock();
        const auto n = held(weak);
        if (!me || !n) return Value::of_int(0);
        return Value::of_int(photo_card(*n->runtime).remove(me->entry.name) == save::Result::OK ? 1 : 0);
    });
    // 0 is the answer for a file that is present; the pending photo's object answers 1.
    object->method("isExist", [](script::Vm&, const Value&, Args) { return Value::of_int(0); });
    const Value kb = Value::of_int(entry.kb);
    object->method("readSize", [kb](script::Vm&, const Value&, Args) { return kb; });
    object->method("dump", [](script::Vm&, const Value&, Args) { return Value{}; });
    return object;
}

} // namespace kelv::menu
