#pragma once

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86_FP)
    #include <xmmintrin.h>
#endif

#include <cstdint>

namespace Runtime
{

// While it lives, the calling thread flushes denormal results to zero and reads denormal
// operands as zero (x86: the FTZ and DAZ bits of MXCSR; AArch64: FPCR.FZ); the thread's previous
// mode comes back when it goes. The engine renders under it, so that every caller of the
// runtime gets the same speed and the same results whatever mode its own thread was in.
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
    {
#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86_FP)
        previous = _mm_getcsr();
        _mm_setcsr (previous | flushToZeroBit | denormalsAreZeroBit);
#elif defined(__aarch64__)
        uint64_t fpcr;
        asm volatile("mrs %0, fpcr" : "=r"(fpcr));
        previous = fpcr;
        asm volatile("msr fpcr, %0" : : "r"(fpcr | flushToZeroBit));
#endif
    }

    ~ScopedFlushDenormals()
    {
#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86_FP)
        _mm_setcsr (static_cast<unsigned int> (previous));
#elif defined(__aarch64__)
        const uint64_t fpcr = previous;
        asm volatile("msr fpcr, %0" : : "r"(fpcr));
#endif
    }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
#if defined(__aarch64__) && !defined(__SSE__)
    static constexpr uint64_t flushToZeroBit = uint64_t (1) << 24;
#else
    static constexpr unsigned int flushToZeroBit = 0x8000u;
    static constexpr unsigned int denormalsAreZeroBit = 0x0040u;
#endif
    uint64_t previous = 0;
};

} // namespace Runtime
