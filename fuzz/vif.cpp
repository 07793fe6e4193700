// VIF command streams, as the packet decoders and converters read them: split the stream,
// expand every UNPACK as words and floats, and decode GIF tags and PRIM words.

#include "engine/gs/vif.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        for (const torv::ps2::VifCommand& command : torv::ps2::parse_vif(bytes)) {
            if (!command.is_unpack()) continue;
            const torv::ps2::VifUnpack u = command.unpack();
            kelv::fuzz::guarded([&] { (void)torv::ps2::unpack_words(u); });
            kelv::fuzz::guarded([&] { (void)torv::ps2::unpack_floats(u); });
            const auto tag = torv::ps2::GifTag::decode(u.data);
            (void)torv::ps2::Prim::decode(tag.prim);
        }
    });
}
