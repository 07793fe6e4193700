// The race's engine and wind banks loaded from a disc whose files come from the input: four
// files, each a little-endian u16 length (0xFFFF: missing) and its bytes: the wind bank
// "sound/rn_01.es", car 1's engine bank, car 1's variant bank (the variant is the next byte)
// and car 2's engine bank, which is also written into a host folder for a third car. The
// field's sounds (cars 1, 2, none and the host car) and the player's extra sounds load with
// and without a shared cache; then a few updates run on a device-less mixer.
//
// Whatever the bytes: every car gets its engine and wind players, a car without an engine
// number has no bank, a bank is there only where its file is, the cache gives the same banks
// as the disc, and the extra sounds load exactly when the wind bank reads.

#include "engine/audio/sound_banks.h"
#include "engine/audio/voice_mixer.h"
#include "engine/base/log.h"
#include "engine/third_game_sound/car_sfx.h"
#include "engine/third_game_sound/opponent_engines.h"
#include "engine/third_game_sound/race_sfx.h"
#include "engine/vfs/vfs.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/scratch_folder.h"
#include "tests/engine/vfs/vfs_fixture.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using kelv::fuzz::check;

namespace {

namespace fs = std::filesystem;
using torv::race::OpponentEngines;

// Whether the bytes read as a bank.
bool reads(const std::optional<std::string>& bytes) {
    if (!bytes) return false;
    try {
        (void)torv::sound::EngineBank::parse(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    kelv::fuzz::FieldInput in{data, size};
    std::optional<std::string> bytes[4];
    for (auto& b : bytes) {
        const std::uint32_t length = in.un(2);
        if (length == 0xFFFF) continue;
        const auto part = in.bytes(length);
        b = std::string(part.begin(), part.end());
    }
    const std::uint16_t variant = in.u8() % 8;
    const std::string variant_path = "sound/" + torv::EngineSound::variant_dir(variant) + "/00001";
    std::vector<kelv::test::VolumeFile> files;
    const std::string paths[4] = {torv::kWindBank, "sound/engine/00001", variant_path, "sound/engine/00002"};
    for (int i = 0; i < 4; ++i)
        if (bytes[i]) files.push_back({paths[i], *bytes[i]});
    const kelv::test::MemoryVolume disc(files);
    const torv::Vfs vfs(disc.volume.get());

    // The host car's folder holds car 2's engine bank under the disc's name less "sound/".
    const fs::path folder = kelv::fuzz::emptied_scratch_folder("engines");
    if (bytes[3]) kelv::fuzz::write_scratch_file(folder / "engine" / "00002", *bytes[3]);

    const std::vector<OpponentEngines::Car> cars = {
        {1, variant, "", 1.0f}, {2, 0, "", 0.5f}, {0, 0, "", 1.0f}, {2, 0, folder.string(), 2.0f}};
    const bool wind = reads(bytes[0]);
    const bool engine1 = reads(bytes[1]), variant1 = reads(bytes[2]), engine2 = reads(bytes[3]);
    const bool car1 = (engine1 || !bytes[1]) && (variant1 || !bytes[2]) && (engine1 || variant1);

    torv::EngineBankCache cache;
    OpponentEngines field;
    field.load(vfs, cars);
    OpponentEngines cached;
    cached.load(vfs, cars, &cache);
    OpponentEngines again;
    again.load(vfs, cars, &cache);
    for (const OpponentEngines* f : {&field, &cached, &again}) {
        check(f->engines.size() == cars.size() && f->winds.size() == cars.size() && f->wind_gains.size() == cars.size());
        for (const auto& w : f->winds) check((w->player.bank != nullptr) == wind);
        check((f->engines[0]->engine_bank != nullptr) == (car1 && engine1));
        check((f->engines[0]->variant_bank != nullptr) == (car1 && variant1));
        check((f->engines[1]->engine_bank != nullptr) == engine2);
        check(!f->engines[2]->engine_bank && !f->engines[2]->variant_bank);
        check((f->engines[3]->engine_bank != nullptr) == engine2 && !f->engines[3]->variant_bank);
    }
    // The second load through the cache shares the first one's banks (a host folder's are read
    // anew).
    for (std::size_t i = 0; i < cars.size(); ++i) {
        if (cars[i].folder.empty()) check(cached.engines[i]->engine_bank == again.engines[i]->engine_bank);
        check(cached.winds[i]->player.bank == again.winds[i]->player.bank);
    }

    torv::race::CarExtraSounds extra;
    check(extra.load(vfs) == wind);
    check(extra.load(vfs, &cache) == wind);
    check(!wind || extra.wind.player.bank == cached.winds[0]->player.bank);

    torv::VoiceMixer mixer;
    torv::race::RaceSfx sfx;
    std::vector<torv::race::OpponentMotion> motion(cars.size());
    for (std::size_t i = 0; i < motion.size(); ++i) {
        motion[i].position = {static_cast<float>(i) * 10.0f, 0, 5};
        motion[i].velocity = {0, 0, 30};
        motion[i].rpm = 2000.0f + 1500.0f * static_cast<float>(i);
        motion[i].throttle = 0.5f;
    }
    field.max_engines = 3;
    field.max_winds = 2;
    std::vector<std::int16_t> out(128 * 2);
    torv::race::CarExtraSounds::Frame frame;
    frame.wind_on = true;
    frame.speed = 40;
    for (int step = 0; step < 4; ++step) {
        field.update_motion(mixer, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, motion, 1.0 / 60,
                            torv::race::CameraSound::chase, 0);
        extra.step({true, 1.0f, 0.5f, 0.1f, 100, 200});
        extra.update(sfx, mixer, frame);
        mixer.mix(out.data(), 128);
    }
    field.stop(mixer);
    extra.stop(mixer);
    return 0;
}
