#include "Sorters/harness/cache_flush.h"

#include <emmintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>

namespace harness {

// The cache flush's buffer and result live in globals so that the flush
// cannot be optimised away; nothing reads them. The buffer lives as long as
// the process.
int* flush_buffer = nullptr;
int flush_result = 0;

std::size_t cache_flush_bytes(const std::string& cache_dir)
{
    std::size_t largest = 0;
    for (int index = 0;; ++index) {
        std::ifstream in(cache_dir + "/index" + std::to_string(index) + "/size");
        if (!in)
            break;
        std::size_t value = 0;
        std::string unit;
        if (!(in >> value))
            continue;
        in >> unit;
        if (unit == "K")
            value *= 1024;
        else if (unit == "M")
            value *= 1024 * 1024;
        else if (unit == "G")
            value *= std::size_t(1024) * 1024 * 1024;
        largest = std::max(largest, value);
    }
    return std::max<std::size_t>(std::size_t(4) << 20, 2 * largest);
}


// Plain stores over a buffer it owns: the sanitizers would only slow it down
// by a large factor in their builds, and with it every internal-mode run.
// No store reads the buffer: each word's value is the one before it plus a
// step, kept in a register, so that the stores stream out without waiting
// for each other (the loop vectorises) and the pass runs at the speed of
// the memory.
__attribute__((no_sanitize("address"))) void write_flush_pattern(int* buffer, std::size_t words)
{
    // Computed on unsigned values, which wrap around.
    unsigned* const a = reinterpret_cast<unsigned*>(buffer);
    const unsigned base = static_cast<unsigned>(std::rand());
    const unsigned step = static_cast<unsigned>(std::rand()) - base;
    unsigned value = base;
    for (std::size_t i = 0; i < words; ++i) {
        a[i] = value;
        value += step;
    }
    flush_result = static_cast<int>(a[words - 1] - a[static_cast<std::size_t>(std::rand()) % words]);
}

std::size_t flush_words()
{
    static const std::size_t words = cache_flush_bytes("/sys/devices/system/cpu/cpu0/cache") / sizeof(int);
    return words;
}


void prepare_cache_flush()
{
    if (flush_buffer)
        return;
    // Faulted in at once, before the first timed run, rather than a page
    // at a time by the first flush; in 2 MiB pages where the system has
    // them for the asking (transparent huge pages, "madvise"), which takes
    // a five-hundredth of the faults and page tables of 4 KiB pages, and
    // so a fraction of the system time. Aligned to 2 MiB so that every
    // page of the buffer can be a huge one. The process ends owning it.
    constexpr std::size_t huge = std::size_t(2) << 20;
    const std::size_t bytes = flush_words() * sizeof(int);
    void* const p = mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    char* const aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1));
    madvise(aligned, bytes, MADV_HUGEPAGE);  // a hint: without it, 4 KiB pages
    if (madvise(aligned, bytes, MADV_POPULATE_WRITE) != 0)
        for (std::size_t i = 0; i < bytes; i += 4096)  // kernels before 5.14
            aligned[i] = 0;
    flush_buffer = reinterpret_cast<int*>(aligned);
}

__attribute__((no_sanitize("address"))) void evict_lines(const void* p, std::size_t bytes)
{
    const char* const b = static_cast<const char*>(p);
    // Every 64 bytes, the cache line of x86-64 processors, and the last byte.
    for (std::size_t i = 0; i < bytes; i += 64)
        _mm_clflush(b + i);
    if (bytes)
        _mm_clflush(b + bytes - 1);
    _mm_mfence();
}

}  // namespace harness

void fill_cache()
{
    harness::prepare_cache_flush();
    harness::write_flush_pattern(harness::flush_buffer, harness::flush_words());
}
