#include "tools/sweep/low/low.h"
#include <CLI/CLI.hpp>
