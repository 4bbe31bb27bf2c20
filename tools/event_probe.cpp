// event-probe: whether this machine counts the hardware events of a run
// record for a process, as a benchmark program would count them. The sweep
// asks it, so that the sweep itself links no event library.

#include <iostream>
#include <string>

#include "velmo/command_line.h"
#include "velmo/hardware_events.h"

namespace {

const char* const usage_line = "event-probe\n";

const std::string help = std::string("usage: ") + usage_line +
                         "\n"
                         "Prints \"yes\" when this machine counts all six hardware events of a run\n"
                         "record for a process, else \"no: \" and the events it does not count with\n"
                         "the reasons, as a benchmark program warns of them. `sweep run` asks it\n"
                         "once per sweep and stores the answer with the machine.\n"
                         "\n"
                         "event-probe --version prints the version. README.md tells more.\n";

}  // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> answered = velmo::answer_info_request(argc, argv, "event-probe", help, std::cout, std::cerr))
        return *answered;
    if (argc != 1) {
        std::cerr << "usage: " << usage_line << std::flush;
        return 1;
    }
    const velmo::event_group events(velmo::system_events());
    std::cout << (events.all_counted() ? std::string("yes") : "no: " + events.uncounted()) << std::endl;
    return std::cout ? 0 : 1;
}
