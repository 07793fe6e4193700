#pragma once

// The steering-force tables of the program tables.
// Their fields come with the steps that read them.
//
// Threads: a plain value; read from any thread once built.

namespace kelv::sim::rules {

struct ForceTables {};

} // namespace kelv::sim::rules
