// Renders mapping models through the real processor over a pad grid and bias draws, and
// prints one tab-separated row of figures per point (gen_models.py --render-check reads them).
//
// Usage: veltro_render_models [--model N]... [--grid N] [--draws N] [--models-dir DIR]
//   --model N        a model index 0..15 (repeatable; all 16 when none is given)
//   --grid N         N x N pad points from corner to corner (default 5; 1: the centre alone)
//   --draws N        seeded bias draws 1..N per point, besides the zero biases (default 3)
//   --models-dir DIR take mapping<i+1>.json from DIR in place of the built-in models

#include "tools/models/ModelRender.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    std::vector<int> modelIndices;
    int grid = 5, draws = 3;
    juce::Array<juce::var> models;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--model" && hasValue)
            modelIndices.push_back (std::atoi (argv[++i]));
        else if (arg == "--grid" && hasValue)
            grid = std::atoi (argv[++i]);
        else if (arg == "--draws" && hasValue)
            draws = std::atoi (argv[++i]);
        else if (arg == "--models-dir" && hasValue)
        {
            const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]));
            for (int m = 0; m < 16; ++m)
            {
                const auto file = folder.getChildFile ("mapping" + juce::String (m + 1) + ".json");
                models.add (file.existsAsFile() ? juce::JSON::parse (file) : juce::var());
            }
        }
        else
        {
            std::fprintf (stderr, "unknown or incomplete argument: %s\n", argv[i]);
            return 2;
        }
    }
    if (modelIndices.empty())
        for (int m = 0; m < 16; ++m)
            modelIndices.push_back (m);
    for (const int model : modelIndices)
        if (model < 0 || model >= 16)
        {
            std::fprintf (stderr, "--model takes 0 to 15\n");
            return 2;
        }
    if (grid < 1 || draws < 0)
    {
        std::fprintf (stderr, "--grid needs 1 or more, --draws 0 or more\n");
        return 2;
    }

    std::printf ("model\tx\ty\tdraw\tfinite\trms\tpeak\tnear_full_scale\tcentroid_hz\tlength_s\tsub_audio_share\t"
                 "sub_audio_note\toffset\toffset_s");
    for (size_t note = 0; note < ModelRender::sequenceNoteStarts().size(); ++note)
        std::printf ("\tnote%zu_rms\tnote%zu_share", note, note);
    std::printf ("\n");
    for (const int model : modelIndices)
        for (int gy = 0; gy < grid; ++gy)
            for (int gx = 0; gx < grid; ++gx)
                for (int draw = 0; draw <= draws; ++draw)
                {
                    const auto at = [grid] (int g) { return grid == 1 ? 0.5f : float (g) / float (grid - 1); };
                    const ModelRender::Point point{ model, at (gx), at (gy), draw };
                    const auto samples = ModelRender::renderSequence (point, models);
                    const auto noteFrames = size_t (ModelRender::noteSeconds * ModelRender::sampleRate);
                    const auto f = ModelRender::measure (
                        std::vector<float> (samples.begin(), samples.begin() + std::ptrdiff_t (2 * noteFrames)));
                    const auto sub = ModelRender::measureSubAudio (samples, ModelRender::sequenceNoteStarts());
                    std::printf ("%d\t%.4f\t%.4f\t%d\t%d\t%.6g\t%.6g\t%.6g\t%.6g\t%.4f\t%.4g\t%d\t%.4g\t%.2f", model,
                                 double (point.x), double (point.y), draw, f.finite ? 1 : 0, f.rms, f.peak,
                                 f.nearFullScale, f.centroidHz, f.lengthSeconds, sub.share, sub.shareNote, sub.offset,
                                 sub.offsetSeconds);
                    for (size_t note = 0; note < sub.noteShares.size(); ++note)
                        std::printf ("\t%.4g\t%.4g", sub.noteRms[note], sub.noteShares[note]);
                    std::printf ("\n");
                    std::fflush (stdout);
                }
    return 0;
}
