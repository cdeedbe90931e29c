/*
 * Opens a long audio file and decodes any range of it to stereo, noticing when the file has become
 * shorter since it was opened. createLongAudioStreamSession() picks the reader and fixes the
 * length, fold and file size that later reads rely on. read() clips a range, decodes it through
 * readRange() and readSourceRange(), and then consults the cut check before it hands the audio
 * out. nextFrame carries the end of one read to the next, which is how a jump is told from
 * continued playback. Faults go to one process-wide handler kept under a mutex.
 */
#include "audio/decode/LongAudioStream.h"

#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/DecodeSource.h"
#include "audio/decode/ExactAudioLength.h"
#include "audio/cache/SampleBuffer.h"

#include <limits>
#include <mutex>
#include <new>

#include <sys/stat.h>

namespace tarvelo
{

namespace
{
// Frames decoded ahead of a jump and thrown away, which gives the decoder time to rebuild its
// state.
constexpr int prerollFrames = 8192;

// The defaults stand for a path that could not be examined: regular stays false, and both users of
// the struct test it.
struct PathStat
{
    bool regular = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t bytes = 0;
};

// Looks the path up afresh, so it describes whatever file is there now, not the one a reader holds
// open.
PathStat statOf (const juce::File& file)
{
    PathStat result;
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return result;
    result.regular = S_ISREG (info.st_mode);
    result.device = (std::uint64_t) info.st_dev;
    result.inode = (std::uint64_t) info.st_ino;
    result.bytes = (std::int64_t) info.st_size;
    return result;
}

std::mutex faultHandlerLock;
StreamedFileFaultHandler& faultHandler()
{
    // A local static is built on first use, so a handler can be set during start-up regardless of
    // the order in which globals are initialised.
    static StreamedFileFaultHandler handler; // guarded by faultHandlerLock
    return handler;
}
} // namespace

//==============================================================================
StreamedFileCutCheck::StreamedFileCutCheck (const juce::File& f, std::int64_t frames)
    : file (f), totalFrames (frames)
{
    const auto opened = statOf (file);
    // An unwatched file never counts as cut. Requiring a size above 0 also keeps the division in
    // heldFrames() valid.
    watched = opened.regular && opened.bytes > 0 && frames > 0;
    device = opened.device;
    inode = opened.inode;
    openedBytes = opened.bytes;
}

// Gives allFrames unless the same file, by device and inode, is now smaller than at opening. A
// different file moved onto the path, or a file that has grown, is not a cut.
std::int64_t StreamedFileCutCheck::heldFrames (const juce::AudioFormatReader& reader)
{
    if (! watched)
        return allFrames;
    const auto now = statOf (file);
    if (! now.regular || now.device != device || now.inode != inode || now.bytes >= openedBytes)
        return allFrames;
    // The result is kept per size, so the structure walk and the log line do not repeat on every
    // read after a cut.
    if (now.bytes == lastBytes)
        return lastHeld;

    // Formats with a known structure are measured, capped at the length from opening. Others are
    // estimated by proportion: 1000000 frames in 8000000 bytes, now 6000000, gives 750000.
    std::int64_t held = 0;
    if (file.hasFileExtension ("wav;bwf;aif;aiff;aifc;flac"))
        held = std::min (totalFrames, lengthHeldByFile (file, reader));
    else
        // No structure to walk: the share of the bytes that is left.
        held = (std::int64_t) ((double) totalFrames * (double) now.bytes / (double) openedBytes);
    lastBytes = now.bytes;
    lastHeld = std::max<std::int64_t> (0, held);
    juce::Logger::writeToLog ("[stream] file cut short path=" + file.getFullPathName() + " bytes="
                              + juce::String ((juce::int64) now.bytes) + " openedBytes="
                              + juce::String ((juce::int64) openedBytes) + " heldFrames="
                              + juce::String ((juce::int64) lastHeld) + " frames=" + juce::String ((juce::int64) totalFrames));
    return lastHeld;
}

juce::String StreamedFileCutCheck::describeCut() const
{
    return "\"" + file.getFileName() + "\" is shorter than when it was loaded";
}

// Replaces the previous handler; an empty one turns the callback off and leaves only the log line.
void setStreamedFileFaultHandler (StreamedFileFaultHandler handler)
{
    const std::lock_guard guard (faultHandlerLock);
    faultHandler() = std::move (handler);
}

void reportStreamedFileFault (const juce::File& file, const juce::String& why)
{
    juce::Logger::writeToLog ("[stream] read failed path=" + file.getFullPathName() + " reason=\"" + why + "\"");
    // The handler is copied under the lock and called after its release, so it may call
    // setStreamedFileFaultHandler() itself without deadlock. A handler replaced at that moment can
    // still run once more.
    StreamedFileFaultHandler handler;
    {
        const std::lock_guard guard (faultHandlerLock);
        handler = faultHandler();
    }
    if (handler)
        handler (file, why);
}

// Returns null when the file does not exist, no reader opens it or its length is not positive, so
// a session that exists has a reader and at least one frame.
std::unique_ptr<RealLongAudioStreamSession> createLongAudioStreamSession (const juce::File& file, double targetRate)
{
    if (! file.existsAsFile())
        return nullptr;
    std::unique_ptr<RealLongAudioStreamSession> session (new RealLongAudioStreamSession());
    registerAudioFormatSet (session->formats);
    // Never a whole-file measurement here: a session opens at once.
    auto source = openDecodeSource (session->formats, file, false);
    if (source.reader == nullptr)
        return nullptr;
    session->reader = std::move (source.reader);
    session->file = file;
    // JUCE's MP3 reader restarts at a frame boundary without its bit
    // reservoir or filter state when it jumps: its first frames are wrong.
    session->prerollJumps = session->reader->getFormatName() == "MP3 file";
    session->mayTurnToFfmpeg = mayTurnToFfmpegAfterReadFailure (*session->reader);

    session->sourceChannels = (std::int32_t) session->reader->numChannels;
    session->fold = stereoFoldFor (*session->reader);
    // Fixed for the life of the session: read() clips against it even after the reader has been
    // exchanged.
    session->totalFrames = source.frames;
    if (session->totalFrames <= 0)
        return nullptr;
    session->targetRate = targetRate;
    session->sourceRate = session->reader->sampleRate;
    session->channels = 2;
    session->cutCheck = StreamedFileCutCheck (file, session->totalFrames);
    return session;
}

std::unique_ptr<stream::LongAudioStreamDecodeSession> openLongAudioStream (const juce::File& file, double targetRate)
{
    return createLongAudioStreamSession (file, targetRate);
}

// The rates, channel counts and total are filled in for failures too. startFrame and frameCount
// describe the clipped range, which can differ from the one asked for.
DecodedAudioFile RealLongAudioStreamSession::read (std::int64_t start, std::int32_t count)
{
    DecodedAudioFile result;
    result.targetRate = targetRate;
    result.sourceRate = sourceRate;
    result.totalFrames = totalFrames;
    result.channels = channels;
    result.sourceChannels = sourceChannels;
    result.audio.setSize (2, 0);

    if (sourceChannels <= 0)
    {
        result.error = "Audio file has no readable channels";
        return result;
    }
    // Written as a negation so that a NaN rate is refused along with zero and negative ones.
    if (! (sourceRate > 0.0))
    {
        result.error = "Audio file has invalid sample rate";
        return result;
    }

    std::int64_t first = 0, length = 0;
    if (count > 0 && totalFrames > 0)
    {
        // Saturates at the 64-bit limit, where start plus count would overflow.
        const auto end = start > std::numeric_limits<std::int64_t>::max() - count
                             ? std::numeric_limits<std::int64_t>::max()
                             : start + count;
        // With 100000 frames in total, start 99000 and count 4096 give a length of 1000.
        first = juce::jlimit<std::int64_t> (0, totalFrames, start);
        const auto last = juce::jlimit<std::int64_t> (0, totalFrames, end);
        length = std::max<std::int64_t> (0, last - first);
    }
    result.startFrame = first;
    if (length == 0)
    {
        // An empty range succeeds and leaves nextFrame alone, so the read after it can still count
        // as continued playback.
        result.ok = true;
        return result;
    }

    bool decoded = false;
    try
    {
        // Allocated inside the try block, so running out of memory ends as a failed read rather
        // than an exception in the caller.
        result.audio.setSize (2, (int) length);
        decoded = readRange (first, (int) length, result.audio);
        if (! decoded && mayTurnToFfmpeg)
        {
            // The MP3 reader failed on this file: FFmpeg's demuxing reader
            // reads it from now on.
            if (auto ffmpeg = openMp3ThroughFfmpeg (file, "mp3-read-failed", false); ffmpeg.reader != nullptr)
            {
                // The new reader takes over the session's length, so positions and clipping stay
                // the same across the switch.
                ffmpeg.reader->lengthInSamples = totalFrames;
                reader = std::move (ffmpeg.reader);
                fold = stereoFoldFor (*reader);
                prerollJumps = false;
                // Cleared before the retry, which limits the session to one switch. The fold is
                // worked out again for the new reader, and pre-roll is off from here on.
                mayTurnToFfmpeg = false;
                nextFrame = -1;
                decoded = readRange (first, (int) length, result.audio);
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        decoded = false;
    }

    // The file is looked at after the read: frames it no longer held by
    // then were filled in by the reader, not read from it (and a read that
    // failed there failed for that).
    const bool cut = cutCheck.heldFrames (*reader) < first + length;
    // Audio that decoded without an error is dropped too, if the range reaches past what the file
    // still holds. Setting nextFrame to -1 makes the next read count as a jump.
    if (cut)
    {
        result.audio.setSize (2, 0);
        result.error = cutCheck.describeCut();
        result.fileCut = true;
        nextFrame = -1;
        return result;
    }

    if (decoded)
    {
        result.frameCount = length;
        result.ok = true;
        // Set only after success: the reader's state continues from here, and a read starting at
        // exactly this frame needs no pre-roll.
        nextFrame = first + length;
    }
    else
    {
        result.audio.setSize (2, 0);
        result.error = "Could not decode audio file";
        nextFrame = -1;
    }
    return result;
}

// Mono and stereo decode straight into the result. More channels go through a scratch buffer
// first, because the fold needs all of them at once.
bool RealLongAudioStreamSession::readRange (std::int64_t first, int length, juce::AudioBuffer<float>& audio)
{
    audio.clear();
    if (sourceChannels <= 2)
        return readSourceRange (first, length, audio);

    // The last argument lets the buffer keep its memory when a later range is no larger.
    sourceScratch.setSize (sourceChannels, length, false, false, true);
    sourceScratch.clear();
    if (! readSourceRange (first, length, sourceScratch))
        return false;
    foldToStereo (sourceScratch, length, audio, 0, fold);
    return true;
}

bool RealLongAudioStreamSession::readSourceRange (std::int64_t first, int length, juce::AudioBuffer<float>& destination)
{
    // After a read of frames 0 to 4095, a read at 4096 continues directly, while one at 90000 is a
    // jump and starts decoding at 81808. Frame 0 has nothing before it to decode.
    if (prerollJumps && first > 0 && first != nextFrame)
    {
        if (! readSamplesWithPreroll (*reader, destination, 0, first, length))
            return false;
        // The pre-roll path fills only the channels the reader has, so mono is copied to the right
        // side here. The direct read below leaves that to JUCE.
        if (sourceChannels == 1)
            destination.copyFrom (1, 0, destination, 0, 0, length);
        return true;
    }
    return reader->read (&destination, 0, length, first, true, true);
}

// Decodes the pre-roll and the wanted frames in one read into a scratch buffer, then copies out
// only the wanted part. The single read matters: a second one could restart the decoder and lose
// the state just built.
bool readSamplesWithPreroll (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& destination,
                             int destinationStart, std::int64_t start, int count)
{
    if (count <= 0 || start < 0)
        return false;
    // Near the start there is less to decode first: start 5000 gives 5000 frames, start 90000 the
    // full 8192.
    const auto pre = (int) std::min<std::int64_t> (start, prerollFrames);
    // Added in 64 bits, since a large count plus the pre-roll could overflow an int.
    if ((std::int64_t) count + pre > SampleBuffer::maxFrames)
        return false; // one scratch buffer cannot hold the range and its pre-roll
    if (destinationStart < 0 || (std::int64_t) destinationStart + count > destination.getNumSamples())
        return false;
    if (start == 0)
        return reader.read (&destination, destinationStart, count, 0, true, true);
    juce::AudioBuffer<float> scratch;
    try
    {
        scratch.setSize (std::max (1, (int) reader.numChannels), count + pre);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    scratch.clear();
    if (! reader.read (&scratch, 0, count + pre, start - pre, true, true))
        return false;

    // Destination channels beyond those of the reader are left as they were.
    const int shared = std::min (scratch.getNumChannels(), destination.getNumChannels());
    for (int c = 0; c < shared; ++c)
    {
        if (scratch.hasBeenCleared())
            destination.clear (c, destinationStart, count);
        else
            destination.copyFrom (c, destinationStart, scratch, c, pre, count);
    }
    return true;
}

} // namespace tarvelo
