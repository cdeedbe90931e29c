#pragma once

#include "analysis/stems/StemModelAdmission.h"
#include "analysis/stems/StemTensors.h"

#include <memory>

namespace tarvelo
{

struct IngestAnalysisRequest;

// The chain from the stem producer to an inference runtime, each link
// owned by shared pointer by the one above it: separator, inference
// backend, session loader, session factory, session, and the runtime's own
// execution session. No runtime is part of the program: the separator and
// every element that would reach one answer that it is disabled. The
// requests, contracts, load checks and run paths are complete all the same.

// One separation request: the admitted model, then the source's exact
// format, which the run paths re-check against the file.
struct OnnxStemInferenceRequest : ValidatedStemModelIdentity
{
    juce::File sourceFile;
    juce::StringArray requestedStems;
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::int64_t frames = 0;
};

struct OnnxStemModelLoadRequest : ValidatedStemModelIdentity
{
    juce::StringArray requestedStems;
};

OnnxStemModelLoadRequest makeStemModelLoadRequest (const OnnxStemInferenceRequest& request);

using StemCancel = std::function<bool()>;

class StemSeparator
{
public:
    virtual ~StemSeparator() = default;
    virtual juce::StringArray declaredOutputFiles() const = 0;
    virtual bool separate (const IngestAnalysisRequest& request, const juce::File& stagingFolder, juce::String& error,
                           const StemCancel& cancel) = 0;
};

class OnnxStemInferenceBackend
{
public:
    virtual ~OnnxStemInferenceBackend() = default;
    virtual bool runInference (const OnnxStemInferenceRequest& request, const juce::File& outputFolder,
                               juce::String& error, const StemCancel& cancel) = 0;
};

class OnnxRuntimeStemSession
{
public:
    virtual ~OnnxRuntimeStemSession() = default;
    virtual bool run (const OnnxStemInferenceRequest& request, const juce::File& outputFolder, juce::String& error,
                      const StemCancel& cancel) = 0;
};

class OnnxRuntimeStemSessionLoader
{
public:
    virtual ~OnnxRuntimeStemSessionLoader() = default;
    virtual std::shared_ptr<OnnxRuntimeStemSession> loadSession (const OnnxStemModelLoadRequest& request,
                                                                 juce::String& error) = 0;
};

// The runtime's side: describes the model's tensors and runs one inference.
class OnnxRuntimeStemExecutionSession
{
public:
    virtual ~OnnxRuntimeStemExecutionSession() = default;
    virtual bool inspectContract (OnnxRuntimeStemSessionContract& contract, juce::String& error,
                                  const StemCancel& cancel) = 0;
    virtual bool run (const OnnxRuntimeStemInputTensor& input, std::vector<OnnxRuntimeStemOutputTensor>& outputs,
                      juce::String& error, const StemCancel& cancel) = 0;
};

class OnnxRuntimeStemSessionFactory
{
public:
    virtual ~OnnxRuntimeStemSessionFactory() = default;
    virtual std::shared_ptr<OnnxRuntimeStemExecutionSession> createSession (const OnnxStemModelLoadRequest& request,
                                                                            juce::String& error,
                                                                            const StemCancel& cancel) = 0;
};

inline constexpr const char* stemBackendDisabledText = "ONNX Runtime stem backend is disabled in this build";
inline constexpr const char* stemSeparatorDisabledText = "ONNX stem separator runtime is disabled in this build";

// The program's only separator: declares no files and refuses to separate.
class OnnxStemSeparator final : public StemSeparator
{
public:
    OnnxStemSeparator (OnnxStemSeparatorSettings settings, std::shared_ptr<OnnxStemInferenceBackend> backend);

    juce::StringArray declaredOutputFiles() const override;
    bool separate (const IngestAnalysisRequest& request, const juce::File& stagingFolder, juce::String& error,
                   const StemCancel& cancel) override;

    const OnnxStemSeparatorSettings& settings() const noexcept { return separatorSettings; }

private:
    OnnxStemSeparatorSettings separatorSettings;
    std::shared_ptr<OnnxStemInferenceBackend> backend;
};

class OnnxRuntimeStemInferenceBackend final : public OnnxStemInferenceBackend
{
public:
    explicit OnnxRuntimeStemInferenceBackend (std::shared_ptr<OnnxRuntimeStemSessionLoader> loader);
    bool runInference (const OnnxStemInferenceRequest& request, const juce::File& outputFolder, juce::String& error,
                       const StemCancel& cancel) override;

private:
    std::shared_ptr<OnnxRuntimeStemSessionLoader> loader;
};

// Holds a session factory (the default, disabled one when given none).
class OnnxRuntimeStemSessionLoaderAdapter final : public OnnxRuntimeStemSessionLoader
{
public:
    explicit OnnxRuntimeStemSessionLoaderAdapter (std::shared_ptr<OnnxRuntimeStemSessionFactory> factory = {});
    std::shared_ptr<OnnxRuntimeStemSession> loadSession (const OnnxStemModelLoadRequest& request,
                                                         juce::String& error) override;

    const std::shared_ptr<OnnxRuntimeStemSessionFactory>& factory() const noexcept { return sessionFactory; }

private:
    std::shared_ptr<OnnxRuntimeStemSessionFactory> sessionFactory;
};

std::shared_ptr<OnnxRuntimeStemSessionLoaderAdapter> makeOnnxRuntimeStemSessionLoader();

// Each stem name with ".wav" appended, in order.
juce::StringArray declaredStemFileNames (const juce::StringArray& stems);

} // namespace tarvelo
