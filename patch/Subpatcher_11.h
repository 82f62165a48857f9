#pragma once

// "patcher_obj-511": the oscillator pair blended with a third oscillator at twice the
// frequency, watched by three scopes. Oscillators in order: A, P, Q.

#include "patch/AudioSubpatcher.h"
#include "patch/VeltroPatch.h"

namespace Runtime
{

class VeltroPatch::Subpatcher_11 final : public AudioSubpatcher
{
public:
    Subpatcher_11()
        : AudioSubpatcher (3, 1, 5, 3)
    {
    }

    void initialize() override;
    // Its own selectors and scope ids; null for any other tag.
    const char* resolveTag (TagHash tag) override;

    Scope scope_10{ "patcher_obj-511/scope~_obj-10", 256 };
    Scope scope_9{ "patcher_obj-511/scope~_obj-9", 256 };
    Scope scope_12{ "patcher_obj-511/scope~_obj-12", 256 };

protected:
    void setUpObjects (bool changed) override;

private:
    void setUpScope (Scope& scope, bool changed);
};

} // namespace Runtime
