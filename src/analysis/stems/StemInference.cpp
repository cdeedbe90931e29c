/*
 * Implements the links from separator to session factory, each of which sets an error text and
 * returns false or null. The constructors still store the objects they are given, but no link
 * calls the next. Two helpers do real work: one derives a load request from an inference request,
 * the other names the stem files.
 */
#include "analysis/stems/StemInference.h"

namespace tarvelo
{

namespace
{

// The factory that would create a runtime session: none is built in.
class DefaultOnnxRuntimeStemSessionFactory final : public OnnxRuntimeStemSessionFactory
{
public:
    std::shared_ptr<OnnxRuntimeStemExecutionSession> createSession (const OnnxStemModelLoadRequest&, juce::String& error,
                                                                    const StemCancel& cancel) override
    {
        // Both cases return null; only the text tells a cancel from the disabled backend.
        error = cancel && cancel() ? "canceled before ONNX Runtime stem session creation" : stemBackendDisabledText;
        return {};
    }
};

} // namespace

OnnxStemModelLoadRequest makeStemModelLoadRequest (const OnnxStemInferenceRequest& request)
{
    OnnxStemModelLoadRequest load;
    // Assigning through the base reference copies the whole model identity, including fields added
    // to it later, and leaves out the source file and its format.
    static_cast<ValidatedStemModelIdentity&> (load) = request;
    load.requestedStems = request.requestedStems;
    return load;
}

OnnxStemSeparator::OnnxStemSeparator (OnnxStemSeparatorSettings settings, std::shared_ptr<OnnxStemInferenceBackend> b)
    : separatorSettings (std::move (settings)), backend (std::move (b))
{
}

juce::StringArray OnnxStemSeparator::declaredOutputFiles() const
{
    // The empty list is what makes StemAnalysisProducer::produce fail before it creates a staging
    // folder.
    return {};
}

bool OnnxStemSeparator::separate (const IngestAnalysisRequest&, const juce::File&, juce::String& error, const StemCancel&)
{
    error = stemSeparatorDisabledText;
    return false;
}

OnnxRuntimeStemInferenceBackend::OnnxRuntimeStemInferenceBackend (std::shared_ptr<OnnxRuntimeStemSessionLoader> l)
    : loader (std::move (l))
{
}

bool OnnxRuntimeStemInferenceBackend::runInference (const OnnxStemInferenceRequest&, const juce::File&,
                                                    juce::String& error, const StemCancel&)
{
    error = stemBackendDisabledText;
    return false;
}

// A null factory is replaced here, so `factory()` is not null after construction.
OnnxRuntimeStemSessionLoaderAdapter::OnnxRuntimeStemSessionLoaderAdapter (std::shared_ptr<OnnxRuntimeStemSessionFactory> f)
    : sessionFactory (f != nullptr ? std::move (f) : std::make_shared<DefaultOnnxRuntimeStemSessionFactory>())
{
}

std::shared_ptr<OnnxRuntimeStemSession> OnnxRuntimeStemSessionLoaderAdapter::loadSession (const OnnxStemModelLoadRequest&,
                                                                                          juce::String& error)
{
    error = stemBackendDisabledText;
    return {};
}

std::shared_ptr<OnnxRuntimeStemSessionLoaderAdapter> makeOnnxRuntimeStemSessionLoader()
{
    return std::make_shared<OnnxRuntimeStemSessionLoaderAdapter>();
}

juce::StringArray declaredStemFileNames (const juce::StringArray& stems)
{
    juce::StringArray names;
    // Stems "vocals" and "drums" give "vocals.wav" and "drums.wav". Duplicates are kept, so names
    // and stems match by index.
    for (const auto& stem : stems)
        names.add (stem + ".wav");
    return names;
}

} // namespace tarvelo
