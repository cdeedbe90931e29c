#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// Where a package export may leave files while it runs, named (and written
// into the operation's journal record) before any of them exists: the
// package written beside the destination, "<destination name>.tmp-<token>
// .partial", which the start-up sweep recognises by the record's token, and
// the export's own folder under the application-data staging root. Plain
// record; the exporter that names them owns them.
struct PackageExportTemporaries
{
    juce::String token;
    juce::File temporaryPackage;
    juce::File stagingFolder;
};

// A fresh token and the temporary package it names beside `destination`;
// the staging folder is the exporter's to name.
PackageExportTemporaries makePackageTemporaryBeside (const juce::File& destination);

} // namespace tarvelo
