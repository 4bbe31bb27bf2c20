#ifndef VELMO_EXCEPTION_H
#define VELMO_EXCEPTION_H

// Failures of system calls and file operations. The class names the failure;
// describe() writes that name (or the errno text for a bare system_exception).

#include <exception>
#include <ostream>

namespace velmo {

class exception : public std::exception {
public:
    exception() = default;
    exception(const exception&) = default;
    ~exception() override = default;
    // The same fixed text for every class: the details are in describe().
    const char* what() const noexcept final;
    virtual std::ostream& describe(std::ostream& os) const;
};

// Keeps the errno of the moment the object was made, so the thrower must
// construct it right after the failing call.
class system_exception : public exception {
public:
    system_exception();
    system_exception(const system_exception&) = default;
    std::ostream& describe(std::ostream& os) const override;

protected:
    int saved_errno;
};

class array_exception : public exception {
public:
    std::ostream& describe(std::ostream& os) const override;
};

class file_exception : public array_exception {
public:
    std::ostream& describe(std::ostream& os) const override;
};

class no_file_exception : public file_exception {
public:
    std::ostream& describe(std::ostream& os) const override;
};

class mapping_exception : public system_exception {
public:
    std::ostream& describe(std::ostream& os) const override;
};

class watch_exception : public system_exception {
public:
    std::ostream& describe(std::ostream& os) const override;
};

class pf_counter_exception : public system_exception {
public:
    std::ostream& describe(std::ostream& os) const override;
};

std::ostream& operator<<(std::ostream& os, const exception& e);

}  // namespace velmo

#endif
