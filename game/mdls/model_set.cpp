#include "game/mdls/model_set.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

namespace kelv::mdls {

bool is_mdls(std::span<const std::uint8_t> bytes) { return bytes.size() >= kModelSetHeaderBytes && torv::has_magic(bytes, "MDLS"); }

torv::scene::Model build_model(std::span<const std::uint8_t>, const torv::vxm1::Options&, const Scene&, const std::string&) {
    throw torv::FormatError("MDLS: model set conversion not available");
}

} // namespace kelv::mdls
