/*
 * Turns a card manager into a photo manager: it adds script members that list, count, hand out and
 * save photos or films. `install_photo_manager` looks up the mode and creates one `Shared`, which
 * the members hold strongly while they hold the natives weakly. Loading modes serve files from a
 * card listing; the two play list modes serve them from the list assigned to `list`. A pending
 * photo is saved through the object of `getNewFile`. The slide show goes through
 * `autoloadPlayList`, whose `list` has to be assigned before a save has entries to write.
 */
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_game/photo_natives.h"
#include "game/race/photo/photo_shoot.h"
#include "game/script/vm.h"

#include <map>

namespace kelv::menu {

namespace {

using save::Result;
using script::Kind;
using script::Value;
using Args = std::span<const Value>;

constexpr std::int32_t kListFileKb = 76;
// An entry id holds the folder's number in the low 56 bits and its kind letter in the top byte.
// Number 0x1234 of kind 'P' (0x50) is 0x5000000000001234; this mask gives back 0x1234, and a shift
// by 56 gives back 'P'.
constexpr std::uint64_t kIdBits = (std::uint64_t{1} << 56) - 1;

struct Mode {
    const char* text;
    // Folder kind to list, 'P' or 'F'; read only when `load` is set.
    char kind;
    // The listing is read at install and again by `clear`. Without it `listed` stays empty.
    bool load;
    // `count` and `getFile` work on `shown` in place of `listed`.
    bool play_list;
    // Selects the film branch when the pending photo is saved or measured. It plays no part in
    // loading, so MODE_LOAD_PHOTO_FILM has it false.
    bool film;
};

constexpr Mode kModes[] = {
    {"MODE_PHOTO_PLAYLIST", 'P', false, true, false},
    {"MODE_PHOTO_PRINTLIST", 'P', false, true, false},
    {"MODE_LOAD_PHOTO_FILM", 'F', true, false, false},
    {"MODE_SAVE_PHOTO_FILM", 'F', false, false, true},
    {"MODE_LOAD_PHOTO_PICTURE", 'P', true, false, false},
    {"MODE_SAVE_PHOTO_PICTURE", 'P', false, false, false},
    {"MODE_LOAD_PHOTO_PICTURE_AND_TRANSFER_USB_MEMORY", 'P', true, false, false},
};

// What the members of one photo manager share.
struct Shared {
    Mode mode{};
    std::int32_t port = 0;
    std::vector<save::PhotoEntry> listed;
    // Objects already handed out, by folder name, so that a second `getFile` of a folder returns
    // the same object with its edited title and loaded picture. It has to be emptied when `listed`
    // is read again, or old objects would stand for changed folders.
    std::map<std::string, std::shared_ptr<PhotoFileObject>, std::less<>> cache;
    // The list assigned to the manager, or the print list; null counts as empty.
    std::shared_ptr<PlayListObject> shown;
    // The list last assigned to `autoloadPlayList`, which `save_slides` writes.
    std::shared_ptr<PlayListObject> slides;
    // Outcome of the last slide show read, or OK after a successful save; a failed save leaves it
    // as it was.
    Result slide_result = Result::FILE_NOT_FOUND;
};

using Held = std::shared_ptr<Shared>;

Value word(Result r) { return Value::string(save::result_name(r)); }

script::NativeFunction constant(Value answer) {
    return [answer](script::Vm&, const Value&, Args) { return answer; };
}

// A member over the natives and the shared state; nil once the natives are gone.
template <typename F> script::NativeFunction with(const std::weak_ptr<CarServices>& weak, const Held& held, F f) {
    return [weak, held, f](script::Vm&, const Value&, Args a) -> Value {
        // The downcast is unchecked, so the services passed in must be a GameNatives.
        const auto n = std::static_pointer_cast<GameNatives>(weak.lock());
        return n ? f(*n, *held, a) : Value{};
    };
}

std::string title_of(Args a, const char* fallback) { return a.size() >= 2 ? a[1].to_string() : std::string(fallback); }

std::int32_t count_of(const Shared& s) {
    if (s.mode.play_list) return s.shown ? static_cast<std::int32_t>(s.shown->entries.size()) : 0;
    return static_cast<std::int32_t>(s.listed.size());
}

// Answers nil for an absent, non-numeric, negative or too large index. A listed folder gets its
// object on first request, which puts off the icon read in `make_file` until then.
Value file_at(GameNatives& n, Shared& s, Args a) {
    if (a.empty() || (a[0].kind != Kind::integer && a[0].kind != Kind::floating)) return {};
    const std::optional<std::int64_t> index = args::integer64_of(a[0]);
    if (!index || *index < 0) return {};
    const auto i = static_cast<std::uint64_t>(*index);
    if (s.mode.play_list) {
        if (!s.shown || i >= s.shown->entries.size() || !s.shown->entries[i]) return {};
        return s.shown->entries[i]->as_value();
    }
    if (i >= s.listed.size()) return {};
    const save::PhotoEntry& entry = s.listed[i];
    auto at = s.cache.find(entry.name);
    if (at == s.cache.end()) at = s.cache.emplace(entry.name, make_file(n, entry, s.port)).first;
    return at->second->as_value();
}

// Fills `list` from the card's slide show in the saved order. Keys without a matching photo folder
// are dropped: saved keys A, B, C with folder B gone give A, C.
void load_slides(GameNatives& n, Shared& s, const std::shared_ptr<PlayListObject>& list) {
    // Remembered before the read, so that `save_slides` can write this list even when the card has
    // no slide show yet.
    s.slides = list;
    const save::PhotoCard card = photo_card(*n.runtime);
    std::vector<save::PhotoCard::Listed> keys;
    s.slide_result = card.load_slides(keys);
    // After a failed read the list keeps the entries it had.
    if (s.slide_result != Result::OK) return;
    const std::vector<save::PhotoEntry> photos = card.list('P');
    list->entries.clear();
    for (const save::PhotoCard::Listed& key : keys) {
        const std::string name = card.folder(key);
        for (const save::PhotoEntry& photo : photos)
            if (photo.name == name) {
                list->entries.push_back(make_file(n, photo, s.port));
                break;
            }
    }
}

// Splits the entry ids back into number and kind and writes them in list order. With no list
// assigned it passes an empty set of keys.
Value save_slides(GameNatives& n, Shared& s, Args a) {
    std::vector<save::PhotoCard::Listed> keys;
    if (s.slides)
        for (const auto& entry : s.slides->entries) {
            const std::uint64_t key = entry ? entry->entry_id : 0;
            keys.push_back({key & kIdBits, static_cast<char>(key >> 56)});
        }
    const Result r = photo_card(*n.runtime).save_slides(keys, title_of(a, "Slideshow"));
    if (r == Result::OK) s.slide_result = Result::OK;
    return word(r);
}

// Assigning `list` is what starts the load; the script then reads the outcome from the manager's
// `autoloadPlayListResult`. A value that is not a play list is ignored and starts nothing.
std::shared_ptr<Object> slide_file(const std::weak_ptr<CarServices>& weak, const Held& held) {
    auto file = std::make_shared<Object>("MMemoryCardFile");
    file->property(
        "list", [held] { return held->slides ? held->slides->as_value() : Value{}; },
        [weak, held](const Value& v) {
            const auto list = play_list_of(v);
            const auto n = std::static_pointer_cast<GameNatives>(weak.lock());
            if (list && n) load_slides(*n, *held, list);
        });
    file->set("size", Value::of_int(kListFileKb));
    // 0 means that the slide show is on the card and 1 that it is not, in the same sense as the 0
    // of a saved photo and the 1 of the pending one.
    file->method("isExist", with(weak, held, [](GameNatives& n, Shared&, Args) {
        return Value::of_int(photo_card(*n.runtime).has_slides() ? 0 : 1);
    }));
    file->method("readSize", constant(Value::of_int(kListFileKb)));
    file->method("format", constant(Value::of_int(1)));
    file->method("remove", with(weak, held, [](GameNatives& n, Shared&, Args) {
        return Value::of_int(photo_card(*n.runtime).remove_slides() == Result::OK ? 1 : 0);
    }));
    for (const char* name : {"dump", "setNewFile"}) file->method(name, constant({}));
    for (const char* name : {"save", "saveNew"}) file->method(name, with(weak, held, &save_slides));
    return file;
}

// The info record of the pending photo, with the course and car of the running shoot when
// there is one.
save::PhotoInfo info_of(GameNatives& n, const PhotoPicture& photo, const std::string& course,
                        const std::string& car) {
    Database& database = *n.database;
    database.get(n.config);
    save::PhotoInfo info;
    // A code of -1 becomes a value with all 64 bits set through the cast.
    info.course_code = static_cast<std::uint64_t>(database.code(34, course));
    info.car_code = static_cast<std::uint64_t>(database.code(0, car));
    info.course_label = course;
    if (const db::CarEntry* entry = database.car(car)) info.car_name = entry->name;
    // The short name of the car object, when it has one, replaces the database name set above.
    const Value car_object = make_car_object(*n.runtime, car, 0);
    if (car_object.kind != Kind::nil) {
        const Value short_name = n.runtime->vm().attribute(car_object, "short_name");
        if (short_name.kind != Kind::nil) info.car_name = short_name.to_string();
    }
    // A square picture counts as landscape.
    info.portrait = photo.width < photo.height;
    info.picture_flag = static_cast<std::uint8_t>(photo.picture_flag);
    return info;
}

// Needs a JPEG even in film mode, and a course from the running shoot or from the photo's own
// label. If either is absent, or film mode has no film, it answers INVALID_FILE before the card is
// opened.
Value save_new_photo(GameNatives& n, Shared& s, Args a) {
    const std::shared_ptr<PhotoPicture> photo = n.runtime->photo_picture();
    const std::shared_ptr<PhotoShoot> shoot = n.runtime->photo_shoot();
    if (!photo || photo->jpeg.empty() || (!shoot && photo->course_label.empty()) ||
        (s.mode.film && photo->film.empty()))
        return word(Result::INVALID_FILE);
    // A running shoot takes precedence over the labels kept in the photo.
    const std::string& course = shoot ? shoot->course_code : photo->course_label;
    const std::string& car = shoot ? shoot->car_label : photo->car_label;
    const save::PhotoInfo info = info_of(n, *photo, course, car);
    const std::vector<std::uint16_t> texels = small_picture(*photo);
    save::PhotoCard card = photo_card(*n.runtime);
    if (s.mode.film) return word(card.save_film(info, photo->film, texels, title_of(a, "Film data")));
    return word(card.save(info, photo->jpeg, texels, title_of(a, "Photo data")));
}

std::shared_ptr<Object> new_photo_file(const std::weak_ptr<CarServices>& weak, const Held& held) {
    auto file = std::make_shared<Object>("MMemoryCardFile");
    file->set("objectName", Value::string("FilePhoto"));
    file->method("isExist", constant(Value::of_int(1)));
    file->method("readSize", constant(Value::of_int(0)));
    for (const char* name : {"format", "remove"}) file->method(name, constant(Value::of_int(1)));
    file->method("isInfoValid", constant(Value::of_int(0)));
    for (const char* name : {"dump", "setNewFile"}) file->method(name, constant({}));
    // Worked out on each read, because the pending photo can change under this object. It uses the
    // same texels and portrait test as `saveNew`, so the size belongs to the data that a save
    // would pass on. Without a photo it is 0.
    file->property("size", [weak, held] {
        const auto n = std::static_pointer_cast<GameNatives>(weak.lock());
        const std::shared_ptr<PhotoPicture> photo = n ? n->runtime->photo_picture() : nullptr;
        if (!photo || photo->jpeg.empty()) return Value::of_int(0);
        const std::vector<std::uint16_t> texels = small_picture(*photo);
        const bool portrait = photo->width < photo->height;
        const save::PhotoCard card = photo_card(*n->runtime);
        return Value::of_int(held->mode.film ? card.needed_film_kb(photo->film, texels, portrait)
                                             : card.needed_kb(photo->jpeg, texels, portrait));
    });
    file->method("saveNew", with(weak, held, &save_new_photo));
    return file;
}

} // namespace

// An unknown mode answers false before anything is set on the manager, which is then unchanged.
bool install_photo_manager(GameNatives& natives, Object& manager, const std::string& mode, std::int32_t port) {
    const Mode* found = nullptr;
    for (const Mode& m : kModes)
        if (mode == m.text) found = &m;
    if (!found) return false;
    const auto held = std::make_shared<Shared>();
    held->mode = *found;
    held->port = port;
    // The natives must already be owned by a shared pointer; otherwise this is empty and the
    // members made by `with` answer nil.
    const std::weak_ptr<CarServices> weak = natives.weak_from_this();

    // Card calls return their result directly, so nothing here advances the progress value, and
    // the pause and start members have no work to do.
    auto progress = std::make_shared<Object>("MProgress");
    progress->set("value", Value::of_float(0));
    manager.set("progress", progress->as_value());
    for (const char* name : {"isConnect", "isFormat", "isUseNewFile"}) manager.method(name, constant(Value::of_int(1)));
    for (const char* name : {"isChanged", "isAutoSaveDisabled"}) manager.method(name, constant(Value::of_int(0)));
    for (const char* name : {"clearAutoSaveDisabled", "requestPause", "waitPause", "start", "restart"})
        manager.method(name, constant({}));
    for (const char* name : {"free", "realFree"}) manager.set(name, Value::of_int(7999));
    manager.set("cursorPos", Value::of_int(0));
    manager.property("autoloadPlayListResult", [held] { return word(held->slide_result); });
    manager.set("autoloadPlayList", slide_file(weak, held)->as_value());

    // The saving and play list modes skip the listing and do not read the card here.
    if (found->load) held->listed = photo_card(*natives.runtime).list(found->kind);
    manager.property(
        "list", [held] { return held->shown ? held->shown->as_value() : Value{}; },
        [held](const Value& v) {
            if (auto list = play_list_of(v)) held->shown = std::move(list);
        });
    // Starts with the natives' print list; a script can still put another play list in its place.
    if (mode == "MODE_PHOTO_PRINTLIST")
        if (auto list = play_list_of(natives.print_list)) held->shown = std::move(list);

    manager.property("count", [held] { return Value::of_int(count_of(*held)); });
    manager.method("isNoFile", [held](script::Vm&, const Value&, Args) {
        return Value::of_int(count_of(*held) == 0 ? 1 : 0);
    });
    // Reads the card again in the loading modes, so that removed or added folders show. Dropping
    // the cache with it means that later `getFile` calls make new objects; in other modes nothing
    // happens.
    manager.method("clear", with(weak, held, [](GameNatives& n, Shared& s, Args) {
        if (s.mode.load) {
            s.listed = photo_card(*n.runtime).list(s.mode.kind);
            s.cache.clear();
        }
        return Value{};
    }));
    manager.method("getFile", with(weak, held, &file_at));
    // Built once, so repeated `getNewFile` calls return the same object, which looks up the
    // pending photo when used.
    const Value new_file = new_photo_file(weak, held)->as_value();
    manager.method("getNewFile", constant(new_file));
    return true;
}

} // namespace kelv::menu
