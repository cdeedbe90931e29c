/*
 * Checks how the holder of a Set lock is put into words: a name with visible characters wins, a
 * blank one gives way to a positive number, and zero or less ends in a generic phrase.
 */
#include "runtime/LockOwnerName.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

TEST (LockOwnerNameTest, AnOwnerIsNamedByNameElseNumberElseAsAnotherInstance)
{
    const std::vector<std::tuple<const char*, int, const char*>> cases {
        { "Studio B", 2, "Studio B" },
        { "", 3, "Instance 3" },
        { "   ", 4, "Instance 4" },
        { "", 0, "another instance" },
        { "", -1, "another instance" },
    };
    for (const auto& [name, number, expected] : cases)
    {
        EXPECT_EQ (lockOwnerDisplayName (name, number), expected) << name << "/" << number;
        SetLockService::LockInfo owner;
        owner.instanceName = name;
        owner.instanceNumber = number;
        EXPECT_EQ (lockOwnerDisplayName (owner), expected);
    }
}

} // namespace
} // namespace tarvelo
