// large_table.hpp — zero-filled memory for the large per-pixel tables a plug-in builds once and
// reads every frame (displacement fields, source maps): in 2 MiB pages where the system offers
// them, so that filling a table costs one page fault per 2 MiB rather than per 4 KiB, and
// walking it misses the address cache far less.
#ifndef KALEON_LARGE_TABLE_HPP
#define KALEON_LARGE_TABLE_HPP

#include <kaleon/parallel.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace KN {

// In 2 MiB pages where offered, untouched: for a table its owner fills whole, so that each page
// is cleared once (by the kernel, at the owner's first write) rather than cleared and then
// zeroed again. Freed with kal_mem_free; null when the memory cannot be had.
inline void* alloc_large_table_unfilled(std::size_t bytes)
{
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    if (bytes >= huge_page) {
        const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
        if (void* table = std::aligned_alloc(huge_page, rounded)) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
            // Advice only: where it is refused the table works in small pages.
            madvise(table, rounded, MADV_HUGEPAGE);
#endif
            return table;
        }
    }
    return std::malloc(bytes ? bytes : 1);
}

// Zero-filled and freed with kal_mem_free, as kal_mem_malloc0's memory; null when the memory
// cannot be had.
inline void* alloc_large_table(std::size_t bytes)
{
    void* table = alloc_large_table_unfilled(bytes);
    if (!table)
        return nullptr;
    // The first touch of each page (the kernel clears it) is most of the cost: share it.
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    char* start = static_cast<char*>(table);
    const std::size_t pages = (bytes + huge_page - 1) / huge_page;
    KN::parallel_bands(static_cast<int>(pages), 1, [start, bytes](int begin, int end) {
        const std::size_t from = static_cast<std::size_t>(begin) * huge_page;
        const std::size_t to = std::min(bytes, static_cast<std::size_t>(end) * huge_page);
        std::memset(start + from, 0, to - from);
    });
    return table;
}

} // namespace KN

#endif
