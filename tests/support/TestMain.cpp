// Test entry point shared by every test binary. Each test process gets its
// own HOME and XDG folders, so settings, application data, locks and logs of
// parallel tests never meet and never touch the developer's own; where the
// run asks for it, a /dev/shm of its own too, so that its JACK servers never
// meet another test's.
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>

int main (int argc, char** argv)
{
    tarvelo::test::isolateSharedMemory();
    tarvelo::test::isolateProcessEnvironment();
    testing::InitGoogleMock (&argc, argv);
    return RUN_ALL_TESTS();
}
