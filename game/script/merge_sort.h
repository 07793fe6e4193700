#pragma once

// A bottom-up merge sort: stable for a true order, and it ends after n log n comparisons
// whatever the comparison answers (std::stable_sort needs a strict weak order). An
// exception from the comparison leaves `items` in an unspecified order: sort a copy.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace kelv::script {

template <typename T, typename Precedes>
void merge_sort(std::vector<T>& items, Precedes precedes) {
    const std::size_t n = items.size();
    std::vector<T> buffer(n);
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t left = 0; left < n; left += 2 * width) {
            const std::size_t mid = std::min(left + width, n), right = std::min(left + 2 * width, n);
            std::size_t a = left, b = mid, out = left;
            while (a < mid && b < right) buffer[out++] = std::move(precedes(items[b], items[a]) ? items[b++] : items[a++]);
            while (a < mid) buffer[out++] = std::move(items[a++]);
            while (b < right) buffer[out++] = std::move(items[b++]);
        }
        items.swap(buffer);
    }
}

} // namespace kelv::script
