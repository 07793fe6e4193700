// The process-wide paint resolver of the car model assembly: who is asked, with what, and a
// replacement while another thread's resolution runs.

#include "engine/car_visuals/car_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace torv {
namespace {

// Clears the resolver when a test ends, also when an ASSERT returns early, since the resolver is
// shared by the whole process. Declared first in a test, it is destroyed last, after the futures
// declared below it have waited for their threads.
struct ResolverReset {
    ~ResolverReset() { set_paint_resolver({}); }
};

// Puts all it was asked into one number, so a test can tell which resolver answered and with what:
// answering(100) asked for "car" and paint 3 gives 3 + 100 + 3 = 106.
PaintResolver answering(int offset) {
    return [offset](const std::string& car, int paint) -> std::optional<ResolvedPaint> {
        if (car == "none") return std::nullopt;
        ResolvedPaint r;
        r.paint = paint + offset + static_cast<int>(car.size());
        return r;
    };
}

TEST(PaintResolver, AskedOnlyWithOneAndANonEmptyName) {
    const ResolverReset reset;
    EXPECT_FALSE(resolve_paint("car", 3));
    set_paint_resolver(answering(100));
    ASSERT_TRUE(resolve_paint("car", 3));
    EXPECT_EQ(resolve_paint("car", 3)->paint, 106);
    // The resolver would answer 103 for an empty name, so the empty result shows that it wasn't
    // asked.
    EXPECT_FALSE(resolve_paint("", 3));
    EXPECT_FALSE(resolve_paint("none", 3));
    set_paint_resolver(answering(200));
    EXPECT_EQ(resolve_paint("ab", 1)->paint, 203);
    set_paint_resolver({});
    EXPECT_FALSE(resolve_paint("car", 3));
    {
        // An empty function must be stored as no resolver at all. The inner scope gives the mutex
        // back before ~ResolverReset sets the resolver again.
        const std::lock_guard lock(g_resolver_mutex);
        EXPECT_EQ(g_resolver, nullptr);
    }
}

TEST(PaintResolver, AReplacementNeverWaitsAndTheRunningCallKeepsItsResolver) {
    const ResolverReset reset;
    std::promise<void> entered, release;
    // A shared_future because the resolver captures it by value, and a plain future can't be
    // copied.
    std::shared_future<void> released = release.get_future().share();
    set_paint_resolver([&entered, released](const std::string&, int paint) -> std::optional<ResolvedPaint> {
        // A promise takes a value once, so a second call into this resolver would throw; the later
        // resolution has to reach the new one.
        entered.set_value();
        released.wait();
        ResolvedPaint r;
        r.paint = paint + 1;
        return r;
    });
    // With launch::async the call starts on its own thread; a deferred one would start only at
    // get(), and the wait for `entered` would not end.
    auto running = std::async(std::launch::async, [] { return resolve_paint("slow", 10); });
    entered.get_future().wait();
    // With the first call still inside its resolver: replace it and resolve with the new one.
    auto replace = std::async(std::launch::async, [] {
        set_paint_resolver(answering(1000));
        return resolve_paint("x", 0);
    });
    const auto status = replace.wait_for(std::chrono::seconds(10));
    // On a timeout the first call must be let go before the ASSERT returns, because the futures'
    // destructors wait for both tasks. The later set_value is reached only when this one was
    // skipped.
    if (status != std::future_status::ready) release.set_value();
    ASSERT_EQ(status, std::future_status::ready) << "the replacement waited";
    const auto fresh = replace.get();
    release.set_value();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->paint, 1001);
    const auto old = running.get();
    ASSERT_TRUE(old);
    // 10 + 1 from the first resolver, though the replacement was finished before this call
    // returned.
    EXPECT_EQ(old->paint, 11);
}

TEST(PaintResolver, ManyThreadsResolveWhileItIsReplaced) {
    const ResolverReset reset;
    set_paint_resolver(answering(0));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                const auto r = resolve_paint("car", i);
                if (r) {
                    // "car" adds 3 to an offset of 0 or 500. An empty result is fine too, as the
                    // loop below also clears the resolver.
                    EXPECT_TRUE(r->paint == i + 3 || r->paint == i + 503) << r->paint;
                }
            }
        });
    }
    // The offsets run 0, 500, cleared, 500, 0, cleared, and so on.
    for (int i = 0; i < 200; ++i) set_paint_resolver(i % 3 == 2 ? PaintResolver{} : answering(i % 2 == 0 ? 0 : 500));
    for (auto& t : threads) t.join();
}

TEST(CarLevelBuildOptions, NodeSelectionFollowsTheMeshesWanted) {
    struct Case {
        bool keep_all, wheels, menu_detail, node6;
        int node;
    };
    // Wheels or menu detail alone leave node 0 and only the two together give -1, while keep_all
    // or node6 gives -1 by itself.
    const Case cases[] = {
        {false, false, false, false, 0}, {true, false, false, false, -1}, {false, true, false, false, 0},
        {false, false, true, false, 0},  {false, true, true, false, -1},  {false, false, false, true, -1},
    };
    for (const Case& c : cases) {
        CarModelOptions o;
        o.keep_all_meshes = c.keep_all;
        o.wheels = c.wheels;
        o.menu_detail = c.menu_detail;
        o.with_node6 = c.node6;
        EXPECT_EQ(car_level_build_options(o, 0, nullptr, nullptr).node, c.node)
            << c.keep_all << c.wheels << c.menu_detail << c.node6;
    }
}

TEST(CarLevelBuildOptions, CarriesTheLevelPaintAndFixedSwitches) {
    CarModelOptions o;
    o.paint = 5;
    o.reflections = true;
    o.computed_paint = vxm1::ComputedPaint{0x123456, 2, {}};
    std::vector<vxm1::ClutSet> sets;
    vxm1::MorphDraws morphs;
    const vxm1::Options b = car_level_build_options(o, 2, &sets, &morphs);
    EXPECT_EQ(b.lod, 2);
    EXPECT_EQ(b.paint, 5);
    EXPECT_EQ(b.reflections, 1);
    // The build options point into `o`, so `o` must outlive them; after the reset below,
    // b.computed_paint may no longer be read.
    EXPECT_EQ(b.computed_paint, &*o.computed_paint);
    EXPECT_EQ(b.livery_pack, nullptr);
    EXPECT_EQ(b.car, &vxm1::kCarCallbackDefaults);
    EXPECT_EQ(b.clut_sets, &sets);
    EXPECT_EQ(b.morph_draws, &morphs);
    EXPECT_EQ(b.expand_branches, 1);
    EXPECT_EQ(b.textures, 1);
    EXPECT_EQ(b.alpha_test_cuts, 1);
    EXPECT_EQ(b.write_mask_mode, 1);
    EXPECT_EQ(b.base_level_only, 1);
    EXPECT_EQ(b.use_draw_colour, 1);
    EXPECT_EQ(b.opaque_alpha, 0);
    EXPECT_EQ(b.gs_state, 0);
    EXPECT_EQ(b.builder_switch2, 0);

    o.computed_paint.reset();
    o.reflections = false;
    o.builder_switch2 = true;
    const vxm1::Options plain = car_level_build_options(o, 0, nullptr, nullptr);
    EXPECT_EQ(plain.computed_paint, nullptr);
    EXPECT_EQ(plain.reflections, 0);
    EXPECT_EQ(plain.morph_draws, nullptr);
    EXPECT_EQ(plain.expand_branches, 0);
    EXPECT_EQ(plain.builder_switch2, 1);
}

// The level's build decodes its textures with the options' texture pack (none without one),
// so a car of this format changes more than its tyres.
TEST(CarLevelBuildOptions, HandTheTexturePackToTheBuild) {
    CarModelOptions o;
    EXPECT_EQ(car_level_build_options(o, 0, nullptr, nullptr).texture_pack, nullptr);
    auto pack = std::make_shared<texture_pack::Pack>();
    // Only the pack's address is compared, so the picture needn't exist.
    pack->add_file(1, "/nowhere/0000000000000001.png", "m");
    o.texture_pack = pack;
    for (int level : {0, 1, 2}) EXPECT_EQ(car_level_build_options(o, level, nullptr, nullptr).texture_pack, pack.get());
}

} // namespace
} // namespace torv
