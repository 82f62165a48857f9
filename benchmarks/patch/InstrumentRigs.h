#pragma once

// The whole instrument driven one block at a time, for the benchmarks and the instruction
// counts: the patch in the runtime (PatchRig) and the plug-in's processBlock (PluginRig).

#include "patch/VeltroPatch.h"
#include "processor/PluginProcessor.h"
#include "processor/StateIdentifiers.h"
#include "runtime/CoreObject.h"
#include "runtime/MidiEventList.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace InstrumentRigs
{

constexpr int allParamsLength = 186;

class QuietHandler final : public Runtime::EventHandler
{
public:
    void onEventsQueued() override {}
};

// A CoreObject with the real patch, its shaping values sent as "allParams" lists.
struct PatchRig
{
    QuietHandler handler;
    Runtime::CoreObject core{ &handler };
    int block;
    std::vector<double> left, right;
    Runtime::MidiEventList midi{ 4 };

    PatchRig (double rate, int blockSize)
        : block (blockSize)
        , left (static_cast<size_t> (blockSize))
        , right (static_cast<size_t> (blockSize))
    {
        core.setPatcher (Runtime::UniquePatcherPtr (new Runtime::VeltroPatch()));
        core.prepareToProcess (rate, Runtime::Count (blockSize));
        sendParams (0.5);
    }

    // An "allParams" list due at once, value + 0.001 * (i % 7) at index i: a pad move when the
    // value differs from the last one.
    void sendParams (double value)
    {
        auto values = std::make_unique<Runtime::listbase<double>>();
        values->reserve (allParamsLength, false);
        for (int i = 0; i < allParamsLength; ++i)
            values->push (value + 0.001 * (i % 7));
        core.scheduleListMessage (Runtime::tagHash ("allParams"), std::move (values), core.getCurrentTime());
    }

    // One block, started by a note-on (on) or note-off of `note` when it is not negative.
    void process (int note = -1, bool on = true)
    {
        midi.clear();
        if (note >= 0)
        {
            Runtime::MidiEvent event;
            event.time = core.getCurrentTime();
            event.length = 3;
            event.data[0] = on ? 0x90 : 0x80;
            event.data[1] = uint8_t (note);
            event.data[2] = on ? 100 : 0;
            midi.insert (event);
        }
        double* outputs[] = { left.data(), right.data() };
        core.process (nullptr, 0, outputs, 2, Runtime::Count (block), &midi);
    }

    // What the message thread does after a block: the events the patch queued.
    void drain()
    {
        if (handler.linkedInterface)
            handler.linkedInterface->drainEvents();
    }

    void run (int note = -1, bool on = true)
    {
        process (note, on);
        drain();
    }
};

// The plug-in with a model selected, the pad at its centre.
struct PluginRig
{
    juce::ScopedJuceInitialiser_GUI juce;
    AudioPluginAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    PluginRig (double rate, int block, int model)
    {
        processor.prepareToPlay (rate, block);
        processor.setModelIndex (model);
        buffer.setSize (2, block);
    }

    // One processBlock, started by a note-on (on) or note-off of `note` when it is not negative.
    void run (int note = -1, bool on = true)
    {
        buffer.clear();
        midi.clear();
        if (note >= 0)
        {
            const uint8_t bytes[3] = { uint8_t (on ? 0x90 : 0x80), uint8_t (note), uint8_t (on ? 100 : 0) };
            midi.addEvent (bytes, 3, 0);
        }
        processor.processBlock (buffer, midi);
    }

    // The pad's horizontal position (0 to 1), as host automation or the editor sets it: the
    // mapping runs on the calling thread and its list reaches the patch in the next block.
    void movePad (float x)
    {
        processor.apvts.getParameter (stateIdentifiers::MatterX.toString())->setValueNotifyingHost (x);
    }
};

} // namespace InstrumentRigs
