#pragma once

#include "analysis/stems/StemInference.h"

#include <cstddef>
#include <cstdint>

namespace tarvelo
{

// The checks run when an admitted model is handed to a runtime: the model
// and its external data files are read again, so a file replaced, grown,
// moved behind a link or edited since admission is refused here. False
// with one message; nothing is written.
bool revalidateStemModelAtLoad (const OnnxStemModelLoadRequest& request, juce::String& error, const StemCancel& cancel);

// The external data files the model references must be exactly the blobs
// the manifest declared, each revalidated.
bool inspectOnnxExternalData (const OnnxStemModelLoadRequest& request, juce::String& error, const StemCancel& cancel);

bool revalidateExternalDataBlobAtLoad (const OnnxStemModelLoadRequest& request, const StemExternalDataBlob& blob,
                                       juce::String& error, const StemCancel& cancel);

// Collects every external data "location" an ONNX protobuf references,
// reading it byte by byte without parsing its structure: at every offset a
// varint equal to 106 (field 13, length-delimited) introduces a key/value
// entry. Lengths are compared with the bytes that remain, so no crafted
// length can reach past the data. False only for an empty location.
bool scanOnnxExternalDataLocations (const std::uint8_t* data, std::size_t size, juce::StringArray& locations,
                                    juce::String& error);

} // namespace tarvelo
