#pragma once

#include <juce_core/juce_core.h>

#include <Eigen/Core>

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

    int getNumLayers() const { return layers.size(); }
    int getNumOutputs() const;
    const DenseLayer* getLayer (int index) const { return layers[index]; }

    static double sigmoid (double x);

private:
    juce::OwnedArray<DenseLayer> layers;
};
