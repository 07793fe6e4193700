#pragma once

// Heap allocations the program has made so far, for benchmarks that show a call allocates
// nothing. Counted by the replaced global operator new in allocation_count.cpp, which the
// benchmark lists among its sources.

long long allocation_count();
// The bytes those allocations asked for, freed or not: an upper bound of what a call holds.
long long allocated_bytes();
