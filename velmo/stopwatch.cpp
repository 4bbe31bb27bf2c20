/*
 * Instantiates the two measuring templates once, matching the header's extern declarations, and
 * supplies the system names and local times.
 */
#include "velmo/stopwatch.h"

#include <cstdio>
#include <iomanip>

namespace velmo {

template class basic_stopwatch<system_clock>;
template class basic_pf_counter<system_usage>;

// The constructor calls uname during static initialization, before main.
sys_names::utsn sys_names::name;

const char* sys_names::compiler()
{
    // Static, so the returned pointer stays valid after the call.
    static char cn[80];
    std::snprintf(cn, sizeof cn, "GNU C++ %d.%d.%d", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
    return cn;
}

local_time::local_time()
{
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &ltime);
}

local_time::local_time(const std::tm& t) : ltime(t) {}

std::ostream& operator<<(std::ostream& os, local_time t)
{
    static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm& tm = t.ltime;
    // The day is padded with the stream's current fill, by default a space; tm_year 104 prints as
    // 2004.
    os << months[tm.tm_mon] << ' ' << std::setw(2) << tm.tm_mday << ' ' << tm.tm_year + 1900 << ' ';
    os << std::setfill('0') << std::setw(2) << tm.tm_hour << ':' << std::setw(2) << tm.tm_min << ':'
       << std::setw(2) << tm.tm_sec;
    return os;
}

}  // namespace velmo
