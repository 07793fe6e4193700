// The disc's sound formats: parsing a 4 MB instrument bank of 128 programs against copying the
// same 4 MB into a new byte vector (the parse is two such copies and a small table walk), and
// decoding 64 KB of sequence events. The sound driver: a tick with every slot sounding, 12 busy
// effect players and music on 16 channels, and a note that must steal. The sound library's calls
// made for every effect that plays (a loaded effect bank, a lookup in a 500-entry effect index),
// the stream file of a race song and a music bank pair from its cache. A car's sound: a layer
// player's frame with two sounding voices through the driver, a frame of 16 cars with every
// note held, and reading a 2 MB engine bank against one copy of its bytes. Race playlists: a
// shuffled build of 10,000 entries, the next song of 10,000, and reading a playlist file of
// 10,000 rows. Race sound input: the sound states of 16 live cars and of 16 presented cars a
// frame, and the search for the race sound tables in an 8 MB program. The course's ambience of
// 1,000 points for two listeners, and a race sound's frame of 16 cars with every note held.

#include "bench/allocation_count.h"
#include "engine/vfs/vfs.h"
#include "game/sound/app_sound.h"
#include "game/sim/session.h"
#include "game/sound/car_sound.h"
#include "game/sound/car_sound_state.h"
#include "game/sound/course_sound.h"
#include "game/sound/race_sound.h"
#include "game/course/runway.h"
#include "game/sound/race_sound_tables.h"
#include "game/sound/menu_sound.h"
#include "game/sound/race_playlist.h"
#include "game/sound/sound_library.h"
#include "game/sound/voice_levels.h"
#include "game/sound/sqt_bank.h"
#include "game/sound/vx4_bank.h"
#include "game/sound/your_music.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/game/sound/car_sound_rig.h"
#include "tests/game/sound/menu_sound_kit.h"
#include "tests/game/sound/sound_driver_kit.h"
#include "tests/support/course_files.h"
#include "tests/support/no_audio_devices.h"
#include "tests/support/sound_fixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kelv::test::Bytes;

// 128 programs of 8 tones over 4 MB of samples.
Bytes bank_4mb() {
    kelv::test::ShdBank bank;
    for (int p = 0; p < 128; ++p) {
        kelv::test::ShdProgram program;
        program.layout = kelv::test::first_match_layout(8);
        for (int k = 0; k < 8; ++k) {
            kelv::test::ShdTone tone;
            tone.low = static_cast<std::uint8_t>(16 * k);
            tone.high = static_cast<std::uint8_t>(16 * k + 15);
            tone.address = static_cast<std::uint32_t>(p * 8 + k) * 256;
            program.tones.push_back(tone);
        }
        bank.programs.push_back(program);
    }
    bank.samples.resize(4u << 20);
    for (std::size_t i = 0; i < bank.samples.size(); ++i) bank.samples[i] = static_cast<std::uint8_t>(i * 31);
    return kelv::test::shd_bank(bank);
}

double copy_seconds(const Bytes& file) {
    constexpr int kRounds = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        Bytes copy(file.begin(), file.end());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

// Times `read` of the file (which gives the read's shared samples) and sets "copies" to its
// time over one copy's, measured in the same run.
template <class Read>
void time_against_copy(benchmark::State& state, const Bytes& file, Read read) {
    const double copy = copy_seconds(file);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto samples = read(file);
        benchmark::DoNotOptimize(samples->data());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
    state.counters["copies"] = total / static_cast<double>(state.iterations()) / copy;
}

void BM_CopyBank4MB(benchmark::State& state) {
    const Bytes file = bank_4mb();
    for (auto _ : state) {
        Bytes copy(file.begin(), file.end());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_CopyBank4MB)->Unit(benchmark::kMicrosecond);

// "copies": the parse's time over one copy's, measured in the same run (target: at most 2).
void BM_InstBankParse4MB(benchmark::State& state) {
    const Bytes file = bank_4mb();
    const kelv::sound::InstBank check = kelv::sound::InstBank::parse(file);
    if (check.programs.size() != 128 || check.tone_count() != 128 * 8 || check.samples->size() != 4u << 20) {
        state.SkipWithError("the bank did not parse whole");
        return;
    }
    time_against_copy(state, file, [](const Bytes& f) { return kelv::sound::InstBank::parse(f).samples; });
}
BENCHMARK(BM_InstBankParse4MB)->Unit(benchmark::kMicrosecond);

// 64 KB of events: notes on and off under running status, controls, programs, bends and
// tempo changes, each after a delta time of one or two bytes. Target: at most 2 ms.
void BM_DecodeSequence64KB(benchmark::State& state) {
    kelv::test::SssqWriter w;
    int i = 0;
    while (w.bytes().size() < 64 * 1024 - 16) {
        switch (i % 8) {
        case 0: w.note_on(static_cast<std::uint8_t>(i % 16), static_cast<std::uint8_t>(40 + i % 40), 100); break;
        case 1: w.raw({static_cast<std::uint8_t>(40 + i % 40), 0}); break; // running status
        case 2: w.control(1, 7, static_cast<std::uint8_t>(i % 128)); break;
        case 3: w.raw({10, static_cast<std::uint8_t>(i % 128)}); break;
        case 4: w.program(2, static_cast<std::uint8_t>(i % 128)); break;
        case 5: w.bend(3, static_cast<std::uint8_t>(i % 128)); break;
        case 6: w.tempo(400000 + static_cast<std::uint32_t>(i)); break;
        default: w.note_off(4, 60); break;
        }
        w.delta(i % 3 == 0 ? 200 : 12);
        ++i;
    }
    w.end();
    const kelv::sound::SqtBank bank = kelv::sound::SqtBank::parse(kelv::test::ssqt_bank({{480, w.bytes()}}));
    const std::size_t events = kelv::sound::decode_sequence(bank, 0).size();
    if (events != static_cast<std::size_t>(i) + 1) {
        state.SkipWithError("the sequence did not decode whole");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(kelv::sound::decode_sequence(bank, 0).data());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.bytes().size()));
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_DecodeSequence64KB)->Unit(benchmark::kMicrosecond);

// The summary of an 8 MiB sequence of the smallest events (a program change under running
// status and a one-byte delta: two bytes an event), with the bytes it allocates against the
// file's size: the events are read one by one, so it holds little more than the bank's copy.
void BM_SummarizeSequence8MB(benchmark::State& state) {
    constexpr std::size_t kEvents = 4u << 20;
    kelv::test::SssqWriter w;
    w.program(0, 0).delta(1);
    for (std::size_t i = 1; i < kEvents; ++i) w.raw({static_cast<std::uint8_t>(i % 128), 1});
    w.end();
    const Bytes file = kelv::test::ssqt_bank({{480, w.bytes()}});
    const kelv::sound::SqtBank bank = kelv::sound::SqtBank::parse(file);
    const kelv::sound::SequenceSummary check = kelv::sound::summarize_sequence(bank, 0);
    if (check.length != kEvents || check.programs.size() != 128) {
        state.SkipWithError("the sequence did not summarise");
        return;
    }
    long long bytes = 0;
    for (auto _ : state) {
        const long long before = allocated_bytes();
        benchmark::DoNotOptimize(kelv::sound::summarize_sequence(bank, 0));
        bytes += allocated_bytes() - before;
    }
    const double held = static_cast<double>(bytes) / static_cast<double>(state.iterations());
    state.counters["file_MiB"] = static_cast<double>(file.size()) / (1 << 20);
    state.counters["MiB_allocated"] = held / (1 << 20);
    state.counters["allocated_per_file_byte"] = held / static_cast<double>(file.size());
}
BENCHMARK(BM_SummarizeSequence8MB)->Unit(benchmark::kMillisecond);

// Every slot sounding (notes, music and effects; the mixer is not run, so no voice ends by
// itself), 12 effect players looping over notes, glides and note-offs, and music whose 16
// channels each play a note and a controller change every few ticks, looping for ever.
struct BusyDriver {
    torv::VoiceMixer mixer;
    kelv::audio::SoundDriver driver{mixer};
    std::shared_ptr<const kelv::sound::InstBank> bank;
    std::vector<std::uint32_t> effects;

    BusyDriver() {
        std::vector<Bytes> sequences;
        for (std::uint8_t k = 0; k < 12; ++k) {
            const auto key = static_cast<std::uint8_t>(50 + k);
            sequences.push_back(kelv::test::cat({kelv::test::fx_note(key, 100, 0), {4}, {0xB0, 20, 15, 10, 0, key}, {4},
                                                 kelv::test::fx_note(key, 0, 0), {0}, {0xB0, 96, 0, 0, 0}, {0}}));
        }
        bank = kelv::test::driver_bank({sequences});
        kelv::test::SssqWriter w;
        for (std::uint8_t c = 0; c < 16; ++c) w.program(c, 0).delta(0);
        w.control(0, 99, 20).delta(0);
        for (std::uint8_t c = 0; c < 16; ++c) w.note_on(c, static_cast<std::uint8_t>(40 + c), 100).delta(2);
        for (std::uint8_t c = 0; c < 16; ++c) w.control(c, 7, static_cast<std::uint8_t>(60 + c)).delta(2).bend(c, 70).delta(2);
        for (std::uint8_t c = 0; c < 16; ++c) w.note_off(c, static_cast<std::uint8_t>(40 + c)).delta(2);
        w.control(0, 99, 30).delta(0).end();
        driver.play_music(bank, kelv::test::music_bank({{480, w.bytes()}}), 0);
        for (int i = 0; i < 12; ++i) effects.push_back(driver.play_effect(bank, 0, i, {}));
        for (int i = 0; i < 18; ++i) {
            kelv::audio::SoundParams p;
            p.priority = 100;
            driver.note_on(bank, 0, p);
        }
        for (int i = 0; i < 240; ++i) driver.update();
    }

    bool busy() {
        if (driver.voices() != kelv::audio::SoundDriver::kSlots || !driver.music_playing()) return false;
        for (const std::uint32_t h : effects)
            if (!driver.effect_playing(h)) return false;
        return true;
    }
};

// Target: at most 20 us a tick, no allocation once warm.
void BM_SoundDriverBusyTick(benchmark::State& state) {
    BusyDriver rig;
    if (!rig.busy()) {
        state.SkipWithError("the driver is not busy");
        return;
    }
    const long long before = allocation_count();
    for (auto _ : state) rig.driver.update();
    const long long allocations = allocation_count() - before;
    if (!rig.busy()) state.SkipWithError("the driver went quiet");
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["music_loops"] = rig.driver.music_loops();
}
BENCHMARK(BM_SoundDriverBusyTick)->Unit(benchmark::kMicrosecond);

// A note whose every slot is taken by an equal priority: the claim steals. Target: at most 3 us.
// Each note is timed alone; an untimed tick then drops the stolen voice.
void BM_SoundDriverStealingNote(benchmark::State& state) {
    torv::VoiceMixer mixer;
    kelv::audio::SoundDriver driver(mixer);
    const auto bank = kelv::test::driver_bank();
    kelv::audio::SoundParams p;
    p.priority = 5;
    for (int i = 0; i < kelv::audio::SoundDriver::kSlots; ++i) driver.note_on(bank, 0, p);
    if (mixer.active_voices() != kelv::audio::SoundDriver::kSlots || driver.note_on(bank, 0, p) == 0 ||
        mixer.active_voices() != kelv::audio::SoundDriver::kSlots) {
        state.SkipWithError("the note did not steal");
        return;
    }
    std::int64_t refused = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint32_t handle = driver.note_on(bank, 0, p);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        refused += handle == 0;
        driver.update();
    }
    if (refused != 0) state.SkipWithError("a note found no slot");
}
BENCHMARK(BM_SoundDriverStealingNote)->UseManualTime()->Unit(benchmark::kMicrosecond);
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A disc with a 500-entry effect index, effect bank 1, a music bank pair and a stream index
// of 30 race songs, and its library.
struct LibraryDisc {
    LibraryDisc() : disc(files()), vfs(disc.volume.get()), library(vfs, "us") {}
    static std::vector<kelv::test::VolumeFile> files() {
        std::vector<kelv::test::VxseEntry> entries;
        for (int i = 0; i < 500; ++i) entries.push_back({"se_effect_" + std::to_string(i), 0, 1, 0, 1});
        kelv::test::ShdBank bank;
        kelv::test::ShdProgram program;
        program.layout = kelv::test::first_match_layout(1);
        program.tones = {kelv::test::ShdTone{}};
        bank.programs = {program};
        bank.samples = Bytes(64, 0);
        std::vector<kelv::test::StreamIndexRecord> songs;
        for (int i = 0; i < 30; ++i) songs.push_back({"r" + std::to_string(i), "race" + std::to_string(i) + ".ads", "", "", "", 0, {}});
        const Bytes sequences = kelv::test::ssqt_bank({{480, kelv::test::SssqWriter().note_on(0, 60, 100).end().bytes()}});
        return {{"sound/vx4se.inf", text(kelv::test::vxse_index(entries))},
                {"sound/vx4race.ins", text(kelv::test::shd_bank(bank))},
                {"music/us/mid.inf", text(kelv::test::stream_index("MSEQ", 2, {{{"title", "t", "", "", "", 0, {}}}}))},
                {"music/us/title.ins", text(kelv::test::shd_bank(bank))},
                {"music/us/title.sqt", text(sequences)},
                {"bgm/us/ads.inf", text(kelv::test::stream_index("MADS", 2, {{}, {}, songs}))}};
    }
    kelv::test::MemoryVolume disc;
    torv::Vfs vfs;
    kelv::audio::SoundLibrary library;
};

void BM_LibraryEffectBank(benchmark::State& state) {
    LibraryDisc d;
    if (!d.library.effect_bank(1)) throw std::runtime_error("effect bank 1 did not load");
    for (auto _ : state) benchmark::DoNotOptimize(d.library.effect_bank(1));
}
BENCHMARK(BM_LibraryEffectBank);

// The last of 500 names: the lookup's longest walk.
void BM_LibraryEffectFind500(benchmark::State& state) {
    LibraryDisc d;
    if (d.library.effects().entries.size() != 500 || !d.library.effects().find("se_effect_499"))
        throw std::runtime_error("the effect index did not load");
    for (auto _ : state) benchmark::DoNotOptimize(d.library.effects().find("se_effect_499"));
}
BENCHMARK(BM_LibraryEffectFind500);

void BM_LibraryStreamFile(benchmark::State& state) {
    LibraryDisc d;
    const int racing = kelv::sound::stream_group(d.library, "racing");
    if (d.library.stream_file(racing, 47, true) != "bgm/us/i_race17.ads") throw std::runtime_error("no stream file");
    for (auto _ : state) benchmark::DoNotOptimize(d.library.stream_file(racing, 47, true));
}
BENCHMARK(BM_LibraryStreamFile);

void BM_LibraryMusicBankCached(benchmark::State& state) {
    LibraryDisc d;
    const std::string path = "music/us/title";
    if (!d.library.music_bank(path).second) throw std::runtime_error("the music bank did not load");
    for (auto _ : state) benchmark::DoNotOptimize(d.library.music_bank(path));
}
BENCHMARK(BM_LibraryMusicBankCached);

// One menu effect of a loaded bank played (the driver stopped between plays, untimed).
void BM_MenuSoundPlay(benchmark::State& state) {
    kelv::test::MenuSoundDisc disc;
    torv::VoiceMixer mixer;
    kelv::audio::SoundDriver driver(mixer);
    kelv::audio::MenuSound sound(disc.vfs, driver, "us", {});
    if (!sound.play("ok") || driver.voices() != 1) throw std::runtime_error("the menu effect did not play");
    double total = 0;
    for (auto _ : state) {
        driver.stop_all();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sound.play("ok"));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["us"] = total / static_cast<double>(state.iterations()) * 1e6;
}
BENCHMARK(BM_MenuSoundPlay);

// "parses": a preview of a 4 MB bank over one parse of the same bytes, in the same run
// (target: at most 2).
void BM_AppSoundPreview4MB(benchmark::State& state) {
    const Bytes file = bank_4mb();
    kelv::test::MemoryVolume disc({{"sound/big.ins", text(file)}});
    torv::Vfs vfs(disc.volume.get());
    torv::AudioEngine engine("", std::make_unique<kelv::test::NoDevices>());
    kelv::audio::AppSound sound(engine, vfs);
    if (sound.preview("sound/big.ins") != ", program 0 (128 programs, 0 effect sequences), playing")
        throw std::runtime_error("the preview did not play the bank");
    constexpr int kParses = 20;
    const auto parse_start = std::chrono::steady_clock::now();
    for (int i = 0; i < kParses; ++i) {
        const kelv::sound::InstBank bank = kelv::sound::InstBank::parse(file);
        benchmark::DoNotOptimize(bank.samples->data());
    }
    const double parse = std::chrono::duration<double>(std::chrono::steady_clock::now() - parse_start).count() / kParses;
    double total = 0;
    std::vector<std::int16_t> tick(2 * kelv::audio::AppSound::kTickPeriod);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sound.preview("sound/big.ins"));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Untimed: a tick of the mixer, as the audio thread gives between two clicks, so the
        // note keyed off ends and the previous bank is let go.
        engine.mixer()->mix(tick.data(), kelv::audio::AppSound::kTickPeriod);
    }
    state.counters["parses"] = total / static_cast<double>(state.iterations()) / parse;
}
BENCHMARK(BM_AppSoundPreview4MB)->Unit(benchmark::kMicrosecond);
// Two layers in their gap, so both voices sound; each frame retunes them. Target: 3 us.
void BM_LayerPlayerStepOnDriver(benchmark::State& state) {
    kelv::test::DriverRig rig;
    kelv::audio::LayerPlayer player;
    player.set_bank(std::make_shared<const torv::sound::EngineBank>(
        kelv::audio::parse_engine_bank(kelv::test::two_layer_engine_bank())));
    player.rpm = 3000;
    player.left = player.right = 12000;
    player.priority = kelv::audio::level_priority(0.5f);
    player.step(&rig.mixer, false, &rig.driver);
    rig.tick();
    if (!player.slots()[0].active || !player.slots()[1].active) {
        state.SkipWithError("the two layer voices do not sound");
        return;
    }
    std::int32_t n = 0;
    for (auto _ : state) {
        player.rpm = 2900 + (n++ & 127);
        player.step(&rig.mixer, false, &rig.driver);
    }
    if (!player.slots()[0].active || !player.slots()[1].active) state.SkipWithError("a layer voice stopped");
}
BENCHMARK(BM_LayerPlayerStepOnDriver);

// 16 cars around a chase ear, each with its engine, variant and road layers, turbo, motor,
// in-car and the road and skid notes of four wheels held (more than the driver's 46 slots, so
// the quieter ones are stolen and asked for again). Target: 300 us a frame in all.
void BM_CarSoundUpdate16(benchmark::State& state) {
    const std::string engine = kelv::test::text_of(kelv::test::two_layer_engine_bank());
    const kelv::test::MemoryVolume volume(
        {{"sound/vx4se.inf", kelv::test::text_of(kelv::test::vxse_index(kelv::test::car_effect_entries()))},
         {"sound/vx4race.ins", kelv::test::text_of(kelv::test::car_effect_bank())},
         {"sound/engine/00001", engine}, {"sound/turbo0/00001", engine}, {"sound/roadnoiz.es", engine}});
    torv::Vfs vfs(volume.volume.get());
    auto library = std::make_shared<const kelv::audio::SoundLibrary>(vfs, "us");
    kelv::test::DriverRig rig;
    auto cache = std::make_shared<kelv::audio::EngineBankCache>();
    auto mix = std::make_shared<kelv::audio::RaceMix>();
    mix->tables.cabin_gain = 0.0005f;
    std::vector<std::unique_ptr<kelv::audio::CarSound>> cars;
    std::vector<kelv::audio::CarSoundState> states(16);
    for (std::size_t i = 0; i < 16; ++i) {
        cars.push_back(std::make_unique<kelv::audio::CarSound>(vfs, rig.mixer, &rig.driver, library));
        cars.back()->set_bank_cache(cache);
        cars.back()->set_mix(mix);
        cars.back()->load(1, 4);
        kelv::audio::CarSoundState& s = states[i];
        s.position = {static_cast<float>(i % 4) * 3.0f - 4.5f, 0, static_cast<float>(i / 4) * 4.0f + 2.0f};
        s.velocity = {0, 0, 20};
        s.rpm = 2000.0f + 300.0f * static_cast<float>(i);
        s.throttle = 0.8f;
        s.speed = 30;
        s.turbine_level = 96;
        s.turbine_pitch = 6144;
        s.motor = true;
        s.motor_level = 0.5f;
        for (auto& w : s.wheels) {
            w.position = s.position;
            w.level = 0.7f;
            w.speed = 30;
            w.slip = 0.3f;
        }
    }
    const kelv::audio::SoundListener ear = kelv::test::chase_at({0, 0, 0});
    for (std::size_t i = 0; i < 16; ++i) cars[i]->update(states[i], ear, i == 0);
    rig.tick();
    if (rig.driver.voices() < 16 || !cars[0]->engine_player().slots()[0].active) {
        state.SkipWithError("the cars' notes do not sound");
        return;
    }
    // The driver ticks between frames (untimed), as the audio thread does 60 times a second.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < 16; ++i) cars[i]->update(states[i], ear, i == 0);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        rig.tick();
    }
    state.counters["notes"] = rig.driver.voices();
}
BENCHMARK(BM_CarSoundUpdate16)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Eight layers over 2 MB of samples, in order. "copies": the read over one copy (target 2).
void BM_EngineBankParse2MB(benchmark::State& state) {
    std::vector<kelv::test::EngineBankLayer> layers;
    constexpr std::uint32_t kPart = (2u << 20) / 8;
    for (std::uint32_t i = 0; i < 8; ++i)
        layers.push_back({static_cast<std::uint16_t>(1000 * (i + 1)), static_cast<std::int16_t>(1000 * i + 600),
                          static_cast<std::int16_t>(1000 * i + 1400), 0x4000, 4096, i * kPart});
    Bytes samples(2u << 20);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 13);
    const Bytes file = kelv::test::engine_bank(layers, samples);
    const auto check = kelv::audio::parse_engine_bank(file);
    if (check.layers.size() != 8 || check.samples->size() != samples.size()) {
        state.SkipWithError("the bank did not read whole");
        return;
    }
    time_against_copy(state, file, [](const Bytes& f) { return kelv::audio::parse_engine_bank(f).samples; });
}
BENCHMARK(BM_EngineBankParse2MB)->Unit(benchmark::kMicrosecond);

// A shuffled build of 10,000 entries of which 10 are in the list: the probing worst case, every
// round after the tenth finding nothing free (target 150 ms).
void BM_RacePlaylistShuffledBuild10000(benchmark::State& state) {
    kelv::audio::RacePlaylist playlist(10000);
    for (std::size_t j = 0; j < playlist.size(); j += 1000) playlist.entries[j].enabled = true;
    playlist.shuffle = true;
    playlist.seed = 513;
    playlist.build();
    std::vector<bool> placed(10, false);
    for (std::size_t j = 0; j < playlist.size(); j += 1000) {
        const int place = playlist.entries[j].order;
        if (place < 0 || place >= 10 || placed[static_cast<std::size_t>(place)]) {
            state.SkipWithError("the songs in the list did not get places 0 to 9");
            return;
        }
        placed[static_cast<std::size_t>(place)] = true;
    }
    for (auto _ : state) {
        playlist.build();
        benchmark::DoNotOptimize(playlist.entries.data());
    }
}
BENCHMARK(BM_RacePlaylistShuffledBuild10000)->Unit(benchmark::kMillisecond);

// The next song of a shuffled playlist of 10,000 songs (target 20 us).
void BM_RacePlaylistNext10000(benchmark::State& state) {
    kelv::audio::RacePlaylist playlist(10000);
    for (auto& e : playlist.entries) e.enabled = true;
    playlist.shuffle = true;
    playlist.seed = 77;
    playlist.build();
    for (int i = 0; i < 100; ++i)
        if (playlist.next() < 0) {
            state.SkipWithError("no next song");
            return;
        }
    for (auto _ : state) benchmark::DoNotOptimize(playlist.next());
}
BENCHMARK(BM_RacePlaylistNext10000)->Unit(benchmark::kMicrosecond);

// The player's playlist file of 10,000 rows read (target 20 ms).
void BM_YourPlaylistParse10000(benchmark::State& state) {
    kelv::audio::YourPlaylist rows;
    std::vector<std::uint64_t> ids;
    for (std::uint64_t i = 0; i < 10000; ++i) ids.push_back(0x9E3779B97F4A7C15ull * (i + 1));
    rows.sync(ids);
    const std::string text = rows.to_text();
    if (kelv::audio::YourPlaylist::parse(text).ids != ids) {
        state.SkipWithError("the rows did not read back");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(kelv::audio::YourPlaylist::parse(text));
}
BENCHMARK(BM_YourPlaylistParse10000)->Unit(benchmark::kMillisecond);

// A session's per-car lists, all of `cars` default records.
void size_session(kelv::sim::Session& session, std::size_t cars) {
    session.sim_cars.resize(cars);
    session.states.resize(cars);
    session.specs.resize(cars);
    session.extras.resize(cars);
    session.bodies.resize(cars);
    session.car_extras.resize(cars);
}

// 16 live cars of varied records, the full rules on; every spec's power curve has 24 points.
void BM_SoundStateSession16(benchmark::State& state) {
    constexpr std::size_t kCars = 16;
    kelv::sim::Session session;
    session.rules_on = true;
    size_session(session, kCars);
    for (std::size_t i = 0; i < kCars; ++i) {
        torv::sim::exact::Car& car = session.sim_cars[i];
        car.omega = torv::ee::from_host(300.0f + 20.0f * static_cast<float>(i));
        car.axle_speed = {torv::ee::from_host(40.0f), torv::ee::from_host(42.0f)};
        car.gear = static_cast<std::uint8_t>(1 + i % 6);
        car.x4e4 = 90;
        car.turbo_load = torv::ee::from_host(0.5f);
        session.extras[i].drive.d.layout = static_cast<std::uint8_t>(i % 11);
        kelv::sim::Spec& spec = session.specs[i];
        for (std::uint32_t k = 0; k < kelv::sim::Spec::kSize; ++k) spec.set8(k, (k * 37 + i) & 0xFF);
        spec.set8(kelv::sim::spec_at::curve_points, 24);
        spec.set8(kelv::sim::spec_at::rev_limit, 0);
    }
    kelv::audio::RaceSoundTables tables = kelv::audio::RaceSoundTables::flat();
    tables.afterfire_found = 1;
    for (std::size_t k = 0; k < 16; k += 2) tables.afterfire_steps[k] = 0, tables.afterfire_steps[k + 1] = 250;
    std::vector<kelv::audio::CarSoundState> heard(kCars);
    for (std::size_t i = 0; i < kCars; ++i) heard[i] = kelv::audio::sound_state(session, i, &tables);
    if (heard[3].engine_level != 90 || !(heard[3].rpm > 3000.0f) || !(heard[3].afterfire_chance > 0.0f)) {
        state.SkipWithError("the live cars' states are not derived");
        return;
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < kCars; ++i) heard[i] = kelv::audio::sound_state(session, i, &tables);
        benchmark::DoNotOptimize(heard.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SoundStateSession16)->Unit(benchmark::kMicrosecond);

void BM_SoundStateCarState16(benchmark::State& state) {
    constexpr std::size_t kCars = 16;
    std::vector<kelv::race::CarState> cars(kCars);
    for (std::size_t i = 0; i < kCars; ++i) {
        cars[i].engine_rpm = 3000.0f + 100.0f * static_cast<float>(i);
        cars[i].contact_kind = static_cast<std::uint8_t>(i % 3);
        cars[i].contact_force = 0.4f;
        cars[i].landed = 1;
        cars[i].velocity = {0, -1.0f, 30.0f};
        for (auto& w : cars[i].wheels) w.sound_level = 0.3f, w.surface = static_cast<std::uint8_t>(i % 13);
    }
    std::vector<kelv::audio::CarSoundState> heard(kCars);
    for (std::size_t i = 0; i < kCars; ++i) heard[i] = kelv::audio::sound_state(cars[i]);
    if (heard[2].contact != 0.8f || heard[2].wheels[0].bump != 0.2f) {
        state.SkipWithError("the presented cars' states are not derived");
        return;
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < kCars; ++i) heard[i] = kelv::audio::sound_state(cars[i]);
        benchmark::DoNotOptimize(heard.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SoundStateCarState16)->Unit(benchmark::kMicrosecond);

// An 8 MB program whose integer gains, afterfire steps and microphones stand at its end.
void BM_RaceSoundTablesFind8MB(benchmark::State& state) {
    kelv::test::SoundProgram tables;
    tables.afterfire = {10, 20, 12, 24, 14, 28, 16, 32, 18, 36, 20, 40, 22, 44, 24, 48};
    for (int i = 0; i < 120; ++i) tables.gains.push_back(static_cast<std::int16_t>(3 * i));
    tables.mics = {0.5f, 2.0f, 0.25f, 2.0f, 1.0f, 2.0f, 0.5f, 2.0f, 0.3f, 2.0f, 1.5f, 2.0f, 0.5f, 2.0f, 0.2f, 2.0f, 3.0f, 2.0f};
    const Bytes end = kelv::test::sound_program(tables);
    Bytes program(8u << 20);
    for (std::size_t i = 0; i < program.size(); ++i) program[i] = static_cast<std::uint8_t>(i * 31);
    std::copy(end.begin(), end.end(), program.end() - static_cast<std::ptrdiff_t>(end.size() + 64));
    const kelv::audio::RaceSoundTables found = kelv::audio::RaceSoundTables::find(program);
    if (!found.gains_found || !found.afterfire_found || !found.mics_found) {
        state.SkipWithError("the tables at the program's end were not found");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(kelv::audio::RaceSoundTables::find(program));
}
BENCHMARK(BM_RaceSoundTablesFind8MB)->Unit(benchmark::kMillisecond);

} // namespace

// The course's ambience of 1,000 points (200 emitters of 5 points each, a fifth of them on
// stretches of the course) for two listeners and 16 cars. Target: at most 50 us a frame.
void BM_CourseSoundUpdate1000(benchmark::State& state) {
    torv::sound::CrssData crss;
    for (int e = 0; e < 200; ++e) {
        torv::sound::CrssEmitter emitter;
        const float z = static_cast<float>(e) * 5.0f;
        emitter.from = {0, 0, z};
        emitter.to = e % 5 == 0 ? std::array<float, 3>{0, 0, z + 100} : emitter.from;
        for (int p = 0; p < 5; ++p)
            emitter.points.push_back({static_cast<float>(p) * 7.0f - 14.0f, 1.0f, z + static_cast<float>(p), 0.5f});
        crss.lists[static_cast<std::size_t>(e % 5)].push_back(std::move(emitter));
    }
    kelv::audio::CourseSound course;
    course.load(crss, [](const kelv::audio::CourseSound::V3& point, float* distance) {
        *distance = point[2];
        return true;
    }, 1000.0f);
    std::vector<kelv::audio::CourseSound::Listener> ears(2);
    ears[0].position = {0, 1, 300};
    ears[0].velocity = {0, 0, 40};
    ears[1].position = {3, 1, 320};
    ears[1].velocity = {0, 0, 38};
    std::vector<float> cars(16);
    for (std::size_t i = 0; i < cars.size(); ++i) cars[i] = 290.0f + 4.0f * static_cast<float>(i);
    course.update(ears, cars);
    if (!(course.outputs[2].left > 0) || !(course.outputs[4].right > 0)) {
        state.SkipWithError("the course is silent");
        return;
    }
    for (auto _ : state) {
        course.update(ears, cars);
        benchmark::DoNotOptimize(course.outputs.data());
    }
}
BENCHMARK(BM_CourseSoundUpdate1000)->Unit(benchmark::kMicrosecond);

// A race sound's session frame with 16 cars and a second listener (split screen), every held
// note of the course, both tunnels and the pit sounding, recorded for the replay. Target: at most 500 us a frame; once warm (a recording
// dropped and started again) the frame allocates nothing. "recording_MB": the memory of a full
// 36,000-frame recording of the 16 cars.
void BM_RaceSoundUpdate16(benchmark::State& state) {
    constexpr std::size_t kCars = 16;
    const std::string engine = kelv::test::text_of(kelv::test::two_layer_engine_bank());
    std::vector<kelv::test::VxseEntry> entries = kelv::test::car_effect_entries();
    for (const char* name : {"air", "city", "crowds", "cheer", "sea", "tunnel1_l", "tunnel1_r", "tunnel2_l", "tunnel2_r",
                             "refueling"})
        entries.push_back({name, 60, 0, 0, 1});
    const kelv::test::MemoryVolume volume({{"sound/vx4se.inf", kelv::test::text_of(kelv::test::vxse_index(entries))},
                                           {"sound/vx4race.ins", kelv::test::text_of(kelv::test::car_effect_bank())},
                                           {"sound/engine/00001", engine},
                                           {"sound/turbo0/00001", engine},
                                           {"sound/roadnoiz.es", engine}});
    torv::Vfs vfs(volume.volume.get());
    auto library = std::make_shared<const kelv::audio::SoundLibrary>(vfs, "us");
    torv::AudioEngine audio("", std::make_unique<kelv::test::NoDevices>());
    torv::VoiceMixer& mixer = *audio.mixer();
    auto driver = std::make_shared<kelv::audio::SoundDriver>(mixer);
    mixer.set_tick_hook([d = driver.get()] { d->update(); }, 800);
    std::vector<std::int16_t> out(1600);
    {
        kelv::audio::RaceSound sound(vfs, audio, driver, library, kelv::audio::RaceSoundTables{}, kelv::audio::StreamPlayer{});
        for (std::size_t i = 0; i < kCars; ++i) sound.add_car("car", kelv::audio::car_sound_files(1, 4));
        // Every kind always on around the ears, and the two tunnels under the two ears.
        std::array<std::vector<kelv::test::CrssEmitterRecord>, 5> lists;
        for (std::size_t k = 0; k < 5; ++k)
            lists[k] = {{{0, 0, 0}, {0, 0, 0}, {{static_cast<float>(k) * 4.0f - 8.0f, 1, 10, 0.6f}}}};
        kelv::test::Rnw4 road = kelv::test::start_road({});
        for (auto& t : road.triangles) t.flags = road.vertices[t.a].z < 100 ? 0x08 : 0x10;
        sound.set_course(kelv::test::crss_section(lists),
                         std::make_shared<const kelv::course::Runway>(kelv::course::Runway::parse(road.bytes())));
        sound.refueling(true);
        kelv::sim::Session session;
        size_session(session, kCars);
        for (std::size_t i = 0; i < kCars; ++i) {
            torv::sim::exact::Car& car = session.sim_cars[i];
            // Quieter than the course, whose held notes keep their driver slots.
            car.omega = torv::ee::from_host(250.0f + 20.0f * static_cast<float>(i));
            car.x4e4 = 20;
            car.x4e5 = 20;
            car.turbo_spool = 32;
            car.turbo_pitch = 6144;
            session.states[i].position = {28.0f + static_cast<float>(i % 4) * 3.0f, 0, 50.0f + static_cast<float>(i / 4) * 4.0f};
            session.states[i].velocity = {0, 0, 20};
        }
        const kelv::audio::SoundListener ear = kelv::test::chase_at({32, 1, 48});
        const std::vector<kelv::audio::SoundListener> second{kelv::test::chase_at({32, 1, 150})};
        const auto frame = [&] {
            sound.set_extra_listeners(second);
            sound.update(session, ear, 0);
            mixer.mix(out.data(), 800);
        };
        for (int i = 0; i < 30; ++i) frame();
        std::string silent;
        for (std::size_t k = 0; k < kelv::audio::RaceSound::kHeldNotes; ++k)
            if (sound.held(k).note == 0 || !driver->note_playing(sound.held(k).note)) silent += " " + std::to_string(k);
        if (!sound.car_sound(0)->engine_player().slots()[0].active) silent += " car";
        if (!silent.empty() || sound.recorded_frames() != 30) {
            state.SkipWithError(("the race's notes do not sound:" + silent).c_str());
            mixer.set_tick_hook({}, 0);
            return;
        }
        // Warm: a recording of the frames to come, dropped.
        for (int i = 0; i < 2000; ++i) frame();
        sound.drop_recorded();
        long long allocations = 0;
        std::size_t frames = 0;
        for (auto _ : state) {
            const long long before = allocation_count();
            const auto start = std::chrono::steady_clock::now();
            sound.set_extra_listeners(second);
            sound.update(session, ear, 0);
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            allocations += allocation_count() - before;
            mixer.mix(out.data(), 800);
            if (++frames == 2000) {
                sound.drop_recorded();
                frames = 0;
            }
        }
        state.counters["allocations"] = static_cast<double>(allocations);
        state.counters["notes"] = driver->voices();
        state.counters["recording_MB"] = static_cast<double>(sizeof(kelv::audio::CarSoundState) * kCars *
                                                             kelv::audio::RaceSound::kRecordedFrames) /
                                         (1024.0 * 1024.0);
    }
    mixer.set_tick_hook({}, 0);
}
BENCHMARK(BM_RaceSoundUpdate16)->UseManualTime()->Unit(benchmark::kMicrosecond);
