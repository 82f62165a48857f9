#pragma once

// An event handler that keeps what the runtime hands it, for the tests that run the patch in
// the real engine.

#include "runtime/ParameterInterfaces.h"

#include <vector>

namespace VeltroTest
{

class RecordingHandler final : public Runtime::EventHandler
{
public:
    void onEventsQueued() override { ++queuedNotices; }
    void onParameterEvent (const Runtime::ParameterEvent& event) override { parameters.push_back (event); }
    void onMessageEvent (const Runtime::MessageEvent& event) override { messages.push_back (event); }

    int queuedNotices = 0;
    std::vector<Runtime::ParameterEvent> parameters;
    std::vector<Runtime::MessageEvent> messages;
};

} // namespace VeltroTest
