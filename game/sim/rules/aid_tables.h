#pragma once

// The race-wide driving-aid constants of the program tables.
// Their fields come with the steps that read them.
//
// Threads: a plain value; read from any thread once built.

namespace kelv::sim::rules {

struct AidTables {};

} // namespace kelv::sim::rules
