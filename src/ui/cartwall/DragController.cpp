/*
 * Runs drag and drop across the desktop's windows, one drag at a time. beginDrag creates an
 * ActiveDrag, which listens to the mouse, finds and notifies the target under the pointer and
 * moves a picture that is a desktop window of its own. A mouse-up leads to drop, while endDrag
 * covers cancelling, replacement, a lost source and shutdown; both end in finish. Callbacks can
 * re-enter the controller, so dispatchDepth counts those in progress and a finished drag waits to
 * be freed until the count is back at 0. After a drop the controller fades out a still visible
 * picture on its own timer.
 */
#include "ui/cartwall/DragController.h"

#include <cmath>

namespace tarvelo
{
namespace
{

// Roughly how long a missed button release or a deleted source can go unnoticed.
constexpr int watchdogMs = 200;
constexpr int settleMs = 120;
constexpr float snapshotScale = 2.0f;
constexpr float maskRadius = 800.0f;     // in image pixels
constexpr float maskOpaqueStop = 0.375f; // fraction of the radius that stays opaque

using SourceDetails = juce::DragAndDropTarget::SourceDetails;

// A half-transparent picture of the source that fades out away from the
// point where the mouse went down (radius in image pixels).
juce::Image snapshotOf (juce::Component& source, juce::Point<int> mouseDownPoint)
{
    // The conversion comes first because the alpha steps below need an alpha channel.
    auto image = source.createComponentSnapshot (source.getLocalBounds(), true, snapshotScale)
                     .convertedToFormat (juce::Image::ARGB);
    image.multiplyAllAlphas (0.5f);

    const auto centre = mouseDownPoint.toFloat() * snapshotScale;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const float d = centre.getDistanceFrom ({ (float) x, (float) y }) / maskRadius;
            // The mask keeps full strength up to 300 image pixels, then falls linearly to 0 at
            // 800. At 550 pixels d is 0.6875 and the factor 1 - 0.3125 / 0.625 = 0.5, on top of
            // the halved alpha.
            if (d > maskOpaqueStop)
                image.multiplyAlphaAt (x, y, juce::jmax (0.0f, 1.0f - (d - maskOpaqueStop) / (1.0f - maskOpaqueStop)));
        }
    return image;
}

// Converts image pixels to a component size, rounding down: 301 pixels at scale 2 become 150. The
// minimum of 1 keeps a tiny image from getting an empty window.
juce::Rectangle<int> presentationBoundsFor (const juce::Image& image, double scale)
{
    const auto w = juce::jmax (1, (int) std::floor (image.getWidth() / scale));
    const auto h = juce::jmax (1, (int) std::floor (image.getHeight() / scale));
    return { w, h };
}

} // namespace

//==============================================================================
TarveloDragPresentation::TarveloDragPresentation (juce::Image imageToShow, double scale)
    : image (std::move (imageToShow))
{
    setOpaque (false);
    // The picture lies under the pointer, so it must let hits through to what is beneath it.
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setBounds (presentationBoundsFor (image, scale));
}

void TarveloDragPresentation::paint (juce::Graphics& g)
{
    if (! image.hasAlphaChannel())
        g.fillAll (juce::Colours::white);
    g.setOpacity (1.0f);
    g.drawImage (image, getLocalBounds().toFloat());
}

//==============================================================================
// One drag from its start to its end. Listens to the mouse events of the
// component that received the mouse-down and steps the drag on each of them;
// a watchdog timer ends it when the source goes or the button was released
// where the drag did not see it.
class TarveloDragController::ActiveDrag final : public juce::MouseListener, private juce::Timer
{
public:
    // Prepares the drag without notifying a target; that begins with start. The input source is
    // remembered by index, and components are held by weak reference because they may be deleted
    // while the drag runs.
    ActiveDrag (TarveloDragController& ownerToUse, const DragRequest& request)
        : owner (ownerToUse),
          details (request.description, request.source, {}),
          targetRoot (request.targetRoot),
          onFinished (request.onFinished)
    {
        auto* source = request.source;
        juce::Component* under = nullptr;
        if (request.inputSource != nullptr)
        {
            hasInputSource = true;
            inputSourceIndex = request.inputSource->getIndex();
            inputSourceType = request.inputSource->getType();
            under = request.inputSource->getComponentUnderMouse();
            startPosition = request.inputSource->getScreenPosition().roundToInt();
        }
        else if (source != nullptr)
        {
            startPosition = source->getScreenBounds().getCentre();
        }
        // The component under the pointer can differ from the source, for example a child of it,
        // and it is the one that receives the drag events.
        eventComponent = under != nullptr ? under : source;
        lastPointer = startPosition;

        juce::Image image;
        juce::Point<int> hotspot;
        double scale = 1.0;
        if (request.image.isValid())
        {
            image = request.image;
            scale = request.scale > 0.0 ? request.scale : 1.0;
            const auto size = presentationBoundsFor (image, scale);
            if (request.hasImageOffset)
            {
                // The negated offset is the grab point within the image, clamped so that it stays
                // on the image. An offset of (-40, -20) at scale 2 gives the hotspot (20, 10).
                const auto clamped = image.getBounds().getConstrainedPoint (-request.imageOffset);
                hotspot = (clamped.toDouble() / scale).roundToInt();
            }
            else
            {
                hotspot = size.getCentre();
            }
        }
        else if (source != nullptr)
        {
            // The pointer may already have left the source, so the point is clamped to its bounds.
            const auto mouseDown = source->getLocalBounds().getConstrainedPoint (source->getLocalPoint (nullptr, startPosition));
            image = snapshotOf (*source, mouseDown);
            scale = snapshotScale;
            hotspot = presentationBoundsFor (image, scale).getConstrainedPoint (mouseDown);
        }

        if (image.isValid())
        {
            presentation = std::make_unique<TarveloDragPresentation> (image, scale);
            presentation->addToDesktop (juce::ComponentPeer::windowIsTemporary
                                        | juce::ComponentPeer::windowIgnoresMouseClicks
                                        | juce::ComponentPeer::windowIgnoresKeyPresses);
            presentation->setAlwaysOnTop (true);
        }
        hotspotOffset = hotspot;

        startTimer (watchdogMs);
        if (auto* c = eventComponent.get())
            c->addMouseListener (this, false);
    }

    // Stops listening without running onFinished; reporting the end is left to finish.
    ~ActiveDrag() override
    {
        stopTimer();
        stopListening();
    }

    bool isFinished() const noexcept { return finished; }
    const SourceDetails& getDetails() const noexcept { return details; }
    juce::Component* getSource() const { return details.sourceComponent.get(); }
    TarveloDragPresentation* getPresentation() const noexcept { return presentation.get(); }

    void start() { step (startPosition); }

    // Ends the drag once: no more steps, no image, an exit notice to the
    // current target when asked, then the finished callback.
    void finish (bool sendExit)
    {
        if (finished)
            return;
        // Set before any callback, so that a nested finish or step returns at once.
        finished = true;
        stopTimer();
        stopListening();
        presentation.reset();

        auto* target = currentTarget.get();
        currentTarget = nullptr;
        if (sendExit && target != nullptr)
            if (auto* t = dynamic_cast<juce::DragAndDropTarget*> (target))
                t->itemDragExit (detailsAt (*target, lastPointer));

        // Moved into a local, so what the callback captured is released when this block ends.
        if (auto callback = std::move (onFinished))
            callback();
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! isFromOurPointer (e))
            return;
        step (e.getScreenPosition());
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! isFromOurPointer (e))
            return;
        drop (e.getScreenPosition());
    }

private:
    // Counts a callback into the owner's dispatch depth, so that nothing
    // frees this drag or starts another while it runs.
    struct Dispatch
    {
        explicit Dispatch (TarveloDragController& o) : owner (o) { ++owner.dispatchDepth; }
        ~Dispatch()
        {
            // Freeing is left to the async update because this destructor runs inside a method of
            // the drag itself.
            if (--owner.dispatchDepth == 0)
                owner.triggerAsyncUpdate();
        }
        TarveloDragController& owner;
    };

    // With a known input source, events from other pointers, such as a second finger, are ignored.
    // Without one, any pointer can steer the drag.
    bool isFromOurPointer (const juce::MouseEvent& e) const
    {
        if (finished || (presentation != nullptr && e.eventComponent == presentation.get()))
            return false;
        return ! hasInputSource || e.source.getIndex() == inputSourceIndex;
    }

    void stopListening()
    {
        if (auto* c = eventComponent.get())
            c->removeMouseListener (this);
        eventComponent = nullptr;
    }

    SourceDetails detailsAt (juce::Component& target, juce::Point<int> screen) const
    {
        return { details.description, details.sourceComponent.get(), target.getLocalPoint (nullptr, screen) };
    }

    // While targetRoot refers to a component, only its tree is searched. Otherwise the desktop
    // windows are tried from front to back, which is why the index counts down.
    juce::Component* deepestAt (juce::Point<int> screen) const
    {
        if (targetRoot != nullptr)
        {
            auto* root = targetRoot.get();
            if (root == nullptr)
                return nullptr;
            const auto local = root->getLocalPoint (nullptr, screen);
            return root->contains (local) ? root->getComponentAt (local) : nullptr;
        }

        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
        {
            auto* window = desktop.getComponent (i);
            if (window == nullptr || window == presentation.get() || window == owner.settleImage.get()
                || ! window->isVisible())
                continue;
            const auto local = window->getLocalPoint (nullptr, screen);
            if (! window->getLocalBounds().contains (local))
                continue;
            if (auto* hit = window->getComponentAt (local))
                return hit;
        }
        return nullptr;
    }

    // Climbs from the deepest component through its parents to the first interested target, so one
    // that declines leaves the drag to an enclosing target.
    juce::Component* findTarget (juce::Point<int> screen) const
    {
        for (auto* c = deepestAt (screen); c != nullptr; c = c->getParentComponent())
            if (auto* t = dynamic_cast<juce::DragAndDropTarget*> (c))
                if (t->isInterestedInDragSource (detailsAt (*c, screen)))
                    return c;
        return nullptr;
    }

    static juce::DragAndDropTarget* asTarget (juce::Component* c) { return dynamic_cast<juce::DragAndDropTarget*> (c); }

    // Handles one pointer position: moves the picture, then sends exit to the old target, enter to
    // the new one and move to the current one, in that order. A new target gets a move right after
    // its enter. Each callback can end the drag or delete components, hence the checks of finished
    // and the weak references.
    void step (juce::Point<int> screen)
    {
        if (finished)
            return;
        const Dispatch dispatch (owner);
        lastPointer = screen;

        if (presentation != nullptr)
            presentation->setTopLeftPosition (screen - hotspotOffset);

        auto* found = findTarget (screen);
        juce::WeakReference<juce::Component> foundRef (found);

        if (presentation != nullptr)
            presentation->setVisible (found == nullptr || asTarget (found)->shouldDrawDragImageWhenOver());

        if (found != currentTarget.get())
        {
            if (auto* old = currentTarget.get())
            {
                // Cleared before the call, so that a target ending the drag from its exit handler
                // does not get a second exit from finish.
                currentTarget = nullptr;
                asTarget (old)->itemDragExit (detailsAt (*old, screen));
                if (finished)
                    return;
            }
            if (auto* next = foundRef.get())
            {
                currentTarget = next;
                asTarget (next)->itemDragEnter (detailsAt (*next, screen));
                if (finished)
                    return;
            }
        }

        if (auto* current = currentTarget.get())
        {
            const auto d = detailsAt (*current, screen);
            // Asked again because itemDragEnter may have changed the answer.
            if (asTarget (current)->isInterestedInDragSource (d))
                asTarget (current)->itemDragMove (d);
        }
    }

    // Ends the drag before the target receives the item: onFinished runs first, and isDragActive
    // is already false inside itemDropped. The target is held weakly because onFinished may delete
    // it, and the Dispatch keeps this object alive through the last call.
    void drop (juce::Point<int> screen)
    {
        if (finished)
            return;
        const Dispatch dispatch (owner);
        lastPointer = screen;

        auto* source = getSource();
        if (source == nullptr)
        {
            owner.endDrag (sourceGone);
            return;
        }

        juce::WeakReference<juce::Component> found (findTarget (screen));
        const bool accepted = found != nullptr;

        if (presentation != nullptr)
        {
            if (presentation->isVisible())
            {
                // An accepted picture fades where it is; otherwise it travels back until its
                // centre meets the centre of the source.
                const auto to = accepted ? presentation->getPosition()
                                         : source->getScreenBounds().getCentre()
                                               - presentation->getLocalBounds().getCentre();
                owner.startSettle (std::move (presentation), to);
            }
            presentation.reset();
        }

        // The release can land on another target than the last step did, or on none, and the old
        // target then gets its exit here.
        if (found.get() != currentTarget.get())
            if (auto* old = currentTarget.get())
            {
                currentTarget = nullptr;
                asTarget (old)->itemDragExit (detailsAt (*old, screen));
            }

        // An accepting target gets itemDropped in place of an exit.
        finish (! accepted);
        if (accepted)
            if (auto* target = found.get())
                asTarget (target)->itemDropped (detailsAt (*target, screen));
    }

    void timerCallback() override
    {
        if (finished)
            return;
        const Dispatch dispatch (owner);
        if (getSource() == nullptr)
        {
            owner.endDrag (sourceGone);
            return;
        }
        // A drag without an input source has no button to check and is watched for its source
        // alone.
        if (hasInputSource)
        {
            auto* pointer = juce::Desktop::getInstance().getMouseSource (inputSourceIndex);
            if (pointer == nullptr || ! pointer->isDragging())
                owner.endDrag (sourceGone);
        }
    }

    TarveloDragController& owner;
    SourceDetails details;
    juce::WeakReference<juce::Component> targetRoot;
    std::unique_ptr<TarveloDragPresentation> presentation;
    juce::WeakReference<juce::Component> eventComponent;
    juce::WeakReference<juce::Component> currentTarget;
    std::function<void()> onFinished;
    juce::Point<int> hotspotOffset, lastPointer, startPosition;
    int inputSourceIndex = -1;
    juce::MouseInputSource::InputSourceType inputSourceType = juce::MouseInputSource::InputSourceType::mouse;
    bool hasInputSource = false;
    bool finished = false;
};

//==============================================================================
TarveloDragController::TarveloDragController() = default;

// Ends the drag while the members are still alive, since the exit handler and onFinished may call
// back into the controller. The pending update is cancelled after the steps that can trigger one.
TarveloDragController::~TarveloDragController()
{
    endDrag (shuttingDown);
    clearSettle();
    cancelPendingUpdate();
    activeDrag.reset();
}

// Refuses without a source, from within a drag callback, or when the given pointer has no button
// down. A running drag is ended first, with its exit and onFinished, so two never overlap. A
// result of started does not mean that the drag is still active: a target may have ended it during
// the first step.
int TarveloDragController::beginDrag (const DragRequest& request)
{
    if (request.source == nullptr || dispatchDepth > 0)
        return refused;
    if (request.inputSource != nullptr && ! request.inputSource->isDragging())
        return refused;

    if (activeDrag != nullptr && ! activeDrag->isFinished())
        endDrag (replaced);
    // A finished drag may still be here, waiting for its async update.
    activeDrag.reset();
    clearSettle();

    activeDrag = std::make_unique<ActiveDrag> (*this, request);
    activeDrag->start();
    if (activeDrag != nullptr && activeDrag->isFinished() && dispatchDepth == 0)
        activeDrag.reset();
    return started;
}

void TarveloDragController::endDrag (int reason)
{
    if (activeDrag != nullptr && ! activeDrag->isFinished())
    {
        // Raised so that callbacks run by finish can neither free the drag nor begin another. It
        // is lowered before freeFinishedDrag, which can then free at once unless an outer callback
        // is running.
        ++dispatchDepth;
        activeDrag->finish (true);
        --dispatchDepth;
    }
    if (reason == shuttingDown)
        clearSettle();
    freeFinishedDrag();
}

// When the end comes from step, drop or the watchdog, the drag's own methods are still on the
// stack, so deletion waits for handleAsyncUpdate.
void TarveloDragController::freeFinishedDrag()
{
    if (activeDrag == nullptr || ! activeDrag->isFinished())
        return;
    if (dispatchDepth == 0)
        activeDrag.reset();
    else
        triggerAsyncUpdate();
}

void TarveloDragController::handleAsyncUpdate()
{
    freeFinishedDrag();
}

bool TarveloDragController::cancelActiveDrag()
{
    if (! isDragActive())
        return false;
    endDrag (cancelledByUser);
    return true;
}

void TarveloDragController::cancelDragFromSource (juce::Component* source)
{
    if (isDragActive() && activeDrag->getSource() == source)
        endDrag (sourceGone);
}

bool TarveloDragController::isDragActive() const
{
    return activeDrag != nullptr && ! activeDrag->isFinished();
}

juce::DragAndDropTarget::SourceDetails TarveloDragController::getActiveDragDetails() const
{
    if (isDragActive())
        return activeDrag->getDetails();
    return { {}, nullptr, {} };
}

// Falls back to the fading picture once the drag has given up its own, and returns null when there
// is neither.
TarveloDragPresentation* TarveloDragController::getPresentation() const
{
    if (activeDrag != nullptr && activeDrag->getPresentation() != nullptr)
        return activeDrag->getPresentation();
    return settleImage.get();
}

// Takes ownership of the picture. Both positions are screen coordinates, as the picture is a
// desktop window.
void TarveloDragController::startSettle (std::unique_ptr<TarveloDragPresentation> image, juce::Point<int> to)
{
    settleImage = std::move (image);
    settleFrom = settleImage->getPosition();
    settleTo = to;
    settleStart = juce::Time::getMillisecondCounter();
    startTimerHz (60);
}

void TarveloDragController::clearSettle()
{
    stopTimer();
    settleImage.reset();
}

void TarveloDragController::timerCallback()
{
    if (settleImage == nullptr)
    {
        stopTimer();
        return;
    }
    // Unsigned subtraction gives the right span even when the millisecond counter wraps round.
    const auto elapsed = juce::Time::getMillisecondCounter() - settleStart;
    if (elapsed >= (juce::uint32) settleMs)
    {
        clearSettle();
        return;
    }
    // After 60 ms x is 0.5: a picture going from (100, 100) to (200, 140) stands at (150, 120)
    // with alpha 0.5.
    const float x = (float) elapsed / (float) settleMs;
    settleImage->setAlpha (1.0f - x);
    settleImage->setTopLeftPosition (settleFrom + ((settleTo - settleFrom).toFloat() * x).roundToInt());
}

//==============================================================================
TarveloDragHost* findDragHost (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* host = dynamic_cast<TarveloDragHost*> (c))
            return host;
    return nullptr;
}

// Returns false both when there is no host and when its controller has no active drag.
bool cancelDragViaHost (juce::Component* component)
{
    auto* host = findDragHost (component);
    if (host == nullptr)
        return false;
    return host->getDragController().cancelActiveDrag();
}

} // namespace tarvelo
