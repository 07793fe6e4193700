/*
 * Turns a model set's bytes into a scene model by rewriting them with to_vxm1 and giving the
 * result to the VXM1 decoder. The overload taking Options derives the decoder's options first,
 * then calls the other.
 */
#include "game/mdls/convert.h"

namespace kelv::mdls {

torv::scene::Model build_model(std::span<const std::uint8_t> bytes, const torv::vxm1::Options& vxm1_options,
                               const Scene& scene, const std::string& name) {
    const std::vector<std::uint8_t> vxm1 = to_vxm1(bytes, nullptr, scene);
    return torv::vxm1::decode_vxm1(vxm1, vxm1_options, name);
}

torv::vxm1::Options decoder_options(const Options& options) {
    torv::vxm1::Options vxm1_options;
    vxm1_options.node = options.model;
    vxm1_options.lod = options.lod;
    vxm1_options.texture_list = options.list;
    vxm1_options.textures = options.textures ? 1 : 0;
    // A bare pointer: `options` must keep the pack alive through the decode.
    vxm1_options.texture_pack = options.texture_pack.get();
    return vxm1_options;
}

torv::scene::Model build_model(std::span<const std::uint8_t> bytes, const Options& options, const std::string& name) {
    return build_model(bytes, decoder_options(options), options.scene, name);
}

} // namespace kelv::mdls
