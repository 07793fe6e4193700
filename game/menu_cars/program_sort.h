#pragma once

// The console program's sort: an introsort (median-of-three partitions while more than 16
// elements remain, a heap sort once the depth limit 2 * floor(log2(n)) is spent, then an
// insertion sort), so equal elements end in the order the console gives them, which no
// platform sort promises. The menus' orders show on screen.
//
// The console's inner loops run unguarded, trusting a strict weak order; scripts compare
// mixed keys (2 < 10, yet 10 < "15" < 2 as texts) that break one. Here every loop stops at
// its range's end: for a strict weak order nothing changes, for any other order nothing is
// read outside the items.
//
// Threads: any; the items and `less` belong to the caller.

#include <cstddef>
#include <utility>
#include <vector>

namespace kelv::menu {

namespace detail {

template <class T, class Less>
void program_heap_sort(std::vector<T>& items, std::size_t first, std::size_t len, Less& less) {
    const auto at = [&](std::size_t k) -> T& { return items[first + k]; };
    const std::size_t last_parent = (len - 2) / 2;
    for (std::size_t start = last_parent + 1; start-- > 0;) {
        std::size_t s = start;
        std::size_t c = 2 * s + 1;
        if (c + 1 < len && less(at(c), at(c + 1))) ++c;
        if (less(at(c), at(s))) continue;
        T t = at(s);
        do {
            at(s) = at(c);
            s = c;
            if (c > last_parent) break;
            c = 2 * c + 1;
            if (c + 1 < len && less(at(c), at(c + 1))) ++c;
        } while (!less(at(c), t));
        at(s) = std::move(t);
    }
    for (std::size_t k = len; k >= 2; --k) {
        T t = at(0);
        std::size_t hole = 0;
        do {
            std::size_t c = 2 * hole + 1;
            if (c + 1 < k && less(at(c), at(c + 1))) ++c;
            at(hole) = at(c);
            hole = c;
        } while (hole <= (k - 2) / 2);
        if (hole == k - 1) {
            at(hole) = std::move(t);
            continue;
        }
        at(hole) = at(k - 1);
        at(k - 1) = std::move(t);
        const auto parent = [](std::size_t x) { return (x - 1) / 2; };
        if (hole > 0 && less(at(parent(hole)), at(hole))) {
            T v = at(hole);
            do {
                at(hole) = at(parent(hole));
                hole = parent(hole);
            } while (hole > 0 && less(at(parent(hole)), v));
            at(hole) = std::move(v);
        }
    }
}

template <class T, class Less>
const T& program_median(const T& a, const T& b, const T& c, Less& less) {
    if (less(a, b)) {
        if (less(b, c)) return b;
        if (less(a, c)) return c;
        return a;
    }
    if (less(a, c)) return a;
    if (less(b, c)) return c;
    return b;
}

template <class T, class Less>
void program_intro_loop(std::vector<T>& items, std::size_t first, std::size_t last, std::size_t depth, Less& less) {
    while (last - first > 16) {
        if (depth == 0) {
            program_heap_sort(items, first, last - first, less);
            return;
        }
        --depth;
        const T pivot = program_median(items[first], items[first + (last - first) / 2], items[last - 1], less);
        std::size_t i = first;
        std::size_t j = last;
        std::size_t cut;
        for (;;) {
            while (i < last && less(items[i], pivot)) ++i;
            if (j > first) --j;
            while (j > first && less(pivot, items[j])) --j;
            if (i >= j) {
                cut = i;
                break;
            }
            std::swap(items[i], items[j]);
            ++i;
        }
        program_intro_loop(items, cut, last, depth, less);
        last = cut;
    }
}

// Inserts items[i] among the sorted items[0 .. i-1], stopping at the front.
template <class T, class Less>
void program_insert(std::vector<T>& items, std::size_t i, Less& less) {
    T v = items[i];
    std::size_t k = i;
    while (k > 0 && less(v, items[k - 1])) {
        items[k] = std::move(items[k - 1]);
        --k;
    }
    items[k] = std::move(v);
}

} // namespace detail

// Sorts `items` by the order `less` exactly as the console program does.
template <class T, class Less>
void program_sort(std::vector<T>& items, Less less) {
    const std::size_t n = items.size();
    if (n < 2) return;
    std::size_t log2 = 0;
    for (std::size_t m = n; m > 1; m >>= 1) ++log2;
    detail::program_intro_loop(items, 0, n, 2 * log2, less);
    const std::size_t head = n < 16 ? n : 16;
    for (std::size_t i = 1; i < head; ++i) {
        if (less(items[i], items[0])) {
            T v = items[i];
            for (std::size_t k = i; k > 0; --k) items[k] = std::move(items[k - 1]);
            items[0] = std::move(v);
        } else {
            detail::program_insert(items, i, less);
        }
    }
    for (std::size_t i = 16; i < n; ++i) detail::program_insert(items, i, less);
}

} // namespace kelv::menu
