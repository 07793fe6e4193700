/*
 * Asks the career scripts for their statistics and returns the first figure. Both the module and
 * the function are checked before the cached figures are cleared, so an early -1 leaves the caches
 * as they were.
 */
#include "game/menu_race/completion.h"

#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/script/module.h"
#include "game/script/vm.h"

namespace kelv::menu {

std::int32_t completion_permille(Runtime& runtime) {
    script::Vm& vm = runtime.vm();
    const auto career_slot = vm.root->find("VXmodeProject");
    script::Module* career = career_slot ? script::heap_as<script::Module>(career_slot->value) : nullptr;
    if (!career) return -1;
    const auto function = career->find("getRaceEventRecordStatistics");
    if (!function || function->value.kind != script::Kind::function) return -1;
    for (const char* cached : {"cached_achievement", "cached_avex_score"})
        if (const auto slot = career->find(cached)) slot->value = script::Value{};
    const script::Value statistics = vm.call(function->value);
    const std::vector<script::Value>* items = statistics.items();
    if (statistics.kind != script::Kind::array || !items || items->empty()) return -1;
    // A first element that integer_of cannot read counts as 0, not as the failure value -1.
    return args::integer_of(items->front()).value_or(0);
}

} // namespace kelv::menu
