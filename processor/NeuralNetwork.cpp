#include "processor/NeuralNetwork.h"

#include "patch/signal/VectorMath.h"

#include <cmath>

DenseLayer::DenseLayer (Eigen::MatrixXd layerWeights, Eigen::VectorXd layerBiases)
    : biases (std::move (layerBiases))
    , weights (std::move (layerWeights))
{
}

namespace
{
uint64_t newSerial()
{
    static std::atomic<uint64_t> last{ 0 };
    return last.fetch_add (1) + 1;
}
} // namespace

NeuralNetwork::NeuralNetwork()
    : serial (newSerial())
{
}

double NeuralNetwork::sigmoid (double x)
{
    // Our own exp: the C library's differs between platforms in the last bit now and then.
    return 1.0 / (1.0 + Runtime::VectorMath::exp (-x));
}

int NeuralNetwork::getNumOutputs() const
{
    return layers.isEmpty() ? 0 : static_cast<int> (layers.getLast()->biases.size());
}

void NeuralNetwork::clearLayers()
{
    for (int i = layers.size(); --i >= 0;)
        layers.remove (i);

    layers.clearQuick (true);
    serial = newSerial();
}

namespace
{
// The numbers of an array of at least count numbers, or false. juce::var's operator[] must
// not be given an index that its array does not have.
bool readNumbers (const juce::var& list, int count, double* destination, int stride)
{
    const auto* array = list.getArray();

    if (array == nullptr || array->size() < count)
        return false;

    for (int k = 0; k < count; ++k)
        destination[k * stride] = static_cast<double> (array->getReference (k));

    return true;
}
} // namespace

bool NeuralNetwork::loadFromJson (juce::var model)
{
    clearLayers();
    layers.minimiseStorageOverheads();

    const auto* layerList = model.getProperty ("layers", {}).getArray();

    if (layerList == nullptr || layerList->isEmpty())
        return false;

    int expectedRows = 2;

    for (const auto& layer : *layerList)
    {
        const int rows = layer.getProperty ("rows", 0);
        const int cols = layer.getProperty ("cols", 0);

        if (rows != expectedRows || cols < 1 || cols > maxLayerWidth)
        {
            clearLayers();
            return false;
        }

        Eigen::VectorXd biases (cols);
        Eigen::MatrixXd weights (rows, cols);
        const auto* weightRows = layer.getProperty ("weights", {}).getArray();
        bool complete = readNumbers (layer.getProperty ("biases", {}), cols, biases.data(), 1) &&
                        weightRows != nullptr && weightRows->size() >= rows;

        // Column-major storage: weight (i, j) lives at i + j * rows.
        for (int i = 0; complete && i < rows; ++i)
            complete = readNumbers (weightRows->getReference (i), cols, weights.data() + i, rows);

        if (!complete)
        {
            clearLayers();
            return false;
        }

        layers.add (new DenseLayer (std::move (weights), std::move (biases)));
        expectedRows = cols;
    }

    serial = newSerial();
    return true;
}

void NeuralNetwork::forward (double x, double y, float* destination, int count) const
{
    if (layers.isEmpty())
        return;

    // Two buffers on the stack take turns as a layer's input and output.
    double buffers[2][maxLayerWidth];
    buffers[0][0] = x;
    buffers[0][1] = y;
    Eigen::Index width = 2;
    int current = 0;

    for (int l = 0; l < layers.size(); ++l)
    {
        const auto& layer = *layers.getUnchecked (l);
        const Eigen::Map<const Eigen::VectorXd> v (buffers[current], width);
        Eigen::Map<Eigen::VectorXd> z (buffers[1 - current], layer.biases.size());
        // z_j = sum_i W(i, j) v_i + b_j, then the sigmoid (called directly: it runs on the audio
        // thread at every note-on).
        z.noalias() = layer.weights.transpose() * v;
        z += layer.biases;

        for (Eigen::Index j = 0; j < z.size(); ++j)
            z (j) = sigmoid (z (j));

        width = z.size();
        current = 1 - current;
    }

    const int n = juce::jmin (static_cast<int> (width), count);

    for (int j = 0; j < n; ++j)
        destination[j] = static_cast<float> (buffers[current][j]);
}

void NeuralNetwork::forward (double x, double y, juce::Array<float>& destination) const
{
    forward (x, y, destination.getRawDataPointer(), destination.size());
}
