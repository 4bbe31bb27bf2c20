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

#endif
