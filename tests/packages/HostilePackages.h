#pragma once

// Hostile packages for the import tests: packages rewritten the way a
// hostile tool would write them, and a small volume of its own for the
// profile they are imported into, so that a refusal for space is real and
// whatever an import leaves behind can be listed. Header only.

#include "support/TestEnvironment.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace tarvelo::test
{

// A 48 MiB tmpfs mounted on `at` (made when missing) for the object's
// lifetime. Needs a mount namespace of this process's own
// (hasOwnSharedMemory(), as root).
class SmallVolume final
{
public:
    explicit SmallVolume (const juce::File& folder) : at (folder)
    {
        at.createDirectory();
        if (::mount ("tarvelo-test-profile", at.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, "size=48m") == 0)
            isMounted = true;
        else
            why = std::strerror (errno);
    }
    ~SmallVolume()
    {
        if (isMounted)
            ::umount2 (at.getFullPathName().toRawUTF8(), MNT_DETACH);
    }
    SmallVolume (const SmallVolume&) = delete;
    SmallVolume& operator= (const SmallVolume&) = delete;

    bool mounted() const noexcept { return isMounted; }
    const std::string& error() const noexcept { return why; }

private:
    juce::File at;
    bool isMounted = false;
    std::string why;
};

// Rewrites a package (Set, Bank or Bank Collection: any with media and a
// media manifest) with Python's zipfile into one a hostile tool would make,
// and answers whether it could. The modes: "huge" adds an item whose entry
// declares 4,000,000,000 bytes (of zeros); "overrun" makes the first media
// entry's data run past the size its headers declare; "duplicate" adds a
// second "manifest.json"; "nonutf8" adds an entry whose name is not UTF-8;
// "unused" adds 50 media items (listed in the checksums) that no cue pad
// plays. A mode with "-unchecked" after it also drops the checksum manifest.
inline bool craftPackage (const juce::String& mode, const juce::File& source, const juce::File& target, const TempDir& dir)
{
    const auto script = dir.file ("craft.py");
    script.replaceWithText (R"PY(
import sys, zipfile, json, struct, hashlib, zlib
mode, src, dst = sys.argv[1:4]
unchecked = mode.endswith('-unchecked')
mode = mode.replace('-unchecked', '')
spares = ['media/assets/0000ca%02x/spare.wav' % i for i in range(50)] if mode == 'unused' else []
zin = zipfile.ZipFile(src)
entries = [(i.filename, zin.read(i.filename)) for i in zin.infolist()]
media = [n for n, _ in entries if n.startswith('media/assets/')][0]
with zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED, allowZip64=True, compresslevel=1) as z:
    for name, data in entries:
        if unchecked and name == 'checksums/files.sha256':
            continue
        if mode == 'huge' and name == 'media/media-manifest.json':
            manifest = json.loads(data)
            manifest['items'].append({'original_path': '/studio/huge.wav', 'original_filename': 'huge.wav',
                                      'package_path': 'media/assets/0000beef/huge.wav', 'size_bytes': 4000000000,
                                      'missing': False})
            data = json.dumps(manifest).encode()
        if mode == 'huge' and name == 'checksums/files.sha256':
            data += ('0' * 64 + '  media/assets/0000beef/huge.wav\n').encode()
        if mode == 'unused' and name == 'media/media-manifest.json':
            manifest = json.loads(data)
            for spare in spares:
                manifest['items'].append({'original_path': '/elsewhere/' + spare, 'original_filename': 'spare.wav',
                                          'package_path': spare, 'size_bytes': 4, 'missing': False})
            data = json.dumps(manifest).encode()
        if mode == 'unused' and name == 'checksums/files.sha256':
            lines = data.decode().splitlines()
            manifestDigest = hashlib.sha256(json.dumps(manifest).encode()).hexdigest()
            lines = [l if not l.endswith('  media/media-manifest.json') else manifestDigest + '  media/media-manifest.json' for l in lines]
            lines += [hashlib.sha256(b'RIFF').hexdigest() + '  ' + spare for spare in spares]
            data = ('\n'.join(sorted(lines, key=lambda l: l[66:])) + '\n').encode()
        z.writestr(name, data)
    for spare in spares:
        z.writestr(spare, b'RIFF')
    if mode == 'huge':
        with z.open('media/assets/0000beef/huge.wav', 'w', force_zip64=True) as out:
            block = bytes(16 * 1024 * 1024)
            # A block of zeros deflated after a full flush (which forgets
            # what came before) is the same bytes each time: deflated once
            # and written again, the 4 GB take a second instead of seven.
            real = getattr(out, '_compressor', None)
            if real is not None:
                chunk = real.compress(block) + real.flush(zlib.Z_FULL_FLUSH)
                class Repeated:
                    def compress(self, data):
                        return chunk if data is block else real.compress(data)
                    def flush(self, *how):
                        return real.flush(*how)
                out._compressor = Repeated()
            for _ in range(4000000000 // len(block)):
                out.write(block)
            out.write(bytes(4000000000 % len(block)))
    if mode == 'duplicate':
        z.writestr('manifest.json', b'{}')
    if mode == 'nonutf8':
        z.writestr('media/assets/0000beef/xQ.wav', b'RIFF')
raw = bytearray(open(dst, 'rb').read())
if mode == 'nonutf8':
    raw = bytearray(bytes(raw).replace(b'xQ.wav', b'x\xff.wav'))
if mode == 'overrun':
    info = zipfile.ZipFile(dst).getinfo(media)
    struct.pack_into('<I', raw, info.header_offset + 22, 1000)
    name = media.encode()
    pos = 0
    while True:
        pos = bytes(raw).index(b'PK\x01\x02', pos)
        length = struct.unpack_from('<H', raw, pos + 28)[0]
        if bytes(raw[pos + 46:pos + 46 + length]) == name:
            struct.pack_into('<I', raw, pos + 24, 1000)
            break
        pos += 4
open(dst, 'wb').write(raw)
)PY");
    const auto result = runCommand ({ "python3", script.getFullPathName().toStdString(), mode.toStdString(),
                                      source.getFullPathName().toStdString(), target.getFullPathName().toStdString() },
                                    true, 600000);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    return result.exitCode == 0;
}

inline juce::StringArray filesWrittenUnder (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
        names.add (file.getFullPathName());
    return names;
}

} // namespace tarvelo::test
