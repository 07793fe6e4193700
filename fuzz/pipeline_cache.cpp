// The GPU pipeline cache file of the user data folder, as the Vulkan device reads it when it is
// made and writes it back when it goes. The first input byte's bit 0 makes the rest a file
// whose own header (magic, version, length, checksum) is right, and bit 1 also gives its
// driver data this device's vendor, device and cache identity, so that both the file's checks
// and the driver's reading of the data are reached. Whatever the file held, the device starts
// and leaves a well-formed file behind. Without a Vulkan device the harness stops at once: it
// would test nothing.

#include "engine/base/compress.h"
#include "engine/base/file.h"
#include "engine/render/sdl_compat.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/scratch_folder.h"

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kHeader = 20;
constexpr std::size_t kIdentity = 32; // the driver header: length, version, vendor, device, cache UUID

std::uint32_t word(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void put_word(std::string& bytes, std::size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

std::uint32_t data_crc(const std::string& file) {
    return torv::crc32(std::span(reinterpret_cast<const std::uint8_t*>(file.data()) + kHeader, file.size() - kHeader));
}

// The file's bytes; empty when it cannot be read.
std::string read_all(const std::filesystem::path& path) {
    const auto bytes = torv::read_host_file(path.string());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A device on the cache file, made and destroyed; false when no Vulkan device can be made.
bool start_and_stop(const std::filesystem::path& file) {
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_SHADERS_SPIRV_BOOLEAN, true);
    SDL_SetStringProperty(props, SDL_PROP_GPU_DEVICE_CREATE_NAME_STRING, "vulkan");
    SDL_SetStringProperty(props, torv::render::kVulkanPipelineCacheFileProperty, file.c_str());
    SDL_GPUDevice* device = SDL_CreateGPUDeviceWithProperties(props);
    SDL_DestroyProperties(props);
    if (!device) return false;
    SDL_DestroyGPUDevice(device);
    return true;
}

// The file a device leaves from an empty start: its driver identity.
const std::string& reference() {
    static const std::string kept = [] {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        SDL_SetLogPriority(SDL_LOG_CATEGORY_GPU, SDL_LOG_PRIORITY_ERROR);
        const std::filesystem::path file = kelv::fuzz::scratch_folder() / "reference.cache";
        std::filesystem::remove(file);
        std::string bytes;
        if (SDL_Init(SDL_INIT_VIDEO) && start_and_stop(file)) bytes = read_all(file);
        if (bytes.size() < kHeader + kIdentity) {
            std::fprintf(stderr, "pipeline_cache: no Vulkan device keeps a pipeline cache file here (%s)\n",
                         SDL_GetError());
            std::abort();
        }
        return bytes;
    }();
    return kept;
}

} // namespace

// The Vulkan driver is loaded again for each device and its one-time set-up allocates again
// from a library that is gone by the leak check, which cannot tell that from a leak of ours.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& good = reference();
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (mode & 1) {
        std::string body = file;
        if ((mode & 2) && body.size() >= kIdentity) body.replace(8, kIdentity - 8, good, kHeader + 8, kIdentity - 8);
        file = good.substr(0, 12) + std::string(8, '\0') + body;
        put_word(file, 12, static_cast<std::uint32_t>(body.size()));
        put_word(file, 16, data_crc(file));
    }
    const std::filesystem::path path = kelv::fuzz::scratch_folder() / "vulkan_pipelines.cache";
    kelv::fuzz::write_scratch_file(path, file);
    kelv::fuzz::check(start_and_stop(path));
    // The device always leaves a file of its own form behind.
    const std::string left = read_all(path);
    kelv::fuzz::check(left.size() >= kHeader + kIdentity && left.compare(0, 12, good, 0, 12) == 0);
    kelv::fuzz::check(word(left, 12) == left.size() - kHeader && word(left, 16) == data_crc(left));
    kelv::fuzz::check(left.compare(kHeader + 8, kIdentity - 8, good, kHeader + 8, kIdentity - 8) == 0);
    kelv::fuzz::check(!std::filesystem::exists(path.string() + ".tmp"));
    return 0;
}
