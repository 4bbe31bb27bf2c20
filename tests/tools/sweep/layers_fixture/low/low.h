// A lower layer that includes a higher one, and a library it does not link.
#include "tools/sweep/high/high.h"
#include <CLI/CLI.hpp>
