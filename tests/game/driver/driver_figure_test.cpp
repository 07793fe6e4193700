// Driver sets and figures without a GPU: the driver set files by figure, the extension chain's
// ends and refusals, the parts from the symbols, the bone palette (its size, its cap and the
// products in a plain fused form), deferred uploads, and the items a posed figure adds.

#include "game/driver/driver_figure.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "game/driver/cockpit.h"
#include "game/mdls/model_set.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/format_error.h"
#include "tests/support/mdls_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace kelv::race {
namespace {

using Bytes = std::vector<std::uint8_t>;
using torv::render::DrawItem;
using torv::render::Mat4;

// Overwrites four bytes in place, low byte first; the tests use it to bend single header words of
// a built set.
void put32(Bytes& bytes, std::size_t at, std::uint32_t value) { torv::put_le32_at(bytes, at, value); }

// The plain product: entry (row, column) summed over k = 0 to 3 with fused multiply-adds.
Mat4 plain_product(const Mat4& a, const Mat4& b) {
    // Matrices are column-major, so entry (row, column) is element 4 * column + row. The order of
    // the four terms and the start from 0 matter: each fused step rounds once, and another order
    // can end in different last bits.
    Mat4 r;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            sum = std::fma(a.at(row, 0), b.at(0, column), sum);
            sum = std::fma(a.at(row, 1), b.at(1, column), sum);
            sum = std::fma(a.at(row, 2), b.at(2, column), sum);
            sum = std::fma(a.at(row, 3), b.at(3, column), sum);
            r[4 * column + row] = sum;
        }
    return r;
}

// Compares bit patterns, not values, so a difference in the last place or between 0 and -0 fails,
// as a tolerance would not.
void expect_same(const Mat4& a, const Mat4& b, const std::string& what) {
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i])) << what << " entry " << i;
}

// A box set of `models` nodes with these symbols, bones and the skeleton sizes.
Bytes driver_set(int models, const std::vector<std::pair<std::string, std::uint32_t>>& symbols,
                 const std::vector<test::BoneEntry>& bones = {}) {
    // With no bones given, no bone table is added at all, which is how a set without skinning data
    // is made. The skeleton sizes go in every time, because DriverModels refuses a set that lacks
    // them.
    Bytes set = test::box_model_set({-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, {200, 100, 50, 128}, models);
    set = test::with_symbols(std::move(set), symbols);
    if (!bones.empty()) set = test::with_bones(std::move(set), bones);
    return test::with_driver_sizes(std::move(set));
}

// Builds the expected skeleton straight from the sizes, without going through a set's extension
// chain, so it can stand against what driver_skeleton reads.
posture::Skeleton rest_skeleton() {
    posture::SkeletonSizes sizes;
    const auto bits = test::driver_skeleton_sizes();
    for (std::size_t i = 0; i < sizes.size(); ++i) sizes[i] = bits[i];
    return posture::build_skeleton(sizes);
}

// Equality of the stored console bits over every value of every bone, with no tolerance.
bool same_values(const posture::Skeleton& a, const posture::Skeleton& b) {
    for (std::size_t i = 0; i < posture::kSkeletonBones; ++i)
        for (std::size_t j = 0; j < posture::kBoneValues; ++j)
            if (a.values[i][j].bits != b.values[i][j].bits) return false;
    return true;
}

posture::Cockpit sample_cockpit() {
    test::CarParts parts;
    parts.info = test::cockpit_info_block(1, false, test::sample_cockpit());
    parts.body = test::box_model_set({-1, 0, -2}, {1, 1, 2});
    return posture::read_posture_cockpit(test::car_of(parts), false);
}

TEST(CharacterDriverFile, TableOfFiguresPicksAndTheSecondPosition) {
    struct Case {
        std::uint32_t figure;
        bool second;
        std::size_t pick;
        const char* file;
    };
    // Picks past 2 come round again: pick 3 gives figure 1 the file of pick 0, and pick 7 that of
    // pick 1, as their remainders by 3 do. Figure 2 keeps its file in the second position, while
    // figure 15 changes it.
    const Case cases[] = {
        {1, false, 0, "character/driver2.mdl"},   {1, false, 1, "character/driver.mdl"},
        {1, true, 2, "character/driver3.mdl"},    {1, false, 3, "character/driver2.mdl"},
        {1, false, 7, "character/driver.mdl"},    {2, false, 0, "character/driver4.mdl"},
        {2, true, 5, "character/driver4.mdl"},    {5, false, 0, "character/classic1.mdl"},
        {7, true, 1, "character/classic1.mdl"},   {6, false, 0, "character/classic2.mdl"},
        {10, false, 0, "character/driver_nike.mdl"}, {14, false, 2, "character/driver.mdl"},
        {15, false, 0, "character/driver_nike.mdl"}, {15, true, 0, "character/driver_mtr.mdl"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(character_driver_file(c.figure, c.second, c.pick), c.file) << c.figure << " " << c.pick;
    // Numbers in the gaps of the table, just past its end and at the top of the 32-bit range give
    // an empty name, not an error.
    for (std::uint32_t figure : {0u, 3u, 4u, 8u, 9u, 11u, 12u, 13u, 16u, 17u, 255u, 0xFFFFFFFFu})
        for (bool second : {false, true}) EXPECT_EQ(character_driver_file(figure, second, 0), "") << figure;
}

TEST(DriverExtensions, TheSkeletonComesFromItsRecordAfterOthers) {
    Bytes set = test::box_model_set({0, 0, 0}, {1, 1, 1});
    // The record with an unknown tag comes first, so the walk has to step over it by its length to
    // reach the other two.
    set = test::with_extensions(std::move(set), {{0x123456, {1, 2, 3}}, {kValuesExtension, {7, 9, 11}},
                                                 {kSkeletonExtension, test::driver_skeleton_sizes()}});
    EXPECT_TRUE(same_values(driver_skeleton(set), rest_skeleton()));
    const DriverModels models(nullptr, set, "d", nullptr);
    // The record carries three values, and only the first two are kept.
    EXPECT_EQ(models.extension_values(), (std::array<std::uint32_t, 2>{7, 9}));
    EXPECT_TRUE(same_values(models.skeleton(), rest_skeleton()));
    // Sizes past the 15th are ignored.
    auto longer = test::driver_skeleton_sizes();
    longer.push_back(0x7F800000u);
    Bytes more = test::with_extensions(test::box_model_set({0, 0, 0}, {1, 1, 1}), {{kSkeletonExtension, longer}});
    EXPECT_TRUE(same_values(driver_skeleton(more), rest_skeleton()));
}

TEST(DriverExtensions, KeptValuesDefaultWithoutTheirRecordOrWithAShortOne) {
    const Bytes plain = driver_set(1, {});
    EXPECT_EQ(DriverModels(nullptr, plain, "d", nullptr).extension_values(),
              (std::array<std::uint32_t, 2>{std::bit_cast<std::uint32_t>(0.5f), std::bit_cast<std::uint32_t>(0.25f)}));
    // The values record holds a single word. It is not taken in part: the first value stays at its
    // default of 0.5 and does not become 5.
    const Bytes short_values = test::with_extensions(
        test::box_model_set({0, 0, 0}, {1, 1, 1}),
        {{kValuesExtension, {5}}, {kSkeletonExtension, test::driver_skeleton_sizes()}});
    EXPECT_EQ(DriverModels(nullptr, short_values, "d", nullptr).extension_values()[0],
              std::bit_cast<std::uint32_t>(0.5f));
}

TEST(DriverExtensions, ChainsThatEndOrRefuse) {
    // Most broken chains end quietly and are reported only by this message, when no usable sizes
    // were found. The offsets that wrap round 2^32 are the exception.
    const std::string kNoSizes = "driver set without its skeleton's sizes";
    const Bytes box = test::box_model_set({0, 0, 0}, {1, 1, 1});
    const auto sizes = test::driver_skeleton_sizes();
    const auto chain = [&](const std::vector<test::ExtensionRecord>& records) {
        return test::with_extensions(box, records);
    };
    struct Case {
        const char* name;
        Bytes set;
        std::string error;
    };
    std::vector<Case> cases;
    cases.push_back({"no chain (offset 0)", box, kNoSizes});
    // A record of tag 0 (header below 256) or of length 0 ends the chain before the sizes.
    cases.push_back({"header below 256", chain({{0, {1, 2}}, {kSkeletonExtension, sizes}}), kNoSizes});
    // The third field replaces the length written in the record's header. A length of 0 stops the
    // walk, so the good sizes behind it are not reached.
    cases.push_back({"length 0", chain({{0x800002, {}, 0}, {kSkeletonExtension, sizes}}), kNoSizes});
    // Fewer than 15 sizes, and a record that claims more words than the data holds.
    cases.push_back({"14 sizes", chain({{kSkeletonExtension, {sizes.begin(), sizes.end() - 1}}}), kNoSizes});
    // The header claims 255 words where only the sizes follow.
    Bytes past = chain({{kSkeletonExtension, sizes, 255}});
    past.resize(past.size() - 4); // no terminator: the record is the last thing in the data
    // The word at byte 16 is set to the new size so that it agrees with the shortened data.
    put32(past, 16, static_cast<std::uint32_t>(past.size()));
    cases.push_back({"record past the data", past, kNoSizes});
    // A header that would not fit: the offset 2 bytes before the end.
    Bytes no_fit = box;
    // The word at byte 104 is the offset of the chain's first record. With two bytes left, a
    // four-byte header cannot be read there.
    put32(no_fit, 104, static_cast<std::uint32_t>(no_fit.size() - 2));
    cases.push_back({"header would not fit", no_fit, kNoSizes});
    Bytes at_end = box;
    put32(at_end, 104, static_cast<std::uint32_t>(at_end.size()));
    cases.push_back({"offset at the end", at_end, kNoSizes});
    // Offsets within 4 of 2^32 pass the 32-bit fit test and are refused by the reader.
    for (std::uint32_t near : {0xFFFFFFFCu, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        Bytes wrapped = box;
        put32(wrapped, 104, near);
        // Adding the header's 4 bytes to 0xFFFFFFFC gives 0 in 32 bits, which looks as if it fits,
        // so the failure comes from the read itself and carries the reader's message.
        cases.push_back({"offset near 2^32", wrapped, torv::kReadPastEnd});
    }
    Bytes far = box;
    // 0xFFFFFFF0 plus 4 is 0xFFFFFFF4, which does not wrap; the fit test turns it down and the
    // chain counts as ended.
    put32(far, 104, 0xFFFFFFF0u);
    cases.push_back({"far offset", far, kNoSizes});
    for (const Case& c : cases) {
        // The free function and the constructor must refuse each set with the same message, so
        // both are run on every case.
        EXPECT_EQ(test::error_of([&] { driver_skeleton(c.set); }), c.error) << c.name;
        EXPECT_EQ(test::error_of([&] { DriverModels(nullptr, c.set, "d", nullptr); }), c.error) << c.name;
    }
}

TEST(DriverParts, SymbolsByNameAndNode) {
    const Bytes set = driver_set(3, {{"SKINNING", 0},
                                     {"PELVIS", 1},
                                     {"head", 1},
                                     {"CRANIUM2", 2},
                                     {"PELVIS", 2},
                                     {"RHAND_BONE", 3}, // node 3: past the three nodes
                                     {"NECK_BONE", 2},
                                     {"skinning", 0},
                                     {"LCLAVICLE", 0}});
    const std::vector<DriverPart> parts = driver_parts(set);
    // Nine symbols leave six parts, in symbol order. The names "head" and "skinning" match
    // nothing, since case counts, and the symbol past the last node is dropped. One node may serve
    // several parts: node 2 appears three times. SKINNING has no bone, shown as -1.
    const std::vector<std::tuple<int, int, bool>> expected = {{0, -1, true}, {1, 0, false}, {2, 14, true},
                                                              {2, 0, false}, {2, 19, false}, {0, 15, false}};
    ASSERT_EQ(parts.size(), expected.size());
    for (std::size_t i = 0; i < parts.size(); ++i)
        EXPECT_EQ(std::make_tuple(parts[i].node, parts[i].bone, parts[i].skinned), expected[i]) << i;
    // Each skeleton bone's own node name must lead back to that bone's index, which ties the order
    // of kNodeNames to the order of the bones.
    for (std::size_t j = 0; j < posture::kSkeletonBones; ++j)
        EXPECT_EQ(driver_parts(driver_set(1, {{posture::kNodeNames[j], 0}}))[0].bone, static_cast<int>(j));
}

TEST(DriverNodeMatrix, AxesAndPositionAsColumns) {
    posture::Bone bone;
    // A quarter turn about z: x goes to y, y to -x.
    bone.rot = {0u, 0u, torv::ee::from_host(std::sqrt(0.5f)), torv::ee::from_host(std::sqrt(0.5f))};
    bone.pos = {torv::ee::from_host(1.5f), torv::ee::from_host(-2.0f), torv::ee::from_host(0.25f)};
    const Mat4 m = node_matrix(bone);
    const float expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1.5f, -2.0f, 0.25f, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6f) << i;
    // The rotation entries carry rounding and get a tolerance, but the bottom row and the
    // translation must come through exactly.
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
    EXPECT_EQ(m[12], 1.5f);
}

// Bone records: PELVIS at slot 3, RHAND_BONE at 7, an unknown name at 5.
constexpr std::array<float, 16> kShift{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, -0.125f, 1};
// A quarter turn about y with a shift. Such a matrix does not commute with a general bone matrix,
// so a product taken in the wrong order shows up.
constexpr std::array<float, 16> kTurn{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0.1f, 0.2f, 0.3f, 1};

Mat4 mat(const std::array<float, 16>& m) {
    Mat4 out;
    out.m = m;
    return out;
}

TEST(DriverPalette, SlotsOfMatchedBonesAndIdentityElsewhere) {
    const Bytes set = driver_set(1, {{"PELVIS", 0}},
                                 {{kShift, 3, "PELVIS"}, {kTurn, 7, "RHAND_BONE"}, {kTurn, 5, "ELBOW"}});
    const DriverModels models(nullptr, set, "d", nullptr);
    DriverFigure figure(models);
    figure.pose(posture::still_posture(sample_cockpit()));
    const auto& palette = figure.palette();
    // The palette reaches to the highest slot used, 7, and so has 8 entries. The slots between,
    // and the one whose bone name is unknown, hold the identity.
    ASSERT_EQ(palette.size(), 8u);
    for (std::size_t i : {0u, 1u, 2u, 4u, 5u, 6u}) expect_same(palette[i], Mat4{}, "slot " + std::to_string(i));
    const auto& sk = figure.skeleton().values;
    // The posed bone's matrix stands on the left and the record's matrix on the right, so a vertex
    // goes through the record first and then through the bone.
    expect_same(palette[3], plain_product(node_matrix(sk[posture::bone::pelvis]), mat(kShift)), "pelvis");
    expect_same(palette[7], plain_product(node_matrix(sk[posture::bone::right_hand]), mat(kTurn)), "right hand");
    // The solve moved the hand away from the rest pose.
    EXPECT_NE(sk[posture::bone::right_hand].pos.x.bits, models.skeleton().values[posture::bone::right_hand].pos.x.bits);
}

TEST(DriverPalette, HostileSlotsAreSkippedAndTheSizeCapped) {
    struct Case {
        std::vector<std::uint32_t> slots;
        std::size_t size;
    };
    // The expected size is the highest usable slot plus one: {0x7FFFFFFF, 2} leaves 2 and gives 3,
    // and {256, 4} leaves 4 and gives 5. A refused slot does not spoil the others in its set.
    const Case cases[] = {
        {{0x7FFFFFFFu, 2}, 3},  // a huge slot: skipped
        {{0x80000000u, 1}, 2},  // negative: skipped
        {{0xFFFFFFFFu}, 0},     // only a negative one: no entries, and nothing fails
        {{255, 0}, 256},        // the last slot a skin vertex can name
        {{256, 4}, 5},          // the first it cannot
    };
    for (const Case& c : cases) {
        std::vector<test::BoneEntry> bones;
        // Every record names the same bone with the same matrix, so the slot number is the only
        // thing that varies between cases.
        for (std::uint32_t slot : c.slots) bones.push_back({kShift, slot, "PELVIS"});
        const Bytes set = driver_set(1, {{"PELVIS", 0}}, bones);
        const DriverModels models(nullptr, set, "d", nullptr);
        DriverFigure figure(models);
        figure.pose(posture::still_posture(sample_cockpit()));
        ASSERT_EQ(figure.palette().size(), c.size) << c.slots[0];
        if (c.size == 256) {
            // Bone 0 is the pelvis. This shows that the last allowed slot is really written and
            // not just counted in the size.
            expect_same(figure.palette()[255],
                        plain_product(node_matrix(figure.skeleton().values[0]), mat(kShift)), "slot 255");
        }
    }
}

// A model without meshes needs no GPU device. A slot that is not null is enough for a figure to
// add the part's item.
std::unique_ptr<torv::render::GpuModel> stand_in() {
    return std::make_unique<torv::render::GpuModel>(std::vector<torv::render::MeshInfo>{});
}

// Moves every pending model into its slot as a records-only stand-in.
std::vector<torv::scene::Model> fill(DriverModels::Pending& pending) {
    std::vector<torv::scene::Model> out;
    // The slot pointers lead into the DriverModels object that filled the list, so that object has
    // to be alive, at the same place, when this runs.
    for (auto& [slot, model] : pending) {
        *slot = stand_in();
        out.push_back(std::move(model));
    }
    // Emptied because the models have been moved out and the slots are already filled.
    pending.clear();
    return out;
}

TEST(DriverModelsDeferred, OnePairPerPartWithAnIndexedMeshAndEmptySlotsStayUndrawn) {
    // Node 1 draws nothing (its program offset cleared).
    Bytes set = test::box_model_set({-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, {200, 100, 50, 128}, 3);
    const std::uint32_t table = torv::rd32(set, 56);
    // Byte 56 holds the node table's offset. Entries are 40 bytes long, so node 1 starts at table
    // + 40, and its program offset lies 24 bytes further in.
    put32(set, table + 40 + 24, 0);
    set = test::with_symbols(std::move(set), {{"PELVIS", 0}, {"LHAND_BONE", 1}, {"RHAND_BONE", 2}, {"SKINNING", 2}});
    set = test::with_bones(std::move(set), {{kShift, 0, "PELVIS"}});
    set = test::with_driver_sizes(std::move(set));

    DriverModels::Pending pending;
    const DriverModels models(nullptr, set, "d", &pending);
    ASSERT_EQ(models.parts().size(), 4u);
    // Four parts give three pairs: part 1 stands on the emptied node 1 and has nothing to upload.
    // Node 2 serves both the right hand and the body and is listed once for each, so pairs 0, 1
    // and 2 belong to parts 0, 2 and 3.
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].first, &models.gpu_models()[0]);
    EXPECT_EQ(pending[1].first, &models.gpu_models()[2]);
    EXPECT_EQ(pending[2].first, &models.gpu_models()[3]);
    // Building with a pending list only queues the work; the slots stay null until whoever holds
    // the list fills them.
    for (const auto& slot : models.gpu_models()) EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(pending[0].second.name, "d/driver");
    // The skinned part keeps its CPU model; the rigid ones do not.
    EXPECT_FALSE(models.models()[3].meshes.empty());
    EXPECT_TRUE(models.models()[0].meshes.empty());
    EXPECT_EQ(models.models()[3].meshes.size(), pending[2].second.meshes.size());

    // Before the uploads a figure adds nothing; after them its rigid parts (the body has no
    // skinned copy without a context).
    DriverFigure figure(models);
    std::vector<DrawItem> items;
    figure.add_items(items, Mat4{});
    EXPECT_TRUE(items.empty());
    fill(pending);
    figure.pose(posture::still_posture(sample_cockpit()));
    EXPECT_EQ(figure.posed()[3], nullptr);
    figure.add_items(items, Mat4{});
    // Two of the four parts are left: part 1 has no GPU model, and the skinned part 3 has no posed
    // copy.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].gpu_model, models.gpu_models()[0].get());
    EXPECT_EQ(items[1].gpu_model, models.gpu_models()[2].get());
}

TEST(DriverFigureItems, RigidPartsOnTheirBonesAndTheCraniumTimesItsRecord) {
    // The forearm has a bone record too, but its item must not use it; only the cranium part is
    // multiplied by its record. The two records hold different matrices, so a mix-up changes the
    // result.
    const Bytes set = driver_set(3, {{"LFOREARM_BONE", 0}, {"CRANIUM2", 1}, {"RFOOT_BONE", 2}},
                                 {{kTurn, 0, "CRANIUM"}, {kShift, 1, "LFOREARM_BONE"}});
    DriverModels::Pending pending;
    const DriverModels models(nullptr, set, "d", &pending);
    fill(pending);
    DriverFigure figure(models);
    const posture::Cockpit cockpit = sample_cockpit();
    figure.pose(posture::still_posture(cockpit));
    // A shift and a turn together, so that neither the place of the world matrix in the products
    // nor its order can be wrong unseen.
    const Mat4 world = torv::render::translate({3, 4, 5}) * torv::render::rotate_y(0.5f);
    std::vector<DrawItem> items;
    figure.add_items(items, world);
    ASSERT_EQ(items.size(), 3u);
    const auto& sk = figure.skeleton().values;
    expect_same(items[0].transform, plain_product(world, node_matrix(sk[posture::bone::left_forearm])), "forearm");
    // The bone and its record are multiplied first and the world matrix is applied to the result.
    // Grouping the three the other way is equal in exact arithmetic but may round differently, and
    // the comparison is by bits.
    expect_same(items[1].transform,
                plain_product(world, plain_product(node_matrix(sk[posture::bone::cranium]), mat(kTurn))), "cranium");
    expect_same(items[2].transform, plain_product(world, node_matrix(sk[posture::bone::right_foot])), "foot");
    // Each item keeps the default drawing state but for the model and the transform.
    DrawItem plain;
    plain.gpu_model = items[0].gpu_model;
    plain.transform = items[0].transform;
    // Comparing the bytes of the opacity would hold even for a NaN default, where == would fail.
    EXPECT_EQ(std::memcmp(&plain.opacity, &items[0].opacity, sizeof(float)), 0);
    EXPECT_EQ(items[0].lod, plain.lod);
    EXPECT_EQ(items[0].tint, plain.tint);
    EXPECT_EQ(items[0].lights, nullptr);
    EXPECT_EQ(items[0].color_scale, plain.color_scale);

    // A stored skeleton gives the items of the pose that made it, on another figure too.
    const posture::Skeleton stored = figure.skeleton();
    DriverFigure other(models);
    std::vector<DrawItem> rest_items;
    // These items are taken before a skeleton is set, so they show the figure's starting pose and
    // serve below as the contrast.
    other.add_items(rest_items, world);
    other.set_skeleton(stored);
    std::vector<DrawItem> again;
    other.add_items(again, world);
    ASSERT_EQ(again.size(), items.size());
    bool rest_differs = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        expect_same(again[i].transform, items[i].transform, "stored " + std::to_string(i));
        // At least one part must have moved from the starting pose. Otherwise the comparison above
        // it would pass even if set_skeleton did nothing.
        rest_differs |= std::memcmp(&rest_items[i].transform, &items[i].transform, sizeof(Mat4)) != 0;
    }
    EXPECT_TRUE(rest_differs);
}

TEST(DriverFigureItems, ASetWithoutBonesSkinsNothingAndDrawsItsRigidParts) {
    // The body part exists through its symbol, but with no bone records there is nothing to skin
    // it with. It is left out without an error, and the pelvis part still draws.
    const Bytes set = driver_set(2, {{"SKINNING", 0}, {"PELVIS", 1}});
    DriverModels::Pending pending;
    const DriverModels models(nullptr, set, "d", &pending);
    EXPECT_EQ(models.skin_table().size(), 0u);
    EXPECT_TRUE(models.bones().empty());
    fill(pending);
    DriverFigure figure(models);
    figure.pose(posture::still_posture(sample_cockpit()));
    EXPECT_TRUE(figure.palette().empty());
    for (const auto& copy : figure.posed()) EXPECT_EQ(copy, nullptr);
    std::vector<DrawItem> items;
    figure.add_items(items, Mat4{});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].gpu_model, models.gpu_models()[1].get());
    expect_same(items[0].transform, node_matrix(figure.skeleton().values[0]), "pelvis");
}

TEST(DriverModelsBadInput, EveryCutOfASetFailsCleanlyOrBuilds) {
    const Bytes set = driver_set(2, {{"SKINNING", 0}, {"PELVIS", 1}}, {{kShift, 0, "PELVIS"}});
    // Tries every length from 0 to one byte short of the whole, so a cut falls inside each header,
    // table and record in turn.
    for (std::size_t cut = 0; cut < set.size(); ++cut) {
        const Bytes part(set.begin(), set.begin() + static_cast<std::ptrdiff_t>(cut));
        try {
            DriverModels::Pending pending;
            const DriverModels models(nullptr, part, "d", &pending);
            // Filling the slots lets a shortened set that still builds go on through posing and
            // adding items, where a bad offset or count could also come to light.
            fill(pending);
            DriverFigure figure(models);
            figure.pose(posture::still_posture(sample_cockpit()));
            std::vector<DrawItem> items;
            figure.add_items(items, Mat4{});
        } catch (const torv::FormatError& e) {
            EXPECT_NE(std::string(e.what()), "") << cut;
        }
    }
}

} // namespace
} // namespace kelv::race
