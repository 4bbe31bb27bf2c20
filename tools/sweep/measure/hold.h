#ifndef TOOLS_SWEEP_MEASURE_HOLD_H
#define TOOLS_SWEEP_MEASURE_HOLD_H

// One sweep measures into a database at a time: two would run benchmark
// programs side by side and disturb each other's times. A sweep holds the
// database through a lock on the file DB.lock beside it, which names the
// holder's host and process. The kernel drops the lock when the holder dies
// in any way, so a killed sweep leaves no hold behind.

#include <functional>
#include <string>

namespace sweep {

class database_hold {
public:
    // Takes the hold on `db`. When another sweep has it: with `wait`, calls
    // `waiting` once with the holder ("process 1234 on alpha") and waits
    // until the hold is free or a stop is asked for (throws interrupted);
    // without, throws std::runtime_error naming the holder.
    database_hold(const std::string& db, bool wait, const std::function<void(const std::string&)>& waiting);
    // Gives the hold back and removes DB.lock.
    ~database_hold();
    database_hold(const database_hold&) = delete;
    database_hold& operator=(const database_hold&) = delete;

    static std::string lock_path(const std::string& db) { return db + ".lock"; }

private:
    std::string path;
    int fd = -1;
};

}  // namespace sweep

#endif
