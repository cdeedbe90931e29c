/*
 * Puts audio on cue pads and reports where a library asset is used. An assignment that still needs
 * its length or auto-trim travels as a PendingAssignment through AnalysisJob on the analysis
 * thread and returns by a posted message to finishAssignment; one with everything at hand goes
 * straight on. Both roads meet in applyAssignment, the one place here that writes a pad, which
 * checks the request again because the Set, the file or the settings may have changed during the
 * wait. A waiting request names its Set and Bank by identity, never by index or pointer. The job
 * touches no model, library or pad; apart from it the code belongs to the message thread.
 */
#include "app/pads/PadMediaFlows.h"

#include "app/audio/PreloadFlows.h"
#include "app/pads/CuePlayback.h"
#include "app/sets/SetSession.h"
#include "audio/cache/CueDurationProbe.h"
#include "audio/cache/SampleCache.h"
#include "audio/decode/AudioFormatSet.h"
#include "deck/views/DeckTimeText.h"
#include "library/ImportService.h"
#include "library/MediaLibrary.h"
#include "library/MediaLibraryLookup.h"
#include "model/PlaybackMediaResolver.h"
#include "model/SameFile.h"
#include "platform/ThreadNames.h"
#include "sets/SetHistoryLog.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"
#include "ui/cartwall/AutoPadColours.h"

namespace tarvelo
{
namespace
{
// The auto-trim every assignment-time analysis uses.
constexpr AutoTrimSilenceOptions assignTrimOptions { -50.0f, 5, 8, 40, 4 };

juce::String unsupportedText (const juce::String& name)
{
    return "Could not assign " + name + ": unsupported, corrupt, or too short.";
}

// Builds its own format manager on each call, so the analysis thread and the message thread can
// both probe without sharing one.
double probeDuration (const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    return probeFileDurationSeconds (formats, file);
}

AutoTrimSilenceResult analyseForAssignment (const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    return analyseFileForAutoTrim (formats, file, assignTrimOptions);
}
} // namespace

// Works on copies of the two values and leaves the writing to the caller. With media of 5000 ms, a
// trim of 2000 to 9000 becomes 2000 to -1, and a trim of 6000 to 9000 becomes 0 to -1 with both
// flags set.
TrimFit fitTrimToMedia (int trimStartMs, int trimEndMs, std::int64_t lengthMs) noexcept
{
    TrimFit fit { trimStartMs, trimEndMs };
    if (lengthMs <= 0)
        return fit;
    // A start exactly at the media's end counts as past it, since nothing would be left to play.
    // The end goes back to -1 as well, because it was chosen for a region that no longer exists.
    if (trimStartMs >= lengthMs)
    {
        fit.startMs = 0;
        fit.startMoved = true;
        // An end that was already -1 does not count as moved, so the flags tell only of real
        // changes.
        fit.endMoved = trimEndMs != -1;
        fit.endMs = -1;
        return fit;
    }
    // An end equal to the length still fits and is kept. An end of -1 can never be greater than
    // the positive length here, so it passes through untouched.
    if (trimEndMs > lengthMs)
    {
        fit.endMs = -1;
        fit.endMoved = true;
    }
    return fit;
}

// Has a side effect in the modes that use the running index, so call it once for each pad that is
// really filled; an extra call skips a colour.
std::optional<juce::uint32> takeAutoColourForNewPad (Bank& bank, int slot)
{
    const auto mode = (std::int32_t) bank.autoColourMode;
    const int index = bank.autoColourIdx;
    switch (mode)
    {
        case 0:
            return std::nullopt;
        case 1:
            // Depends only on the pad's place in the grid, so the running index stays as it is.
            return autoPadColourForSlot (slot, bank.gridRows, bank.gridCols).getARGB();
        case 2:
            // The colour is taken from the index as it was before the step. At index 11 the pad
            // gets colour 11 and the Bank stores (11 + 1) % 12 = 0, so the next pad starts the
            // round again.
            bank.autoColourIdx = (index + 1) % 12;
            return rainbowPadColour (index).getARGB();
        case 3:
            bank.autoColourIdx = (index + 1) % 8;
            return autoColourShade (juce::Colour (bank.colour), index).getARGB();
        // Every mode value not listed above lands here too, not just one particular number, and
        // runs through a round of 48.
        default:
            bank.autoColourIdx = (index + 1) % 48;
            return autoPadColour (index).getARGB();
    }
}

//==============================================================================
// What the analysis thread found out about a file.
struct PadMediaFlows::AnalysedFacts
{
    // Stays -1 for a library asset, which is not probed; applyAssignment then takes the length
    // from the library.
    double seconds = -1.0;
    bool analysed = false; // auto-trim was asked for and ran
    AutoTrimSilenceResult trim;
};

// Probes a file whose length is not known yet and, when auto-trim is asked
// for and the file is long enough, analyses it; the answer goes back to the
// message thread.
class PadMediaFlows::AnalysisJob final : public platform::WorkerPoolJob
{
public:
    AnalysisJob (juce::WeakReference<PadMediaFlows> owner, PendingAssignment pending)
        : platform::WorkerPoolJob (analysisThreadName), owner (std::move (owner)), pending (std::move (pending))
    {
    }

    // Runs on the analysis thread with its own copy of the request. It only gathers facts; every
    // decision about the pad waits for the message thread.
    void runJob() override
    {
        platform::setCurrentThreadOsName (analysisThreadName);
        AnalysedFacts facts;
        if (pending.probedSeconds.has_value())
            facts.seconds = *pending.probedSeconds;
        else if (pending.assetId.isEmpty())
            facts.seconds = probeDuration (pending.file);
        // A plain file of unusable length is not analysed, as applyAssignment will reject it
        // anyway. An asset passes without a length, because none was measured for it here.
        const bool assignable = pending.assetId.isNotEmpty() || isAssignableDuration (facts.seconds);
        if (pending.analyse && assignable && ! shouldExit())
        {
            facts.trim = analyseForAssignment (pending.file);
            facts.analysed = true;
        }
        // A job told to stop posts nothing, so neither finishAssignment nor the request's onDone
        // runs for it.
        if (shouldExit())
            return;
        // The message captures copies, since the job may already be gone when the message thread
        // gets to it.
        juce::MessageManager::callAsync ([owner = owner, pending = pending, facts]
        {
            // The weak reference is looked up only here, on the thread that also owns and destroys
            // the flows object, so the object cannot vanish between this test and its use.
            if (auto* self = owner.get())
            {
                // Lowered before the assignment is finished, so code called from there no longer
                // counts this file as being analysed.
                --self->pendingAssignments;
                self->finishAssignment (pending, facts);
            }
        });
    }

private:
    juce::WeakReference<PadMediaFlows> owner;
    PendingAssignment pending;
};

//==============================================================================
PadMediaFlows::PadMediaFlows (Services s, ICueVoiceEngine& v, Callbacks c)
    : services (s), voices (&v), callbacks (std::move (c))
{
}

PadMediaFlows::~PadMediaFlows()
{
    // Waits for a running job to end while the members still exist. A message that was already
    // posted finds its weak reference empty and does nothing.
    analysisPool.removeAllJobsAndWait();
}

void PadMediaFlows::showStatus (const juce::String& text)
{
    if (callbacks.showStatusMessage)
        callbacks.showStatusMessage (text);
}

bool PadMediaFlows::autoTrimOnImport() const
{
    return services.settings.getBool (settings_key::autoTrimOnImport, true);
}

//==============================================================================
void PadMediaFlows::assignSlot (int bankIndex, int slot)
{
    // Checked before the dialog opens, so that nobody picks a file in vain; canAssign asks again
    // when the file comes back.
    if (services.setSession.readOnly.blockIfNotWritable ("cart.assign"))
        return;
    const auto* bank = services.model.findBank (bankIndex);
    if (bank == nullptr || slot < 0)
        return;

    // The dialog may stay open while a Set trigger, MIDI or a launch file
    // switches the Set: the answer goes only to this Set and this Bank.
    const auto target = targetFor (*bank, slot);

    platform::FileChoosers::Request request;
    request.title = chooserTitle;
    request.initialLocation = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    request.patterns = chooserPatterns;
    services.fileChoosers->choose (request, [safe = juce::WeakReference<PadMediaFlows> (this), target] (const juce::File& chosen)
    {
        if (auto* self = safe.get())
            self->onFileChosen (target, chosen);
    });
}

// Records identities instead of the Bank's index, which may belong to another Bank by the time the
// answer arrives. currentBankIndexOf turns them back into an index.
PadMediaFlows::AssignTarget PadMediaFlows::targetFor (const Bank& bank, int slot) const
{
    AssignTarget target;
    target.setFile = services.setSession.switching.getOpenSetFile();
    target.stableSetId = services.model.stableSetId;
    target.stableBankId = bank.stableBankId;
    target.bankToken = bank.runtimeToken;
    target.slot = slot;
    return target;
}

// The asset id, name and length stay empty: the job will measure the file, and a pad without a
// name takes the file's name.
void PadMediaFlows::onFileChosen (const AssignTarget& target, const juce::File& chosen)
{
    if (chosen == juce::File())
        return; // cancelled
    PendingAssignment pending;
    pending.target = target;
    pending.file = chosen;
    pending.analyse = autoTrimOnImport();
    queueAssignment (std::move (pending));
}

void PadMediaFlows::queueAssignment (PendingAssignment pending)
{
    // Probing and analysing a long file takes time: never on this thread.
    ++pendingAssignments;
    // The counter goes up before the job is handed over, so it is already above zero when the job
    // starts. The posted message lowers it again, which keeps the two in step.
    analysisPool.addJob (std::make_unique<AnalysisJob> (juce::WeakReference<PadMediaFlows> (this), std::move (pending)));
}

int PadMediaFlows::currentBankIndexOf (const AssignTarget& target) const
{
    // A switch under way is about to replace what is open.
    if (services.setSession.switching.isSetSwitchInProgress())
        return -1;
    const auto openFile = services.setSession.switching.getOpenSetFile();
    // Both the Set's file and its stable id must match. With no Set file open there is nothing to
    // match, and the answer is -1.
    if (openFile == juce::File() || ! sameFile (openFile, target.setFile)
        || services.model.stableSetId != target.stableSetId)
        return -1;
    for (const auto& bank : services.model.banks)
    {
        // The runtime token is compared only when the target has no stable Bank id; otherwise the
        // id alone decides.
        const bool same = target.stableBankId.isNotEmpty() ? bank.stableBankId == target.stableBankId
                                                            : bank.runtimeToken == target.bankToken;
        if (same)
            return bank.index;
    }
    return -1;
}

// Ends a queued assignment on the message thread. If the Set or Bank is gone, no pad is touched
// and the user is told; onDone is called in either case, with null when nothing was assigned.
void PadMediaFlows::finishAssignment (const PendingAssignment& pending, const AnalysedFacts& facts)
{
    const auto& target = pending.target;
    const int bankIndex = currentBankIndexOf (target);
    Cart* cart = nullptr;
    if (bankIndex < 0)
    {
        juce::Logger::writeToLog ("[cue.assign] skipped reason=set-changed path=" + pending.file.getFullPathName());
        showStatus ("Could not assign " + pending.file.getFileName() + ": the Set changed.");
    }
    else
    {
        // The trim is passed on only when the analysis ran. A default result would otherwise look
        // like an analysis that found nothing.
        cart = applyAssignment (pending.file, bankIndex, target.slot, pending.assetId, pending.name,
                                facts.analysed ? &facts.trim : nullptr, facts.seconds);
        // The views follow, whether the file went on the pad or not.
        services.model.sendChangeMessage();
    }
    if (pending.onDone)
        pending.onDone (cart);
}

//==============================================================================
Cart* PadMediaFlows::assignFileToCart (const juce::File& file, int bankIndex, int slot, const juce::String& assetId,
                                       const juce::String& name, const AutoTrimSilenceResult* facts,
                                       std::optional<double> probedSeconds)
{
    // The caller gets null both for a refusal and for a queued file; assignLibraryAssetToCart
    // calls startAssignment itself because it has to tell the two apart.
    return startAssignment (file, bankIndex, slot, assetId, name, facts, probedSeconds, {}).cart;
}

// Asked twice on the way to a pad, by startAssignment and again by applyAssignment, since the file
// can disappear or the Set become read-only while the request waits.
bool PadMediaFlows::canAssign (const juce::File& file, int bankIndex, int slot)
{
    if (services.setSession.readOnly.blockIfNotWritable ("cart.assign_file") || ! file.existsAsFile())
        return false;
    return services.model.findBank (bankIndex) != nullptr && slot >= 0;
}

PadMediaFlows::AssignStart PadMediaFlows::startAssignment (const juce::File& file, int bankIndex, int slot,
                                                           const juce::String& assetId, const juce::String& name,
                                                           const AutoTrimSilenceResult* facts,
                                                           std::optional<double> probedSeconds,
                                                           std::function<void (Cart*)> onDone)
{
    // A refusal at this point shows only in the returned value, with no cart and not queued;
    // onDone is not called for it.
    if (! canAssign (file, bankIndex, slot))
        return {};
    // An asset never needs probing and a plain file does unless its length came along. So an asset
    // without facts is queued for analysis alone while auto-trim is on, and is assigned at once
    // while it is off.
    const bool mustProbe = assetId.isEmpty() && ! probedSeconds.has_value();
    const bool mustAnalyse = facts == nullptr && autoTrimOnImport();
    if (! mustProbe && ! mustAnalyse)
    {
        // Only an asset can arrive here without a length, so -1 never stands for a plain file's
        // length.
        auto* cart = applyAssignment (file, bankIndex, slot, assetId, name, facts, probedSeconds.value_or (-1.0));
        if (onDone)
            onDone (cart);
        return { cart, false };
    }

    PendingAssignment pending;
    // Taking the reference relies on canAssign above, which has just found this Bank.
    pending.target = targetFor (*services.model.findBank (bankIndex), slot);
    pending.file = file;
    pending.assetId = assetId;
    pending.name = name;
    pending.probedSeconds = probedSeconds;
    pending.analyse = mustAnalyse;
    pending.onDone = std::move (onDone);
    queueAssignment (std::move (pending));
    return { nullptr, true };
}

// Order matters throughout: what the history needs from the old pad is read first, then the voice
// is stopped, the source and defaults are written, the old caches are dropped, and only then are
// new decodes queued and listeners told.
Cart* PadMediaFlows::applyAssignment (const juce::File& file, int bankIndex, int slot, const juce::String& assetId,
                                      const juce::String& name, const AutoTrimSilenceResult* facts, double seconds)
{
    auto& model = services.model;
    if (! canAssign (file, bankIndex, slot))
        return nullptr;

    // A file that is too short, unreadable or not audio stays off the pad.
    if (assetId.isEmpty() && ! isAssignableDuration (seconds))
    {
        juce::Logger::writeToLog ("[cue.assign] rejected reason=unsupported-corrupt-or-too-short path="
                                  + file.getFullPathName() + " probeSecs=" + juce::String (seconds, 4));
        showStatus (unsupportedText (file.getFileName()));
        return nullptr;
    }

    const auto* before = model.findCart (bankIndex, slot);
    // Must be settled before getOrCreateCart and assignSource, after which the pad always has a
    // path. It separates a new pad, which gets defaults, from a replacement, which keeps its own
    // settings.
    const bool wasFilled = before != nullptr && before->filePath.isNotEmpty();

    // Auto-trim switched on while the file waited: it was not analysed, and
    // nothing is analysed here.
    const bool autoTrim = autoTrimOnImport() && facts != nullptr;
    AutoTrimSilenceResult trim;
    if (autoTrim)
        trim = *facts;

    // Copied now because assignSource overwrites the path it is taken from.
    const auto oldFileName = wasFilled ? juce::File (before->filePath).getFileName() : juce::String();

    auto& cart = model.getOrCreateCart (bankIndex, slot);
    // Stopped while the pad still has its old source, so the old audio does not play on under the
    // new one.
    voices->stopCart (cart.id);

    const auto source = cart.assignSource (file.getFullPathName(), assetId);
    if (source.hotCueCleared)
        juce::Logger::writeToLog ("[hotcue.launch] media replaced on cartId=" + juce::String (cart.id)
                                  + juce::String (juce::CharPointer_UTF8 (
                                      " \xe2\x80\x94 activated cue cleared (it referred to the previous media's cues)")));

    // The new media's length: the probe's, or the library asset's.
    double duration = seconds;
    // For an asset the library's length replaces whatever was passed in: 4500 ms becomes 4.5 s. An
    // asset the library no longer finds gives -1, which the steps below treat as unknown.
    if (assetId.isNotEmpty())
    {
        const auto asset = services.library.findAssetById (assetId);
        duration = asset.has_value() ? asset->durationMs / 1000.0 : -1.0;
    }
    if (! wasFilled)
    {
        // Without a known length the concurrency settings are left alone. A 3.2 s file becomes
        // single, while one of exactly 3.0 s is still multi.
        if (duration > 0.0)
        {
            cart.playback.concurrencyState = InheritState::override;
            cart.playback.concurrencyOverride = duration > 3.0 ? CartConcurrency::single : CartConcurrency::multi;
        }
    }

    // A name passed in replaces even a name the pad already had. The file's name only fills a gap,
    // so "Intro.wav" gives "Intro" on a nameless pad.
    if (name.isNotEmpty())
        cart.name = name;
    else if (cart.name.isEmpty())
        cart.name = file.getFileNameWithoutExtension();

    // An analysis that found nothing to trim does not reset the pad; its present trim is then
    // fitted like any other.
    const bool trimmed = autoTrim && trim.found;
    if (trimmed)
    {
        cart.trimStartMs = trim.trimStartMs;
        cart.trimEndMs = trim.trimEndMs;
        juce::Logger::writeToLog ("[cue.auto_trim] import cartId=" + juce::String (cart.id) + " startMs="
                                  + juce::String (trim.trimStartMs) + " endMs=" + juce::String (trim.trimEndMs)
                                  + " leadingMs=" + juce::String (trim.leadingSilenceMs) + " trailingMs="
                                  + juce::String (trim.trailingSilenceMs) + " path=" + file.getFileName());
    }
    else
    {
        // The trim the pad kept must still lie inside the new media.
        fitKeptTrim (cart, file, duration);
    }

    auto* bank = model.findBank (bankIndex);
    // Only a new pad takes a colour, so replacing media neither recolours the pad nor moves the
    // Bank's running index.
    if (! wasFilled)
        if (const auto colour = takeAutoColourForNewPad (*bank, slot))
            cart.colour = *colour;

    // These levels were measured on the previous media, so they are cleared and marked invalid
    // together.
    cart.analysisValid = false;
    cart.peakDb = 0.0f;
    cart.rmsDb = 0.0f;
    cart.lufsDb = -200.0f; // not measured
    cart.truePeakDb = 0.0f;
    cart.suggestedGainDb = 0.0f;

    // What was decoded or planned for the old file goes.
    services.cache.evict (cart.id);
    // The caches are keyed by cart id, not by file, and the id stays the same when the media
    // changes. Left in place, the old audio would be found under the new source.
    services.cache.retireHead (cart.id);
    services.preload.forgetCartSource (cart.id);

    // Has to follow the clearing above, or the fresh work would be thrown away with the old.
    services.preload.queueDecodesForNewSource (cart);
    services.setSession.saving.markDirty();
    if (source.changed && callbacks.refreshEditorForCart)
        callbacks.refreshEditorForCart (cart);

    // Reference counted: the juce::var built for the history entry below takes it over and frees
    // it, so no path between here and there may return early.
    auto* details = new juce::DynamicObject();
    details->setProperty ("bank_name", bank->name);
    details->setProperty ("stable_bank_id", bank->stableBankId);
    details->setProperty ("bank_index", bankIndex);
    details->setProperty ("slot_index", slot);
    details->setProperty ("cue_name", cart.name);
    details->setProperty ("media_filename", file.getFileName());
    if (assetId.isNotEmpty())
        details->setProperty ("media_asset_id", assetId);
    if (trimmed)
    {
        details->setProperty ("auto_trim_silence", true);
        details->setProperty ("auto_trim_start_ms", trim.trimStartMs);
        details->setProperty ("auto_trim_end_ms", trim.trimEndMs);
    }
    if (wasFilled)
        details->setProperty ("old_media_filename", oldFileName);
    // The event name depends on the pad's state before the change, which is why wasFilled was
    // kept. The details go in as JSON on a single line.
    services.setHistory.append (wasFilled ? "cue.media_relinked" : "cue.assigned", cart.name,
                                juce::JSON::toString (juce::var (details), true));

    if (callbacks.notifyPlannerCartChanged)
        callbacks.notifyPlannerCartChanged (cart, bankIndex, slot);
    return &cart;
}

void PadMediaFlows::fitKeptTrim (Cart& cart, const juce::File& file, double mediaSeconds)
{
    // An unknown length becomes 0, which fitTrimToMedia takes as leave everything alone. A length
    // of 3.2504 s is rounded to 3250 ms.
    const auto lengthMs = mediaSeconds > 0.0 ? (std::int64_t) std::llround (mediaSeconds * 1000.0) : (std::int64_t) 0;
    const auto fit = fitTrimToMedia (cart.trimStartMs, cart.trimEndMs, lengthMs);
    if (! fit.changed())
        return;
    // Logged before the two assignments below, while the cart still holds the old values.
    juce::Logger::writeToLog ("[cue.assign] trim fitted to the new media cartId=" + juce::String (cart.id)
                              + " startMs=" + juce::String (cart.trimStartMs) + "->" + juce::String (fit.startMs)
                              + " endMs=" + juce::String (cart.trimEndMs) + "->" + juce::String (fit.endMs)
                              + " lengthMs=" + juce::String (lengthMs) + " path=" + file.getFileName());
    cart.trimStartMs = fit.startMs;
    cart.trimEndMs = fit.endMs;
    // The start is tested first because a moved start may come with a moved end, and its message
    // covers both.
    const auto what = fit.startMoved ? juce::String ("its trim started past the end, so it now plays the whole file")
                                     : juce::String ("its trim ran past the end, so it now plays to the file's end");
    showStatus ("\"" + cueDisplayName (cart) + "\": \"" + file.getFileName() + "\" is "
                + formatTenthsTime (mediaSeconds) + " long - " + what + ".");
}

//==============================================================================
bool PadMediaFlows::assignLibraryAssetToCart (const juce::String& assetId, int bankIndex, int slot, bool quiet,
                                              const AutoTrimSilenceResult* facts, const TrimCounter& trace)
{
    auto& library = services.library;
    const auto asset = library.findAssetById (assetId);
    const auto displayName = asset.has_value() ? asset->title : juce::String();
    // Used for messages only. The pad is given displayName, which stays empty for an untitled
    // asset so that the pad's own name is kept.
    const auto shownName = displayName.isNotEmpty() ? displayName : assetId;

    // An asset the library does not know skips this test and is left to the resolver, which has a
    // reason of its own for it.
    if (asset.has_value() && ! library.isCueMetaReady (assetId))
    {
        if (! quiet)
            showStatus (unsupportedText (shownName));
        juce::Logger::writeToLog ("[library.assign] FAILED assetId=" + assetId
                                  + " reason=too-short durationMs=" + juce::String (asset->durationMs));
        return false;
    }

    const MediaLibraryLookup lookup (library);
    const auto resolved = PlaybackMediaResolver (lookup).resolve (assetId);
    if (! resolved.ok)
    {
        // The quiet flag silences only the status line; the log entry below is written either way.
        if (! quiet)
        {
            juce::String reason = "could not be resolved";
            if (resolved.reason == PlaybackMediaResolver::unknownAsset)
                reason = "is not in the Media Library";
            else if (resolved.reason == PlaybackMediaResolver::noPlayableVariant)
                reason = juce::String (juce::CharPointer_UTF8 (
                    "has no playable file on disk \xe2\x80\x94 re-import the original or remove it from the library"));
            showStatus ("\"" + shownName + "\" " + reason + ".");
        }
        juce::Logger::writeToLog ("[library.assign] FAILED assetId=" + assetId
                                  + " reason=" + PlaybackMediaResolver::failureReasonName (resolved.reason));
        return false;
    }

    const bool autoTrim = autoTrimOnImport();
    std::optional<AutoTrimSilenceResult> stored;
    // Stored metadata is read only when it can matter: the caller brought no facts and auto-trim
    // is on.
    if (facts == nullptr && autoTrim)
    {
        MediaLibrary::CueAssignmentFacts ready;
        if (library.readReadyCueMeta (assetId, ready))
        {
            AutoTrimSilenceResult r;
            // Stored facts without a length still count as facts, so the file is not analysed
            // again; with found false the pad's kept trim is fitted instead.
            r.found = ready.durationMs > 0;
            r.trimStartMs = ready.trimStartMs;
            r.trimEndMs = ready.trimEndMs;
            r.durationMs = ready.durationMs;
            r.leadingSilenceMs = ready.leadingTrimMs;
            r.trailingSilenceMs = ready.trailingTrimMs;
            stored = r;
        }
    }

    if (trace)
    {
        // Tested in order of precedence: the setting being off outranks everything, then the
        // caller's facts come before the stored ones.
        if (! autoTrim)
            trace (AssignTrimSource::disabled);
        else if (facts != nullptr)
            trace (AssignTrimSource::precomputed);
        else if (stored.has_value())
            trace (AssignTrimSource::persisted);
        else
            trace (AssignTrimSource::decoded);
    }

    // May point into the local variable above. That holds because startAssignment queues an asset
    // only when this pointer is null, so facts are used during the call and never kept for later.
    const auto* useFacts = facts != nullptr ? facts : (stored.has_value() ? &*stored : nullptr);
    // Put together now and captured by value, as the callback may run long after this function has
    // returned.
    const auto assignedLine = "[library.assign] assetId=" + assetId + " variant="
                              + PlaybackMediaResolver::variantKindName (resolved.kind) + " bank="
                              + juce::String (bankIndex) + " slot=" + juce::String (slot);
    const auto started = startAssignment (PlaybackMediaResolver::fileFromPath (resolved.path), bankIndex, slot,
                                          assetId, displayName, useFacts, std::nullopt, [assignedLine] (Cart* cart)
                                          {
                                              if (cart != nullptr)
                                                  juce::Logger::writeToLog (assignedLine);
                                          });
    // A queued file counts as success here, although finishAssignment can still turn it down if
    // the Set changes first.
    return started.cart != nullptr || started.queued;
}

int PadMediaFlows::importAndAssignFileToCart (const juce::File& file, int bankIndex, int slot, bool quiet)
{
    if (services.setSession.readOnly.blockIfNotWritable ("cart.assign_file"))
        return refusedByGuard;
    const auto name = file.getFileName();
    if (! file.existsAsFile())
    {
        if (! quiet)
            showStatus ("Could not assign " + name + ": file not found.");
        return fileMissing;
    }
    // Measured before the import, so a file that cannot be assigned never enters the library.
    const auto seconds = probeDuration (file);
    if (! isAssignableDuration (seconds))
    {
        juce::Logger::writeToLog ("[cuegrid.import] rejected reason=unsupported-corrupt-or-too-short path="
                                  + file.getFullPathName() + " probeSecs=" + juce::String (seconds, 4));
        if (! quiet)
            showStatus (unsupportedText (name));
        return rejectedByProbe;
    }
    if (! services.library.isOpen())
    {
        if (! quiet)
            showStatus ("Could not assign " + name + ": Media Library is unavailable.");
        return libraryNotOpen;
    }
    const auto imported = ImportService (services.library).importOneFile (file, {});
    if (imported.assetId.isEmpty())
    {
        juce::Logger::writeToLog ("[cuegrid.import] no asset id path=" + name + " outcome=" + juce::String (imported.status));
        if (! quiet)
            showStatus ("Could not import " + name + " into the Media Library.");
        return noAssetId;
    }
    // The result "assigned" also covers an asset still waiting for its analysis, as
    // assignLibraryAssetToCart returns true for both.
    return assignLibraryAssetToCart (imported.assetId, bankIndex, slot, quiet, nullptr, {}) ? assigned
                                                                                            : libraryAssignFailed;
}

//==============================================================================
juce::String libraryAssetPlayedByCart (const Cart& cart, const MediaLibrary& library)
{
    if (cart.filePath.isEmpty())
        return {};
    // A pad that names its asset is answered without asking the library, so this works even while
    // the library is closed.
    if (cart.mediaAssetId.isNotEmpty())
        return cart.mediaAssetId;
    if (! library.isOpen())
        return {};
    const auto twin = library.findAssetBySourcePathKey (MediaLibrary::makeSourcePathKey (cart.filePath));
    return twin ? twin->id : juce::String();
}

AssetUsage PadMediaFlows::collectAssetUsage (const juce::String& assetId)
{
    AssetUsage usage;
    if (assetId.isEmpty())
        return usage;

    const auto& model = services.model;
    AssetUsage::SetEntry current;
    const auto openFile = services.setSession.switching.getOpenSetFile();
    current.setName = services.setSession.switching.isSetFileOpen() ? services.setSession.switching.setDisplayNameForFile (openFile)
                                                          : juce::String();
    current.isCurrent = true;
    // The open Set is read from the live model, so unsaved changes count. Carts are one flat list
    // matched by Bank id, and the search stops at a Bank's first hit, so five pads with the same
    // asset name their Bank once.
    for (const auto& bank : model.banks)
        for (const auto& cart : model.carts)
            if (cart->bankId == bank.id && libraryAssetPlayedByCart (*cart, services.library) == assetId)
            {
                current.bankNames.addIfNotAlreadyThere (bank.name);
                break;
            }
    if (! current.bankNames.isEmpty())
        usage.sets.push_back (current);

    for (const auto& other : services.library.getSetsUsingAsset (assetId))
    {
        // The library's record of the open Set is skipped: the live scan above has answered for
        // it, and it would otherwise be listed twice.
        if (model.stableSetId.isNotEmpty() && other.stableSetId == model.stableSetId)
            continue;
        usage.sets.push_back ({ other.setName, other.bankNames, false });
    }
    usage.inDeckPlaylist = services.library.isAssetInDeckQueue (assetId);
    return usage;
}

juce::PopupMenu PadMediaFlows::describeAssetUsage (const juce::String& assetId)
{
    const auto usage = collectAssetUsage (assetId);
    juce::PopupMenu menu;
    for (const auto& entry : usage.sets)
    {
        // Builds one line per Set, such as "Evening (current)" followed by a dash and its Bank
        // names with dots between them.
        auto text = entry.setName.isNotEmpty() ? entry.setName : juce::String ("Untitled Set");
        if (entry.isCurrent)
            text << " (current)";
        if (! entry.bankNames.isEmpty())
            text << juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 "))
                 << entry.bankNames.joinIntoString (juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")));
        // Added as disabled with an empty action, since the entry is there only to be read.
        menu.addItem (text, false, false, [] {});
    }
    if (usage.inDeckPlaylist)
        menu.addItem ("DJ Playlist", false, false, [] {});
    if (usage.sets.empty() && ! usage.inDeckPlaylist)
        menu.addItem ("Not used in any Set", false, false, [] {});
    return menu;
}

} // namespace tarvelo
