// Regions counted by valgrind's callgrind (Debian's valgrind package provides the header).
// Built without it, the regions run uncounted and name nothing.
#pragma once

#if __has_include(<valgrind/callgrind.h>)
    #include <valgrind/callgrind.h>
#else
    #define CALLGRIND_TOGGLE_COLLECT
    #define CALLGRIND_DUMP_STATS_AT(name) static_cast<void> (name)
#endif
