/*
 * Passes length, position and reads on to the wrapped stream, asking the cancel callback before
 * each read.
 */
#include "analysis/stems/CancelAwareInputStream.h"

namespace tarvelo::stems
{

CancelAwareInputStream::CancelAwareInputStream (juce::InputStream& sourceToUse, std::function<bool()> cancelToUse)
    : source (sourceToUse), cancel (std::move (cancelToUse))
{
}

juce::int64 CancelAwareInputStream::getTotalLength() { return source.getTotalLength(); }

bool CancelAwareInputStream::isExhausted() { return canceled || source.isExhausted(); }

int CancelAwareInputStream::read (void* destination, int bytes)
{
    // An empty callback means no cancelling. Once set, the flag is not cleared, so isExhausted
    // stays true even if setPosition moves the source back.
    if (cancel && cancel())
    {
        canceled = true;
        return 0;
    }
    return source.read (destination, bytes);
}

juce::int64 CancelAwareInputStream::getPosition() { return source.getPosition(); }

bool CancelAwareInputStream::setPosition (juce::int64 position) { return source.setPosition (position); }

} // namespace tarvelo::stems
