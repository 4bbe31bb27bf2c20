#ifndef REFERENCES_IPS4O_IPS4O_H
#define REFERENCES_IPS4O_IPS4O_H

// In-place super scalar sample sort from its system package, on one thread.

#include <ips4o.hpp>

#include "velmo/array.h"

struct ips4o_sorter {
    static constexpr const char* name = "ips4o";
    using inplace = velmo::true_type;

    template <class It> static void sort(It b, It e) { ips4o::sort(b, e); }
};

#endif
