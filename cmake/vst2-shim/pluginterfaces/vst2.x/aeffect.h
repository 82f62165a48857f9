// VST2 interface for JUCE's VST2 wrapper and host: Debian's fst-dev header set, with two
// record layouts corrected (see records.h), which must follow fst-dev's header.
// clang-format off
#include <pluginterfaces/fst/aeffect.h>
#include "records.h"
// clang-format on
