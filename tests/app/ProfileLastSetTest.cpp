// The active profile's last Set, as the Set session records it: never a
// draft, and the same path a second time only when the profile had been told
// not to restore from the registry.
#include "SetSessionRig.h"

#include "runtime/InstanceProfiles.h"
#include "sets/SetFileNames.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

TEST (ProfileLastSetTest, ADraftIsNeverRecordedAndTheSamePathIsWrittenOnceUnlessRestoreWasSuppressed)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    SetSessionRig rig;
    auto& session = rig.getSetSession();
    const auto profiles = platform::appDataRoot().getChildFile ("instance_profiles");
    const auto profileFile = instanceProfileFile (profiles, "default");
    const auto show = platform::appDataRoot().getChildFile ("sets/Show.tarvelo");

    session.switching.recordLastSetInProfile (show);
    ASSERT_EQ (loadInstanceProfile (profiles, "default").lastSetPath, show.getFullPathName());
    const auto written = profileFile.getFileIdentifier();

    // The same path again: nothing written (the file is the same file).
    session.switching.recordLastSetInProfile (show);
    EXPECT_EQ (profileFile.getFileIdentifier(), written);

    // A draft leaves the profile as it was.
    session.switching.recordLastSetInProfile (draftsFolder().getChildFile ("0f0e0d0c-0b0a-4908-8706-050403020100.tarvelo"));
    EXPECT_EQ (profileFile.getFileIdentifier(), written);
    EXPECT_EQ (loadInstanceProfile (profiles, "default").lastSetPath, show.getFullPathName());

    // With the registry restore suppressed, the same path is written again
    // and the suppression cleared.
    auto profile = loadInstanceProfile (profiles, "default");
    profile.suppressRegistryAutoRestore = true;
    ASSERT_TRUE (saveInstanceProfile (profiles, profile));
    const auto suppressed = profileFile.getFileIdentifier();
    session.switching.recordLastSetInProfile (show);
    EXPECT_NE (profileFile.getFileIdentifier(), suppressed);
    EXPECT_FALSE (loadInstanceProfile (profiles, "default").suppressRegistryAutoRestore);

    // No Set: recorded as none.
    session.switching.recordLastSetInProfile (juce::File());
    EXPECT_EQ (loadInstanceProfile (profiles, "default").lastSetPath, "");
}
