/*
 * Copies the Set database out of a package into a uniquely named staging file, opens the copy with
 * SQLite and answers the preview's queries from it. The constructor does all the copying and
 * opening and leaves the outcome in state; the readers check that state first, since the
 * connection exists only when it is ready. isTable and hasColumn let the readers adapt their SQL
 * to the schema they find. The destructor closes the connection and then deletes the copy.
 */
#include "packages/PackagedSetProbe.h"

#include "model/SQLiteDatabase.h"
#include "packages/SetFileRemoval.h"
#include "packages/SetPackageImport.h"
#include "packages/ZipArchiveReader.h"
#include "packages/ZipEntryInputStream.h"

namespace tarvelo
{

namespace
{
constexpr const char* setDataEntryPath = "set-data/set.tarvelo";
constexpr int probeCopyBlockBytes = 64 * 1024;
} // namespace

// Kept out of the header so that it need not include SQLiteDatabase.h; the probe's destructor has
// to stay in this file, where the type is complete.
struct PackagedSetProbe::Connection
{
    SQLiteDatabase database;
};

PackagedSetProbe::PackagedSetProbe (const ZipArchiveReader& archive, const juce::File& probeFolder,
                                    const CancelToken& cancelToken)
    : cancel (cancelToken)
{
    const int index = archive.indexOf (setDataEntryPath);
    if (index < 0)
        return;
    // The size in the archive's entry is only a first test, which saves the extraction; the loop
    // below counts the bytes that really come out.
    if (archive.getEntry (index).size > SetPackage::maxSetDataBytes)
    {
        state = State::tooLarge;
        return;
    }
    auto stream = archive.openEntry (index);
    if (stream == nullptr)
        return;

    // Set ahead of the work, so that a failed folder, open or write can simply leave; the other
    // outcomes overwrite it.
    state = State::unwritable;
    if (! probeFolder.createDirectory())
        return;
    copy = juce::File (probeFolder.getFullPathName() + "/set-probe-" + juce::Uuid().toDashedString() + ".tarvelo");
    {
        juce::FileOutputStream out (copy, 16 * 1024);
        if (! out.openedOk())
        {
            copy = juce::File();
            return;
        }
        juce::HeapBlock<char> block (probeCopyBlockBytes);
        std::int64_t total = 0;
        for (;;)
        {
            if (cancel.isCancelled())
            {
                state = State::canceled;
                break;
            }
            const auto read = stream->read (block.getData(), probeCopyBlockBytes);
            if (read < 0)
            {
                state = State::noSetData;
                break;
            }
            if (read == 0)
            {
                // Zero bytes alone does not prove the end: the copy counts as whole only if the
                // stream also says it is exhausted.
                state = stream->isExhausted() ? State::ready : State::noSetData;
                break;
            }
            total += read;
            // Tested before the write, so the file on disk never grows past the limit; exactly the
            // limit still passes.
            if (total > SetPackage::maxSetDataBytes)
            {
                state = State::tooLarge;
                break;
            }
            if (! out.write (block.getData(), (size_t) read))
                break;
        }
        // The output is buffered, so a full disk may show up only at the flush. The end of this
        // block then closes the file before SQLite opens it.
        out.flush();
        if (state == State::ready && out.getStatus().failed())
            state = State::unwritable;
    }
    if (state != State::ready)
        return;

    connection = std::make_unique<Connection>();
    if (! connection->database.openHardened (copy, true))
    {
        connection.reset();
        state = State::unopenable;
        return;
    }
    // The handler holds the flag rather than the probe; once it reads true the running query is
    // broken off.
    connection->database.setProgressHandler ([flag = cancel.sharedFlag()] { return flag->load(); });
}

PackagedSetProbe::~PackagedSetProbe()
{
    if (connection != nullptr)
        connection->database.close();
    connection.reset();
    if (copy != juce::File())
        removeSetFileWithCompanions (copy);
}

bool PackagedSetProbe::isTable (const juce::String& name)
{
    // The connection is not tested here: call only after isReady. Views do not match, because
    // their type is 'view'.
    auto statement = connection->database.prepare ("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1;");
    return statement && statement.bindText (1, name) && statement.step();
}

bool PackagedSetProbe::hasColumn (const juce::String& table, const juce::String& column)
{
    auto statement = connection->database.prepare ("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2;");
    return statement && statement.bindText (1, table) && statement.bindText (2, column) && statement.step();
}

std::vector<CartMediaRef> PackagedSetProbe::collectCartMediaRefs (bool& incomplete)
{
    std::vector<CartMediaRef> refs;
    incomplete = false;
    if (! isReady() || ! isTable ("carts"))
    {
        incomplete = true;
        return refs;
    }
    const bool withAssetIds = hasColumn ("carts", "media_asset_id");
    auto statement = connection->database.prepare (
        withAssetIds ? "SELECT media_asset_id, file_path FROM carts WHERE file_path != '' ORDER BY bank_id, slot;"
                     : "SELECT file_path FROM carts WHERE file_path != '' ORDER BY bank_id, slot;");
    if (! statement)
    {
        incomplete = true;
        return refs;
    }
    while (statement.step())
    {
        CartMediaRef ref;
        ref.mediaAssetId = withAssetIds ? statement.columnText (0) : juce::String();
        ref.filePath = statement.columnText (withAssetIds ? 1 : 0);
        if (ref.filePath.isNotEmpty())
            refs.push_back (std::move (ref));
    }
    // step() returns false at the end and on an error alike; the rows read so far are returned,
    // marked incomplete.
    if (statement.failed() || cancel.isCancelled())
        incomplete = true;
    return refs;
}

void PackagedSetProbe::readRoutingPreview (ImportRoutingInput& routing)
{
    routing = {};
    if (! isReady())
        return;
    auto& database = connection->database;

    if (isTable ("set_settings_kv"))
    {
        auto statement = database.prepare ("SELECT key, value FROM set_settings_kv WHERE key IN "
                                           "('routing.default_output_bus', 'routing.default_cue_to_headphones');");
        while (statement && statement.step())
        {
            const auto key = statement.columnText (0);
            // Text values are parsed as integers: "2" selects bus 2, and "true" parses to 0, which
            // reads as false.
            const auto value = statement.columnText (1);
            routing.setDefaultsPresent = true;
            if (key == "routing.default_output_bus")
                routing.setDefaultBus = value.getIntValue();
            else
                routing.setDefaultCueToHeadphones = value.getIntValue() != 0;
        }
    }

    if (isTable ("banks"))
    {
        const bool withMode = hasColumn ("banks", "default_routing_mode");
        auto statement = database.prepare (
            withMode ? "SELECT name, default_output_bus, default_cue_to_headphones, default_routing_mode FROM banks ORDER BY id;"
                     : "SELECT name, default_output_bus, default_cue_to_headphones FROM banks ORDER BY id;");
        while (statement && statement.step())
        {
            ImportRoutingInput::BankRoute bank;
            bank.name = statement.columnText (0);
            bank.defaultBus = statement.columnInt (1);
            bank.defaultCueToHeadphones = statement.columnInt (2) != 0;
            // Without the column every Bank gets 1; with it, 1 stays 1 and any other value becomes
            // 0.
            bank.routingMode = withMode ? (statement.columnInt (3) == 1 ? 1 : 0) : 1;
            routing.banks.push_back (std::move (bank));
        }
    }

    if (isTable ("carts"))
    {
        const bool banksTable = isTable ("banks");
        // The left join keeps a cue pad whose Bank row is missing, and the '' column keeps the
        // name at index 4 when there is no banks table.
        auto statement = database.prepare (
            banksTable ? "SELECT c.name, c.output_bus, c.routing_mode, c.cue_to_headphones, b.name FROM carts c "
                         "LEFT JOIN banks b ON b.id = c.bank_id WHERE c.file_path != '' ORDER BY c.bank_id, c.slot;"
                       : "SELECT name, output_bus, routing_mode, cue_to_headphones, '' FROM carts "
                         "WHERE file_path != '' ORDER BY bank_id, slot;");
        while (statement && statement.step())
        {
            ImportRoutingInput::CueRoute cue;
            cue.cueKey = statement.columnText (0);
            cue.outputBus = statement.columnInt (1);
            cue.routingMode = statement.columnInt (2);
            cue.cueToHeadphones = statement.columnInt (3) != 0;
            cue.bankKey = statement.columnText (4);
            routing.cues.push_back (std::move (cue));
        }
    }
}

} // namespace tarvelo
