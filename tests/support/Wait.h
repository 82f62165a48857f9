#pragma once

// Waiting for what another thread brings about, with a deadline: a test whose other thread
// has failed then fails by name instead of spinning until the test runner's timeout.

#include <chrono>
#include <thread>

// Yields until condition() holds or `limit` has passed; whether it holds.
template <typename Condition>
bool waitUntil (Condition&& condition, std::chrono::seconds limit = std::chrono::seconds (60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::yield();
    }
    return true;
}
