# Read by CTest after a test binary's cases are listed (each binary's
# <target>_schedule.cmake sets tarvelo_schedule_tests, its cases, and
# tarvelo_schedule_label, its folder's label, then includes this file).
#
# The whole-program tests (the app tests' suites named "...ProcessTest") take turns through
# TARVELO_APP_PROCESS_SLOTS machine slots, one unless set (support/MachineSlot).
# CTest is told so, so that the jobs it would give to cases that only wait
# for a slot run other tests instead: by a resource lock for one slot; for
# more, by a resource group of the "app_process" resource, which CTest
# counts only when run with a resource spec file that has as many slots
# (scripts/test writes one). Their high cost starts them first, so that
# their chain runs beside the rest of the suite rather than after it.
set(tarvelo_app_slots 1)
if(DEFINED ENV{TARVELO_APP_PROCESS_SLOTS} AND "$ENV{TARVELO_APP_PROCESS_SLOTS}" MATCHES "^[2-4]$")
  set(tarvelo_app_slots "$ENV{TARVELO_APP_PROCESS_SLOTS}")
endif()
foreach(test IN LISTS tarvelo_schedule_tests)
  if(tarvelo_schedule_label STREQUAL "app" AND test MATCHES "^[A-Za-z]+ProcessTest\\.")
    if(tarvelo_app_slots EQUAL 1)
      set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK app-process COST 10000)
    else()
      set_tests_properties("${test}" PROPERTIES RESOURCE_GROUPS "app_process:1" COST 10000)
    endif()
  endif()
endforeach()

# Cases the sanitizer trees leave out unless asked for the full tree
# (TARVELO_SANITIZER_FULL=1, scripts/test.d/sanitizer-tree.sh): those that
# take the most time there and add the least to what the tree is for.
# Under ThreadSanitizer: checks of decoded and analysed data (formats,
# damaged files, loudness, long files) that run on the test's own thread,
# so the race detector sees nothing the main tree and the AddressSanitizer
# tree do not already run; the worker, planner and import tests that run
# threads all stay.
set(tarvelo_long_under_tsan
  DamagedFileDecodingTest.LyingAndDamagedFilesHoldWhatTheirBytesCarry
  HeadContinuationTest.FramesAfterTheHeadAreThoseOfOneDecodeOfTheWholeRange
  IngestLoudnessGateTest.DecodeBlocksStayWithinSixteenMebibytes
  IngestLoudnessGateTest.TrimRunsOnlyUpToThirtyTwoMebisamples
  LoudnessAnalysisTest.AgreesWithFfmpegAndSox
  MediaFoundationAudioFormatTest.BadInputFailsCleanly
  MediaLibraryAnalysisTest.ReanalysisOfATenMinuteFileRewritesWaveformsAndLoudnessButKeepsAReadyCueRow
  Mp3LengthProbeTest.EncodedFilesMatchFfprobePacketCounts
  SampleDecodingTest.ResamplingToTheDeviceRateLeavesNoAudibleImages
  StereoFoldTest.DeclaredSurroundLayoutsTakeTheStandardDownmix
  WavChunkChecksTest.ChunkTable
  WaveformPeaksTest.LongestFileWithPeaksIsAbout5439Seconds)
# Under AddressSanitizer: two processes saving profiles at once (the memory
# of the saving is checked by the one-process cases), and the worker torn
# down during a ten-minute decode (its teardown is reached by the cancel and
# shutdown cases; the ThreadSanitizer tree runs it).
set(tarvelo_long_under_asan
  AudioDeviceProfilesTest.TwoProcessesSavingProfilesBothKeepTheirs
  PreloadWorkerTest.DestroyingTheWorkerDuringALongDecodeReturnsPromptly)
foreach(test IN LISTS tarvelo_schedule_tests)
  set(labels "${tarvelo_schedule_label}")
  # list(FIND), not IN_LIST: CTest reads this file without a policy level.
  list(FIND tarvelo_long_under_tsan "${test}" underTsan)
  list(FIND tarvelo_long_under_asan "${test}" underAsan)
  if(underTsan GREATER -1)
    list(APPEND labels long-under-tsan)
  endif()
  if(underAsan GREATER -1)
    list(APPEND labels long-under-asan)
  endif()
  if(NOT labels STREQUAL tarvelo_schedule_label)
    set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
  endif()
endforeach()
