// The Forelap licence object and switch colours over hostile programs and blocks. The head
// of the input chooses a base near one of the places read (the names' tables, the blank pass
// code with the pass keys after it, the switch code) and the image's bytes; the image goes
// through the licence installer, forelap_switch_colors and the colour scan, accepted as the
// shorter edition's program. The rest is a list of operations: unit blocks loaded (of any
// size, or exactly 35,328 bytes made of the input), recordResult and member calls with
// arguments of every kind (texts up to a megabyte), medal points of input rows, and units
// out and in again, which must give the same bytes.

#include "engine/base/log.h"
#include "fuzz/support/fuzz_input.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_actors/switch_colors_scan.h"
#include "game/menu_race/forelap_license.h"
#include "game/menu_race/pass_code.h"
#include "game/script/module.h"
#include "game/script/vm.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using kelv::script::Value;

constexpr std::uint32_t kKeyPlace = 0x573300;

using Input = kelv::fuzz::FieldInput;

Value argument(Input& in) {
    static const std::int32_t kNumbers[] = {0, 1, 359'999'998, 359'999'999, -1, INT32_MIN, 65'432, 5};
    switch (in.u8() % 7) {
    case 0: return Value();
    case 1: return Value::of_int(kNumbers[in.u8() % 8]);
    case 2: return Value::of_int(static_cast<std::int32_t>(in.un(4)));
    case 3: return Value::of_float(in.un(4));
    case 4: {
        const std::vector<std::uint8_t> b = in.bytes(in.u8() % 40);
        return Value::string(std::string(b.begin(), b.end()));
    }
    case 5: return Value::string(std::string(1 << 20, static_cast<char>(in.u8())));
    default: return Value::array({Value::of_int(1)});
    }
}

std::vector<Value> arguments(Input& in) {
    std::vector<Value> a;
    for (int n = in.u8() % 9; n > 0; --n) a.push_back(argument(in));
    return a;
}

const char* const kRecordMembers[] = {"getUnit",         "isPassedCategory", "isCompletePassedCategory",
                                      "getDetailCount",  "getTotalPoint",    "forcePassedAll",
                                      "getDefaultName",  "setDefaultName",   "recordResult"};
const char* const kUnitMembers[] = {"isPassed",     "isCompletePassed", "getRankNum", "getBestTime", "getDate",
                                    "getEntryName", "getPoint",         "getMaxPoint", "getPassCode", "getRankOf",
                                    "getRankTime",  "getRankName"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelv::menu;
    static const bool ready = [] {
        torv::log_set_level(torv::LogLevel::Error);
        PassKeyPlaces places = pass_key_places();
        places.forelap = kKeyPlace;
        set_pass_key_places(places);
        return true;
    }();
    (void)ready;
    Input in{data, size};
    const std::uint8_t mode = in.u8();
    const std::uint32_t back = in.u8() | std::uint32_t{in.u8()} << 8;
    static const std::uint32_t kNear[] = {kForelapCategoryNames, kForelapBlankPassCode, kSwitchCodeStart, kKeyPlace};
    const std::uint32_t base = mode < 4 ? kNear[mode] - back : back << 16 | in.u8() << 8;
    const std::size_t length = in.u8() | std::size_t{in.u8()} << 8;
    auto image = std::make_shared<torv::CoreImage>();
    image->memory = in.bytes(length);
    image->entry = image->load = base;
    image->size = static_cast<std::uint32_t>(image->memory.size());

    RuntimeConfig config;
    config.program_image = [image] { return image; };
    auto game = std::make_shared<Object>("MGame");
    install_forelap_license(*game, config, {});
    (void)forelap_switch_colors(config, {});
    (void)colors_made(image->memory, base);

    kelv::script::Vm vm;
    vm.make_module(vm.root, "forelap")
        ->define("getLicenseID", vm.native("getLicenseID", [](kelv::script::Vm&, const Value&, std::span<const Value> a) {
                     return a.empty() ? Value() : Value::of_int(static_cast<std::int32_t>(a[0].as_string().size()) - 4);
                 }));
    const Value license = game->get("license");
    const auto call = [&](const Value& object, const char* name, const std::vector<Value>& a) {
        return vm.call(vm.attribute(object, name), a);
    };
    for (int ops = 0; in.more() && ops < 64; ++ops) {
        switch (in.u8() % 7) {
        case 0: {
            const std::size_t n = in.u8() | std::size_t{in.u8()} << 8;
            (void)forelap_license_load(*game, in.bytes(n));
            break;
        }
        case 1: {
            std::vector<std::uint8_t> block(kForelapLicenseBytes);
            const std::vector<std::uint8_t> b = in.bytes(in.u8() + 1);
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = b.empty() ? 0 : b[i % b.size()];
            if (!forelap_license_load(*game, block)) std::abort();
            break;
        }
        case 2: (void)call(license, "recordResult", arguments(in)); break;
        case 3: (void)call(license, kRecordMembers[in.u8() % 9], arguments(in)); break;
        case 4: {
            const Value unit = call(license, "getUnit", {Value::of_int(in.u8() % 48)});
            const std::uint8_t which = in.u8();
            if (which % 16 < 12) {
                (void)call(unit, kUnitMembers[which % 16], arguments(in));
            } else {
                const char* property = which % 2 ? "category" : "detail";
                (void)vm.attribute(unit, property);
                unit.heap->member(vm, unit, property)->set(vm, argument(in));
            }
            break;
        }
        case 5: {
            const std::vector<std::uint8_t> row = in.bytes(in.u8());
            static const char* const kMedals[] = {"gold", "silver", "bronze", "Gold", ""};
            (void)forelap_license_points(row, kMedals[in.u8() % 5], in.un(4));
            break;
        }
        default: {
            const std::vector<std::uint8_t> out = forelap_license_units(*game);
            if (out.size() != kForelapLicenseBytes || !forelap_license_load(*game, out) ||
                forelap_license_units(*game) != out)
                std::abort();
            break;
        }
        }
    }
    return 0;
}
