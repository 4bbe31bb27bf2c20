#include "velmo/exception.h"

#include <cerrno>
#include <cstring>

namespace velmo {

const char* exception::what() const noexcept
{
    return "velmo::exception; use describe() to see further details.";
}

std::ostream& exception::describe(std::ostream& os) const { return os; }

system_exception::system_exception() : saved_errno(errno) {}

std::ostream& system_exception::describe(std::ostream& os) const
{
    return os << std::strerror(saved_errno);
}

std::ostream& array_exception::describe(std::ostream& os) const { return os << "array_exception"; }
std::ostream& file_exception::describe(std::ostream& os) const { return os << "file_exception"; }
std::ostream& no_file_exception::describe(std::ostream& os) const { return os << "no_file_exception"; }
std::ostream& mapping_exception::describe(std::ostream& os) const { return os << "mapping_exception"; }
std::ostream& watch_exception::describe(std::ostream& os) const { return os << "watch_exception"; }
std::ostream& pf_counter_exception::describe(std::ostream& os) const
{
    return os << "pf_counter_exception";
}

std::ostream& operator<<(std::ostream& os, const exception& e) { return e.describe(os); }

}  // namespace velmo
