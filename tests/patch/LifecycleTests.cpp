// The patch inside the real runtime: installed in a CoreObject, initialised, prepared, run and
// destroyed, with the events that leave the runtime seen by an EventHandler.

#include "patch/RecordingHandler.h"
#include "patch/VeltroPatch.h"
#include "patch/subpatchers/Subpatcher_09.h"
#include "runtime/CoreObject.h"
#include "runtime/CountingPlatform.h"
#include "runtime/ParameterInterfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Runtime;
using VeltroTest::RecordingHandler;

namespace
{
struct SeenMessage
{
    std::string tag;
    std::string objectId;
    int32_t kind;
    bool operator== (const SeenMessage& other) const
    {
        return tag == other.tag && objectId == other.objectId && kind == other.kind;
    }
};

std::ostream& operator<< (std::ostream& out, const SeenMessage& message)
{
    return out << "{" << message.tag << " " << message.objectId << " " << message.kind << "}";
}

class PatchLifecycle : public ::testing::Test
{
protected:
    ~PatchLifecycle() override
    {
        core.reset();
        handler.messages.clear(); // they share the lists of the messages they carry
        EXPECT_EQ (platform->liveBlocks(), 0) << "platform blocks left after the runtime was destroyed";
    }

    // Installs a new patch; keeps a plain pointer for inspection while the engine owns it.
    void install()
    {
        patch = new VeltroPatch();
        ASSERT_TRUE (core->setPatcher (UniquePatcherPtr (patch)));
    }

    void runBlock (Count frames = 512)
    {
        left.assign (frames, 0.25);
        right.assign (frames, 0.25);
        double* outputs[] = { left.data(), right.data() };
        core->process (nullptr, 0, outputs, 2, frames, nullptr);
        handler.linkedInterface->drainEvents();
    }

    std::vector<SeenMessage> seenMessages (int32_t kind)
    {
        std::vector<SeenMessage> seen;
        for (const auto& message : handler.messages)
            if (message.kind == kind)
                seen.push_back ({ patch->resolveTag (message.tag), patch->resolveTag (message.objectId), kind });
        return seen;
    }

    RuntimeTest::ScopedCountingPlatform platform;
    RecordingHandler handler;
    std::unique_ptr<CoreObject> core = std::make_unique<CoreObject> (&handler);
    VeltroPatch* patch = nullptr;
    std::vector<double> left, right;
};
} // namespace

TEST_F (PatchLifecycle, InstallPrepareAndFirstBlock)
{
    install();
    EXPECT_EQ (core->getNumParameters(), 5u);
    EXPECT_EQ (core->getParameterIndex ("Bend"), 4u);
    EXPECT_EQ (core->getParameterIndex ("Matter"), noParameter);
    ASSERT_TRUE (core->prepareToProcess (48000.0, 512));
    EXPECT_EQ (patch->getSampleRate(), 48000.0);
    runBlock();

    // The object initialisation's reports, in order, before the scopes' "setup" lists.
    std::vector<SeenMessage> expected;
    for (const char* id :
         { "number_obj-343", "number_obj-342", "number~_obj-388", "number~_obj-25", "number~_obj-24", "number~_obj-384",
           "number~_obj-371", "number~_obj-136", "number~_obj-167", "number~_obj-285" })
        expected.push_back ({ "setup", id, MessageEvent::numberKind });
    expected.push_back ({ "listout", "message_obj-1557", MessageEvent::listKind });
    for (const char* id : { "number_obj-273", "number_obj-407", "number_obj-408", "number_obj-409", "number_obj-168",
                            "number~_obj-1089", "number_obj-257", "number_obj-347", "number_obj-349", "number_obj-345",
                            "number_obj-348", "number_obj-410", "number_obj-129" })
        expected.push_back ({ "setup", id, MessageEvent::numberKind });
    expected.push_back ({ "listout", "message_obj-1440", MessageEvent::listKind });
    // Start-up: the eight clocks, of which one runs the mod wheel at 64: its report, w2's number
    // box, the Stress stage that w4 scales (its segment-3 time shown by 348), then w4's two
    // boxes. Then the parameter setters in index order: Fluid (the three Fluid products of the
    // FM parameters group, then f), Stress (the stage of the third time, then t4 and the
    // second time's product, then s).
    expected.push_back ({ "modWheel", "", MessageEvent::numberKind });
    for (const char* id : { "number_obj-273", "number_obj-348", "number_obj-168", "number_obj-257",   // mod wheel
                            "number_obj-409", "number_obj-407", "number_obj-408", "number_obj-343",   // Fluid
                            "number_obj-348", "number_obj-345", "number_obj-347", "number_obj-342" }) // Stress
        expected.push_back ({ "valout", id, MessageEvent::numberKind });

    std::vector<SeenMessage> initial;
    for (const auto& message : handler.messages)
        if (message.kind == MessageEvent::numberKind || patch->resolveTag (message.tag) == std::string ("listout"))
            initial.push_back ({ patch->resolveTag (message.tag), patch->resolveTag (message.objectId), message.kind });
    EXPECT_EQ (initial, expected);

    // 22 + 3 scope "setup" lists from the preparation.
    int scopeSetups = 0;
    for (const auto& message : handler.messages)
        if (message.kind == MessageEvent::listKind && patch->resolveTag (message.tag) == std::string ("setup"))
            ++scopeSetups;
    EXPECT_EQ (scopeSetups, 25);

    // The start-up clocks restarted the seven trigger units' ramps and set the mod wheel to 64;
    // each parameter setter ran once with the starting value.
    for (const CurveRamp* ramp :
         { &patch->curveramp_01, &patch->curveramp_03, &patch->curveramp_06, &patch->curveramp_07, &patch->curveramp_08,
           &patch->curveramp_11, &patch->curveramp_12, &patch->curveramp_14 })
        EXPECT_EQ (ramp->inletList.length, 6u);
    for (const CurveRamp* ramp : { &patch->curveramp_02, &patch->curveramp_04, &patch->curveramp_05,
                                   &patch->curveramp_09, &patch->curveramp_10, &patch->curveramp_13 })
        EXPECT_EQ (ramp->inletList.length, 0u) << "only note-ons fire the envelope packs";
    std::vector<double> modWheel;
    for (const auto& message : handler.messages)
        if (message.kind == MessageEvent::numberKind && patch->resolveTag (message.tag) == std::string ("modWheel"))
            modWheel.push_back (message.numberValue);
    EXPECT_EQ (modWheel, std::vector<double>{ 64.0 / 127.0 });
    // The start-up reports' values: no group list has come, so the operands the groups set are 0.
    // The third time is w4 times the clip's last output: 0 at the mod wheel (nothing has passed
    // the clip yet), w4 x 30 once Stress has sent 0 x t3 through it. The Fluid products and the
    // second time's product are 0; f = 1, s = 2.8, t4 = clip(2.8 x 0.6, 0.08, 25) = 1.68.
    const double w4 = 0.778 + 0.322 * 64.0 / 127.0;
    const double w2 = 1.2 - 0.9 * 64.0 / 127.0; // inside the clip's [0.3, 1]
    const std::vector<double> expectedValues = { w2, 0.0, w4, w4, 0.0, 0.0, 0.0, 1.0, w4 * 30.0, 1.68, 0.0, 2.8 };
    std::vector<double> valouts;
    for (const auto& message : handler.messages)
        if (message.kind == MessageEvent::numberKind && patch->resolveTag (message.tag) == std::string ("valout"))
            valouts.push_back (message.numberValue);
    ASSERT_EQ (valouts.size(), expectedValues.size());
    for (size_t i = 0; i < valouts.size(); ++i)
        EXPECT_NEAR (valouts[i], expectedValues[i], 1e-12) << "report " << i;
    // The clocks ran before the parameter events: curve ramp 01 started with the default factor.
    const std::vector<double> started (patch->curveramp_01.inletList.items,
                                       patch->curveramp_01.inletList.items + patch->curveramp_01.inletList.length);
    EXPECT_EQ (started, (std::vector<double>{ 1.0, 1.0 * 1.1, 0.0, 0.0, 22.0 * 1.1, 0.0 }));
    // Stress 100: s = 2.8 gives the time factors of curve ramps 07, 01 and 06.
    EXPECT_DOUBLE_EQ (patch->trigger_curveramp_07.timeFactor, 2.8 * 0.5 + 0.5);
    EXPECT_DOUBLE_EQ (patch->trigger_curveramp_01.timeFactor, 2.8);
    EXPECT_DOUBLE_EQ (patch->trigger_curveramp_06.timeFactor, 2.8 * 0.7 + 0.35);
    // Bleed 100 made lineramp_16 jump to 1.4.
    EXPECT_DOUBLE_EQ (patch->lineramp_16.currentValue, 100.0 * 0.014);

    // The parameter reports reach the handler with the starting values.
    std::vector<std::pair<ParamIndex, double>> reported;
    for (const auto& event : handler.parameters)
        reported.emplace_back (event.index, event.value);
    EXPECT_EQ (reported, (std::vector<std::pair<ParamIndex, double>>{ { 0, 100.0 },
                                                                      { 1, 100.0 },
                                                                      { 2, 100.0 },
                                                                      { 3, 100.0 },
                                                                      { 4, 7.0 } }));

    for (double sample : left)
        EXPECT_TRUE (std::isfinite (sample));
    for (double sample : right)
        EXPECT_TRUE (std::isfinite (sample));
    EXPECT_EQ (patch->sampleCounter, 512);
    EXPECT_EQ (patch->scalar_01, 100.0);
    EXPECT_EQ (patch->bendRange, 7.0);
}

TEST_F (PatchLifecycle, HostMessagesAndParametersReachThePatch)
{
    install();
    ASSERT_TRUE (core->prepareToProcess (44100.0, 256));
    runBlock (256);
    handler.messages.clear();

    auto list = std::make_unique<listbase<double>>();
    for (int i = 0; i < 186; ++i)
        list->push (0.5);
    core->scheduleListMessage (tagHash ("allParams"), std::move (list), 0.0);
    core->setParameterValue (4, 3.4, 0.0); // not the initial 7
    runBlock (256);

    EXPECT_EQ (patch->getParameterValue (4), 3.0);
    EXPECT_EQ (patch->bendRange, 3.0);
    // Every group was cut from the list: the first and the last group's lists hold its items.
    for (size_t group : { size_t (0), size_t (18) })
    {
        const listbase<double>& sent = patch->p_obj_1475->groupLists[group];
        ASSERT_EQ (sent.length, allParamsGroups[group].size);
        for (uint64_t k = 0; k < sent.length; ++k)
            EXPECT_EQ (sent.items[k], 0.5);
    }
    // Group 18 is shown by its message box.
    EXPECT_EQ (seenMessages (MessageEvent::listKind),
               (std::vector<SeenMessage>{ { "listout", "message_obj-1440", MessageEvent::listKind } }));
}

TEST_F (PatchLifecycle, ReplacingAndDestroyingThePatchLeaksNothing)
{
    install();
    ASSERT_TRUE (core->prepareToProcess (48000.0, 512));
    runBlock();
    install(); // the first patch is destroyed by the engine, subpatchers first
    ASSERT_TRUE (core->prepareToProcess (96000.0, 1024));
    runBlock (1024);
    EXPECT_EQ (patch->getDataRef (3)->sizeInBytes, 131072u * 8u);
    EXPECT_FALSE (core->setPatcher (UniquePatcherPtr())); // empty: the placeholder patcher comes back
    // The fixture checks that nothing is left once the runtime is gone.
}
