/*
 * Drives the loaded stem session with a fake execution session, from a source WAV on disk to the
 * stem files it publishes. SessionRig writes the source, builds the session around the fake and
 * turns each run into an error text, empty on success. Requests start from waveformRequest or
 * adapterRequest, and a test then changes a field or the fake's contract and expects one
 * particular refusal. The waveform path gives the model samples and takes one output per stem; the
 * adapter path gives it a spectrogram and takes one back. A refused run must leave no output
 * behind.
 */
#include "analysis/stems/LoadedOnnxRuntimeStemSession.h"

#include "FakeStemExecutionSession.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace tarvelo::test
{
namespace
{

// The same list fills the requests and the fake's waveform contract, so names, count and order
// agree unless a case changes one side.
const juce::StringArray fourStems { "vocals", "drums", "bass", "other" };

SampleGenerator mixOfSines()
{
    // The channels carry different tones, 440 and 660 Hz, so swapped or merged channels would show
    // up in the sample comparison.
    return [] (int c, juce::int64 i) {
        return (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * (c == 0 ? 440.0 : 660.0) * (double) i / 44100.0));
    };
}

// A request that passes every check against the rig's default source and contract, provided frames
// is the source's real length.
OnnxStemInferenceRequest waveformRequest (const juce::File& source, juce::int64 frames)
{
    OnnxStemInferenceRequest r;
    r.sourceFile = source;
    r.requestedStems = fourStems;
    r.expectedOutputStems = fourStems;
    r.sampleRate = 44100;
    r.channels = 2;
    r.frames = frames;
    return r;
}

// Adds the spectrogram identity to a waveform request. An admitted request differs in its pack id,
// its flag and its stems: vocals and instrumental in place of the four.
OnnxStemInferenceRequest adapterRequest (const juce::File& source, juce::int64 frames, bool admitted)
{
    auto r = waveformRequest (source, frames);
    r.runtimeContract = uvrMdxSpectrogramContract;
    r.provenancePackId = admitted ? uvrMdxAdapterLocalAdmissionPackId : "tarvelo.uvr-mdxnet-9482.mdx-adapter-eval.v1";
    r.locallyAdmitted = admitted;
    r.inputTensorName = "input";
    r.inputTensorRank = r.outputTensorRank = 4;
    r.expectedOutputTensorNames = { "output" };
    r.spectrogramChannels = 4;
    r.spectrogramFrequencyBins = 2048;
    r.spectrogramTimeBins = 256;
    r.requestedStems = r.expectedOutputStems = admitted ? juce::StringArray { "vocals", "instrumental" } : fourStems;
    return r;
}

std::vector<float> readWav (const juce::File& file, int& channels)
{
    juce::WavAudioFormat wav;
    // The format deletes the stream if opening fails; otherwise the reader owns it. An unreadable
    // file gives an empty vector and leaves channels as it was.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    channels = (int) reader->numChannels;
    juce::AudioBuffer<float> buffer (channels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    std::vector<float> planar;
    // The result holds all of the first channel, then all of the second, so comparing two results
    // index by index covers both.
    for (int c = 0; c < channels; ++c)
        planar.insert (planar.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return planar;
}

// Member order matters here: paths are built from dir, and the session takes the fake. The
// session's callback keeps this rig's address, so a rig has to stay where it was constructed.
struct SessionRig
{
    TempDir dir;
    juce::File source = dir.file ("mix.wav");
    juce::File output = dir.file ("staging/out");
    std::shared_ptr<FakeStemExecutionSession> fake = std::make_shared<FakeStemExecutionSession>();
    std::vector<std::uint64_t> reported;
    std::shared_ptr<OnnxRuntimeStemSession> session =
        makeLoadedOnnxRuntimeStemSession (fake, [this] (std::uint64_t n) { reported.push_back (n); });

    explicit SessionRig (juce::int64 frames = 4410, SampleGenerator gen = mixOfSines())
    {
        EXPECT_TRUE (writeWav (source, 44100, 2, frames, gen, 32, true));
        // The default suits the waveform path; adapter tests replace it before their first run.
        fake->contract = FakeStemExecutionSession::waveformContract (fourStems);
    }

    juce::String run (const OnnxStemInferenceRequest& request, const StemCancel& cancel = {})
    {
        juce::String error;
        const bool ok = session->run (request, output, error, cancel);
        // Holds for every run in these tests: the error is empty exactly when the run succeeds, so
        // callers need to compare only the text.
        EXPECT_EQ (ok, error.isEmpty());
        return error;
    }
};

TEST (LoadedOnnxRuntimeStemSessionTest, WaveformPathPublishesEveryStem)
{
    SessionRig rig;
    auto request = waveformRequest (rig.source, 4410);
    // A contract name the session does not know still takes the waveform path.
    request.runtimeContract = "some.future.contract";
    ASSERT_EQ (rig.run (request), "");
    int channels = 0;
    const auto source = readWav (rig.source, channels);
    for (const auto& stem : fourStems)
    {
        const auto samples = readWav (rig.output.getChildFile (stem + ".wav"), channels);
        ASSERT_EQ (samples.size(), source.size()) << stem;
        // The fake multiplies its input by a gain of 0.5, so each stem is the source at half
        // level.
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_NEAR (samples[i], source[i] * 0.5f, 1e-6f);
    }
    EXPECT_EQ (rig.fake->runs, 1);
    EXPECT_TRUE (rig.reported.empty());
}

// The edit may change both the request and the fake before the run. An empty error means the run
// must succeed.
struct ContractCase
{
    const char* name;
    std::function<void (OnnxStemInferenceRequest&, FakeStemExecutionSession&)> edit;
    juce::String error;
};

TEST (LoadedOnnxRuntimeStemSessionTest, WaveformContractRefusalsAnswerTheirTexts)
{
    using Req = OnnxStemInferenceRequest;
    using Fake = FakeStemExecutionSession;
    const juce::String in = "ONNX Runtime stem input", out = "ONNX Runtime stem output";
    // The quiet failures leave the error empty, so the session has to supply its own text; the
    // loud ones show that a text from the execution session passes through unchanged. Names are
    // compared with case, so "Drums" is refused for "drums". Lengths must match to the frame: 4409
    // is refused for a source of 4410.
    const std::vector<ContractCase> cases {
        { "dynamic batch, fixed channels", [] (Req&, Fake& f) { f.contract = Fake::waveformContract (fourStems, 2); }, "" },
        { "rank 4 even when declared", [] (Req& r, Fake& f) { r.inputTensorRank = 4; f.contract.inputs[0].shape = { 1, 2, -1, 1 }; }, in + " tensor rank is unsupported" },
        { "input name", [] (Req& r, Fake&) { r.inputTensorName = "audio"; }, in + " tensor name does not match the stem contract" },
        { "element type", [] (Req&, Fake& f) { f.contract.inputs[0].elementType = 10; }, in + " tensor element type is unsupported" },
        { "channel count", [] (Req&, Fake& f) { f.contract.outputs[2].shape = { 1, 1, -1 }; }, out + " tensor dimensions do not match the stem request" },
        { "batch of two", [] (Req&, Fake& f) { f.contract.inputs[0].shape = { 2, 2, -1 }; }, in + " tensor dimensions do not match the stem request" },
        { "output name", [] (Req&, Fake& f) { f.contract.outputs[1].name = "Drums"; }, out + " tensor name does not match the stem contract" },
        { "two inputs", [] (Req&, Fake& f) { f.contract.inputs.push_back (f.contract.inputs[0]); }, "ONNX Runtime stem session must expose exactly one input tensor" },
        { "names differ from stems", [] (Req& r, Fake&) { r.expectedOutputTensorNames = { "a", "b", "c", "d" }; }, "ONNX Runtime stem tensor outputs do not match the validated stems" },
        { "fewer outputs", [] (Req&, Fake& f) { f.contract.outputs.pop_back(); }, "ONNX Runtime stem session output count does not match the validated stems" },
        { "no shape", [] (Req& r, Fake&) { r.frames = 0; }, "ONNX Runtime stem request shape is missing" },
        { "inspect fails quietly", [] (Req&, Fake& f) { f.inspectOk = false; }, "ONNX Runtime stem session contract inspection failed" },
        { "inspect fails loudly", [] (Req&, Fake& f) { f.inspectOk = false; f.inspectError = "model broken"; }, "model broken" },
        { "run fails quietly", [] (Req&, Fake& f) { f.respond = [] (auto&, auto&, auto&) { return false; }; }, "ONNX Runtime stem inference failed" },
        { "run fails loudly", [] (Req&, Fake& f) { f.respond = [] (auto&, auto&, juce::String& e) { e = "out of memory"; return false; }; }, "out of memory" },
        { "output count", [] (Req&, Fake& f) { f.contract.outputs.pop_back(); f.contract.outputs.push_back ({ "other", 1, { 1, 2, -1 } }); f.respond = [] (auto&, auto&, auto&) { return true; }; }, "ONNX Runtime stem inference output count does not match the validated stems" },
        { "output truncated", [] (Req&, Fake& f) { f.respond = [&f] (auto& i, auto& o, auto&) { f.respond = {}; juce::String e; f.run (i, o, e, {}); o[3].data.pop_back(); return true; }; }, "ONNX Runtime stem inference output sample count is truncated" },
        { "output frames", [] (Req&, Fake& f) { f.respond = [&f] (auto& i, auto& o, auto&) { f.respond = {}; juce::String e; f.run (i, o, e, {}); o[0].frames -= 1; return true; }; }, "ONNX Runtime stem inference output shape does not match the source" },
        { "output name", [] (Req&, Fake& f) { f.respond = [&f] (auto& i, auto& o, auto&) { f.respond = {}; juce::String e; f.run (i, o, e, {}); o[2].name = "drums"; return true; }; }, "ONNX Runtime stem inference output name does not match the validated stems" },
        { "output NaN", [] (Req&, Fake& f) { f.respond = [&f] (auto& i, auto& o, auto&) { f.respond = {}; juce::String e; f.run (i, o, e, {}); o[1].data[7] = NAN; return true; }; }, "ONNX Runtime stem inference output contains non-finite samples" },
        { "source gone", [] (Req& r, Fake&) { r.sourceFile = r.sourceFile.getSiblingFile ("gone.wav"); }, "ONNX Runtime stem source media is missing" },
        { "three channels", [] (Req& r, Fake& f) { r.channels = 3; f.contract = Fake::waveformContract (fourStems, 3); }, "ONNX Runtime stem source channel count is unsupported" },
        { "rate changed", [] (Req& r, Fake&) { r.sampleRate = 48000; }, "ONNX Runtime stem source metadata changed before tensor binding" },
        { "length changed", [] (Req& r, Fake&) { r.frames = 4409; }, "ONNX Runtime stem source exact length changed before tensor binding" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new rig for each case keeps an edited contract or a leftover file from reaching the
        // next one.
        SessionRig rig;
        auto request = waveformRequest (rig.source, 4410);
        c.edit (request, *rig.fake);
        EXPECT_EQ (rig.run (request), c.error);
        // A successful run leaves exactly its four stems. A refused one leaves nothing, whether it
        // failed before the model ran or after.
        EXPECT_EQ (rig.output.getNumberOfChildFiles (juce::File::findFilesAndDirectories), c.error.isEmpty() ? 4 : 0);
        // The parent folder may hold only the finished output, so a temporary file or folder left
        // beside it fails here, after a success as well as after a refusal.
        EXPECT_EQ (rig.dir.file ("staging").getNumberOfChildFiles (juce::File::findFilesAndDirectories), rig.output.exists() ? 1 : 0);
    }
}

TEST (LoadedOnnxRuntimeStemSessionTest, CancelPointsAndMissingSession)
{
    SessionRig rig;
    // Each round cancels one poll later, so the run is stopped at five successive points. The
    // comparison keeps answering true after that, as a real cancel would, and each stop must give
    // a text that begins with "canceled ".
    for (int poll = 1; poll <= 5; ++poll)
    {
        int polls = 0;
        const auto error = rig.run (waveformRequest (rig.source, 4410), [&] { return ++polls >= poll; });
        EXPECT_TRUE (error.startsWith ("canceled ")) << poll << ": " << error;
    }
    EXPECT_FALSE (rig.output.exists());
    juce::String error;
    // A session built on a null execution session can still be called; it answers with an error.
    EXPECT_FALSE (makeLoadedOnnxRuntimeStemSession (nullptr)->run (waveformRequest (rig.source, 4410), rig.output, error, {}));
    EXPECT_EQ (error, "ONNX Runtime stem execution session is not configured");
}

TEST (LoadedOnnxRuntimeStemSessionTest, AdapterPathProvesTheContractUnlessAdmitted)
{
    SessionRig rig;
    rig.fake->contract = FakeStemExecutionSession::adapterContract();
    rig.fake->respond = [] (const OnnxRuntimeStemInputTensor& in, auto& outputs, juce::String& error) {
        // One window goes in at a time: a batch of 1, then the 4 channels, 2048 frequency bins and
        // 256 time bins that the request declares.
        EXPECT_EQ (in.shape, (std::vector<std::int64_t> { 1, 4, 2048, 256 }));
        return echoSpectrogramRun (in, outputs, error, {});
    };
    // Without admission the model is still run once to prove its contract, and then the request is
    // refused all the same. The run count below shows that the refusal comes after that run and
    // not before it.
    EXPECT_EQ (rig.run (adapterRequest (rig.source, 4410, false)), "UVR MDX adapter contract proven but inference is not admitted");
    EXPECT_EQ (rig.fake->runs, 1);

    auto missing = adapterRequest (rig.source, 4410, false);
    missing.spectrogramTimeBins = 128;
    EXPECT_EQ (rig.run (missing), "UVR MDX adapter identity is missing or unsupported");
    auto blobs = adapterRequest (rig.source, 4410, false);
    blobs.externalDataBlobs.emplace_back();
    EXPECT_EQ (rig.run (blobs), "UVR MDX adapter candidate must not use external data");
    // Only the requested stems are reordered, so they no longer match the expected ones. Order
    // counts, not just the set of names.
    auto order = adapterRequest (rig.source, 4410, true);
    order.requestedStems = { "instrumental", "vocals" };
    EXPECT_EQ (rig.run (order), "UVR MDX adapter request stems do not match the validated identity");
    // Both lists are changed alike here, so they agree with each other and the request gets as far
    // as the rule on which stems admitted inference may have.
    auto four = adapterRequest (rig.source, 4410, true);
    four.requestedStems = four.expectedOutputStems = fourStems;
    EXPECT_EQ (rig.run (four), "UVR MDX admitted inference requires vocals and instrumental stems");

    // From here the model's contract is at fault, not the request. It is rebuilt after each change
    // so that the next check meets one deviation alone.
    rig.fake->contract.inputs[0].name = "mix";
    EXPECT_EQ (rig.run (adapterRequest (rig.source, 4410, false)), "UVR MDX input tensor name does not match the UVR MDX contract");
    rig.fake->contract = FakeStemExecutionSession::adapterContract();
    // One time bin short of the contract is enough to be refused.
    rig.fake->contract.outputs[0].shape = { 1, 4, 2048, 255 };
    EXPECT_EQ (rig.run (adapterRequest (rig.source, 4410, false)), "UVR MDX output tensor dimensions do not match the UVR MDX contract");
    rig.fake->contract = FakeStemExecutionSession::adapterContract();

    // A Run output with a dynamic first dimension passes the shape rule but
    // has no sample count.
    rig.fake->respond = [] (const OnnxRuntimeStemInputTensor& in, auto& outputs, auto&) {
        outputs.push_back ({ "output", 4, 0, { -1, 4, 2048, 256 }, in.data });
        return true;
    };
    EXPECT_EQ (rig.run (adapterRequest (rig.source, 4410, false)), "UVR MDX adapter Run output sample count would overflow");
    // None of the refusals above published anything, including those that came after the model had
    // run.
    EXPECT_FALSE (rig.output.exists());
}

TEST (LoadedOnnxRuntimeStemSessionTest, AdmittedAdapterSeparatesAndReportsFullScale)
{
    for (const bool loud : { false, true })
    {
        SCOPED_TRACE (loud);
        // A sine well below Nyquist, peaking above full scale when loud.
        SessionRig rig (3000, [loud] (int, juce::int64 i) {
            return (loud ? 1.2f : 0.5f) * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * (double) i / 44100.0);
        });
        rig.fake->contract = FakeStemExecutionSession::adapterContract();
        rig.fake->respond = [] (const OnnxRuntimeStemInputTensor& in, auto& outputs, juce::String& error) {
            // The model returns its input, so the vocals must come back as the mix and the
            // instrumental as what is left, which is silence.
            return echoSpectrogramRun (in, outputs, error, {});
        };
        ASSERT_EQ (rig.run (adapterRequest (rig.source, 3000, true)), "");
        int channels = 0;
        const auto source = readWav (rig.source, channels);
        const auto vocals = readWav (rig.output.getChildFile ("vocals.wav"), channels);
        const auto instrumental = readWav (rig.output.getChildFile ("instrumental.wav"), channels);
        ASSERT_EQ (vocals.size(), source.size());
        ASSERT_EQ (instrumental.size(), source.size());
        for (size_t i = 0; i < source.size(); ++i)
        {
            // The tolerance allows for rounding on the way to the spectrogram and back.
            ASSERT_NEAR (vocals[i], source[i], 1e-4f) << i;
            ASSERT_NEAR (instrumental[i], 0.0f, 1e-4f) << i;
        }
        // The identity model puts the loud peaks in the vocals.
        ASSERT_EQ (rig.reported.size(), loud ? 1u : 0u);
        if (loud)
        {
            // A sine of peak 1.2 is beyond 1.0 for about 37 percent of its time, some 1100 of the
            // 3000 frames, so 100 is a loose lower bound.
            EXPECT_GT (rig.reported[0], 100u);
        }
    }
}

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
// In the death test's child: room for what the process holds now plus
// 128 MB, so the reader opens and the tensor does not fit.
[[noreturn]] void bindUnderAddressLimit (const juce::File& source, juce::int64 frames)
{
    // VmSize is the address space already in use, in kilobytes. The limit below covers the whole
    // process, so it has to start from this figure to leave a known amount of room.
    juce::int64 heldKb = 0;
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
        if (line.startsWith ("VmSize:"))
            heldKb = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    const auto bytes = (rlim_t) (heldKb * 1024 + (128 << 20));
    const rlimit limit { bytes, bytes };
    setrlimit (RLIMIT_AS, &limit);
    auto request = waveformRequest (source, frames);
    // The file is mono while waveformRequest asks for two channels, so without this the call could
    // fail for a reason other than memory.
    request.channels = 1;
    OnnxRuntimeStemInputTensor input;
    juce::String error;
    const bool bound = bindWaveformStemSourceTensor (request, input, error, {});
    // Leaves at once, without running destructors or exit handlers under the tight limit. The code
    // is 0 only if the call failed, gave the decode error and left no samples in the tensor.
    std::_Exit (! bound && error == "could not decode ONNX Runtime stem source media" && input.data.empty() ? 0 : 1);
}

TEST (LoadedOnnxRuntimeStemSessionDeathTest, TensorLargerThanTheAddressSpaceIsADecodeFailure)
{
    TempDir dir;
    const auto source = dir.file ("long.wav");
    // 30 minutes of 8-bit mono: a 79 MB file whose tensor needs 318 MB.
    const juce::int64 frames = 44100LL * 1800;
    ASSERT_EQ (makeFixture ({ "sox", "-n", "-r", "44100", "-c", "1", "-b", "8", source.getFullPathName().toStdString(),
                              "synth", "1800", "sine", "440" },
                            source).exitCode, 0);
    // The call runs in a child process, so the lowered limit, which could not be raised again,
    // never touches the other tests.
    EXPECT_EXIT (bindUnderAddressLimit (source, frames), ::testing::ExitedWithCode (0), "");
}
#endif

} // namespace
} // namespace tarvelo::test
