/*
 * Checks the text that velmo exceptions give when streamed, and how their classes relate when
 * caught. The streamed text carries the class name or system error and any detail, while what()
 * stays one fixed sentence. Several tests set errno first, because a system_exception made without
 * an error number takes it from there.
 */
#include "velmo/exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace {

std::string described(const velmo::exception& e)
{
    std::ostringstream os;
    os << e;
    return os.str();
}

TEST(Exception, EachClassDescribesItselfByName)
{
    // Must come before the exceptions are constructed, so that the mapping exception has a known
    // error to hold.
    errno = ENOENT;
    struct Case {
        velmo::exception* e;
        const char* text;
    };
    velmo::exception base;
    velmo::array_exception array;
    velmo::file_exception file;
    velmo::no_file_exception no_file;
    velmo::mapping_exception mapping;
    velmo::watch_exception watch;
    velmo::pf_counter_exception pf;
    const Case cases[] = {
        {&base, ""},
        {&array, "array_exception"},
        {&file, "file_exception"},
        {&no_file, "no_file_exception"},
        {&mapping, "mapping_exception"},  // holds ENOENT, but never shows it
        {&watch, "watch_exception"},
        {&pf, "pf_counter_exception"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(described(*c.e), c.text);
        EXPECT_STREQ(c.e->what(), "velmo::exception; use describe() to see further details.");
    }
}

TEST(Exception, SystemExceptionShowsTheErrnoOfItsConstruction)
{
    errno = ENOENT;
    const velmo::system_exception e;
    // The change of errno between construction and copy shows that the copy carries the stored
    // number and does not read errno again: the text is still that of ENOENT.
    errno = EACCES;
    const velmo::system_exception copy(e);
    EXPECT_EQ(described(copy), std::strerror(ENOENT));
}

// What failed follows the class name, which stays first; copies (as throwing
// makes them) keep both. The fixed what() text does not change.
TEST(Exception, DetailFollowsTheClassName)
{
    const velmo::file_exception file("cannot open 'in.dat': No such file or directory");
    const velmo::file_exception copy(file);
    EXPECT_EQ(described(copy), "file_exception: cannot open 'in.dat': No such file or directory");
    EXPECT_STREQ(copy.what(), "velmo::exception; use describe() to see further details.");

    // Differs from the ENOMEM passed next, though neither number adds text of its own to a
    // mapping_exception; the words after the class name come from the detail alone.
    errno = EACCES;
    const velmo::mapping_exception mapping(ENOMEM, "cannot map 'x': Cannot allocate memory");
    EXPECT_EQ(described(mapping), "mapping_exception: cannot map 'x': Cannot allocate memory");
    const velmo::system_exception bare(ENOENT, "while reading 'x'");
    // A plain system_exception has no class name in its text; the system's error message takes
    // that place, before the colon and the detail.
    EXPECT_EQ(described(bare), std::string(std::strerror(ENOENT)) + ": while reading 'x'");
    EXPECT_EQ(described(velmo::interrupt_exception("by SIGINT")), "interrupt_exception: by SIGINT");
    // An empty detail counts as none, so no colon trails the name.
    EXPECT_EQ(described(velmo::no_file_exception("")), "no_file_exception");
}

TEST(Exception, NoFileIsAFileFailureNotASystemFailure)
{
    bool as_file = false;
    // Handlers are tried in order, so the system_exception one stands first: it would take the
    // exception if the class had that base too.
    try {
        throw velmo::no_file_exception();
    } catch (const velmo::system_exception&) {
        FAIL() << "caught as a system_exception";
    } catch (const velmo::file_exception& e) {
        as_file = described(e) == "no_file_exception";
    }
    EXPECT_TRUE(as_file);
    EXPECT_THROW(throw velmo::no_file_exception(), std::exception);
}

}  // namespace
