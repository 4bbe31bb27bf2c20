#ifndef SORTERS_EXT_SORT_H
#define SORTERS_EXT_SORT_H

#include <ostream>
#include <stdexcept>

#include "velmo/array.h"

// Placeholder until file-mapped arrays exist: external mode reports that it
// is not available.
template <class S, class T, class Tag>
void do_ext_sort(const char*, const char*, std::ostream&, Tag)
{
    throw std::logic_error("external mode is not available in this build");
}

#endif
