#ifndef SEEDLOOM_RANDOM_H
#define SEEDLOOM_RANDOM_H

// The generators' only source of randomness: the process-wide 48-bit
// generator, seeded once per process. seed_generator seeds it with a given
// seed; otherwise the first source seeds it from the clock in whole seconds.
// Seeding once makes every input of a process a new one, however quickly the
// inputs follow each other, and a given seed reproduces the whole sequence.

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "elements.h"

namespace seedloom_detail {
inline bool generator_seeded = false;
}

// The generator keeps the 32 bits of the seed; the same seed gives the same
// draws on every machine.
inline void seed_generator(std::uint32_t seed)
{
    srand48(static_cast<long>(seed));
    seedloom_detail::generator_seeded = true;
}

// Runs f on draws apart from the process's sequence: from a state of their
// own, derived from the present one, after which the sequence goes on where
// it stood. What f generates (a warm-up's inputs) then changes none of the
// inputs after it, which a given seed reproduces from process to process.
template <class F>
void with_draws_apart(F&& f);

class random_source {
public:
    random_source()
    {
        if (!seedloom_detail::generator_seeded)
            seed_generator(static_cast<std::uint32_t>(std::time(nullptr)));
    }
};

inline random_source& operator>>(random_source& rs, double& x)
{
    x = drand48();
    return rs;
}

inline random_source& operator>>(random_source& rs, int& x)
{
    x = static_cast<int>(mrand48());
    return rs;
}

// 0 to 2147483647.
inline random_source& operator>>(random_source& rs, unsigned int& x)
{
    x = static_cast<unsigned int>(lrand48());
    return rs;
}

// Every 64-bit value: two 32-bit draws.
inline random_source& operator>>(random_source& rs, std::uint64_t& x)
{
    const std::uint64_t high = static_cast<std::uint32_t>(mrand48());
    x = high << 32 | static_cast<std::uint32_t>(mrand48());
    return rs;
}

// element, record: a uniform scalar turned into a value.
template <class T>
random_source& operator>>(random_source& rs, T& x)
{
    double s;
    rs >> s;
    x = factory<T>::from_scalar(s);
    return rs;
}

template <class F>
void with_draws_apart(F&& f)
{
    random_source seeded;  // seeded from the clock if nothing seeded it yet
    (void)seeded;
    unsigned short apart[3] = {0, 0, 0};
    const unsigned short* const now = seed48(apart);
    const unsigned short saved[3] = {now[0], now[1], now[2]};
    for (int i = 0; i < 3; ++i)
        apart[i] = static_cast<unsigned short>(saved[i] ^ 0x5a5a);
    seed48(apart);
    const auto restore = [&saved] {
        unsigned short back[3] = {saved[0], saved[1], saved[2]};
        seed48(back);
    };
    try {
        f();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

#endif
