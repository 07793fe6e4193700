// The controller setup of a console port from a save: its 96-byte block (the input's first
// 96 bytes, zero-padded), its hex text (the whole input), and the race controls that the
// block's actions give for a port built from the rest of the input.

#include "fuzz/support/fuzz_input.h"
#include "game/input/port_config.h"
#include "game/input/race_input.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace kelv::input;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        std::array<std::uint8_t, kPortBlockSize> block{};
        std::memcpy(block.data(), data, std::min(size, block.size()));
        PortConfig port;
        port.read(block);
        // Writing keeps every field byte and clears the gaps; the text reads back the same setup.
        const std::array<std::uint8_t, kPortBlockSize> out = port.block();
        for (std::size_t i = 0; i < kPortBlockSize; ++i) {
            const bool gap = i == 30 || i == 31 || i == 43 || (i >= 65 && i <= 67) || i >= 93;
            if (out[i] != (gap ? 0 : block[i])) __builtin_trap();
        }
        if (!(port_from_text(port_text(port)) == port)) __builtin_trap();

        const PortConfig from_text = port_from_text(kelv::fuzz::text(data, size));
        if (size != kPortTextSize && !(from_text == PortConfig{})) __builtin_trap();

        for (std::size_t d = 0; d < kDeviceCount; ++d) {
            const auto device = static_cast<Device>(d);
            const DeviceConfig& config = port[device];
            for (std::string_view key : button_names(device)) {
                (void)button_action_name(get_button(config, device, key));
                (void)keys_with(config, device, get_button(config, device, key));
            }
            for (std::string_view key : axis_names(device)) (void)axis_action_name(get_axis(config, device, key));
            for (std::string_view name : feedback_names(device)) (void)get_feedback(config, device, name);
            (void)keys_changed(config, device);
        }

        // The bytes after the block fill a game port: kinds, sticks, wheel, pedals, buttons.
        GamePort g;
        std::array<std::uint8_t, 32> rest{};
        if (size > kPortBlockSize) std::memcpy(rest.data(), data + kPortBlockSize, std::min(size - kPortBlockSize, rest.size()));
        g.pad_kind = rest[0];
        g.wheel_kind = rest[1] & 3;
        for (std::size_t i = 0; i < 4; ++i) g.sticks[i] = rest[2 + i];
        g.make_halves();
        std::memcpy(&g.wheel_value, &rest[6], 2);
        g.accel_pedal = rest[8];
        g.brake_pedal = rest[9];
        std::memcpy(&g.button_bits, &rest[10], 8);
        std::memcpy(g.fine.data(), &rest[18], 8);
        g.fine[2] = g.fine[0];
        g.fine[3] = g.fine[1];
        std::memcpy(&g.l2_analog, &rest[26], 4);
        g.r2_analog = g.l2_analog;
        const RaceInput r = read_port(g, port, static_cast<Mode>(rest[30] % 3));
        if (r.frame.steer < -4096 || r.frame.steer > 4096 || r.frame.accel > 4096 || r.frame.brake > 4096 ||
            r.frame.reverse > 4096 || r.frame.side_brake > 4096 || r.frame.mail_length != 0)
            __builtin_trap();
    });
}
