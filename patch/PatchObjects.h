#pragma once

// The object kinds of the patch, each written once. The patch holds one member per
// instance, named as the system names it (lineramp_10, eventsig_33, ...); per-instance
// constants are given where the member is declared. Construction allocates nothing; the
// starting values come from assignDefaults (during VeltroPatch::initialize) and the
// rate-dependent ones from setUp (during prepareToProcess).

#include "patch/PatchHelpers.h"
#include "runtime/DataRef.h"
#include "runtime/Interfaces.h"
#include "runtime/List.h"
#include "runtime/Types.h"

#include <array>
#include <cstdint>

namespace Runtime
{

using Float64BufferRef = DataViewRef<double, Float64Buffer>;

// Line segment envelope. Pending segments are triples (target, increment per sample, end
// sample counted like sampleCounter).
struct LineRamp
{
    LineRamp (ClockIndex clock, double initial)
        : clockId (clock)
        , initialValue (initial)
    {
    }

    void assignDefaults()
    {
        currentValue = initialValue;
        defaultTime = 0.0;
    }

    const ClockIndex clockId; // end notice
    const double initialValue;
    double currentValue = 0.0;
    double defaultTime = 0.0;
    listbase<double> segments;
    listbase<double> inletList; // the last segment list received
};

// Curve segment envelope. Pending segments are quadruples (target, end sample, normaliser,
// exponent factor).
struct CurveRamp
{
    explicit CurveRamp (ClockIndex clock)
        : clockId (clock)
    {
    }

    void assignDefaults()
    {
        currentValue = 0.0;
        segmentSampleIndex = 0.0;
        segmentStartValue = 0.0;
    }

    const ClockIndex clockId;
    double currentValue = 0.0;
    double segmentSampleIndex = 0.0;
    double segmentStartValue = 0.0;
    listbase<double> segments;
    listbase<double> inletList;
};

// Restart trigger of one curve envelope (two for curves 12 and 14): its stored segment list
// of (target, time in ms, curve) triples and the factor applied to the times.
struct CurveTrigger
{
    void assignDefaults();

    listbase<double> storedList;
    double timeFactor = 0.0;
    double secondTimeFactor = 0.0; // only the trigger of curves 12 and 14 uses it
};

// Event-to-signal holder: the control side writes values at sample offsets of the current
// block, the signal side outputs them per sample. Its buffer holds maxBlockSize samples.
struct EventSignal
{
    explicit EventSignal (double startValue = 0.0)
        : feedStartValue (startValue)
    {
    }

    void assignDefaults()
    {
        filledCount = 0;
        holdValue = 0.0;
        pendingOnes = 0;
    }

    void setUp()
    {
        filledCount = 0;
        setUpDone = true;
    }

    // Writes the samples from the filled count up to min(sampleOffset, blockSize - 1)
    // (exclusive) with the value held until now, 1.0 while ones are pending.
    void fill (int64_t sampleOffset, int64_t blockSize);

    // A new value from sampleOffset on.
    void set (double value, int64_t sampleOffset, int64_t blockSize)
    {
        fill (sampleOffset, blockSize);
        holdValue = value;
    }

    // The block's signal: the filled samples, then the hold value.
    void perform (double* out, uint64_t n);

    // The starting value of the control member that feeds this holder; the control graph's
    // own members take this role once they exist.
    const double feedStartValue;
    int64_t filledCount = 0;
    double holdValue = 0.0;
    int64_t pendingOnes = 0;
    double* buffer = nullptr;
    bool setUpDone = false;
};

// One-pole low-pass; fixedCutoff > 0 for the instances whose cutoff is a constant (Hz).
struct OnePole
{
    explicit OnePole (double cutoff = 0.0)
        : fixedCutoff (cutoff)
    {
    }

    void assignDefaults()
    {
        lastCutoff = 0.0;
        recompute = false;
        y = 0.0;
        c = 0.0;
        oneMinusC = 0.0;
    }

    void setUp()
    {
        recompute = true;
        y = 0.0;
        c = 0.0;
        oneMinusC = 0.0;
        setUpDone = true;
    }

    const double fixedCutoff;
    double lastCutoff = 0.0;
    bool recompute = false;
    double y = 0.0;
    double c = 0.0;
    double oneMinusC = 0.0;
    bool setUpDone = false;
};

// Two-rate smoother; only smoother_05 reads its target member.
struct Smoother
{
    void assignDefaults()
    {
        y = 0.0;
        target = 0.0;
    }

    double y = 0.0;
    double target = 0.0;
};

struct Resonator
{
    void assignDefaults() { *this = Resonator(); }

    // Clears the history and the remembered inputs; the coefficients stay.
    void setUp()
    {
        x1 = x2 = y1 = y2 = 0.0;
        lastFrequency = 0.0;
        lastQ = 0.0;
        setUpDone = true;
    }

    double r = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double gain = 0.0;
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
    double lastFrequency = 0.0;
    double lastQ = 0.0;
    bool setUpDone = false;
};

// Interpolating delay line on its own data reference (index 1 to 8).
struct DelayLine
{
    DelayLine (int64_t refIndex, double crossfadeMs)
        : dataRefIndex (refIndex)
        , crossfadeTimeMs (crossfadeMs)
    {
    }

    void assignDefaults()
    {
        currentDelay = -1.0;
        previousDelay = 0.0;
        crossfadeRemaining = 0.0;
        crossfadeLength = 0;
        maximumDelay = 0;
        indexMask = 0;
        writePosition = 0;
        lastWritePosition = 0;
    }

    // The buffer request for a rate: one second, max(2, floor(rate)) samples, and the power of
    // two that holds it.
    static SizeRequest dspSetup (double sampleRate);

    // Keeps the request's maximum delay and mask and asks the view for the buffer (in bytes,
    // one channel); the data reference is allocated later.
    void requestBuffer (const SizeRequest& request);

    // Rate-dependent set-up with the request for that rate: crossfade length, buffer size (the
    // view grows the data reference), mask, cleared buffer and write positions. The caller tells
    // the engine about the data reference afterwards.
    void setUp (double sampleRate, const SizeRequest& request);

    const int64_t dataRefIndex;
    const double crossfadeTimeMs;
    double currentDelay = -1.0; // -1: take the next delay input without a crossfade
    double previousDelay = 0.0;
    double crossfadeRemaining = 0.0;
    int32_t crossfadeLength = 0;
    Float64BufferRef view;
    uint64_t maximumDelay = 0;
    int64_t indexMask = 0;
    uint64_t writePosition = 0;
    uint64_t lastWritePosition = 0;
    bool setUpDone = false;
};

// Table oscillator on the cosine table (data reference 0).
struct SineOsc
{
    void assignDefaults()
    {
        phase = 0;
        incrementFactor = 0.0;
    }

    void setUp (double sampleRate)
    {
        phase = 0;
        incrementFactor = 4294967296.0 / sampleRate;
        setUpDone = true;
    }

    Float64BufferRef view;
    uint32_t phase = 0;
    double incrementFactor = 0.0;
    bool setUpDone = false;
};

struct Phasor
{
    void assignDefaults()
    {
        phase = 0.0;
        perSampleFactor = 0.0;
        resetValue = 0.0;
    }

    void setUp (double sampleRate)
    {
        perSampleFactor = 1.0 / sampleRate;
        setUpDone = true;
    }

    double phase = 0.0;
    double perSampleFactor = 0.0;
    double* resetBuffer = nullptr; // maxBlockSize samples; -1: no reset at that sample
    double resetValue = 0.0;
    bool setUpDone = false;
};

// Note-to-frequency converter; its views on the note table are kept up to date but the
// conversion itself is a formula.
struct Mtof
{
    void assignDefaults()
    {
        referenceFrequency = 440.0;
        lastNote = 0.0;
        lastReference = 0.0;
        cachedFrequency = 0.0;
    }

    double referenceFrequency = 440.0;
    double lastNote = 0.0;
    double lastReference = 0.0;
    double cachedFrequency = 0.0;
    Float64BufferRef view;
    int64_t keyboardMapHeaderLength = 7; // items before the per-key entries of a keyboard map
    listbase<double> scaleList;
    listbase<double> mapList;
};

// Peak limiter; the rings are sized for the largest look-ahead.
struct Limiter
{
    static constexpr int ringSize = 512;

    void assignDefaults()
    {
        bypass = 0.0;
        dcBlock = 0.0;
        lookAhead = 100.0;
        preGain = 1.0;
        postGain = 1.0;
        threshold = 1.0;
        releaseMs = 1000.0;
        gain = 0.0;
        position = 0;
        releaseCoefficient = 0.0;
        attackStep = 0.0;
        dcInput = 0.0;
        dcOutput = 0.0;
    }

    // The gain is deliberately not reset.
    void setUp (double sampleRate)
    {
        releaseCoefficient = 1000.0 / (releaseMs * sampleRate) * 0.707;
        dcInput = 0.0;
        dcOutput = 0.0;
        setUpDone = true;
    }

    double bypass = 0.0;
    double dcBlock = 0.0;
    double lookAhead = 100.0;
    double preGain = 1.0;
    double postGain = 1.0;
    double threshold = 1.0;
    double releaseMs = 1000.0;
    double gain = 0.0;
    int32_t position = 0;
    double releaseCoefficient = 0.0;
    double attackStep = 0.0;
    double dcInput = 0.0;
    double dcOutput = 0.0;
    std::array<double, ringSize> sampleRing{};
    std::array<double, ringSize> gainRing{};
    bool setUpDone = false;
};

// Feedback signal buffer: one block of delay between its write and its read.
struct SignalBufferObject
{
    double* buffer = nullptr;
};

// Signal number display ("number~" object).
struct NumberDisplay
{
    NumberDisplay (const char* objectId, ClockIndex clock)
        : id (objectId)
        , idHash (tagHash (objectId))
        , clockIndex (clock)
    {
    }

    void assignDefaults()
    {
        countdown = 0;
        interval = 0;
        lastReported = 0.0;
        setValue = 0.0;
        rampLength = 0.0;
        mode = 0;
        lastSetValue = 0.0;
        current = 0.0;
        rampRemaining = 0.0;
        rampIncrement = 0.0;
        rampTimeMs = 0.0;
    }

    void setUp (double sampleRate)
    {
        interval = truncateToInt64 (sampleRate * 100.0 * 0.001);
        countdown = interval;
        rampLength = sampleRate * rampTimeMs * 0.001;
        rampRemaining = 0.0;
        setUpDone = true;
    }

    const char* const id;
    const TagHash idHash;
    const ClockIndex clockIndex;
    int64_t countdown = 0;
    int64_t interval = 0;
    double lastReported = 0.0;
    double setValue = 0.0; // written by the "sig" message
    double rampLength = 0.0;
    int64_t mode = 0; // 0: ramp to the set value; otherwise pass the input
    double lastSetValue = 0.0;
    double current = 0.0;
    double rampRemaining = 0.0;
    double rampIncrement = 0.0;
    double rampTimeMs = 0.0;
    bool setUpDone = false;
};

// Scope monitor: rows of 128 signed peaks, one entry per `interval` samples.
struct Scope
{
    Scope (const char* objectId, int64_t samplesPerPoint)
        : id (objectId)
        , idHash (tagHash (objectId))
        , interval (samplesPerPoint)
    {
    }

    void assignDefaults()
    {
        countdown = 256.0;
        peak = 0.0;
        sign = 1.0;
        mode = 0;
    }

    // Mode 1, the "setup" list to the engine stamped with `time`, and a new countdown.
    void setUp (EngineInterface* engine, TimeMs time, double sampleRate);

    const char* const id;
    const TagHash idHash;
    const int64_t interval;
    double countdown = 256.0;
    double peak = 0.0;
    double sign = 1.0;
    listbase<double> row;
    int64_t mode = 0;
    bool setUpDone = false;
};

// Periodic sampler feeding an outport through a clock event.
struct Snapshot
{
    Snapshot (ClockIndex clock, const char* outportTag)
        : clockIndex (clock)
        , outport (outportTag)
        , outportHash (tagHash (outportTag))
    {
    }

    void assignDefaults()
    {
        intervalMs = 30.0;
        nextPosition = 0.0;
        samplesCounted = 0;
        output = 0.0;
        lastDelivered = 0.0;
    }

    const ClockIndex clockIndex;
    const char* const outport;
    const TagHash outportHash;
    double intervalMs = 30.0;
    double nextPosition = 0.0;
    int64_t samplesCounted = 0;
    double output = 0.0;        // the value last sampled
    double lastDelivered = 0.0; // the value last sent to the outport by the clock handler
};

// Number box: stores and reports each value it receives.
struct NumberBox
{
    explicit NumberBox (const char* objectId)
        : id (objectId)
        , idHash (tagHash (objectId))
    {
    }

    void assignDefaults()
    {
        value = 0.0;
        format = 6;
    }

    // Format 6 keeps fractions; any other format truncates toward zero. Reports "valout".
    void valueSet (double x, EngineInterface* engine, TimeMs time);

    // The "format" message: clamped to [0, 6] and truncated.
    void setFormat (double x);

    // At initialisation: format 6 and the "setup" report.
    void setUp (EngineInterface* engine, TimeMs time);

    const char* const id;
    const TagHash idHash;
    double value = 0.0;
    int64_t format = 6;
};

// Message box: holds a list and reports it as "listout" whenever it changes.
struct MessageBox
{
    MessageBox (const char* objectId, const double* start, uint64_t count)
        : id (objectId)
        , idHash (tagHash (objectId))
        , startItems (start)
        , startCount (count)
    {
    }

    void setNumber (double x, EngineInterface* engine, TimeMs time);
    void setList (const listbase<double>& list, EngineInterface* engine, TimeMs time);
    // The starting content, reported.
    void init (EngineInterface* engine, TimeMs time);

    const char* const id;
    const TagHash idHash;
    const double* const startItems;
    const uint64_t startCount;
    listbase<double> content;

private:
    void report (EngineInterface* engine, TimeMs time);
};

// Fixed-length record of control calls, kept by the placeholders of the control graph until
// its own handlers land. No allocation: calls past the capacity are only counted.
struct ControlCallLog
{
    struct Entry
    {
        const char* name; // the handler's name, a static text
        double value;
    };

    static constexpr int capacity = 512;

    void record (const char* name, double value = 0.0)
    {
        if (length < capacity)
            entries[length] = { name, value };
        ++length;
    }

    int countOf (const char* name) const;
    void clear() { length = 0; }

    std::array<Entry, capacity> entries{};
    int length = 0;
};

} // namespace Runtime
