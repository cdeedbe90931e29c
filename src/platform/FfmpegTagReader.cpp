/*
 * Reads title, artist and tempo text from a media file's metadata without decoding audio, and
 * turns a tempo text into a number. The container's dictionary is consulted first and the first
 * audio stream's second, each filling only the fields still empty.
 */
#include "platform/FfmpegTagReader.h"

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cmath>

namespace tarvelo::platform
{
namespace
{
// The order of the keys is their priority. A blank value counts as missing: with TBPM holding only
// spaces and BPM holding "128", the answer is "128".
juce::String firstTag (const AVDictionary* dictionary, std::initializer_list<const char*> keys)
{
    if (dictionary == nullptr)
        return {};
    for (const char* key : keys)
        // av_dict_get matches keys without regard to case unless told otherwise.
        if (const auto* entry = av_dict_get (dictionary, key, nullptr, 0); entry != nullptr && entry->value != nullptr)
            if (auto text = juce::String::fromUTF8 (entry->value).trim(); text.isNotEmpty())
                return text;
    return {};
}

void fillMissing (MediaTags& tags, const AVDictionary* dictionary)
{
    if (tags.title.isEmpty())
        tags.title = firstTag (dictionary, { "title" });
    if (tags.artist.isEmpty())
        tags.artist = firstTag (dictionary, { "artist" });
    if (tags.bpmText.isEmpty())
        tags.bpmText = firstTag (dictionary, { "TBPM", "BPM", "tmpo" });
}
} // namespace

MediaTags readMediaTags (const juce::File& file)
{
    MediaTags tags;
    if (! file.existsAsFile())
        return tags;

    AVFormatContext* container = nullptr;
    // On failure avformat_open_input frees the context itself, so this return has nothing to
    // close.
    if (avformat_open_input (&container, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
        return tags;

    fillMissing (tags, container->metadata);
    for (unsigned i = 0; i < container->nb_streams; ++i)
    {
        const auto* stream = container->streams[i];
        if (stream != nullptr && stream->codecpar != nullptr && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        {
            fillMissing (tags, stream->metadata);
            // Stops at the first audio stream even if its tags are empty; a later track's title is
            // not taken.
            break;
        }
    }
    avformat_close_input (&container);
    return tags;
}

double parseTempoTag (const juce::String& text)
{
    const auto trimmed = text.trimStart();
    // The first character must be a digit or a point, so "-120" and "fast" give 0, while " 127.5
    // BPM" gives 127.5.
    if (trimmed.isEmpty() || ! (juce::CharacterFunctions::isDigit (trimmed[0]) || trimmed[0] == '.'))
        return 0.0;
    const double value = trimmed.getDoubleValue();
    // A lone "." or "0" parses to 0, and an overlong row of digits can overflow to infinity; both
    // come back as 0.
    return std::isfinite (value) && value > 0.0 ? value : 0.0;
}

} // namespace tarvelo::platform
