/*
 * Checks how an exact race is prepared from a disc: program bytes are decoded and cached, records
 * and online races pick their program data, and a car label or online car becomes equipment. The
 * program-data tests go through a process-wide decoder and cache, so their fixture empties both
 * after each test, and the fake disc lets a test swap the bytes under a live Vfs. The car tests
 * build a small in-memory database and follow a source from label to base car, equipment,
 * fingerprint and grid figure. Shared results are compared by pointer, so equality there means the
 * cached object itself came back, not an equal copy.
 */
#include "engine/third_game_race/exact_setup.h"

#include "engine/sim/exact/vx3_tables.h"
#include "engine/vfs/vfs.h"
#include "engine/base/fnv1a.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_exact/car_params.h"
#include "engine/third_game_exact/stock_settings.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_course_file.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace torv::race {
namespace {

using kelv::test::LogCapture;
using kelv::test::MemoryVolume;
using sim::Program;
using sim::exact::ProgramData;

constexpr const char* kUnsupported = "Race: Pistaro 3 physics (this disc's own physics isn't supported yet)";

// Program bytes no earlier test (or repeat) has cached: the text and a serial.
std::string fresh(const std::string& text) {
    static std::atomic<int> serial{0};
    // The serial goes at the end because the fake decoders choose their behaviour by how the text
    // starts. The first call with "fail x" gives "fail x #1", which still decodes as a failure.
    return text + " #" + std::to_string(++serial);
}

// A disc whose program file holds whatever the test puts in `program`.
struct Disc {
    MemoryVolume memory{{{"readme.txt", "x"}}};
    // Shared with the volume's program source, so assigning to *program changes what the next read
    // returns without building a new disc.
    std::shared_ptr<std::string> program = std::make_shared<std::string>();
    // Declared after the volume so that it is destroyed first: it was given only a raw pointer to
    // that volume.
    std::unique_ptr<Vfs> vfs;

    explicit Disc(std::string bytes) {
        *program = std::move(bytes);
        // The lambda holds its own reference to the string and copies the bytes out at each call,
        // so a read sees the content of that moment.
        memory.volume->set_program_source([p = program] { return std::vector<std::uint8_t>(p->begin(), p->end()); });
        vfs = std::make_unique<Vfs>(memory.volume.get());
    }
};

// Decodes "fail…" by throwing, "unsupported…" to an unknown core, anything else to a known
// NTSC-U set; counts the decodes.
struct CountingDecoder {
    // Shared because the decoder given out keeps its own copy. The counter is a local of the test
    // body and dies before the fixture's destructor takes the installed decoder out.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    ProgramDecoder decoder() const {
        return [calls = calls](std::span<const std::uint8_t> bytes) {
            // Counted before the throw, so a decode that fails adds to the total as well.
            ++*calls;
            const std::string text(bytes.begin(), bytes.end());
            // The message carries the whole text with its serial, which lets a test tell this
            // failure from one cached for other bytes.
            if (text.rfind("fail", 0) == 0) throw std::runtime_error("bad image " + text);
            ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
            // rfind with position 0 matches only at the start, so this is a "starts with" test. An
            // unknown core still yields a data object; only its flag differs.
            pd.known = text.rfind("unsupported", 0) != 0;
            return pd;
        };
    }
};

// Puts the process-wide cache and decoder back after each test, so a result or a fake decoder
// cannot leak into the next one.
class ProgramDataTest : public testing::Test {
protected:
    ~ProgramDataTest() override {
        // Called before the decoder is replaced: it waits for a decode still running, so nothing
        // prepared by the test works on past this point.
        forget_program_data();
        set_program_decoder({});
    }
};

TEST_F(ProgramDataTest, MissingProgramGivesNullAndLeavesTheCache) {
    CountingDecoder counter;
    set_program_decoder(counter.decoder());
    Disc good(fresh("missing-test good"));
    ProgramDataPtr first = exact_program_data(*good.vfs, nullptr);
    ASSERT_TRUE(first);

    // A program of zero bytes counts as unreadable and never reaches the decoder, which is why the
    // decode count below stays at 1.
    Disc empty("");
    // A preset text shows that the failure overwrites the caller's string rather than appending to
    // it or leaving it alone.
    std::string error = "untouched";
    EXPECT_FALSE(exact_program_data(*empty.vfs, &error));
    EXPECT_EQ(error, "the disc's program (CORE.VX3) cannot be read");
    // A Vfs without a volume gives null too, and a failing call accepts a null error pointer.
    Vfs no_disc(nullptr);
    EXPECT_FALSE(exact_program_data(no_disc, nullptr));

    // The cache still holds the good disc's data: no second decode.
    EXPECT_EQ(exact_program_data(*good.vfs, nullptr), first);
    EXPECT_EQ(counter.calls->load(), 1);
}

// One disc walks through four contents under the same Vfs. The decode count goes 1, 2, 3, which
// shows that the bytes decide a cache hit, not the disc object.
TEST_F(ProgramDataTest, DecodesOncePerBytesAndCachesFailures) {
    CountingDecoder counter;
    set_program_decoder(counter.decoder());
    LogCapture log;
    Disc disc(fresh("cache-test one"));

    ProgramDataPtr a = exact_program_data(*disc.vfs, nullptr);
    ProgramDataPtr b = exact_program_data(*disc.vfs, nullptr);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(counter.calls->load(), 1);
    EXPECT_EQ(log.count("Race: Pistaro 3 physics"), 1u);

    *disc.program = fresh("cache-test two");
    ProgramDataPtr c = exact_program_data(*disc.vfs, nullptr);
    ASSERT_TRUE(c);
    EXPECT_NE(c, a);
    EXPECT_EQ(counter.calls->load(), 2);

    *disc.program = fresh("fail cache-test");
    // Built after the assignment above, since only then is the serial in the text known.
    const std::string expected = "bad image " + *disc.program;
    std::string error;
    EXPECT_FALSE(exact_program_data(*disc.vfs, &error));
    EXPECT_EQ(error, expected);
    // Emptied so that the second failing call has to write the message again from the cached
    // failure.
    error.clear();
    EXPECT_FALSE(exact_program_data(*disc.vfs, &error));
    EXPECT_EQ(error, expected);
    EXPECT_FALSE(exact_program_data(*disc.vfs, nullptr));
    // The three decodes are "one", "two" and the first failing request; the two repeated failing
    // requests were answered from the cache.
    EXPECT_EQ(counter.calls->load(), 3);
    // Three requests failed but the reason is logged once, at the decode and not at each cached
    // answer.
    EXPECT_EQ(log.count("Race: exact physics unavailable: " + expected), 1u);

    *disc.program = fresh("unsupported cache-test");
    // An unsupported core is not a failure: the data comes back non-null, and race_physics is what
    // tells the caller that it cannot drive a race.
    ProgramDataPtr d = exact_program_data(*disc.vfs, nullptr);
    ASSERT_TRUE(d);
    EXPECT_FALSE(race_physics(*d));
    EXPECT_TRUE(race_physics(*c));
    EXPECT_EQ(log.count(kUnsupported), 1u);
}

// No fake decoder is set here, so the bytes go through the regular decoding. The test does not fix
// the wording, only that the caller and the log get the same non-empty message.
TEST_F(ProgramDataTest, BytesThatAreNoProgramImageFailWithTheDecodersMessage) {
    LogCapture log;
    Disc disc(fresh("no image at all"));
    std::string error;
    EXPECT_FALSE(exact_program_data(*disc.vfs, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(log.count("Race: exact physics unavailable: " + error), 1u);
}

// Holds disc A's decode on a latch to show that a request for B neither waits for it nor takes its
// result, while a request for A joins the decode already running.
TEST_F(ProgramDataTest, PreparedDecodeIsAwaitedOnlyForItsOwnDisc) {
    auto release = std::make_shared<std::promise<void>>();
    // A shared_future can be copied into the decoder. If an assertion ends the test early,
    // destroying the promise also makes it ready, so the held decode wakes up and the fixture's
    // wait can finish.
    std::shared_future<void> latch = release->get_future().share();
    CountingDecoder counter;
    const ProgramDecoder counting = counter.decoder();
    set_program_decoder([latch, counting](std::span<const std::uint8_t> bytes) {
        // The wait comes before the count, so a held decode is not counted yet. That is why the
        // total is 1 after B alone.
        if (std::string(bytes.begin(), bytes.end()).rfind("latch A", 0) == 0) latch.wait();
        return counting(bytes);
    });
    Disc a(fresh("latch A"));
    Disc b(fresh("latch B"));
    prepare_program_data(*a.vfs);

    // B decodes at once while A's decode is held.
    ProgramDataPtr on_b = exact_program_data(*b.vfs, nullptr);
    ASSERT_TRUE(on_b);
    EXPECT_EQ(counter.calls->load(), 1);

    // launch::async forces a thread of its own. A deferred task would run only inside get(), and
    // wait_for would then report deferred instead of timeout.
    std::future<ProgramDataPtr> on_a = std::async(std::launch::async, [&] { return exact_program_data(*a.vfs, nullptr); });
    EXPECT_EQ(on_a.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // The waiting request holds no lock: B still answers.
    EXPECT_EQ(exact_program_data(*b.vfs, nullptr), on_b);
    release->set_value();
    ProgramDataPtr got = on_a.get();
    ASSERT_TRUE(got);
    EXPECT_NE(got, on_b);
    // One decode for B and one for A: the blocked request took the prepared result and did not
    // start a second decode of A.
    EXPECT_EQ(counter.calls->load(), 2);
    // The prepared result keeps answering without a further decode.
    EXPECT_EQ(exact_program_data(*a.vfs, nullptr), got);
    EXPECT_EQ(counter.calls->load(), 2);
}

TEST_F(ProgramDataTest, PreparedFailureAndStoredExceptionReachTheCaller) {
    // The return type is spelled out because each path throws; without it the lambda would be
    // deduced to return void and would not fit the decoder.
    set_program_decoder([](std::span<const std::uint8_t> bytes) -> ProgramData {
        if (std::string(bytes.begin(), bytes.end()) == "throws other") throw 7;
        throw std::runtime_error("prepared failure");
    });
    Disc disc("prepared fails");
    prepare_program_data(*disc.vfs);
    std::string error;
    EXPECT_FALSE(exact_program_data(*disc.vfs, &error));
    EXPECT_EQ(error, "prepared failure");

    *disc.program = "throws other";
    prepare_program_data(*disc.vfs);
    // A std::exception becomes null plus its message, but anything else thrown in the prepared
    // decode is rethrown to whoever asks for the result, here as the int 7.
    EXPECT_THROW(exact_program_data(*disc.vfs, nullptr), int);
}

TEST_F(ProgramDataTest, ForgetWaitsForTheDecode) {
    std::atomic<bool> finished{false};
    set_program_decoder([&finished](std::span<const std::uint8_t>) {
        // Long enough that the decode is still running when forget_program_data is called. The
        // flag is set only after the sleep, so an early return would leave it false.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        finished = true;
        return ProgramData::synthetic(Program::pal);
    });
    Disc disc("forget test");
    prepare_program_data(*disc.vfs);
    // The wait also matters for lifetime: the decoder writes to a local of this test through a
    // reference.
    forget_program_data();
    EXPECT_TRUE(finished.load());
}

// A record is matched by fingerprint against two candidates: the data in hand and the same program
// with the built-in tables. Anything else gives null.
TEST(ProgramDataRecords, RecordsFindTheirProgramData) {
    auto data = std::make_shared<const ProgramData>(ProgramData::synthetic(Program::ntsc_u));
    ASSERT_TRUE(data->changed()) << "zero-filled tables differ from the built-in ones";
    const ProgramData builtin = data->vx3_tables();
    EXPECT_FALSE(builtin.changed());

    EXPECT_EQ(record_program_data(data, data->fingerprint()), data);
    // The data in hand has changed tables, so this fingerprint fits only the built-in form, and a
    // new object is made for it.
    ProgramDataPtr restored = record_program_data(data, builtin.fingerprint());
    ASSERT_TRUE(restored);
    EXPECT_NE(restored, data);
    EXPECT_EQ(restored->fingerprint(), builtin.fingerprint());
    // Flipping the lowest bit gives a fingerprint that fits neither candidate. The next line adds
    // that null data gives null.
    EXPECT_FALSE(record_program_data(data, data->fingerprint() ^ 1));
    EXPECT_FALSE(record_program_data(nullptr, data->fingerprint()));

    // An unchanged program has no second candidate.
    auto plain = std::make_shared<const ProgramData>(builtin);
    EXPECT_FALSE(record_program_data(plain, data->fingerprint()));
}

TEST(ProgramDataRecords, OnlineRacesOfTheFullGameRunNtscURules) {
    ProgramData pal = ProgramData::synthetic(Program::pal);
    sim::Behaviour odd = sim::own_behaviour(Program::pal);
    // Values that differ from the expected 60 and 255, so the checks below fail if any of the
    // disc's own behaviour survives.
    odd.steps_per_second = 50;
    odd.overrides[5] = 2;
    pal.set_behaviour(odd);
    ProgramDataPtr online = online_program_data(std::make_shared<const ProgramData>(pal));
    ASSERT_TRUE(online);
    EXPECT_EQ(online->behaviour.release, Program::ntsc_u);
    EXPECT_EQ(online->behaviour.steps_per_second, 60);
    for (std::uint8_t o : online->behaviour.overrides) EXPECT_EQ(o, 255);
    // The tables are replaced along with the behaviour: data that still carried its own tables
    // would report a change.
    EXPECT_FALSE(online->changed());
    EXPECT_TRUE(online_rules(pal));

    // The other branch: for this release online_rules is false, so behaviour and tables pass
    // through as they are, including the override set to 1.
    ProgramData short_edition = ProgramData::synthetic(Program::ombrel_second_v200);
    sim::Behaviour kept = sim::own_behaviour(Program::ombrel_second_v200);
    kept.overrides[9] = 1;
    short_edition.set_behaviour(kept);
    ProgramDataPtr same = online_program_data(std::make_shared<const ProgramData>(short_edition));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->behaviour, kept);
    EXPECT_EQ(same->tables, short_edition.tables);
    EXPECT_FALSE(online_rules(short_edition));
    EXPECT_FALSE(online_program_data(nullptr));
    EXPECT_STREQ(race_core_name(RaceCore::pistaro3), "Pistaro 3");
}

using data::TableId;
using kelv::test::ThirdCarDatabaseBuilder;

// A full car "car5" with the variant "v5", the variant "_x5" stored with its underscore, the
// arcade car "_fast" and the tyre rows "ft_car5_b" and "rt_car5_b".
struct SourceDb {
    ThirdCarDatabaseBuilder b;
    kelv::test::ThirdCar car;
    // Row ids of the "b" tyres; both stay 0 when the database is built without those rows.
    std::uint64_t front_b = 0, rear_b = 0;

    explicit SourceDb(bool b_tyres = true) {
        car = kelv::test::add_full_third_car(b, 5);
        // The variants and the arcade car carry the label and parts of car5, which is what lets
        // any of them resolve back to it.
        b.add_variant_record(TableId::car_variant, "v5", car.label, car.parts);
        b.add_variant_record(TableId::car_variant, "_x5", car.label, car.parts);
        b.add_variant_record(TableId::arcade_car, "_fast", car.label, car.parts);
        // The number is the course category: 0 for "plain" and 2 for "dirt", on which the arcade
        // tyre choice depends.
        b.add_course_record("plain", 0, "Plain");
        b.add_course_record("dirt", 2, "Dirt");
        if (b_tyres) {
            // A tyre row names its car by the hash of the label, so the rows added here belong to
            // car5.
            const std::uint64_t car_id = db::id_hash(car.label);
            const std::uint64_t compounds[3] = {}, forces[3] = {};
            front_b = b.add(TableId::front_tire, "ft_car5_b",
                            kelv::test::third_tyre_record(db::id_hash("ft_car5_b"), car_id, 0, 0, compounds, forces));
            rear_b = b.add(TableId::rear_tire, "rt_car5_b",
                           kelv::test::third_tyre_record(db::id_hash("rt_car5_b"), car_id, 0, 0, compounds, forces));
        }
    }
};

// A label is tried as a car and as a variant, with or without the leading underscore: "x5" finds
// the row "_x5" and from there car5. An unknown or empty label gives an empty string.
TEST(CarSources, BaseCarOfEveryKindOfLabel) {
    SourceDb s;
    const data::CarDatabase database = s.b.build();
    const struct {
        const char* label;
        const char* base;
    } cases[] = {{"car5", "car5"}, {"v5", "car5"}, {"x5", "car5"}, {"_x5", "car5"}, {"unknown", ""}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(exact_base_car(database, c.label), c.base) << c.label;

    std::string error;
    // The fields are label, parts, settings and tyre index, where -1 asks for no tyre change. The
    // lookup fails with parts given and, after the reset below, without them, with the same
    // message.
    ExactCarSource unknown{"unknown", data::Parts{}, std::nullopt, -1};
    EXPECT_FALSE(exact_equipment(database, unknown, &error));
    EXPECT_EQ(error, "unknown car unknown");
    error.clear();
    unknown.parts.reset();
    EXPECT_FALSE(exact_equipment(database, unknown, &error));
    EXPECT_EQ(error, "unknown car unknown");
    EXPECT_FALSE(exact_equipment(database, unknown, nullptr));
}

// What the source holds decides the route: a label alone gives the stock car or the variant's own
// equipment, parts with settings give a built car, and parts without settings give the stock
// equipment of the base car.
TEST(CarSources, EquipmentOfCarsVariantsAndBuiltCars) {
    SourceDb s;
    const data::CarDatabase database = s.b.build();
    const auto* v5 = database.variant("v5");
    ASSERT_TRUE(v5);
    const sim::exact::Equipment stock = sim::exact::stock_equipment(database, "car5", s.car.parts);
    EXPECT_EQ(exact_equipment(database, {"car5", std::nullopt, std::nullopt, -1}, nullptr), stock);
    EXPECT_EQ(exact_equipment(database, {"v5", std::nullopt, std::nullopt, -1}, nullptr),
              sim::exact::variant_equipment(database, *v5));
    EXPECT_EQ(exact_equipment(database, {"x5", std::nullopt, std::nullopt, -1}, nullptr),
              sim::exact::variant_equipment(database, *database.variant("_x5")));

    // A built car on a variant's label: its car's equipment, with the variant's word at 266.
    const sim::CarSettings settings = sim::stock_settings(database, "car5", s.car.parts);
    const auto built = exact_equipment(database, {"v5", s.car.parts, settings, -1}, nullptr);
    ASSERT_TRUE(built);
    sim::exact::Equipment expected = sim::exact::make_equipment(database, "car5", s.car.parts, settings);
    // Makes sure that the settings alone do not already give this word; otherwise the comparison
    // below could not show that it comes from the variant.
    EXPECT_NE(expected.settings[50], 0x0b0au);
    expected.settings[50] = 0x0b0a; // the fixture's variant bytes 266 and 267
    EXPECT_EQ(*built, expected);
    // Only the exact label counts there: "x5" is stored as "_x5".
    EXPECT_EQ(exact_equipment(database, {"x5", s.car.parts, settings, -1}, nullptr),
              sim::exact::make_equipment(database, "car5", s.car.parts, settings));
    // Without settings the variant's word is not copied in, so even under the label "v5" the
    // result equals plain car5.
    EXPECT_EQ(exact_equipment(database, {"v5", s.car.parts, std::nullopt, -1}, nullptr), stock);
}

TEST(CarSources, TyreLetterFitsRowsThatExist) {
    // A TableId also serves as the index into Equipment::part, so the table's number picks the
    // slot to compare.
    const auto front = static_cast<std::size_t>(TableId::front_tire);
    const auto rear = static_cast<std::size_t>(TableId::rear_tire);
    for (bool rows : {true, false}) {
        SourceDb s(rows);
        const data::CarDatabase database = s.b.build();
        const sim::exact::Equipment own = sim::exact::variant_equipment(database, *database.variant("_x5"));
        // Tyre index 1 stands for the letter 'b', which leads to "ft_car5_b" and "rt_car5_b" of
        // the base car although the label is the variant "x5".
        const auto got = exact_equipment(database, {"x5", std::nullopt, std::nullopt, 1}, nullptr);
        ASSERT_TRUE(got);
        sim::exact::Equipment expected = own;
        if (rows) {
            EXPECT_NE(own.part[front], s.front_b);
            expected.part[front] = s.front_b;
            expected.part[rear] = s.rear_b;
        }
        // With the rows present, only the two tyre slots change; without them the request is
        // dropped silently and the variant keeps its own tyres.
        EXPECT_EQ(*got, expected) << rows;
        // Letter 'a' names no row: the variant's own tyres stay.
        EXPECT_EQ(exact_equipment(database, {"x5", std::nullopt, std::nullopt, 0}, nullptr), own);
    }
}

TEST(CarSources, OnlineCarsBecomeSources) {
    SourceDb s;
    const data::CarDatabase database = s.b.build();

    game::OnlineCar arcade;
    arcade.kind = game::OnlineCarKind::Arcade;
    arcade.label = "car5";
    arcade.arcade_label = "fast";
    arcade.tires = -1;
    // Starts nonzero so that the reset is visible: an arcade car gets a fresh condition whatever
    // the caller passed in.
    sim::EngineCondition condition{7, 8.0f, 9.0f};
    ExactCarSource got = exact_online_source(database, arcade, "plain", &condition);
    EXPECT_EQ(got.label, "_fast");
    // The car's own tyre choice of -1 is replaced by one that follows the course category: 10 on
    // "plain" and 12 on "dirt".
    EXPECT_EQ(got.tire_index, 10);
    EXPECT_FALSE(got.parts);
    EXPECT_FALSE(got.settings);
    EXPECT_EQ(condition.odometer, 0u);
    EXPECT_EQ(condition.engine, 0.0f);
    // On a dirt course the arcade car takes its dirt tyres.
    EXPECT_EQ(exact_online_source(database, arcade, "dirt", nullptr).tire_index, 12);
    // An arcade label the database lacks falls back to the label.
    arcade.arcade_label = "gone";
    // In the fallback the tyre choice of -1 is kept too; the course decides tyres only when the
    // arcade row was found.
    got = exact_online_source(database, arcade, "plain", nullptr);
    EXPECT_EQ(got.label, "car5");
    EXPECT_EQ(got.tire_index, -1);
    EXPECT_FALSE(got.parts);

    game::OnlineCar built;
    built.kind = game::OnlineCarKind::Garage;
    built.label = "car5";
    built.parts = s.car.parts;
    built.settings = sim::stock_settings(database, "car5", s.car.parts);
    built.condition[0] = 1234.5f;
    // Values that are not finite come out as 0: this one gives an oil value of 0, and the infinity
    // set further down gives an engine value of 0. The finite 1234.5 passes unchanged.
    built.condition[1] = std::numeric_limits<float>::quiet_NaN();
    got = exact_online_source(database, built, "plain", &condition);
    EXPECT_EQ(got.label, "car5");
    EXPECT_EQ(got.parts, s.car.parts);
    EXPECT_EQ(got.settings, built.settings);
    EXPECT_EQ(got.tire_index, -1);
    EXPECT_EQ(condition.odometer, 0u);
    EXPECT_EQ(condition.engine, 1234.5f);
    EXPECT_EQ(condition.oil, 0.0f);
    built.condition[0] = std::numeric_limits<float>::infinity();
    exact_online_source(database, built, "plain", &condition);
    EXPECT_EQ(condition.engine, 0.0f);

    // A car by label with its own settings: the car's parts with those settings.
    game::OnlineCar other;
    other.kind = game::OnlineCarKind::ModCar;
    other.label = "car5";
    sim::CarSettings changed = built.settings;
    // Moves the settings away from stock, so the check below can tell the car's own settings from
    // the default ones.
    changed.final_drive += 100;
    other.custom_settings = changed;
    got = exact_online_source(database, other, "plain", nullptr);
    EXPECT_EQ(got.label, "car5");
    EXPECT_EQ(got.parts, database.car("car5")->parts);
    EXPECT_EQ(got.settings, changed);
    // Without a car of that label the resolvers answer none, so the label alone.
    other.label = "gone";
    got = exact_online_source(database, other, "plain", nullptr);
    EXPECT_EQ(got.label, "gone");
    EXPECT_FALSE(got.parts);
    EXPECT_FALSE(got.settings);
}

TEST(CarSources, CourseCategoryFromTheCourseRow) {
    SourceDb s;
    // A row of eight bytes, each 2, is too short to hold a category. The answer must be 0 and not
    // a 2 picked up from the row, the same as for a course that has no row.
    s.b.add(TableId::course, "short", std::vector<std::uint8_t>(8, 2));
    const data::CarDatabase database = s.b.build();
    EXPECT_EQ(exact_course_category(database, "dirt"), 2);
    EXPECT_EQ(exact_course_category(database, "plain"), 0);
    EXPECT_EQ(exact_course_category(database, "nowhere"), 0);
    EXPECT_EQ(exact_course_category(database, "short"), 0);
}

// A cached course is reused only for the same bytes, the same name and the same program object.
// Changing one of them loads a new course.
TEST(CarSources, CoursesAreSharedWhileNothingChanges) {
    const ProgramData program = ProgramData::synthetic(Program::ntsc_u);
    const std::vector<std::uint8_t> bytes = kelv::test::RaceCourseFile{}.bytes();
    const auto first = exact_course(bytes, "road", program);
    ASSERT_TRUE(first);
    EXPECT_EQ(exact_course(bytes, "road", program), first);
    const auto renamed = exact_course(bytes, "road2", program);
    EXPECT_NE(renamed, first);
    EXPECT_EQ(exact_course(bytes, "road2", program), renamed);

    // Another program object with the same tables loads again.
    const ProgramData other = program;
    const auto on_other = exact_course(bytes, "road2", other);
    EXPECT_NE(on_other, renamed);

    // A failing load throws, keeps the cached course and leaves the mutex free.
    kelv::test::RaceCourseFile bad;
    bad.material = 0x10;
    EXPECT_THROW(exact_course(bad.bytes(), "road2", other), std::exception);
    // Returns the object cached before the failing load. This call also needs the mutex, so it
    // would not come back if the exception had left it locked.
    EXPECT_EQ(exact_course(bytes, "road2", other), on_other);
    std::string error;
    Vfs no_disc(nullptr);
    EXPECT_FALSE(exact_program_data(no_disc, &error));
}

TEST(CarSources, CourseKeyFollowsItsWordHash) {
    // The key of no bytes and an empty name, worked by hand: one mix of a zero word.
    const std::uint64_t h0 = 0x9e3779b97f4a7c15ull;
    // Unsigned 64-bit arithmetic wraps, so the overflow in the product is well defined and this
    // matches the key bit for bit.
    const std::uint64_t expected = 0x14650fb0739d0383ull ^ (std::rotl(h0, 27) * 5 + 0x52dce729);
    EXPECT_EQ(exact_course_key({}, ""), expected);
    // Every byte and its place counts, and so does the name.
    std::vector<std::uint8_t> bytes(17, 0);
    const std::uint64_t base = exact_course_key(bytes, "a");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::vector<std::uint8_t> changed = bytes;
        changed[i] = 1;
        EXPECT_NE(exact_course_key(changed, "a"), base) << i;
    }
    EXPECT_NE(exact_course_key(bytes, "b"), base);
    // One more zero byte leaves every earlier byte as it was, so the key must take in the length
    // and not only the values.
    bytes.push_back(0);
    EXPECT_NE(exact_course_key(bytes, "a"), base);
}

TEST(CarSources, DataFingerprintCoversTheRowsACarIsBuiltFrom) {
    SourceDb s;
    const std::vector<std::uint8_t> course = {1, 2, 3, 4};
    const data::CarDatabase database = s.b.build();
    // With no cars the fingerprint is just the seeded FNV-1a hash of the course bytes; the rows of
    // each car are folded on top of that.
    EXPECT_EQ(exact_data_fingerprint(database, {}, course), fnv1a64(course, 0x14650fb0739d0383ull));

    sim::exact::StartEntry entry;
    entry.equipment = *exact_equipment(database, {"car5", std::nullopt, std::nullopt, -1}, nullptr);
    const std::vector<sim::exact::StartEntry> one = {entry};
    const std::uint64_t base = exact_data_fingerprint(database, one, course);
    EXPECT_NE(base, exact_data_fingerprint(database, {}, course));
    EXPECT_EQ(exact_data_fingerprint(database, one, course), base);

    // A changed byte in a fitted part's row, or in a row the fitted tyre names, changes it.
    const auto engine = static_cast<std::size_t>(TableId::engine);
    const auto front = static_cast<std::size_t>(TableId::front_tire);
    const auto tyre = *database.record(TableId::front_tire, entry.equipment.part[front]);
    ASSERT_GT(tyre.size(), 87u);
    std::uint64_t compound = 0;
    // Reads the compound's id from bytes 32 to 39 of the tyre row, lowest byte first: bytes 01 02
    // followed by zeros give 0x0201.
    for (int i = 0; i < 8; ++i) compound |= static_cast<std::uint64_t>(tyre[32 + i]) << (8 * i);
    ASSERT_TRUE(database.record(TableId::tire_compound, compound));
    for (auto [table, id] : {std::pair{TableId::engine, entry.equipment.part[engine]}, std::pair{TableId::tire_compound, compound}}) {
        // A new database with the same content, edited in the builder before build(). The entries
        // in `one` stay the same, so a different result can come only from the changed row byte.
        SourceDb changed;
        std::vector<std::uint8_t>* row = changed.b.bytes_of(table, id);
        ASSERT_TRUE(row);
        (*row)[20] ^= 1;
        EXPECT_NE(exact_data_fingerprint(changed.b.build(), one, course), base) << static_cast<int>(table);
    }
    // A row no car uses does not count.
    SourceDb unrelated;
    unrelated.b.add(TableId::engine, "spare_engine", std::vector<std::uint8_t>(40, 9));
    EXPECT_EQ(exact_data_fingerprint(unrelated.b.build(), one, course), base);

    // A part id without a row folds 0, as no part does.
    sim::exact::StartEntry missing = entry, none = entry;
    // The id 12345 has no row, so it hashes like id 0. What counts is the content of the row found
    // and not the id itself.
    missing.equipment.part[engine] = 12345;
    none.equipment.part[engine] = 0;
    const std::vector<sim::exact::StartEntry> a = {missing}, b = {none};
    EXPECT_EQ(exact_data_fingerprint(database, a, course), exact_data_fingerprint(database, b, course));
    // Losing the engine row still shows: the result differs from that of the car with its engine.
    EXPECT_NE(exact_data_fingerprint(database, a, course), base);
}

TEST(CarSources, GridFigureShrinksWithShownPower) {
    ThirdCarDatabaseBuilder b;
    kelv::test::ThirdCar car = kelv::test::add_full_third_car(b, 9);
    kelv::test::make_drivable(b, car);
    const data::CarDatabase database = b.build();
    // The synthetic tables are zero-filled, so the built-in ones are put in to give the car real
    // power figures.
    const ProgramData program = ProgramData::synthetic(Program::ntsc_u).vx3_tables();
    const auto equipment = exact_equipment(database, {car.label, std::nullopt, std::nullopt, -1}, nullptr);
    ASSERT_TRUE(equipment);
    const std::int32_t plain = exact_grid_figure(database, program, *equipment, false);
    const std::int32_t alternative = exact_grid_figure(database, program, *equipment, true);
    // 2147483647 is the largest 32-bit value and the answer for a car that shows no power, so
    // anything below it means that a real figure was worked out.
    EXPECT_LT(plain, 2147483647) << "the car shows power";
    // The alternative unit shows less power, so the same weight gives a figure no smaller.
    EXPECT_GE(alternative, plain);
}

TEST(CarSources, AGridFigureWithoutPowerIsTheLargest) {
    ThirdCarDatabaseBuilder b;
    kelv::test::ThirdCar car = kelv::test::add_full_third_car(b, 9);
    kelv::test::make_drivable(b, car);
    // A rev limit of 0: the showroom build's power search finds no speed to try.
    (*b.bytes_of(data::TableId::engine, car.parts[6]))[87] = 0;
    const data::CarDatabase database = b.build();
    const ProgramData program = ProgramData::synthetic(Program::ntsc_u).vx3_tables();
    const auto equipment = exact_equipment(database, {car.label, std::nullopt, std::nullopt, -1}, nullptr);
    ASSERT_TRUE(equipment);
    const sim::exact::ShowroomBuild build = sim::exact::showroom_build(database, program, *equipment, {});
    // Checks the precondition on its own: the shown power must be below 1, or the largest value
    // expected below would not be reached for the reason under test.
    ASSERT_LT(sim::exact::shown_power(build.peak_power, false), 1);
    EXPECT_EQ(exact_grid_figure(database, program, *equipment, false), 2147483647);
    EXPECT_EQ(exact_grid_figure(database, program, *equipment, true), 2147483647);
}

TEST(CarSources, PitBoxesNeedMoreThanThreeStopPoints) {
    sim::exact::RaceCourse course;
    // The counts sit on both sides of the limit: 3 stop points give no pit box and 4 do, while 0
    // covers a course without any.
    for (std::size_t n : {0u, 3u, 4u, 9u}) {
        course.ai.lines[4].resize(n);
        EXPECT_EQ(exact_has_pit_box(course), n > 3) << n;
    }
}

} // namespace
} // namespace torv::race
