#include "game/mdls/model_set.h"

#include "engine/base/bytes.h"

namespace kelv::mdls {

bool is_mdls(std::span<const std::uint8_t> bytes) { return bytes.size() >= kModelSetHeaderBytes && torv::has_magic(bytes, "MDLS"); }

} // namespace kelv::mdls
