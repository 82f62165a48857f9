// A ".preset" file's bytes, read as the preset browser reads a file and loaded into the
// processor. Whatever the bytes, the reading returns, and a file that is refused leaves the
// instance's state as it was.

#include "fuzz/FuzzSupport.h"

#include "processor/PresetFiles.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzsupport::processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::TemporaryFile file (".preset");
    auto& processor = fuzzsupport::processor();

    if (!file.getFile().replaceWithData (data, size))
        return 0;

    juce::MemoryBlock before;
    processor.getStateInformation (before);

    const auto tree = loadPresetFile (file.getFile());
    if (!processor.loadStateFromTree (tree))
    {
        juce::MemoryBlock after;
        processor.getStateInformation (after);
        fuzzsupport::check (after == before, "a refused preset changed the instance");
    }
    return 0;
}
