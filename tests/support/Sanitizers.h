#pragma once

// Open-and-close cycles of the editor tests that repeat them while notes play. Under the
// sanitizers a cycle costs ten to fifty times as much, and few cycles find what many would:
// ThreadSanitizer reports a race from the order of two accesses in one run, not from their
// meeting, and AddressSanitizer a use after free from any one cycle that frees too early. The
// Release build keeps the full count, which is what finds the rare interleavings.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define VELTRO_TESTS_UNDER_SANITIZER 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define VELTRO_TESTS_UNDER_SANITIZER 1
    #endif
#endif

#ifdef VELTRO_TESTS_UNDER_SANITIZER
inline constexpr int editorOpenCloseCycles = 40;
#else
inline constexpr int editorOpenCloseCycles = 200;
#endif
