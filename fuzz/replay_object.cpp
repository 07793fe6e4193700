// The replay objects' readers of outside bytes: the input written as a replay file, as a loose
// console replay and as a console replay folder's "thumbnail" (its data file and "icon0.ico"
// the input too), each made into a replay object whose members are all called; the first byte
// picks the members' argument and whether the folder has "icon.sys". A replay object never
// fails: its texts are texts, its size is not negative, and renaming answers one of its words.
// The three files as one play list's paths (each twice, with an empty path between) make one
// object a path, none for the empty one, each as the path's own object reads. A listed row made
// of the input's lines (title, course, car, date, icon; time, size and kind from the first
// bytes) makes an object holding those texts.

#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_game/replay_natives.h"
#include "game/script/vm.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/scratch_folder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::script::Value;

void put(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

struct World {
    fs::path saves = kelv::fuzz::scratch_folder() / "saves";
    std::unique_ptr<kelv::menu::Runtime> rt;
    std::shared_ptr<kelv::menu::GameNatives> natives;

    World() {
        kelv::menu::install_menu_libraries();
        kelv::menu::RuntimeConfig config;
        config.card_code = "BAQXZV-20417";
        config.user_folder = saves.string();
        rt = std::make_unique<kelv::menu::Runtime>(
            [](const std::string&) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; },
            std::move(config));
        rt->vm().require("menu");
        natives = kelv::menu::natives_of(*rt);
        if (!natives) std::abort();
    }
};

void check(World& w, const std::string& path, const Value& argument) {
    const auto list = std::make_shared<kelv::menu::ReplayListState>();
    list->paths = {path};
    const auto object = kelv::menu::replay_file_object(*w.natives, path, list);
    kelv::script::Vm& vm = w.rt->vm();
    const Value self = object->as_value();
    for (const char* text : {"title", "carName", "courseName", "time", "date", "racemode", "objectName"})
        if (vm.attribute(self, text).kind != kelv::script::Kind::text) std::abort();
    if (vm.attribute(self, "size").integer < 0) std::abort();
    const std::vector<Value> args = {argument};
    for (const char* name : {"isInfoValid", "isIconValid", "getIconTexture", "readSize", "isExist", "load"})
        (void)vm.call(vm.attribute(self, name), args);
    object->set("title", argument);
    const std::string renamed = vm.call(vm.attribute(self, "writeInfo"), args).to_string();
    if (renamed != "OK" && renamed != "DEVICE_ERROR" && renamed != "INVALID_FILE") std::abort();
    // The object made again reads what the rename left.
    (void)kelv::menu::replay_file_object(*w.natives, path, nullptr);
    if (list->replace_target != path) std::abort();
}

std::string text_of(kelv::script::Vm& vm, const Value& self, const char* name) {
    const Value v = vm.attribute(self, name);
    if (v.kind != kelv::script::Kind::text) std::abort();
    return v.to_string();
}

void check_list(World& w, const std::vector<std::string>& files) {
    std::vector<std::string> paths;
    for (const std::string& f : files) paths.insert(paths.end(), {f, "", f});
    const auto objects = kelv::menu::replay_file_objects(*w.natives, paths);
    if (objects.size() != paths.size()) std::abort();
    kelv::script::Vm& vm = w.rt->vm();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].empty() != !objects[i]) std::abort();
        if (!objects[i]) continue;
        const auto alone = kelv::menu::replay_file_object(*w.natives, paths[i], nullptr);
        for (const char* name : {"title", "carName", "courseName", "time", "date", "racemode"})
            if (text_of(vm, objects[i]->as_value(), name) != text_of(vm, alone->as_value(), name)) std::abort();
    }
}

void check_row(World& w, const std::uint8_t* data, std::size_t size, const Value& argument) {
    std::vector<std::string> lines(5);
    std::size_t k = 0;
    for (std::size_t i = 8; i < size && k < lines.size(); ++i) {
        if (data[i] == '\n') ++k;
        else lines[k].push_back(static_cast<char>(data[i]));
    }
    kelv::fuzz::FieldInput in{data, std::min<std::size_t>(size, 8)};
    kelv::menu::ReplayRow row;
    row.title = lines[0];
    row.course = lines[1];
    row.car = lines[2];
    row.date = lines[3];
    row.icon = lines[4];
    row.time_ms = in.un(4);
    row.size_kb = static_cast<std::int32_t>(in.un(2));
    const std::uint8_t kind = in.u8();
    row.spectator = in.u8();
    row.info_valid = kind & 1;
    row.licence = kind & 2;
    row.best_lap = kind & 4;
    const auto object = kelv::menu::replay_object(*w.natives, row);
    kelv::script::Vm& vm = w.rt->vm();
    const Value self = object->as_value();
    if (text_of(vm, self, "title") != row.title || text_of(vm, self, "courseName") != row.course ||
        text_of(vm, self, "date") != row.date)
        std::abort();
    (void)text_of(vm, self, "carName");
    (void)text_of(vm, self, "time");
    const std::vector<Value> args = {argument};
    for (const char* name : {"isInfoValid", "isIconValid", "getIconTexture"}) (void)vm.call(vm.attribute(self, name), args);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    std::error_code ec;
    fs::remove_all(world.saves, ec);
    const std::uint8_t flags = size ? data[0] : 0;
    const std::uint8_t* body = size ? data + 1 : data;
    const std::size_t n = size ? size - 1 : 0;
    const Value argument = flags & 1 ? Value::string(std::string(reinterpret_cast<const char*>(body), n % 80))
                           : flags & 2 ? Value::of_int(static_cast<std::int32_t>(n)) : Value{};

    const fs::path file = world.saves / "replays" / "input.kelvrep";
    put(file, body, n);
    check(world, file.string(), argument);
    const fs::path loose = world.saves / "replays" / "loose";
    put(loose, body, n);
    check(world, loose.string(), argument);
    const std::string name = "BAQXZV-20417R0000001";
    const fs::path folder = world.saves / "memorycard" / name;
    put(folder / name, body, n);
    put(folder / "thumbnail", body, n);
    put(folder / "icon0.ico", body, n);
    if (flags & 4) put(folder / "icon.sys", body, n);
    check(world, (folder / name).string(), argument);
    check_list(world, {file.string(), loose.string(), (folder / name).string()});
    check_row(world, body, n, argument);
    world.rt->state().kept_pictures.clear();
    return 0;
}
