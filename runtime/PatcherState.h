#pragma once

#include "runtime/DataRef.h"
#include "runtime/List.h"
#include "runtime/PlatformInterface.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace Runtime
{

class ProcessInterface;
class PatcherState;

// Kinds 2, 3, 7 and 12 each hold a 64-bit value that is stored and returned unchanged.
// Each has its own type so that every add overload and variant alternative is distinct.
enum class Kind2Value : int64_t
{
};
enum class Kind3Value : uint64_t
{
};
enum class Kind7Value : int64_t
{
};
enum class Kind12Value : int64_t
{
};

// Kind 11: four 64-bit words; the third points to storage owned through platformInterface
// (freed with it). Move-only.
struct Kind11Record
{
    Kind11Record() = default;
    Kind11Record (uint64_t firstWord, uint64_t secondWord, void* ownedStorage, uint64_t fourthWord)
        : word0 (firstWord)
        , word1 (secondWord)
        , storage (ownedStorage)
        , word3 (fourthWord)
    {
    }
    Kind11Record (Kind11Record&& other) noexcept;
    Kind11Record& operator= (Kind11Record&& other) noexcept;
    Kind11Record (const Kind11Record&) = delete;
    Kind11Record& operator= (const Kind11Record&) = delete;
    ~Kind11Record();

    uint64_t word0 = 0;
    uint64_t word1 = 0;
    void* storage = nullptr; // owned, from platformInterface
    uint64_t word3 = 0;
};

// Deletes an owned processing object through the virtual destructor of its own class
// (ProcessInterface has none), captured when the object was wrapped.
struct ProcessObjectDeleter
{
    void (*destroy) (ProcessInterface*) = nullptr;

    void operator() (ProcessInterface* object) const
    {
        if (object != nullptr && destroy != nullptr)
            destroy (object);
    }
};

// Kind 5: an owned processing object (a patcher, or an external).
using OwnedProcessObject = std::unique_ptr<ProcessInterface, ProcessObjectDeleter>;

// Wraps an object of a class derived from ProcessInterface with a virtual destructor.
template <typename T>
OwnedProcessObject makeOwnedProcessObject (std::unique_ptr<T> object)
{
    T* raw = object.release();
    return OwnedProcessObject (raw, ProcessObjectDeleter{ [] (ProcessInterface* p) { delete static_cast<T*> (p); } });
}

struct ValueHolder;

// Kind 8: index to element; an element, once used, holds a sub-state.
using SubStateList = std::unordered_map<uint64_t, std::shared_ptr<ValueHolder>>;

// The typed value of one entry. The variant index is the kind number.
using ValueVariant = std::variant<std::monostate,                // 0: a new entry
                                  double,                        // 1
                                  Kind2Value,                    // 2
                                  Kind3Value,                    // 3
                                  bool,                          // 4
                                  OwnedProcessObject,            // 5
                                  std::shared_ptr<PatcherState>, // 6: sub-state
                                  Kind7Value,                    // 7
                                  std::shared_ptr<SubStateList>, // 8: sub-state list
                                  listbase<double>,              // 9
                                  DataRef,                       // 10
                                  Kind11Record,                  // 11
                                  Kind12Value,                   // 12
                                  String>;                       // 13: a copy of the added text

struct ValueHolder
{
    enum Kind : int
    {
        emptyKind = 0,
        floatKind = 1,
        kind2 = 2,
        kind3 = 3,
        boolKind = 4,
        ownedObjectKind = 5,
        subStateKind = 6,
        kind7 = 7,
        subStateListKind = 8,
        listKind = 9,
        dataRefKind = 10,
        kind11 = 11,
        kind12 = 12,
        stringKind = 13
    };

    int getKind() const { return value.valueless_by_exception() ? -1 : static_cast<int> (value.index()); }

    ValueVariant value;
};

// A getter found no value under the key, or a value of another kind. Derives from
// std::bad_variant_access (what the variant library throws on a kind mismatch) and carries a
// message that names the key and the kinds.
class PatcherStateAccessError : public std::bad_variant_access
{
public:
    explicit PatcherStateAccessError (const std::string& text)
        : message (text)
    {
    }
    const char* what() const noexcept override { return message.what(); }

private:
    std::runtime_error message; // copying it cannot throw
};

// A tree node of named typed values. The add overloads are declared in reverse of their slot
// order (double first, text last).
class PatcherStateInterface
{
public:
    virtual ~PatcherStateInterface() = default;

    virtual PatcherStateInterface& findSubState (const char* key) = 0;
    virtual PatcherStateInterface& getSubState (const char* key) = 0;
    virtual PatcherStateInterface& findSubStateAt (const char* key, uint64_t index) = 0;
    virtual PatcherStateInterface& getSubStateAt (const char* key, uint64_t index) = 0;
    virtual bool isEmpty() const = 0;
    virtual void add (const char* key, double value) = 0;                  // kind 1
    virtual void add (const char* key, Kind2Value value) = 0;              // kind 2
    virtual void add (const char* key, Kind3Value value) = 0;              // kind 3
    virtual void add (const char* key, bool value) = 0;                    // kind 4
    virtual void add (const char* key, OwnedProcessObject&& value) = 0;    // kind 5
    virtual void add (const char* key, Kind7Value value) = 0;              // kind 7
    virtual void add (const char* key, const listbase<double>& value) = 0; // kind 9
    virtual void add (const char* key, DataRef&& value) = 0;               // kind 10
    virtual void add (const char* key, Kind11Record&& value) = 0;          // kind 11
    virtual void add (const char* key, Kind12Value value) = 0;             // kind 12
    virtual void add (const char* key, const char* text) = 0;              // kind 13
    virtual double getFloat (const char* key) = 0;
    virtual Kind2Value getValueKind2 (const char* key) = 0;
    virtual Kind3Value getValueKind3 (const char* key) = 0;
    virtual bool getBool (const char* key) = 0;
    virtual OwnedProcessObject takeOwnedObject (const char* key) = 0;
    virtual Kind7Value getValueKind7 (const char* key) = 0;
    virtual listbase<double> getList (const char* key) = 0;
    virtual DataRef& getDataRef (const char* key) = 0;
    virtual Kind11Record& getValueKind11 (const char* key) = 0;
    virtual Kind12Value getValueKind12 (const char* key) = 0;
    virtual const char* getString (const char* key) = 0;
    virtual bool containsValue (const char* key) const = 0;
};

// The real tree node: a hash map from key text to ValueHolder. Keys hash with tagHash into
// a power-of-two bucket table (8 buckets at first, grown to keep at most one entry per
// bucket) and compare with platformInterface strcmp. Entries are never removed, and nodes do
// not move, so references returned by getters stay valid while the state lives.
//
// Getters never change the tree: a missing key or a value of another kind throws
// PatcherStateAccessError and leaves no entry behind. No lock: one thread fills a state,
// then hands it over whole.
class PatcherState final : public PatcherStateInterface
{
public:
    PatcherState();
    ~PatcherState() override;
    PatcherState (const PatcherState&) = delete;
    PatcherState& operator= (const PatcherState&) = delete;

    PatcherStateInterface& findSubState (const char* key) override;
    PatcherStateInterface& getSubState (const char* key) override;
    PatcherStateInterface& findSubStateAt (const char* key, uint64_t index) override;
    PatcherStateInterface& getSubStateAt (const char* key, uint64_t index) override;
    bool isEmpty() const override;
    void add (const char* key, double value) override;
    void add (const char* key, Kind2Value value) override;
    void add (const char* key, Kind3Value value) override;
    void add (const char* key, bool value) override;
    void add (const char* key, OwnedProcessObject&& value) override;
    void add (const char* key, Kind7Value value) override;
    void add (const char* key, const listbase<double>& value) override;
    void add (const char* key, DataRef&& value) override;
    void add (const char* key, Kind11Record&& value) override;
    void add (const char* key, Kind12Value value) override;
    void add (const char* key, const char* text) override;
    double getFloat (const char* key) override;
    Kind2Value getValueKind2 (const char* key) override;
    Kind3Value getValueKind3 (const char* key) override;
    bool getBool (const char* key) override;
    OwnedProcessObject takeOwnedObject (const char* key) override;
    Kind7Value getValueKind7 (const char* key) override;
    listbase<double> getList (const char* key) override;
    DataRef& getDataRef (const char* key) override;
    Kind11Record& getValueKind11 (const char* key) override;
    Kind12Value getValueKind12 (const char* key) override;
    const char* getString (const char* key) override;
    bool containsValue (const char* key) const override;

    uint64_t getNumEntries() const { return numEntries; }
    uint64_t getBucketCount() const { return buckets.size(); }

private:
    struct Entry
    {
        String key;
        uint32_t hash = 0;
        ValueHolder holder;
        std::unique_ptr<Entry> next;
    };

    Entry* find (const char* key) const;
    // The entry of key, inserted empty (kind 0) when absent; inserted: whether it was new.
    Entry& findOrInsert (const char* key, bool& inserted);
    void rehash (uint64_t newBucketCount);
    template <typename V>
    void emplace (const char* key, V&& value);
    // The value of kind K under key, or PatcherStateAccessError.
    template <std::size_t K>
    auto& valueOfKind (const char* key);

    std::vector<std::unique_ptr<Entry>> buckets;
    uint64_t numEntries = 0;
};

// A node that accepts everything and keeps nothing; sub-state operations give itself back.
class PatcherStateDummy final : public PatcherStateInterface
{
public:
    PatcherStateDummy() = default;
    ~PatcherStateDummy() override = default;

    PatcherStateInterface& findSubState (const char* key) override;
    PatcherStateInterface& getSubState (const char* key) override;
    PatcherStateInterface& findSubStateAt (const char* key, uint64_t index) override;
    PatcherStateInterface& getSubStateAt (const char* key, uint64_t index) override;
    bool isEmpty() const override;
    void add (const char* key, double value) override;
    void add (const char* key, Kind2Value value) override;
    void add (const char* key, Kind3Value value) override;
    void add (const char* key, bool value) override;
    void add (const char* key, OwnedProcessObject&& value) override;
    void add (const char* key, Kind7Value value) override;
    void add (const char* key, const listbase<double>& value) override;
    void add (const char* key, DataRef&& value) override;
    void add (const char* key, Kind11Record&& value) override;
    void add (const char* key, Kind12Value value) override;
    void add (const char* key, const char* text) override;
    double getFloat (const char* key) override;
    Kind2Value getValueKind2 (const char* key) override;
    Kind3Value getValueKind3 (const char* key) override;
    bool getBool (const char* key) override;
    OwnedProcessObject takeOwnedObject (const char* key) override;
    Kind7Value getValueKind7 (const char* key) override;
    listbase<double> getList (const char* key) override;
    DataRef& getDataRef (const char* key) override;
    Kind11Record& getValueKind11 (const char* key) override;
    Kind12Value getValueKind12 (const char* key) override;
    const char* getString (const char* key) override;
    bool containsValue (const char* key) const override;

private:
    listbase<double> spareList;
    DataRef spareDataRef;
    Kind11Record spareRecord;
};

// Presets travel as shared references; the engine hands an owning one to setPreset.
using SharedPatcherState = std::shared_ptr<PatcherState>;
using UniquePatcherState = std::unique_ptr<PatcherState>;

} // namespace Runtime
