#pragma once

// What the renderer needs of SDL beyond 3.2: the GPU renderer calls arrive with SDL 3.4, and
// the setup script patches them into its SDL 3.2 build. The rest is bridged here.

#include <SDL3/SDL.h>

#include <string>

#if !SDL_VERSION_ATLEAST(3, 4, 0) && !defined(SDL_PROP_TEXTURE_CREATE_GPU_TEXTURE_POINTER)
#error "SDL older than 3.4 without the project's GPU renderer patch: run scripts/setup.sh"
#endif

// Device creation switches that SDL 3.2 does not know; it ignores unknown properties.
#ifndef SDL_PROP_GPU_DEVICE_CREATE_FEATURE_CLIP_DISTANCE_BOOLEAN
#define SDL_PROP_GPU_DEVICE_CREATE_FEATURE_CLIP_DISTANCE_BOOLEAN "SDL.gpu.device.create.feature.clip_distance"
#endif
#ifndef SDL_PROP_GPU_DEVICE_CREATE_FEATURE_DEPTH_CLAMPING_BOOLEAN
#define SDL_PROP_GPU_DEVICE_CREATE_FEATURE_DEPTH_CLAMPING_BOOLEAN "SDL.gpu.device.create.feature.depth_clamping"
#endif
#ifndef SDL_PROP_GPU_DEVICE_CREATE_FEATURE_INDIRECT_DRAW_FIRST_INSTANCE_BOOLEAN
#define SDL_PROP_GPU_DEVICE_CREATE_FEATURE_INDIRECT_DRAW_FIRST_INSTANCE_BOOLEAN \
    "SDL.gpu.device.create.feature.indirect_draw_first_instance"
#endif
#ifndef SDL_PROP_GPU_DEVICE_CREATE_FEATURE_ANISOTROPY_BOOLEAN
#define SDL_PROP_GPU_DEVICE_CREATE_FEATURE_ANISOTROPY_BOOLEAN "SDL.gpu.device.create.feature.anisotropy"
#endif

namespace torv::render {

inline constexpr const char* kVulkanPipelineCacheFileProperty = "SDL.gpu.device.create.vulkan.pipeline_cache_file";

// The device's name; empty where SDL cannot tell it (before 3.4).
inline std::string gpu_device_name(SDL_GPUDevice* device) {
#if SDL_VERSION_ATLEAST(3, 4, 0)
    const char* name = SDL_GetStringProperty(SDL_GetGPUDeviceProperties(device), "SDL.gpu.device.name", "");
    return name ? name : "";
#else
    (void)device;
    return {};
#endif
}

// The driver's own description, or its version; before 3.4 the SDL driver's name.
inline std::string gpu_driver_info(SDL_GPUDevice* device) {
#if SDL_VERSION_ATLEAST(3, 4, 0)
    SDL_PropertiesID props = SDL_GetGPUDeviceProperties(device);
    const char* info = SDL_GetStringProperty(props, "SDL.gpu.device.driver_info", nullptr);
    if (!info || !*info) info = SDL_GetStringProperty(props, "SDL.gpu.device.driver_version", "");
    return info ? info : "";
#else
    const char* driver = SDL_GetGPUDeviceDriver(device);
    return driver ? driver : "";
#endif
}

} // namespace torv::render
