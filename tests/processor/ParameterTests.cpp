/*
 * Pins what the host, the synthesiser patch and saved states rely on: the parameter list, the
 * identifier texts and the lengths of the value lists. The list is compared first with a fixed
 * table, then with what the runtime reports for the patch. The FloatParameter tests write through
 * the parameter and read the runtime, and the other way round, to show where a value is kept. Two
 * tests build the processor directly, one for its own patch and one for none, while the others
 * that need a processor use TestProcessor. The last two tests need no processor.
 */
#include "processor/FloatParameter.h"
#include "processor/PluginProcessor.h"
#include "processor/StateIdentifiers.h"
#include "processor/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// One expected host parameter. The numbers are in real units, not normalised, and an interval of 0
// means the value is continuous.
struct ParameterRow
{
    // Serves as both the ID and the displayed name, which the test requires to be equal.
    const char* id;
    float minimum, maximum, defaultValue, interval;
};

// The host's parameter list, in the host's order.
const ParameterRow hostParameters[] = {
    { "Fluid", 0.0f, 500.0f, 100.0f, 0.0f }, { "Stress", 0.0f, 500.0f, 100.0f, 0.0f },
    { "Bleed", 0.0f, 100.0f, 100.0f, 0.0f }, { "Spike", 0.0f, 200.0f, 100.0f, 0.0f },
    { "Bend", 0.0f, 12.0f, 7.0f, 1.0f },     { "MatterX", 0.0f, 1.0f, 0.5f, 0.0f },
    { "MatterY", 0.0f, 1.0f, 0.5f, 0.0f },   { "Instability", 0.0f, 100.0f, 0.0f, 1.0f },
    { "Random", 0.0f, 1.0f, 0.0f, 1.0f },
};
} // namespace

// Row i of the table is compared with host parameter i, so reordering either one fails the test
// even when every parameter is still present.
TEST (HostParameters, NineParametersInOrderWithTheirRangesAndDefaults)
{
    TestProcessor p;
    const auto& parameters = p->getParameters();
    // An ASSERT, because the loop below indexes the list by the table's nine rows.
    ASSERT_EQ (parameters.size(), 9);

    for (int i = 0; i < 9; ++i)
    {
        const auto& row = hostParameters[i];
        // The range belongs to RangedAudioParameter, not to the base type that the processor's
        // list holds.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), row.id);
        EXPECT_EQ (parameter->getName (64), row.id);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getLabel(), "");
        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, row.minimum) << row.id;
        EXPECT_EQ (range.end, row.maximum) << row.id;
        EXPECT_EQ (range.interval, row.interval) << row.id;
        EXPECT_EQ (range.skew, 1.0f) << row.id;
        // JUCE keeps the default normalised and the table holds real units, so the table's value
        // is converted first: Spike's 100 in 0 to 200 becomes 0.5.
        EXPECT_FLOAT_EQ (parameter->getDefaultValue(), range.convertTo0to1 (row.defaultValue)) << row.id;
        // The first five rows are the parameters backed by the patch; the pad axes, Instability
        // and Random must be of another type.
        EXPECT_EQ (dynamic_cast<FloatParameter*> (parameter) != nullptr, i < 5) << row.id;
    }

    // The macros' normalised defaults.
    EXPECT_FLOAT_EQ (parameters[2]->getDefaultValue(), 1.0f);
    // 100 of 500 is 0.2, whereas the same 100 is the full range for Bleed and half of it for
    // Spike.
    EXPECT_FLOAT_EQ (parameters[0]->getDefaultValue(), 0.2f);
    EXPECT_FLOAT_EQ (parameters[1]->getDefaultValue(), 0.2f);
    EXPECT_FLOAT_EQ (parameters[3]->getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (parameters[4]->getDefaultValue(), 7.0f / 12.0f);
}

// The embedded description and the synthesiser patch agree: each host parameter of the
// description finds the patch's parameter of its id at its own index, with the same range,
// steps and initial value.
TEST (HostParameters, DescriptionMatchesTheSynthesiserPatch)
{
    // Built directly rather than through TestProcessor, so that the runtime describes the
    // processor's own patch and not the test patch.
    AudioPluginAudioProcessor p;
    auto& runtime = *p.getCoreObject();
    const auto& parameters = p.getParameters();
    ASSERT_EQ (runtime.getNumParameters(), 5);

    // One index serves both lists. That works only while the patch's parameters come first in the
    // host list and in the patch's order.
    for (int i = 0; i < 5; ++i)
    {
        auto* parameter = dynamic_cast<FloatParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        const auto& id = parameter->getPatchParamId();
        // An ASSERT, since the info fetched by index below would otherwise describe a different
        // parameter.
        ASSERT_EQ (runtime.getParameterIndex (id.toRawUTF8()), i) << id;

        Runtime::ParameterInfo info;
        runtime.getParameterInfo (i, &info);
        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (static_cast<float> (info.minimum), range.start) << id;
        EXPECT_EQ (static_cast<float> (info.maximum), range.end) << id;
        // The patch states its initial value in real units, so the host's normalised default is
        // converted back: 7/12 for Bend gives 7.
        EXPECT_EQ (static_cast<float> (info.initialValue), range.convertFrom0to1 (parameters[i]->getDefaultValue()))
            << id;
        // An exponent of 1 is a linear scale, the counterpart of the skew of 1 on the host side.
        EXPECT_EQ (info.exponent, 1.0) << id;
        // Steps count the values with both ends included, so 13 steps over 0 to 12 give 12 / 12 =
        // 1. With 0 or 1 steps the parameter is continuous, and the test also avoids dividing by
        // zero.
        const float interval =
            info.steps > 1 ? static_cast<float> ((info.maximum - info.minimum) / (info.steps - 1)) : 0.0f;
        EXPECT_EQ (range.interval, interval) << id;
    }

    // Bend, which the mapping never writes, reads the patch's initial value.
    EXPECT_FLOAT_EQ (parameters[4]->getValue(), 7.0f / 12.0f);
}

TEST (FloatParameter, ValuesLiveInThePatch)
{
    TestProcessor p;
    auto& stress = p.parameter ("Stress");
    auto& runtime = *p->getCoreObject();
    const auto index = runtime.getParameterIndex ("Stress");

    // Normalised 0.5 of Stress's 0 to 500 must arrive in the runtime as 250.
    stress.setValue (0.5f);
    EXPECT_EQ (runtime.getParameterValue (index), 250.0);
    EXPECT_FLOAT_EQ (stress.getValue(), 0.5f);

    // Written past the parameter object: a copy cached by setValue would still read 0.5, while 400
    // / 500 gives 0.8.
    runtime.setParameterValue (index, 400.0, 0.0);
    EXPECT_FLOAT_EQ (stress.getValue(), 0.8f);

    // The patch receives the value with the next block.
    stress.setValue (0.1f);
    p.block();
    // Slot 1 is Stress, as in the host order, and 0.1 of 500 is 50.
    EXPECT_EQ (p.patch->values[1], 50.0);
}

TEST (FloatParameter, SetsAreClampedAndBendLandsOnWholeSemitones)
{
    // Both set and expectedRead are normalised, while expectedInPatch is in real units. The two
    // normalised values differ when the set is clamped or rounded.
    struct Case
    {
        const char* id;
        float set;
        double expectedInPatch;
        float expectedRead;
    };
    // For Bend, 0.54 is 6.48 semitones and rounds to 6, which reads back as 0.5; 0.55 is 6.6 and
    // rounds to 7, which reads back as 7/12. Fluid's 1.7 and -0.2 stop at the ends of its range.
    const Case cases[] = {
        { "Fluid", 1.7f, 500.0, 1.0f }, { "Fluid", -0.2f, 0.0, 0.0f }, { "Spike", 0.25f, 50.0, 0.25f },
        { "Bend", 0.5f, 6.0, 0.5f },    { "Bend", 0.54f, 6.0, 0.5f },  { "Bend", 0.55f, 7.0, 7.0f / 12.0f },
        { "Bend", 1.0f, 12.0, 1.0f },
    };

    TestProcessor p;
    auto& runtime = *p->getCoreObject();

    // The cases share one processor, which is harmless because each sets its parameter before
    // reading it.
    for (const auto& c : cases)
    {
        auto& parameter = p.parameter (c.id);
        parameter.setValue (c.set);
        EXPECT_DOUBLE_EQ (runtime.getParameterValue (runtime.getParameterIndex (c.id)), c.expectedInPatch)
            << c.id << " " << c.set;
        EXPECT_FLOAT_EQ (parameter.getValue(), c.expectedRead) << c.id << " " << c.set;
    }
}

TEST (FloatParameter, WithoutAMatchingRuntimeParameterReadsZeroAndIgnoresSets)
{
    // No patch installed: the runtime's placeholder has no parameters, so every patch
    // parameter's index is -1.
    AudioPluginAudioProcessor p ([] { return Runtime::UniquePatcherPtr(); });
    // Fluid is still in the host's parameter list without a patch; only its counterpart in the
    // runtime is absent.
    auto* fluid = p.apvts.getParameter ("Fluid");

    EXPECT_EQ (p.getCoreObject()->getParameterIndex ("Fluid"), Runtime::noParameter);
    // Zero is not the default here, which would read 0.2.
    EXPECT_EQ (fluid->getValue(), 0.0f);
    fluid->setValue (0.7f);
    // Still 0 after the set, so the 0.7 was dropped and not kept in the parameter for later.
    EXPECT_EQ (fluid->getValue(), 0.0f);
}

// All 51 shared identifiers: each one's text is its name (the key, id or tree name that
// state files, the patch description and the patch use).
TEST (StateIdentifiers, TextsAreTheirNames)
{
    namespace ids = stateIdentifiers;
    // clang-format off
    const std::pair<const juce::Identifier*, const char*> table[] = {
        { &ids::ZIVEK_VELTRO, "ZIVEK_VELTRO" },
        { &ids::parameters, "parameters" },
        { &ids::paramId, "paramId" },
        { &ids::name, "name" },
        { &ids::minimum, "minimum" },
        { &ids::maximum, "maximum" },
        { &ids::steps, "steps" },
        { &ids::exponent, "exponent" },
        { &ids::initialValue, "initialValue" },
        { &ids::unit, "unit" },
        { &ids::MatterX, "MatterX" },
        { &ids::MatterY, "MatterY" },
        { &ids::Deviance, "Deviance" },
        { &ids::Instability, "Instability" },
        { &ids::Random, "Random" },
        { &ids::allParams, "allParams" },
        { &ids::OnePoles, "OnePoles" },
        { &ids::GainOsc, "GainOsc" },
        { &ids::EnvFeedback, "EnvFeedback" },
        { &ids::FlangerSet, "FlangerSet" },
        { &ids::NoiseGenerator, "NoiseGenerator" },
        { &ids::EnvOneSegmentFlangeA, "EnvOneSegmentFlangeA" },
        { &ids::EnvOneSegmentFlangeB, "EnvOneSegmentFlangeB" },
        { &ids::EnvOneSegmentFlangeMix, "EnvOneSegmentFlangeMix" },
        { &ids::FmSynth_OSCC_Amp, "FmSynth_OSCC_Amp" },
        { &ids::FmSynth_OSCA_Amp, "FmSynth_OSCA_Amp" },
        { &ids::FmSynth_FmAmountA, "FmSynth_FmAmountA" },
        { &ids::FmSynth_OSCB_Amp, "FmSynth_OSCB_Amp" },
        { &ids::FmSynth_Params, "FmSynth_Params" },
        { &ids::FmSynth_FmAmountB, "FmSynth_FmAmountB" },
        { &ids::EnvOneSegmentOscABMix, "EnvOneSegmentOscABMix" },
        { &ids::FmSynth_PitchEnv, "FmSynth_PitchEnv" },
        { &ids::EnvOneSegmentMultiPurpose, "EnvOneSegmentMultiPurpose" },
        { &ids::VariousMaster, "VariousMaster" },
        { &ids::EnvOneSegmentMultiPurposeB, "EnvOneSegmentMultiPurposeB" },
        { &ids::Stress, "Stress" },
        { &ids::Fluid, "Fluid" },
        { &ids::Bleed, "Bleed" },
        { &ids::Spike, "Spike" },
        { &ids::BleedOverride, "BleedOverride" },
        { &ids::SpikeOverride, "SpikeOverride" },
        { &ids::StressOverride, "StressOverride" },
        { &ids::Bend, "Bend" },
        { &ids::RANDOM_BIASES, "RANDOM_BIASES" },
        { &ids::RANDOM_BIAS, "RANDOM_BIAS" },
        { &ids::index, "index" },
        { &ids::value, "value" },
        { &ids::id, "id" },
        { &ids::modelIndex, "modelIndex" },
        { &ids::SETTINGS, "SETTINGS" },
        { &ids::showCrosshair, "showCrosshair" },
    };
    // clang-format on
    std::set<juce::String> distinct;
    for (const auto& [identifier, text] : table)
    {
        EXPECT_EQ (identifier->toString(), text);
        distinct.insert (identifier->toString());
    }
    // A set drops repeats, so a row entered twice or two identifiers sharing one text would bring
    // the size below 51.
    EXPECT_EQ (distinct.size(), 51u);
}

TEST (ListLengths, GroupsAddUpToTheListWithoutItsFourMacroSlots)
{
    namespace ids = stateIdentifiers;
    // allParams is left out because it is the whole list that the sum is measured against.
    const juce::Identifier* groups[] = { &ids::OnePoles,
                                         &ids::GainOsc,
                                         &ids::EnvFeedback,
                                         &ids::FlangerSet,
                                         &ids::NoiseGenerator,
                                         &ids::EnvOneSegmentFlangeA,
                                         &ids::EnvOneSegmentFlangeB,
                                         &ids::EnvOneSegmentFlangeMix,
                                         &ids::FmSynth_OSCA_Amp,
                                         &ids::FmSynth_OSCB_Amp,
                                         &ids::FmSynth_OSCC_Amp,
                                         &ids::FmSynth_FmAmountA,
                                         &ids::FmSynth_FmAmountB,
                                         &ids::FmSynth_Params,
                                         &ids::EnvOneSegmentOscABMix,
                                         &ids::FmSynth_PitchEnv,
                                         &ids::EnvOneSegmentMultiPurpose,
                                         &ids::VariousMaster,
                                         &ids::EnvOneSegmentMultiPurposeB };
    int sum = 0;
    for (const auto* g : groups)
        sum += getListLength (*g);

    // 182 and the four macro slots make the 186 of allParams. A group that changes length must
    // change the whole list with it.
    EXPECT_EQ (sum, 182);
    EXPECT_EQ (getListLength (ids::allParams), 186);
    EXPECT_EQ (getListLength (ids::FlangerSet), 28);
    EXPECT_EQ (getListLength (ids::VariousMaster), 20);
    // Bend is a known identifier without a list and gets the same 0 as an unknown name, so a
    // length of 0 does not tell the two apart.
    EXPECT_EQ (getListLength (ids::Bend), 0);
    EXPECT_EQ (getListLength (juce::Identifier ("nothing")), 0);
}
