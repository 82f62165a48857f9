// VST 2.4 interface constants that Debian's fst-dev (0.122) leaves as placeholders (values of
// 100000 and more, flags of 0), with their published values. JUCE's VST2 wrapper and its VST2
// hosting classes use them: with the placeholders a host saw two mono output pins, and the
// bypass, tail-size and MIDI-channel requests went unanswered.
//
// fst-dev's names for them are moved out of the way while its header is read (its enumerators
// are made by token pasting, which a macro of the pasted name renames), and the names are
// then declared here, each of the type that fst-dev gives it, so JUCE's code compiles as it
// does with the original interface. The effect and host opcodes that fst-dev knows keep its
// values. Included inside JUCE's Vst2 namespace, before records.h.
//
// One deliberate difference from the table we were given: the MIDI channel-count requests
// are opcodes 78 and 79, the two that follow effSetProcessPrecision (77, as fst-dev has it)
// in the interface; 60 and 61 belong to the editor's key-up and knob-mode requests.
// clang-format off
#ifndef VELTRO_VST2_CONSTANTS
#define VELTRO_VST2_CONSTANTS

// From here to the #include, each define makes fst-dev's header declare its enumerator under a
// veltroFstPlaceholder_ name. The real name is then free, and after its #undef a constexpr below
// can take it. The three lists must agree: a define without its #undef would make the constexpr
// declare the placeholder name a second time, and a constexpr without its define would clash with
// an enumerator that fst-dev already has.
#define effSetBypass veltroFstPlaceholder_effSetBypass
#define effGetTailSize veltroFstPlaceholder_effGetTailSize
#define effKeysRequired veltroFstPlaceholder_effKeysRequired
#define effGetNumMidiInputChannels veltroFstPlaceholder_effGetNumMidiInputChannels
#define effGetNumMidiOutputChannels veltroFstPlaceholder_effGetNumMidiOutputChannels
#define audioMasterIOChanged veltroFstPlaceholder_audioMasterIOChanged
#define audioMasterVendorSpecific veltroFstPlaceholder_audioMasterVendorSpecific
#define audioMasterUpdateDisplay veltroFstPlaceholder_audioMasterUpdateDisplay
// A define replaces only a whole token. Names joined with ## are not expanded as parts, but the
// joined result is scanned again, so the rename catches a name that fst-dev assembles, provided
// that the name spelled here is the complete result.
#define kSpeakerArrStereoSurround veltroFstPlaceholder_kSpeakerArrStereoSurround
#define kSpeakerArrStereoCenter veltroFstPlaceholder_kSpeakerArrStereoCenter
#define kSpeakerArrStereoSide veltroFstPlaceholder_kSpeakerArrStereoSide
#define kSpeakerArrStereoCLfe veltroFstPlaceholder_kSpeakerArrStereoCLfe
#define kSpeakerArr30Cine veltroFstPlaceholder_kSpeakerArr30Cine
#define kSpeakerArr30Music veltroFstPlaceholder_kSpeakerArr30Music
#define kSpeakerArr31Cine veltroFstPlaceholder_kSpeakerArr31Cine
#define kSpeakerArr31Music veltroFstPlaceholder_kSpeakerArr31Music
#define kSpeakerArr40Cine veltroFstPlaceholder_kSpeakerArr40Cine
#define kSpeakerArr40Music veltroFstPlaceholder_kSpeakerArr40Music
#define kSpeakerArr41Cine veltroFstPlaceholder_kSpeakerArr41Cine
#define kSpeakerArr41Music veltroFstPlaceholder_kSpeakerArr41Music
#define kSpeakerArr50 veltroFstPlaceholder_kSpeakerArr50
#define kSpeakerArr51 veltroFstPlaceholder_kSpeakerArr51
#define kSpeakerArr60Cine veltroFstPlaceholder_kSpeakerArr60Cine
#define kSpeakerArr60Music veltroFstPlaceholder_kSpeakerArr60Music
#define kSpeakerArr61Cine veltroFstPlaceholder_kSpeakerArr61Cine
#define kSpeakerArr61Music veltroFstPlaceholder_kSpeakerArr61Music
#define kSpeakerArr70Cine veltroFstPlaceholder_kSpeakerArr70Cine
#define kSpeakerArr70Music veltroFstPlaceholder_kSpeakerArr70Music
#define kSpeakerArr71Cine veltroFstPlaceholder_kSpeakerArr71Cine
#define kSpeakerArr71Music veltroFstPlaceholder_kSpeakerArr71Music
#define kSpeakerArr80Cine veltroFstPlaceholder_kSpeakerArr80Cine
#define kSpeakerArr80Music veltroFstPlaceholder_kSpeakerArr80Music
#define kSpeakerArr81Cine veltroFstPlaceholder_kSpeakerArr81Cine
#define kSpeakerArr81Music veltroFstPlaceholder_kSpeakerArr81Music
// kSpeakerC and kSpeakerS are also the beginnings of longer names. Only the whole token matches,
// so this line leaves kSpeakerCs alone, and the one for kSpeakerS leaves kSpeakerSl and kSpeakerSr
// to their own lines.
#define kSpeakerC veltroFstPlaceholder_kSpeakerC
#define kSpeakerLfe veltroFstPlaceholder_kSpeakerLfe
#define kSpeakerLs veltroFstPlaceholder_kSpeakerLs
#define kSpeakerRs veltroFstPlaceholder_kSpeakerRs
#define kSpeakerLc veltroFstPlaceholder_kSpeakerLc
#define kSpeakerRc veltroFstPlaceholder_kSpeakerRc
#define kSpeakerS veltroFstPlaceholder_kSpeakerS
#define kSpeakerSl veltroFstPlaceholder_kSpeakerSl
#define kSpeakerSr veltroFstPlaceholder_kSpeakerSr
#define kSpeakerTm veltroFstPlaceholder_kSpeakerTm
#define kSpeakerTfl veltroFstPlaceholder_kSpeakerTfl
#define kSpeakerTfc veltroFstPlaceholder_kSpeakerTfc
#define kSpeakerTfr veltroFstPlaceholder_kSpeakerTfr
#define kSpeakerTrl veltroFstPlaceholder_kSpeakerTrl
#define kSpeakerTrc veltroFstPlaceholder_kSpeakerTrc
#define kSpeakerTrr veltroFstPlaceholder_kSpeakerTrr
#define kSpeakerLfe2 veltroFstPlaceholder_kSpeakerLfe2
#define kSpeakerUndefined veltroFstPlaceholder_kSpeakerUndefined
#define kVstSmpte24fps veltroFstPlaceholder_kVstSmpte24fps
#define kVstSmpte25fps veltroFstPlaceholder_kVstSmpte25fps
#define kVstSmpte2997fps veltroFstPlaceholder_kVstSmpte2997fps
#define kVstSmpte30fps veltroFstPlaceholder_kVstSmpte30fps
#define kVstSmpte2997dfps veltroFstPlaceholder_kVstSmpte2997dfps
#define kVstSmpte30dfps veltroFstPlaceholder_kVstSmpte30dfps
#define kVstSmpteFilm16mm veltroFstPlaceholder_kVstSmpteFilm16mm
#define kVstSmpteFilm35mm veltroFstPlaceholder_kVstSmpteFilm35mm
#define kVstSmpte239fps veltroFstPlaceholder_kVstSmpte239fps
#define kVstSmpte249fps veltroFstPlaceholder_kVstSmpte249fps
#define kVstSmpte599fps veltroFstPlaceholder_kVstSmpte599fps
#define kVstSmpte60fps veltroFstPlaceholder_kVstSmpte60fps
// With a placeholder of 0, adding the flag with | changes nothing and testing for it with & always
// fails, so these three would go wrong without any compile error.
#define kVstPinIsActive veltroFstPlaceholder_kVstPinIsActive
#define kVstPinIsStereo veltroFstPlaceholder_kVstPinIsStereo
// fst-dev's header must not have been read in this namespace before this point. If its include
// guard were already set, the #include below would add nothing, and names declared earlier without
// the rename would collide with the constants that follow.
#define kVstPinUseSpeaker veltroFstPlaceholder_kVstPinUseSpeaker

#include <pluginterfaces/fst/aeffectx.h>

#undef effSetBypass
#undef effGetTailSize
#undef effKeysRequired
#undef effGetNumMidiInputChannels
#undef effGetNumMidiOutputChannels
#undef audioMasterIOChanged
#undef audioMasterVendorSpecific
#undef audioMasterUpdateDisplay
#undef kSpeakerArrStereoSurround
#undef kSpeakerArrStereoCenter
#undef kSpeakerArrStereoSide
#undef kSpeakerArrStereoCLfe
#undef kSpeakerArr30Cine
#undef kSpeakerArr30Music
#undef kSpeakerArr31Cine
#undef kSpeakerArr31Music
#undef kSpeakerArr40Cine
#undef kSpeakerArr40Music
#undef kSpeakerArr41Cine
#undef kSpeakerArr41Music
#undef kSpeakerArr50
#undef kSpeakerArr51
#undef kSpeakerArr60Cine
#undef kSpeakerArr60Music
#undef kSpeakerArr61Cine
#undef kSpeakerArr61Music
#undef kSpeakerArr70Cine
#undef kSpeakerArr70Music
#undef kSpeakerArr71Cine
#undef kSpeakerArr71Music
#undef kSpeakerArr80Cine
#undef kSpeakerArr80Music
#undef kSpeakerArr81Cine
#undef kSpeakerArr81Music
#undef kSpeakerC
#undef kSpeakerLfe
#undef kSpeakerLs
#undef kSpeakerRs
#undef kSpeakerLc
#undef kSpeakerRc
#undef kSpeakerS
#undef kSpeakerSl
#undef kSpeakerSr
#undef kSpeakerTm
#undef kSpeakerTfl
#undef kSpeakerTfc
#undef kSpeakerTfr
#undef kSpeakerTrl
#undef kSpeakerTrc
#undef kSpeakerTrr
#undef kSpeakerLfe2
#undef kSpeakerUndefined
#undef kVstSmpte24fps
#undef kVstSmpte25fps
#undef kVstSmpte2997fps
#undef kVstSmpte30fps
#undef kVstSmpte2997dfps
#undef kVstSmpte30dfps
#undef kVstSmpteFilm16mm
#undef kVstSmpteFilm35mm
#undef kVstSmpte239fps
#undef kVstSmpte249fps
#undef kVstSmpte599fps
#undef kVstSmpte60fps
#undef kVstPinIsActive
#undef kVstPinIsStereo
#undef kVstPinUseSpeaker

// Effect opcodes (host to plug-in)
constexpr t_fstPluginOpcode effSetBypass = static_cast<t_fstPluginOpcode> (44);
// The cast is needed because C++ does not convert an int to an enumeration implicitly. The number
// must also lie in the enumeration's range, which, without a fixed underlying type, is what the
// bits of its largest enumerator can hold. A placeholder of 100000 takes 17 bits, which reaches
// 131071, so 52 fits.
constexpr t_fstPluginOpcode effGetTailSize = static_cast<t_fstPluginOpcode> (52);
constexpr t_fstPluginOpcode effKeysRequired = static_cast<t_fstPluginOpcode> (57);
// This needs a number different from effSetProcessPrecision's: two equal case labels in one switch
// over the opcode do not compile.
constexpr t_fstPluginOpcode effGetNumMidiInputChannels = static_cast<t_fstPluginOpcode> (78);
constexpr t_fstPluginOpcode effGetNumMidiOutputChannels = static_cast<t_fstPluginOpcode> (79);

// Host callback opcodes (plug-in to host)
constexpr t_fstHostOpcode audioMasterIOChanged = static_cast<t_fstHostOpcode> (13);
// Host opcodes are numbered separately from the effect opcodes above and have their own
// enumeration type. The same number may therefore occur in both directions with different
// meanings.
constexpr t_fstHostOpcode audioMasterVendorSpecific = static_cast<t_fstHostOpcode> (35);
constexpr t_fstHostOpcode audioMasterUpdateDisplay = static_cast<t_fstHostOpcode> (42);

// VstPinProperties::flags
constexpr int kVstPinIsActive = 1;
// Each flag is one bit, so they combine with |: active and stereo give 1 | 2 = 3, and 3 & 4 = 0
// tells that kVstPinUseSpeaker is not set.
constexpr int kVstPinIsStereo = 2;
constexpr int kVstPinUseSpeaker = 4;

// Speaker arrangement types
constexpr t_fstSpeakerArrangementType kSpeakerArrStereoSurround = static_cast<t_fstSpeakerArrangementType> (2);
// The arrangement values run without a gap from 2 to 27 in this order. They pass between host and
// plug-in as plain numbers, so renumbering them after inserting or moving a line would make the
// two sides name different layouts.
constexpr t_fstSpeakerArrangementType kSpeakerArrStereoCenter = static_cast<t_fstSpeakerArrangementType> (3);
constexpr t_fstSpeakerArrangementType kSpeakerArrStereoSide = static_cast<t_fstSpeakerArrangementType> (4);
constexpr t_fstSpeakerArrangementType kSpeakerArrStereoCLfe = static_cast<t_fstSpeakerArrangementType> (5);
// From here on each Cine value is even and its Music partner is the next odd number: 6 and 7, 8
// and 9, up to 26 and 27. This makes a slipped number easy to spot.
constexpr t_fstSpeakerArrangementType kSpeakerArr30Cine = static_cast<t_fstSpeakerArrangementType> (6);
constexpr t_fstSpeakerArrangementType kSpeakerArr30Music = static_cast<t_fstSpeakerArrangementType> (7);
constexpr t_fstSpeakerArrangementType kSpeakerArr31Cine = static_cast<t_fstSpeakerArrangementType> (8);
constexpr t_fstSpeakerArrangementType kSpeakerArr31Music = static_cast<t_fstSpeakerArrangementType> (9);
constexpr t_fstSpeakerArrangementType kSpeakerArr40Cine = static_cast<t_fstSpeakerArrangementType> (10);
constexpr t_fstSpeakerArrangementType kSpeakerArr40Music = static_cast<t_fstSpeakerArrangementType> (11);
constexpr t_fstSpeakerArrangementType kSpeakerArr41Cine = static_cast<t_fstSpeakerArrangementType> (12);
constexpr t_fstSpeakerArrangementType kSpeakerArr41Music = static_cast<t_fstSpeakerArrangementType> (13);
// This layout and the next have no Cine and Music forms. Together they take up two numbers, 14 and
// 15, so the even and odd pattern carries on at 16.
constexpr t_fstSpeakerArrangementType kSpeakerArr50 = static_cast<t_fstSpeakerArrangementType> (14);
constexpr t_fstSpeakerArrangementType kSpeakerArr51 = static_cast<t_fstSpeakerArrangementType> (15);
constexpr t_fstSpeakerArrangementType kSpeakerArr60Cine = static_cast<t_fstSpeakerArrangementType> (16);
constexpr t_fstSpeakerArrangementType kSpeakerArr60Music = static_cast<t_fstSpeakerArrangementType> (17);
constexpr t_fstSpeakerArrangementType kSpeakerArr61Cine = static_cast<t_fstSpeakerArrangementType> (18);
constexpr t_fstSpeakerArrangementType kSpeakerArr61Music = static_cast<t_fstSpeakerArrangementType> (19);
constexpr t_fstSpeakerArrangementType kSpeakerArr70Cine = static_cast<t_fstSpeakerArrangementType> (20);
constexpr t_fstSpeakerArrangementType kSpeakerArr70Music = static_cast<t_fstSpeakerArrangementType> (21);
// A 7.1 layout has eight channels, which exactly fills the speakers array of
// VeltroVstSpeakerArrangement in records.h.
constexpr t_fstSpeakerArrangementType kSpeakerArr71Cine = static_cast<t_fstSpeakerArrangementType> (22);
constexpr t_fstSpeakerArrangementType kSpeakerArr71Music = static_cast<t_fstSpeakerArrangementType> (23);
constexpr t_fstSpeakerArrangementType kSpeakerArr80Cine = static_cast<t_fstSpeakerArrangementType> (24);
constexpr t_fstSpeakerArrangementType kSpeakerArr80Music = static_cast<t_fstSpeakerArrangementType> (25);
// An 8.1 layout has nine channels, one more than that array holds, so a record for it needs room
// for 9 - 8 = 1 further speaker behind the struct.
constexpr t_fstSpeakerArrangementType kSpeakerArr81Cine = static_cast<t_fstSpeakerArrangementType> (26);
constexpr t_fstSpeakerArrangementType kSpeakerArr81Music = static_cast<t_fstSpeakerArrangementType> (27);

// A count and not a layout: it covers the values 0 to 28, of which the lines above declare 2 to
// 27. It has no rename, so it relies on fst-dev's header not declaring the name.
constexpr int kNumSpeakerArr = 29;

// Speaker types (VstSpeakerProperties::type)
constexpr t_fstSpeakerArrangementType kSpeakerC = static_cast<t_fstSpeakerArrangementType> (3);
// Speaker types share the C++ type of the arrangements but are a separate numbering, from 3 to 19
// here. Equal numbers compare equal: kSpeakerLfe and kSpeakerArrStereoSide are both 4. The
// compiler cannot catch a mix-up, so the field being read decides which list applies.
constexpr t_fstSpeakerArrangementType kSpeakerLfe = static_cast<t_fstSpeakerArrangementType> (4);
constexpr t_fstSpeakerArrangementType kSpeakerLs = static_cast<t_fstSpeakerArrangementType> (5);
constexpr t_fstSpeakerArrangementType kSpeakerRs = static_cast<t_fstSpeakerArrangementType> (6);
constexpr t_fstSpeakerArrangementType kSpeakerLc = static_cast<t_fstSpeakerArrangementType> (7);
constexpr t_fstSpeakerArrangementType kSpeakerRc = static_cast<t_fstSpeakerArrangementType> (8);
constexpr t_fstSpeakerArrangementType kSpeakerS = static_cast<t_fstSpeakerArrangementType> (9);
constexpr t_fstSpeakerArrangementType kSpeakerSl = static_cast<t_fstSpeakerArrangementType> (10);
constexpr t_fstSpeakerArrangementType kSpeakerSr = static_cast<t_fstSpeakerArrangementType> (11);
constexpr t_fstSpeakerArrangementType kSpeakerTm = static_cast<t_fstSpeakerArrangementType> (12);
constexpr t_fstSpeakerArrangementType kSpeakerTfl = static_cast<t_fstSpeakerArrangementType> (13);
constexpr t_fstSpeakerArrangementType kSpeakerTfc = static_cast<t_fstSpeakerArrangementType> (14);
constexpr t_fstSpeakerArrangementType kSpeakerTfr = static_cast<t_fstSpeakerArrangementType> (15);
constexpr t_fstSpeakerArrangementType kSpeakerTrl = static_cast<t_fstSpeakerArrangementType> (16);
constexpr t_fstSpeakerArrangementType kSpeakerTrc = static_cast<t_fstSpeakerArrangementType> (17);
constexpr t_fstSpeakerArrangementType kSpeakerTrr = static_cast<t_fstSpeakerArrangementType> (18);
constexpr t_fstSpeakerArrangementType kSpeakerLfe2 = static_cast<t_fstSpeakerArrangementType> (19);

// A second name for the value 9. It is initialised from kSpeakerS and so follows any change there,
// and the two cannot both be case labels in one switch.
constexpr t_fstSpeakerArrangementType kSpeakerCs = kSpeakerS;
// Beyond the range of fst-dev's enumeration, so a plain int.
constexpr int kSpeakerUndefined = 0x7fffffff;

// VstTimeInfo::smpteFrameRate
constexpr t_fstSmpteFrameRates kVstSmpte24fps = static_cast<t_fstSmpteFrameRates> (0);
// The value 0, given to 24 fps above, is also what a zero-filled VstTimeInfo holds, so the number
// alone does not show that a frame rate was filled in.
constexpr t_fstSmpteFrameRates kVstSmpte25fps = static_cast<t_fstSmpteFrameRates> (1);
constexpr t_fstSmpteFrameRates kVstSmpte2997fps = static_cast<t_fstSmpteFrameRates> (2);
constexpr t_fstSmpteFrameRates kVstSmpte30fps = static_cast<t_fstSmpteFrameRates> (3);
// Each dfps value lies 2 above the fps value of the same rate: 2 and 4 for 2997, 3 and 5 for 30.
constexpr t_fstSmpteFrameRates kVstSmpte2997dfps = static_cast<t_fstSmpteFrameRates> (4);
constexpr t_fstSmpteFrameRates kVstSmpte30dfps = static_cast<t_fstSmpteFrameRates> (5);
constexpr t_fstSmpteFrameRates kVstSmpteFilm16mm = static_cast<t_fstSmpteFrameRates> (6);
constexpr t_fstSmpteFrameRates kVstSmpteFilm35mm = static_cast<t_fstSmpteFrameRates> (7);
// The numbering jumps from 7 to 10. A table indexed by these values needs 14 entries, and a range
// test from 0 to 13 also lets the unnamed 8 and 9 through.
constexpr t_fstSmpteFrameRates kVstSmpte239fps = static_cast<t_fstSmpteFrameRates> (10);
constexpr t_fstSmpteFrameRates kVstSmpte249fps = static_cast<t_fstSmpteFrameRates> (11);
constexpr t_fstSmpteFrameRates kVstSmpte599fps = static_cast<t_fstSmpteFrameRates> (12);
constexpr t_fstSmpteFrameRates kVstSmpte60fps = static_cast<t_fstSmpteFrameRates> (13);

#endif
// clang-format on
