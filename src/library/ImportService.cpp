/*
 * Sorts chosen files into unsupported, unreadable, known and new ones and hands them to the
 * library, one after another or as a batch. A batch classifies its files in input order, has the
 * new ones staged by parallel jobs, and lets settle() move one cursor through the entries, so
 * commits and results follow the input order however the jobs finish. A cancel takes effect
 * between files, and staged copies left over are discarded at the end. Both callbacks index the
 * same entry vector, so it must not grow once the jobs start.
 */
#include "library/ImportService.h"

#include <unordered_map>

namespace tarvelo
{

namespace
{
bool isReadableFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;
    // Opening the file is the real test: a file can exist and still refuse to be read.
    juce::FileInputStream in (file);
    return in.openedOk();
}
} // namespace

bool ImportService::isSupportedAudioFile (const juce::File& file)
{
    return isSupportedAudioExtension (extensionOfFileName (file.getFileName()));
}

bool ImportService::isSupportedAudioExtension (const juce::String& extension)
{
    const auto lowered = extension.toLowerCase();
    for (const auto* supported : { ".wav", ".aiff", ".aif", ".flac", ".mp3", ".ogg", ".m4a", ".aac", ".m4b" })
        if (lowered == supported)
            return true;
    return false;
}

juce::String ImportService::extensionOfFileName (const juce::String& fileName)
{
    // "mix.v2.WAV" gives ".WAV", in its own case because isSupportedAudioExtension lowers it. A
    // name ending in a dot gives ".", which matches no supported extension.
    const int dot = fileName.lastIndexOfChar ('.');
    return dot >= 0 ? fileName.substring (dot) : juce::String();
}

void ImportService::count (Result& result, int status)
{
    switch (status)
    {
        case Imported: ++result.imported; break;
        case AlreadyInLibrary: ++result.alreadyInLibrary; break;
        case Unsupported: ++result.unsupported; break;
        case Inaccessible: ++result.inaccessible; break;
        default: ++result.failed; break;
    }
}

ImportService::FileResult ImportService::importOneFile (const juce::File& file, const juce::String& folderPath)
{
    FileResult result;
    result.file = file;
    if (! isSupportedAudioFile (file))
    {
        result.status = Unsupported;
        return result;
    }
    if (! isReadableFile (file))
    {
        result.status = Inaccessible;
        return result;
    }
    // Looked up before the import, so that it describes the library as it was without this file.
    const bool known = library.findAssetBySourcePathKey (MediaLibrary::makeSourcePathKey (file.getFullPathName())).has_value();
    const auto id = library.importFile (file, folderPath);
    if (id.isEmpty())
    {
        result.status = Failed;
        return result;
    }
    result.assetId = id;
    result.status = known ? AlreadyInLibrary : Imported;
    return result;
}

ImportService::Result ImportService::importFiles (const juce::Array<juce::File>& files, const juce::String& folderPath)
{
    const CancelToken cancel;
    return importFiles (files, folderPath, cancel, {}, {});
}

ImportService::Result ImportService::importFiles (const juce::Array<juce::File>& files, const juce::String& folderPath,
                                                  const CancelToken& cancel, const ProgressCallback& progress)
{
    return importFiles (files, folderPath, cancel, progress, {});
}

ImportService::Result ImportService::importSequentially (const juce::Array<juce::File>& files,
                                                         const juce::String& folderPath, const CancelToken& cancel,
                                                         const ProgressCallback& progress)
{
    Result result;
    result.files.reserve ((std::size_t) files.size());
    for (const auto& file : files)
    {
        if (cancel.isCancelled())
            break;
        auto one = importOneFile (file, folderPath);
        count (result, one.status);
        result.files.push_back (std::move (one));
        if (progress)
            progress ({ (int) result.files.size(), files.size(), file.getFileName() });
    }
    return result;
}

ImportService::Result ImportService::importFiles (const juce::Array<juce::File>& files, const juce::String& folderPath,
                                                  const CancelToken& cancel, const ProgressCallback& progress,
                                                  const BatchOptions& options)
{
    // Fewer than two files gain nothing from parallel jobs. A closed library also goes this way,
    // so each file still gets a status of its own.
    if (files.size() < 2 || options.sequential || ! library.isOpen())
        return importSequentially (files, folderPath, cancel, progress);

    Result result;
    result.files.reserve ((std::size_t) files.size());

    // Classify in input order; files left unclassified by a cancel are never
    // reported.
    std::vector<BatchEntry> entries;
    entries.reserve ((std::size_t) files.size());
    std::vector<int> toStage;
    std::unordered_map<std::string, int> firstByKey;
    for (int i = 0; i < files.size(); ++i)
    {
        if (cancel.isCancelled())
            break;
        BatchEntry entry;
        entry.file = files.getReference (i);
        const auto key = MediaLibrary::makeSourcePathKey (entry.file.getFullPathName());
        if (! isSupportedAudioFile (entry.file))
        {
            entry.status = Unsupported;
        }
        else if (! isReadableFile (entry.file))
        {
            entry.status = Inaccessible;
        }
        else if (library.findAssetBySourcePathKey (key).has_value())
        {
            // A known source is not staged; settle() sends it through importOneFile when its turn
            // comes.
            entry.kind = BatchEntry::KnownSource;
        }
        else if (const auto it = firstByKey.find (key.toStdString()); it != firstByKey.end())
        {
            entry.kind = BatchEntry::DuplicateInBatch;
            // Each classified file adds exactly one entry, so an input index is also an entry
            // index. For files a, b, a the third entry gets firstIndex 0.
            entry.firstIndex = it->second;
        }
        else
        {
            // Keys are remembered just for files that will be staged, so a repeated unsupported or
            // unreadable file is judged again and gets that same kind of status, not the duplicate
            // rule.
            firstByKey.emplace (key.toStdString(), i);
            entry.kind = BatchEntry::ToStage;
            toStage.push_back (i);
        }
        entries.push_back (std::move (entry));
    }

    std::size_t cursor = 0;
    ParallelStageOptions stageOptions;
    stageOptions.maxWorkers = options.maxWorkers;
    stageOptions.maxQueued = options.maxQueued;
    runParallelStageJobs (
        (int) toStage.size(), cancel, stageOptions,
        [this, &entries, &toStage, &folderPath, &cancel] (int i)
        {
            // Job numbers count staged files, not input files. With notes.txt, a.wav, b.wav,
            // toStage is {1, 2} and job 0 reads entry 1.
            const auto& file = entries[(std::size_t) toStage[(std::size_t) i]].file;
            return library.stageImport (file, folderPath, [&cancel] { return cancel.isCancelled(); });
        },
        [&] (int i, StagedImport&& staged)
        {
            auto& entry = entries[(std::size_t) toStage[(std::size_t) i]];
            entry.staged = std::move (staged);
            // Kept apart from staged.ok because a failed staging arrives too; without this mark
            // settle() would stop at that entry.
            entry.stagedArrived = true;
            settle (entries, cursor, result, folderPath, files.size(), cancel, progress);
        },
        {});

    // Needed when nothing had to be staged, for example when every file is known or unsupported:
    // no arrival then moves the cursor.
    settle (entries, cursor, result, folderPath, files.size(), cancel, progress);

    // Whatever was staged and not committed goes.
    for (auto& entry : entries)
        if (entry.kind == BatchEntry::ToStage && ! entry.committed
            && ((entry.staged.assetDirectory != juce::File() && entry.staged.assetDirectory.exists())
                || (entry.staged.stagedFile != juce::File() && entry.staged.stagedFile.exists())))
            entry.staged.discard();
    return result;
}

void ImportService::settle (std::vector<BatchEntry>& entries, std::size_t& cursor, Result& result,
                            const juce::String& folderPath, int total, const CancelToken& cancel,
                            const ProgressCallback& progress)
{
    // The cursor lives in importFiles, so each call resumes where the last one stopped. If three
    // staged files arrive as 2, 0, 1, the first call settles nothing, the second settles entry 0
    // and the third settles entries 1 and 2.
    while (cursor < entries.size() && ! cancel.isCancelled())
    {
        auto& entry = entries[cursor];
        switch (entry.kind)
        {
            case BatchEntry::Resolved:
                break;
            case BatchEntry::KnownSource:
            {
                auto one = importOneFile (entry.file, folderPath);
                entry.status = one.status;
                entry.assetId = one.assetId;
                break;
            }
            case BatchEntry::DuplicateInBatch:
            {
                // The first occurrence has a lower index, so it is already settled here. The
                // duplicate takes over its asset id, or fails along with it.
                const auto first = entry.firstIndex;
                if (first >= 0 && (std::size_t) first < cursor && entries[(std::size_t) first].assetId.isNotEmpty()
                    && (entries[(std::size_t) first].status == Imported
                        || entries[(std::size_t) first].status == AlreadyInLibrary))
                {
                    entry.status = AlreadyInLibrary;
                    entry.assetId = entries[(std::size_t) first].assetId;
                }
                else
                {
                    entry.status = Failed;
                }
                break;
            }
            case BatchEntry::ToStage:
            {
                // Leaves the function rather than skipping the entry: going on would commit later
                // files first and break the input order.
                if (! entry.stagedArrived)
                    return;
                if (entry.staged.ok)
                {
                    // Asked again at commit time, and before the commit, because the library may
                    // have gained this key since the files were classified.
                    const bool known = library.findAssetBySourcePathKey (entry.staged.sourcePathKey).has_value();
                    const auto id = library.commitStagedImport (entry.staged);
                    entry.assetId = id;
                    entry.status = id.isEmpty() ? Failed : (known ? AlreadyInLibrary : Imported);
                    // Set even when the commit gave no id, so the sweep at the end of importFiles
                    // leaves this entry alone.
                    entry.committed = true;
                    entry.staged.ok = false;
                }
                else
                {
                    entry.staged.discard();
                    entry.committed = true;
                    entry.status = Failed;
                }
                break;
            }
            default:
                break;
        }
        count (result, entry.status);
        result.files.push_back ({ entry.status, entry.file, entry.assetId });
        ++cursor;
        if (progress)
            progress ({ (int) cursor, total, entry.file.getFileName() });
    }
}

} // namespace tarvelo
