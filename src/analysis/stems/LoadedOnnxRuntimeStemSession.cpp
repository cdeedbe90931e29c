/*
 * Runs a stem separation request on an ONNX Runtime execution session and publishes the resulting
 * stems to a folder. The request's runtimeContract picks one of two paths: a spectrogram path with
 * a fixed tensor size, or a waveform path that feeds the whole decoded source as one tensor. Both
 * compare the session's declared tensors with the request before running it, and check the
 * output's shape and samples before publishing. Inner steps report failure by throwing
 * StemCheckFailure; run and the public waveform functions catch it and return false with its
 * message. Cancellation is tested between the steps.
 */
#include "analysis/stems/LoadedOnnxRuntimeStemSession.h"

#include "analysis/stems/StemCheckFailure.h"
#include "analysis/stems/StemOutputPublisher.h"
#include "analysis/stems/UvrMdxSeparation.h"
#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/ExactAudioLength.h"

#include <cmath>
#include <limits>
#include <new>

namespace tarvelo
{

namespace
{

using stems::StemCheckFailure;
using stems::throwIfCanceled;

// One window is 1 x 4 x 2048 x 256 = 2097152 floats, or 8 MiB. The request, the session's tensors
// and the run output are all held to these dimensions.
constexpr std::int64_t uvrMdxBins = 2048;
constexpr std::int64_t uvrMdxFrames = 256;

// Endings of the two messages that differ between the paths; they begin with a space because
// checkTensor appends them directly to the label.
struct TensorLabels
{
    const char* nameSuffix;
    const char* dimensionsSuffix;
};

constexpr TensorLabels waveformSuffixes { " tensor name does not match the stem contract",
                                          " tensor dimensions do not match the stem request" };
constexpr TensorLabels adapterSuffixes { " tensor name does not match the UVR MDX contract",
                                         " tensor dimensions do not match the UVR MDX contract" };

// Name, element type, rank and dimensions of one tensor; `expected` holds
// the wanted dimensions, where an entry accepts -1 when `dynamicAllowed`.
void checkTensor (const juce::String& label, const TensorLabels& suffixes, const OnnxRuntimeStemTensorInfo& tensor,
                  const juce::String& expectedName, int expectedRank, const std::vector<std::int64_t>& expected,
                  const std::vector<bool>& dynamicAllowed)
{
    if (tensor.name != expectedName)
        throw StemCheckFailure { label + suffixes.nameSuffix };
    if (tensor.elementType != 1)
        throw StemCheckFailure { label + " tensor element type is unsupported" };
    // Both sizes are compared with the rank so that the loop below can index shape and expected
    // together. dynamicAllowed is not tested: a caller must pass as many entries as in expected.
    if ((int) tensor.shape.size() != expectedRank || expectedRank != (int) expected.size())
        throw StemCheckFailure { label + " tensor rank is unsupported" };
    // A dimension of -1 stands for one the model leaves open. For the adapter only the first may
    // be open: { -1, 4, 2048, 256 } passes, { 1, 4, -1, 256 } fails.
    for (size_t i = 0; i < expected.size(); ++i)
        if (tensor.shape[i] != expected[i] && ! (dynamicAllowed[i] && tensor.shape[i] == -1))
            throw StemCheckFailure { label + suffixes.dimensionsSuffix };
}

void checkAdapterTensor (const juce::String& label, const OnnxRuntimeStemTensorInfo& tensor, const juce::String& name)
{
    checkTensor (label, adapterSuffixes, tensor, name, 4, { 1, 4, uvrMdxBins, uvrMdxFrames }, { true, false, false, false });
}

// Multiplies the dimensions, or returns -1 when one is zero or negative or the product would pass
// the int64 range. An empty shape gives 1.
std::int64_t checkedProduct (const std::vector<std::int64_t>& shape)
{
    std::int64_t product = 1;
    for (const auto dimension : shape)
    {
        // Dividing the limit tests the product before it is formed, since a signed overflow could
        // not be detected reliably afterwards. The test for dimension <= 0 must come first to keep
        // the division valid.
        if (dimension <= 0 || product > std::numeric_limits<std::int64_t>::max() / dimension)
            return -1;
        product *= dimension;
    }
    return product;
}

// Checks what a run returned, not what the session declared: one tensor, the agreed name, the
// fixed shape, a sample count that fits the shape, and finite values.
void checkUvrMdxRunOutput (const OnnxStemInferenceRequest& request, const std::vector<OnnxRuntimeStemOutputTensor>& outputs)
{
    if (outputs.size() != 1)
        throw StemCheckFailure { "UVR MDX adapter Run output count must be the single model output" };
    const auto& output = outputs.front();
    if (request.expectedOutputTensorNames.size() != 1 || output.name != request.expectedOutputTensorNames[0])
        throw StemCheckFailure { "UVR MDX adapter Run output name does not match the validated identity" };
    // The element type and the name are supplied here so that those two tests pass; this call is
    // about rank and dimensions.
    checkAdapterTensor ("UVR MDX Run output", { output.name, 1, output.shape }, output.name);
    // An open first dimension of -1 gets past the check above but has no sample count, so
    // checkedProduct turns it into a failure here.
    const auto count = checkedProduct (output.shape);
    if (count < 0)
        throw StemCheckFailure { "UVR MDX adapter Run output sample count would overflow" };
    if ((std::int64_t) output.data.size() != count)
        throw StemCheckFailure { "UVR MDX adapter Run output sample count is truncated" };
    // A single NaN or infinity rejects the whole output, which keeps it from reaching the stem
    // files.
    for (const float v : output.data)
        if (! std::isfinite (v))
            throw StemCheckFailure { "UVR MDX adapter Run output contains non-finite samples" };
}

void checkUvrMdxSessionContract (const OnnxStemInferenceRequest& request, const OnnxRuntimeStemSessionContract& contract)
{
    // The request is checked before the session, so a wrong identity is reported as such and not
    // as a tensor mismatch. The model has a single output tensor whatever the number of stems; the
    // separation step derives the stems from it.
    if (request.runtimeContract != uvrMdxSpectrogramContract || request.inputTensorName != "input"
        || request.inputTensorRank != 4 || request.outputTensorRank != 4
        || request.expectedOutputTensorNames != juce::StringArray { "output" } || request.expectedOutputStems.isEmpty()
        || request.spectrogramChannels != 4 || request.spectrogramFrequencyBins != uvrMdxBins
        || request.spectrogramTimeBins != uvrMdxFrames)
        throw StemCheckFailure { "UVR MDX adapter identity is missing or unsupported" };
    if (! request.externalDataBlobs.empty())
        throw StemCheckFailure { "UVR MDX adapter candidate must not use external data" };
    // The comparison covers order as well as content, so the same stems in another order are
    // refused.
    if (request.requestedStems != request.expectedOutputStems)
        throw StemCheckFailure { "UVR MDX adapter request stems do not match the validated identity" };
    if (contract.inputs.size() != 1)
        throw StemCheckFailure { "UVR MDX adapter session must expose exactly one input tensor" };
    checkAdapterTensor ("UVR MDX input", contract.inputs.front(), "input");
    if (contract.outputs.size() != 1)
        throw StemCheckFailure { "UVR MDX adapter session output count must be the single model output" };
    checkAdapterTensor ("UVR MDX output", contract.outputs.front(), "output");
}

// Turns the session's bool and message into an exception. The fallback text is used when the
// session fails without saying why, so a caller does not receive an empty error.
void runExecution (OnnxRuntimeStemExecutionSession& session, const OnnxRuntimeStemInputTensor& input,
                   std::vector<OnnxRuntimeStemOutputTensor>& outputs, const StemCancel& cancel, const char* fallback)
{
    juce::String error;
    if (! session.run (input, outputs, error, cancel))
        throw StemCheckFailure { error.isNotEmpty() ? error : juce::String (fallback) };
}

void inspect (OnnxRuntimeStemExecutionSession& session, OnnxRuntimeStemSessionContract& contract, const StemCancel& cancel,
              const char* fallback)
{
    juce::String error;
    if (! session.inspectContract (contract, error, cancel))
        throw StemCheckFailure { error.isNotEmpty() ? error : juce::String (fallback) };
}

// Inspects and checks the contract first, then either tries the model on a silent window or
// separates the real source. The trial ends in an exception whatever its outcome, so publishing is
// reached only by an admitted request.
void runUvrMdxInference (OnnxRuntimeStemExecutionSession& session, const OnnxStemInferenceRequest& request,
                         const juce::File& outputFolder, const StemCancel& cancel, const StemFullScaleReporter& reporter)
{
    OnnxRuntimeStemSessionContract contract;
    inspect (session, contract, cancel, "UVR MDX adapter session contract inspection failed");
    checkUvrMdxSessionContract (request, contract);

    // Both conditions must hold for real inference: the expected pack id and the local admission
    // flag. Missing either one leads to the trial run.
    if (request.provenancePackId != uvrMdxAdapterLocalAdmissionPackId || ! request.locallyAdmitted)
    {
        // Not admitted for inference: prove the contract on a zero window.
        throwIfCanceled (cancel, "canceled before UVR MDX spectrogram preprocessing");
        const std::vector<std::int64_t> shape { 1, 4, uvrMdxBins, uvrMdxFrames };
        const auto count = checkedProduct (shape);
        if (count < 0)
            throw StemCheckFailure { "UVR MDX adapter tensor allocation would overflow" };
        OnnxRuntimeStemInputTensor input;
        input.sampleRate = request.sampleRate;
        input.channels = 4;
        // Frames here means positions per channel, 2048 * 256 = 524288; times 4 channels this
        // gives the 2097152 zeros assigned below.
        input.frames = uvrMdxBins * uvrMdxFrames;
        input.shape = shape;
        input.data.assign ((size_t) count, 0.0f);
        throwIfCanceled (cancel, "canceled after UVR MDX spectrogram preprocessing");
        throwIfCanceled (cancel, "canceled before UVR MDX ORT Run");
        std::vector<OnnxRuntimeStemOutputTensor> outputs;
        runExecution (session, input, outputs, cancel, "UVR MDX adapter ORT Run failed");
        throwIfCanceled (cancel, "canceled after UVR MDX ORT Run");
        checkUvrMdxRunOutput (request, outputs);
        // Thrown even though the run and its output passed: the caller gets a failure whose
        // message tells this case from a broken contract.
        throw StemCheckFailure { "UVR MDX adapter contract proven but inference is not admitted" };
    }

    // The two names match the two results that are published below, vocals first.
    if (request.requestedStems != juce::StringArray { "vocals", "instrumental" })
        throw StemCheckFailure { "UVR MDX admitted inference requires vocals and instrumental stems" };
    UvrMdxProcessorConfig config;
    // Ties the processor's limit to the length stated in the request.
    config.maxSourceFrames = request.frames;
    // The separation code expects a bool and an error text from its callback, so exceptions are
    // converted at this border. The message comes back through error and is thrown again below.
    // The lambda captures by reference, so it must not be kept beyond this function.
    const UvrMdxRunCallback run = [&] (const OnnxRuntimeStemInputTensor& input, std::vector<OnnxRuntimeStemOutputTensor>& outputs,
                                       juce::String& error, const StemCancel& runCancel) {
        try
        {
            runExecution (session, input, outputs, runCancel, "UVR MDX adapter ORT Run failed");
            // Checked on each call of the callback, so a bad output is caught before the
            // separation code uses it.
            checkUvrMdxRunOutput (request, outputs);
        }
        catch (const StemCheckFailure& failure)
        {
            error = failure.message;
            return false;
        }
        return true;
    };
    UvrMdxSeparationOutput separation;
    juce::String error;
    if (! runUvrMdxSeparation (config, request.sourceFile, run, separation, error, cancel))
        throw StemCheckFailure { error.isNotEmpty() ? error : juce::String ("UVR MDX spectrogram processing failed") };
    // Last test before files are written; publication itself is given no cancel callback.
    throwIfCanceled (cancel, "canceled before UVR MDX stem publication");
    if (separation.fullScaleRiskSamples > 0 && reporter)
        reporter (separation.fullScaleRiskSamples);
    if (! publishStemOutputs ({ separation.vocals, separation.instrumental }, request.sampleRate, outputFolder, error))
        throw StemCheckFailure { error };
}

// The cheap contract check comes before the decode, which may fill gigabytes, and before the run.
// The helpers return false with a message, which is thrown again here so that run has a single
// place to handle failures.
void runWaveformInference (OnnxRuntimeStemExecutionSession& session, const OnnxStemInferenceRequest& request,
                           const juce::File& outputFolder, const StemCancel& cancel)
{
    OnnxRuntimeStemSessionContract contract;
    inspect (session, contract, cancel, "ONNX Runtime stem session contract inspection failed");
    juce::String error;
    if (! checkWaveformStemSessionContract (request, contract, error))
        throw StemCheckFailure { error };
    throwIfCanceled (cancel, "canceled before ONNX Runtime stem tensor allocation");
    OnnxRuntimeStemInputTensor input;
    if (! bindWaveformStemSourceTensor (request, input, error, cancel))
        throw StemCheckFailure { error };
    throwIfCanceled (cancel, "canceled before ONNX Runtime stem inference");
    std::vector<OnnxRuntimeStemOutputTensor> outputs;
    runExecution (session, input, outputs, cancel, "ONNX Runtime stem inference failed");
    // Must precede publication: it proves that the outputs have the requested names, order and
    // size.
    if (! checkWaveformStemOutputs (request, outputs, error))
        throw StemCheckFailure { error };
    throwIfCanceled (cancel, "canceled after ONNX Runtime stem inference");
    if (! publishStemOutputs (outputs, request.sampleRate, outputFolder, error))
        throw StemCheckFailure { error };
}

// Holds a shared execution session and forwards a request to one of the two paths, turning
// StemCheckFailure into the bool and message of the interface.
class LoadedOnnxRuntimeStemSession final : public OnnxRuntimeStemSession
{
public:
    LoadedOnnxRuntimeStemSession (std::shared_ptr<OnnxRuntimeStemExecutionSession> s, StemFullScaleReporter r)
        : session (std::move (s)), reporter (std::move (r))
    {
        // An empty reporter is replaced by one that writes to the log, so a count above zero
        // leaves a trace even when the creator passed no callback.
        if (! reporter)
            reporter = [] (std::uint64_t count) {
                juce::Logger::writeToLog ("UVR MDX full-scale risk samples: " + juce::String (count));
            };
    }

    bool run (const OnnxStemInferenceRequest& request, const juce::File& outputFolder, juce::String& error,
              const StemCancel& cancel) override
    {
        try
        {
            throwIfCanceled (cancel, "canceled before ONNX Runtime stem contract inspection");
            // The factory accepts a null session; it shows up here as an ordinary failure when a
            // request is run.
            if (session == nullptr)
                throw StemCheckFailure { "ONNX Runtime stem execution session is not configured" };
            if (request.runtimeContract == uvrMdxSpectrogramContract)
                runUvrMdxInference (*session, request, outputFolder, cancel, reporter);
            else
                runWaveformInference (*session, request, outputFolder, cancel);
        }
        catch (const StemCheckFailure& failure)
        {
            error = failure.message;
            return false;
        }
        // Clears any text left from an earlier call, so an error string goes with a false result.
        error.clear();
        return true;
    }

private:
    std::shared_ptr<OnnxRuntimeStemExecutionSession> session;
    StemFullScaleReporter reporter;
};

} // namespace

std::shared_ptr<OnnxRuntimeStemSession> makeLoadedOnnxRuntimeStemSession (
    std::shared_ptr<OnnxRuntimeStemExecutionSession> executionSession, StemFullScaleReporter reporter)
{
    return std::make_shared<LoadedOnnxRuntimeStemSession> (std::move (executionSession), std::move (reporter));
}

// Compares a waveform request with the tensors the session declares: one input, and one output per
// requested stem in the same order. error is written on failure and left alone on success.
bool checkWaveformStemSessionContract (const OnnxStemInferenceRequest& request,
                                       const OnnxRuntimeStemSessionContract& contract, juce::String& error)
{
    try
    {
        if (request.sampleRate <= 0 || request.channels <= 0 || request.frames <= 0 || request.requestedStems.isEmpty())
            throw StemCheckFailure { "ONNX Runtime stem request shape is missing" };
        if (contract.inputs.size() != 1)
            throw StemCheckFailure { "ONNX Runtime stem session must expose exactly one input tensor" };
        // Batch, channels, frames: a stereo source of 441000 frames wants { 1, 2, 441000 }. Any of
        // the three may be open in the model, so { -1, 2, -1 } passes too, while { 1, 1, 441000 }
        // fails.
        const std::vector<std::int64_t> dims { 1, request.channels, request.frames };
        const std::vector<bool> dynamic { true, true, true };
        // An empty name means "mix" and a rank of 0 means 3. A request with another rank is
        // refused by checkTensor, as three dimensions are expected.
        checkTensor ("ONNX Runtime stem input", waveformSuffixes, contract.inputs.front(),
                     request.inputTensorName.isNotEmpty() ? request.inputTensorName : juce::String ("mix"),
                     request.inputTensorRank != 0 ? request.inputTensorRank : 3, dims, dynamic);
        // Without explicit tensor names the stem names serve as such. Explicit ones must equal the
        // stems, because the outputs are later matched by stem name.
        const auto names = request.expectedOutputTensorNames.isEmpty() ? request.requestedStems
                                                                       : request.expectedOutputTensorNames;
        if (names != request.requestedStems)
            throw StemCheckFailure { "ONNX Runtime stem tensor outputs do not match the validated stems" };
        // Must come before the loop, which indexes outputs by the position of the name.
        if ((int) contract.outputs.size() != names.size())
            throw StemCheckFailure { "ONNX Runtime stem session output count does not match the validated stems" };
        for (int i = 0; i < names.size(); ++i)
            checkTensor ("ONNX Runtime stem output", waveformSuffixes, contract.outputs[(size_t) i], names[i],
                         request.outputTensorRank != 0 ? request.outputTensorRank : 3, dims, dynamic);
    }
    catch (const StemCheckFailure& failure)
    {
        error = failure.message;
        return false;
    }
    return true;
}

// Decodes the whole source into input.data, one channel after the other. The file is opened afresh
// and compared with the request, since it may have changed after the request was made. On failure
// input is emptied, so a caller is not left with a half-filled tensor.
bool bindWaveformStemSourceTensor (const OnnxStemInferenceRequest& request, OnnxRuntimeStemInputTensor& input,
                                   juce::String& error, const StemCancel& cancel)
{
    try
    {
        throwIfCanceled (cancel, "canceled before ONNX Runtime stem tensor allocation");
        if (request.sourceFile == juce::File() || ! request.sourceFile.existsAsFile())
            throw StemCheckFailure { "ONNX Runtime stem source media is missing" };
        if (request.channels != 1 && request.channels != 2)
            throw StemCheckFailure { "ONNX Runtime stem source channel count is unsupported" };
        // The buffer and the reader below take the frame count as an int, so a larger value would
        // be cut by the casts.
        if (request.frames < 1 || request.frames > std::numeric_limits<std::int32_t>::max())
            throw StemCheckFailure { "ONNX Runtime stem source frame count is unsupported" };
        juce::AudioFormatManager formats;
        registerAudioFormatSet (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (request.sourceFile));
        if (reader == nullptr)
            throw StemCheckFailure { "could not open ONNX Runtime stem source media" };
        // Finiteness is tested first because converting a NaN or an infinity to an integer is
        // undefined. The conversion drops a fraction: 44100.5 matches a request for 44100.
        if (! std::isfinite (reader->sampleRate) || (std::int64_t) reader->sampleRate != request.sampleRate
            || (std::int64_t) reader->numChannels != request.channels)
            throw StemCheckFailure { "ONNX Runtime stem source metadata changed before tensor binding" };
        // The length must match to the frame, as request.frames sizes the tensor and was compared
        // with the model's dimensions.
        const auto length = resolveExactLengthForReader (request.sourceFile, *reader);
        if (length.status != 0 || length.frames != request.frames)
            throw StemCheckFailure { "ONNX Runtime stem source exact length changed before tensor binding" };
        const auto samples = (std::int64_t) request.channels * request.frames; // both bounded above: no overflow
        input = {};
        input.sampleRate = request.sampleRate;
        input.channels = request.channels;
        input.frames = request.frames;
        // Up to about 17 GB: a failed allocation is a decode failure, not a
        // crash of the analysis thread.
        try
        {
            input.data.resize ((size_t) samples);
            std::vector<float*> planes ((size_t) request.channels);
            // Channel c starts at c * frames: for a stereo source of 441000 frames the second
            // channel begins at index 441000.
            for (int c = 0; c < request.channels; ++c)
                planes[(size_t) c] = input.data.data() + (size_t) c * (size_t) request.frames;
            // The buffer refers to the tensor's own memory, so the reader decodes straight into it
            // without a second copy of the audio. input.data must not be resized while planes and
            // view are in use.
            juce::AudioBuffer<float> view (planes.data(), request.channels, (int) request.frames);
            // The last argument asks for the right channel, which a mono source does not have.
            if (! reader->read (&view, 0, (int) request.frames, 0, true, request.channels > 1))
                throw StemCheckFailure { "could not decode ONNX Runtime stem source media" };
        }
        catch (const std::bad_alloc&)
        {
            // Releases whatever was allocated before the failure is reported. The exception thrown
            // in this handler goes to the outer catch, which sets the error text.
            input = {};
            throw StemCheckFailure { "could not decode ONNX Runtime stem source media" };
        }
        // A cancel during the decode is noticed here at the latest; the decoded samples are then
        // dropped by the catch below.
        throwIfCanceled (cancel, "canceled after ONNX Runtime stem tensor allocation");
    }
    catch (const StemCheckFailure& failure)
    {
        input = {};
        error = failure.message;
        return false;
    }
    return true;
}

// Checks run results against the request, by position: output i must carry the name of stem i, the
// source's channels and frames, and finite samples. It stops at the first mismatch and names it in
// error.
bool checkWaveformStemOutputs (const OnnxStemInferenceRequest& request,
                               const std::vector<OnnxRuntimeStemOutputTensor>& outputs, juce::String& error)
{
    const auto fail = [&] (const char* message) {
        error = message;
        return false;
    };
    if ((int) outputs.size() != request.requestedStems.size())
        return fail ("ONNX Runtime stem inference output count does not match the validated stems");
    // The test for channels < 1 guards the division, and the division guards the product below.
    // This function does not rely on the tighter limits in bindWaveformStemSourceTensor.
    if (request.channels < 1 || request.frames < 1
        || request.frames > std::numeric_limits<std::int64_t>::max() / request.channels)
        return fail ("ONNX Runtime stem output sample count would overflow");
    const auto samples = (std::int64_t) request.channels * request.frames;
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const auto& output = outputs[i];
        if (output.name != request.requestedStems[(int) i])
            return fail ("ONNX Runtime stem inference output name does not match the validated stems");
        if (output.channels != request.channels || output.frames != request.frames)
            return fail ("ONNX Runtime stem inference output shape does not match the source");
        // The stated shape and the real amount of data are separate figures. A stereo output of
        // 441000 frames must hold exactly 882000 samples; more is refused as well as fewer.
        if ((std::int64_t) output.data.size() != samples)
            return fail ("ONNX Runtime stem inference output sample count is truncated");
        for (const float v : output.data)
            if (! std::isfinite (v))
                return fail ("ONNX Runtime stem inference output contains non-finite samples");
    }
    return true;
}

} // namespace tarvelo
