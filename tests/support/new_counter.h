#pragma once

// Counts every operator new of a test program: include this header in exactly one source file
// of the program (it replaces the global allocation functions) and read new_count().

#include <atomic>
#include <cstdlib>
#include <new>

// GCC takes the replaced operators for a mismatch with free().
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kelv::test {
inline std::atomic<long long> g_news{0};
inline long long new_count() { return g_news.load(); }
inline void* counted_new(std::size_t size) noexcept {
    g_news.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
} // namespace kelv::test

void* operator new(std::size_t size) {
    if (void* p = kelv::test::counted_new(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = kelv::test::counted_new(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return kelv::test::counted_new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return kelv::test::counted_new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
