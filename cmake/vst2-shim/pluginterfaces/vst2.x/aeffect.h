// VST2 interface for JUCE's VST2 wrapper and host: Debian's fst-dev header set, with the
// constants it does not know supplied (constants.h) and two record layouts corrected
// (records.h); both must follow fst-dev's header, constants.h reads it itself.
// clang-format off
#include "constants.h"
#include "records.h"
// clang-format on
