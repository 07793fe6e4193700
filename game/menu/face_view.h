#pragma once

// The camera and lighting of one 3D face of a menu page, read when the face is drawn. The
// defaults are those of a face whose layout sets none of its properties.

#include <array>

namespace kelv::menu {

struct FaceLight {
    bool enabled = false;
    std::array<float, 4> position{0.0f, 1.0f, 0.0f, 0.0f};
    std::array<float, 3> ambient{0.3f, 0.3f, 0.3f};
    std::array<float, 3> diffuse{0.5f, 0.5f, 0.5f};
    std::array<float, 3> specular{0.5f, 0.5f, 0.5f};
    std::array<float, 4> shadow{0.0f, 0.0f, 0.0f, 1.0f};
};

struct FaceView {
    float view_angle = 50.0f; // degrees
    float near = 0.1f;
    float far = 32.0f;
    std::array<float, 3> camera_trans{0.0f, 0.0f, 4.0f};
    std::array<float, 3> camera_rotate{0.0f, 0.0f, 0.0f}; // degrees
    std::array<float, 3> world_ambient{0.0f, 0.0f, 0.0f};
    std::array<FaceLight, 3> lights{FaceLight{true}, FaceLight{}, FaceLight{}};
    // Turns the face's lighting off.
    bool perfect_dark = false;
};

} // namespace kelv::menu
