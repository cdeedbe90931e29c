// The stem analysis producer's own checks, in order, and what it leaves in
// the artifact store: a READY result hands its staging folder on, every
// other ending removes it, and nothing a separator throws gets out.
#include "analysis/stems/StemAnalysisProducer.h"

#include "analysis/AnalysisArtifactStore.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>

namespace tarvelo::test
{
namespace
{

// A separator whose every answer the test sets.
class ScriptedSeparator final : public StemSeparator
{
public:
    // The same names the default body writes; the ready test also expects them back as the
    // result's required files.
    juce::StringArray files { "vocals.wav", "instrumental.wav" };
    // By default both stems are written and success depends on both writes. Tests for other
    // endings replace this callback and leave the class alone.
    std::function<bool (const juce::File&, juce::String&)> body = [] (const juce::File& staging, juce::String&) {
        return staging.getChildFile ("vocals.wav").replaceWithText ("v")
               && staging.getChildFile ("instrumental.wav").replaceWithText ("i");
    };
    // Stays an empty File until separate() is entered, which lets a test tell a separator that was
    // never called from one whose folder was removed afterwards.
    juce::File seenStaging;

    juce::StringArray declaredOutputFiles() const override { return files; }
    bool separate (const IngestAnalysisRequest&, const juce::File& staging, juce::String& error, const StemCancel&) override
    {
        // Recorded before the body runs, so the path is known even when the body throws.
        seenStaging = staging;
        return body (staging, error);
    }
};

struct ProducerRig
{
    // Must stay the first member: media and root are initialised from it, and members are
    // initialised in declaration order.
    TempDir dir;
    juce::File media = dir.file ("mix.wav");
    // Only a path at this point. Nothing in the rig creates it, so its existence after a run shows
    // that the producer got as far as the store.
    juce::File root = dir.file ("artifacts");
    // Shared with the producer, so the test can still read seenStaging after the producer is gone.
    std::shared_ptr<ScriptedSeparator> separator = std::make_shared<ScriptedSeparator>();
    std::atomic<bool> cancel { false };

    ProducerRig() { media.replaceWithText ("not audio; the producer never reads it"); }

    // A null separator here means the rig's own, so this helper cannot build a producer without
    // one; the refusal test calls the constructor itself for that. The budget is 1 << 20, or
    // 1,048,576 bytes.
    StemAnalysisProducer producer (bool enabled = true, std::shared_ptr<StemSeparator> s = {}) const
    {
        return StemAnalysisProducer ({ enabled, root.getFullPathName(), 1 << 20 }, s != nullptr ? s : separator);
    }
    IngestAnalysisResult run (StemAnalysisProducer p, IngestAnalysisRequest request = {})
    {
        // The default request is filled in only when both fields are empty. A request that lacks
        // just one of them reaches the producer as given.
        if (request.mediaAssetId.isEmpty() && request.mediaFile.isEmpty())
            request = { "asset-1", media.getFullPathName() };
        // The flag is read afresh at each poll, so a separator body that sets it in the middle of
        // a run is noticed by the producer's next check.
        return p.produce (request, [this] { return cancel.load(); });
    }
    // Counts whatever lies in the store's .tmp folder, whatever its name; a folder that does not
    // exist counts as 0.
    int stagingFolders() const
    {
        return root.getChildFile (".tmp").getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    }
};

} // namespace

TEST (StemAnalysisProducer, DescribesItselfAsTheReservedStemArtifactProducer)
{
    ProducerRig rig;
    const auto d = rig.producer().descriptor();
    EXPECT_EQ (d.id, "tarvelo.analysis.stems");
    EXPECT_EQ (d.version, 1);
    EXPECT_EQ (d.outputClass, ingestOutputArtifact);
    EXPECT_EQ (d.displayName, "Tarvelo Stem Artifacts");
}

TEST (StemAnalysisProducer, RefusesInOrderBeforeMakingAnyStagingFolder)
{
    ProducerRig rig;
    const auto missing = rig.dir.file ("gone.wav").getFullPathName();
    // A real separator with default settings. It declares no output files, and the producer must
    // refuse on that before it stages anything.
    const auto disabledRuntime = std::make_shared<OnnxStemSeparator> (OnnxStemSeparatorSettings {},
        std::make_shared<OnnxRuntimeStemInferenceBackend> (makeOnnxRuntimeStemSessionLoader()));
    struct Case
    {
        const char* what;
        bool enabled, cancel;
        std::shared_ptr<StemSeparator> separator;
        // Needed beside the pointer because a null separator in a row already means the rig's
        // scripted one.
        bool noSeparator;
        IngestAnalysisRequest request;
        int status;
        const char* error;
    };
    // The first three rows also carry faults that a later check would refuse, and that proves the
    // order. The first is canceled, disabled and without its media file at once, yet must answer
    // with the cancel text.
    const Case cases[] = {
        { "cancel first", false, true, {}, false, { "a", missing }, ingestStatusCanceled, "canceled before stem analysis" },
        { "disabled, file missing", false, false, {}, false, { "a", missing }, ingestStatusFailed, "stem analysis is disabled" },
        { "no separator", true, false, {}, true, { "a", missing }, ingestStatusFailed, "stem analysis blocked by model licensing" },
        { "no asset id", true, false, {}, false, { "", rig.media.getFullPathName() }, ingestStatusFailed, "missing stem analysis input" },
        { "no media path", true, false, {}, false, { "a", "" }, ingestStatusFailed, "missing stem analysis input" },
        { "media missing", true, false, {}, false, { "a", missing }, ingestStatusFailed, "missing stem source media" },
        { "media is a folder", true, false, {}, false, { "a", rig.dir.path().getFullPathName() }, ingestStatusFailed, "missing stem source media" },
        { "the program's separator", true, false, disabledRuntime, false, { "a", rig.media.getFullPathName() },
          ingestStatusFailed, "stem separator declared no output files" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // One rig serves all rows, so the flag is set again each time; otherwise the cancel of the
        // first row would carry over into the second.
        rig.cancel = c.cancel;
        StemAnalysisProducer p ({ c.enabled, rig.root.getFullPathName(), 1 << 20 },
                                      c.noSeparator ? nullptr : (c.separator != nullptr ? c.separator : rig.separator));
        const auto r = p.produce (c.request, [&] { return rig.cancel.load(); });
        EXPECT_EQ (r.status, c.status);
        EXPECT_EQ (r.error, c.error);
        // A refusal reports the scalar class, although the descriptor announces an artifact.
        EXPECT_EQ (r.outputClass, ingestOutputScalar);
        EXPECT_FALSE (r.artifactStaged);
        EXPECT_TRUE (r.artifactPath.isEmpty());
        EXPECT_FALSE (rig.root.exists()); // not even the store's staging area
        EXPECT_FALSE (rig.separator->seenStaging.exists());
    }
}

TEST (StemAnalysisProducer, AReadySeparationHandsItsStagingFolderToThePublisher)
{
    ProducerRig rig;
    const auto r = rig.run (rig.producer());
    // Fatal on failure, since the checks below inspect a folder that only a ready result names.
    ASSERT_EQ (r.status, ingestStatusReady) << r.error;
    EXPECT_EQ (r.outputClass, ingestOutputArtifact);
    EXPECT_TRUE (r.artifactStaged);
    // The path is the very folder the separator wrote into: the producer hands it on without
    // moving or copying it.
    EXPECT_EQ (r.artifactPath, rig.separator->seenStaging.getFullPathName());
    EXPECT_EQ (r.artifactRoot, rig.root.getFullPathName());
    EXPECT_EQ (r.requiredFiles, rig.separator->files);
    EXPECT_EQ (r.artifactBudgetBytes, 1 << 20);
    EXPECT_TRUE (r.error.isEmpty());
    // The folder is a managed staging folder named after the asset and producer.
    const juce::File staging (r.artifactPath);
    EXPECT_TRUE (AnalysisArtifactStore (rig.root.getFullPathName()).isManagedStagingDirectory (staging));
    // The dots of the producer id become underscores and the descriptor's version follows as v1.
    // Only the prefix is compared, as the rest of the name is not fixed here.
    EXPECT_TRUE (staging.getFileName().startsWith ("asset-1-tarvelo_analysis_stems-v1-"));
    EXPECT_TRUE (staging.getChildFile ("vocals.wav").existsAsFile());
}

TEST (StemAnalysisProducer, EveryEndingOtherThanReadyRemovesTheStagingFolder)
{
    struct Case
    {
        const char* what;
        // Takes the rig as well, so that a row can raise the cancel flag while the separator is
        // running.
        std::function<bool (ProducerRig&, const juce::File&, juce::String&)> body;
        int status;
        const char* error;
    };
    const Case cases[] = {
        { "fails silently", [] (ProducerRig&, const juce::File&, juce::String&) { return false; },
          ingestStatusFailed, "stem separator failed" },
        { "fails with its reason",
          [] (ProducerRig&, const juce::File& s, juce::String& e) {
              // Leaves a partial file behind, so the removal is also tested on a folder that is
              // not empty.
              s.getChildFile ("vocals.wav").replaceWithText ("half");
              e = "could not decode ONNX Runtime stem source media";
              return false;
          },
          ingestStatusFailed, "could not decode ONNX Runtime stem source media" },
        { "fails silently after a cancel",
          [] (ProducerRig& rig, const juce::File&, juce::String&) {
              // With no reason from the separator, the flag alone turns the failure into a cancel
              // and picks the text.
              rig.cancel = true;
              return false;
          },
          ingestStatusCanceled, "canceled during stem analysis" },
        { "fails with its reason after a cancel",
          [] (ProducerRig& rig, const juce::File&, juce::String& e) {
              rig.cancel = true;
              // The separator's own reason is kept; the cancel changes only the status.
              e = "canceled during UVR MDX chunk inference";
              return false;
          },
          ingestStatusCanceled, "canceled during UVR MDX chunk inference" },
        { "succeeds as a cancel arrives",
          [] (ProducerRig& rig, const juce::File& s, juce::String&) {
              rig.cancel = true;
              // Returns true, so the producer has to look at the flag once more after a successful
              // separation. Without that check this row would end as ready.
              return s.getChildFile ("vocals.wav").replaceWithText ("v");
          },
          ingestStatusCanceled, "canceled before stem artifact publish" },
        { "runs out of memory",
          [] (ProducerRig&, const juce::File&, juce::String&) -> bool { throw std::bad_alloc(); },
          ingestStatusFailed, "std::bad_alloc" },
        { "throws its reason",
          [] (ProducerRig&, const juce::File&, juce::String&) -> bool { throw std::runtime_error ("tensor shape"); },
          ingestStatusFailed, "tensor shape" },
        { "throws something else", [] (ProducerRig&, const juce::File&, juce::String&) -> bool { throw 42; },
          ingestStatusFailed, "stem separator failed" },
    };
    // The rows that throw show two paths: a standard exception passes on its what() text, while a
    // thrown int has none and gets the same text as a silent failure.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new rig for each row, because rows set the cancel flag and the count of staging
        // folders must start from nothing.
        ProducerRig rig;
        // Captures the row and the rig by reference; both outlive the run, which ends within this
        // iteration.
        rig.separator->body = [&] (const juce::File& s, juce::String& e) { return c.body (rig, s, e); };
        const auto r = rig.run (rig.producer());
        EXPECT_EQ (r.status, c.status);
        EXPECT_EQ (r.error, c.error);
        EXPECT_FALSE (r.artifactStaged);
        EXPECT_TRUE (r.artifactPath.isEmpty());
        // Proves that separate() was reached. Without it, the next check would also pass for an
        // empty path.
        EXPECT_TRUE (rig.separator->seenStaging != juce::File());
        EXPECT_FALSE (rig.separator->seenStaging.exists());
        EXPECT_EQ (rig.stagingFolders(), 0);
    }
}

TEST (StemAnalysisProducer, AStoreThatCannotStageFailsWithItsReasonAndASeparatorThatThrowsOnDeclaringFails)
{
    ProducerRig rig;
    // A plain file in the root's place makes it impossible to create folders below it, so staging
    // fails before the separator is called.
    rig.root.replaceWithText ("a file where the store's root should be");
    auto r = rig.run (rig.producer());
    EXPECT_EQ (r.status, ingestStatusFailed);
    EXPECT_EQ (r.error, "could not create artifact staging root");
    EXPECT_FALSE (rig.separator->seenStaging.exists());

    struct ThrowingDeclarer final : StemSeparator
    {
        // The list is asked for before staging, which is why the root must still be absent at the
        // end.
        juce::StringArray declaredOutputFiles() const override { throw std::runtime_error ("no stems list"); }
        bool separate (const IngestAnalysisRequest&, const juce::File&, juce::String&, const StemCancel&) override
        {
            // Would count as success if it were reached, so the failed status can only come from
            // the throwing declaration.
            return true;
        }
    };
    ProducerRig other;
    r = other.run (other.producer (true, std::make_shared<ThrowingDeclarer>()));
    EXPECT_EQ (r.status, ingestStatusFailed);
    EXPECT_EQ (r.error, "no stems list");
    EXPECT_FALSE (other.root.exists());
}

} // namespace tarvelo::test
