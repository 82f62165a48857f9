#include "processor/PluginProcessor.h"

#include "processor/StateIdentifiers.h"

#include <cmath>

namespace
{
// The type JUCE's AudioProcessorValueTreeState gives each parameter's child.
const juce::Identifier paramType{ "PARAM" };

namespace ids = stateIdentifiers;

// A PARAM value that is not a finite number is replaced by the parameter's current value
// (so it is ignored); one outside the range is clamped into it. JUCE would otherwise read
// "abc" as 0 and pass NaN on to the runtime.
void sanitiseParameterValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& apvts)
{
    for (auto child : tree)
    {
        if (!child.hasType (paramType) || !child.hasProperty (ids::value))
            continue;

        auto* parameter = apvts.getParameter (child[ids::id].toString());
        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        double value = 0.0;

        if (!PluginState::readFiniteNumber (child[ids::value], value))
            child.setProperty (ids::value, static_cast<double> (range.convertFrom0to1 (parameter->getValue())),
                               nullptr);
        else if (value < range.start || value > range.end)
            child.setProperty (ids::value,
                               juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), value),
                               nullptr);
    }
}

// An index property that is a whole number within [0, size).
bool readIndex (const juce::var& property, int size, int& index)
{
    double value = 0.0;

    if (!PluginState::readFiniteNumber (property, value) || value < 0.0 || value >= size || value != std::floor (value))
        return false;

    index = static_cast<int> (value);
    return true;
}
} // namespace

PluginStateTree AudioPluginAudioProcessor::createStateTree()
{
    // copyState first writes pending parameter changes into the parameter state, so the copy
    // holds every parameter's current value.
    auto tree = apvts.copyState();

    auto biasTree = tree.getChildWithName (ids::RANDOM_BIASES);
    if (!biasTree.isValid())
    {
        biasTree = juce::ValueTree (ids::RANDOM_BIASES);
        tree.appendChild (biasTree, nullptr);
    }
    biasTree.removeAllChildren (nullptr);

    const auto currentBiases = getBiases();
    for (int i = 0; i < currentBiases.size(); ++i)
    {
        juce::ValueTree bias (ids::RANDOM_BIAS);
        bias.setProperty (ids::index, i, nullptr);
        bias.setProperty (ids::value, static_cast<double> (currentBiases.getUnchecked (i)), nullptr);
        biasTree.appendChild (bias, nullptr);
    }

    auto modelTree = tree.getChildWithName (ids::modelIndex);
    if (!modelTree.isValid())
    {
        modelTree = juce::ValueTree (ids::modelIndex);
        tree.appendChild (modelTree, nullptr);
    }
    modelTree.setProperty (ids::value, modelIndex.load(), nullptr);

    tree.setProperty (ids::BleedOverride, bleedOverride.load(), nullptr);
    tree.setProperty (ids::SpikeOverride, spikeOverride.load(), nullptr);
    tree.setProperty (ids::StressOverride, stressOverride.load(), nullptr);
    return tree;
}

bool AudioPluginAudioProcessor::loadStateFromTree (const PluginStateTree& source)
{
    // A damaged or foreign state would empty the parameter state and switch everything off:
    // it is refused and the current state kept.
    if (!source.isValid() || !source.hasType (ids::ZIVEK_VELTRO))
        return false;

    // The copy is what the parameter state becomes; the caller's tree is left as it was.
    auto tree = source.createCopy();
    sanitiseParameterValues (tree, apvts);

    bleedOverride.store (static_cast<bool> (tree[ids::BleedOverride]));
    spikeOverride.store (static_cast<bool> (tree[ids::SpikeOverride]));
    stressOverride.store (static_cast<bool> (tree[ids::StressOverride]));

    // JUCE sets every parameter from its PARAM child; one without a child keeps its value.
    apvts.replaceState (tree);
    // The parameter state has no undo manager of its own, so the history of randomisations,
    // which would undo into the biases of the previous state, is cleared here.
    undoManager.clearUndoHistory();

    matterX->sendValueChangedMessageToListeners (matterX->getValue());
    matterY->sendValueChangedMessageToListeners (matterY->getValue());

    const auto modelTree = tree.getChildWithName (ids::modelIndex);
    if (modelTree.isValid())
    {
        int index = 0;
        if (!modelTree.hasProperty (ids::value) || readIndex (modelTree[ids::value], mappingPresets.size(), index))
            setModelIndex (index);
    }

    const auto biasTree = tree.getChildWithName (ids::RANDOM_BIASES);
    if (biasTree.isValid())
    {
        const int numBiases = getListLength (ids::allParams);
        std::vector<std::pair<int, float>> loaded;
        loaded.reserve (static_cast<size_t> (numBiases));

        for (const auto& entry : biasTree)
        {
            int index = 0;
            double value = 0.0;

            // The biases stay within [-0.5, 0.5], as randomisation keeps them.
            if (readIndex (entry[ids::index], numBiases, index) &&
                PluginState::readFiniteNumber (entry[ids::value], value))
                loaded.emplace_back (index, static_cast<float> (juce::jlimit (-0.5, 0.5, value)));
        }

        {
            const std::lock_guard<std::mutex> guard (mappingLock);
            for (const auto& [index, value] : loaded)
                if (index < biases.size())
                    biases.setUnchecked (index, value);
        }

        for (const auto& child : tree)
        {
            double value = 0.0;
            if (child.hasType (paramType) && child[ids::id].toString() == ids::Instability.toString() &&
                PluginState::readFiniteNumber (child[ids::value], value))
            {
                instability->setValueNotifyingHost (instability->convertTo0to1 (static_cast<float> (value)));
                break;
            }
        }
    }

    updateMapping();

    if (auto* editorSide = dynamic_cast<StateLoadListener*> (getActiveEditor()))
        editorSide->stateLoaded (modelTree.isValid());

    return true;
}

void AudioPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
    const auto text = PluginState::toXmlText (createStateTree());

    if (text.isNotEmpty())
        destData.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void AudioPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 1)
        return;

    loadStateFromTree (PluginState::fromUtf8 (data, static_cast<size_t> (sizeInBytes)));
}
