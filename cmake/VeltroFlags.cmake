# Build flags shared by every target of the project.
#
# Same events must give bit-identical audio: no fused multiply-add contraction and no
# fast-math anywhere, and no -march=native, so every machine runs the same instructions.
add_compile_options(-ffp-contract=off -fno-fast-math)

# MinGW's <cmath> declares M_PI and its kin only when asked to under strict ISO C++.
if(MINGW)
    add_compile_definitions(_USE_MATH_DEFINES)
    # 64-bit Windows keeps the stack aligned to 16 bytes, and GCC cannot realign it for the
    # 32-byte AVX values that the AVX2 forms of the signal loops spill: the assembler encodes
    # every aligned vector move as the unaligned one, which takes any address (and runs as fast
    # on an aligned one).
    add_compile_options(-Wa,-muse-unaligned-vector-move)
endif()

set(VELTRO_SANITIZE_FLAGS "")
if(VELTRO_SANITIZE)
    # "undefined" leaves out float-to-integer conversions of values out of the target's range;
    # they are undefined too, and the patch converts many floats: checked as well.
    set(_veltro_sanitize_list ${VELTRO_SANITIZE})
    if("undefined" IN_LIST _veltro_sanitize_list)
        list(APPEND _veltro_sanitize_list float-cast-overflow)
    endif()
    string(REPLACE ";" "," _veltro_sanitizers "${_veltro_sanitize_list}")
    set(VELTRO_SANITIZE_FLAGS -fsanitize=${_veltro_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    if(VELTRO_FUZZ)
        # Coverage for libFuzzer on our code (clang); the fuzz targets link the fuzzer itself.
        list(APPEND VELTRO_SANITIZE_FLAGS -fsanitize=fuzzer-no-link)
    endif()
    # Every executable and library links the sanitizer's runtime.
    add_link_options(-fsanitize=${_veltro_sanitizers})
    if(VELTRO_SANITIZE MATCHES "thread")
        # ThreadSanitizer must see every access and every synchronisation, JUCE's included, or
        # it reports races on data that JUCE's own locks and atomics hand over.
        add_compile_options(${VELTRO_SANITIZE_FLAGS})
    else()
        # AddressSanitizer and UndefinedBehaviorSanitizer instrument our code only (see
        # veltro_sanitized): JUCE and its plug-in wrappers keep the configuration's own flags, so
        # that under a Release configuration they are the very compilations of the Release build
        # (and come from ccache). Uninstrumented JUCE still allocates through the sanitizer's
        # interceptors, so our overflows into its memory and leaks of its objects are reported.
        set(VELTRO_SANITIZE_OWN_CODE_ONLY ON)
    endif()
endif()

# Sanitizer flags on one of our targets where the sanitizer does not cover the whole build.
# Our code is compiled at -O1, the level the sanitizers' authors advise (-O0 compiles no faster
# under instrumentation and runs the tests several times slower; the frame pointer keeps the
# reports' stacks whole), with line tables only (-g1: the reports' stacks name files and lines;
# full debug information would cost a third of the compilation time), and with the
# configuration's NDEBUG: JUCE's headers change its classes with JUCE_DEBUG, which follows
# NDEBUG, so our code and the JUCE it links must agree on it. g++ 12 takes the sanitizers'
# checks for paths on which a value may be uninitialised (in libstdc++'s <regex> and
# <functional>, inlined into our files): that warning is left to the Release build, where the
# same code is compiled without them.
function(veltro_sanitized target)
    if(VELTRO_SANITIZE_OWN_CODE_ONLY)
        target_compile_options(${target} PRIVATE ${VELTRO_SANITIZE_FLAGS} -O1 -g1
                                                 $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
    endif()
endfunction()

# Warnings are errors on our own sources only: third-party headers (JUCE's under g++ 12)
# are included as system headers or compiled in targets that do not call this.
function(veltro_own_code target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Woverloaded-virtual -Werror)
    veltro_sanitized(${target})
endfunction()

# veltro_thread_test_sources(VAR): in the ThreadSanitizer build, which runs only the suites named
# ...Threads (scripts/test.sh), keeps in the list VAR the test files that hold such a suite; the
# other files would be compiled with everything instrumented for tests that never run there.
# Elsewhere the list is left whole. An edit of any listed file configures that build again, so
# that a suite added to another file is picked up.
function(veltro_thread_test_sources out_var)
    if(NOT VELTRO_SANITIZE MATCHES "thread")
        return()
    endif()
    set(_kept "")
    foreach(_file ${${out_var}})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_file})
        file(STRINGS ${_file} _threads_suites REGEX "^TEST(_F|_P)? \\([A-Za-z0-9_]*Threads,")
        if(_threads_suites)
            list(APPEND _kept ${_file})
        endif()
    endforeach()
    set(${out_var} ${_kept} PARENT_SCOPE)
endfunction()

# Test executables are compiled at -O1 in every configuration: their files are many and large
# (gtest's macros expand into much code), -O3 costs them a fifth to a third more compilation time,
# and the code under test keeps its own configuration's level. Added after the configuration's
# flags, so it is the level the compiler takes.
#
# Their files are also compiled in unity batches: each file's own code takes a few seconds, but
# each one parses gtest's and (most of them) JUCE's headers again, which costs more than the code
# itself. A batch of files is one compilation that parses them once. Files that need options of
# their own (source COMPILE_OPTIONS) are compiled alone, as CMake does for such files. Names at
# file scope, anonymous namespaces included, are shared by the files of a batch: a helper that two
# test files both define belongs in a shared header (tests/support) or takes a name of its own.
set(VELTRO_TEST_UNITY_BATCH_SIZE 8 CACHE STRING "Test files per unity compilation (0: one per executable, 1: no batches)")
function(veltro_test_code target)
    target_compile_options(${target} PRIVATE -O1)
    if(VELTRO_TEST_UNITY_BATCH_SIZE GREATER 1)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELTRO_TEST_UNITY_BATCH_SIZE})
        # g++ warns of a class with a base or member in an anonymous namespace when the class
        # is defined in an included file (meant for headers, where each includer would define
        # the class anew): in a batch every test file is an included file, and a fixture in an
        # anonymous namespace is what each of them holds.
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
endfunction()
