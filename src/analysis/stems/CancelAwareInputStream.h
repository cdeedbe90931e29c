#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo::stems
{

// Wraps a stream (not owned; the caller keeps it alive) so that a long read,
// such as hashing a model file of a gigabyte, stops as soon as the cancel
// callback answers true: that read returns 0 bytes and the stream reports
// itself exhausted from then on. Lives in its own namespace: the package
// code has a class of this name for its own reads.
class CancelAwareInputStream final : public juce::InputStream
{
public:
    CancelAwareInputStream (juce::InputStream& source, std::function<bool()> cancel);

    bool wasCanceled() const noexcept { return canceled; }

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int bytes) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 position) override;

private:
    juce::InputStream& source;
    std::function<bool()> cancel;
    bool canceled = false;
};

} // namespace tarvelo::stems
