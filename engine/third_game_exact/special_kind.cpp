#include "engine/third_game_exact/special_kind.h"

#include <atomic>

namespace torv::sim::exact {

namespace {
std::atomic<SpecialKindHook> g_hook{nullptr};
} // namespace

std::uint8_t special_kind(const ProgramData& data, std::uint64_t car) {
    if (!data.present(ProgramData::Table::special_labels)) return 0;
    const SpecialKindHook hook = g_hook.load(std::memory_order_acquire);
    return hook ? hook(data, car) : 0;
}

void set_special_kind_hook(SpecialKindHook hook) { g_hook.store(hook, std::memory_order_release); }

} // namespace torv::sim::exact
