#pragma once

#include <juce_core/juce_core.h>

#include <Eigen/Core>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

// One fully connected layer: weights(i, j) from input i to output j, one bias per output.
struct DenseLayer
{
    DenseLayer (Eigen::MatrixXd layerWeights, Eigen::VectorXd layerBiases);

    Eigen::VectorXd biases;  // cols
    Eigen::MatrixXd weights; // rows x cols, column-major
};

// The mapping network: layers applied in order, the logistic sigmoid after every layer, so
// every output lies in [0, 1].
class NeuralNetwork
{
public:
    NeuralNetwork();

    // The widest layer that a model may have: forward keeps its layer outputs on the stack.
    static constexpr int maxLayerWidth = 512;

    // Replaces the layers with those of a parsed model file ({"layers": [{rows, cols,
    // biases, weights}, ...]}). Returns false, leaving no layers, when the model's sizes do
    // not chain from 2 inputs (a missing layer list, a layer without rows or cols, or rows
    // that differ from the previous layer's cols), when a layer is wider than maxLayerWidth,
    // or when a layer has fewer biases or weights than its sizes say.
    bool loadFromJson (juce::var model);

    // Writes the outputs for the input (x, y) into destination from element 0 on, at most
    // count of them. Writes nothing when the network has no layers. Allocates nothing and
    // changes nothing, so any number of threads may run it at once on one network.
    void forward (double x, double y, float* destination, int count) const;
    void forward (double x, double y, juce::Array<float>& destination) const;

    void clearLayers();

    // A number that no other network, and no other set of layers of this one, has had (never
    // 0): equal serials and equal inputs give equal outputs.
    uint64_t getSerial() const { return serial; }

    int getNumLayers() const { return layers.size(); }
    int getNumOutputs() const;
    const DenseLayer* getLayer (int index) const { return layers[index]; }

    static double sigmoid (double x);

private:
    juce::OwnedArray<DenseLayer> layers;
    uint64_t serial;
};

// The first count outputs of the last forward pass kept, with the network's serial and the
// input's bits, so that the same input to the same network is not computed again. Any thread
// may read while one writer at a time (the owner serialises them) replaces the values: a
// sequence count, odd while a write is under way, tells a reader whether what it read is one
// write's whole.
template <int count>
class NetworkOutputMemo
{
public:
    // Copies the kept outputs to destination and returns true when they are those of
    // (serial, x, y), bit for bit; otherwise false, destination possibly written.
    bool read (uint64_t serial, double x, double y, float* destination) const
    {
        const uint64_t before = sequence.load (std::memory_order_acquire);
        if ((before & 1) != 0 || serial == 0 || keySerial.load (std::memory_order_relaxed) != serial ||
            keyX.load (std::memory_order_relaxed) != bitsOf (x) || keyY.load (std::memory_order_relaxed) != bitsOf (y))
            return false;
        for (int i = 0; i < count; ++i)
            destination[i] = values[static_cast<size_t> (i)].load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        return sequence.load (std::memory_order_relaxed) == before;
    }

    // Keeps the outputs of (serial, x, y). Never called by two threads at once.
    void write (uint64_t serial, double x, double y, const float* outputs)
    {
        const uint64_t before = sequence.load (std::memory_order_relaxed);
        sequence.store (before + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        keySerial.store (serial, std::memory_order_relaxed);
        keyX.store (bitsOf (x), std::memory_order_relaxed);
        keyY.store (bitsOf (y), std::memory_order_relaxed);
        for (int i = 0; i < count; ++i)
            values[static_cast<size_t> (i)].store (outputs[i], std::memory_order_relaxed);
        sequence.store (before + 2, std::memory_order_release);
    }

private:
    static uint64_t bitsOf (double value)
    {
        uint64_t bits;
        std::memcpy (&bits, &value, sizeof bits);
        return bits;
    }

    std::atomic<uint64_t> sequence{ 0 };
    std::atomic<uint64_t> keySerial{ 0 }, keyX{ 0 }, keyY{ 0 };
    std::array<std::atomic<float>, static_cast<size_t> (count)> values{};
};
