#pragma once

#include "library/CancelToken.h"
#include "packages/ImportRoutingReport.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvelo
{

class ZipArchiveReader;
struct CartMediaRef;

// One read-only copy of a package's Set database, made under the
// application-data "staging" folder (never beside the package, whose folder
// may be read-only or someone else's) for the preview's reads: the cue pads'
// media references and the routing. The copy is opened hardened; every
// query runs under the job's cancel test and reads real tables only, so a
// hostile view can neither hide rows nor run forever. The copy and its
// sidecars go with the probe. Package worker thread.
class PackagedSetProbe final
{
public:
    enum class State
    {
        ready,
        noSetData,   // no entry, or its stream cannot be opened
        tooLarge,    // inflates past SetPackage::maxSetDataBytes
        unwritable,  // the copy could not be written
        unopenable,  // the copy failed the hardened open
        canceled
    };

    PackagedSetProbe (const ZipArchiveReader& archive, const juce::File& probeFolder, const CancelToken& cancel);
    ~PackagedSetProbe();
    PackagedSetProbe (const PackagedSetProbe&) = delete;
    PackagedSetProbe& operator= (const PackagedSetProbe&) = delete;

    State getState() const noexcept { return state; }
    bool isReady() const noexcept { return state == State::ready; }
    const juce::File& getCopy() const noexcept { return copy; }

    // The cue pads with a file, in Bank and slot order. `incomplete` is set
    // when the references could not be read whole.
    std::vector<CartMediaRef> collectCartMediaRefs (bool& incomplete);
    // The Set's default route, each Bank's and each cue pad's with a file.
    void readRoutingPreview (ImportRoutingInput& routing);

private:
    struct Connection;
    bool isTable (const juce::String& name);
    bool hasColumn (const juce::String& table, const juce::String& column);

    CancelToken cancel;
    juce::File copy;
    State state = State::noSetData;
    std::unique_ptr<Connection> connection;
};

} // namespace tarvelo
