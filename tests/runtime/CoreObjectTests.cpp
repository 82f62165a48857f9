// The CoreObject facade and its sample-format conversion buffers.

#include "runtime/CoreObject.h"
#include "tests/runtime/CountingPlatform.h"
#include "tests/runtime/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace RuntimeTest
{
namespace
{

using Runtime::CoreObject;
using Runtime::Sample;
using Runtime::SampleBuffer;

// Host-style float channels.
struct FloatChannels
{
    // The pointers are taken once storage has its final shape. They stay valid only while no
    // channel vector reallocates, and a copy of this struct would still point at the original's
    // samples.
    FloatChannels (Count channels, Count frames, float fill)
        : storage (channels, std::vector<float> (frames, fill))
    {
        for (auto& channel : storage)
            pointers.push_back (channel.data());
    }

    std::vector<std::vector<float>> storage;
    std::vector<float*> pointers;
};

// Walks one buffer through a sequence of shapes, so each step depends on the room left by the
// earlier ones. The shape 3 x 256 replaces the arrays although it holds fewer samples than 2 x
// 512, because channels and samples must each fit. The last step shows that the room then became 3
// x 256: had the old 512 samples been kept, 3 x 257 would have fitted.
TEST (SampleBuffer, KeepsItsArraysWithinTheirRoomAndZeroesNewOnes)
{
    struct Step
    {
        Count channels;
        Count samples;
        bool reallocated;
    };
    // Smaller shapes keep the arrays; only a shape that does not fit the room replaces them.
    const std::vector<Step> steps = {
        { 2, 512, true },  { 2, 512, false }, { 2, 256, false }, { 1, 256, false },
        { 1, 512, false }, { 3, 256, true },  { 2, 100, false }, { 3, 257, true },
    };
    SampleBuffer buffer;
    for (const Step& step : steps)
    {
        SCOPED_TRACE (std::to_string (step.channels) + " x " + std::to_string (step.samples));
        // A marker over the whole room survives only when the arrays were kept; new arrays are
        // all zero.
        if (buffer.channels != nullptr)
            for (Count c = 0; c < buffer.channelCapacity; ++c)
                std::fill (buffer.channels[c], buffer.channels[c] + buffer.sampleCapacity, 7.0);
        // Null on the first step, so the first allocation also counts as a replacement.
        Sample** const before = buffer.channels;
        buffer.resize (step.channels, step.samples);
        ASSERT_EQ (buffer.numChannels, step.channels);
        ASSERT_EQ (buffer.numSamples, step.samples);
        EXPECT_EQ (buffer.channels == before, !step.reallocated);
        const double expected = step.reallocated ? 0.0 : 7.0;
        for (Count c = 0; c < step.channels; ++c)
            for (Count i = 0; i < step.samples; ++i)
                ASSERT_EQ (buffer.channels[c][i], expected);
    }
    // The counts left behind are 3 x 257, which would cover the next request of 3 x 256. The
    // resize must therefore notice that the arrays are gone and not decide by the counts.
    buffer.free();
    EXPECT_EQ (buffer.channels, nullptr);
    EXPECT_EQ (buffer.numChannels, 3u); // the counts stay
    buffer.resize (3, 256);             // and the same shape allocates again
    ASSERT_NE (buffer.channels, nullptr);
    EXPECT_EQ (buffer.channels[2][255], 0.0);
}

TEST (SampleBuffer, ReservedRoomTakesEveryShapeUpToItWithoutReallocating)
{
    SampleBuffer buffer;
    buffer.reserve (2, 512);
    EXPECT_EQ (buffer.numChannels, 0u); // the shape is the caller's
    EXPECT_EQ (buffer.numSamples, 0u);
    Sample** const reserved = buffer.channels;
    ASSERT_NE (reserved, nullptr);
    // The table of channel pointers could stay while a channel behind it is replaced, so the loop
    // compares both.
    const Sample* const firstChannel = reserved[0];
    // The order matters: the shape shrinks to a single sample and then returns to the full 512,
    // which fails if shrinking gives up any room.
    for (const auto& [channels, samples] :
         std::vector<std::pair<Count, Count>>{ { 2, 64 }, { 1, 512 }, { 2, 1 }, { 2, 512 } })
    {
        buffer.resize (channels, samples);
        EXPECT_EQ (buffer.channels, reserved);
        EXPECT_EQ (buffer.channels[0], firstChannel);
    }
    // The loop ended at 2 x 512, so 512 samples afterwards shows that a smaller reserve cuts
    // neither the room nor the current shape.
    buffer.reserve (1, 256); // less than there is: nothing changes
    EXPECT_EQ (buffer.channels, reserved);
    EXPECT_EQ (buffer.numSamples, 512u);
    // One sample more than the reserved room is enough to force new arrays.
    buffer.resize (2, 513);
    EXPECT_NE (buffer.channels, reserved);
}

TEST (SampleBuffer, FloatsWidenExactlyAndRoundBackToNearest)
{
    FloatChannels host (2, 3, 0.0f);
    // Three values go into vectors that already hold three, so the storage is reused and
    // host.pointers stays valid. The value 3.0e-39f is below the smallest normal float, about
    // 1.18e-38, so it is lost if denormals are flushed during the conversion.
    host.storage[0] = { 0.1f, -0.5f, 3.0e-39f };
    host.storage[1] = { 1.0f, 0.0f, -1.0f };
    SampleBuffer buffer;
    Runtime::Sample** channels = Runtime::copyToDoubleBuffer (buffer, host.pointers.data(), 2, 3);
    ASSERT_EQ (channels, buffer.channels);
    EXPECT_EQ (channels[0][0], static_cast<double> (0.1f));
    EXPECT_EQ (channels[0][2], static_cast<double> (3.0e-39f));

    // The returned pointers are the buffer's own arrays, so these writes are what the copy back
    // reads. The value 1e-50 is far below the smallest float denormal, about 1.4e-45, and rounds
    // to zero.
    channels[1][0] = 1e-50;
    channels[1][1] = 1.0 / 3.0;
    Runtime::copyFromDoubleBuffer (buffer, host.pointers.data());
    EXPECT_EQ (host.storage[0][0], 0.1f);
    EXPECT_EQ (host.storage[0][2], 3.0e-39f);
    EXPECT_EQ (host.storage[1][0], 0.0f);
    EXPECT_EQ (host.storage[1][1], 1.0f / 3.0f);
}

// The handler is declared before core, so it is constructed first and destroyed last, and the
// pointer given to core stays valid for core's whole life. The patch member lets a test set hooks
// and read events after the patcher has been handed to core.
class CoreObjectTest : public ::testing::Test
{
protected:
    // A fatal assertion in here returns from install only; the calling test is marked as failed
    // but carries on.
    void install (Count numParameters = 2)
    {
        patch = new RecordingPatcher (numParameters);
        ASSERT_TRUE (core.setPatcher (owned (patch)));
        // Tests below rely on these numbers: at 48000 Hz a block of 256 frames lasts about 5.33
        // ms.
        ASSERT_TRUE (core.prepareToProcess (48000.0, 256));
    }

    RecordingHandler handler;
    CoreObject core{ &handler };
    RecordingPatcher* patch = nullptr;
};

TEST_F (CoreObjectTest, StartsWithThePlaceholderPatcher)
{
    EXPECT_EQ (core.getNumParameters(), 0u);
    EXPECT_EQ (core.getNumInputChannels(), 0u);
    EXPECT_EQ (core.getNumOutputChannels(), 2u);
    // The handler is already linked once the fixture is constructed, without any call to
    // setPatcher.
    EXPECT_EQ (handler.linkedInterface, &core.getParameterInterface());
    // A null patcher is refused and the placeholder stays, as the two output channels on the next
    // line show.
    EXPECT_FALSE (core.setPatcher (nullptr));
    EXPECT_EQ (core.getNumOutputChannels(), 2u);
    EXPECT_EQ (core.getCurrentTime(), 0.0);
}

TEST_F (CoreObjectTest, ParametersByIdAndIndex)
{
    install (3);
    EXPECT_EQ (core.getNumParameters(), 3u);
    EXPECT_STREQ (core.getParameterId (2), "param2");
    EXPECT_EQ (core.getParameterIndex ("param1"), 1u);
    EXPECT_EQ (core.getParameterIndex ("PARAM1"), Runtime::noParameter);

    // Unknown ids give -1: reading it answers 0.0 and writing it does nothing.
    const ParamIndex unknown = core.getParameterIndex ("missing");
    EXPECT_EQ (core.getParameterValue (unknown), 0.0);
    core.setParameterValue (unknown, 0.5, 0.0);

    core.setParameterValue (1, 0.625, 0.0);
    // The new value reads back at once, although no block has run yet; the patcher's own events
    // are checked only after the process call below.
    EXPECT_EQ (core.getParameterValue (1), 0.625);
    EXPECT_EQ (core.getNormalizedParameterValue (1), 0.625); // before any block
    core.setNormalizedParameterValue (2, 0.25, 0.0);
    EXPECT_EQ (core.getParameterValue (2), 0.25);

    FloatChannels host (2, 256, 0.0f);
    core.process (nullptr, 0, host.pointers.data(), 2, 256, nullptr);
    const auto parameters = patch->eventsOf (RecordedEvent::parameter);
    // Exactly two events: the write to the unknown index left nothing in the queue for the
    // patcher.
    ASSERT_EQ (parameters.size(), 2u);
    EXPECT_EQ (parameters[0].id, 1);
    EXPECT_EQ (parameters[1].id, 2);
}

TEST_F (CoreObjectTest, FloatBlocksPassThroughTheDoubleBuffers)
{
    install();
    // The double 0.1 is not the same number as 0.1f, so the comparison below holds only if the
    // output is rounded to float on its way back. The fill of 9.0 exposes any sample that was not
    // overwritten.
    patch->outputValue = 0.1;
    FloatChannels host (2, 256, 9.0f);
    Runtime::MidiEventList midi (4);
    Runtime::MidiEvent note;
    note.length = 3;
    note.data[0] = 0x90;
    midi.insert (note);
    // The same pointers serve as input and output, as hosts do when they process in place.
    core.process (host.pointers.data(), 2, host.pointers.data(), 2, 256, &midi);
    for (const auto& channel : host.storage)
        for (float sample : channel)
            ASSERT_EQ (sample, 0.1f);
    EXPECT_EQ (core.getInputBuffer().numSamples, 256u);
    EXPECT_EQ (patch->eventsOf (RecordedEvent::midi).size(), 1u);
    EXPECT_DOUBLE_EQ (core.getCurrentTime(), 256 * (1000.0 / 48000.0));
}

// The conversion buffers get their room when the engine is prepared, so that the first block and
// every later block of up to the prepared size use the same arrays.
TEST_F (CoreObjectTest, ConversionBuffersAreSizedWhenPrepared)
{
    install(); // prepared for blocks of up to 256
    Sample** const input = core.getInputBuffer().channels;
    Sample** const output = core.getOutputBuffer().channels;
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    // Starts at the full size, shrinks to one frame and grows again, so an array replaced in
    // either direction changes a pointer.
    for (Count frames : { 256u, 64u, 1u, 200u, 256u })
    {
        SCOPED_TRACE (frames);
        // The level differs from that of the block before, so samples left over from it would be
        // noticed. Values such as 64.5 are exact in float, which allows the equality check.
        patch->outputValue = 0.5 + double (frames);
        FloatChannels host (2, frames, 0.0f);
        core.process (host.pointers.data(), 2, host.pointers.data(), 2, frames, nullptr);
        EXPECT_EQ (core.getInputBuffer().channels, input);
        EXPECT_EQ (core.getOutputBuffer().channels, output);
        EXPECT_EQ (core.getOutputBuffer().numSamples, frames);
        for (const auto& channel : host.storage)
            for (float sample : channel)
                ASSERT_EQ (sample, float (0.5 + double (frames)));
    }
}

// The engine renders with denormals flushed to zero whatever mode the calling thread is in, and
// the caller's mode is back once the block is done.
TEST_F (CoreObjectTest, DenormalsAreFlushedWhileTheEngineRendersOnly)
{
    install();
    // Half the smallest normal double is a denormal, unless the thread flushes it to zero; the
    // volatile operands keep the product from being worked out at compile time.
    volatile double smallestNormal = std::numeric_limits<double>::min();
    volatile double half = 0.5;
    const auto halfOfSmallest = [&] { return smallestNormal * half; };
    // The test proves something only if the calling thread keeps denormals to begin with.
    ASSERT_GT (halfOfSmallest(), 0.0); // the test thread does not flush

    // The starting value of -1 makes the checks below fail if the hook never runs.
    double insideBlock = -1.0;
    double denormalReadInside = -1.0;
    volatile double denormal = std::numeric_limits<double>::denorm_min();
    // The hook runs on this thread inside core.process, so it sees the floating-point mode that
    // the engine has set for the block.
    patch->onProcess = [&] (RecordingPatcher&, Count)
    {
        insideBlock = halfOfSmallest();
        denormalReadInside = denormal * 2.0; // a denormal operand reads as zero
    };
    FloatChannels host (2, 64, 0.0f);
    core.process (host.pointers.data(), 2, host.pointers.data(), 2, 64, nullptr);
    EXPECT_EQ (insideBlock, 0.0);
    EXPECT_EQ (denormalReadInside, 0.0);
    EXPECT_GT (halfOfSmallest(), 0.0);
    EXPECT_GT (denormal * 2.0, 0.0);
}

TEST_F (CoreObjectTest, ListMessagesArriveAtTheNextBlockStart)
{
    install();
    FloatChannels host (2, 256, 0.0f);
    // One block moves the engine time away from zero, so that the start of the next block differs
    // from the time 0.0 given to the message. The list is then late and must arrive at the start,
    // about 5.33 ms.
    core.process (nullptr, 0, host.pointers.data(), 2, 256, nullptr);
    const TimeMs start = core.getCurrentTime();

    auto list = std::make_unique<Runtime::listbase<double>>();
    for (double value : { 0.5, 0.25, 0.125 })
        list->push (value);
    core.scheduleListMessage (Runtime::tagHash ("allParams"), std::move (list), 0.0);
    core.process (nullptr, 0, host.pointers.data(), 2, 256, nullptr);
    const auto lists = patch->eventsOf (RecordedEvent::list);
    ASSERT_EQ (lists.size(), 1u);
    // A literal pins the hash of this tag; comparing with another tagHash call would still pass if
    // the function changed.
    EXPECT_EQ (static_cast<Runtime::TagHash> (lists[0].id), 0xB4FCECA7u);
    EXPECT_EQ (lists[0].time, start);
    EXPECT_EQ (lists[0].items, std::vector<double> ({ 0.5, 0.25, 0.125 }));
}

TEST_F (CoreObjectTest, ErrorsStopAtTheBoundaryAsSilentBlocksLoggedLaterOnce)
{
    ScopedCountingPlatform platform;
    install();
    patch->throwInProcess = true;
    // The fill of 9.0 tells written silence from an output that was left alone.
    FloatChannels host (2, 256, 9.0f);
    EXPECT_NO_THROW (core.process (nullptr, 0, host.pointers.data(), 2, 256, nullptr));
    for (const auto& channel : host.storage)
        for (float sample : channel)
            ASSERT_EQ (sample, 0.0f);

    // The first failed block used float channels. These four go through the double overload, which
    // has to stop errors as well, and bring the total to five.
    std::vector<double> doubles (256, 9.0);
    double* doublePointers[] = { doubles.data() };
    for (int i = 0; i < 4; ++i)
    {
        // Refilled for each pass, so every failed block has to write its own zeros.
        doubles.assign (256, 9.0);
        EXPECT_NO_THROW (core.process (nullptr, 0, doublePointers, 1, 256, nullptr));
        EXPECT_EQ (doubles[255], 0.0);
    }

    // Nothing is printed from the audio thread; the report, from another thread, gives the
    // first error's text and the count of the five failed blocks, once.
    EXPECT_TRUE (platform->messages().empty());
    EXPECT_EQ (core.getBlockErrors().count(), 5u);
    core.reportBlockErrors();
    // The second call has nothing new to tell and must print nothing, hence the single message
    // below.
    core.reportBlockErrors();
    auto messages = platform->messages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_NE (messages[0].find ("[ERROR]"), std::string::npos);
    EXPECT_NE (messages[0].find ("patcher failure"), std::string::npos);
    EXPECT_NE (messages[0].find ("5 blocks"), std::string::npos);

    // Later failures add one line with their count.
    core.process (nullptr, 0, doublePointers, 1, 256, nullptr);
    core.process (nullptr, 0, doublePointers, 1, 256, nullptr);
    core.reportBlockErrors();
    messages = platform->messages();
    // The two later failures share one line, with 5 + 2 = 7 as the total.
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_NE (messages[1].find ("2 more blocks"), std::string::npos);
    EXPECT_NE (messages[1].find ("7 in all"), std::string::npos);

    patch->throwInProcess = false;
    // A failure does not disable the patcher: once it stops throwing, the next block is rendered
    // normally.
    core.process (nullptr, 0, host.pointers.data(), 2, 256, nullptr);
    EXPECT_EQ (host.storage[1][0], static_cast<float> (patch->outputValue));
}

TEST (BlockErrorLog, KeepsTheFirstTextCutToItsRoom)
{
    ScopedCountingPlatform platform;
    Runtime::BlockErrorLog log;
    // With nothing recorded, report returns false and prints nothing; it does so again below once
    // the error has been reported.
    EXPECT_FALSE (log.report());
    const std::string longText (1000, 'e');
    log.record (longText.c_str());
    log.record ("second");
    EXPECT_TRUE (log.report());
    EXPECT_FALSE (log.report());
    const auto messages = platform->messages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].find ("second"), std::string::npos);
    // A run of 255 letters is found and one of 256 is not, so exactly 255 of the 1000 characters
    // were kept.
    EXPECT_NE (messages[0].find (std::string (255, 'e')), std::string::npos);
    EXPECT_EQ (messages[0].find (std::string (256, 'e')), std::string::npos);
}

TEST_F (CoreObjectTest, BlockSkippedDuringASwapIsSilence)
{
    install();
    // A rendered block first, so that the conversion buffer holds sound, not fresh zeros.
    FloatChannels host (2, 128, 9.0f);
    core.process (nullptr, 0, host.pointers.data(), 2, 128, nullptr);
    ASSERT_EQ (host.storage[0][127], static_cast<float> (patch->outputValue));
    const TimeMs before = core.getCurrentTime();

    std::vector<double> doubles (128, 9.0);
    double* doublePointers[] = { doubles.data() };
    for (auto& channel : host.storage)
        std::fill (channel.begin(), channel.end(), 9.0f);
    // The hook runs on the old patcher in the middle of setPatcher, on the same thread. The
    // process calls therefore must not wait for the swap to finish, or the test would hang. If the
    // hook did not run, the 9.0 fill would remain and the checks below would fail.
    patch->onGetState = [&] (RecordingPatcher&)
    {
        // Both sample formats are tried, since the float path goes through the conversion buffer
        // and must not hand out the sound of the earlier block.
        core.process (nullptr, 0, host.pointers.data(), 2, 128, nullptr);
        core.process (nullptr, 0, doublePointers, 1, 128, nullptr);
    };
    ASSERT_TRUE (core.setPatcher (owned (new RecordingPatcher())));
    for (std::size_t c = 0; c < host.storage.size(); ++c)
        for (float sample : host.storage[c])
            ASSERT_EQ (sample, 0.0f) << c;
    for (double sample : doubles)
        ASSERT_EQ (sample, 0.0);
    // Skipped blocks do not advance the engine time, and neither does the swap.
    EXPECT_EQ (core.getCurrentTime(), before);
}

} // namespace
} // namespace RuntimeTest
