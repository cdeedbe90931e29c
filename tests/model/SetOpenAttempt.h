#pragma once

#include "model/SQLiteSetStore.h"

namespace tarvelo::test
{

// What one open of a file as a Set made of it: whether it opened, and if not
// the failure kind, the gate's refusal reason, the file fault and the message.
struct SetOpenAttempt
{
    bool opened = false;
    SetOpenFailure kind = SetOpenFailure::None;
    SchemaRefusalReason reason = SchemaRefusalReason::none;
    SetFileFault fault = SetFileFault::none;
    juce::String message;
    bool storeLeftOpen = false;   // the store's own state right after the open
};

// Opens `file` in `mode` with a store of its own, records the outcome and
// closes the store again.
inline SetOpenAttempt attemptSetOpen (const juce::File& file, SQLiteSetStore::OpenMode mode)
{
    SQLiteSetStore store;
    SetOpenAttempt a;
    a.opened = store.open (file, mode);
    a.storeLeftOpen = store.isOpen();
    a.kind = store.openFailureKind();
    a.reason = store.openRefusalReason();
    a.fault = store.openFileFault();
    a.message = a.opened ? juce::String() : store.openFailureMessage();
    store.close();
    return a;
}

} // namespace tarvelo::test
