#include "game/menu_game/native_helpers.h"

#include "game/menu_cars/car_object.h"
#include "game/menu_game/game_natives.h"
#include "game/script/vm.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kelv::menu {

namespace {

constexpr std::array<std::int32_t, 12> kDaysBefore{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr std::int64_t kDayOfYearOne = 1'721'425;

bool leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

} // namespace

std::string money_text(std::int64_t amount) {
    if (amount <= 0) return "--";
    const std::string digits = std::to_string(amount);
    std::string text;
    text.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string time_text(std::uint32_t t) {
    if (t >= 359'999'999u) return "--'--.---";
    char text[32];
    if (t < 3'600'000u)
        std::snprintf(text, sizeof text, "%u'%02u.%03u", t / 60'000u, t / 1'000u % 60u, t % 1'000u);
    else
        std::snprintf(text, sizeof text, "%u:%02u'%02u.%03u", t / 3'600'000u, t / 60'000u % 60u, t / 1'000u % 60u,
                      t % 1'000u);
    return text;
}

std::uint32_t date_to_day(std::int32_t year, std::int32_t month, std::int32_t day) {
    // 64-bit throughout: any 32-bit input stays exact until the final wrap.
    const std::int64_t m = static_cast<std::int64_t>(month) - 1;
    std::int64_t y = year;
    y += m >= 0 ? m / 12 : -((12 - static_cast<std::int64_t>(month)) / 12);
    std::int64_t index = m % 12;
    if (index < 0) index += 12;
    const std::int64_t g = y - 1;
    const std::int64_t days = 365 * g + g / 4 - g / 100 + g / 400 + kDaysBefore[static_cast<std::size_t>(index)] +
                              (index >= 2 && leap(y) ? 1 : 0) + day + (kDayOfYearOne - 1);
    return static_cast<std::uint32_t>(days);
}

void day_to_date(std::uint32_t number, std::int32_t& year, std::int32_t& month, std::int32_t& day) {
    const std::int64_t b = static_cast<std::int64_t>(number) - kDayOfYearOne;
    const std::int64_t q400 = b / 146'097;
    const std::int64_t c = b - 146'097 * q400;
    const std::int64_t h = std::min<std::int64_t>(c / 36'524, 3);
    const std::int64_t f = c - 36'524 * h;
    const std::int64_t q4 = f / 1'461;
    const std::int64_t r = f - 1'461 * q4;
    const std::int64_t g = std::min<std::int64_t>(r / 365, 3);
    const std::int64_t y = 400 * q400 + 100 * h + 4 * q4 + g + 1;
    const std::int64_t d = r - 365 * g;
    year = static_cast<std::int32_t>(y);
    for (std::int32_t mm = 12; mm >= 2; --mm) {
        const std::int64_t start = kDaysBefore[static_cast<std::size_t>(mm - 1)] + (mm >= 3 && leap(y) ? 1 : 0);
        if (start <= d) {
            month = mm;
            day = static_cast<std::int32_t>(d - start + 1);
            return;
        }
    }
    month = 1;
    day = static_cast<std::int32_t>(d + 1);
}

script::Value make_car_object(Runtime& runtime, const std::string& label, std::int32_t paint) {
    const auto natives = natives_of(runtime);
    if (!natives) return {};
    auto handle = std::make_shared<CarHandle>();
    handle->game = &runtime.state();
    handle->index = -1;
    handle->kind = 0;
    handle->label = label;
    natives->database->get(natives->config);
    set_car(*natives->database, handle->own_record, label, paint);
    return make_car_value(*natives, std::move(handle));
}

void install_fallback_world(Runtime& runtime) {
    script::Vm& vm = runtime.vm();
    std::shared_ptr<script::Module> menu;
    if (const auto found = vm.root->find("menu"))
        if (auto* m = script::heap_as<script::Module>(found->value)) menu = m->shared();
    if (!menu) {
        menu = std::make_shared<script::Module>("menu", vm.root);
        vm.root->define("menu", menu->as_value());
        try {
            vm.require("menu", menu);
        } catch (const script::ScriptError&) {
        }
    }
    static constexpr std::pair<const char*, const char*> kWorld[] = {
        {"sound", "MSound"}, {"game", "MGame"}, {"network", "MNetwork"}, {"shell", "MShell"}};
    for (const auto& [name, cls] : kWorld) {
        if (const auto v = vm.root->find(name); v && object_of(v->value)) continue;
        try {
            const script::Value maker = vm.attribute(menu->as_value(), cls);
            if (!maker.heap || !maker.heap->callable()) continue;
            vm.root->define(name, vm.call(maker));
        } catch (const script::ScriptError&) {
        }
    }
}

} // namespace kelv::menu
