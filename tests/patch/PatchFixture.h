#pragma once

// A VeltroPatch linked to a FakeEngine, with a counting platform installed for the fixture's
// lifetime; the patch is destroyed inside the fixture, before the platform goes.

#include "patch/FakeEngine.h"
#include "patch/VeltroPatch.h"
#include "runtime/CountingPlatform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace VeltroTest
{

inline Runtime::TagHash hashOf (const char* text)
{
    return Runtime::tagHash (text);
}

// What the engine calls carry, as comparable values.
struct Report
{
    EngineCall::Kind kind;
    std::string tag;
    std::string objectId;
    bool operator== (const Report& other) const
    {
        return kind == other.kind && tag == other.tag && objectId == other.objectId;
    }
};

inline std::ostream& operator<< (std::ostream& out, const Report& report)
{
    return out << "{" << int (report.kind) << " " << report.tag << " " << report.objectId << "}";
}

class PatchTest : public ::testing::Test
{
protected:
    PatchTest()
    {
        patch = std::make_unique<Runtime::VeltroPatch>();
        patch->engine = &engine;
        patch->patcherEventTarget = nullptr;
    }

    ~PatchTest() override
    {
        patch.reset();
        EXPECT_EQ (platform->liveBlocks(), 0) << "platform blocks left after the patch was destroyed";
    }

    void initialize() { patch->initialize(); }

    // Initialised and prepared, with the engine's record cleared.
    void initializeAndPrepare (double rate = 48000.0, Runtime::Count maxBlock = 512)
    {
        patch->initialize();
        patch->prepareToProcess (rate, maxBlock, false);
        engine.clear();
    }

    // The engine's messages with their texts resolved by the patch.
    std::vector<Report> reports (EngineCall::Kind kind)
    {
        std::vector<Report> found;
        for (const auto& call : engine.callsOf (kind))
            found.push_back ({ kind, patch->resolveTag (call.tag), patch->resolveTag (call.objectId) });
        return found;
    }

    RuntimeTest::ScopedCountingPlatform platform;
    FakeEngine engine;
    std::unique_ptr<Runtime::VeltroPatch> patch;
};

} // namespace VeltroTest
