#include "engine/third_game_race/exact_setup.h"

#include "engine/sim/exact/vx3_tables.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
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

// A disc whose program file holds whatever the test puts in `program`.
struct Disc {
    MemoryVolume memory{{{"readme.txt", "x"}}};
    std::shared_ptr<std::string> program = std::make_shared<std::string>();
    std::unique_ptr<Vfs> vfs;

    explicit Disc(std::string bytes) {
        *program = std::move(bytes);
        memory.volume->set_program_source([p = program] { return std::vector<std::uint8_t>(p->begin(), p->end()); });
        vfs = std::make_unique<Vfs>(memory.volume.get());
    }
};

// Decodes "fail…" by throwing, "unsupported…" to an unknown core, anything else to a known
// NTSC-U set; counts the decodes.
struct CountingDecoder {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    ProgramDecoder decoder() const {
        return [calls = calls](std::span<const std::uint8_t> bytes) {
            ++*calls;
            const std::string text(bytes.begin(), bytes.end());
            if (text.rfind("fail", 0) == 0) throw std::runtime_error("bad image " + text);
            ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
            pd.known = text.rfind("unsupported", 0) != 0;
            return pd;
        };
    }
};

class ProgramDataTest : public testing::Test {
protected:
    ~ProgramDataTest() override {
        forget_program_data();
        set_program_decoder({});
    }
};

TEST_F(ProgramDataTest, MissingProgramGivesNullAndLeavesTheCache) {
    CountingDecoder counter;
    set_program_decoder(counter.decoder());
    Disc good("missing-test good");
    ProgramDataPtr first = exact_program_data(*good.vfs, nullptr);
    ASSERT_TRUE(first);

    Disc empty("");
    std::string error = "untouched";
    EXPECT_FALSE(exact_program_data(*empty.vfs, &error));
    EXPECT_EQ(error, "the disc's program (CORE.VX3) cannot be read");
    Vfs no_disc(nullptr);
    EXPECT_FALSE(exact_program_data(no_disc, nullptr));

    // The cache still holds the good disc's data: no second decode.
    EXPECT_EQ(exact_program_data(*good.vfs, nullptr), first);
    EXPECT_EQ(counter.calls->load(), 1);
}

TEST_F(ProgramDataTest, DecodesOncePerBytesAndCachesFailures) {
    CountingDecoder counter;
    set_program_decoder(counter.decoder());
    LogCapture log;
    Disc disc("cache-test one");

    ProgramDataPtr a = exact_program_data(*disc.vfs, nullptr);
    ProgramDataPtr b = exact_program_data(*disc.vfs, nullptr);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(counter.calls->load(), 1);
    EXPECT_EQ(log.count("Race: Pistaro 3 physics"), 1u);

    *disc.program = "cache-test two";
    ProgramDataPtr c = exact_program_data(*disc.vfs, nullptr);
    ASSERT_TRUE(c);
    EXPECT_NE(c, a);
    EXPECT_EQ(counter.calls->load(), 2);

    *disc.program = "fail cache-test";
    std::string error;
    EXPECT_FALSE(exact_program_data(*disc.vfs, &error));
    EXPECT_EQ(error, "bad image fail cache-test");
    error.clear();
    EXPECT_FALSE(exact_program_data(*disc.vfs, &error));
    EXPECT_EQ(error, "bad image fail cache-test");
    EXPECT_FALSE(exact_program_data(*disc.vfs, nullptr));
    EXPECT_EQ(counter.calls->load(), 3);
    EXPECT_EQ(log.count("Race: exact physics unavailable: bad image fail cache-test"), 1u);

    *disc.program = "unsupported cache-test";
    ProgramDataPtr d = exact_program_data(*disc.vfs, nullptr);
    ASSERT_TRUE(d);
    EXPECT_FALSE(race_physics(*d));
    EXPECT_TRUE(race_physics(*c));
    EXPECT_EQ(log.count(kUnsupported), 1u);
}

TEST_F(ProgramDataTest, BytesThatAreNoProgramImageFailWithTheDecodersMessage) {
    LogCapture log;
    Disc disc("no image at all");
    std::string error;
    EXPECT_FALSE(exact_program_data(*disc.vfs, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(log.count("Race: exact physics unavailable: " + error), 1u);
}

TEST_F(ProgramDataTest, PreparedDecodeIsAwaitedOnlyForItsOwnDisc) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> latch = release->get_future().share();
    CountingDecoder counter;
    const ProgramDecoder counting = counter.decoder();
    set_program_decoder([latch, counting](std::span<const std::uint8_t> bytes) {
        if (std::string(bytes.begin(), bytes.end()) == "latch A") latch.wait();
        return counting(bytes);
    });
    Disc a("latch A");
    Disc b("latch B");
    prepare_program_data(*a.vfs);

    // B decodes at once while A's decode is held.
    ProgramDataPtr on_b = exact_program_data(*b.vfs, nullptr);
    ASSERT_TRUE(on_b);
    EXPECT_EQ(counter.calls->load(), 1);

    std::future<ProgramDataPtr> on_a = std::async(std::launch::async, [&] { return exact_program_data(*a.vfs, nullptr); });
    EXPECT_EQ(on_a.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // The waiting request holds no lock: B still answers.
    EXPECT_EQ(exact_program_data(*b.vfs, nullptr), on_b);
    release->set_value();
    ProgramDataPtr got = on_a.get();
    ASSERT_TRUE(got);
    EXPECT_NE(got, on_b);
    EXPECT_EQ(counter.calls->load(), 2);
    // The prepared result keeps answering without a further decode.
    EXPECT_EQ(exact_program_data(*a.vfs, nullptr), got);
    EXPECT_EQ(counter.calls->load(), 2);
}

TEST_F(ProgramDataTest, PreparedFailureAndStoredExceptionReachTheCaller) {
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
    EXPECT_THROW(exact_program_data(*disc.vfs, nullptr), int);
}

TEST_F(ProgramDataTest, ForgetWaitsForTheDecode) {
    std::atomic<bool> finished{false};
    set_program_decoder([&finished](std::span<const std::uint8_t>) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        finished = true;
        return ProgramData::synthetic(Program::pal);
    });
    Disc disc("forget test");
    prepare_program_data(*disc.vfs);
    forget_program_data();
    EXPECT_TRUE(finished.load());
}

TEST(ProgramDataRecords, RecordsFindTheirProgramData) {
    auto data = std::make_shared<const ProgramData>(ProgramData::synthetic(Program::ntsc_u));
    ASSERT_TRUE(data->changed()) << "zero-filled tables differ from the built-in ones";
    const ProgramData builtin = data->vx3_tables();
    EXPECT_FALSE(builtin.changed());

    EXPECT_EQ(record_program_data(data, data->fingerprint()), data);
    ProgramDataPtr restored = record_program_data(data, builtin.fingerprint());
    ASSERT_TRUE(restored);
    EXPECT_NE(restored, data);
    EXPECT_EQ(restored->fingerprint(), builtin.fingerprint());
    EXPECT_FALSE(record_program_data(data, data->fingerprint() ^ 1));
    EXPECT_FALSE(record_program_data(nullptr, data->fingerprint()));

    // An unchanged program has no second candidate.
    auto plain = std::make_shared<const ProgramData>(builtin);
    EXPECT_FALSE(record_program_data(plain, data->fingerprint()));
}

TEST(ProgramDataRecords, OnlineRacesOfTheFullGameRunNtscURules) {
    ProgramData pal = ProgramData::synthetic(Program::pal);
    sim::Behaviour odd = sim::own_behaviour(Program::pal);
    odd.steps_per_second = 50;
    odd.overrides[5] = 2;
    pal.set_behaviour(odd);
    ProgramDataPtr online = online_program_data(std::make_shared<const ProgramData>(pal));
    ASSERT_TRUE(online);
    EXPECT_EQ(online->behaviour.release, Program::ntsc_u);
    EXPECT_EQ(online->behaviour.steps_per_second, 60);
    for (std::uint8_t o : online->behaviour.overrides) EXPECT_EQ(o, 255);
    EXPECT_FALSE(online->changed());
    EXPECT_TRUE(online_rules(pal));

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

} // namespace
} // namespace torv::race
