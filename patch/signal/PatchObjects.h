#pragma once

// The object kinds of the patch, each written once. The patch holds one member per
// instance, named as the system names it (lineramp_10, eventsig_33, ...); per-instance
// constants are given where the member is declared. Construction allocates nothing; the
// starting values come from assignDefaults (during VeltroPatch::initialize) and the
// rate-dependent ones from setUp (during prepareToProcess).

#include "patch/PatchHelpers.h"
#include "patch/signal/BlockMath.h"
#include "runtime/DataRef.h"
#include "runtime/Interfaces.h"
#include "runtime/List.h"
#include "runtime/Types.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace Runtime
{

using Float64BufferRef = DataViewRef<double, Float64Buffer>;

// The output of an envelope or event holder. Once the block's step sequence claims the holder's
// output buffer as its own (no other step writes it), the last whole-block fill with one value
// is remembered, and a block that would write the same value over no more samples leaves the
// buffer as it is: it holds that value already. A claim forgets what the buffer held, since
// the buffers may have moved; a holder whose buffer is not its own fills every block. Only a
// holder that owns its buffer remembers a fill (filled is null otherwise), so a match of filled
// says both, and out is never null.
struct HeldOutput
{
    void claim()
    {
        own = true;
        filled = nullptr;
    }

    // out[start .. n - 1] = value.
    [[gnu::always_inline]] void hold (double* out, uint64_t start, uint64_t n, double value)
    {
        // Compared by bits: a NaN or -0.0 held is the same value only when the bits agree.
        if (!(start == 0 && out == filled && n <= filledCount && bitsOfDouble (value) == valueBits))
            write (out, start, n, value);
    }

    // The fill itself, and what it leaves in the buffer (SignalHolders.cpp).
    void write (double* out, uint64_t start, uint64_t n, double value);

    // After another write to the buffer: it holds no remembered value.
    void forget() { filled = nullptr; }

    // Whether out[0 .. n - 1] holds heldValue in every sample: after the holder's perform into
    // its own buffer out, when that block held one value throughout.
    bool holds (const double* out, uint64_t n) const { return out == filled && n <= filledCount; }

    bool own = false;
    const double* filled = nullptr; // the buffer of the last remembered fill, or null
    uint64_t filledCount = 0;
    uint64_t valueBits = 0;
    double heldValue = 0.0; // the value of the remembered fill (its bits are valueBits)
};

// What an envelope's block with a segment pending needs beyond its buffer: the block's first
// sample counted like sampleCounter, its size, the sample rate, the time of its start, and the
// engine (may be null) and target of the end notice. The block's steps take it once for all
// their envelopes, so that an envelope whose value holds reads none of it.
struct RampClock
{
    int64_t sampleCounter;
    int64_t blockSize;
    double sampleRate;
    TimeMs currentTime;
    EngineInterface* engine;
    EventTarget* target;
};

// Line segment envelope. Pending segments are triples (target, increment per sample, end
// sample counted like sampleCounter).
struct LineRamp
{
    LineRamp (ClockIndex clock, double initial)
        : clockId (clock)
        , initialValue (initial)
    {
    }

    // Room for the segment lists that the patch sends (the longest, with the cut, take 20
    // items): made at initialisation, so that the audio thread never allocates them.
    static constexpr uint64_t reservedItems = 64;

    void assignDefaults()
    {
        currentValue = initialValue;
        defaultTime = 0.0;
        segments.reserve (reservedItems, true);
        inletList.reserve (reservedItems, true);
    }

    // Control side, during event dispatch (SignalEnvelopes.cpp): keeps values as the inlet
    // list and cuts (value, time in ms) pairs into the pending segments from the event's
    // sample sampleCounter + sampleOffset on. One value alone jumps there for the whole block.
    // A list with an item that is not finite changes nothing.
    void setSegments (const listbase<double>& values, int64_t sampleCounter, int64_t sampleOffset, double sampleRate);
    // setSegments of the one-item list [value]. Inline for what nearly every jump is (a finite
    // value, the storage reserved, no default time): the value held from the block's start.
    void jump (double value, int64_t sampleCounter, int64_t sampleOffset, double sampleRate)
    {
        if (defaultTime == 0.0 && inletList.capacity > 0 && std::isfinite (value))
        {
            inletList.items[0] = value;
            inletList.length = 1;
            segments.length = 0;
            currentValue = value;
        }
        else
            jumpOutOfLine (value, sampleCounter, sampleOffset, sampleRate);
    }
    // Every jump (SignalEnvelopes.cpp).
    void jumpOutOfLine (double value, int64_t sampleCounter, int64_t sampleOffset, double sampleRate);

    // Renders n samples of the block that starts at sampleCounter. When the last pending segment
    // ends, clears the default time and schedules the end notice on engine (if any) for target:
    // clock clockId, value 0, at currentTime + blockSize x 1000 / sampleRate, the start of the
    // next block.
    void perform (double* out, uint64_t n, int64_t sampleCounter, int64_t blockSize, double sampleRate,
                  TimeMs currentTime, EngineInterface* engine, EventTarget* target)
    {
        perform (out, n, RampClock{ sampleCounter, blockSize, sampleRate, currentTime, engine, target });
    }
    // The same with the block's clock.
    void perform (double* out, uint64_t n, const RampClock& clock)
    {
        if (segments.length == 0)
            output.hold (out, 0, n, currentValue); // no segment pending: the value holds
        else
            performSegments (out, n, clock);
    }
    // The block with a segment pending (SignalEnvelopes.cpp).
    void performSegments (double* out, uint64_t n, const RampClock& clock);

    const ClockIndex clockId; // end notice
    const double initialValue;
    double currentValue = 0.0;
    double defaultTime = 0.0;
    listbase<double> segments;
    listbase<double> inletList; // the last segment list received
    HeldOutput output;
};

// The shape numbers of the curves that a patch's curve envelopes met lately, by the bits of the
// curve: the shape number m and the normaliser 1 / (exp(1 / m) - 1) (SignalEnvelopes.cpp), the
// two exps of a segment's shape, which depend on the curve alone. The envelopes of one note-on
// share many curves, and each note-on sends them again. One table per patch, used on the thread
// that dispatches its events.
struct CurveShapeMemo
{
    struct Entry
    {
        uint64_t curveBits = 0;
        double shapeNumber = 0.0;
        double normaliser = 0.0;
        bool used = false;
    };
    static constexpr size_t size = 32; // a power of two
    std::array<Entry, size> entries{};

    // The entry where the curve with these bits is kept, when it is.
    Entry& slotOf (uint64_t curveBits)
    {
        return entries[size_t ((curveBits * 0x9E3779B97F4A7C15ull) >> 59) & (size - 1)];
    }
};

// Curve segment envelope. Pending segments are quadruples (target, end sample, normaliser,
// exponent factor).
struct CurveRamp
{
    explicit CurveRamp (ClockIndex clock)
        : clockId (clock)
    {
    }

    // As LineRamp's.
    static constexpr uint64_t reservedItems = LineRamp::reservedItems;

    void assignDefaults()
    {
        currentValue = 0.0;
        segmentSampleIndex = 0.0;
        segmentStartValue = 0.0;
        defaultTime = 0.0;
        defaultCurve = 0.0;
        segments.reserve (reservedItems, true);
        inletList.reserve (reservedItems, true);
    }

    // Control side, during event dispatch (SignalEnvelopes.cpp): keeps values as the inlet
    // list, restarts the bend from the current value and cuts (target, time in ms, curve)
    // triples into the pending segments from the event's sample on. One value alone jumps
    // (while the default time is 0). A missing time or curve takes the default; a list with
    // an item that is not finite changes nothing. The segments' shapes come from shapes where
    // it knows their curves (and go into it), with the same bits as computed here.
    void setSegments (const listbase<double>& values, int64_t sampleCounter, int64_t sampleOffset, double sampleRate,
                      CurveShapeMemo* shapes = nullptr);

    // Renders n samples, with the block loop, end rule and end notice of LineRamp::perform.
    void perform (double* out, uint64_t n, int64_t sampleCounter, int64_t blockSize, double sampleRate,
                  TimeMs currentTime, EngineInterface* engine, EventTarget* target)
    {
        perform (out, n, RampClock{ sampleCounter, blockSize, sampleRate, currentTime, engine, target });
    }
    // The same with the block's clock.
    void perform (double* out, uint64_t n, const RampClock& clock)
    {
        if (segments.length == 0)
            output.hold (out, 0, n, currentValue); // no segment pending: the value holds
        else if (n > 0 && segments.length >= 4 &&
                 segments.items[1] - double (clock.sampleCounter) > double (int64_t (n)))
            performInsideSegment (out, n);
        else
            performSegments (out, n, clock);
    }
    // The block with a segment pending (SignalEnvelopes.cpp).
    void performSegments (double* out, uint64_t n, const RampClock& clock);
    // A block of n > 0 samples that ends before the first pending segment does: performSegments'
    // one update of the segment (the passes' counts add up to n exactly, and the segment stays).
    void performInsideSegment (double* out, uint64_t n)
    {
        const double a = segmentStartValue;
        const double k = segmentSampleIndex;
        const double* const segment = segments.items;
        currentValue = BlockMath::curvePasses (k, segment[0] - a, segment[3], segment[2], a, currentValue, out, n);
        segmentSampleIndex = k + double (int64_t (n));
        output.forget();
    }

    const ClockIndex clockId;
    double currentValue = 0.0;
    double defaultTime = 0.0;  // ms, for a segment given without a time
    double defaultCurve = 0.0; // for a segment given without a curve
    double segmentSampleIndex = 0.0;
    double segmentStartValue = 0.0;
    listbase<double> segments;
    listbase<double> inletList;
    HeldOutput output;

    // The shape last computed for each of the first segments of a list, by the bits of its
    // curve and length: a list like the last one reuses them (SignalEnvelopes.cpp).
    struct KeptShape
    {
        uint64_t curveBits = 0;
        uint64_t samplesBits = 0;
        double normaliser = 0.0;
        double rate = 0.0;
        bool valid = false;
    };
    std::array<KeptShape, 8> keptShapes{};
};

// Restart trigger of one curve envelope (two for curves 12 and 14): its stored segment list
// of (target, time in ms, curve) triples and the factor applied to the times.
struct CurveTrigger
{
    // The stored list [1, 1, 0, 0, 22, 0], factors 1.1 and 0.5, pack inputs of a six-input
    // pack (1, 10, 1, 0, 20, 2).
    void assignDefaults();

    listbase<double> storedList;
    double timeFactor = 0.0;
    double secondTimeFactor = 0.0; // only the trigger of curves 12 and 14 uses it

    // The list pack that rebuilds storedList at a note-on: its inputs (6, or 12 for curves 12
    // and 14) and the input 0 that a group handler stores for the firing.
    std::array<double, 12> packInputs{};
    double noteOnValue = 0.0;
};

// A new list of the (target, time in ms, curve) triples of `list` with every time multiplied by
// factor; items past the end read as 0.0, so the result holds whole triples. Takes the list.
listbase<double> scaleSegmentTimes (listbase<double> list, double factor);
// The same into `scaled` (emptied first; a list other than `list`), which keeps its storage.
void scaleSegmentTimes (const listbase<double>& list, double factor, listbase<double>& scaled);

// Working lists for lists that are built and handed on at once, reserved ahead so that the
// audio thread takes no storage for them. A lease is one list, empty, until the lease ends;
// leases nest (a receiver may take one while its sender holds one), and past the reserved
// depth a lease has a list of its own.
class ScratchLists
{
public:
    static constexpr std::size_t depth = 8;
    static constexpr uint64_t reservedItems = 64;

    // Gives every list its storage; construction takes none.
    void reserve();

    class Lease
    {
    public:
        explicit Lease (ScratchLists& scratchLists);
        ~Lease();
        Lease (const Lease&) = delete;
        Lease& operator= (const Lease&) = delete;
        listbase<double>& operator*() { return *list; }
        listbase<double>* operator->() { return list; }

    private:
        ScratchLists& owner;
        listbase<double> own; // past the reserved depth only
        listbase<double>* list;
    };

private:
    std::array<listbase<double>, depth> lists;
    std::size_t inUse = 0;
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
    // (exclusive) with the value held until now, 1.0 while ones are pending (SignalHolders.cpp).
    void fill (int64_t sampleOffset, int64_t blockSize);

    // A new value from sampleOffset on.
    void set (double value, int64_t sampleOffset, int64_t blockSize)
    {
        fill (sampleOffset, blockSize);
        holdValue = value;
    }

    // The block's signal: the filled samples, then the hold value.
    [[gnu::always_inline]] void perform (double* out, uint64_t n)
    {
        if (buffer != nullptr && filledCount > 0)
            performFilled (out, n);
        else
            output.hold (out, 0, n, holdValue); // nothing filled: the value holds
        filledCount = 0;
    }
    // The block with filled samples (SignalHolders.cpp).
    void performFilled (double* out, uint64_t n);

    // The starting value of the control member that feeds this holder; the control graph's
    // own members take this role once they exist.
    const double feedStartValue;
    int64_t filledCount = 0;
    double holdValue = 0.0;
    int64_t pendingOnes = 0;
    double* buffer = nullptr;
    bool setUpDone = false;
    HeldOutput output;
};

struct Smoother;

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

    // Audio thread. Low-passes x into out (which may be x) with the cutoff signal in Hz; the
    // coefficient is recomputed only when the cutoff changes (NaN always counts as a change). A
    // cutoff said to be held holds one value in all n samples: it is not scanned.
    void perform (const double* x, const double* cutoff, double* out, uint64_t n, double sampleRate,
                  bool cutoffHeld = false);
    // The same with the instance's fixed cutoff.
    void perform (const double* x, double* out, uint64_t n, double sampleRate);
    // Audio thread. Runs two filters over the same n samples in one loop, so that their two
    // recursions overlap; the bits are those of `first` and then `second` performing on their
    // own. A null cutoff means the filter's fixed cutoff. secondX may be firstOut (two filters in
    // series); no other output may share memory with an input. A cutoff said to be held holds one
    // value in all n samples: it is not scanned. Returns restedFirst and restedSecond for a filter
    // that rested over the whole block (its output then holds one value).
    static constexpr unsigned restedFirst = 1, restedSecond = 2;
    static unsigned performPair (OnePole& first, const double* firstX, const double* firstCutoff, double* firstOut,
                                 OnePole& second, const double* secondX, const double* secondCutoff, double* secondOut,
                                 uint64_t n, double sampleRate, bool firstCutoffHeld = false,
                                 bool secondCutoffHeld = false);

    // A filter of performLanes: its input, its cutoff signal (null: its fixed cutoff), its output,
    // and whether its cutoff holds one value in all n samples.
    struct Lane
    {
        OnePole& filter;
        const double* x;
        const double* cutoff;
        double* out;
        bool cutoffHeld;
    };
    static constexpr size_t maxLanes = 4;
    // Audio thread. Runs up to maxLanes filters over the same n samples in one loop, so that
    // their recursions overlap; the bits are those of each filter performing on its own, in the
    // order given. A filter's input may be an earlier filter's output (filters in series); no
    // other output may share memory with an input.
    static void performLanes (std::initializer_list<Lane> lanes, uint64_t n, double sampleRate)
    {
        // Inline, so that a list of a known length that fits the lanes goes to them at once
        // (an empty list runs nothing).
        if (lanes.size() - 1 < maxLanes)
            runLaneFilters (lanes.begin(), lanes.size(), n, sampleRate);
        else
            performLanes (lanes.begin(), lanes.size(), n, sampleRate);
    }
    // Audio thread. Runs a filter on its fixed cutoff and a smoother (Smoother::perform, declared
    // below) over the same n samples, in one loop where it can, so that their recursions overlap;
    // the bits are those of each performing on its own. No output may share memory with an input.
    static void performWithSmoother (OnePole& filter, const double* x, double* out, Smoother& smoother,
                                     const double* target, const double* up, const double* down, double* smootherOut,
                                     uint64_t n, double sampleRate, bool timesHeld = false);
    // The same over an array of count filters.
    static void performLanes (const Lane* lanes, size_t count, uint64_t n, double sampleRate);

private:
    // At most maxLanes filters.
    static void runLaneFilters (const Lane* lanes, size_t count, uint64_t n, double sampleRate);

public:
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

    // Audio thread. Follows the target signal x with the rise time `up` while it lies above the
    // output and the fall time `down` otherwise; times in samples, any time of magnitude 1 or
    // less (or NaN) jumps to the target. Times said to be held hold one value each in all n
    // samples: they are not scanned. Returns whether it rested over the whole block (its output
    // then holds one value).
    bool perform (const double* x, const double* up, const double* down, double* out, uint64_t n,
                  bool timesHeld = false);
    // The same towards the target member, read once at the start of the block (smoother_05).
    bool performOnTarget (const double* up, const double* down, double* out, uint64_t n, bool timesHeld = false);
    // Audio thread. Runs two smoothers over the same n samples, side by side where both follow
    // held times; the bits are those of `first` and then `second` performing on their own. Each
    // output may be its own target; no output may share memory with the other's inputs.
    static void performPair (Smoother& first, const double* firstX, const double* firstUp, const double* firstDown,
                             double* firstOut, Smoother& second, const double* secondX, const double* secondUp,
                             const double* secondDown, double* secondOut, uint64_t n, bool firstTimesHeld = false,
                             bool secondTimesHeld = false);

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

    // Audio thread. Two-pole band-pass of x at the centre frequency f (Hz, sign ignored) with
    // quality q; out may be any of the inputs. Coefficients follow f and q only when they change.
    void perform (const double* x, const double* f, const double* q, double* out, uint64_t n, double sampleRate);
    // Audio thread. Runs two resonators over the same n samples in one loop, so that their two
    // recursions overlap; the bits are those of `first` and then `second` performing on their
    // own. No output may share memory with an input.
    static void performPair (Resonator& first, const double* firstX, const double* firstF, const double* firstQ,
                             double* firstOut, Resonator& second, const double* secondX, const double* secondF,
                             const double* secondQ, double* secondOut, uint64_t n, double sampleRate);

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
    // The argument of the last cosine computed and its cosine (cos 0 = 1 to start with).
    double cosineArgument = 0.0;
    double cosine = 1.0;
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
    // the engine about the data reference afterwards. False, with the line as it was and not
    // set up, when the platform has no memory for the larger buffer.
    bool setUp (double sampleRate, const SizeRequest& request);

    // Audio thread. Per sample: reads the line at delay[i] samples (clamped to 1 .. one second,
    // linear interpolation, a crossfade of crossfadeLength samples when the delay jumps) into
    // out[i], then writes x[i]. The three arrays may alias: both inputs are read first.
    void perform (const double* delay, const double* x, double* out, uint64_t n);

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

// The cosine table of data reference 0: item i = cos(2 pi i / cosineTableSize).
constexpr uint64_t cosineTableSize = 16384;

// Audio thread. The table oscillator's read, shared by every oscillator on the cosine table:
// per sample, the 32-bit phase `phase` plus phaseIn[i] cycles (truncated to 2^-32 of a cycle,
// wrapped) is looked up with linear interpolation into out[i], and written as cycles in [0, 1)
// into phaseOut[i] when phaseOut is not null. Without a table of cosineTableSize items it
// writes silence. out and phaseOut may be phaseIn.
void readCosineTable (const Float64Buffer* table, uint32_t phase, const double* phaseIn, double* out, double* phaseOut,
                      uint64_t n);

// The same read at phaseIn[i] + offset[i] cycles (the sum as add_signals forms it), without a
// phase output: the oscillator behind an added phase signal, in one pass. out may be phaseIn or
// offset.
void readCosineTableWithOffset (const Float64Buffer* table, uint32_t phase, const double* phaseIn, const double* offset,
                                double* out, uint64_t n);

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

    // Audio thread. out[i] = cos(2 pi phaseIn[i]) from the table, phaseOut[i] = the phase wrapped
    // into [0, 1). The oscillator's own frequency is 0 in this patch, so `phase` stays at the 0
    // of its set-up and nothing advances it here.
    void perform (const double* phaseIn, double* out, double* phaseOut, uint64_t n);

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

    // Audio thread. One output sample at `frequency` Hz; a reset of 0 or more sets the phase to
    // it first. One wrap per sample in each direction: only values below 0 or above 1 move.
    double tick (double frequency, double reset)
    {
        if (reset >= 0.0)
            phase = reset;
        const double v = wrappedOnce (phase);
        phase = v + frequency * perSampleFactor;
        return v;
    }

    // The phase brought back by one turn where it left [0, 1].
    static double wrappedOnce (double v)
    {
        if (v < 0.0)
            v = v + 1.0;
        if (v > 1.0)
            v = v - 1.0;
        return v;
    }

    // Audio thread. A block of ticks over the frequency signal, taking each sample's reset from
    // the reset buffer and consuming it (-1) there. out may be frequency.
    void perform (const double* frequency, double* out, uint64_t n);
    // Audio thread. Runs two phasors over the same n samples in one loop, so that their two
    // recursions overlap; the bits are those of `first` and then `second` performing on their
    // own. No output may share memory with the other's frequency.
    static void performPair (Phasor& first, const double* firstFrequency, double* firstOut, Phasor& second,
                             const double* secondFrequency, double* secondOut, uint64_t n);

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

    // Audio thread. Note number to Hz, referenceFrequency x exp((note - 69) x 0.057762265);
    // exp runs only when the note or the reference (read once per block) changes. out may be
    // note.
    void perform (const double* note, double* out, uint64_t n);

    double referenceFrequency = 440.0;
    double lastNote = 0.0;
    double lastReference = 0.0;
    double cachedFrequency = 0.0;
    Float64BufferRef view;
    int64_t keyboardMapHeaderLength = 7; // items before the per-key entries of a keyboard map
    listbase<double> scaleList;
    listbase<double> mapList;
};

// Peak limiter; the position cycles through the look-ahead's slots, at most ringSize of them.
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

    // One block; audio thread. out may be x. Not delayed: each output sample is its input
    // times pre-gain, post-gain and the gain, which drops at once to hold a peak at the
    // threshold and then rises by the release coefficient. Bodies in SignalLimiters.cpp.
    void perform (const double* x, double* out, uint64_t n);
    // Audio thread. Runs two limiters over the same n samples in one loop, so that their two gain
    // recursions overlap; the bits are those of `first` and then `second` performing on their
    // own. Each output may be its own input; no output may share memory with the other's input.
    static void performPair (Limiter& first, const double* firstX, double* firstOut, Limiter& second,
                             const double* secondX, double* secondOut, uint64_t n);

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
    bool setUpDone = false;
};

// Second-order Butterworth high-pass on a fixed corner, the output stage that keeps DC and
// sub-audio out of the channels. Bilinear transform, direct form I; the coefficients come from
// arithmetic and sqrt alone (correctly rounded everywhere), never from the C library's trig,
// whose last bits differ between platforms.
struct HighPass
{
    explicit HighPass (double corner)
        : cornerHz (corner)
    {
    }

    // Silent history and no coefficients: the output is 0 until setUp.
    void assignDefaults()
    {
        b0 = a1 = a2 = 0.0;
        clearHistory();
    }

    // Coefficients for the rate, and the history cleared (SignalHighPass.cpp).
    void setUp (double sampleRate);

    void clearHistory() { x1 = x2 = y1 = y2 = 0.0; }

    // Audio thread. Filters n samples of x into out, which may be x.
    void perform (const double* x, double* out, uint64_t n);

    // tan(pi * cornerHz / sampleRate) by a series and angle doubling; a rate of 0 or below, or
    // one that leaves the corner at or above a quarter of it, gives 0.
    static double prewarp (double cornerHz, double sampleRate);

    const double cornerHz;
    // y = b0 (x - 2 x1 + x2) - a1 y1 - a2 y2: the numerator's taps are b0, -2 b0 and b0, so a
    // held input gives exactly 0 at the output once the history has rung out.
    double b0 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
    bool setUpDone = false;
};

// Feedback signal buffer: one block of delay between its write and its read.
struct SignalBufferObject
{
    // Audio thread; n <= maxBlockSize. Samples past the last write's n keep what an earlier,
    // longer block (or the zeroing of the allocation) left. Bodies in SignalFeedback.cpp.
    void write (const double* x, uint64_t n);
    void read (double* out, uint64_t n) const;

    double* buffer = nullptr; // maxBlockSize samples, owned by the patch's buffer set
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
        report.reserve (1, true);
    }

    void setUp (double sampleRate)
    {
        interval = truncateToInt64 (sampleRate * 100.0 * 0.001);
        countdown = interval;
        rampLength = sampleRate * rampTimeMs * 0.001;
        lastSetValue = 0.0; // a set value other than 0 starts a ramp on the next block
        setUpDone = true;
    }

    // One block; audio thread. Reads x[0] even when n is 0 (every signal buffer holds at
    // least one sample). Passes x on (mode != 0) or ramps to the set value (mode 0), and
    // reports x[0] as "monitor" when it changed and the interval has run out, with a notice
    // clock event one block ahead. n is the block size. out may be null: the output is not kept.
    // Bodies in SignalMonitors.cpp.
    void perform (const double* x, double* out, uint64_t n, EngineInterface* engine, EventTarget* target,
                  TimeMs currentTime, double inverseSampleRate);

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
    // The one-item "monitor" list, kept between reports; its storage is made at initialisation.
    listbase<double> report;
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

    // At initialisation: also the row's storage, so that the audio thread never allocates it.
    void assignDefaults()
    {
        countdown = 256.0;
        peak = 0.0;
        sign = 1.0;
        mode = 0;
        row.reserve (rowLength, true);
    }

    // Mode 1, the "setup" list to the engine stamped with `time`, and a new countdown. False,
    // with nothing sent and the scope not set up, when the platform has no memory for the list.
    bool setUp (EngineInterface* engine, TimeMs time, double sampleRate);

    // One block; audio thread. Appends the signed peak of every `interval` samples to the
    // row (the countdown runs across blocks) and sends each full row of 128 as "monitor"
    // stamped with currentTime. The second input is never reported. The path is chosen where
    // the step runs, which then calls the scan's own compilation; bodies in SignalMonitors.cpp.
    void perform (const double* x, const double* /* secondInput */, uint64_t n, EngineInterface* engine,
                  TimeMs currentTime)
    {
#if VELTRO_BLOCK_MATH_AVX2
        if (BlockMath::fastestPath() == BlockMath::Path::avx2)
            return performAvx2 (x, n, engine, currentTime);
#endif
        performPlain (x, n, engine, currentTime);
    }
    // The same for an input that holds `value` over the whole block: no sample is scanned.
    void performHeld (double value, uint64_t n, EngineInterface* engine, TimeMs currentTime);

    static constexpr uint64_t rowLength = 128;

    const char* const id;
    const TagHash idHash;
    const int64_t interval;
    double countdown = 256.0;
    double peak = 0.0;
    double sign = 1.0;
    listbase<double> row;
    int64_t mode = 0;
    bool setUpDone = false;

private:
    // Any block of either perform: the block's samples x, or (x null) heldValue in every sample,
    // the samples' extremes found on the AVX2 path when avx2 (SignalMonitors.cpp).
    template <bool avx2>
    void performBlock (const double* x, double heldValue, uint64_t n, EngineInterface* engine, TimeMs currentTime);
    // perform: a block within the countdown (no entry due, as nearly every one) in a few
    // instructions, else performBlock. Compiled into the perform of its path.
    template <bool avx2>
    [[gnu::always_inline]] inline void performSamples (const double* x, uint64_t n, EngineInterface* engine,
                                                       TimeMs currentTime);
    // perform on each path, in one compilation with the scan (the AVX2 one only on builds that
    // have it).
    void performPlain (const double* x, uint64_t n, EngineInterface* engine, TimeMs currentTime);
    void performAvx2 (const double* x, uint64_t n, EngineInterface* engine, TimeMs currentTime);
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

    // One block; audio thread. Takes x at every running sample position that reaches the next
    // position (step: the interval in samples at the current rate, not rounded) and schedules
    // it on `target` as a clock event for the block's end; the clock handler delivers it. n is
    // the block size. A block whose last position falls short of the next one (as most do, and a
    // NaN next position) only counts its samples; the others run performTaking (body in
    // SignalMonitors.cpp).
    void perform (const double* x, uint64_t n, EngineInterface* engine, EventTarget* target, TimeMs currentTime,
                  double sampleRate, double inverseSampleRate)
    {
        if (!(intervalMs > 0.0))
            return;
        // The positions only grow, so the block's last one decides.
        const int64_t counted = samplesCounted;
        if (n == 0 || !(double (int64_t (n - 1) + counted) >= nextPosition))
        {
            samplesCounted = counted + int64_t (n);
            return;
        }
        performTaking (x, n, engine, target, currentTime, sampleRate, inverseSampleRate);
    }
    void performTaking (const double* x, uint64_t n, EngineInterface* engine, EventTarget* target, TimeMs currentTime,
                        double sampleRate, double inverseSampleRate);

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

} // namespace Runtime
