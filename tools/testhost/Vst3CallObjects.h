/*
 * Answers the host's side of a process call from plain vectors. The caller fills the lists, passes
 * their addresses in the process data and keeps the objects alive until the call returns. The
 * parameter changes own one queue for each parameter id, each queue owns its points, and a reader
 * goes from count to index at each level. A shared base supplies the interface lookup for all
 * three kinds of object.
 */
#pragma once

// The objects of one VST3 process call that a host makes itself: its event list and its
// parameter changes (in or out).

#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <memory>
#include <utility>
#include <vector>

namespace TestHost
{
// The objects below live on the stack of one process call and are never counted. VST3's
// interfaces, COM-style, have no virtual destructor; these classes have one of their own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface>
struct Uncounted : Interface
{
    virtual ~Uncounted() = default;
    // Only the base interface and the one named by the template argument are answered. A refusal
    // clears the output pointer, so the caller is not left with an old one.
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** object) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (queried, Steinberg::FUnknown::iid) ||
            Steinberg::FUnknownPrivate::iidEqual (queried, Interface::iid))
        {
            *object = this;
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    // The constant answer leaves lifetime to the scope or owner that holds the object: no number
    // of releases can end it.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

struct Events : Uncounted<Steinberg::Vst::IEventList>
{
    Steinberg::int32 PLUGIN_API getEventCount() override { return static_cast<Steinberg::int32> (list.size()); }
    Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32 index, Steinberg::Vst::Event& event) override
    {
        if (index < 0 || index >= getEventCount())
            return Steinberg::kInvalidArgument;
        event = list[static_cast<size_t> (index)];
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addEvent (Steinberg::Vst::Event&) override { return Steinberg::kNotImplemented; }
    std::vector<Steinberg::Vst::Event> list;
};

struct Queue : Uncounted<Steinberg::Vst::IParamValueQueue>
{
    explicit Queue (Steinberg::Vst::ParamID paramId)
        : id (paramId)
    {
    }
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return static_cast<Steinberg::int32> (points.size()); }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset,
                                            Steinberg::Vst::ParamValue& value) override
    {
        // Checked while still signed: -1 cast to size_t would become a huge index.
        if (index < 0 || index >= getPointCount())
            return Steinberg::kInvalidArgument;
        offset = points[static_cast<size_t> (index)].first;
        value = points[static_cast<size_t> (index)].second;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                                            Steinberg::int32& index) override
    {
        // The count before the append is the new point's index, 0 for the first. Points stay in
        // the order they were added, not sorted by offset.
        index = getPointCount();
        points.emplace_back (offset, value);
        return Steinberg::kResultOk;
    }
    Steinberg::Vst::ParamID id;
    std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
};

struct ParameterChanges : Uncounted<Steinberg::Vst::IParameterChanges>
{
    Steinberg::int32 PLUGIN_API getParameterCount() override { return static_cast<Steinberg::int32> (queues.size()); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t> (index)].get() : nullptr;
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override
    {
        // An id that already has a queue gets that queue again: adding ids 7, 9 and 7 gives
        // indices 0, 1 and 0, and two queues.
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i]->id == id)
            {
                index = static_cast<Steinberg::int32> (i);
                return queues[i].get();
            }
        index = getParameterCount();
        queues.push_back (std::make_unique<Queue> (id));
        return queues.back().get();
    }
    // Held through pointers so that a queue handed out earlier stays at its address when the
    // vector grows.
    std::vector<std::unique_ptr<Queue>> queues;
};
#pragma GCC diagnostic pop
} // namespace TestHost
