/*
 * Hands log lines from the calling threads to one writer thread through a queue guarded by a
 * mutex. logMessage only adds to the queue and signals; writerRun takes everything waiting in one
 * swap and writes it with the lock released, so callers do not wait for the disk.
 */
#include "runtime/AsyncFileLogger.h"

#include "platform/AppendFile.h"
#include "platform/ThreadNames.h"

namespace tarvelo
{

AsyncFileLogger::AsyncFileLogger (const juce::File& f, const juce::String& welcomeText) : file (f)
{
    file.getParentDirectory().createDirectory();
    juce::String banner;
    banner << "\r\n**********************************************************\r\n"
           << welcomeText << "\r\n"
           << "Log started: " << juce::Time::getCurrentTime().toString (true, true) << "\r\n"
           << "\r\n";
    // Written on the constructing thread before the writer starts, so the banner comes before this
    // logger's first line.
    platform::appendRecordToFile (file, banner);

    writer = std::thread ([this] { writerRun(); });
}

AsyncFileLogger::~AsyncFileLogger()
{
    // Unregistered first, so that juce::Logger stops passing lines to an object being destroyed.
    if (juce::Logger::getCurrentLogger() == this)
        juce::Logger::setCurrentLogger (nullptr);
    {
        const std::lock_guard<std::mutex> hold (queueLock);
        stopping = true;
    }
    queueSignal.notify_one();
    if (writer.joinable())
        writer.join();
}

void AsyncFileLogger::logMessage (const juce::String& line)
{
    {
        const std::lock_guard<std::mutex> hold (queueLock);
        pending.push_back (line);
    }
    queueSignal.notify_one();
}

void AsyncFileLogger::writerRun()
{
    platform::setCurrentThreadOsName (writerThreadName);
    std::vector<juce::String> batch;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> hold (queueLock);
            queueSignal.wait (hold, [this] { return stopping || ! pending.empty(); });
            // Tests the queue, not stopping: lines still waiting at the stop are written before
            // the thread ends.
            if (pending.empty())
                return;
            // The batch is empty here, so the swap also leaves pending empty.
            batch.swap (pending);
        }
        writeLines (batch);
        batch.clear();
    }
}

void AsyncFileLogger::writeLines (const std::vector<juce::String>& lines)
{
    // Reopened for every batch, so a file removed meanwhile is created again.
    platform::AppendOnlyFile out;
    if (! out.open (file))
        return; // lost without report, like any line whose write fails
    for (auto& line : lines)
        out.append (line + "\r\n");
}

} // namespace tarvelo
