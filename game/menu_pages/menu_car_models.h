#pragma once

// The extra models of the menus' car faces: the model sets a face's layout names ("model_sets",
// files of the page's project such as a driver figure or stands) and the skeleton motions that
// the face's script attaches to the car. Each model motion is placed at one of eleven anchors
// around the car and poses its set's nodes; a skinned set is posed on the CPU each frame into
// the face's own instance. weigh_reflections makes a model's reflection layer follow the alpha
// of its base texture.
//
// Sets and motions are loaded on the first request and kept, failures included:
// "Car face models %s: %s" and "Car face motion %s: %s" are logged once.
//
// Threads: the drawing thread only.

#include "engine/gs/texture_pack.h"
#include "engine/scene/scene.h"
#include "engine/render/draw_item.h"
#include "engine/render/gpu_context.h"
#include "engine/render/gpu_model.h"
#include "engine/render/render_math.h"
#include "game/mdls/bone.h"
#include "game/mdls/skin.h"
#include "game/driver/skeleton_motion.h"
#include "game/menu_actors/car_model.h"
#include "game/menu_actors/face_3d.h"
#include "game/race/visuals/car_visual.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

namespace menu {
class Project;
}

// Scales the red, green and blue of every vertex of a primitive with flag 0x10 by the alpha of
// the base texture (primitives without 0x01 and 0x10) at the same position: black where no base
// vertex shares the position, and black throughout when the mesh has no textured base.
void weigh_reflections(torv::scene::Model& model);

// A place around the car (x, z in the car's plane, metres) with a yaw in degrees.
struct FaceAnchor {
    float x = 0;
    float z = 0;
    float yaw = 0;
};
inline constexpr std::size_t kFaceAnchors = 11;
// The centre, the four wheels' outer edges, the sides at the middle and a quarter behind it,
// and the body's front and rear ends (front wheels on the -z side).
std::array<FaceAnchor, kFaceAnchors> face_anchors(const race::CarSpec& spec, std::pair<float, float> body_length);

// One model set of a face's project.
struct FaceModelSet {
    std::vector<std::unique_ptr<torv::render::GpuModel>> gpu_models; // file order
    std::vector<torv::scene::Model> models; // kept only for a skinned set; empty models otherwise
    std::vector<mdls::Bone> bones;
    std::vector<std::pair<std::string, std::uint32_t>> symbols; // node name -> gpu model index
    mdls::SkinTable skin_table;
    std::int32_t skinning = -1; // the model the skeleton poses; -1 none
};

// What a set's file gives before upload: its models built (at most 16, their textures replaced
// from `pack` when given), with the set's tables. Throws torv::FormatError; `built` keeps the
// models built before a failure.
struct BuiltModelSet {
    std::vector<torv::scene::Model> models;
    std::vector<mdls::Bone> bones;
    std::vector<std::pair<std::string, std::uint32_t>> symbols;
    mdls::SkinTable skin_table;
    std::int32_t skinning = -1;
};
inline constexpr std::size_t kMaxSetModels = 16;
void build_model_set(std::span<const std::uint8_t> bytes, const std::string& name,
                     const std::shared_ptr<const torv::texture_pack::Pack>& pack, BuiltModelSet& built);

class MenuCarModels {
public:
    // `texture_pack` is asked when a set is built; none when empty.
    explicit MenuCarModels(torv::render::GpuContext* gpu, torv::texture_pack::PackSource texture_pack = {})
        : gpu_(gpu), texture_pack_(std::move(texture_pack)) {}
    MenuCarModels(const MenuCarModels&) = delete;
    MenuCarModels& operator=(const MenuCarModels&) = delete;

    // Never null once asked for: an empty set when there is no project, no GPU context or the
    // file fails.
    FaceModelSet* model_set(menu::Project* project, const std::string& pack, const std::string& name);
    const race::SkeletonMotion* skeleton_motion(menu::Project* project, const std::string& pack,
                                                const std::string& name);

    // Appends the items of the face's model sets for `frame`. `slots` are the face's posed
    // instances (one per model motion, grown as needed, never shortened); they must go before
    // this object. `car` is the car's placement, `opacity` the face's.
    void add_model_motions(std::vector<std::unique_ptr<torv::render::GpuModel>>& slots,
                           const menu::CarFaceSettings& settings, const menu::CarMotion& motion,
                           menu::Project* project, const std::string& pack, const torv::render::Mat4& car,
                           const race::CarSpec& spec, std::pair<float, float> body_length, float opacity,
                           std::uint64_t frame, std::vector<torv::render::DrawItem>& items);

    // For tests.
    std::size_t set_count() const { return sets_.size(); }
    std::size_t motion_count() const { return motions_.size(); }

private:
    torv::render::GpuContext* gpu_ = nullptr;
    torv::texture_pack::PackSource texture_pack_;
    std::map<std::string, std::unique_ptr<FaceModelSet>> sets_;
    std::map<std::string, std::unique_ptr<race::SkeletonMotion>> motions_;
    std::vector<torv::scene::Mesh> posed_;
};

} // namespace kelv
