/*
 * Replaces the program's unaligned operator new and delete so that a benchmark can read how often,
 * and for how many bytes, the heap was asked. Every replaced new goes through counted(), which
 * raises two process-wide totals and then calls malloc(); the deletes just free. Nothing lowers
 * the totals, so the cost of a call is the difference between two readings.
 */
#include "bench/allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

// GCC takes the replaced operators for a mismatch with free().
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long long> g_allocations{0};
std::atomic<long long> g_bytes{0};
}

long long allocation_count() { return g_allocations.load(); }
long long allocated_bytes() { return g_bytes.load(); }

namespace {
void* counted(std::size_t size) noexcept {
    // Counted before malloc() runs, so a request that fails is in the totals too.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
    // malloc(0) may return null, which operator new would report as bad_alloc.
    return std::malloc(size ? size : 1);
}
}  // namespace

// Every unaligned form is replaced, so no allocation reaches a delete of another family.
void* operator new(std::size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
