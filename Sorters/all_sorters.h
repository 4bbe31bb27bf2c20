#ifndef SORTERS_ALL_SORTERS_H
#define SORTERS_ALL_SORTERS_H

// Every sorter of this build, for the tests, the fuzz targets and the
// benchmark: the suite's four and the reference sorters whose packages the
// build found (the target `sorters` defines VELMO_HAVE_<NAME> for those).

#include "Sorters/corvane/corvane.h"
#include "Sorters/ostrine/ostrine.h"
#include "Sorters/pellatra/pellatra.h"
#include "Sorters/qsort/qsort.h"
#include "Sorters/std-sort/std_sort.h"
#include "Sorters/std-stable-sort/std_stable_sort.h"
#include "Sorters/tamberel/tamberel.h"
#ifdef VELMO_HAVE_PDQSORT
#include "Sorters/pdqsort/pdqsort.h"
#endif
#ifdef VELMO_HAVE_IPS4O
#include "Sorters/ips4o/ips4o.h"
#endif
#ifdef VELMO_HAVE_IPS4O_PAR
#include "Sorters/ips4o-par/ips4o_par.h"
#endif
#ifdef VELMO_HAVE_VQSORT
#include "Sorters/vqsort/vqsort.h"
#endif

template <class... S> struct sorter_list {};

using suite_sorters = sorter_list<corvane_sorter, ostrine_sorter, pellatra_sorter, tamberel_sorter>;

// std::sort first: the others are measured against it.
using reference_sorters = sorter_list<std_sort_sorter, std_stable_sort_sorter, qsort_sorter
#ifdef VELMO_HAVE_PDQSORT
                                      , pdqsort_sorter
#endif
#ifdef VELMO_HAVE_IPS4O
                                      , ips4o_sorter
#endif
#ifdef VELMO_HAVE_IPS4O_PAR
                                      , ips4o_par_sorter
#endif
#ifdef VELMO_HAVE_VQSORT
                                      , vqsort_sorter
#endif
                                      >;

template <class A, class B> struct joined_sorter_lists;
template <class... A, class... B> struct joined_sorter_lists<sorter_list<A...>, sorter_list<B...>> {
    using type = sorter_list<A..., B...>;
};

using all_sorters = joined_sorter_lists<suite_sorters, reference_sorters>::type;

#endif
