// Tempo, transport state, beat time and time signature. Nothing in this patch reads them; the
// patch keeps the host's transport as per-sample buffers for the current block and lists of
// change points. Audio thread.

#include "patch/VeltroPatch.h"

#include "patch/subpatchers/Subpatcher_09.h"
#include "patch/subpatchers/Subpatcher_10.h"
#include "patch/subpatchers/Subpatcher_11.h"
#include "patch/subpatchers/Subpatcher_12.h"

namespace Runtime
{

namespace
{
// Tempo and transport state are kept twice, as a value per sample of the current block and as a
// held value for any index this test rejects. Beat time and time signature are lists of change
// points searched by time. The event handlers update these and pass changes to the subpatchers,
// and advanceTransport, called after each rendered block, folds them down for the next. The signed
// cast matters: the UINT64_MAX that transportSampleIndex returns for far times becomes -1 and is
// rejected.
bool isValidSampleIndex (uint64_t index, int64_t blockSize)
{
    const auto signedIndex = int64_t (index);
    return signedIndex >= 0 && signedIndex < blockSize;
}
} // namespace

// Past the end of the block, or without a buffer, the held tempo answers, which is the latest one
// set.
double VeltroPatch::tempoAt (uint64_t sampleIndex) const
{
    return isValidSampleIndex (sampleIndex, blockSize) && tempoBuffer != nullptr ? tempoBuffer[sampleIndex] : heldTempo;
}

double VeltroPatch::transportStateAt (uint64_t sampleIndex) const
{
    return isValidSampleIndex (sampleIndex, blockSize) && stateBuffer != nullptr ? stateBuffer[sampleIndex] : heldState;
}

// Turns a time in milliseconds into a sample offset from the engine's time: 10 ms at 48000 Hz
// gives 480. Earlier times count as offset 0.
uint64_t VeltroPatch::transportSampleIndex (TimeMs t)
{
    const double elapsed = t - engineTime();
    // NaN fails the comparison and counts as no time elapsed.
    const double d = (elapsed > 0.0 ? elapsed : 0.0) * sampleRate * 0.001;
    // Still needed after the clamp above, since a NaN sample rate makes the product NaN.
    if (!(d >= 0.0))
        return 0;
    // Casting a double of 2^64 or more to uint64_t is undefined, so such values are capped first.
    if (d >= 18446744073709551616.0) // 2^64
        return UINT64_MAX;
    return static_cast<uint64_t> (d);
}

// Points are pairs of beat and time, and at least one pair must exist, as the first is read
// unconditionally. The search stops at the last pair whose time is not after t; while the
// transport is stopped, that pair's beat is the answer as it stands.
double VeltroPatch::beatTimeAt (TimeMs t)
{
    const listbase<double>& points = beatPoints;
    const uint64_t n = points.length;
    uint64_t j = 0;
    // The next pair starts at j + 2, so its time is at j + 3.
    while (j + 2 < n && t >= points[j + 3])
        j += 2;
    const double beat = points[j];
    const double pointTime = points[j + 1];
    if (transportStateAt (transportSampleIndex (t)) == 0.0)
        return beat;
    const double tempo = tempoAt (transportSampleIndex (currentTime));
    // The factors amount to dividing by 60000, the milliseconds in a minute: at tempo 120, 500 ms
    // after the point adds exactly 1 beat.
    return tempo * (t - pointTime) * 0.008 / 480.0 + beat;
}

// Same search as beatTimeAt, over triples of numerator, denominator and time, so the next triple's
// time is at j + 5. It too relies on one entry being present.
VeltroPatch::TimeSignature VeltroPatch::timeSignatureAt (TimeMs t)
{
    const listbase<double>& points = signaturePoints;
    const uint64_t n = points.length;
    uint64_t j = 0;
    while (j + 3 < n && t >= points[j + 5])
        j += 3;
    return { points[j], points[j + 1] };
}

void VeltroPatch::processTempoEvent (TimeMs time, double tempo)
{
    updateTime (time);
    noteControlInput();
    const TimeMs t = currentTime;
    const uint64_t i = transportSampleIndex (t);
    if (tempoAt (i) == tempo)
        return;
    // Pins the beat reached under the old tempo, so it has to come before the buffer and heldTempo
    // change; otherwise the time already elapsed would be counted at the new tempo.
    beatPoints.push (beatTimeAt (t));
    beatPoints.push (t);
    // Only samples from i onwards take the new tempo: with a block of 64 and i = 16, samples 16 to
    // 63 change and 0 to 15 keep the old one.
    if (isValidSampleIndex (i, blockSize) && tempoBuffer != nullptr)
        fillSignalFrom (tempoBuffer, uint64_t (blockSize), tempo, i);
    heldTempo = tempo;
    // Tells advanceTransport that the buffer may hold two tempos and has to be levelled after the
    // block.
    tempoChanged = true;
    for (PatcherInterface* subpatcher :
         std::array<PatcherInterface*, 4>{ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 })
        if (subpatcher != nullptr)
            subpatcher->processTempoEvent (time, tempo);
}

void VeltroPatch::processTransportEvent (TimeMs time, int32_t state)
{
    updateTime (time);
    noteControlInput();
    const TimeMs t = currentTime;
    const double s = double (state);
    const uint64_t i = transportSampleIndex (t);
    // A repeated state ends here, so the subpatchers hear only of real changes.
    if (transportStateAt (i) == s)
        return;
    if (isValidSampleIndex (i, blockSize) && stateBuffer != nullptr)
        fillSignalFrom (stateBuffer, uint64_t (blockSize), s, i);
    stateChanged = true;
    heldState = s;
    if (s == 0.0)
    {
        // The state at i is already 0: the beat time appended is that of the previous point.
        const double beat = beatTimeAt (t);
        beatPoints.push (beat);
        beatPoints.push (t);
    }
    for (PatcherInterface* subpatcher :
         std::array<PatcherInterface*, 4>{ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 })
        if (subpatcher != nullptr)
            subpatcher->processTransportEvent (time, state);
}

void VeltroPatch::processBeatTimeEvent (TimeMs time, double beatTime)
{
    updateTime (time);
    noteControlInput();
    const TimeMs t = currentTime;
    // Read before the push, because the new point carries time t and would itself be found.
    const double before = beatTimeAt (t);
    beatPoints.push (beatTime);
    beatPoints.push (t);
    // The point is recorded in any case, but the subpatchers are told only when the beat differs
    // in float precision; 4.0 against 4.00000001 counts as equal.
    if (float (before) != float (beatTime))
        for (PatcherInterface* subpatcher :
             std::array<PatcherInterface*, 4>{ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 })
            if (subpatcher != nullptr)
                subpatcher->processBeatTimeEvent (time, beatTime);
}

void VeltroPatch::processTimeSignatureEvent (TimeMs time, int32_t numerator, int32_t denominator)
{
    updateTime (time);
    noteControlInput();
    const TimeMs t = currentTime;
    const TimeSignature current = timeSignatureAt (t);
    // Comparing as doubles is exact here, since every int32_t fits in a double.
    if (current.numerator == double (numerator) && current.denominator == double (denominator))
        return;
    signaturePoints.push (double (numerator));
    signaturePoints.push (double (denominator));
    signaturePoints.push (t);
    for (PatcherInterface* subpatcher :
         std::array<PatcherInterface*, 4>{ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 })
        if (subpatcher != nullptr)
            subpatcher->processTimeSignatureEvent (time, numerator, denominator);
}

// Runs after the block's steps and before the sample counter moves on. It levels the buffers to
// the held values, so that the early samples of the next block do not show a tempo or state from
// before a change.
void VeltroPatch::advanceTransport()
{
    if (tempoChanged)
    {
        if (tempoBuffer != nullptr)
            fillSignalFrom (tempoBuffer, uint64_t (blockSize), heldTempo, 0);
        tempoChanged = false;
    }
    if (stateChanged)
    {
        if (stateBuffer != nullptr)
            fillSignalFrom (stateBuffer, uint64_t (blockSize), heldState, 0);
        stateChanged = false;
    }
    if (beatPoints.length > 2)
    {
        // Keeps just the newest pair: with length 6, items 4 and 5 move to 0 and 1. One pair
        // always remains for beatTimeAt, and the list does not grow from block to block.
        beatPoints.items[0] = beatPoints.items[beatPoints.length - 2];
        beatPoints.items[1] = beatPoints.items[beatPoints.length - 1];
        beatPoints.length = 2;
    }
    if (signaturePoints.length > 3)
    {
        // Start of the newest triple; with length 9 that is 6, and items 6 to 8 move to the front.
        const uint64_t last = signaturePoints.length - 3;
        for (uint64_t k = 0; k < 3; ++k)
            signaturePoints.items[k] = signaturePoints.items[last + k];
        signaturePoints.length = 3;
    }
}

} // namespace Runtime
