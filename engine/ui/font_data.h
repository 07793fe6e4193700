#pragma once

// The three UI fonts, compiled into the program from engine/ui/fonts at build time.

#include <cstdint>

namespace torv::font_data {

// Barlow Semi Condensed Medium: the text face.
extern const std::uint8_t kBody[];
extern const std::uint64_t kBody_size;
// Barlow Condensed SemiBold: the title face.
extern const std::uint8_t kTitle[];
extern const std::uint64_t kTitle_size;
// Torv Buttons: controller-button and key-cap symbols, made by fonts/make_button_font.py.
extern const std::uint8_t kPrompt[];
extern const std::uint64_t kPrompt_size;

} // namespace torv::font_data
