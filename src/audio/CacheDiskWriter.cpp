/*
 * Copies a sample buffer into a self-contained job and writes it to the disk cache on a background
 * thread. enqueue() puts the job and the target folder under one mutex and wakes run(), which
 * takes both out together and calls write() with the lock released. The exit flag ends the wait
 * for work, the loop and a PCM write in progress.
 */
#include "audio/CacheDiskWriter.h"

#include "audio/MediaCacheFiles.h"
#include "platform/ThreadNames.h"

namespace tarvelo
{

DiskWriteJob makeDiskWriteJob (const SampleBuffer& buffer)
{
    DiskWriteJob job;
    job.cacheKey = buffer.cacheKey;
    const int channels = buffer.audio.getNumChannels();
    const int frames = buffer.audio.getNumSamples();
    job.audio.setSize (channels, frames);
    // setSize does not promise zeroed samples, so silence needs an explicit clear; it also spares
    // copying every channel.
    if (buffer.audio.hasBeenCleared())
        job.audio.clear();
    else
        for (int c = 0; c < channels; ++c)
            job.audio.copyFrom (c, 0, buffer.audio, c, 0, frames);
    job.overviewMin = buffer.overviewMin;
    job.overviewMax = buffer.overviewMax;
    job.sampleRate = buffer.sampleRate;
    job.lengthSeconds = buffer.lengthSeconds;
    job.sourcePath = buffer.sourcePath;
    job.peakDb = buffer.peakDb;
    job.rmsDb = buffer.rmsDb;
    job.lufsDb = buffer.lufsDb;
    job.truePeakDb = buffer.truePeakDb;
    job.sourceChannels = buffer.sourceChannels;
    return job;
}

SampleCache::DiskWriter::DiskWriter()
    : juce::Thread ("Tarvelo MediaCache writer")
{
}

SampleCache::DiskWriter::~DiskWriter()
{
    signalThreadShouldExit();
    {
        // The exit flag is set first and the notify made under the lock, so the writer either sees
        // the flag in its wait condition or is already asleep and gets woken.
        const std::lock_guard<std::mutex> hold (queueLock);
        queueChanged.notify_all();
    }
    // The writer checks for exit between blocks; a miss here means JUCE
    // killed it mid-write.
    if (! stopThread (5000))
        juce::Logger::writeToLog ("[cache.writer] stop timed out; writer thread killed");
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
            // Copied under the lock, so a later enqueue() with another folder cannot redirect this
            // job halfway through its files.
            jobRoot = root;
        }
        if (jobRoot != juce::File() && job.cacheKey.isNotEmpty())
            write (jobRoot, job);
        // Counts jobs skipped for an empty folder or key as well, so the number follows the jobs
        // taken and not the files written.
        ++finished;
    }
}

void SampleCache::DiskWriter::write (const juce::File& jobRoot, DiskWriteJob& job)
{
    SampleBuffer scratch;
    // The metadata writer takes a SampleBuffer, so the job is turned back into one; the large
    // arrays are moved, which leaves the job's own empty.
    scratch.audio = std::move (job.audio);
    scratch.overviewMin = std::move (job.overviewMin);
    scratch.overviewMax = std::move (job.overviewMax);
    scratch.sampleRate = job.sampleRate;
    scratch.lengthSeconds = job.lengthSeconds;
    scratch.sourcePath = job.sourcePath;
    scratch.peakDb = job.peakDb;
    scratch.rmsDb = job.rmsDb;
    scratch.lufsDb = job.lufsDb;
    scratch.truePeakDb = job.truePeakDb;
    scratch.sourceChannels = job.sourceChannels;
    scratch.cacheKey = job.cacheKey;

    // Failures are not reported: an incomplete set of files is a miss, and
    // the next store of that content queues the write again.
    if (scratch.audio.getNumChannels() >= 1 && scratch.audio.getNumSamples() >= 1)
        writeMediaCachePcm (mediaCacheAudioFile (jobRoot, scratch.cacheKey), scratch.audio, scratch.sampleRate,
                            [this] { return threadShouldExit(); });
    // A PCM write cut short by the exit must not be followed by the waveform and metadata, so that
    // the set of files stays incomplete.
    if (threadShouldExit())
        return;
    if (! scratch.overviewMin.empty() && scratch.overviewMin.size() == scratch.overviewMax.size())
        writeMediaCacheWaveform (mediaCacheWaveformFile (jobRoot, scratch.cacheKey), scratch.overviewMin, scratch.overviewMax);
    writeMediaCacheMeta (mediaCacheMetaFile (jobRoot, scratch.cacheKey), scratch);
}

} // namespace tarvelo
