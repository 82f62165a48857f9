// Two records of fst-dev differ in size from the records that JUCE's VST2 wrapper and host
// (and other hosts) use; these stand in for them, included inside JUCE's Vst2 namespace
// after fst-dev's header.
//
// - Pin properties: fst-dev's record ends after its 8-byte short label; the interface
//   reserves 48 more bytes, and JUCE's wrapper writes the short label with a limit of 9
//   bytes, one past the field. With fst-dev's record that byte lands past the end of a
//   host's stack variable.
// - Speaker arrangement: fst-dev declares the speakers as an open array; JUCE sizes the
//   record as holding 8 speakers and adds room only beyond 8, so with fst-dev's record it
//   allocates too little and writes past the block.
#ifndef VELTRO_VST2_RECORDS
#define VELTRO_VST2_RECORDS

struct VeltroVstPinProperties
{
    char label[64];
    int flags;
    int arrangementType;
    char shortLabel[8];
    char reserved[48];
};

struct VeltroVstSpeakerArrangement
{
    int type;
    int numChannels;
    t_fstSpeakerProperties speakers[8];
};

#define VstPinProperties VeltroVstPinProperties
#define VstSpeakerArrangement VeltroVstSpeakerArrangement

#endif
