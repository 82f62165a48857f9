#include "patch/signal/PatchObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Runtime
{

namespace
{
// The tags of the objects' reports, hashed at compile time.
constexpr TagHash setupTag = tagHash ("setup");
constexpr TagHash valoutTag = tagHash ("valout");
constexpr TagHash listoutTag = tagHash ("listout");
} // namespace

void CurveTrigger::assignDefaults()
{
    // To 1 in 1 ms, then to 0 in 22 ms, both straight (curve 0).
    listbase<double> startList = makeList6 (1, 1, nullptr, 0, 22, 0);
    storedList = startList;
    // Room for the twelve inputs of the largest pack: a note-on rebuilds the list in place.
    storedList.reserve (packInputs.size(), true);
    timeFactor = 1.1;
    secondTimeFactor = 0.5;
    packInputs = { 1.0, 10.0, 1.0, 0.0, 20.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 };
    noteOnValue = 0.0;
}

SizeRequest DelayLine::dspSetup (double sampleRate)
{
    const double requested = std::max (2.0, std::floor (sampleRate));
    const auto samples = truncateToInt64 (requested);
    return makeSizeRequest (requested, uint64_t (nextPowerOfTwo (samples)));
}

void DelayLine::requestBuffer (const SizeRequest& request)
{
    maximumDelay = request.requestedSize;
    indexMask = int64_t (request.powerOfTwoSize) - 1;
    if (view)
        view->requestSize (request.powerOfTwoSize * sizeof (double), 1);
}

bool DelayLine::setUp (double sampleRate, const SizeRequest& request)
{
    // The data reference grows first, where a failure changes nothing: the line keeps the
    // memory, mask and positions it had, and is set up again by a later prepare.
    if (view)
    {
        uint64_t bytes = 0;
        if (dataSizeInBytes (request.powerOfTwoSize, view->channels, sizeof (double), bytes))
        {
            const uint64_t requestedBefore = view->ref->requestedSizeInBytes;
            view->ref->requestedSizeInBytes = bytes;
            if (!view->ref->allocateIfPossible())
            {
                view->ref->requestedSizeInBytes = requestedBefore;
                setUpDone = false;
                return false;
            }
        }
    }
    crossfadeLength = int32_t (truncateToInt64 (sampleRate * crossfadeTimeMs * 0.001));
    currentDelay = -1.0;
    maximumDelay = request.requestedSize;
    if (view)
    {
        view->setSize (request.powerOfTwoSize);
        indexMask = int64_t (view->size) - 1;
        if (view->ref->data != nullptr)
            platformInterface->memset (view->ref->data, 0, view->ref->sizeInBytes);
    }
    if (writePosition >= maximumDelay || lastWritePosition >= maximumDelay)
    {
        writePosition = 0;
        lastWritePosition = 0;
    }
    setUpDone = true;
    return true;
}

bool Scope::setUp (EngineInterface* engine, TimeMs time, double sampleRate)
{
    const listbase<double> setupList = makeScopeSetupList (sampleRate, 1);
    if (setupList.length == 0)
    {
        setUpDone = false; // the next prepare sends it
        return false;
    }
    mode = 1;
    if (engine != nullptr)
        engine->sendListMessage (setupTag, idHash, setupList, time);
    countdown = double (interval);
    setUpDone = true;
    return true;
}

void NumberBox::valueSet (double x, EngineInterface* engine, TimeMs time)
{
    value = format == 6 ? x : std::trunc (x);
    if (engine != nullptr)
        engine->sendNumberMessage (valoutTag, idHash, value, time);
}

void NumberBox::setFormat (double x)
{
    // NaN fails both comparisons; it is taken as 0 rather than converted.
    const double clamped = x > 6.0 ? 6.0 : (x >= 0.0 ? x : 0.0);
    format = truncateToInt64 (clamped);
}

void NumberBox::setUp (EngineInterface* engine, TimeMs time)
{
    format = 6;
    if (engine != nullptr)
        engine->sendNumberMessage (setupTag, idHash, 1.0, time);
}

void MessageBox::setNumber (double x, EngineInterface* engine, TimeMs time)
{
    content.length = 0;
    content.push (x);
    report (engine, time);
}

void MessageBox::setList (const listbase<double>& list, EngineInterface* engine, TimeMs time)
{
    content = list;
    report (engine, time);
}

void MessageBox::init (EngineInterface* engine, TimeMs time)
{
    content = makeListOf (startItems, startCount);
    report (engine, time);
}

void MessageBox::report (EngineInterface* engine, TimeMs time)
{
    if (engine != nullptr)
        engine->sendListMessage (listoutTag, idHash, content, time);
}

} // namespace Runtime
