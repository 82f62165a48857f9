// External data of the engine: memory that the host lends to the patcher's data references.
// Nothing in this system lends any; the steps run and find nothing to do.

#include "runtime/Engine.h"

namespace Runtime
{

// Nothing is applied here: the event waits until updateExternalData drains the queue. The result
// is that of enqueue, so a caller that gets false has to treat the event as not queued.
bool Engine::queueExternalDataEvent (const ExternalDataEvent& event)
{
    return externalDataQueue->enqueue (event);
}

// Takes in changes from two sources, the listener first and the queue second. If both change the
// same record in one call, the queued event has the last word.
void Engine::updateExternalData()
{
    if (dataRefListener != nullptr && !externalDataRefs.empty())
    {
        // Both callbacks take a position in externalDataRefs, not the patcher's data reference
        // index. The two differ once a reference is skipped: if reference 0 is internal and 1 is
        // external, list index 0 stands for the record whose index is 1.
        const ExternalDataRefListener::SetFunction set =
            [this] (std::size_t listIndex, void* data, uint64_t size, DataType type)
        { setExternalData (listIndex, data, size, type); };
        const ExternalDataRefListener::ReleaseFunction release = [this] (std::size_t listIndex)
        { releaseExternalData (listIndex); };
        dataRefListener->updateDataRefs (externalDataRefs, set, release);
    }

    ExternalDataEvent event;
    while (externalDataQueue->tryDequeue (event))
        applyExternalDataEvent (event);
}

// The updated flags are cleared only after the listener has had the records, since it could not
// tell which ones changed otherwise. Without a listener the flags stay as they are.
void Engine::reportUpdatedDataRefs()
{
    if (dataRefListener == nullptr || externalDataRefs.empty())
        return;
    dataRefListener->dataRefsUpdated (externalDataRefs);
    for (const auto& record : externalDataRefs)
        if (record->ref != nullptr)
            record->ref->updated = false;
}

// Data is accepted only if its kind equals that of a reference that already has a type. On a
// mismatch the record is emptied rather than left with its old data, and the patcher is notified
// in both cases.
void Engine::setExternalData (std::size_t listIndex, void* data, uint64_t size, DataType type)
{
    if (listIndex >= externalDataRefs.size())
        return;
    ExternalDataRef& record = *externalDataRefs[listIndex];
    if (record.ref != nullptr && record.ref->type.kind != DataType::untyped && record.ref->type.kind == type.kind)
    {
        record.update (data, size);
        record.ref->type = type;
    }
    else
        record.update (nullptr, 0);
    scheduleEvent (DataRefEvent{ record.index, currentTime, DataRefEvent::dataRefUpdated, nullptr });
}

void Engine::releaseExternalData (std::size_t listIndex)
{
    if (listIndex >= externalDataRefs.size())
        return;
    ExternalDataRef& record = *externalDataRefs[listIndex];
    record.update (nullptr, 0);
    scheduleEvent (DataRefEvent{ record.index, currentTime, DataRefEvent::dataRefUpdated, nullptr });
}

// Finds the record by name; an event without a name, with an unknown name or of another kind
// changes nothing and schedules nothing. Unlike setExternalData, it does not compare types: the
// event's type replaces that of the reference. The reference can be used unchecked because
// rebuildExternalData erases every record left without one.
void Engine::applyExternalDataEvent (const ExternalDataEvent& event)
{
    if (event.name == nullptr)
        return;
    const auto found = externalDataMap.find (event.name->c_str());
    if (found == externalDataMap.end())
        return;
    ExternalDataRef& record = *found->second;
    if (event.kind == ExternalDataEvent::setData)
    {
        record.update (event.data, event.sizeInBytes);
        record.ref->type = event.type;
        record.releaseCallback = event.releaseCallback;
    }
    else if (event.kind == ExternalDataEvent::releaseData)
    {
        record.update (nullptr, 0);
        record.releaseCallback = nullptr;
    }
    else
        return;
    scheduleEvent (DataRefEvent{ record.index, currentTime, DataRefEvent::dataRefUpdated, nullptr });
}

// Matches the records to the patcher's current references by name. All records first lose their
// reference, those whose name turns up again get the new one, and those still without one are
// erased at the end. A record that survives keeps its data and release callback.
void Engine::rebuildExternalData()
{
    for (auto& entry : externalDataMap)
        entry.second->ref = nullptr;
    externalDataRefs.clear();

    const Count count = patcher->getNumDataRefs();
    for (Count i = 0; i < count; ++i)
    {
        DataRef* ref = patcher->getDataRef (i);
        if (ref == nullptr || ref->internal || ref->name == nullptr || ref->name[0] == 0)
            continue;
        const auto index = static_cast<int64_t> (i);
        std::shared_ptr<ExternalDataRef>& record = externalDataMap[ref->name];
        if (record == nullptr)
            record = std::make_shared<ExternalDataRef> (index, ref);
        else
        {
            platformInterface->assertTrue (ref != nullptr, "ref must be non null");
            // Memory held from before goes back to its lender only if the new reference does not
            // already point to it.
            if (record->releaseCallback && record->data != nullptr && record->data != ref->data)
                record->releaseCallback (record->name.c_str(), record->data);
            record->index = index;
            record->ref = ref;
            record->file = String (ref->file != nullptr ? ref->file : "");
            record->tag = String (ref->tag != nullptr ? ref->tag : "");
        }
        externalDataRefs.push_back (record);
    }

    for (auto entry = externalDataMap.begin(); entry != externalDataMap.end();)
    {
        ExternalDataRef& record = *entry->second;
        if (record.ref != nullptr)
        {
            ++entry;
            continue;
        }
        // The callback needs the record's name and data, so it runs before the erase, which may
        // destroy the record. The loop goes on from the iterator that erase returns, as the old
        // one is no longer valid.
        if (record.releaseCallback && record.data != nullptr)
            record.releaseCallback (record.name.c_str(), record.data);
        entry = externalDataMap.erase (entry);
    }
}

} // namespace Runtime
