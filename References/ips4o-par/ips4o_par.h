#ifndef REFERENCES_IPS4O_PAR_IPS4O_PAR_H
#define REFERENCES_IPS4O_PAR_IPS4O_PAR_H

// In-place super scalar sample sort from its system package, on every
// processor the process may run on (its affinity, not the processors
// online: more threads than those would only take turns), or as many as
// --threads asks. One pool of threads serves every sort of the process: its
// threads start at the first sort and wait, without spinning, between sorts,
// so that a timed sort does not pay for starting them.

#include <functional>

#include <ips4o.hpp>

#include "velmo/array.h"
#include "velmo/processors.h"

namespace ips4o_par_detail {

inline ips4o::StdThreadPool& process_pool()
{
    static ips4o::StdThreadPool pool(velmo::sort_thread_count());
    return pool;
}

}  // namespace ips4o_par_detail

struct ips4o_par_sorter {
    static constexpr const char* name = "ips4o-par";
    using inplace = velmo::true_type;

    template <class It> static void sort(It b, It e)
    {
        ips4o::parallel::sort(b, e, std::less<>(), ips4o_par_detail::process_pool());
    }
};

#endif
