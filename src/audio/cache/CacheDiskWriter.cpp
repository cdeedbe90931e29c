/*
 * Writes cached sample buffers to disk on a background thread. A DiskWriteJob pins its buffer on
 * construction, carries that pin through enqueue and the queue into run, and gives it up once
 * write returns. The queue and the root share one mutex, which is held only to add or take a job,
 * not during file output. Stopping sets the exit flag, which both the wait and the sample writing
 * look at.
 */
#include "audio/cache/CacheDiskWriter.h"

#include "audio/cache/MediaCacheFiles.h"
#include "platform/ThreadNames.h"
#include "platform/ThreadStop.h"

#include <utility>

namespace tarvelo
{

DiskWriteJob::DiskWriteJob (const SampleBuffer& buffer)
    : source (&buffer), key (buffer.cacheKey)
{
    buffer.readerPins.fetch_add (1, std::memory_order_acq_rel);
}

DiskWriteJob::~DiskWriteJob()
{
    release();
}

// The pin moves with the pointer: the count stays as it was, and the emptied source makes the
// other job's destructor release nothing.
DiskWriteJob::DiskWriteJob (DiskWriteJob&& other) noexcept
    : source (std::exchange (other.source, nullptr)), key (std::move (other.key))
{
}

DiskWriteJob& DiskWriteJob::operator= (DiskWriteJob&& other) noexcept
{
    // Without this test a self-move would release the pin and lose the buffer.
    if (this != &other)
    {
        release();
        source = std::exchange (other.source, nullptr);
        key = std::move (other.key);
    }
    return *this;
}

void DiskWriteJob::release() noexcept
{
    // The pointer is cleared as the pin is dropped, so a second call does nothing.
    if (source != nullptr)
        std::exchange (source, nullptr)->readerPins.fetch_sub (1, std::memory_order_acq_rel);
}

DiskWriteJob makeDiskWriteJob (const SampleBuffer& buffer)
{
    return DiskWriteJob (buffer);
}

SampleCache::DiskWriter::DiskWriter()
    : juce::Thread ("Tarvelo MediaCache writer")
{
}

SampleCache::DiskWriter::~DiskWriter()
{
    signalThreadShouldExit();
    {
        // Taking the lock keeps this wake-up from falling between the writer's check of the exit
        // flag and its sleep, where it would be lost.
        const std::lock_guard<std::mutex> hold (queueLock);
        queueChanged.notify_all();
    }
    // The writer checks for exit between blocks; a file half written when
    // the stop came is finished or dropped by the writer itself.
    platform::stopThreadAndWait (*this, 5000, "cache.writer");
}

void SampleCache::DiskWriter::enqueue (const juce::File& newRoot, DiskWriteJob job)
{
    const std::lock_guard<std::mutex> hold (queueLock);
    root = newRoot;
    queue.push_back (std::move (job));
    queueChanged.notify_one();
}

void SampleCache::DiskWriter::run()
{
    platform::setCurrentThreadOsName (getThreadName());
    while (! threadShouldExit())
    {
        DiskWriteJob job;
        juce::File jobRoot;
        {
            std::unique_lock<std::mutex> hold (queueLock);
            queueChanged.wait (hold, [this] { return ! queue.empty() || threadShouldExit(); });
            if (threadShouldExit())
                return;
            job = std::move (queue.front());
            queue.pop_front();
            jobRoot = root;
        }
        // A job without a root, buffer or key writes nothing but still counts as finished.
        if (jobRoot != juce::File() && job.buffer() != nullptr && job.cacheKey().isNotEmpty())
            write (jobRoot, *job.buffer());
        job = {}; // the pin goes before the job counts as finished
        ++finished;
    }
}

void SampleCache::DiskWriter::write (const juce::File& jobRoot, const SampleBuffer& buffer)
{
    const auto& key = buffer.cacheKey;
    // Failures are not reported: an incomplete set of files is a miss, and
    // the next store of that content queues the write again.
    if (buffer.audio.getNumChannels() >= 1 && buffer.audio.getNumSamples() >= 1)
        writeMediaCachePcm (mediaCacheAudioFile (jobRoot, key), buffer.audio, buffer.sampleRate,
                            [this] { return threadShouldExit(); });
    // A stop during the samples leaves out the waveform and the metadata, which is written last.
    if (threadShouldExit())
        return;
    if (! buffer.overviewMin.empty() && buffer.overviewMin.size() == buffer.overviewMax.size())
        writeMediaCacheWaveform (mediaCacheWaveformFile (jobRoot, key), buffer.overviewMin, buffer.overviewMax);
    writeMediaCacheMeta (mediaCacheMetaFile (jobRoot, key), buffer);
}

} // namespace tarvelo
