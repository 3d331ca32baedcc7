# Unity builds: a target's own sources compiled a batch at a time, so JUCE's and GoogleTest's
# headers (most of a file's compile time) are parsed once per batch rather than once per file.
#
# Batches follow folders: the files of one folder (cut at SORBEL_UNITY_DEPTH levels below the root
# given, so src/dsp/processors/fv and src/dsp/processors/dly1 share a batch) are split into even
# batches of at most SORBEL_UNITY_BATCH files. A file added to a folder reshuffles that folder's
# batches only; the compiler cache keeps every other batch.
#
# Only the sources handed to sorbel_unity_batches are batched (CMake's GROUP mode), so JUCE's module
# sources in the same target keep compiling one module a file.
#
# A unity error names the batch file (CMakeFiles/<target>.dir/Unity/unity_<folder>_<n>_cxx.cxx)
# and, below it, the two sources that each define the same file-local name (a static function,
# something in an anonymous namespace, a using-directive that makes a later name ambiguous). The
# fix is one line: add the file the error points at to SORBEL_UNITY_EXCLUDED below (it then
# compiles on its own), or rename the local name.
# -DSORBEL_UNITY=OFF builds every file on its own, as before.
option(SORBEL_UNITY "Compile the library and the test runners in unity batches" ON)
set(SORBEL_UNITY_BATCH 16 CACHE STRING "Most sources in one unity batch")
set(SORBEL_UNITY_DEPTH 2 CACHE STRING "Folder levels below src/ or tests/ that make a unity batch")

# Files that compile on their own, outside every batch (paths from the project root; a path ending
# in / stands for every file below that folder). The processor tests each define their own fixture
# under the same names, so their folder stays out whole.
set(SORBEL_UNITY_EXCLUDED
    src/dsp/foundation/mix/Simd.cpp
    src/dsp/processors/dzvr/DuzuvurChn.cpp
    src/engine/catalogue/OwnInstrumentsCatalogue.cpp
    src/engine/catalogue/RingModCatalogue.cpp
    src/engine/catalogue/VoiceCatalogue.cpp
    src/engine/catalogue/WrappedDistortionCatalogue.cpp
    src/engine/catalogue/WrappedFilterCatalogue.cpp
    src/engine/catalogue/WrappedModulationCatalogue.cpp
    src/engine/catalogue/WrappedReverbCatalogue.cpp
    src/engine/slot/Family_Wrapped.cpp
    src/gui/kit/UiClock.cpp
    src/gui/surface/SurfaceFamilyRules.cpp
    src/gui/surface/SurfaceIcons.cpp
    src/gui/topbar/NIRD_HELP.cpp
    src/gui/topbar/NIRD_SETTINGS.cpp
    src/gui/topbar/NIRD_SG_SELECTOR_ARROW.cpp
    src/gui/topbar/NIRD_VUMETER.cpp
    src/gui/topbar/PresetMenu.cpp
    src/gui/topbar/TopBarCommands.cpp
    src/gui/topbar/TopBarMouse.cpp
    src/gui/topbar/TopBarPaint.cpp
    src/gui/topbar/TopBarPanels.cpp
    src/gui/topbar/TopBarSave.cpp
    src/modules/classic/Vorlo_FX_Phaser.cpp
    src/modules/distortion/Vorlo_FX_Distortion.cpp
    src/modules/multifx/SORBEL_ZIV_DECIMATE.cpp
    src/modules/multifx/SORBEL_ZIV_MIX_EQ.cpp
    src/modules/ringmod/UnisonRender.cpp
    src/modules/ringmod/core/ModesChaotic.cpp
    src/modules/ringmod/core/RenderCore.cpp
    src/modules/wavebank/CurveMathSpectral.cpp
    src/modules/wavebank/WarpBankRead.cpp
    src/plugin/commands/ShapeListCommands.cpp
    src/plugin/patterngrid/MOTIFLOOM_Shape_Create_Thread.cpp
    src/plugin/patterngrid/PatternGridActivate.cpp
    src/plugin/patterngrid/PatternGridCurves.cpp
    src/plugin/Vst3ListFlags.cpp # its own compile options under UBSan
    src/resources/WaveShapeArchiveData.cpp
    src/shapes/EditShapeDraw.cpp
    src/shapes/EditShapeFunctions.cpp
    src/shapes/EditShapeSelection.cpp
    src/shapes/FactoryShapes.cpp
    src/shapes/SGMorph.cpp
    src/shapes/SGProcessorEval.cpp
    src/shapes/SGProcessorLfo.cpp
    src/shapes/SGProcessorProcMemory.cpp
    src/shapes/SGProcessorProcStage.cpp
    src/shapes/SGProcessorTransfer.cpp
    src/shapes/ShapeStore.cpp
    src/shapes/ShapeStoreGrid.cpp
    src/wrappers/Seed_VOICE.cpp
    src/wrappers/Seed_VOICE_Renderer.cpp
    tests/dsp/foundation/rsplold/InterpFirTablesTest.cpp
    tests/dsp/foundation/rsplold/MipMapFltTest.cpp
    tests/dsp/foundation/rsplold/ResamplerFltPhaseWarpTest.cpp
    tests/dsp/foundation/rsplold/ResamplerFltTest.cpp
    tests/dsp/processors/
    tests/engine/chain/OscShapeLoaderTest.cpp
    tests/engine/chain/UserLockTableTest.cpp
    tests/engine/slot/WrappedDeparturesTest.cpp
    tests/engine/slot/WrappedSlotTest.cpp
    tests/gui/KickSyncPanelTest.cpp
    tests/modules/capture/FluxTest.cpp
    tests/modules/capture/LiveControlTest.cpp
    tests/modules/capture/MidiFxTest.cpp
    tests/modules/capture/Raduro2Test.cpp
    tests/modules/capture/VUR2Test.cpp
    tests/modules/classic/FilterTest.cpp
    tests/modules/classic/VolumeTest.cpp
    tests/modules/multifx/MultiFxEqTest.cpp
    tests/modules/multifx/MultiFxFrameTest.cpp
    tests/modules/multifx/MultiFxLofiTest.cpp
    tests/modules/multifx/MultiFxSubTest.cpp
    tests/modules/multifx/MultiFxTremoloZeroTest.cpp
    tests/modules/multifx/MultiFxWrappedKindsTest.cpp
    tests/modules/ringmod/core/OversampledAliasingTest.cpp
    tests/modules/ringmod/core/PartialSetTest.cpp
    tests/modules/ringmod/core/RenderEntryTest.cpp
    tests/modules/ringmod/core/ShapeWarpModesTest.cpp
    tests/modules/ringmod/modes/BowedStringTest.cpp
    tests/modules/ringmod/modes/ChaoticModesTest.cpp
    tests/modules/ringmod/modes/CurveModesTest.cpp
    tests/modules/ringmod/modes/SyncDispersionModesTest.cpp
    tests/modules/wavebank/WarpBankReadTest.cpp
    tests/modules/wavebank/WaveMakingTest.cpp
    tests/modules/wavebank/WaveStorageTest.cpp
    tests/gui/topbar/PresetMenuTest.cpp
    tests/gui/topbar/TopBarPanelsTest.cpp
    tests/plugin/FactoryPresetSoundTest.cpp
    tests/plugin/HeavyJobsTest.cpp
    tests/plugin/ImportJobsTest.cpp
    tests/plugin/commands/PresetCommandsTest.cpp
    tests/plugin/commands/ShapeSetCommandsTest.cpp
    tests/plugin/patterngrid/CurveGoldensTest.cpp
    tests/shapes/SGXmlTest.cpp
    tests/windows/SurfacePaintWindowTest.cpp
    tests/windows/SurfaceOverlayWindowTest.cpp
    tests/windows/TopBarMenusWindowTest.cpp
    tests/wrappers/KQ_MoogLpfTest.cpp
    tests/wrappers/KQ_WrapperPatternTest.cpp
    tests/wrappers/SeedVoiceTest.cpp
)

# sorbel_unity_batches(<target> <root folder> <sources...>): puts each source (.cpp) of the list in
# a batch of its folder; headers and excluded files are left as they are.
function(sorbel_unity_batches target root)
    if(NOT SORBEL_UNITY)
        return()
    endif()
    set(keys "")
    foreach(source IN LISTS ARGN)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        file(RELATIVE_PATH from_project "${PROJECT_SOURCE_DIR}" "${source}")
        set(excluded FALSE)
        foreach(entry IN LISTS SORBEL_UNITY_EXCLUDED)
            string(FIND "${from_project}" "${entry}" at)
            if(from_project STREQUAL entry OR (entry MATCHES "/$" AND at EQUAL 0))
                set(excluded TRUE)
            endif()
        endforeach()
        if(excluded)
            continue()
        endif()
        file(RELATIVE_PATH from_root "${root}" "${source}")
        get_filename_component(folder "${from_root}" DIRECTORY)
        string(REPLACE "/" ";" parts "${folder}")
        list(LENGTH parts depth)
        if(depth GREATER SORBEL_UNITY_DEPTH)
            list(SUBLIST parts 0 ${SORBEL_UNITY_DEPTH} parts)
        endif()
        list(JOIN parts "_" key)
        if(key STREQUAL "")
            set(key "top")
        endif()
        string(MAKE_C_IDENTIFIER "${key}" key)
        list(APPEND keys ${key})
        list(APPEND "files_${key}" "${source}")
    endforeach()
    list(REMOVE_DUPLICATES keys)
    foreach(key IN LISTS keys)
        set(files ${files_${key}})
        list(SORT files)
        list(LENGTH files count)
        math(EXPR batches "(${count} + ${SORBEL_UNITY_BATCH} - 1) / ${SORBEL_UNITY_BATCH}")
        set(index 0)
        foreach(source IN LISTS files)
            math(EXPR batch "${index} * ${batches} / ${count}")
            set_source_files_properties("${source}" PROPERTIES UNITY_GROUP "${key}_${batch}")
            math(EXPR index "${index} + 1")
        endforeach()
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
