/*
 * Builds the exceptions and writes them as text. Printing one with << calls the virtual
 * describe(), where each derived class picks its leading name and hands it to describe_as(), which
 * appends the shared detail. The base class's own describe() writes nothing, even when a detail is
 * held.
 */
#include "velmo/exception.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace velmo {

exception::exception(std::string text) : detail(std::make_shared<const std::string>(std::move(text))) {}

const char* exception::what() const noexcept
{
    return "velmo::exception; use describe() to see further details.";
}

std::ostream& exception::describe(std::ostream& os) const { return os; }

std::ostream& exception::describe_as(std::ostream& os, const char* name) const
{
    os << name;
    // The pointer is null after default construction; a detail given as an empty string also adds
    // no colon.
    if (detail && !detail->empty())
        os << ": " << *detail;
    return os;
}

// The implicit base constructor only sets a null pointer, so errno is still the caller's when it
// is copied.
system_exception::system_exception() : saved_errno(errno) {}

system_exception::system_exception(int err, std::string detail) : exception(std::move(detail)), saved_errno(err) {}

std::ostream& system_exception::describe(std::ostream& os) const
{
    // Uses the saved number, since errno may have changed between the throw and this call.
    return describe_as(os, std::strerror(saved_errno));
}

std::ostream& array_exception::describe(std::ostream& os) const { return describe_as(os, "array_exception"); }
std::ostream& file_exception::describe(std::ostream& os) const { return describe_as(os, "file_exception"); }
std::ostream& no_file_exception::describe(std::ostream& os) const { return describe_as(os, "no_file_exception"); }
std::ostream& mapping_exception::describe(std::ostream& os) const { return describe_as(os, "mapping_exception"); }
std::ostream& watch_exception::describe(std::ostream& os) const { return describe_as(os, "watch_exception"); }
std::ostream& pf_counter_exception::describe(std::ostream& os) const
{
    return describe_as(os, "pf_counter_exception");
}
std::ostream& interrupt_exception::describe(std::ostream& os) const
{
    return describe_as(os, "interrupt_exception");
}

std::ostream& operator<<(std::ostream& os, const exception& e) { return e.describe(os); }

}  // namespace velmo
