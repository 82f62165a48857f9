/*
 * Converts plug-in state trees to XML text and bytes back to trees, and parses the numbers held in
 * their properties. Text input is passed on to the byte reader, so both ways in meet the same
 * bounds and root check. Failure comes back as an invalid tree or false, not as an exception
 * thrown here.
 */
#include "processor/PluginState.h"

#include "processor/StateIdentifiers.h"
#include "processor/StrictXml.h"

#include <cmath>

namespace PluginState
{
juce::String toXmlText (const PluginStateTree& tree)
{
    if (!tree.isValid())
        return {};

    if (const auto xml = tree.createXml())
        return xml->toString();

    return {};
}

PluginStateTree fromUtf8 (const void* data, size_t numBytes, juce::String* error)
{
    // Leaves error untouched on success, so a caller must judge by the returned tree.
    const auto fail = [error] (const juce::String& why)
    {
        if (error != nullptr)
            *error = why;
        return PluginStateTree();
    };

    const auto read =
        StrictXml::read (data, numBytes, { maxTextBytes, maxDepth, maxElements, maxAttributesPerElement });
    if (read.root == nullptr)
        return fail (read.error);
    if (!read.root->hasTagName (stateIdentifiers::ZIVEK_VELTRO.toString()))
        return fail ("its root element is not ZIVEK_VELTRO");

    return juce::ValueTree::fromXml (*read.root);
}

PluginStateTree fromXmlText (const juce::String& text)
{
    return fromUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool readFiniteNumber (const juce::var& value, double& result)
{
    // A bool counts as 1 or 0; a double may still be NaN or infinite.
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        result = static_cast<double> (value);
        return std::isfinite (result);
    }

    if (!value.isString())
        return false;

    // JUCE's own number parsing is locale-independent but reads "abc" as 0 and "5-" as 5: the
    // whole text must be one decimal number, [+-]digits[.digits][e[+-]digits].
    const auto text = value.toString().trim();
    auto p = text.getCharPointer();
    const auto isDigit = [&p] { return *p >= '0' && *p <= '9'; };
    int digits = 0;

    if (*p == '+' || *p == '-')
        ++p;
    for (; isDigit(); ++p)
        ++digits;
    if (*p == '.')
        for (++p; isDigit(); ++p)
            ++digits;
    // Digits on both sides of the point count together: "5." and ".5" pass, "." and "e5" do not.
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!isDigit())
            return false;
        while (isDigit())
            ++p;
    }
    // "1e1e1" stops at the second e and is refused here.
    if (!p.isEmpty())
        return false;

    // result is written before the finite test, so it means something only when true is returned.
    result = text.getDoubleValue();
    return std::isfinite (result);
}
} // namespace PluginState
