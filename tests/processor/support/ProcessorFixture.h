#pragma once

// A processor with a TestPatch installed, prepared at 48 kHz with blocks of 64, and helpers
// to run blocks on the calling thread.

#include "processor/PluginProcessor.h"
#include "processor/support/TestPatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>

constexpr Runtime::TagHash allParamsTag = 0xB4FCECA7;

struct TestProcessor
{
    TestProcessor()
        : processor (std::make_unique<AudioPluginAudioProcessor> (
              [this]
              {
                  if (noMemoryForPatches)
                      throw std::bad_alloc();
                  patch = new TestPatch();
                  return Runtime::UniquePatcherPtr (patch);
              }))
    {
        processor->prepareToPlay (48000.0, 64);
    }

    AudioPluginAudioProcessor& operator*() { return *processor; }
    AudioPluginAudioProcessor* operator->() { return processor.get(); }

    // One block of 64 samples (or n) with the given MIDI; returns the buffer.
    juce::AudioBuffer<float> block (juce::MidiBuffer midi = {}, int numSamples = 64, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();
        processor->processBlock (buffer, midi);
        return buffer;
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor->apvts.getParameter (id); }

    TestPatch* patch = nullptr;
    // The factory's new patches find no memory.
    bool noMemoryForPatches = false;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
};

inline juce::MidiBuffer midiOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer buffer;
    int position = 0;
    for (const auto& m : messages)
        buffer.addEvent (m, position++);
    return buffer;
}

namespace juce
{
// JUCE's Linux message loop step (juce_linux_Messaging.cpp): dispatches one pending message,
// or returns false at once when there is none and the argument is true.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Runs the message loop of the test thread (the message thread) for about ms milliseconds,
// so timers and posted updates are delivered.
inline void pumpMessages (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Runs the message loop of the test thread until `done` holds or about ms milliseconds have
// passed, for a check that waits on a timer: a loaded machine (or wine) may deliver it late.
// True when `done` held.
template <typename Condition>
bool pumpMessagesUntil (Condition&& done, int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

// The processor's message-thread work in a loop on a thread of the plug-in's own, as JUCE's
// VST3 wrapper on Linux runs the plug-in's message loop until the host attaches its run loop:
// a thread that a VST3 host does not take edits from. `drains` counts the rounds.
struct PluginsOwnMessageLoop final : juce::Thread
{
    explicit PluginsOwnMessageLoop (AudioPluginAudioProcessor& p)
        : juce::Thread ("plug-in message loop")
        , processor (p)
    {
    }
    ~PluginsOwnMessageLoop() override { stopThread (5000); }

    void run() override
    {
        while (!threadShouldExit())
        {
            processor.handleAsyncUpdate();
            drains.fetch_add (1);
            wait (1);
        }
    }

    AudioPluginAudioProcessor& processor;
    std::atomic<long> drains{ 0 };
};
