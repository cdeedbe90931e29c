#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

// What a drag source hands to TarveloDragController::beginDrag.
struct DragRequest
{
    juce::var description;                         // the payload, handed to targets unchanged
    juce::Component* source = nullptr;             // required
    juce::Image image;                             // invalid: the controller snapshots the source
    double scale = 1.0;                            // image pixels per screen pixel
    juce::Point<int> imageOffset;                  // hotspot as a negative offset from the image's top left
    bool hasImageOffset = false;                   // else the hotspot is the image centre
    const juce::MouseInputSource* inputSource = nullptr; // the pointer that drags, may be null
    juce::Component* targetRoot = nullptr;         // search targets only below this; null: every window
    std::function<void()> onFinished;              // called once, however the drag ends
};

// The floating image of a drag: a borderless temporary window that takes no
// clicks and no keys and is never activated.
class TarveloDragPresentation final : public juce::Component
{
public:
    TarveloDragPresentation (juce::Image image, double scale);

    void paint (juce::Graphics&) override;

private:
    juce::Image image;
};

// Runs every in-app drag: shows the floating image, follows the pointer,
// finds juce::DragAndDropTarget components under it and calls their
// callbacks itself, animates the image home when a drop misses, and ends the
// drag safely when the source goes, the button is released elsewhere, Escape
// is pressed or the controller is destroyed. Owned by the main component.
// Message thread only; targets may start or end drags from their callbacks.
class TarveloDragController final : private juce::Timer, private juce::AsyncUpdater
{
public:
    enum BeginResult : int { started = 0, refused = 2 };
    enum EndReason : int { cancelledByUser = 0, sourceGone = 1, shuttingDown = 2, replaced = 3 };

    TarveloDragController();
    ~TarveloDragController() override;

    int beginDrag (const DragRequest& request);
    void endDrag (int reason);
    // Cancels a running drag (Escape): true when there was one.
    bool cancelActiveDrag();
    // Every drag source calls this from its destructor.
    void cancelDragFromSource (juce::Component* source);

    bool isDragActive() const;
    juce::DragAndDropTarget::SourceDetails getActiveDragDetails() const;

    // The floating image of the running drag, or the one settling after a
    // drop; null when there is none.
    TarveloDragPresentation* getPresentation() const;
    bool isSettling() const noexcept { return settleImage != nullptr; }

private:
    class ActiveDrag;
    friend class ActiveDrag;

    void timerCallback() override;
    void handleAsyncUpdate() override;
    void freeFinishedDrag();
    void startSettle (std::unique_ptr<TarveloDragPresentation> image, juce::Point<int> to);
    void clearSettle();

    std::unique_ptr<ActiveDrag> activeDrag;
    std::unique_ptr<TarveloDragPresentation> settleImage;
    juce::Point<int> settleFrom, settleTo;
    juce::uint32 settleStart = 0;
    int dispatchDepth = 0;
};

// Implemented by the component that owns the drag controller.
class TarveloDragHost
{
public:
    virtual ~TarveloDragHost() = default;
    virtual TarveloDragController& getDragController() = 0;
};

// The component itself or its nearest parent that is a TarveloDragHost.
TarveloDragHost* findDragHost (juce::Component* component);

// Cancels the running drag of the host above this component (Escape in list
// views): true when there was one.
bool cancelDragViaHost (juce::Component* component);

} // namespace tarvelo
