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
};
} // namespace

TEST_P (SaveWhileLoading, EverySaveIsOneOfTheLoadedStatesWhole)
{
    const auto first = rawStateWithOverridesOn ("--set MatterX=0.3 --set Instability=0.37");
    const auto second = rawStateWithOverridesOn ("--set MatterX=0.8 --set Bend=0.2 --set Fluid=0.6");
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
