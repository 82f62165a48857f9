#pragma once

// Plays one note through the real processor at a chosen model, pad position and bias vector,
// and measures what comes out: the figures by which the models are tuned (tools/models) and
// accepted (tests/processor/ModelSoundTests.cpp).

#include <juce_core/juce_core.h>

#include <vector>

namespace ModelRender
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// The note every point plays: middle C at velocity 100, held (no note-off), from the first
// block after preparation, as a render from the start of a song plays it.
constexpr int note = 60;
constexpr int velocity = 100;
// How much of the note is rendered; the length measure cannot exceed it.
constexpr double noteSeconds = 3.0;
// The level and the spectrum are taken over the note's first second.
constexpr double bodySeconds = 1.0;
// A sample at or above this magnitude (-1 dBFS) counts as near full scale.
constexpr float nearFullScale = 0.891f;
// The length ends where the sound last stays within this many dB of its loudest 10 ms.
constexpr double lengthRangeDb = 40.0;
// Below this frequency a note's power is not heard, yet takes headroom and moves speaker cones.
constexpr double subAudioHz = 20.0;
// The offset is the mean over a half second; the sequence's offset is the largest over any
// half second, taken every offsetHopSeconds.
constexpr double offsetSeconds = 0.5;
constexpr double offsetHopSeconds = 0.01;

// After the first note, the same instance plays ordinary later notes: note-ons at these times
// (seconds from the first note-on; note-offs change nothing in this instrument), on block
// starts of the render, and the sequence runs for sequenceSeconds in all.
struct LaterNote
{
    double seconds;
    int note;
    int velocity;
};
constexpr LaterNote laterNotes[] = { { 3.2, 60, 100 }, { 5.12, 48, 80 } };
constexpr double sequenceSeconds = 7.12;

struct Point
{
    int model = 0;
    float x = 0.5f, y = 0.5f;
    // 0: the biases a model change leaves (all zero); 1 and up: seeded random draws.
    int draw = 0;
};

struct Figures
{
    bool finite = true;
    double rms = 0.0;           // over the note's first second, both channels
    double peak = 0.0;          // over the whole note
    double nearFullScale = 0.0; // fraction of the note's samples at or above nearFullScale
    double centroidHz = 0.0;    // spectral centroid of the first second (mono sum)
    double lengthSeconds = 0.0; // note-on to the last 10 ms within lengthRangeDb of the loudest
};

// What lies below hearing in a sequence of notes.
struct SubAudio
{
    // The largest share of a note's power below subAudioHz, each note over its first
    // bodySeconds (both channels), and which note (0: the first, then the later ones).
    double share = 0.0;
    int shareNote = 0;
    // Each note's share and RMS over its first bodySeconds, in note order.
    std::vector<double> noteShares, noteRms;
    // The mean over any offsetSeconds (hop offsetHopSeconds) of either channel furthest from 0,
    // and where that window starts (seconds).
    double offset = 0.0;
    double offsetSeconds = 0.0;
};

// The 186 biases of a draw: all zero for draw 0; otherwise one randomisation step of amount
// 1 from zero (each bias uniform in [-0.5, 0.5)), from a generator seeded with the model and
// the draw, so that every machine renders the same points.
std::vector<float> biasDraw (int model, int draw);

// Renders the point's note: the processor is prepared, the model selected (from `models` when
// it holds a parsed model for that index, else the built-in one), the pad set and the biases
// loaded through a state. Gives the note's samples, interleaved stereo. Message thread.
std::vector<float> renderNote (const Point& point, const juce::Array<juce::var>& models = {});

// Renders the point's first note and the later notes on one instance, as renderNote sets it up:
// sequenceSeconds of interleaved stereo whose first noteSeconds are renderNote's note.
std::vector<float> renderSequence (const Point& point, const juce::Array<juce::var>& models = {});

// Measures a note whose on is the first sample.
Figures measure (const std::vector<float>& interleavedStereo);

// Measures the sub-audio content of interleaved stereo whose notes start at noteStarts (seconds).
SubAudio measureSubAudio (const std::vector<float>& interleavedStereo, const std::vector<double>& noteStarts);

// The note-on times of renderSequence, the first note's 0 included.
std::vector<double> sequenceNoteStarts();

// The spectral centroid in Hz of a mono signal: the power spectrum of 2048-sample Hann frames
// (hop 1024) summed over the signal.
double spectralCentroid (const std::vector<float>& mono);

// The share of a signal's power that lies below `hz`: one transform of the whole signal
// (zero-padded, no window, so a note's onset counts in full), its bins below `hz` on both
// sides of 0 Hz over all of them.
double powerShareBelow (const std::vector<float>& mono, double hz);
} // namespace ModelRender
