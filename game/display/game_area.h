#pragma once

// The 2D picture width of the frame (the picture is 360 units high), set by App::layout_ui
// on the main thread for the game layer's readers.
namespace kelv::game_area {

inline float g_width = 640.0f;

} // namespace kelv::game_area
