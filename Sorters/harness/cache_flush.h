#ifndef SORTERS_HARNESS_CACHE_FLUSH_H
#define SORTERS_HARNESS_CACHE_FLUSH_H

// What the caches hold when a timed sort starts: the flush of the whole
// caches before every internal-mode run, or the eviction of the input's
// lines alone, as the cache mode says.

#include <cstddef>
#include <string>

#include "Sorters/harness/settings.h"

// Flushes the processor caches by writing every word of a buffer twice the
// size of the largest cache (at least 4 MiB). The buffer is allocated, its
// pages faulted in, by harness::prepare_cache_flush or else by the first
// flush, and rewritten by every flush.
void fill_cache();

namespace harness {

void prepare_cache_flush();

// Evicts the cache lines of [p, p + bytes) from every cache, writing back
// what is dirty, and waits until that is done.
void evict_lines(const void* p, std::size_t bytes);

// The cache flush of the internal driver; tests put their own in its place.
// prepare() comes once before the first timed run, flush() before every one
// with the input that the run sorts.
struct system_cache_flush {
    static void prepare(cache_mode m)
    {
        if (m == cache_mode::flushed)
            prepare_cache_flush();
    }
    static void flush(cache_mode m, const void* input, std::size_t bytes)
    {
        if (m == cache_mode::flushed)
            fill_cache();
        else if (m == cache_mode::input_cold)
            evict_lines(input, bytes);
    }
};

// Bytes of the cache flush buffer for the cache description under
// `cache_dir` (a cpuN/cache directory of sysfs): twice the largest cache,
// since a last-level cache does not replace its lines in strict order of
// age (it may keep lines that were reused, or take new lines in only some
// of the time), so one pass of its own size leaves some old lines in it;
// at least 4 MiB where sysfs reports no cache.
std::size_t cache_flush_bytes(const std::string& cache_dir);

// One flush pass over the `words` ints at `buffer`: two rand() draws give the
// first two words, the others go on in the same steps, and a third draw
// picks the word whose difference is kept.
void write_flush_pattern(int* buffer, std::size_t words);

// The flush buffer's length in ints on this machine.
std::size_t flush_words();

// The flush buffer, null until the first flush.
extern int* flush_buffer;

}  // namespace harness

#endif
