/*
 * Stores values of several kinds under string keys in a chained hash table and lets states nest,
 * singly or in indexed lists. Each add overload for a plain value ends in emplace, where the first
 * value under a key wins, and the typed getters go through valueOfKind, which throws when the key
 * is absent or holds another kind. The getSubState pair creates what it needs, while the
 * findSubState pair requires the key to exist. PatcherStateDummy answers the same calls without
 * storing anything: adds are discarded, getters return defaults and navigation returns the same
 * object.
 */
#include "runtime/PatcherState.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace Runtime
{

Kind11Record::Kind11Record (Kind11Record&& other) noexcept
    : word0 (other.word0)
    , word1 (other.word1)
    , storage (other.storage)
    , word3 (other.word3)
{
    // Both records would otherwise free the same block in their destructors.
    other.storage = nullptr;
}

Kind11Record& Kind11Record::operator= (Kind11Record&& other) noexcept
{
    // A self-move would free the block and then null the pointer, losing the contents.
    if (this != &other)
    {
        // The old block has to go before its pointer is overwritten, or it would leak. The
        // platformInterface global must therefore still be usable whenever a record holding
        // storage is assigned to or destroyed.
        if (storage != nullptr)
            platformInterface->free (storage);
        word0 = other.word0;
        word1 = other.word1;
        storage = other.storage;
        word3 = other.word3;
        other.storage = nullptr;
    }
    return *this;
}

Kind11Record::~Kind11Record()
{
    if (storage != nullptr)
        platformInterface->free (storage);
}

namespace
{
const char* const missingKeyText = "invalid unordered_map<K, T> key";

std::string quoted (const char* key)
{
    // A null key prints as an empty one, matching how find treats it.
    return std::string ("\"") + (key != nullptr ? key : "") + "\"";
}

[[noreturn]] void throwMissing (const char* key)
{
    throw PatcherStateAccessError ("patcher state has no value under key " + quoted (key));
}

[[noreturn]] void throwWrongKind (const char* key, int found, int wanted)
{
    throw PatcherStateAccessError ("patcher state value under key " + quoted (key) + " is of kind " +
                                   std::to_string (found) + ", not " + std::to_string (wanted));
}

// The sub-state a holder refers to; a holder of any other kind (or an empty one) is given a
// new empty sub-state, its old value destroyed.
PatcherState& makeSubState (ValueHolder& holder)
{
    auto* existing = std::get_if<ValueHolder::subStateKind> (&holder.value);
    if (existing != nullptr && *existing != nullptr)
        return **existing;
    auto subState = std::make_shared<PatcherState>();
    // Take the reference while subState still points at the object; the move below leaves subState
    // null but does not relocate the object.
    PatcherState& result = *subState;
    holder.value = std::move (subState);
    return result;
}
} // namespace

// The bucket count must stay a power of two, because hash & (size - 1) picks the bucket. Starting
// at 8 and only doubling keeps that true.
PatcherState::PatcherState()
    : buckets (8)
{
}

PatcherState::~PatcherState()
{
    // Unlink chains iteratively so that destruction depth does not depend on chain length.
    for (auto& head : buckets)
    {
        // Moving next into head detaches the rest of the chain before the old entry is deleted, so
        // each deletion destroys one entry whose next is already null.
        while (head != nullptr)
            head = std::move (head->next);
    }
}

// Returns null when the key is absent; a null key is looked up as the empty string. The pointer
// survives later growth, since rehash relinks the entries without moving them in memory.
PatcherState::Entry* PatcherState::find (const char* key) const
{
    const char* text = key != nullptr ? key : "";
    const uint32_t hash = tagHash (text, 0);
    PlatformInterface* platform = platformInterface;
    // With 8 buckets a hash of 29 lands in bucket 29 & 7 = 5; after growth to 16 it lands in 29 &
    // 15 = 13. Comparing the stored hashes first spares most string comparisons.
    for (Entry* entry = buckets[hash & (buckets.size() - 1)].get(); entry != nullptr; entry = entry->next.get())
    {
        if (entry->hash == hash && platform->strcmp (entry->key.c_str(), text) == 0)
            return entry;
    }
    return nullptr;
}

// A new entry comes back with a default holder, and the caller is expected to fill it.
PatcherState::Entry& PatcherState::findOrInsert (const char* key, bool& inserted)
{
    Entry* existing = find (key);
    inserted = existing == nullptr;
    if (existing != nullptr)
        return *existing;

    // The entry is completed before the table changes, so an exception while building it leaves
    // the table as it was.
    auto entry = std::make_unique<Entry>();
    entry->key = String (key != nullptr ? key : "");
    entry->hash = tagHash (entry->key.c_str(), 0);

    // Keep the load factor at or below 1.0.
    if (numEntries + 1 > buckets.size())
        rehash (buckets.size() * 2);

    // The bucket is chosen only after a possible rehash, which replaces the array and changes the
    // mask. For example, the ninth entry finds 8 + 1 > 8, so the table grows to 16 first.
    auto& head = buckets[entry->hash & (buckets.size() - 1)];
    entry->next = std::move (head);
    head = std::move (entry);
    ++numEntries;
    return *head;
}

// Moves each entry to its new bucket using the stored hash, without rehashing keys or copying
// values. newBucketCount must be a power of two.
void PatcherState::rehash (uint64_t newBucketCount)
{
    // This allocation comes before any entry is unlinked, so if it throws the old table is intact.
    std::vector<std::unique_ptr<Entry>> newBuckets (newBucketCount);
    for (auto& head : buckets)
    {
        while (head != nullptr)
        {
            std::unique_ptr<Entry> entry = std::move (head);
            // The remainder of the chain must be saved in head before entry->next is overwritten
            // below, which would otherwise destroy it.
            head = std::move (entry->next);
            auto& target = newBuckets[entry->hash & (newBucketCount - 1)];
            entry->next = std::move (target);
            target = std::move (entry);
        }
    }
    buckets = std::move (newBuckets);
}

// The static type of the value selects the kind stored. An rvalue argument is consumed whether or
// not the key was already present, so callers can't keep using it after a duplicate add.
template <typename V>
void PatcherState::emplace (const char* key, V&& value)
{
    bool inserted = false;
    Entry& entry = findOrInsert (key, inserted);
    if (inserted)
        entry.holder.value = std::forward<V> (value);
    else
    {
        // The existing value stays; the new one is discarded (a moved-in object is destroyed).
        std::decay_t<V> discarded (std::forward<V> (value));
        (void) discarded;
    }
}

// Returns a reference into the entry, which lets callers copy, move out or modify the stored
// value. Kinds are never converted: a value added as bool and read with getFloat throws.
template <std::size_t K>
auto& PatcherState::valueOfKind (const char* key)
{
    Entry* entry = find (key);
    if (entry == nullptr)
        throwMissing (key);
    const int found = entry->holder.getKind();
    if (found != static_cast<int> (K))
        throwWrongKind (key, found, static_cast<int> (K));
    return std::get<K> (entry->holder.value);
}

// Never inserts. A missing key gives std::out_of_range, whereas the typed getters report it as
// PatcherStateAccessError.
PatcherStateInterface& PatcherState::findSubState (const char* key)
{
    Entry* entry = find (key);
    if (entry == nullptr)
        throw std::out_of_range (missingKeyText);
    auto* subState = std::get_if<ValueHolder::subStateKind> (&entry->holder.value);
    if (subState == nullptr || *subState == nullptr)
        throwWrongKind (key, entry->holder.getKind(), ValueHolder::subStateKind);
    return **subState;
}

// Unlike add, this replaces an existing value of another kind, so references previously obtained
// to that value become invalid.
PatcherStateInterface& PatcherState::getSubState (const char* key)
{
    bool inserted = false;
    return makeSubState (findOrInsert (key, inserted).holder);
}

// The key, its list and the index must already exist, but the element itself may still be filled
// in: a null or non-sub-state element becomes a new empty sub-state.
PatcherStateInterface& PatcherState::findSubStateAt (const char* key, uint64_t index)
{
    Entry* entry = find (key);
    if (entry == nullptr)
        throw std::out_of_range (missingKeyText);
    auto* list = std::get_if<ValueHolder::subStateListKind> (&entry->holder.value);
    if (list == nullptr || *list == nullptr)
        throwWrongKind (key, entry->holder.getKind(), ValueHolder::subStateListKind);
    // Uses find because operator[] would insert the absent index instead of letting it be
    // reported.
    auto element = (*list)->find (index);
    if (element == (*list)->end())
        throw std::out_of_range (missingKeyText);
    if (element->second == nullptr)
        element->second = std::make_shared<ValueHolder>();
    return makeSubState (*element->second);
}

// Creates whatever is missing at each level: the entry, the list, the element and its sub-state. A
// value of another kind under the key is replaced by a new list.
PatcherStateInterface& PatcherState::getSubStateAt (const char* key, uint64_t index)
{
    bool inserted = false;
    ValueHolder& holder = findOrInsert (key, inserted).holder;
    auto* existing = std::get_if<ValueHolder::subStateListKind> (&holder.value);
    if (existing == nullptr || *existing == nullptr)
    {
        holder.value = std::make_shared<SubStateList>();
        // Fetched again because the assignment has just put a new list pointer into the holder.
        existing = std::get_if<ValueHolder::subStateListKind> (&holder.value);
    }
    // An unseen index is inserted here with a null pointer, which the next check turns into a real
    // holder.
    auto& element = (**existing)[index];
    if (element == nullptr)
        element = std::make_shared<ValueHolder>();
    return makeSubState (*element);
}

// Counts entries, not usable contents: a key whose owned object was taken, or one created by
// getSubState, still makes the state non-empty.
bool PatcherState::isEmpty() const
{
    return numEntries == 0;
}

void PatcherState::add (const char* key, double value)
{
    emplace (key, value);
}

void PatcherState::add (const char* key, Kind2Value value)
{
    emplace (key, value);
}

void PatcherState::add (const char* key, Kind3Value value)
{
    emplace (key, value);
}

void PatcherState::add (const char* key, bool value)
{
    emplace (key, value);
}

void PatcherState::add (const char* key, OwnedProcessObject&& value)
{
    emplace (key, std::move (value));
}

void PatcherState::add (const char* key, Kind7Value value)
{
    emplace (key, value);
}

void PatcherState::add (const char* key, const listbase<double>& value)
{
    if (containsValue (key))
        return; // the existing value stays; nothing to copy
    // An explicit copy gives emplace a temporary to move from and leaves the caller's list
    // untouched.
    emplace (key, listbase<double> (value));
}

void PatcherState::add (const char* key, DataRef&& value)
{
    emplace (key, std::move (value));
}

void PatcherState::add (const char* key, Kind11Record&& value)
{
    emplace (key, std::move (value));
}

void PatcherState::add (const char* key, Kind12Value value)
{
    emplace (key, value);
}

void PatcherState::add (const char* key, const char* text)
{
    if (containsValue (key))
        return;
    // Null text is stored just like empty text, so the two can't be told apart later.
    emplace (key, String (text != nullptr ? text : ""));
}

double PatcherState::getFloat (const char* key)
{
    return valueOfKind<ValueHolder::floatKind> (key);
}

Kind2Value PatcherState::getValueKind2 (const char* key)
{
    return valueOfKind<ValueHolder::kind2> (key);
}

Kind3Value PatcherState::getValueKind3 (const char* key)
{
    return valueOfKind<ValueHolder::kind3> (key);
}

bool PatcherState::getBool (const char* key)
{
    return valueOfKind<ValueHolder::boolKind> (key);
}

// The key and its kind remain after the take, so a second call doesn't throw but returns what the
// move left behind, and a later add under this key is still discarded.
OwnedProcessObject PatcherState::takeOwnedObject (const char* key)
{
    // The entry keeps a null object.
    return std::move (valueOfKind<ValueHolder::ownedObjectKind> (key));
}

Kind7Value PatcherState::getValueKind7 (const char* key)
{
    return valueOfKind<ValueHolder::kind7> (key);
}

// Copies the list out, so it can be read repeatedly.
listbase<double> PatcherState::getList (const char* key)
{
    return valueOfKind<ValueHolder::listKind> (key);
}

// Refers to the stored value itself, so changes made by the caller persist. It stays valid until
// the state is destroyed or getSubState or getSubStateAt replaces the value under this key.
DataRef& PatcherState::getDataRef (const char* key)
{
    return valueOfKind<ValueHolder::dataRefKind> (key);
}

Kind11Record& PatcherState::getValueKind11 (const char* key)
{
    return valueOfKind<ValueHolder::kind11> (key);
}

Kind12Value PatcherState::getValueKind12 (const char* key)
{
    return valueOfKind<ValueHolder::kind12> (key);
}

// The pointer belongs to the stored String and must not be used after that entry's value is
// replaced or the state is destroyed.
const char* PatcherState::getString (const char* key)
{
    return valueOfKind<ValueHolder::stringKind> (key).c_str();
}

// True for a value of any kind, so a typed getter can still throw afterwards.
bool PatcherState::containsValue (const char* key) const
{
    return find (key) != nullptr;
}

// Returning itself lets a chain of nested lookups of any depth succeed without allocating or
// throwing.
PatcherStateInterface& PatcherStateDummy::findSubState (const char*)
{
    return *this;
}

PatcherStateInterface& PatcherStateDummy::getSubState (const char*)
{
    return *this;
}

PatcherStateInterface& PatcherStateDummy::findSubStateAt (const char*, uint64_t)
{
    return *this;
}

PatcherStateInterface& PatcherStateDummy::getSubStateAt (const char*, uint64_t)
{
    return *this;
}

bool PatcherStateDummy::isEmpty() const
{
    return true;
}

void PatcherStateDummy::add (const char*, double) {}

void PatcherStateDummy::add (const char*, Kind2Value) {}

void PatcherStateDummy::add (const char*, Kind3Value) {}

void PatcherStateDummy::add (const char*, bool) {}

// The argument is moved into a local and destroyed on return, so ownership leaves the caller just
// as with PatcherState; an empty body would leave the object with the caller.
void PatcherStateDummy::add (const char*, OwnedProcessObject&& value)
{
    OwnedProcessObject discarded (std::move (value));
}

void PatcherStateDummy::add (const char*, Kind7Value) {}

void PatcherStateDummy::add (const char*, const listbase<double>&) {}

void PatcherStateDummy::add (const char*, DataRef&& value)
{
    DataRef discarded (std::move (value));
}

// The local takes over the record's storage and its destructor frees it here.
void PatcherStateDummy::add (const char*, Kind11Record&& value)
{
    Kind11Record discarded (std::move (value));
}

void PatcherStateDummy::add (const char*, Kind12Value) {}

void PatcherStateDummy::add (const char*, const char*) {}

// Yields a neutral default where PatcherState would throw for a missing key.
double PatcherStateDummy::getFloat (const char*)
{
    return 0.0;
}

Kind2Value PatcherStateDummy::getValueKind2 (const char*)
{
    return Kind2Value{};
}

Kind3Value PatcherStateDummy::getValueKind3 (const char*)
{
    return Kind3Value{};
}

bool PatcherStateDummy::getBool (const char*)
{
    return false;
}

OwnedProcessObject PatcherStateDummy::takeOwnedObject (const char*)
{
    return OwnedProcessObject{};
}

Kind7Value PatcherStateDummy::getValueKind7 (const char*)
{
    return Kind7Value{};
}

listbase<double> PatcherStateDummy::getList (const char*)
{
    return spareList;
}

// A reference needs an object that outlives the call, so a member is handed out. Every key shares
// it, and whatever a caller writes there is seen by later calls.
DataRef& PatcherStateDummy::getDataRef (const char*)
{
    return spareDataRef;
}

Kind11Record& PatcherStateDummy::getValueKind11 (const char*)
{
    return spareRecord;
}

Kind12Value PatcherStateDummy::getValueKind12 (const char*)
{
    return Kind12Value{};
}

// The literal has static lifetime, so this pointer outlasts the dummy.
const char* PatcherStateDummy::getString (const char*)
{
    return "";
}

// Stays false even after an add, so callers that check first skip their getters.
bool PatcherStateDummy::containsValue (const char*) const
{
    return false;
}

} // namespace Runtime
