// Menu cars on Mesa's software Vulkan: loads on the workers keyed by code and colour, the
// refusals, the upload sliced by the 3 ms budget on an injected clock, a worker that cannot
// start, the faces dropped at the frame's end and the ready cars beyond the cache's size.

#include "engine/base/error.h"
#include "engine/base/png.h"
#include "engine/gs/texture_pack.h"
#include "game/db/spec_db.h"
#include "game/menu/layout.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_pages/menu_cars.h"
#include "game/menu_widgets/widgets.h"
#include "game/mod_cars/mod_cars.h"
#include "game/script/vm.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/car_model_files.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vxm1_model_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <system_error>

namespace kelv {
namespace {

using test::ContextOnWindow;
using test::DbBytes;
using test::FileTree;

constexpr const char* kFolder = "specdb/DB/";

// A real car file: a box body and four box wheels.
std::vector<std::uint8_t> car4_model() { return test::box_car(); }

// Bytes that begin "CAR4" and are no car file, for the refusals before any load.
std::vector<std::uint8_t> car4_stand_in(std::size_t size) {
    // The size must be at least 4, because the mark is copied over the first four bytes without a
    // check. The filler is not zero, so the bytes do not pass for an empty header.
    std::vector<std::uint8_t> bytes(size, 0x11);
    std::memcpy(bytes.data(), "CAR4", 4);
    return bytes;
}

// Gives each test a real GPU context, a small car database and a set of files in memory. The
// callbacks from services() capture the fixture, so each test makes its MenuCars as a local
// object, which is gone before the members below are destroyed.
class MenuCarsGpu : public testing::Test {
protected:
    void SetUp() override {
        c = std::make_unique<ContextOnWindow>(torv::render::GpuOptions{}, 64, 64);
        // A fatal failure here keeps the test body from running, so the tests may use the context
        // without checking it.
        ASSERT_TRUE(c->context);
    }

    // Cars "C0" .. "C<n-1>" with showroom models "m<k>" and two paints each.
    void open_db(int n) {
        std::vector<test::SampleCar> list;
        for (int k = 0; k < n; ++k) {
            const auto id = static_cast<std::uint32_t>(k + 1);
            // For k = 0 this gives code "C0", id 1 and the label "m0_01", while the file is stored
            // as "car/menu/m0". The showroom path therefore drops the label's "_01" ending, and
            // the two names have to stay in step.
            list.push_back({"C" + std::to_string(k), id, "Car", "m" + std::to_string(k) + "_01", 100 + id, 2});
            files["car/menu/m" + std::to_string(k)] = car4_model();
        }
        test::add_car_tables(tree, kFolder, list);
        // Built last, because the tables have to be in the tree before the database reads them.
        db = std::make_unique<db::SpecDb>(tree.reader(), tree.lister(), "american", db::standard_mod_builders());
    }

    MenuCars::Services services() {
        MenuCars::Services s;
        s.gpu = c->context.get();
        // Looks the database up at each call, so it gives null in a test that never calls
        // open_db().
        s.db = [this] { return db.get(); };
        s.read = [this](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            reads.push_back(path);
            const auto found = files.find(path);
            if (found == files.end()) return std::nullopt;
            // Returns a copy, so the bytes a load works on do not depend on the files map.
            return found->second;
        };
        return s;
    }

    // Polls until the car is ready, waiting on its job between polls (only the test waits).
    MenuCars::Car* ready(MenuCars& cars, const std::string& code, int colour) {
        // One poll may not be enough even after the job is done, since the upload is spread over
        // calls. The limit of 100 turns a car that never becomes ready into a null result instead
        // of an endless loop. A refused or failed car ends the wait at once.
        for (int k = 0; k < 100; ++k) {
            if (MenuCars::Car* car = cars.car(code, colour)) return car;
            MenuCars::Car* record = cars.record(code + "#" + std::to_string(colour));
            if (!record || record->failed) return nullptr;
            if (record->job.valid()) record->job.wait();
        }
        return nullptr;
    }

    std::unique_ptr<ContextOnWindow> c;
    // The database reads through the tree, so the tree is declared first and destroyed after it.
    FileTree tree;
    std::unique_ptr<db::SpecDb> db;
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::vector<std::string> reads;
};

// Each pair of code and colour gets a record and a load of its own, even for colours outside the
// two paints, such as 3 and -1. The first call for a pair only starts the load, so it gives null.
TEST_F(MenuCarsGpu, KeyedByCodeAndColour) {
    open_db(2);
    MenuCars cars(services());
    EXPECT_EQ(cars.car("C1", 3), nullptr);
    EXPECT_NE(cars.record("C1#3"), nullptr);
    EXPECT_EQ(cars.car("C0", 0), nullptr);
    EXPECT_EQ(cars.car("C0", 1), nullptr);
    EXPECT_EQ(cars.car("C0", -1), nullptr);
    EXPECT_NE(cars.record("C0#-1"), nullptr);
    EXPECT_EQ(cars.loads_started(), 4u);
    EXPECT_EQ(cars.car_count(), 4u);

    MenuCars::Car* zero = ready(cars, "C0", 0);
    MenuCars::Car* one = ready(cars, "C0", 1);
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_NE(zero, one);
    EXPECT_EQ(zero->visual->paint(), 0);
    EXPECT_EQ(one->visual->paint(), 1);
    EXPECT_EQ(zero->visual->uploaded(), zero->visual->parts());
    // The paint file is asked for beside the model.
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "car/menu/m0.pat"), 3);
    // Ready cars are answered without another load.
    EXPECT_EQ(cars.car("C0", 0), zero);
    EXPECT_EQ(cars.loads_started(), 4u);
}

// The code is looked up in the database before any file is touched, so nothing is read. The
// refusal is remembered, which is why three calls, as a page would make frame after frame, leave
// one log line.
TEST_F(MenuCarsGpu, UnknownCodeIsLoggedOnce) {
    open_db(1);
    MenuCars cars(services());
    test::LogCapture log;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(cars.car("C9", 0), nullptr);
    EXPECT_EQ(log.count("Menu car C9: no such car in the database"), 1u);
    EXPECT_EQ(log.texts().size(), 1u);
    EXPECT_TRUE(reads.empty());
}

struct ModelCase {
    const char* name;
    // An empty list means that the file is missing, not that it is an empty file.
    std::vector<std::uint8_t> bytes;
    bool loads;
};

class MenuCarsModel : public MenuCarsGpu, public testing::WithParamInterface<ModelCase> {};

TEST_P(MenuCarsModel, OnlyFourthGameModelsOfAtLeast64BytesLoad) {
    open_db(1);
    if (GetParam().bytes.empty())
        files.erase("car/menu/m0");
    else
        files["car/menu/m0"] = GetParam().bytes;
    MenuCars cars(services());
    test::LogCapture log;
    // Null in every case, either because the load has only just begun or because the model was
    // refused. The number of loads started tells the two apart: a refused model never reaches a
    // worker.
    EXPECT_EQ(cars.car("C0", 0), nullptr);
    EXPECT_EQ(cars.loads_started(), GetParam().loads ? 1u : 0u);
    EXPECT_EQ(log.count("Menu car C0: no showroom model car/menu/m0"), GetParam().loads ? 0u : 1u);
    EXPECT_EQ(ready(cars, "C0", 0) != nullptr, GetParam().loads);
}

INSTANTIATE_TEST_SUITE_P(Models, MenuCarsModel,
                         testing::Values(ModelCase{"car4_car_file", car4_model(), true},
                                         ModelCase{"car4_63_bytes", car4_stand_in(63), false},
                                         ModelCase{"other_magic", [] {
                                                       auto b = car4_stand_in(200);
                                                       // Turns the mark into "CAR3" at a size well above
                                                       // the limit, so only the mark can refuse it.
                                                       b[3] = '3';
                                                       return b;
                                                   }(), false},
                                         ModelCase{"missing", {}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A car model file of the earlier game (one body triangle and a rim triangle), its info block
// marked "VXCI" or "CIF0".
std::vector<std::uint8_t> earlier_model(const char* mark) {
    const test::StripMesh body{{{-0.9f, 0.2f, -2.0f}, {0.9f, 0.2f, -2.0f}, {0.9f, 1.2f, 2.0f}}, {}};
    const test::StripMesh rim{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}};
    test::CarModelLayout layout;
    std::vector<std::uint8_t> file =
        test::car_model_file(test::vxci_block({}), test::node_model({{body}}), test::vxtr_block(0, 0, 8.0f),
                             test::vxtw_file(test::strip_model({rim})), true, &layout);
    // The builder reports in layout where it put the info block, and only the four letters there
    // are replaced. The three files thus differ in nothing but the mark, and the mark alone
    // decides whether they load.
    std::memcpy(file.data() + layout.info, mark, 4);
    return file;
}

TEST_F(MenuCarsGpu, EarlierGameCarModelFilesLoadAsShowroomCars) {
    open_db(3);
    files["car/menu/m0"] = earlier_model("VXCI");
    files["car/menu/m1"] = earlier_model("CIF0");
    // A near miss of "CIF0". It is refused before a worker is used, which is why only two loads
    // are counted at the end.
    files["car/menu/m2"] = earlier_model("CIF1");
    MenuCars cars(services());
    test::LogCapture log;
    for (const char* code : {"C0", "C1"}) {
        MenuCars::Car* car = ready(cars, code, 0);
        ASSERT_NE(car, nullptr) << code;
        ASSERT_NE(car->visual, nullptr) << code;
        EXPECT_TRUE(car->visual->vx3) << code;
        EXPECT_EQ(car->visual->uploaded(), car->visual->parts()) << code;
        ASSERT_NE(car->visual->bodies[0], nullptr) << code;
    }
    EXPECT_EQ(cars.car("C2", 0), nullptr);
    EXPECT_EQ(log.count("Menu car C2: no showroom model car/menu/m2"), 1u);
    EXPECT_EQ(cars.loads_started(), 2u);
}

// A showroom car of the earlier game whose body draws a 4 x 4 texture: with the texture pack the
// menus are handed, its body draws the pack's 8 x 8 picture; without one (texture packs off),
// the disc's.
TEST_F(MenuCarsGpu, AShowroomCarTakesTheTexturePackItIsHanded) {
    test::SetPicture grey;
    grey.texels.assign(16, 0x80606060u);
    const std::vector<std::uint8_t> set = test::ct32_set({grey});
    const test::StripMesh body{{{-0.9f, 0.2f, -2.0f}, {0.9f, 0.2f, -2.0f}, {0.9f, 1.2f, 2.0f}}, {}};
    const test::StripMesh rim{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}};
    // The pack is given a path and not the picture itself, so the directory has to last until both
    // rounds have loaded their car.
    const test::TempDir dir;
    const std::string path = (dir / "picture.png").string();
    const std::vector<std::uint8_t> png = torv::encode_png(8, 8, std::vector<std::uint32_t>(64, 0xffff0000u));
    test::write_file(path, std::string(png.begin(), png.end()));
    auto pack = std::make_shared<torv::texture_pack::Pack>();
    // The key is worked out from the same set of bytes that goes into the car's body below. With
    // any other bytes the pack would hold a picture that the body never asks for.
    pack->add_file(torv::texture_pack::keys_of_set(set, 0).at(0), path, "pics");
    open_db(1);
    files["car/menu/m0"] = test::car_model_file(test::vxci_block({}), test::node_model({{body}}, set),
                                                test::vxtr_block(0, 0, 8.0f), test::vxtw_file(test::strip_model({rim})));
    for (bool on : {true, false}) {
        MenuCars::Services s = services();
        s.texture_pack = [&] { return on ? std::shared_ptr<const torv::texture_pack::Pack>(pack) : nullptr; };
        // A new object for each round: a car that is ready is answered without another load, so a
        // shared one would keep showing the first round's texture.
        MenuCars cars(std::move(s));
        MenuCars::Car* car = ready(cars, "C0", 0);
        ASSERT_NE(car, nullptr) << on;
        ASSERT_NE(car->visual->bodies[0], nullptr) << on;
        std::vector<std::uint32_t> widths;
        for (const auto& slot : car->visual->bodies[0]->textures) widths.push_back(slot.width);
        // Comparing the whole list also checks that the body has exactly one texture. Its width
        // tells the source: 8 from the pack, 4 from the disc.
        EXPECT_EQ(widths, std::vector<std::uint32_t>{on ? 8u : 4u}) << on;
    }
}

TEST_F(MenuCarsGpu, UploadIsSlicedByTheBudget) {
    open_db(1);
    // Every read of the clock moves it on by 1 ms.
    std::uint64_t clock = 0;
    MenuCars::Services s = services();
    // Time depends only on how often the clock is read, so the slices and the logged times come
    // out the same on any machine. The price is that one reading more or less in the code under
    // test changes the expected numbers.
    s.ticks = [&clock] {
        const std::uint64_t now = clock;
        clock += 1'000'000;
        return now;
    };
    MenuCars cars(s);
    test::LogCapture log;
    EXPECT_EQ(cars.car("C0", 0), nullptr);
    EXPECT_EQ(log.count("Menu car C0 asked for (1.0 ms on the drawing thread)"), 1u);
    MenuCars::Car* record = cars.record("C0#0");
    ASSERT_NE(record, nullptr);
    // Without this wait the next calls might find the job still running and upload nothing, and
    // the counts below would depend on the worker's speed.
    record->job.wait();
    // Ten models (both body bands, each wheel still and turning): two fit each 3 ms, the
    // last two in the fifth call.
    for (std::size_t call = 1; call < 5; ++call) {
        EXPECT_EQ(cars.car("C0", 0), nullptr);
        // While the upload is unfinished the half-filled car sits in pending and the caller still
        // gets null, so it cannot be drawn with parts missing. The counts after the four calls are
        // 2, 4, 6 and 8.
        ASSERT_NE(record->pending, nullptr);
        EXPECT_EQ(record->pending->parts(), 10u);
        EXPECT_EQ(record->pending->uploaded(), 2 * call);
    }
    EXPECT_EQ(cars.car("C0", 0), record);
    // The finished car has moved from pending to visual. The record stays the same object, so the
    // pointer taken before the upload is still good.
    EXPECT_EQ(record->pending, nullptr);
    EXPECT_EQ(record->visual->uploaded(), 10u);
    EXPECT_TRUE(record->visual->pending.empty());
    // Measured from the first request, so it takes in the readings of all six calls, not only
    // those of the last.
    EXPECT_EQ(log.count("Menu car C0 ready 21.0 ms after it was asked for"), 1u);
}

TEST_F(MenuCarsGpu, AWorkerThatCannotStartFailsTheCar) {
    open_db(1);
    MenuCars::Services s = services();
    s.start_thread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
    };
    MenuCars cars(s);
    test::LogCapture log;
    EXPECT_EQ(cars.car("C0", 0), nullptr);
    // The failure is kept in the record, so this call neither tries another thread nor logs a
    // second line.
    EXPECT_EQ(cars.car("C0", 0), nullptr);
    EXPECT_TRUE(cars.record("C0#0")->failed);
    // The text after the car's code is the exception's what(), which joins the message given above
    // with the system's own words for the error code.
    EXPECT_EQ(log.count("Menu car C0: no thread: Resource temporarily unavailable"), 1u);
}

// The faces are told apart by widget and not by content, since both are built from the same
// layout. A face stays only if it was marked between begin_frame() and end_frame() of the same
// frame: both in frame 1, one in frame 2, none in frame 3. No car is asked for, so no database is
// needed.
TEST_F(MenuCarsGpu, EndFrameDropsFacesNotDrawn) {
    script::Vm vm;
    kelv::menu::install_menu_libraries();
    auto a = menu::LiveWidget::build(menu::parse_layout("CarFace { }"), vm.root, nullptr);
    auto b = menu::LiveWidget::build(menu::parse_layout("CarFace { }"), vm.root, nullptr);
    MenuCars cars(services());
    cars.begin_frame(1);
    cars.mark_drawn(*a);
    cars.mark_drawn(*b);
    cars.end_frame();
    EXPECT_EQ(cars.face_count(), 2u);
    cars.begin_frame(2);
    cars.mark_drawn(*a);
    cars.end_frame();
    EXPECT_EQ(cars.face_count(), 1u);
    cars.begin_frame(3);
    cars.end_frame();
    EXPECT_EQ(cars.face_count(), 0u);
}

TEST_F(MenuCarsGpu, ReadyCarsBeyond32DropTheLeastRecentlyUsed) {
    const int n = static_cast<int>(MenuCars::kMaxReadyCars) + 1;
    open_db(n);
    MenuCars cars(services());
    for (int k = 0; k < n; ++k) {
        // Each car gets a frame of its own, which gives it a different time of last use. In a
        // single frame there would be no oldest one to drop.
        cars.begin_frame(static_cast<std::uint64_t>(k + 1));
        ASSERT_NE(ready(cars, "C" + std::to_string(k), 0), nullptr) << k;
        cars.end_frame();
    }
    // C0 was used longest ago and went when the 33rd car was ready.
    EXPECT_EQ(cars.record("C0#0"), nullptr);
    EXPECT_NE(cars.record("C1#0"), nullptr);
    EXPECT_EQ(cars.car_count(), MenuCars::kMaxReadyCars);
    // Asked again, it loads again.
    cars.begin_frame(100);
    EXPECT_NE(ready(cars, "C0", 0), nullptr);
    cars.end_frame();
    EXPECT_EQ(cars.loads_started(), static_cast<std::size_t>(n) + 1);
    // Loading C0 again pushes out C1, now the one unused for longest. Looking it up with record()
    // above did not count as a use.
    EXPECT_EQ(cars.record("C1#0"), nullptr);
}

// All 34 cars are asked for in frame 1, so none may go although the limit is 32. The limit gives
// way here, because dropping one would take away a car the frame has just been given.
TEST_F(MenuCarsGpu, CarsUsedThisFrameAreKeptBeyondTheLimit) {
    const int n = static_cast<int>(MenuCars::kMaxReadyCars) + 2;
    open_db(n);
    MenuCars cars(services());
    cars.begin_frame(1);
    for (int k = 0; k < n; ++k) ASSERT_NE(ready(cars, "C" + std::to_string(k), 0), nullptr) << k;
    cars.end_frame();
    EXPECT_EQ(cars.car_count(), static_cast<std::size_t>(n));
}

// No call waits for a job, so the object goes away with loads still outstanding. All 40 count as
// started, since the limit on ready cars does not hold back loads.
TEST_F(MenuCarsGpu, DestroyedWithLoadsQueuedAndRunning) {
    open_db(40);
    {
        MenuCars cars(services());
        for (int k = 0; k < 40; ++k) cars.car("C" + std::to_string(k), 0);
        EXPECT_EQ(cars.loads_started(), 40u);
    }
    // Getting this far is the result: a destructor that hangs or crashes would never reach it.
    SUCCEED();
}

} // namespace
} // namespace kelv
