// Blocks per second of the engine with the placeholder patcher at 48 kHz: a figure to watch.
// Arguments: block size in samples, events queued from the host side per block.

#include "runtime/Engine.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

class IdleHandler final : public Runtime::EventHandler
{
public:
    void onEventsQueued() override {}
};

void engineBlocks (benchmark::State& state)
{
    const auto blockSize = static_cast<Runtime::Count> (state.range (0));
    const auto eventsPerBlock = static_cast<int> (state.range (1));

    Runtime::Engine engine;
    IdleHandler handler;
    auto host = engine.createParameterInterface (1, &handler);
    engine.prepareToProcess (48000.0, blockSize, false);
    std::vector<double> left (blockSize), right (blockSize);
    double* outputs[] = { left.data(), right.data() };

    for (auto _ : state)
    {
        for (int i = 0; i < eventsPerBlock; ++i)
        {
            Runtime::MessageEvent message;
            message.tag = 1;
            message.time = 0.0;
            message.kind = Runtime::MessageEvent::numberKind;
            message.numberValue = i;
            host->scheduleEvent (Runtime::EventVariant (std::move (message)));
        }
        engine.process (nullptr, 0, outputs, 2, blockSize, nullptr, nullptr);
        benchmark::DoNotOptimize (left.data());
    }
    host->drainEvents();
    state.SetItemsProcessed (state.iterations());
    state.counters["blocks/s"] =
        benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK (engineBlocks)->ArgNames ({ "samples", "events" })->ArgsProduct ({ { 64, 512 }, { 0, 100 } });

} // namespace
