#pragma once

// The process-wide registry of the services each menu Runtime's natives give (the game
// natives register themselves as their Runtime's `CarServices`). Entries are weak: a Runtime
// whose natives are gone answers nothing, and expired entries are swept at every call.
//
// Threads: one mutex guards the registry; any thread may call (a worker thread runs the car
// catalogue's and the save editor's private Runtimes). The registry is never destroyed, so a
// Runtime still running at exit never meets a destroyed registry.

#include <cstddef>
#include <memory>

namespace kelv::menu {

class CarServices;
class Runtime;

// The Runtime's services, or empty; registers nothing.
std::shared_ptr<CarServices> services_of(const Runtime& runtime);
// Registers the services of a Runtime, replacing earlier ones; empty services change nothing.
void register_services(const Runtime& runtime, const std::shared_ptr<CarServices>& services);
// Entries in the registry, expired ones not yet swept included.
std::size_t registered_services();

} // namespace kelv::menu
