#ifndef VELMO_INT64_H
#define VELMO_INT64_H

#include <cstdint>

namespace velmo {

using int64 = std::int64_t;
using uint64 = std::uint64_t;

}  // namespace velmo

#endif
