#include "tools/sweep/low/low.h"
