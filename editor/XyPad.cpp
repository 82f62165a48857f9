/*
 * Keeps a two-dimensional value in step with two plugin parameters and records a mouse drag that
 * changes them as one undo step. A mouse position becomes a clamped 0 to 1 pair, moveTo stores it
 * and notifies, and the attachment, as a listener, writes both parameters in real units. A change
 * that starts at a parameter runs the other way through setPadFromParameters, where the updating
 * flag stops it from being written back. Drag start must precede the first move and drag end must
 * follow the last, because gestures and undo values are taken there.
 */
#include "editor/XyPad.h"

#include "editor/GestureUndo.h"
#include "processor/PluginProcessor.h"

XyPad::~XyPad()
{
    // Weak references read null from here on, which is what the asynchronous callback in setValue
    // tests.
    masterReference.clear();
}

void XyPad::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void XyPad::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void XyPad::setValue (double newX, double newY, juce::NotificationType notification)
{
    if (newX == x && newY == y)
        return;

    x = newX;
    y = newY;

    // With dontSendNotification neither branch runs, so the pair is stored silently.
    if (notification == juce::sendNotification || notification == juce::sendNotificationSync)
        notifyValueChanged();
    else if (notification == juce::sendNotificationAsync)
        juce::MessageManager::callAsync (
            [pad = juce::WeakReference<XyPad> (this)]() mutable
            {
                // The pad may be gone by the time the message runs. Listeners read the pair at
                // that moment, so two quick asynchronous sets give two calls that both see the
                // second pair.
                if (auto* p = pad.get())
                    p->notifyValueChanged();
            });
}

void XyPad::setValueFromRange (double realX, double realY, juce::NotificationType notification)
{
    setValue (xRange.convertTo0to1 (realX), yRange.convertTo0to1 (realY), notification);
}

juce::Point<double> XyPad::getValue() const
{
    return { xRange.convertFrom0to1 (x), yRange.convertFrom0to1 (y) };
}

// JUCE calls the last registered listener first.
void XyPad::notifyValueChanged()
{
    listeners.call ([this] (Listener& l) { l.xyPadValueChanged (this); });

    if (onValueChange != nullptr)
        onValueChange();
}

juce::Point<double> XyPad::positionFromMouse (juce::Point<int> point) const
{
    // At least 1, so a pad without a size does not divide by zero. With a width of 200, x = 50
    // gives 0.25, while -10 and 250 clamp to 0 and 1.
    const double w = juce::jmax (1, getWidth());
    const double h = juce::jmax (1, getHeight());
    return { juce::jlimit (0.0, 1.0, point.x / w), juce::jlimit (0.0, 1.0, point.y / h) };
}

void XyPad::moveTo (juce::Point<double> p)
{
    // A drag that continues outside the pad can clamp to the same pair again; it then sends
    // nothing.
    if (p.x == x && p.y == y)
        return;

    x = p.x;
    y = p.y;
    notifyValueChanged();
}

void XyPad::callDragStarted()
{
    listeners.call ([this] (Listener& l) { l.xyPadDragStarted (this); });

    if (onDragStart != nullptr)
        onDragStart();
}

void XyPad::callDragEnded()
{
    // Listeners come before the callback, so an attachment has closed its gestures and recorded
    // the undo step when onDragEnd runs.
    listeners.call ([this] (Listener& l) { l.xyPadDragEnded (this); });

    if (onDragEnd != nullptr)
        onDragEnd();
}

//==============================================================================
namespace
{
// One drag of the pad: both parameters' normalised values before and after.
class PadMove : public juce::UndoableAction
{
public:
    // The action keeps references, so both parameters must outlive the undo history that holds it.
    PadMove (juce::RangedAudioParameter& xParam, juce::RangedAudioParameter& yParam, juce::Point<float> fromValues,
             juce::Point<float> toValues)
        : xParameter (xParam)
        , yParameter (yParam)
        , from (fromValues)
        , to (toValues)
    {
    }

    bool perform() override
    {
        // The undo manager calls this as soon as it receives the action, when the parameters
        // already hold these values, and again on redo.
        apply (to);
        return true;
    }

    bool undo() override
    {
        apply (from);
        return true;
    }

private:
    void apply (juce::Point<float> values)
    {
        setParameterAsOneEdit (xParameter, values.x);
        setParameterAsOneEdit (yParameter, values.y);
    }

    juce::RangedAudioParameter& xParameter;
    juce::RangedAudioParameter& yParameter;
    juce::Point<float> from, to;
};
} // namespace

XyPadParameterAttachment::XyPadParameterAttachment (juce::RangedAudioParameter& xParam,
                                                    juce::RangedAudioParameter& yParam, XyPad& xyPad,
                                                    juce::UndoManager* undo)
    : pad (&xyPad)
    , xParameter (xParam)
    , yParameter (yParam)
    , undoManager (undo)
    , xAttachment (
          xParam, [this] (float v) { setPadFromParameters (v, pad->yRange.convertFrom0to1 (pad->y)); }, nullptr)
    , yAttachment (
          yParam, [this] (float v) { setPadFromParameters (pad->xRange.convertFrom0to1 (pad->x), v); }, nullptr)
{
    // The ranges must be in place before the initial updates, whose callbacks convert through
    // them.
    pad->xRange = makeRange (xParam.getNormalisableRange());
    pad->yRange = makeRange (yParam.getNormalisableRange());
    xAttachment.sendInitialUpdate();
    yAttachment.sendInitialUpdate();
    // moveTo stays silent when the parameters match the pair already stored, so listeners are told
    // explicitly here. This attachment registers only afterwards; otherwise the call, made with
    // updating false, would write the pad's value back to the parameters.
    pad->notifyValueChanged();
    pad->addListener (this);
}

XyPadParameterAttachment::~XyPadParameterAttachment()
{
    // The pad must still exist here, so an attachment has to be destroyed before its pad.
    pad->removeListener (this);
}

void XyPadParameterAttachment::setPadFromParameters (double realX, double realY)
{
    // The old flag is restored rather than cleared: a listener reached through moveTo may change a
    // parameter and enter here again, and the outer call must stay guarded after the inner one
    // returns.
    const auto wasUpdating = updating;
    updating = true;

    const juce::Point<double> p (pad->xRange.convertTo0to1 (realX), pad->yRange.convertTo0to1 (realY));
    pad->moveTo (p);

    updating = wasUpdating;
}

void XyPadParameterAttachment::xyPadValueChanged (XyPad*)
{
    if (updating)
        return;

    // Both real values are taken before either parameter is written, since writing x can call back
    // into setPadFromParameters and move the pad.
    const auto real = pad->getValue();
    xAttachment.setValueAsPartOfGesture (static_cast<float> (real.x));
    yAttachment.setValueAsPartOfGesture (static_cast<float> (real.y));
}

void XyPadParameterAttachment::xyPadDragStarted (XyPad*)
{
    // Read before any move of the drag, so that undo also takes back the jump made by the mouse
    // press.
    dragStartX = xParameter.getValue();
    dragStartY = yParameter.getValue();
    xAttachment.beginGesture();
    yAttachment.beginGesture();
}

void XyPadParameterAttachment::xyPadDragEnded (XyPad*)
{
    xAttachment.endGesture();
    yAttachment.endGesture();

    const juce::Point<float> from (dragStartX, dragStartY);
    const juce::Point<float> to (xParameter.getValue(), yParameter.getValue());

    // A drag that ends on its starting values leaves no empty undo step. The new transaction keeps
    // this drag apart from earlier edits, and the undo manager takes ownership of the action.
    if (undoManager != nullptr && from != to)
    {
        undoManager->beginNewTransaction();
        undoManager->perform (new PadMove (xParameter, yParameter, from, to));
    }
}

juce::NormalisableRange<double> XyPadParameterAttachment::makeRange (const juce::NormalisableRange<float>& range)
{
    // Each conversion runs the parameter's own float range, so real values convert exactly as
    // the parameter converts them.
    auto from0to1 = [r = juce::NormalisableRange<float> (range)] (double start, double end, double value) mutable
    {
        // The captured copy keeps its own skew, interval and conversion functions; only the limits
        // follow the caller's range, which is why the lambda is mutable.
        r.start = static_cast<float> (start);
        r.end = static_cast<float> (end);
        return static_cast<double> (r.convertFrom0to1 (static_cast<float> (value)));
    };
    auto to0to1 = [r = juce::NormalisableRange<float> (range)] (double start, double end, double value) mutable
    {
        r.start = static_cast<float> (start);
        r.end = static_cast<float> (end);
        return static_cast<double> (r.convertTo0to1 (static_cast<float> (value)));
    };
    auto snap = [r = juce::NormalisableRange<float> (range)] (double start, double end, double value) mutable
    {
        r.start = static_cast<float> (start);
        r.end = static_cast<float> (end);
        return static_cast<double> (r.snapToLegalValue (static_cast<float> (value)));
    };

    juce::NormalisableRange<double> result (range.start, range.end, std::move (from0to1), std::move (to0to1),
                                            std::move (snap));
    // The constructor that takes functions does not set these, and the conversions above do not
    // need them; they serve code that reads the range's fields.
    result.interval = range.interval;
    result.skew = range.skew;
    result.symmetricSkew = range.symmetricSkew;
    return result;
}

//==============================================================================
ParameterXyPad::ParameterXyPad (AudioPluginAudioProcessor& processor, const juce::String& xParameterId,
                                const juce::String& yParameterId)
{
    auto* xParameter = processor.apvts.getParameter (xParameterId);
    auto* yParameter = processor.apvts.getParameter (yParameterId);
    // In a release build an unknown ID leaves the pad without an attachment: it still moves and
    // notifies, on the default 0 to 1 axes.
    jassert (xParameter != nullptr && yParameter != nullptr);

    if (xParameter != nullptr && yParameter != nullptr)
        attachment =
            std::make_unique<XyPadParameterAttachment> (*xParameter, *yParameter, *this, &processor.getUndoManager());
}

ParameterXyPad::~ParameterXyPad()
{
    // The attachment's destructor uses the pad's listener list, so it has to run while the XyPad
    // base is alive.
    attachment.reset();
}

void ParameterXyPad::mouseDown (const juce::MouseEvent& event)
{
    // The gesture opens first, so the jump to the pressed point belongs to the drag.
    callDragStarted();
    moveTo (positionFromMouse (event.getPosition()));
}

void ParameterXyPad::mouseDrag (const juce::MouseEvent& event)
{
    moveTo (positionFromMouse (event.getPosition()));
}

void ParameterXyPad::mouseUp (const juce::MouseEvent& event)
{
    // The release point is applied before the drag ends, so it is part of the gesture and of the
    // recorded end values.
    moveTo (positionFromMouse (event.getPosition()));
    callDragEnded();
}
