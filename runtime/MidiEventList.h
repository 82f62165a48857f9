#pragma once

#include "runtime/Events.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Runtime
{

// The MIDI input or output of one block: MidiEvents kept in time order. The caller of
// EngineCore::process owns it. Insertion goes after every event whose time is not later than
// the new one's, so events of equal time keep the order in which they were added. Reserve room
// up front: inserting allocates only when the list outgrows its capacity.
class MidiEventList
{
public:
    using const_iterator = std::vector<MidiEvent>::const_iterator;

    MidiEventList() = default;
    explicit MidiEventList (std::size_t reservedEvents) { events.reserve (reservedEvents); }

    void insert (const MidiEvent& event)
    {
        const auto position = std::upper_bound (events.begin(), events.end(), event.time,
                                                [] (TimeMs time, const MidiEvent& other) { return time < other.time; });
        events.insert (position, event);
    }

    void reserve (std::size_t n) { events.reserve (n); }
    // Empties the list and keeps its capacity.
    void clear() { events.clear(); }

    std::size_t size() const { return events.size(); }
    std::size_t capacity() const { return events.capacity(); }
    bool empty() const { return events.empty(); }
    const MidiEvent& operator[] (std::size_t index) const { return events[index]; }
    const_iterator begin() const { return events.begin(); }
    const_iterator end() const { return events.end(); }

private:
    std::vector<MidiEvent> events;
};

} // namespace Runtime
