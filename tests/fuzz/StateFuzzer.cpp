// The host's state bytes, handed to the plug-in's processor as a host hands them over
// (setStateInformation). Whatever the bytes, the call returns, a state it took saves and loads
// again, and one it refused leaves the instance's state as it was.

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzsupport::processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = fuzzsupport::processor();

    juce::MemoryBlock before;
    processor.getStateInformation (before);

    processor.setStateInformation (data, static_cast<int> (std::min<size_t> (size, INT_MAX)));

    juce::MemoryBlock after;
    processor.getStateInformation (after);

    if (!processor.wasLastStateTaken())
        fuzzsupport::check (after == before, "a refused state changed the instance");
    else
    {
        processor.setStateInformation (after.getData(), static_cast<int> (after.getSize()));
        fuzzsupport::check (processor.wasLastStateTaken(), "a saved state was refused");
    }
    return 0;
}
