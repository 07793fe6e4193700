// Face model sets on Mesa's software Vulkan: sets of a page loaded and uploaded once, their
// failures, and the items of model motions placed at the anchors around the car.

#include "engine/base/bytes.h"
#include "game/menu/project.h"
#include "game/menu_pages/menu_car_models.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/game/menu_pages/page_project.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/mot1_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kelv {
namespace {

using test::ContextOnWindow;
using test::text_of;
using Bytes = std::vector<std::uint8_t>;
using torv::render::Mat4;
using torv::render::Vec3;

// Each model is handed over as an empty byte vector, so such a set tests how many models are taken
// from a file and not what is drawn.
Bytes set_of(std::size_t models) {
    test::MdlsSet set;
    set.models(std::vector<std::vector<std::uint8_t>>(models));
    return set.finish();
}

// Both helpers write at an offset inside the buffer, so the functions below grow the buffer first
// and only then fill in records or header fields.
void put16(Bytes& b, std::size_t at, std::uint16_t v) { torv::put_le16_at(b, at, v); }
void put32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }

// The sample set with a symbol table laid after it: node name -> model.
Bytes with_symbols(Bytes bytes, const std::vector<std::pair<std::string, std::uint32_t>>& symbols) {
    // The names are laid down before the table, because each table entry holds the offset at which
    // its name begins. This list remembers those offsets until the table is written.
    std::vector<std::uint32_t> names;
    for (const auto& [name, value] : symbols) {
        // Rounds the size up to the next multiple of 16, so every name starts on such a boundary:
        // 33 bytes grow to 48, while 48 stay 48.
        bytes.resize((bytes.size() + 15) & ~std::size_t{15});
        names.push_back(static_cast<std::uint32_t>(bytes.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
        // The closing zero ends the name, since the table stores only where a name starts and not
        // how long it is.
        bytes.push_back(0);
    }
    bytes.resize((bytes.size() + 15) & ~std::size_t{15});
    const std::size_t table = bytes.size();
    bytes.resize(table + 8 * symbols.size());
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        // An entry is 8 bytes: the offset of the name, then the model number it stands for. The
        // number is written unchecked, which lets a test name a model the set does not have.
        put32(bytes, table + 8 * i, names[i]);
        put32(bytes, table + 8 * i + 4, symbols[i].second);
    }
    // The header learns of the table last: the count at 42, the table's offset at 88 and the whole
    // size at 16. The size has to follow the growth above, or the table would lie outside the
    // announced length.
    put16(bytes, 42, static_cast<std::uint16_t>(symbols.size()));
    put32(bytes, 88, static_cast<std::uint32_t>(table));
    put32(bytes, 16, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

// Identity bones named after nodes, in palette slots 0, 1 ...
Bytes with_bones(Bytes bytes, const std::vector<std::string>& names) {
    // Works as with_symbols does, with the names first and the records after them. Bones use
    // header fields 46 and 72, symbols use 42 and 88, so one function can be applied to the result
    // of the other; the outer call then writes the final size at 16.
    std::vector<std::uint32_t> at;
    for (const std::string& name : names) {
        bytes.resize((bytes.size() + 15) & ~std::size_t{15});
        at.push_back(static_cast<std::uint32_t>(bytes.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back(0);
    }
    bytes.resize((bytes.size() + 15) & ~std::size_t{15});
    const std::size_t table = bytes.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t record = bytes.size();
        // A record is 80 bytes: a 4 x 4 float matrix in the first 64, the palette slot at 64 and
        // the name's offset at 68. What is not written afterwards stays zero.
        bytes.resize(record + 80, 0);
        for (int k = 0; k < 4; ++k) {
            const float one = 1.0f;
            // Step 5 * k walks the diagonal, elements 0, 5, 10 and 15, at byte offsets 0, 20, 40
            // and 60. With the zeros around them they make the identity.
            std::memcpy(&bytes[record + 4 * (5 * k)], &one, 4);
        }
        put32(bytes, record + 64, static_cast<std::uint32_t>(i));
        put32(bytes, record + 68, at[i]);
    }
    put16(bytes, 46, static_cast<std::uint16_t>(names.size()));
    put32(bytes, 72, static_cast<std::uint32_t>(table));
    put32(bytes, 16, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

// One object with a single clip, whose program visits one node, "body". That name has to match a
// symbol of a set for a model motion to add a rigid item, so the tests below depend on it.
Bytes skeleton_file() {
    test::Mot1Object object;
    test::Mot1Clip clip;
    clip.name = "idle";
    clip.end = 4;
    clip.channels = {{0, 0, {}}};
    object.clips.push_back(clip);
    object.program = test::Mot1Program().node("body").end(0);
    return test::mot1_file({object}).bytes;
}

// Gives each test a GPU context and a project whose files live in memory. The tests create their
// MenuCarModels as a local, so its GPU models are released before the fixture lets go of the
// context.
class MenuCarModelsGpu : public testing::Test {
protected:
    void SetUp() override {
        c = std::make_unique<ContextOnWindow>(torv::render::GpuOptions{}, 64, 64);
        ASSERT_TRUE(c->context);
        Bytes damaged = test::sample_model_set(0);
        put32(damaged, 56, 0x7FFFFFF0u); // the model table far past the end
        // The symbols of posed.mdl cover three situations: "body" is a node of idle.mot and a
        // model, "wheel" is a model that the motion has no node for, and "ghost" names model 7 of
        // a set that holds two.
        pack = test::gpb_pack({{"posed.mdl", text_of(with_symbols(test::sample_model_set(0),
                                                                  {{"body", 0}, {"wheel", 1}, {"ghost", 7}}))},
                               {"one.mdl", text_of(set_of(1))},
                               {"many.mdl", text_of(set_of(30))},
                               {"bad.mdl", text_of(damaged)},
                               {"idle.mot", text_of(skeleton_file())},
                               {"skinned.mdl", text_of(with_symbols(with_bones(test::sample_model_set(2), {"body", "arm"}),
                                                                    {{"SKINNING", 0}, {"body", 0}}))}},
                              2);
        // The reader knows two paths, the project's layout and the pack of its one page; any other
        // path reads as absent. It captures the fixture and not copies, so layout and pack must
        // live as long as the project.
        project = std::make_unique<menu::Project>(
            [this](const std::string& path) -> std::optional<Bytes> {
                if (path == "projects/p/p.mproject") return Bytes(layout.begin(), layout.end());
                if (path == "projects/p/US/Menu.gpb") return pack;
                return std::nullopt;
            },
            "p", "US");
    }

    // Members are destroyed in reverse order, so the project goes before the bytes its reader
    // returns, and the context goes last.
    std::unique_ptr<ContextOnWindow> c;
    // The window's name is also the page name the tests pass, and it matches the pack's file name,
    // Menu.gpb.
    std::string layout = "RootWindow { name string { \"Menu\" } }";
    Bytes pack;
    std::unique_ptr<menu::Project> project;
};

TEST_F(MenuCarModelsGpu, SetAnnouncingThirtyModelsLoadsSixteen) {
    MenuCarModels models(c->context.get());
    FaceModelSet* set = models.model_set(project.get(), "Menu", "many.mdl");
    ASSERT_NE(set, nullptr);
    // The GPU models and the models kept beside them are cut at the same limit, so one index fits
    // both lists.
    EXPECT_EQ(set->gpu_models.size(), 16u);
    EXPECT_EQ(set->models.size(), 16u);
    // Asking again returns the same pointer, which shows that the set was kept and not loaded a
    // second time.
    EXPECT_EQ(models.model_set(project.get(), "Menu", "many.mdl"), set);
}

TEST_F(MenuCarModelsGpu, DamagedSetLoggedOnceAndLeftEmpty) {
    test::LogCapture log;
    MenuCarModels models(c->context.get());
    FaceModelSet* set = models.model_set(project.get(), "Menu", "bad.mdl");
    // A set that cannot be read still yields an object, only without models. Keeping that empty
    // object is what holds the log at one line: the second request finds it and does not read the
    // file again.
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->gpu_models.empty());
    EXPECT_EQ(models.model_set(project.get(), "Menu", "bad.mdl"), set);
    EXPECT_EQ(log.count_containing("Car face models bad.mdl: "), 1);
    // A missing set is empty without a word.
    EXPECT_TRUE(models.model_set(project.get(), "Menu", "missing.mdl")->gpu_models.empty());
    EXPECT_EQ(log.count_containing("Car face models"), 1);
}

TEST_F(MenuCarModelsGpu, WithoutModelMotionsSetsStandWhereTheyAre) {
    MenuCarModels models(c->context.get());
    menu::CarFaceSettings settings;
    settings.model_sets = {"posed.mdl", "one.mdl"};
    menu::CarMotion motion;
    std::vector<std::unique_ptr<torv::render::GpuModel>> slots;
    std::vector<torv::render::DrawItem> items;
    // The car is moved by (5, 5, 5) and the opacity is 0.3, values that would show in the items if
    // this path applied them.
    models.add_model_motions(slots, settings, motion, project.get(), "Menu", torv::render::translate({5, 5, 5}), {},
                             {1, 1}, 0.3f, 1, items);
    const FaceModelSet* posed = models.model_set(project.get(), "Menu", "posed.mdl");
    ASSERT_EQ(posed->gpu_models.size(), 2u);
    // Two models of posed.mdl come first, then the one of one.mdl, in the order of the settings'
    // list.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].gpu_model, posed->gpu_models[0].get());
    EXPECT_EQ(items[2].gpu_model, models.model_set(project.get(), "Menu", "one.mdl")->gpu_models[0].get());
    for (const auto& item : items) {
        EXPECT_EQ(item.opacity, 1.0f); // whatever the face's opacity
        EXPECT_EQ(item.brightness, 1.0f);
        EXPECT_EQ(item.transform.m, Mat4{}.m); // not moved with the car
    }
    // Slots belong to model motions, and with none of these the list is not grown.
    EXPECT_TRUE(slots.empty());
}

// One entry of a model motion and where its item should end up. Values of set and anchor outside
// their ranges are allowed on purpose, to test what they fall back to.
struct MotionCase {
    const char* name;
    std::int32_t set;
    std::int32_t anchor;
    bool flat;
    // With 0 expected, the test stops after the count, and place and yaw are not looked at.
    std::size_t items;
    Vec3 place;     // the anchor's x, 0, z for the car below
    float yaw;      // the anchor's yaw plus the entry's 30 degrees
};

// The fixture already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class MenuCarModelsPlacing : public MenuCarModelsGpu, public testing::WithParamInterface<MotionCase> {};

// Car: wheelbase 2, front track 0.7 + tyre 0.2 / 2 (F 0.8), rear 0.8 + 0.4 / 2 (R 1); body 1.5 / 2.5.
TEST_P(MenuCarModelsPlacing, AtTheAnchorOfTheEntry) {
    race::CarSpec spec;
    spec.wheelbase = 2.0f;
    spec.front_half_track = 0.7f;
    spec.front_tyre_width = 0.2f;
    spec.rear_half_track = 0.8f;
    spec.rear_tyre_width = 0.4f;
    MenuCarModels models(c->context.get());
    menu::CarFaceSettings settings;
    settings.model_sets = {"posed.mdl", "one.mdl"};
    menu::CarMotion motion;
    motion.model_scale = 2.0f;
    menu::CarMotion::ModelMotion entry;
    entry.name = "idle.mot";
    entry.model_set = GetParam().set;
    entry.anchor = GetParam().anchor;
    entry.flat = GetParam().flat;
    entry.yaw = 30;
    motion.model_motions = {entry};
    std::vector<std::unique_ptr<torv::render::GpuModel>> slots;
    std::vector<torv::render::DrawItem> items;
    const Mat4 car = torv::render::translate({1, 2, 3});
    models.add_model_motions(slots, settings, motion, project.get(), "Menu", car, spec, {1.5f, 2.5f}, 0.4f, 1, items);
    // The slot is there even in the case that yields no item, because slots are counted by entries
    // and not by what they draw.
    EXPECT_EQ(slots.size(), 1u);
    // Only "body" is both a node of the motion and a model of the set.
    ASSERT_EQ(items.size(), GetParam().items);
    if (items.empty()) return;
    const FaceModelSet* posed = models.model_set(project.get(), "Menu", "posed.mdl");
    EXPECT_EQ(items[0].gpu_model, posed->gpu_models[0].get());
    // Items placed by a motion take the face's opacity, unlike those of sets shown without
    // motions, which stay at 1.
    EXPECT_EQ(items[0].opacity, 0.4f);
    const float h = GetParam().flat ? 0.0f : 2.0f;
    // Read from the right: the model is scaled, turned, moved to the anchor and then carried along
    // with the car. For the front right wheel the anchor (0.8, 0, -1) under a car at (1, 2, 3)
    // puts the origin at (1.8, 2, 2).
    const Mat4 placement = car * torv::render::translate(GetParam().place) *
                           torv::render::rotate_y(GetParam().yaw * 0.017453292f) * torv::render::scale({2, h, 2});
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(items[0].transform.m[i], placement.m[i], 1e-5f) << i;
    if (GetParam().flat) {
        // The comparison is exact because column 1 is multiplied by a scale of zero, so no
        // rounding is involved.
        for (int row = 0; row < 3; ++row) EXPECT_EQ(items[0].transform.at(row, 1), 0.0f); // heights collapse
    }
}

// The expected yaws are the anchor's own plus 30: 180 gives 210, -90 gives -60 and 90 gives 120.
// Set 1 is one.mdl, which has no symbols, so nothing in it can match a node.
INSTANTIATE_TEST_SUITE_P(
    Entries, MenuCarModelsPlacing,
    testing::Values(MotionCase{"front_right_wheel", 0, 2, false, 1, {0.8f, 0, -1}, 210},
                    MotionCase{"rear_left_wheel_flat", 0, 3, true, 1, {-1, 0, 1}, 30},
                    MotionCase{"body_front", 0, 9, false, 1, {0, 0, -1.5f}, -60},
                    MotionCase{"side_quarter", 0, 8, false, 1, {0.8f, 0, 0.5f}, 210},
                    MotionCase{"negative_set_takes_set_0", -3, 10, false, 1, {0, 0, 2.5f}, 120},
                    MotionCase{"set_past_the_end_takes_set_0", 99, 4, false, 1, {1, 0, 1}, 210},
                    MotionCase{"anchor_11_takes_the_centre", 0, 11, false, 1, {0, 0, 0}, 30},
                    MotionCase{"negative_anchor_takes_the_centre", 0, -1, false, 1, {0, 0, 0}, 30},
                    MotionCase{"set_without_symbols", 1, 0, false, 0, {0, 0, 0}, 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuCarModelsGpu, MissingSkeletonMotionAddsNothingButOthersGoOn) {
    MenuCarModels models(c->context.get());
    menu::CarFaceSettings settings;
    settings.model_sets = {"posed.mdl"};
    menu::CarMotion motion;
    menu::CarMotion::ModelMotion missing, idle;
    missing.name = "missing.mot";
    idle.name = "idle.mot";
    // The entry that loads stands between two that fail, so a failure that ended the loop would
    // lose its item.
    motion.model_motions = {missing, idle, missing};
    std::vector<std::unique_ptr<torv::render::GpuModel>> slots;
    std::vector<torv::render::DrawItem> items;
    models.add_model_motions(slots, settings, motion, project.get(), "Menu", {}, {}, {1, 1}, 1, 1, items);
    EXPECT_EQ(items.size(), 1u);
    // Each entry has its slot by position, including those whose motion failed to load.
    EXPECT_EQ(slots.size(), 3u);
    // A face without sets adds nothing at all.
    settings.model_sets.clear();
    items.clear();
    models.add_model_motions(slots, settings, motion, project.get(), "Menu", {}, {}, {1, 1}, 1, 1, items);
    EXPECT_TRUE(items.empty());
}

TEST_F(MenuCarModelsGpu, SkinnedSetPosedIntoTheFacesOwnInstance) {
    MenuCarModels models(c->context.get());
    FaceModelSet* set = models.model_set(project.get(), "Menu", "skinned.mdl");
    ASSERT_EQ(set->bones.size(), 2u);
    ASSERT_EQ(set->skinning, 0);
    ASSERT_FALSE(set->gpu_models.empty());
    ASSERT_GT(set->skin_table.size(), 0u);
    EXPECT_FALSE(set->models[0].meshes.empty()); // kept for posing

    menu::CarFaceSettings settings;
    settings.model_sets = {"skinned.mdl"};
    menu::CarMotion motion;
    menu::CarMotion::ModelMotion entry;
    entry.name = "idle.mot";
    // The same motion is entered twice on purpose: both entries pose the same set, so a posed copy
    // shared between them would be overwritten by the second.
    motion.model_motions = {entry, entry};
    std::vector<std::unique_ptr<torv::render::GpuModel>> slots;
    std::vector<torv::render::DrawItem> items;
    models.add_model_motions(slots, settings, motion, project.get(), "Menu", {}, {}, {1, 1}, 0.7f, 1, items);
    ASSERT_EQ(slots.size(), 2u);
    ASSERT_NE(slots[0], nullptr);
    ASSERT_NE(slots[1], nullptr);
    EXPECT_NE(slots[0], slots[1]); // one instance per model motion
    // The instance refers back to the model uploaded for the set, which both motions share.
    EXPECT_EQ(slots[0]->source, set->gpu_models[0].get());
    // Per motion: the symbol "body" as a rigid item, then the posed instance.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].gpu_model, slots[0].get());
    EXPECT_EQ(items[1].dest_alpha, 1);
    EXPECT_EQ(items[1].opacity, 0.7f);
    EXPECT_EQ(items[1].transform.m, Mat4{}.m);
    EXPECT_EQ(items[0].dest_alpha, 0);
    EXPECT_EQ(items[3].gpu_model, slots[1].get());
    // The next frame reuses the instances.
    const torv::render::GpuModel* first = slots[0].get();
    items.clear();
    // Only the frame number changes, from 1 to 2. The slots passed in are the ones filled before,
    // and an unchanged pointer shows that posing again does not allocate a new instance.
    models.add_model_motions(slots, settings, motion, project.get(), "Menu", {}, {}, {1, 1}, 0.7f, 2, items);
    EXPECT_EQ(slots[0].get(), first);
    EXPECT_EQ(items.size(), 4u);
}

} // namespace
} // namespace kelv
