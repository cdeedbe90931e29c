// Stem separation end to end over a real media.db: a sox-made stereo mix
// imported by the library, the stem producer registered over the built-in
// set's reservation, the ingest analysis scheduler and the artifact store.
// As the program is built the inference runtime is disabled and the chain
// fails closed: a FAILED row with the chain's own text, nothing staged or
// published. With a tests-only separator over a halving execution session
// the same path publishes a checked generation folder.
#include "ImportFixtures.h"
#include "LibraryTestSupport.h"

#include "../analysis/stems/FakeStemExecutionSession.h"
#include "../analysis/stems/StemModelFixture.h"

#include "analysis/AnalysisArtifactStore.h"
#include "analysis/BuiltInAnalysisProducers.h"
#include "analysis/IngestAnalysisScheduler.h"
#include "analysis/stems/LoadedOnnxRuntimeStemSession.h"
#include "analysis/stems/StemAnalysisProducer.h"
#include "analysis/stems/StemFileDigest.h"
#include "support/WaitUntil.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Drives one stem job at a time from the queue to its database row and its folder in the artifact
// store. A test registers a producer around one of the separators here, runOneJob queues the
// imported mix and waits until the scheduler is idle, and publishCompleted then files the outcome.
// The separators differ in how far a job gets: to the disabled backend, through the waveform path,
// or through model admission and the spectrogram path. The tests read the result back with SQL,
// from the folder listing and by comparing samples with the source. The order of these two names
// is also the order of the files in the manifest.
const juce::StringArray twoStems { "vocals", "instrumental" };

// What a working separator would do, for tests: the whole source as one
// waveform tensor through the program's loaded-session run path.
class SessionSeparator final : public StemSeparator
{
public:
    // The frame count is handed in, because the analysis request carries only the asset and its
    // media path.
    SessionSeparator (std::shared_ptr<OnnxRuntimeStemSession> s, juce::int64 f) : session (std::move (s)), frames (f) {}

    juce::StringArray declaredOutputFiles() const override { return declaredStemFileNames (twoStems); }
    bool separate (const IngestAnalysisRequest& request, const juce::File& staging, juce::String& error,
                   const StemCancel& cancel) override
    {
        // Staging folder, error text and cancel go straight through, so the job's outcome is the
        // session's own.
        return session->run (requestFor (request, frames), staging, error, cancel);
    }

    // Static, so that the separator over the program's backend and the disabled-runtime test can
    // send the same request.
    static OnnxStemInferenceRequest requestFor (const IngestAnalysisRequest& request, juce::int64 frames)
    {
        OnnxStemInferenceRequest r;
        r.sourceFile = juce::File (request.mediaFile);
        // Requested and expected stems are the same list, in the same order as the declared files.
        r.requestedStems = r.expectedOutputStems = twoStems;
        r.runtimeContract = "tarvelo.test.waveform";
        // The rate and channel count of the mix that SetUp makes; a different mix needs different
        // values here.
        r.sampleRate = 44100;
        r.channels = 2;
        r.frames = frames;
        return r;
    }

private:
    std::shared_ptr<OnnxRuntimeStemSession> session;
    juce::int64 frames;
};

// A separator that admits its model from a manifest (the UVR MDX adapter
// local-admission pack, digests verified) and runs the spectrogram path.
class AdmittingSeparator final : public StemSeparator
{
public:
    AdmittingSeparator (OnnxStemSeparatorSettings s, std::shared_ptr<OnnxRuntimeStemSession> sess, juce::int64 f)
        : settings (std::move (s)), session (std::move (sess)), frames (f)
    {
    }
    juce::StringArray declaredOutputFiles() const override { return declaredStemFileNames (twoStems); }
    bool separate (const IngestAnalysisRequest& request, const juce::File& staging, juce::String& error,
                   const StemCancel& cancel) override
    {
        // Admission runs anew for each job and before the session is touched. Its error becomes
        // the job's error, and the cancel reaches it too.
        const auto admitted = admitStemModel (settings, true, cancel);
        if (! admitted.ok)
        {
            error = admitted.error;
            return false;
        }
        OnnxStemInferenceRequest r;
        // The cast assigns only the base part of the request, so everything that admission
        // established travels as one piece. The fields after it describe this one job.
        static_cast<ValidatedStemModelIdentity&> (r) = admitted.identity;
        r.sourceFile = juce::File (request.mediaFile);
        // These names come from the manifest, while declaredOutputFiles uses twoStems. The two
        // must agree, or publication will not find the files it was promised.
        r.requestedStems = admitted.identity.expectedOutputStems;
        r.sampleRate = 44100;
        r.channels = 2;
        r.frames = frames;
        return session->run (r, staging, error, cancel);
    }

private:
    OnnxStemSeparatorSettings settings;
    std::shared_ptr<OnnxRuntimeStemSession> session;
    juce::int64 frames;
};

// A separator that declares stems and hands the request to the program's
// own inference backend, which has no runtime behind it.
class ProgramBackendSeparator final : public StemSeparator
{
public:
    explicit ProgramBackendSeparator (juce::int64 f) : frames (f) {}
    // Declaring files is what takes the job past the check that stops the program's default
    // separator, so that it fails in the backend instead.
    juce::StringArray declaredOutputFiles() const override { return declaredStemFileNames (twoStems); }
    bool separate (const IngestAnalysisRequest& request, const juce::File& staging, juce::String& error,
                   const StemCancel& cancel) override
    {
        return backend->runInference (SessionSeparator::requestFor (request, frames), staging, error, cancel);
    }

private:
    std::shared_ptr<OnnxStemInferenceBackend> backend =
        std::make_shared<OnnxRuntimeStemInferenceBackend> (makeOnnxRuntimeStemSessionLoader());
    juce::int64 frames;
};

// Returns the samples channel after channel: for N frames, frame i of channel c is at c * N + i.
// With the 66150 frames of the test mix the right channel starts at index 66150. A file no reader
// accepts gives an empty result and leaves `channels` as it was.
std::vector<float> planarSamples (const juce::File& file, int& channels)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    channels = (int) reader->numChannels;
    // The whole file is held in memory and its length must fit an int, which short test files do.
    juce::AudioBuffer<float> buffer (channels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    std::vector<float> planar;
    for (int c = 0; c < channels; ++c)
        planar.insert (planar.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return planar;
}

class StemAnalysisSchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveImportTools() || ! haveLibraryTools() || ! haveProgram ("file"))
            GTEST_SKIP() << "needs sox, soxi, lame, ffmpeg, sqlite3, jq, file, sha256sum and truncate";
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
        // A two-tone stereo mix: 440 Hz left, 660 Hz right.
        const auto mix = dir.file ("mix.wav");
        // Each channel has its own tone, so swapped or mixed channels would show in the sample
        // comparison.
        const auto made = runCommand ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", toolPath (mix), "synth", "1.5",
                                        "sine", "440", "sine", "660", "vol", "0.5" });
        ASSERT_EQ (made.exitCode, 0) << made.output;
        asset = library.importFile (mix, {});
        ASSERT_TRUE (asset.isNotEmpty()) << library.getLastError();
        // The jobs analyse the file that the library itself names for the asset, not the path that
        // was imported.
        media = library.findExistingMediaFile (asset);
        ASSERT_TRUE (media.isNotEmpty());
        // Measured independently by soxi: 1.5 s at 44100 Hz is 66150 frames.
        frames = soxiSamples (juce::File (media));
        ASSERT_GT (frames, 0);
        // The built-in set reserves the stem id; the producer registers over it.
        ASSERT_EQ (registerBuiltInAnalysisProducers (registry), 6);
    }

    // Call before runOneJob. A failed registration ends only this helper, not the test that called
    // it.
    void registerStems (std::shared_ptr<StemSeparator> separator, bool enabled = true)
    {
        ASSERT_TRUE (registry.registerProducer (std::make_shared<StemAnalysisProducer> (
            StemAnalysisProducerSettings { enabled, root.getFullPathName(), 64 << 20 }, std::move (separator))));
    }

    // Runs one stem job through the scheduler and publishes it.
    int runOneJob()
    {
        // EXPECT and not ASSERT, since gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE (scheduler.enqueue ({ asset, media }, "tarvelo.analysis.stems"));
        // The separation is slow under ThreadSanitizer on two cores; the
        // test's own time-out bounds this wait.
        EXPECT_TRUE (waitUntil ([&] { return scheduler.isIdle(); }, 600000));
        // A finished job waits in the scheduler until this call, which writes its row. The result
        // counts READY publications only, so a failed job gives 0.
        return scheduler.publishCompleted (library);
    }

    juce::String sql (const juce::String& query) const
    {
        return sqliteAnswer (dir.file ("Tarvelo").getChildFile ("media.db"), query);
    }
    // The stem producer's row: "table|status|version|class|error". READY
    // rows live in media_artifacts, FAILED and CANCELED ones in media_analysis.
    juce::String stemRow() const
    {
        // The literal 2 fills the class column for artifact rows, so both halves have the same
        // five fields. "analysis|2|1|2|text" is a failed job of producer version 1, status 1 is
        // READY and 3 canceled. A row in each table would show as two lines.
        return sql ("SELECT 'analysis|' || status || '|' || producer_version || '|' || output_class || '|' || error "
                    "FROM media_analysis WHERE producer_id = 'tarvelo.analysis.stems' UNION ALL "
                    "SELECT 'artifacts|' || status || '|' || producer_version || '|2|' || error "
                    "FROM media_artifacts WHERE producer_id = 'tarvelo.analysis.stems';");
    }
    // Every file or folder below the store's root, as paths relative to it.
    juce::StringArray storeEntries() const
    {
        juce::StringArray entries;
        // A missing root gives an empty list just as an empty one does; a test that must tell them
        // apart asks root.exists().
        for (const auto& e : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
            entries.add (e.getFile().getRelativePathFrom (root));
        // The file system lists entries in no fixed order, so they are sorted for the comparison.
        entries.sort (false);
        return entries;
    }

    TempDir dir;
    MediaLibrary library;
    juce::String asset, media;
    juce::int64 frames = 0;
    // Its initialiser uses `dir`, which must therefore stay declared above it.
    juce::File root = dir.file ("Tarvelo").getChildFile ("analysis-artifacts");
    IngestAnalysisProducerRegistry registry;
    // Built before registerStems runs and yet able to find that producer, so it works on this very
    // registry and not on a copy. Declared last, it is destroyed before the registry.
    IngestAnalysisScheduler scheduler { registry };
};
} // namespace

TEST_F (StemAnalysisSchedulerTest, WithTheRuntimeDisabledTheJobFailsClosedAndNothingIsStagedOrPublished)
{
    // The program's separator over its own backend, loader and default factory.
    const auto loader = makeOnnxRuntimeStemSessionLoader();
    const auto backend = std::make_shared<OnnxRuntimeStemInferenceBackend> (loader);
    // With default settings this separator declares no files. That alone ends the job, before the
    // backend is asked.
    const auto separator = std::make_shared<OnnxStemSeparator> (OnnxStemSeparatorSettings {}, backend);
    registerStems (separator);

    EXPECT_EQ (runOneJob(), 0);
    EXPECT_EQ (stemRow(), "analysis|2|1|2|stem separator declared no output files");
    // Not even the staging area appears, unlike in the next test, where the job gets as far as the
    // separator.
    EXPECT_EQ (storeEntries(), juce::StringArray()) << storeEntries().joinIntoString (", ");
    AnalysisRowRead read;
    EXPECT_FALSE (library.readReadyArtifact (asset, "tarvelo.analysis.stems", 1, read));

    // Every link of the chain reports the runtime disabled.
    const IngestAnalysisRequest request { asset, media };
    juce::String error;
    // The calls below go down the chain one link at a time, without the scheduler: separator,
    // backend, loader, then the loader's factory. The separator has its own wording and the three
    // below it share one.
    EXPECT_TRUE (separator->declaredOutputFiles().isEmpty());
    EXPECT_FALSE (separator->separate (request, dir.file ("out"), error, {}));
    EXPECT_EQ (error, "ONNX stem separator runtime is disabled in this build");
    const auto inference = SessionSeparator::requestFor (request, frames);
    EXPECT_FALSE (backend->runInference (inference, dir.file ("out"), error, {}));
    EXPECT_EQ (error, "ONNX Runtime stem backend is disabled in this build");
    EXPECT_EQ (loader->loadSession (makeStemModelLoadRequest (inference), error), nullptr);
    EXPECT_EQ (error, "ONNX Runtime stem backend is disabled in this build");
    EXPECT_EQ (loader->factory()->createSession (makeStemModelLoadRequest (inference), error, {}), nullptr);
    EXPECT_EQ (error, "ONNX Runtime stem backend is disabled in this build");
    // The output folder passed to the separator and the backend was never created: each refused
    // before touching the disk.
    EXPECT_FALSE (dir.file ("out").exists());
}

TEST_F (StemAnalysisSchedulerTest, ASeparatorThatReachesTheDisabledBackendLeavesNoStagingFolder)
{
    registerStems (std::make_shared<ProgramBackendSeparator> (frames));
    EXPECT_EQ (runOneJob(), 0);
    // The backend's text arrives in the row unchanged, which shows that the producer passes a
    // separator's error on.
    EXPECT_EQ (stemRow(), "analysis|2|1|2|ONNX Runtime stem backend is disabled in this build");
    // The staging area was made for the job and is empty again.
    EXPECT_EQ (storeEntries(), juce::StringArray { ".tmp" });
}

TEST_F (StemAnalysisSchedulerTest, ADisabledProducerFailsWithItsOwnText)
{
    // The separator is the one from the test above, so the producer's setting is the only
    // difference.
    registerStems (std::make_shared<ProgramBackendSeparator> (frames), false);
    EXPECT_EQ (runOneJob(), 0);
    EXPECT_EQ (stemRow(), "analysis|2|1|2|stem analysis is disabled");
    // Stricter than an empty listing: a disabled producer stops before the store's root is made.
    EXPECT_FALSE (root.exists());
}

TEST_F (StemAnalysisSchedulerTest, AWorkingSeparatorPublishesACheckedGenerationFolder)
{
    const auto fake = std::make_shared<FakeStemExecutionSession>();
    // Tells the fake which tensors to present: whole waveforms, to match the requests that
    // SessionSeparator builds.
    fake->contract = FakeStemExecutionSession::waveformContract (twoStems);
    registerStems (std::make_shared<SessionSeparator> (makeLoadedOnnxRuntimeStemSession (fake), frames));

    // ASSERT, because everything below reads the published row and its folder.
    ASSERT_EQ (runOneJob(), 1);
    EXPECT_EQ (stemRow(), "artifacts|1|1|2|");
    const juce::File generation (
        sql ("SELECT artifact_path FROM media_artifacts WHERE producer_id = 'tarvelo.analysis.stems';"));
    EXPECT_TRUE (generation.getFileName().startsWith ("gen-"));
    // The expected folder is computed by a store object over the same root, so the test does not
    // spell out the layout itself.
    EXPECT_EQ (generation.getParentDirectory(),
               AnalysisArtifactStore (root.getFullPathName())
                   .artifactDirectory (asset, "tarvelo.analysis.stems", 1)
                   .getChildFile ("generations"));
    AnalysisRowRead read;
    ASSERT_TRUE (library.readReadyArtifact (asset, "tarvelo.analysis.stems", 1, read));
    EXPECT_EQ (read.payload, generation.getFullPathName());
    // The staging area stays, but the job's folder in it is gone after publication.
    EXPECT_EQ (root.getChildFile (".tmp").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // The manifest: eight CR LF lines that jq reads back.
    const auto manifest = generation.getChildFile ("tarvelo-analysis-artifact.json");
    const auto text = manifest.loadFileAsString();
    EXPECT_EQ (juce::StringArray::fromTokens (text, "\n", "").size(), 9); // eight lines and the empty rest
    // With every CR LF pair taken out, a line feed that is still there would have ended a line
    // without its carriage return.
    EXPECT_EQ (text.replace ("\r\n", "").containsChar ('\n'), false);
    // file's JSON test would hide the line ends; its text test names them.
    EXPECT_TRUE (firstLine (runCommand ({ "file", "-e", "json", toolPath (manifest) })).endsWith ("with CRLF line terminators"));
    // jq parses the manifest on its own, so this also proves valid JSON. The required files keep
    // the order in which they were declared.
    EXPECT_EQ (jqAnswer (manifest, "[.schema,.media_asset_id,.producer,.version,.required_files]"),
               "[\"tarvelo.analysis.artifact.v1\",\"" + asset
                   + "\",\"tarvelo.analysis.stems\",1,[\"vocals.wav\",\"instrumental.wav\"]]");

    int channels = 0;
    const auto source = planarSamples (juce::File (media), channels);
    ASSERT_EQ (channels, 2);
    for (const auto& name : { "vocals.wav", "instrumental.wav" })
    {
        SCOPED_TRACE (name);
        const auto stem = generation.getChildFile (name);
        // Picks the entry by its name and not by its position, and compares the recorded size with
        // the file on disk.
        EXPECT_EQ (jqAnswer (manifest, std::string (".files[] | select(.name == \"") + name + "\") | .bytes"),
                   juce::String (stem.getSize()));
        // Float output matters for the comparison below: half of an odd 16-bit value lies between
        // two 16-bit steps.
        EXPECT_EQ (firstLine (runCommand ({ "soxi", "-e", toolPath (stem) }, false)), "Floating Point PCM");
        EXPECT_EQ (firstLine (runCommand ({ "soxi", "-r", toolPath (stem) }, false)), "44100");
        EXPECT_EQ (firstLine (runCommand ({ "soxi", "-c", toolPath (stem) }, false)), "2");
        // Not a frame may be added or lost against the source.
        EXPECT_EQ (soxiSamples (stem), frames);
        const auto samples = planarSamples (stem, channels);
        // Must stop the test on a mismatch, as the loop uses one index for both vectors.
        ASSERT_EQ (samples.size(), source.size());
        // The fake halves what it gets, so each stem is the source at half level. ASSERT ends at
        // the first bad sample instead of reporting up to 132300 of them.
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_NEAR (samples[i], source[i] * 0.5f, 1e-4f) << i;
        // The program's own digest is checked against the sha256sum tool, here on real audio and
        // below on a file without a single byte.
        EXPECT_EQ (sha256Of (stem), computeFileSha256 (stem));
    }
    const auto empty = dir.file ("empty.bin");
    empty.replaceWithText ("");
    EXPECT_EQ (sha256Of (empty), computeFileSha256 (empty));
}

TEST_F (StemAnalysisSchedulerTest, AStagedResultThatIsNotPublishedLeavesNothingInTheStore)
{
    // A separator that reports success but leaves one declared stem empty:
    // publication refuses it and the staging folder goes.
    class EmptyStemSeparator final : public StemSeparator
    {
    public:
        juce::StringArray declaredOutputFiles() const override { return declaredStemFileNames (twoStems); }
        bool separate (const IngestAnalysisRequest&, const juce::File& staging, juce::String&, const StemCancel&) override
        {
            // Four bytes are enough for the first file to count as present. The second exists with
            // no content, and publication reports it as missing, so existence alone does not
            // satisfy it.
            return staging.getChildFile ("vocals.wav").replaceWithText ("RIFF")
                   && staging.getChildFile ("instrumental.wav").create().wasOk();
        }
    };
    registerStems (std::make_shared<EmptyStemSeparator>());
    EXPECT_EQ (runOneJob(), 0);
    EXPECT_EQ (stemRow(), "analysis|2|1|2|missing required artifact file: instrumental.wav");
    EXPECT_EQ (storeEntries(), juce::StringArray { ".tmp" });

    // A READY result whose media file changed before publication.
    const auto fake = std::make_shared<FakeStemExecutionSession>();
    fake->contract = FakeStemExecutionSession::waveformContract (twoStems);
    // A registry and scheduler of their own, so that the separator registered above plays no part
    // in what follows.
    IngestAnalysisProducerRegistry working;
    ASSERT_TRUE (working.registerProducer (std::make_shared<StemAnalysisProducer> (
        StemAnalysisProducerSettings { true, root.getFullPathName(), 64 << 20 },
        std::make_shared<SessionSeparator> (makeLoadedOnnxRuntimeStemSession (fake), frames))));
    IngestAnalysisScheduler second (working);
    ASSERT_TRUE (second.enqueue ({ asset, media }, "tarvelo.analysis.stems"));
    // The job must be finished before the file is touched, so that the change falls between the
    // analysis and its publication.
    ASSERT_TRUE (waitUntil ([&] { return second.isIdle(); }, 600000));
    const juce::File file (media);
    // Only the time moves, by five seconds, and the content stays the same. That is enough for the
    // result to be refused.
    file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::seconds (5));
    EXPECT_EQ (second.publishCompleted (library), 0);
    // The row has replaced the one from the first part: a second row for this producer would make
    // the answer two lines long.
    EXPECT_EQ (stemRow(), "analysis|2|1|2|analysis input no longer matches scheduled media asset");
    EXPECT_EQ (storeEntries(), juce::StringArray { ".tmp" });

    // A READY result published after a stop is filed as canceled.
    file.setLastModificationTime (file.getLastModificationTime() - juce::RelativeTime::seconds (5));
    // The file has its old time again, so a refusal for changed input is ruled out and only the
    // stop can decide the outcome.
    ASSERT_TRUE (second.enqueue ({ asset, media }, "tarvelo.analysis.stems"));
    ASSERT_TRUE (waitUntil ([&] { return second.isIdle(); }, 600000));
    // Stopped after the job finished but before it was published: the result is complete, yet it
    // must not become READY. The row gets status 3 and not the 2 of a failure.
    second.stop (3000);
    EXPECT_EQ (second.publishCompleted (library), 0);
    EXPECT_EQ (stemRow(), "analysis|3|1|2|canceled before READY publication");
    EXPECT_EQ (storeEntries(), juce::StringArray { ".tmp" });
}

TEST_F (StemAnalysisSchedulerTest, AnAdmittedModelOverAHalvingSessionPublishesHalfTheSourceInBothStems)
{
    StemModelFolder model;
    // The model files must be on disk before a job runs, because admission reads and checks them
    // then.
    model.write();
    const auto fake = std::make_shared<FakeStemExecutionSession>();
    // This contract suits the adapter model, so the audio goes through the spectrogram path and
    // not the waveform one.
    fake->contract = FakeStemExecutionSession::adapterContract();
    registerStems (std::make_shared<AdmittingSeparator> (model.settings (4), makeLoadedOnnxRuntimeStemSession (fake),
                                                         frames));

    // The row is printed on failure, since it holds the error text of whichever stage refused:
    // admission, session or publication.
    ASSERT_EQ (runOneJob(), 1) << stemRow();
    AnalysisRowRead read;
    ASSERT_TRUE (library.readReadyArtifact (asset, "tarvelo.analysis.stems", 1, read));
    const juce::File generation (read.payload);
    // Proves that the stems came from the execution session and that admission did not merely
    // pass.
    EXPECT_GT (fake->runs, 0);
    int channels = 0;
    const auto source = planarSamples (juce::File (media), channels);
    for (const auto& name : { "vocals.wav", "instrumental.wav" })
    {
        SCOPED_TRACE (name);
        const auto samples = planarSamples (generation.getChildFile (name), channels);
        // The way through the spectrogram and back must return the source's exact length in both
        // channels.
        ASSERT_EQ (samples.size(), source.size());
        // The same tolerance as on the waveform path, from the first sample to the last, so the
        // edges of the audio must come back as exactly as its middle.
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_NEAR (samples[i], source[i] * 0.5f, 1e-4f) << i;
    }
}
