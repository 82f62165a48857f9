#pragma once

// Block forms of the patch's transcendental steps (atan, and exp inside the one-pole
// coefficients and the curve envelopes' terms). Each runs one of two compilations of the same
// loop: the plain one (two doubles at a time, the baseline x86-64 instruction set), or, on a
// processor with AVX2, one that runs four at a time. Both evaluate the same IEEE operations in
// the same order (VectorMath's, no fused multiply-add in either), so they give the same bits;
// the build sets no instruction set beyond the baseline, and the choice is made once, at run
// time. Audio thread; nothing allocates.

#include <cstdint>

namespace Runtime
{
namespace BlockMath
{

enum class Path
{
    plain,
    avx2
};

// Path::avx2 when this processor (and this build's compiler) can run it, else Path::plain.
Path fastestPath();

// out[i] = VectorMath::atan (x[i]); out may be x.
void atan (const double* x, double* out, uint64_t n, Path path = fastestPath());

// The one-pole coefficients of the cutoffs in Hz: 1 - e^(-2 pi f / fs) clamped to
// [0.00001, 0.99999], a NaN cutoff giving NaN. out may be cutoff.
void onePoleCoefficients (const double* cutoff, double sampleRate, double* out, uint64_t n, Path path = fastestPath());

// The curve envelope's terms: each k in terms becomes span x ((e^(factor x k) - 1) x normaliser).
void curveTerms (double* terms, uint64_t n, double span, double factor, double normaliser, Path path = fastestPath());

} // namespace BlockMath
} // namespace Runtime
