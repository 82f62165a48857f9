#pragma once

#include "runtime/PlatformInterface.h"

#include <cstdint>

namespace Runtime
{

struct DataType
{
    enum Kind : int32_t
    {
        untyped = 0,
        float64Buffer = 2 // what a Float64Buffer view gives an untyped reference
    };

    int32_t kind = untyped;
    // Meaningful once kind is not 0.
    uint64_t channels = 0;
    double sampleRate = 0.0;
};

// A named block of bytes that a patch keeps its tables and delay buffers in. It owns the
// memory it allocated (ownsData) or borrows outside memory, which it never frees. The texts
// and owned memory come from platformInterface.
class DataRef
{
public:
    DataRef() = default;
    DataRef (DataRef&& other) noexcept;
    // Frees what this reference held (owned memory and texts) before taking over other's.
    DataRef& operator= (DataRef&& other) noexcept;
    DataRef (const DataRef&) = delete;
    DataRef& operator= (const DataRef&) = delete;
    ~DataRef();

    // Provides requestedSizeInBytes zeroed-or-kept bytes; see DataRef.cpp for the rules.
    void allocateIfNeeded();
    // The same for a caller that can do without the memory: when the platform has none, this
    // raises nothing, keeps the old memory as it was and returns false.
    bool allocateIfPossible();

    char* name = nullptr;
    char* file = nullptr;
    char* tag = nullptr;
    uint64_t sizeInBytes = 0;
    uint64_t requestedSizeInBytes = 0; // 0: nothing requested
    void* data = nullptr;
    bool updated = false;
    bool ownsData = false;
    bool fresh = false; // the last allocation produced new zeroed memory, nothing carried over
    bool internal = false;
    int64_t index = -1;
    DataType type;

private:
    bool allocate (bool raiseWhenOut);
    void freeOwned();
    // Takes every field but `fresh` from other, which is left with no texts, no memory,
    // sizes 0, ownsData false and index -1 (its type and other flags stay).
    void takeFrom (DataRef& other) noexcept;
};

// bytes = count x channels x itemSize. When that does not fit 64 bits, raises "data reference
// too large" (kind 1) and returns false: a wrapped product would give a block far smaller than
// the caller asked for. Callers change nothing when it returns false.
bool dataSizeInBytes (uint64_t count, uint64_t channels, uint64_t itemSize, uint64_t& bytes);

// A reference-counted typed view on a DataRef: a flat array of T. Views are created, held and
// released on one thread at a time, so the count is a plain integer.
template <typename T, typename R>
class DataView
{
public:
    DataView (const DataView&) = delete;
    DataView& operator= (const DataView&) = delete;
    virtual ~DataView() = default;

    virtual void refresh() { size = ref->sizeInBytes / sizeof (T); }

    virtual DataView* allocateIfNeeded()
    {
        ref->allocateIfNeeded();
        refresh();
        return this;
    }

    virtual void setSize (uint64_t n)
    {
        uint64_t bytes = 0;
        if (!dataSizeInBytes (n, 1, sizeof (T), bytes))
            return;
        ref->requestedSizeInBytes = bytes;
        ref->allocateIfNeeded();
        refresh();
    }

    int32_t referenceCount = 0;
    uint64_t size = 0; // number of items (frames, in an InterleavedAudioBuffer)
    R* ref = nullptr;

protected:
    explicit DataView (R& reference)
        : size (reference.sizeInBytes / sizeof (T))
        , ref (&reference)
    {
    }
};

// Frames x channels of interleaved T on a DataRef; size counts frames.
template <typename T, typename R>
class InterleavedAudioBuffer : public DataView<T, R>
{
public:
    void refresh() override
    {
        channels = this->ref->type.channels;
        frameData = static_cast<T*> (this->ref->data);
        this->size = channels > 0 ? this->ref->sizeInBytes / sizeof (T) / channels : 0;
    }

    InterleavedAudioBuffer* allocateIfNeeded() override
    {
        if (requestedChannels == 0)
            return this;
        if (channels != 0 && channels != requestedChannels && this->ref->data != nullptr)
            platformInterface->memset (this->ref->data, 0, this->ref->sizeInBytes);
        this->ref->type.channels = requestedChannels;
        refresh();
        this->ref->allocateIfNeeded();
        refresh();
        return this;
    }

    void setSize (uint64_t frames) override
    {
        uint64_t bytes = 0;
        if (!dataSizeInBytes (frames, channels, sizeof (T), bytes))
            return;
        this->ref->requestedSizeInBytes = bytes;
        this->ref->allocateIfNeeded();
        refresh();
    }

    // Changes the channel count keeping the number of frames; the old contents are lost and
    // the reference gets new zeroed memory.
    virtual void setChannels (uint64_t n);

    // Raises the reference's request to bytes when it asks for less, and asks for channels.
    void requestSize (uint64_t bytes, uint64_t channelCount)
    {
        if (this->ref->requestedSizeInBytes < bytes)
            this->ref->requestedSizeInBytes = bytes;
        requestedChannels = channelCount;
    }

    void setSampleRate (double sampleRate)
    {
        this->ref->type.sampleRate = sampleRate;
        refresh();
    }

    // Item (frame, channel); no bounds check.
    T& at (uint64_t frame, uint64_t channel) { return frameData[frame * channels + channel]; }

    uint64_t requestedChannels = 0;
    uint64_t channels = 0;
    T* frameData = nullptr;

protected:
    explicit InterleavedAudioBuffer (R& reference)
        : DataView<T, R> (reference)
    {
    }
};

template <typename T, typename R>
void InterleavedAudioBuffer<T, R>::setChannels (uint64_t n)
{
    if (n == channels)
        return;
    const uint64_t frames = this->size;
    uint64_t bytes = 0;
    if (!dataSizeInBytes (frames, n, sizeof (T), bytes))
        return; // checked first, so that a refused count leaves view and memory as they were
    this->ref->type.channels = n;
    refresh();
    channels = n;
    frameData = static_cast<T*> (this->ref->data);
    if (this->ref->ownsData && this->ref->data != nullptr)
        platformInterface->free (this->ref->data);
    this->ref->data = nullptr;
    this->ref->sizeInBytes = 0;
    this->ref->ownsData = false;
    this->ref->requestedSizeInBytes = bytes;
    this->ref->allocateIfNeeded();
    refresh();
}

// The one concrete view: interleaved doubles. Viewing an untyped reference types it
// (kind 2, 0 channels, 44100 Hz).
class Float64Buffer final : public InterleavedAudioBuffer<double, DataRef>
{
public:
    explicit Float64Buffer (DataRef& reference);

    // In place, what a new view of the same reference would be: types an untyped reference,
    // asks for no channels and reads the reference again. Allocates nothing (the audio thread
    // rebuilds views after a data reference update).
    void reattach();

    Float64Buffer* allocateIfNeeded() override
    {
        InterleavedAudioBuffer::allocateIfNeeded();
        return this;
    }
};

// Holds one reference to a view; dropping the last reference deletes the view (never the
// DataRef or its memory).
template <typename T, typename V>
class DataViewRef
{
public:
    DataViewRef() = default;
    explicit DataViewRef (V* view)
        : held (view)
    {
        retain();
    }
    DataViewRef (const DataViewRef& other)
        : held (other.held)
    {
        retain();
    }
    DataViewRef (DataViewRef&& other) noexcept
        : held (other.held)
    {
        other.held = nullptr;
    }

    DataViewRef& operator= (const DataViewRef& other)
    {
        if (held != other.held)
        {
            V* previous = held;
            held = other.held;
            retain();
            releaseView (previous);
        }
        return *this;
    }

    DataViewRef& operator= (DataViewRef&& other) noexcept
    {
        if (this != &other)
        {
            V* previous = held;
            held = other.held;
            other.held = nullptr;
            if (previous != held)
                releaseView (previous);
            else if (previous != nullptr)
                --previous->referenceCount; // the same view was held twice: drop one reference
        }
        return *this;
    }

    // Takes one reference to view and drops the one held before.
    DataViewRef& operator= (V* view)
    {
        if (view != held)
        {
            V* previous = held;
            held = view;
            retain();
            releaseView (previous);
        }
        return *this;
    }

    ~DataViewRef() { release(); }

    void release()
    {
        V* previous = held;
        held = nullptr;
        releaseView (previous);
    }

    V* get() const { return held; }
    V* operator->() const { return held; }
    V& operator*() const { return *held; }
    explicit operator bool() const { return held != nullptr; }

private:
    void retain()
    {
        if (held != nullptr)
            ++held->referenceCount;
    }

    static void releaseView (V* view)
    {
        if (view != nullptr && --view->referenceCount == 0)
            delete view;
    }

    V* held = nullptr;
};

} // namespace Runtime
