#pragma once

#include <juce_core/juce_core.h>

#include <Eigen/Core>

#include <functional>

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

    // Replaces the layers with those of a parsed model file ({"layers": [{rows, cols,
    // biases, weights}, ...]}). Returns false, leaving no layers, when the model's sizes do
    // not chain from 2 inputs (a missing layer list, a layer without rows or cols, or rows
    // that differ from the previous layer's cols), or when a layer has fewer biases or
    // weights than its sizes say.
    bool loadFromJson (juce::var model);

    // Writes the outputs for the input (x, y) into destination from element 0 on, at most
    // destination.size() of them. Writes nothing when the network has no layers. Uses the
    // network's own scratch vectors, so it allocates nothing; not reentrant.
    void forward (double x, double y, juce::Array<float>& destination);

    void clearLayers();

    int getNumLayers() const { return layers.size(); }
    int getNumOutputs() const;
    const DenseLayer* getLayer (int index) const { return layers[index]; }

    static double sigmoid (double x);

private:
    juce::OwnedArray<DenseLayer> layers;
    std::function<double (double)> activation;
    // One vector per layer output, sized by loadFromJson, and the input.
    std::vector<Eigen::VectorXd> scratch;
    Eigen::VectorXd input;
};
