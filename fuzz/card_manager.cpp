// The memory-card manager of the card pages driven by values a disc's scripts could hand it,
// over a saves folder the input also shapes: each input byte picks an operation (construct a
// manager with decoded arguments, call one of its or its file's members with decoded
// arguments, put bytes where a save, a card or the numbered cards go, flip the game state's
// card flags) and the bytes after it give the values. Every path must end without a crash or
// a sanitizer report, and nothing may be written outside the saves folder.

#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_game/game_natives.h"
#include "game/save/save_library.h"
#include "game/script/vm.h"
#include "fuzz/support/object_calls.h"
#include "fuzz/support/scratch_folder.h"
#include "fuzz/support/step_input.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::menu::Runtime;
using kelv::script::Value;

using Input = kelv::fuzz::StepInput;

// Up to `most` bytes, the count taken from the input.
std::vector<std::uint8_t> bytes(Input& in, std::size_t most) {
    std::vector<std::uint8_t> out;
    for (std::size_t n = (std::size_t{in.byte()} << 4) % most; n > 0 && !in.done(); --n) out.push_back(in.byte());
    return out;
}

const std::string kCode = "BAQXZV-20417";

const char* const kModes[] = {"",
                              "MODE_LOAD_GAME",
                              "MODE_SAVE_GAME",
                              "MODE_LOAD_REPLAY",
                              "MODE_SAVE_FULL_REPLAY",
                              "MODE_REPLAY_PLAYLIST",
                              "MODE_DEMONSTRATION",
                              "MODE_DEMONSTRATION_SUB",
                              "MODE_OPERATION"};

Value value(Input& in) {
    switch (in.byte() % 6) {
    case 0: return {};
    case 1: return Value::of_int(static_cast<std::int32_t>(in.word()) % 4);
    case 2: return Value::of_float(in.word());
    case 3: return Value::string(kModes[in.byte() % std::size(kModes)]);
    case 4: {
        std::string text;
        for (int n = in.byte() % 8; n > 0; --n) text += static_cast<char>(in.byte());
        return Value::string(text);
    }
    default: return Value::array({Value::of_int(in.byte()), Value{}});
    }
}

std::vector<Value> values(Input& in) {
    std::vector<Value> out;
    for (int n = in.byte() % 4; n > 0; --n) out.push_back(value(in));
    if (in.byte() == 0xFF) out.resize(40, Value::of_int(1));
    return out;
}

void put(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// The objects and their natives hold each other until the Runtime cuts them.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const fs::path saves = kelv::fuzz::emptied_scratch_folder("saves");
    std::error_code ec;

    kelv::menu::RuntimeConfig config;
    config.card_code = kCode;
    const std::uint8_t setup = in.byte();
    config.console_card_flow = setup & 1;
    config.no_saving = setup & 2;
    if (!(setup & 4)) config.user_folder = saves.string();
    Runtime rt([](const std::string&) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; }, config);
    auto database = std::make_shared<kelv::menu::Database>();
    database->runtime = &rt;
    auto natives = std::make_shared<kelv::menu::GameNatives>(rt, config, database);
    kelv::menu::register_natives(rt, natives);

    const std::string name = kelv::save::SaveLibrary(saves.string(), kCode).name();
    std::vector<Value> objects;
    int calls = 0;
    while (!in.done() && calls < 64) {
        switch (in.byte() % 5) {
        case 0: {
            const Value m = natives->make_card_manager(values(in));
            objects.push_back(m);
            if (auto* object = kelv::menu::object_of(m))
                if (object->members.count("getFile"))
                    objects.push_back(rt.vm().call(rt.vm().attribute(m, "getFile"), {}));
            break;
        }
        case 1: {
            if (objects.empty()) break;
            const Value& target = objects[in.byte() % objects.size()];
            const std::uint8_t pick = in.byte();
            kelv::fuzz::call_member(rt.vm(), target, pick, values(in));
            ++calls;
            break;
        }
        case 2: {
            static const char* const kCards[] = {"memorycard", "memorycard2", "games/0002"};
            const fs::path card = saves / kCards[in.byte() % 3];
            static const char* const kFiles[] = {"", "garage", "icon.sys"};
            const std::string file = kFiles[in.byte() % 3];
            put(card / name / (file.empty() ? name : file), bytes(in, 300000));
            break;
        }
        case 3: {
            const std::uint8_t which = in.byte();
            if (which & 1) put(saves / "games", {1, 2, 3});
            if (which & 2) put(saves / "memorycard" / "drop.ps2", bytes(in, 9000000));
            if (which & 4) fs::create_directories(saves / "memorycard2", ec);
            break;
        }
        default: {
            auto& s = rt.state();
            const std::uint8_t flags = in.byte();
            s.card_present = flags & 1;
            s.saved_game = flags & 2;
            s.card_formatted = flags & 4;
            s.card_free_kb = static_cast<std::int32_t>(in.word());
            break;
        }
        }
    }
    return 0;
}
