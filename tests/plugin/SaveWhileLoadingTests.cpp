// A host that saves on one thread while another loads and the audio thread plays: every save
// it takes is one of the states loaded, whole. Under VST2 the host copies the chunk that the
// plug-in hands it after the call returns, so a chunk freed by a load or a timer on another
// thread shows here as a save that is neither state (and under AddressSanitizer as a
// use-after-free).

#include "PluginHostSupport.h"

using namespace plugintest;

namespace
{
class SaveWhileLoading : public PluginHostTest
{
protected:
    // The plug-in's own bytes after the sets, with every macro override on, so that the notes
    // played meanwhile move no macro and a loaded state saves back byte for byte.
    std::string stateAfter (const std::string& sets)
    {
        const auto r = host (sets + " --save-raw-state s.bin");
        EXPECT_EQ (r.exitCode, 0) << r.output;
        auto text = readFile (folder.path / "s.bin");
        const std::string off = "BleedOverride=\"0\" SpikeOverride=\"0\" StressOverride=\"0\"";
        const auto at = text.find (off);
        EXPECT_NE (at, std::string::npos);
        if (at != std::string::npos)
            text.replace (at, off.size(), "BleedOverride=\"1\" SpikeOverride=\"1\" StressOverride=\"1\"");
        return text;
    }
};
} // namespace

TEST_P (SaveWhileLoading, EverySaveIsOneOfTheLoadedStatesWhole)
{
    const auto first = stateAfter ("--set MatterX=0.3 --set Instability=0.37");
    const auto second = stateAfter ("--set MatterX=0.8 --set Bend=0.2 --set Fluid=0.6");
    ASSERT_NE (first, second);
    writeFile (folder.path / "first.bin", first);
    writeFile (folder.path / "second.bin", second);

    const auto r = host ("--race-save first.bin second.bin --repeat 200");
    ASSERT_EQ (r.exitCode, 0) << r.output.substr (0, 3000);
    EXPECT_EQ (r["saveRaceLoads"], "400");
    const int saves = std::stoi (r["saveRaceSaves"]);
    EXPECT_GT (saves, 0);
    EXPECT_EQ (r["saveRaceWhole"], std::to_string (saves)) << r.output.substr (0, 3000);
}

INSTANTIATE_TEST_SUITE_P (Formats, SaveWhileLoading, ::testing::ValuesIn (formats), formatName);
