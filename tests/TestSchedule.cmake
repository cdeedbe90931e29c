# Read by CTest after a test binary's cases are listed (each binary's
# <target>_schedule.cmake sets tarvelo_schedule_tests, its cases, and
# tarvelo_schedule_label, its folder's label, then includes this file).
#
# The whole-program tests (the app tests' suites named "...ProcessTest") take turns through
# TARVELO_APP_PROCESS_SLOTS machine slots, one unless set (support/MachineSlot).
# CTest is told so, so that the jobs it would give to cases that only wait
# for a slot run other tests instead: by a resource lock for one slot; for
# more, by a resource group of the "app_process" resource, which CTest
# counts only when given a file of resources that has as many slots
# (scripts/test writes one). Their high cost starts them first, so that
# their chain runs beside the rest of the suite rather than after it.
#
# Every test that starts a JACK server (the whole-program tests, and the
# cases whose names say "Jack") also takes the "jack-server" lock: one JACK
# server runs at a time. JACK keeps the servers of one user in a shared
# registry, and with three test servers up at once, clients of one of them
# failed to open now and then ("No JACK server running" just after a server
# answered), which no test can wait out. support/JackServer holds a machine
# slot of one for the same reason, for runs outside one CTest.
# Where each test process has a /dev/shm of its own (TARVELO_TEST_OWN_SHM=1,
# set by scripts/test where mount namespaces are allowed), every JACK server
# lives in a registry of its own and the lock is not taken.
set(tarvelo_jack_lock jack-server)
if("$ENV{TARVELO_TEST_OWN_SHM}" STREQUAL "1")
  set(tarvelo_jack_lock "")
endif()
set(tarvelo_app_slots 1)
if(DEFINED ENV{TARVELO_APP_PROCESS_SLOTS} AND "$ENV{TARVELO_APP_PROCESS_SLOTS}" MATCHES "^[2-4]$")
  set(tarvelo_app_slots "$ENV{TARVELO_APP_PROCESS_SLOTS}")
endif()
foreach(test IN LISTS tarvelo_schedule_tests)
  if(tarvelo_schedule_label STREQUAL "app" AND test MATCHES "^[A-Za-z]+ProcessTest\\.")
    if(tarvelo_app_slots EQUAL 1)
      set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK "app-process;${tarvelo_jack_lock}" COST 10000)
    else()
      set_tests_properties("${test}" PROPERTIES RESOURCE_GROUPS "app_process:1" COST 10000)
      if(tarvelo_jack_lock)
        set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK "${tarvelo_jack_lock}")
      endif()
    endif()
  elseif(test MATCHES "Jack" AND tarvelo_jack_lock)
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK "${tarvelo_jack_lock}")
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

# The small-machine sets: on a machine with fewer than four cores (or
# TARVELO_JOBS below four) a sanitizer tree also leaves out the cases
# labelled small-machine-skip-asan / small-machine-skip-tsan, so that each
# tree's tests take a few minutes there instead of a quarter of an hour. What
# stays: every test that drives threads (workers, planner, preload,
# re-analysis, the ingest and stems schedulers, the package worker), by at
# least one case each, and every memory-safety test of the parsers (damaged
# and lying files, WAV chunks, MP3 frames, the ffmpeg-backed formats'
# bad input). The main tree runs every case; TARVELO_SANITIZER_FULL=1
# scripts/test.d/10-asan (or 11-tsan) runs a whole tree anywhere.
#
# Suites are matched by name (the part before the dot, after any value-
# parameter prefix); single cases are listed whole.
#
# Under AddressSanitizer:
# - the UI's painting, layout, theme, menu and key-matching checks, which run
#   on the message thread only and exercise drawing code the main tree runs
#   in full; the UI cases that keep windows, drags and keyboard focus alive
#   while events arrive stay, one or two of each window;
# - the JACK device checks of capabilities, saved profiles and routed buses
#   and the sine-level check (device wiring the main tree runs on the same
#   servers), and the deck engine's crossfade on a JACK server (the deck's
#   other cases render the same players by hand); a JACK engine and a
#   server-recovery case stay;
# - decoded-data checks of whole valid files against ffmpeg, sox and ffprobe
#   (loudness, surround folding, resampling, frame counts, reads that match a
#   full decode, a file over 256 MiB, the planner's whole-file decodes),
#   which walk the same reader code as the damaged-file, bad-input and chunk
#   checks that stay;
# - the processing chain's curve checks (square waves, soft clipper,
#   compressor and leveler curves), whose buffers the limiter and gain cases
#   that stay walk the same way;
# - cue binding arithmetic and a process whose memory is capped (a limit
#   of the operating system, not a memory error);
# - the slowest cases of the preload worker, the voice grants, the planner
#   host manager's rate changes, the decode jobs and the aux monitor's
#   retries, whose other cases reach the same code.
set(tarvelo_small_skip_asan_suites
  ActiveBankSelectorTest BankPanelTest BankTabsTest BankTabsContrastTest
  CartButtonGeometryTest CartButtonTest CartwallPicturesTest ColourPickerTest
  ConfirmDialogTest CueEditorViewsTest DeckWaveformPollTest DeviceTileGridTest
  IconTest KeyMatchingTest LookAndFeelTest MainWindowKeyHandlerTest MenuIconsTest
  NamePromptTest OptionCardStatesTest PadTitleFitTest PlayTimeTest
  ProgressOverlaysTest SharedWidgetsTest SidebarTest StatusBarTest TextStylesTest
  ThemeTest TitleBarTest ToolbarTest TriggersCuePageTest AudioAxisRowTest
  AutoPadColoursTest BankTabsLayoutTest CartwallViewTest OutputRoutingSelectorTest
  PadDropCapacityPromptTest PadDropCommitVerdictTest PadKeyLayoutTest PickFreeSlotsTest
  StatusMessageQueueTest TriggerLabelsTest
  FileDecoderTest CueBindingsTest LoudnessAnalysisTest
  AudioDeviceCapabilityJackTest AudioDeviceServicesJackTest AuxOutputJackTest
  DeckEngineJackTest)
set(tarvelo_small_skip_asan_cases
  DecodeMemoryGateTest.ACappedProcessRefusesADecodeBiggerThanItsCapAndLives
  DragUnderXvfbTest.APointerDragDropsOnTheTarget
  DragUnderXvfbTest.ADropThatMissesGoesHome
  HeadContinuationTest.FramesAfterTheHeadAreThoseOfOneDecodeOfTheWholeRange
  MediaFoundationAudioFormatTest.M4aLengthIsTheContainerDurationAndReadsWhole
  Mp3LengthProbeTest.EncodedFilesMatchFfprobePacketCounts
  PreloadWorkerTest.FullDecodesInFlightNeverReserveMoreThanTheBudget
  RealPlannerHostTest.FullBufferHeadAndStreamMatchTheFiles
  SampleDecodingTest.ResamplingToTheDeviceRateLeavesNoAudibleImages
  StereoFoldTest.DeclaredSurroundLayoutsTakeTheStandardDownmix
  AuxOutputHostTest.BridgeKeepsItsFillNearTargetWhenTheClocksDrift
  VoiceGrantsTest.ANewTrimIsPlannedAtOnceAndTheOldRegionIsNotPlayedOnceItIsStale
  VoiceGrantsTest.TheAbCountersCompareThePlannersContractWithTheSampleCache
  VoiceGrantsTest.EachGrantIsGivenOnlyForTheStatesThatAllowIt
  VoiceGrantsTest.AudioOfAnOutdatedRangeIsNeverGranted
  AudioEngineJackTest.SinePadLandsAtItsLevelAndFrequencyOnItsChannelPairs
  AudioRecoveryJackTest.ASavedJackDeviceOpensOnceItsServerStartsAfterTheProgram
  AuxOutputRoutingTest.MonitorRetriesASavedDeviceEveryThirtySecondsAndClosesAStalledOne
  ReaderFactoryTest.OpensEveryReadableFormatAndNamesWhyTheOthersFail
  PlannerHostManagerTest.OnlyARateChangeOfMoreThanOneHertzAsksForARebuild
  PlannerHostManagerTest.ARotationBeforeTheSpareIsBuiltMissesAndALaterOneHits
  PlannerHostManagerTest.TheDeviceRateHookRotatesTheHostToTheNewRate
  DecodeJobsTest.AWholeCueAboveTwoGibibytesRunsOutOfMemoryAndStreamsInstead
  KeyboardWindowTest.RealKeyEvents
  CartwallWindowTest.CtrlDragMovesAPadToTheOtherPanel
  CartwallWindowTest.TwoPanelsOnScreen
  CartwallWindowTest.ClickFromTheXServerPressesAndReleases
  SampleDecodingTest.CachedPcmHoldsExactlyWhatFfmpegDecodes
  SampleDecodingTest.FullDecodeFoldsToStereoAtTheDeviceRate
  SampleDecodingTest.MultichannelSourcesFoldExtraChannelsAtHalfGain
  LongAudioStreamTest.ReadsAtRandomOffsetsOfAnMp3MatchAFullDecode
  LongAudioStreamTest.MonoFillsBothChannelsAndMoreChannelsFoldAsAFullDecodeDoes
  MediaFoundationAudioFormatTest.StraightReadsContinueAndJumpsSeek
  MediaFoundationAudioFormatTest.PastTheEndIsSilence
  MediaFoundationAudioFormatTest.RawAdtsTakesItsLengthFromADecodeCount
  ExactAudioLengthTest.Mp3Over256MiBKeepsTheReadersLength
  ProcessingChainTest.FullScaleSquareAtPlus12DecibelsNeverLeavesAboveTheCeiling
  ProcessingChainTest.SoftClipperBendsOnlyAboveItsKnee
  ProcessingChainTest.CompressorFollowsItsCurveWithMakeUpGain
  ProcessingChainTest.LevelerSettlesInsideItsRangeWithGateAndHysteresis)
# Under ThreadSanitizer:
# - whole suites that check decoded audio, analysis results or database rows
#   on the test's own thread (formats, lengths, loudness, tempo and key,
#   waveform peaks, schema upgrades, cue rows, playlists, mixing arithmetic,
#   model manifests and the separation model's identity checks, cue binding
#   arithmetic, reader choice, a process with capped memory, damaged files
#   and long-file reads compared with ffmpeg): the race
#   detector sees nothing there that the other trees do not already run;
# - the longest cases of threaded suites whose faster cases stay: teardown
#   during long decodes and backfills, whole-file round trips through the
#   real planner host and the stems scheduler, the cache-size and older-row
#   cases of the ingest analysis service, two processes saving profiles (not
#   threads), and the clock-drift and two-gibibyte cue simulations;
# - further cases of threaded suites that check rules rather than hand-offs
#   (rate changes, cache eviction, stored-row parsing, disabled backends,
#   duplicate names, single-file outcomes, stream arming rules, the rows a
#   publish files): each suite keeps the cases that start, cancel and
#   destroy its threads.
set(tarvelo_small_skip_tsan_suites
  AnalysisDecodeTest AutoTrimSilenceTest BpmAnalysisProducerTest DecodeFactsTest
  DirectImportTest ExactAudioLengthTest FileDecoderTest IngestLoudnessGateTest
  IngestLoudnessMeterTest KeyAnalysisProducerTest LibraryFoldersDeckQueueTest
  LongAudioChunkCacheTest LoudnessAnalysisTest MediaFoundationAudioFormatTest
  MediaLibraryCueMarkersTest MediaLibraryCueMetaTest MediaLibraryLoudnessRepairTest
  MediaLibraryRemovalTest MediaLibrarySchemaTest MediaLibraryTest
  MixerVoiceRenderTest Mp3LengthProbeTest ProcessingChainTest SampleDecodingTest
  SavedPlaylistsTest StagedImportTest StemModelAdmissionTest StemModelLoadChecksTest
  StereoFoldTest StorageCleanupTest UvrMdxSeparationTest WaveformPeaksTest
  CueBindingsTest DecodeMemoryGateTest ReaderFactoryTest
  DamagedFileDecodingTest LongAudioStreamTest)
# Cases of the suites above that run threads of their own, and so stay.
set(tarvelo_small_keep_tsan_cases
  ExactAudioLengthTest.OneMeasurementPerPathAtATime
  SampleDecodingTest.StopRequestEndsALongDecodePromptly)
set(tarvelo_small_skip_tsan_cases
  AudioDeviceProfilesTest.TwoProcessesSavingProfilesBothKeepTheirs
  AuxOutputHostTest.BridgeKeepsItsFillNearTargetWhenTheClocksDrift
  DecodeJobsTest.AWholeCueAboveTwoGibibytesRunsOutOfMemoryAndStreamsInstead
  IngestAnalysisServiceTest.AnOlderVersionRowIsIgnoredAndAMissingFileIsUnavailable
  IngestAnalysisServiceTest.ARequestForThe513thAssetClearsTheCache
  LoadedOnnxRuntimeStemSessionTest.AdmittedAdapterSeparatesAndReportsFullScale
  PreloadWorkerTest.DestroyingTheWorkerDuringALongDecodeReturnsPromptly
  PreloadWorkerTest.FullDecodesInFlightNeverReserveMoreThanTheBudget
  RealPlannerHostTest.FullBufferHeadAndStreamMatchTheFiles
  ReanalysisRealDecodeTest.ACancelAfterTheFirstPublishLeavesTheRestUntouchedAndTheCoordinatorReusable
  ReanalysisRealDecodeTest.EveryDecodableFileGetsItsRowsBackAndAMissingCopyIsSkipped
  StemAnalysisSchedulerTest.AnAdmittedModelOverAHalvingSessionPublishesHalfTheSourceInBothStems
  VoiceGrantsTest.ANewTrimIsPlannedAtOnceAndTheOldRegionIsNotPlayedOnceItIsStale
  VoiceGrantsTest.EachGrantIsGivenOnlyForTheStatesThatAllowIt
  WaveformProviderTest.StoppingOrDestroyingTheProviderMidBackfillReturnsWithinOneReadAndStoresNothing
  WaveformProviderTest.AChangedFileOrAnOlderFormatIsNeverServedAndIsRebuilt
  WaveformProviderTest.AnAssetWithoutFilesIsServedFromItsRowsAndNeverBackfilled
  WaveformProviderTest.TheSixtyFifthResolutionEvictsTheLeastRecentlyUsed
  IngestAnalysisServiceTest.AJobThatFailsAnswersFailedOnceIdleAndIsNeverQueuedAgain
  IngestAnalysisServiceTest.AStoredRowThatDoesNotParseIsFailed
  PlannerHostManagerTest.TheDeviceRateHookRotatesTheHostToTheNewRate
  PlannerHostManagerTest.ARotationBeforeTheSpareIsBuiltMissesAndALaterOneHits
  PlannerHostManagerTest.ASpareBuiltAcrossARateChangeServesAtTheOlderRateUntilTheNextRebuild
  PlannerHostManagerTest.OnlyARateChangeOfMoreThanOneHertzAsksForARebuild
  VoiceGrantsTest.AudioOfAnOutdatedRangeIsNeverGranted
  VoiceGrantsTest.TheAbCountersCompareThePlannersContractWithTheSampleCache
  StemAnalysisSchedulerTest.AStagedResultThatIsNotPublishedLeavesNothingInTheStore
  StemAnalysisSchedulerTest.ASeparatorThatReachesTheDisabledBackendLeavesNoStagingFolder
  StemAnalysisSchedulerTest.WithTheRuntimeDisabledTheJobFailsClosedAndNothingIsStagedOrPublished
  AuxOutputRoutingTest.MonitorRetriesASavedDeviceEveryThirtySecondsAndClosesAStalledOne
  DecodeJobsTest.TheFreeMemoryGuardRefusesAWholeCueButNeverAHead
  ImportServiceTest.DuplicatesInsideABatchAndNamesThatDifferInCase
  ImportServiceTest.SingleFileOutcomes
  ImportServiceTest.BatchSettlesInInputOrderWithProgressPerFile
  IngestAnalysisServiceTest.AfterShutdownEveryRequestIsUnavailableAndNothingIsQueued
  IngestAnalysisSchedulerTest.ReadyRowsAreFiledOnPublishUnderTheDescriptorsVersionAndClass
  IngestAnalysisSchedulerTest.AMissingFileStillRunsButItsReadyResultFailsTheInputCheck
  IngestAnalysisSchedulerTest.TouchingTheFileAfterQueueingTurnsReadyIntoFailed
  StreamArmerTest.ArmingDiscardsThePrerollAndPrimesToTheLowWaterMark
  StreamArmerTest.ALoopThatNeverYieldsEndsAfterTwoReopens
  StreamArmerTest.AFailedOpenGivesTheClaimedSlotBack
  WaveformProviderTest.InvalidateKeepsFreshRowsAndRebuildsOnlyStaleOnes
  MediaLibraryAnalysisTest.APublishReplacesEveryEarlierRowOfTheProducerAndReadsAreVersionGated
  StemAnalysisSchedulerTest.ADisabledProducerFailsWithItsOwnText)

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
  # "Prefix/Suite.Case/Param" -> "Suite" and "Suite.Case".
  string(REGEX REPLACE "^([^./]+/)?([^.]+)\\..*$" "\\2" suite "${test}")
  string(REGEX REPLACE "^([^./]+/)?([^.]+\\.[^/]+).*$" "\\2" suiteCase "${test}")
  foreach(sanitizer asan tsan)
    list(FIND tarvelo_small_skip_${sanitizer}_suites "${suite}" inSuites)
    list(FIND tarvelo_small_skip_${sanitizer}_cases "${suiteCase}" inCases)
    list(FIND tarvelo_small_keep_${sanitizer}_cases "${suiteCase}" kept)
    if((inSuites GREATER -1 OR inCases GREATER -1) AND kept EQUAL -1)
      list(APPEND labels small-machine-skip-${sanitizer})
    endif()
  endforeach()
  if(NOT labels STREQUAL tarvelo_schedule_label)
    set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
  endif()
endforeach()
