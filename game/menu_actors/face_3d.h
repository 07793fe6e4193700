#pragma once

// What the 3D face drawers read of "CarFace" and "ModelFace" widgets: the view (camera,
// clipping planes, three lights), the projection of a face onto the 640 x 480 page, the car
// and model face settings, and the turning of a model between frames. The readers are pure
// functions of the layout: an absent property keeps its default, and nothing here fails.
//
// Threads: any; nothing is shared.

#include "game/menu/face_view.h"
#include "game/menu/layout.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::menu {

// Reads up to `count` numbers of the property into `out`: its plain values, or else the first
// value of each list item (items without one skipped). Answers how many it wrote; entries past
// that keep what they held.
std::int32_t face_floats(const Widget& layout, const char* name, float* out, int count);

FaceView face_view(const Widget& layout);

// A face's projection centre and focal lengths, in page units.
struct FaceProjection {
    float cx = 0;
    float cy = 0;
    float fx = 0;
    float fy = 0;

    static FaceProjection of(float view_angle, const Rect& rect);
    // The frustum tangents of the whole 640 x 480 page.
    void tangents(float& left, float& right, float& bottom, float& top) const;
};

struct CarFaceSettings {
    FaceView view;
    std::string image_path;
    std::int32_t quality_level = 1;
    std::array<float, 3> trans{};
    std::array<float, 3> rotate{}; // degrees about x, y, z
    bool mirror = true;
    bool advanced = true; // the showroom stage ("action_type")
    std::string car_code;
    std::int32_t car_color = -1;
    std::string option_motion;
    std::int64_t option_motion_frame = 0;
    std::vector<std::string> model_sets;
};

CarFaceSettings car_face_settings(const Widget& layout);

struct ModelFaceSettings {
    FaceView view;
    std::string model_set_path;
    bool model_set_from_disk = false;
    std::string env_image_path;
    std::array<float, 3> model_translate{};
    std::array<float, 3> model_rotate{};   // degrees
    std::array<float, 3> model_rotate_v{}; // degrees per frame
};

ModelFaceSettings model_face_settings(const Widget& layout);

// The turning of a model: spinning at a speed per axis, or easing toward the targets.
struct ModelSpin {
    std::array<float, 3> rotation{}; // degrees about x, y, z
    std::array<float, 3> target{};
    std::array<float, 3> speed{}; // degrees per step; 0: the axis does not spin
    bool easing = false;
    bool settle = false; // stop the spinning axes on their targets once all are near

    void reset(const float rotation[3]);
    // One menu frame.
    void step();
};

} // namespace kelv::menu
