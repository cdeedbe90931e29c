/*
 * Checks the memory gate at three depths: the bare judgement on made-up machine figures, the
 * process-wide count of live reservations, and a helper process decoding under an address-space
 * cap. The judgement takes its inputs as arguments, so its cases do not depend on the machine
 * running them. The reservation test does use the live process, so it compares against a baseline
 * count. The capped decode runs in a child process, where exhausted memory cannot take the test
 * runner down with it.
 */
#include "audio/decode/DecodeMemoryGate.h"

#include "support/AudioFixtures.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr std::uint64_t mib = 1024 * 1024;
constexpr std::uint64_t gib = 1024 * mib;
} // namespace

TEST (DecodeMemoryGateTest, ADecodeMayTakeWhatTheMachineHasLessTheMarginAndOtherDecodes)
{
    // These totals, and the 16 GiB machine below, fit a margin of one sixteenth of the memory with
    // a floor: 2 GiB / 16 would be 128 MiB, so 256 MiB is kept, while 32 GiB / 16 gives 2 GiB.
    EXPECT_EQ (decodeMemoryMarginBytes (2 * gib), 256 * mib);
    EXPECT_EQ (decodeMemoryMarginBytes (32 * gib), 2 * gib);

    const platform::MemoryStatus machine { true, 16 * gib, 10 * gib }; // margin 1 GiB: 9 GiB to give
    // Value-initialised, so its leading flag is false and its zero figures count as unknown, not
    // as a machine with no memory.
    const platform::MemoryStatus unread {};
    const struct
    {
        const char* name;
        std::uint64_t needed;
        platform::MemoryStatus memory;
        bool limited;
        // The headroom matters only when `limited` is true. It gives up a sixteenth but at least
        // 64 MiB: 1 GiB leaves 960 MiB, while 128 MiB leaves 64 MiB because a sixteenth would be
        // just 8 MiB.
        std::uint64_t headroom, others;
        bool fits;
        // The smaller of what the machine and the cap can give, and 0 where a subtraction would go
        // below it: 10 GiB less the 1 GiB margin less 4 GiB of others is 5 GiB, but with 20 GiB of
        // others it is 0, not a wrapped unsigned value.
        std::uint64_t available;
    } cases[] = {
        { "fits the machine", 8 * gib, machine, false, 0, 0, true, 9 * gib },
        { "exactly what is left", 9 * gib, machine, false, 0, 0, true, 9 * gib },
        { "more than the machine has", 9 * gib + 1, machine, false, 0, 0, false, 9 * gib },
        { "others in flight take their share", 6 * gib, machine, false, 0, 4 * gib, false, 5 * gib },
        { "others beyond the machine", 1, machine, false, 0, 20 * gib, false, 0 },
        { "less available than the margin", 1, { true, 16 * gib, 512 * mib }, false, 0, 0, false, 0 },
        { "address-space cap keeps a sixteenth", 900 * mib, machine, true, 1 * gib, 0, true, 960 * mib },
        { "over the address-space cap", 961 * mib, machine, true, 1 * gib, 0, false, 960 * mib },
        { "a small cap keeps 64 MiB", 100 * mib, machine, true, 128 * mib, 0, false, 64 * mib },
        { "memory figures unreadable: only the cap", 3 * gib, unread, true, 4 * gib, 0, true, 3840 * mib },
        { "nothing known: fits", 100 * gib, unread, false, 0, 0, true, UINT64_MAX },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto v = judgeDecodeMemory (c.needed, c.memory, c.limited, c.headroom, c.others);
        EXPECT_EQ (v.fits, c.fits);
        EXPECT_EQ (v.neededBytes, c.needed);
        EXPECT_EQ (v.availableBytes, c.available);
    }
}

TEST (DecodeMemoryGateTest, LiveReservationsCountUntilTheyEnd)
{
    // Compared against a baseline, so a reservation already live elsewhere in the process does not
    // upset the sums.
    const auto before = DecodeMemoryReservation::reservedInProcess();
    {
        const DecodeMemoryReservation small (mib);
        ASSERT_TRUE (small.granted());
        EXPECT_EQ (DecodeMemoryReservation::reservedInProcess(), before + mib);
        // 4 EiB, more than a machine can offer, so it is refused while the small reservation is
        // still held.
        const DecodeMemoryReservation impossible (std::uint64_t (1) << 62);
        EXPECT_FALSE (impossible.granted());
        EXPECT_EQ (DecodeMemoryReservation::reservedInProcess(), before + mib) << "a refusal holds nothing";
    }
    // Both objects have left scope: the granted one gives back its 1 MiB, and the refused one must
    // not subtract anything.
    EXPECT_EQ (DecodeMemoryReservation::reservedInProcess(), before);
}

// A process whose address space is capped decodes a file that needs more
// than the cap: the decode is refused with its reason and the process goes
// on (it then decodes a small file under the same cap).
TEST (DecodeMemoryGateTest, ACappedProcessRefusesADecodeBiggerThanItsCapAndLives)
{
    const auto helper = builtExecutable ("tarvelo_decode_helper");
    ASSERT_TRUE (helper.existsAsFile());
    TempDir dir;

    // Ten minutes of 48 kHz stereo: about 230 MB once decoded; the cap
    // leaves 128 MiB. Sparse, so it costs no disk.
    const auto big = dir.file ("ten-minutes.wav");
    // Zero frames, so JUCE writes just a valid header, which is then patched to claim ten minutes.
    ASSERT_TRUE (writeWav (big, 48000.0, 2, 0, silence()));
    {
        juce::MemoryBlock header;
        big.loadFileAsData (header);
        ASSERT_GE (header.getSize(), 44u);
        // 600 s of 48000 frames at 4 bytes (16-bit stereo) is 115,200,000 bytes; as 32-bit floats
        // that doubles to 230,400,000.
        const std::uint32_t dataBytes = 600u * 48000u * 4u;
        auto* bytes = static_cast<std::uint8_t*> (header.getData());
        const auto patch = [&] (size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes[at + (size_t) i] = (std::uint8_t) (v >> (8 * i));
        };
        // JUCE's writer puts the data chunk last: its size sits 4 bytes before the end.
        patch (header.getSize() - 4, dataBytes);
        // The RIFF size at offset 4 counts all that follows its own 8 bytes, so it is the header
        // less 8 plus the audio data.
        patch (4, (std::uint32_t) header.getSize() - 8 + dataBytes);
        ASSERT_TRUE (big.replaceWithData (header.getData(), header.getSize()));
        // Extends the file to the length its header states; the added bytes read as zeros, which
        // is silence.
        std::filesystem::resize_file (big.getFullPathName().toStdString(), header.getSize() + dataBytes);
    }
    const auto small = dir.file ("small.wav");
    ASSERT_TRUE (writeWav (small, 48000.0, 2, 48000, sine (440.0, 48000.0)));

    // The small file decodes to 384,000 bytes of floats, well inside what the cap leaves, so its
    // success shows that the cap alone does not stop decoding.
    for (const auto& [file, expectation] : { std::pair { big, juce::String ("frames=none") },
                                             std::pair { small, juce::String ("frames=48000") } })
    {
        SCOPED_TRACE (file.getFileName());
        const auto r = runCommand ({ helper.getFullPathName().toStdString(), file.getFullPathName().toStdString(), "48000", "128" });
        const juce::String out (r.output);
        // A refusal is an ordinary outcome for the helper: it still exits with 0 and reports
        // `frames=none`, so a crash under the cap would show up here.
        EXPECT_EQ (r.exitCode, 0) << out;
        EXPECT_TRUE (out.contains (expectation)) << out;
        if (file == big)
        {
            EXPECT_TRUE (out.contains ("[decode] refused reason=insufficient-memory neededBytes=")
                         && out.contains ("path=" + big.getFullPathName()))
                << out;
        }
    }
}
