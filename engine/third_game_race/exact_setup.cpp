#include "engine/third_game_race/exact_setup.h"

#include "engine/base/fnv1a.h"
#include "engine/base/log.h"
#include "engine/base/program_image.h"
#include "engine/vfs/vfs.h"

#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace torv::race {
namespace {

using sim::exact::ProgramData;

constexpr std::uint64_t kHashStart = 0x14650fb0739d0383ull;
constexpr const char* kPath = "disc/.core.vx3";

struct Decoded {
    ProgramDataPtr data;
    std::string error;
};

struct Shared {
    std::mutex mutex;
    std::shared_future<Decoded> prepared;
    const Volume* prepared_volume = nullptr;
    ProgramDecoder decoder;
};

Shared& shared() {
    static Shared state;
    return state;
}

ProgramData image_decode(std::span<const std::uint8_t> bytes) {
    const CoreImage image = CoreImage::decode(bytes);
    return ProgramData::load(image.memory, image.load, image.entry);
}

Decoded decode_program(std::span<const std::uint8_t> bytes, const ProgramDecoder& decoder) {
    Decoded out;
    try {
        out.data = std::make_shared<const ProgramData>(decoder ? decoder(bytes) : image_decode(bytes));
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    if (out.data) {
        log_message(LogLevel::Info, "Race: %s physics%s", race_core_name(RaceCore::pistaro3),
                    out.data->known ? "" : " (this disc's own physics isn't supported yet)");
    } else {
        log_message(LogLevel::Warn, "Race: exact physics unavailable: %s", out.error.c_str());
    }
    return out;
}

struct Cached {
    std::uint64_t hash = 0;
    ProgramDataPtr data;
    std::string error;
};

} // namespace

void set_program_decoder(ProgramDecoder decoder) {
    std::lock_guard lock(shared().mutex);
    shared().decoder = std::move(decoder);
}

void prepare_program_data(const Vfs& vfs) {
    std::optional<std::vector<std::uint8_t>> bytes = vfs.read(kPath);
    if (!bytes || bytes->empty()) return;
    Shared& s = shared();
    ProgramDecoder decoder;
    {
        std::lock_guard lock(s.mutex);
        decoder = s.decoder;
    }
    std::promise<Decoded> promise;
    std::shared_future<Decoded> future = promise.get_future().share();
    try {
        std::thread([promise = std::move(promise), bytes = std::move(*bytes), decoder = std::move(decoder)]() mutable {
            try {
                promise.set_value(decode_program(bytes, decoder));
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        }).detach();
    } catch (const std::system_error&) {
        return;
    }
    std::shared_future<Decoded> replaced;
    {
        std::lock_guard lock(s.mutex);
        replaced = std::exchange(s.prepared, std::move(future));
        s.prepared_volume = vfs.volume();
    }
}

void forget_program_data() {
    Shared& s = shared();
    std::shared_future<Decoded> taken;
    {
        std::lock_guard lock(s.mutex);
        taken = std::exchange(s.prepared, {});
        s.prepared_volume = nullptr;
    }
    if (taken.valid()) taken.wait();
}

ProgramDataPtr exact_program_data(const Vfs& vfs, std::string* error) {
    Shared& s = shared();
    std::unique_lock lock(s.mutex);
    if (s.prepared.valid() && s.prepared_volume == vfs.volume()) {
        const std::shared_future<Decoded> future = s.prepared;
        lock.unlock();
        const Decoded& result = future.get();
        if (!result.data && error) *error = result.error;
        return result.data;
    }
    lock.unlock();
    static Cached cached;
    lock.lock();

    const std::optional<std::vector<std::uint8_t>> bytes = vfs.read(kPath);
    if (!bytes || bytes->empty()) {
        if (error) *error = "the disc's program (CORE.VX3) cannot be read";
        return nullptr;
    }
    const std::uint64_t hash = fnv1a64(*bytes, kHashStart);
    if (hash != cached.hash) {
        cached.hash = hash;
        Decoded result = decode_program(*bytes, s.decoder);
        cached.data = std::move(result.data);
        cached.error = std::move(result.error);
    }
    if (error && !cached.data) *error = cached.error;
    return cached.data;
}

ProgramDataPtr record_program_data(const ProgramDataPtr& data, std::uint64_t fingerprint) {
    if (!data) return nullptr;
    if (data->fingerprint() == fingerprint) return data;
    if (!data->changed()) return nullptr;
    auto builtin = std::make_shared<const ProgramData>(data->vx3_tables());
    if (builtin->fingerprint() == fingerprint) return builtin;
    return nullptr;
}

std::optional<RaceCore> race_physics(const ProgramData& data) {
    if (data.known) return RaceCore::pistaro3;
    return std::nullopt;
}

std::optional<RaceCore> online_rules(const ProgramData& data) {
    if (static_cast<std::uint8_t>(data.program) < 3) return RaceCore::pistaro3;
    return std::nullopt;
}

ProgramDataPtr online_program_data(const ProgramDataPtr& data) {
    if (!data) return nullptr;
    if (static_cast<std::uint8_t>(data->program) >= 3) return std::make_shared<const ProgramData>(*data);
    ProgramData copy = data->vx3_tables();
    copy.set_behaviour(sim::own_behaviour(sim::Program::ntsc_u));
    return std::make_shared<const ProgramData>(std::move(copy));
}

const char* race_core_name(RaceCore) { return "Pistaro 3"; }

} // namespace torv::race
