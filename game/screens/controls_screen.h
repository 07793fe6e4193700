#pragma once

// The value and key texts of the controls screen's rows (the screen itself is made by
// make_controls_screen in screens.h).

#include <string>
#include <string_view>
#include <vector>

namespace kelv {

// v x 100 rounded (halves away from zero) and "%": 0.35 gives "35%".
std::string percent(float v);
// "1.00, as you steer", "..., finer near the center" above 1.001, "..., quicker off the center" below 0.999.
std::string steering_response_text(float v);
// The value cut toward zero and " degrees".
std::string rotation_text(float v);
// A console key name as a player reads it: "LX" "Left stick", "LYF" "Left stick up", "CROSS" "Cross".
std::string key_text(std::string_view name);
// The names joined by ", ", "none" for none.
std::string keys_text(const std::vector<std::string>& keys);

} // namespace kelv
