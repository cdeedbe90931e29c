/*
 * Names the temporary package without creating it: for "Show.zip" it is
 * "Show.zip.tmp-<token>.partial" in the same folder, with a new UUID as the token for each call.
 */
#include "packages/PackageExportTemporaries.h"

#include "packages/PackageOperationIds.h"

namespace tarvelo
{

PackageExportTemporaries makePackageTemporaryBeside (const juce::File& destination)
{
    PackageExportTemporaries temporaries;
    temporaries.token = makeDashedUuid();
    temporaries.temporaryPackage
        = destination.getSiblingFile (destination.getFileName() + ".tmp-" + temporaries.token + ".partial");
    return temporaries;
}

} // namespace tarvelo
