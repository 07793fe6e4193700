#pragma once

// Counts the shader variants Mesa's software Vulkan compiles: the driver builds each one as a
// module of its code generator, and this program's own definition of the generator's module
// call (which the program's link must export: "LINKER:--export-dynamic-symbol=
// LLVMModuleCreateWithNameInContext") counts every call and hands it on to the generator's,
// in the library the driver loaded for itself. Include it in one source file of a program.

#include <atomic>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <link.h>

namespace kelv::test {

// The modules the driver made so far.
inline std::atomic<int>& driver_modules() {
    static std::atomic<int> count{0};
    return count;
}

} // namespace kelv::test

extern "C" void* LLVMModuleCreateWithNameInContext(const char* name, void* context) {
    using Create = void* (*)(const char*, void*);
    static const Create next = [] {
        std::string library;
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* out) {
                const std::string path = info->dlpi_name ? info->dlpi_name : "";
                if (path.find("/libLLVM") == std::string::npos) return 0;
                *static_cast<std::string*>(out) = path;
                return 1;
            },
            &library);
        void* handle = library.empty() ? nullptr : dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        return handle ? reinterpret_cast<Create>(dlsym(handle, "LLVMModuleCreateWithNameInContext")) : nullptr;
    }();
    if (!next) std::abort();
    kelv::test::driver_modules().fetch_add(1);
    return next(name, context);
}
