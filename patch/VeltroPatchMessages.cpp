// Number, list and bang messages routed by tag and object id, and the MIDI entry. Audio thread.

#include "patch/VeltroPatch.h"

#include "patch/VeltroPatchMembers.h"
#include "patch/subpatchers/Subpatcher_09.h"
#include "patch/subpatchers/Subpatcher_10.h"
#include "patch/subpatchers/Subpatcher_11.h"
#include "patch/subpatchers/Subpatcher_12.h"

namespace Runtime
{

namespace M = VeltroPatchMembers;

namespace
{
// The hashes that the handlers compare with, computed at compile time.
struct MessageHashes
{
    TagHash mode = tagHash ("mode");
    TagHash valin = tagHash ("valin");
    TagHash format = tagHash ("format");
    TagHash sig = tagHash ("sig");
    TagHash listin = tagHash ("listin");
    TagHash allParams = tagHash ("allParams");
    TagHash bangin = tagHash ("bangin");
    TagHash startupbang = tagHash ("startupbang");
    TagHash loadmess396 = tagHash ("loadmess_obj-396");
    TagHash button851 = tagHash ("button_obj-851");
    TagHash button289 = tagHash ("button_obj-289");
    TagHash button1027 = tagHash ("button_obj-1027");
    TagHash button1192 = tagHash ("button_obj-1192");
    TagHash button684 = tagHash ("button_obj-684");
};

const MessageHashes& hashes()
{
    static constexpr MessageHashes table{};
    return table;
}
} // namespace

void VeltroPatch::processNumberMessage (TagHash tag, TagHash objectId, TimeMs time, double value)
{
    updateTime (time);
    noteControlInput();
    const MessageHashes& h = hashes();
    if (tag == h.mode)
    {
        for (auto m : M::numberDisplays)
        {
            NumberDisplay& display = this->*m;
            if (display.idHash != objectId)
                continue;
            if (value == 1.0)
                display.mode = 0;
            else if (value == 2.0)
                display.mode = 1;
        }
    }
    else if (tag == h.valin)
    {
        // Through the box's named value input, which also feeds what the box drives.
        for (const auto& input : M::numberBoxInputs)
            if ((this->*input.box).idHash == objectId)
                (this->*input.valueSet) (value);
    }
    else if (tag == h.format)
    {
        for (auto m : M::numberBoxes)
            if ((this->*m).idHash == objectId)
                (this->*m).setFormat (value);
    }
    else if (tag == h.sig)
    {
        for (auto m : M::numberDisplays)
            if ((this->*m).idHash == objectId)
                (this->*m).setValue = value;
    }
    else if (tag == h.listin)
    {
        if (objectId == message_obj_1557.idHash)
            message_obj_1557_set_number (value);
        else if (objectId == message_obj_1440.idHash)
            message_obj_1440_set_number (value);
    }
    else if (tag == h.allParams && p_obj_1475 != nullptr)
    {
        p_obj_1475->updateTime (currentTime);
        // In a reserved working list: a number message allocates nothing.
        ScratchLists::Lease single (scratchLists);
        single->push (value);
        p_obj_1475->allparams_unpack_list (*single);
    }

    for (PatcherInterface* subpatcher :
         std::array<PatcherInterface*, 4>{ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 })
        if (subpatcher != nullptr)
            subpatcher->processNumberMessage (tag, objectId, time, value);
}

void VeltroPatch::processListMessage (TagHash tag, TagHash objectId, TimeMs time, const listbase<double>& list)
{
    updateTime (time);
    const MessageHashes& h = hashes();
    if (tag != h.allParams)
        noteControlInput();
    if (tag == h.sig)
    {
        for (auto m : M::numberDisplays)
            if ((this->*m).idHash == objectId)
                (this->*m).setValue = list[0];
    }
    else if (tag == h.listin)
    {
        if (objectId == message_obj_1557.idHash)
            message_obj_1557_set_list (list);
        else if (objectId == message_obj_1440.idHash)
            message_obj_1440_set_list (list);
    }
    else if (tag == h.allParams && p_obj_1475 != nullptr)
    {
        p_obj_1475->updateTime (currentTime);
        // The same list again, with nothing else come in since but notes: only the groups that
        // keep a factor of the latest velocity have anything new to send (as after a note-on
        // whose list the patch holds).
        if (!controlInputSinceList && p_obj_1475->holdsList (list))
            p_obj_1475->allparams_send_velocity_groups();
        else
        {
            p_obj_1475->allparams_unpack_list (list);
            // A shorter list leaves groups unsent that may not have taken in the inputs since.
            if (list.length >= allParamsNumStoredItems)
                controlInputSinceList = false;
        }
    }

    for (PatcherInterface* subpatcher :
         std::array<PatcherInterface*, 4>{ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 })
        if (subpatcher != nullptr)
            subpatcher->processListMessage (tag, objectId, time, list);
}

void VeltroPatch::processBangMessage (TagHash tag, TagHash objectId, TimeMs time)
{
    updateTime (time);
    noteControlInput();
    const MessageHashes& h = hashes();
    if (tag == h.bangin)
    {
        if (objectId == h.button851)
            button_obj_851_bang();
        else if (objectId == h.button289)
            button_obj_289_bang();
        else if (objectId == h.button1027)
            button_obj_1027_bang();
        else if (objectId == h.button1192)
            button_obj_1192_bang();
        else if (objectId == h.button684)
            button_obj_684_bang();
    }
    else if (tag == h.allParams && p_obj_1475 != nullptr)
    {
        p_obj_1475->updateTime (currentTime);
        p_obj_1475->allparams_unpack_bang();
    }
    else if (tag == h.startupbang)
    {
        if (objectId == h.loadmess396)
            loadmess_obj_396_bang();
    }

    for (PatcherInterface* subpatcher :
         std::array<PatcherInterface*, 4>{ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 })
        if (subpatcher != nullptr)
            subpatcher->processBangMessage (tag, objectId, time);
}

void VeltroPatch::processMidiEvent (TimeMs time, MidiPort, const uint8_t* data, int64_t length)
{
    updateTime (time);
    if (data == nullptr)
        return;
    // A whole note-on or note-off reaches the group chains through the velocity factors only.
    const bool note = length == 3 && (data[0] & 0xE0) == 0x80 && data[1] < 0x80 && data[2] < 0x80;
    if (!note)
        noteControlInput();
    for (int64_t i = 0; i < length; ++i)
        midi_byte_receive (double (data[i]));
}

} // namespace Runtime
