/*
 * Checks the length and characters of a seed base, and draws random ids.
 */
#include "tools/sweep/model/uids.h"

#include <cstdio>
#include <random>

namespace sweep {

bool valid_seed_base(const std::string& word)
{
    return !word.empty() && word.size() <= 64 &&
           word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
               std::string::npos;
}

std::string new_uid()
{
    std::random_device rd;
    // Four draws of eight zero-padded hex digits, and the terminating null.
    char buf[33];
    std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x", rd(), rd(), rd(), rd());
    return buf;
}

}  // namespace sweep
