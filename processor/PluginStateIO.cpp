#include "processor/PluginProcessor.h"

#include "processor/StateIdentifiers.h"

#include <algorithm>
#include <cmath>

namespace
{
// The type JUCE's AudioProcessorValueTreeState gives each parameter's child.
const juce::Identifier paramType{ "PARAM" };

namespace ids = stateIdentifiers;

// A copy of the properties of source that are named in names, in source's order.
void copyProperties (const juce::ValueTree& source, juce::ValueTree& destination,
                     std::initializer_list<juce::Identifier> names)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);
        if (std::find (names.begin(), names.end(), name) != names.end())
            destination.setProperty (name, source[name], nullptr);
    }
}

// The part of a state that the format has, in the state's order: the root's three override
// switches; one PARAM {id, value} per parameter (the first for each id); the first
// RANDOM_BIASES with its RANDOM_BIAS {index, value} children; the first modelIndex {value}.
// Anything else is dropped: a state is kept as the parameter state and written back on every
// save, and JUCE's attribute and property lists grow quadratically slower with their length.
//
// PARAM values: one that is not a finite number is replaced by the parameter's current value
// (so it is ignored; JUCE would read "abc" as 0 and pass NaN on to the runtime), one outside
// the range is clamped into it; a parameter without an entry, or whose entry has no value,
// gets one with its current value, so it keeps that value (JUCE would reset it to its
// default). Random is momentary: it is loaded as 0, so a state saved while it was held never
// randomises again on loading.
juce::ValueTree formatPartOf (const juce::ValueTree& source, juce::AudioProcessorValueTreeState& apvts)
{
    juce::ValueTree tree (ids::ZIVEK_VELTRO);
    copyProperties (source, tree, { ids::BleedOverride, ids::SpikeOverride, ids::StressOverride });

    juce::StringArray parameterIds;
    bool biasesSeen = false, modelSeen = false;

    const auto realValueOf = [] (juce::RangedAudioParameter& parameter)
    { return static_cast<double> (parameter.convertFrom0to1 (parameter.getValue())); };

    for (const auto& child : source)
    {
        if (child.hasType (paramType))
        {
            const auto id = child[ids::id].toString();
            auto* parameter = apvts.getParameter (id);
            if (parameter == nullptr || parameterIds.contains (id))
                continue;

            parameterIds.add (id);
            juce::ValueTree entry (paramType);
            copyProperties (child, entry, { ids::id, ids::value });

            const auto& range = parameter->getNormalisableRange();
            double value = 0.0;

            if (id == ids::Random.toString())
                entry.setProperty (ids::value, 0.0, nullptr);
            else if (!PluginState::readFiniteNumber (child[ids::value], value))
                entry.setProperty (ids::value, realValueOf (*parameter), nullptr);
            else if (value < range.start || value > range.end)
                entry.setProperty (
                    ids::value,
                    juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), value), nullptr);

            tree.appendChild (entry, nullptr);
        }
        else if (child.hasType (ids::RANDOM_BIASES) && !biasesSeen)
        {
            biasesSeen = true;
            juce::ValueTree biases (ids::RANDOM_BIASES);

            for (const auto& bias : child)
            {
                if (!bias.hasType (ids::RANDOM_BIAS))
                    continue;

                juce::ValueTree entry (ids::RANDOM_BIAS);
                copyProperties (bias, entry, { ids::index, ids::value });
                biases.appendChild (entry, nullptr);
            }

            tree.appendChild (biases, nullptr);
        }
        else if (child.hasType (ids::modelIndex) && !modelSeen)
        {
            modelSeen = true;
            juce::ValueTree model (ids::modelIndex);
            copyProperties (child, model, { ids::value });
            tree.appendChild (model, nullptr);
        }
    }

    for (auto* parameter : apvts.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || parameterIds.contains (ranged->getParameterID()))
            continue;

        juce::ValueTree entry (paramType);
        entry.setProperty (ids::id, ranged->getParameterID(), nullptr);
        entry.setProperty (
            ids::value, ranged == apvts.getParameter (ids::Random.toString()) ? 0.0 : realValueOf (*ranged), nullptr);
        tree.appendChild (entry, nullptr);
    }

    return tree;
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
    // holds every parameter's current value, except the macros': the mapping writes them back
    // without telling the parameter state (writeMacro), so they are taken from its copies. A
    // copy that disagrees with the value the macro was last given (setMacroValues) is one that
    // a report from the audio thread wrote from a value it read before a state load replaced
    // it: the value given wins.
    // A whole state: never one that a load on another thread is half way through.
    const std::lock_guard<std::recursive_mutex> noLoad (stateLoadLock);
    auto tree = apvts.copyState();

    for (size_t i = 0; i < setMacroValues.size(); ++i)
    {
        auto* macro = macroParameter (i);
        auto child = tree.getChildWithProperty (ids::id, macro->getParameterID());
        if (!child.isValid() || !child.hasType (paramType))
            continue;

        float value = apvts.getRawParameterValue (macro->getParameterID())->load();
        const float given = setMacroValues[i].load();
        if (macro->convertTo0to1 (value) != given)
            value = macro->convertFrom0to1 (given);
        child.setProperty (ids::value, static_cast<double> (value), nullptr);
    }

    // A value that is not a finite number never goes into a state: the parameter's own value
    // (which never is one) takes its place.
    for (auto child : tree)
    {
        double value = 0.0;
        if (!child.hasType (paramType) || PluginState::readFiniteNumber (child[ids::value], value))
            continue;
        if (auto* parameter = apvts.getParameter (child[ids::id].toString()))
            child.setProperty (ids::value, static_cast<double> (parameter->convertFrom0to1 (parameter->getValue())),
                               nullptr);
    }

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

    // The format's part of the tree becomes the parameter state; the caller's tree is left as
    // it was.
    const auto tree = formatPartOf (source, apvts);
    const std::lock_guard<std::recursive_mutex> loading (stateLoadLock);

    // A new epoch (see the processor's header): from here on, a randomisation step or request
    // of the previous one is refused, and so is a host's echo of a value told before now. The
    // macros' values of the state are this epoch's own from the start: the parameter state
    // sets them below as any write, and a host may give them back.
    juce::uint32 loadEpoch = 0;
    {
        const std::lock_guard<std::mutex> guard (mappingWriteLock);
        epoch.store (epoch.load() + 1);
        loadEpoch = loadNumber (epoch.load());
    }
    // Counted again when the load is done, however it ends: notes may map again.
    struct LoadEnds
    {
        AudioPluginAudioProcessor& processor;
        ~LoadEnds()
        {
            const std::lock_guard<std::mutex> guard (processor.mappingWriteLock);
            processor.epoch.store (processor.epoch.load() + 1);
        }
    } loadEnds{ *this };
    // The load's own sets of the parameters are noted below, in its epoch, not as they happen.
    struct LoadingHere
    {
        const AudioPluginAudioProcessor* previous = loadingOnThisThread;
        explicit LoadingHere (const AudioPluginAudioProcessor* processor) { loadingOnThisThread = processor; }
        ~LoadingHere() { loadingOnThisThread = previous; }
    } loadingHere{ this };
    // The last note's jitter is the earlier epoch's too: the load maps without it, as a fresh
    // instance does, until the next note draws its own. Inside the mapping guard, so that a
    // note's publication that passed its check of the epoch before the count is over by now.
    {
        const std::lock_guard<std::mutex> guard (mappingLock);
        for (auto& value : jitter)
            value.store (0.0f, std::memory_order_relaxed);
    }
    // The state's values are this epoch's own before the load sets them: a host that gives one
    // back is taken, whenever it does.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto child = tree.getChildWithProperty (ids::id, ranged->getParameterID());
            if (child.hasProperty (ids::value))
                noteTold (echoIndexOf (*parameter), ranged->convertTo0to1 (static_cast<float> (child[ids::value])),
                          loadEpoch);
        }

    bleedOverride.store (static_cast<bool> (tree[ids::BleedOverride]));
    spikeOverride.store (static_cast<bool> (tree[ids::SpikeOverride]));
    stressOverride.store (static_cast<bool> (tree[ids::StressOverride]));

    // JUCE sets every parameter from its PARAM child (each parameter has one by now).
    apvts.replaceState (tree);
    if (heardRandomValue.load() != 0.0f)
        randomParameter->setValueNotifyingHost (0.0f);
    // The parameter state has no undo manager of its own, so the history of randomisations,
    // which would undo into the biases of the previous state, is cleared here, or by the
    // message thread for a host that loads on another thread.
    if (isMessageThread())
        undoManager.clearUndoHistory();
    else
        undoHistoryToClear.store (true, std::memory_order_release);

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
            // The biases of the model just selected, with the loaded ones over them, published
            // whole.
            const std::lock_guard<std::mutex> guard (mappingWriteLock);
            const auto current = getBiases();
            std::vector<float> values (current.begin(), current.end());
            for (const auto& [index, value] : loaded)
                if (index < static_cast<int> (values.size()))
                    values[static_cast<size_t> (index)] = value;
            publishMappingLocked (mappingWithBiases (values.data(), values.size()));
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

    // The macros are told again. A telling under way on the message thread while the load ran
    // on another may reach the host after the load's own changes, with a value from before
    // the load (the host would keep showing it); and a VST3 host reads every parameter again
    // after it loaded a state, at a moment of its own, and a value read then may be one that
    // the next drain corrects.
    forgetWhatTheHostHeard();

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
    lastStateTaken.store (data != nullptr && sizeInBytes > 0 &&
                          loadStateFromTree (PluginState::fromUtf8 (data, static_cast<size_t> (sizeInBytes))));
}

// For the VST3 wrapper's setState (cmake/juce-patches/vst3-wrapper.patch), which tells the host
// whether its state was taken.
bool veltroLastStateWasTaken (const juce::AudioProcessor& processor)
{
    const auto* ours = dynamic_cast<const AudioPluginAudioProcessor*> (&processor);
    return ours != nullptr && ours->wasLastStateTaken();
}
