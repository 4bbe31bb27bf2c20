#ifndef SEEDLOOM_RANDOM_H
#define SEEDLOOM_RANDOM_H

// The generators' only source of randomness: the process-wide 48-bit
// generator, reseeded from the clock in whole seconds by every new source.

#include <cstdlib>
#include <ctime>

#include "elements.h"

class random_source {
public:
    random_source() { srand48(std::time(nullptr)); }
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
