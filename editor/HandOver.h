#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

// Carries a request from any thread (the host's audio thread among them) to the message
// thread without a lock or an allocation on the requesting side: the request only sets a
// flag, which a timer on the message thread polls. Requests made between two polls are
// carried out once. Destroying the hand-over drops a request that is still pending.
class HandOver : private juce::Timer
{
public:
    explicit HandOver (std::function<void()> actionOnMessageThread, int pollIntervalMs = 10)
        : action (std::move (actionOnMessageThread))
    {
        startTimer (pollIntervalMs);
    }

    ~HandOver() override { stopTimer(); }

    // Any thread.
    void request() noexcept { pending.store (true, std::memory_order_release); }

    // True on the message thread; reads the thread id without the message manager's lock.
    static bool isMessageThread()
    {
        const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        return messageManager != nullptr &&
               messageManager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
    }

private:
    void timerCallback() override
    {
        if (pending.exchange (false, std::memory_order_acquire))
            action();
    }

    std::function<void()> action;
    std::atomic<bool> pending{ false };
};
