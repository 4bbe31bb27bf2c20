#ifndef VELMO_EXCEPTION_H
#define VELMO_EXCEPTION_H

// Failures of system calls and file operations. The class names the failure;
// describe() writes that name (or the errno text for a bare system_exception),
// then, where the thrower gave one, ": " and a detail that says what failed
// on which file and why, e.g. "file_exception: cannot open 'in.dat': No such
// file or directory". Scripts look for the class name at the start.

#include <exception>
#include <memory>
#include <ostream>
#include <string>

namespace velmo {

class exception : public std::exception {
public:
    exception() = default;
    explicit exception(std::string detail);
    exception(const exception&) = default;
    ~exception() override = default;
    // The same fixed text for every class: the details are in describe().
    const char* what() const noexcept final;
    virtual std::ostream& describe(std::ostream& os) const;

protected:
    // Writes `name`, then ": " and the detail if there is one.
    std::ostream& describe_as(std::ostream& os, const char* name) const;

private:
    // Shared, so that copying a thrown object cannot fail.
    std::shared_ptr<const std::string> detail;
};

// Keeps the errno of the moment the object was made, so the thrower must
// construct it right after the failing call, or pass the value it saved.
class system_exception : public exception {
public:
    system_exception();
    system_exception(int err, std::string detail);
    system_exception(const system_exception&) = default;
    std::ostream& describe(std::ostream& os) const override;

protected:
    int saved_errno;
};

class array_exception : public exception {
public:
    using exception::exception;
    std::ostream& describe(std::ostream& os) const override;
};

class file_exception : public array_exception {
public:
    using array_exception::array_exception;
    std::ostream& describe(std::ostream& os) const override;
};

class no_file_exception : public file_exception {
public:
    using file_exception::file_exception;
    std::ostream& describe(std::ostream& os) const override;
};

class mapping_exception : public system_exception {
public:
    using system_exception::system_exception;
    std::ostream& describe(std::ostream& os) const override;
};

class watch_exception : public system_exception {
public:
    using system_exception::system_exception;
    std::ostream& describe(std::ostream& os) const override;
};

class pf_counter_exception : public system_exception {
public:
    using system_exception::system_exception;
    std::ostream& describe(std::ostream& os) const override;
};

// A signal asked the program to stop while it held signals back to keep a
// data file whole; the detail says which signal and where the data is.
class interrupt_exception : public exception {
public:
    using exception::exception;
    std::ostream& describe(std::ostream& os) const override;
};

std::ostream& operator<<(std::ostream& os, const exception& e);

}  // namespace velmo

#endif
