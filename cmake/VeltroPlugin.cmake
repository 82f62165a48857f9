# The plug-in: JUCE from Debian's juce-modules-source, the processor library, the two
# plug-in formats (VELTRO.vst3 and the VST2 library VELTRO.so), the headless test host and
# the processor and plug-in tests.
#
# Targets:
#   veltro_juce          JUCE's modules and plug-in utilities (JUCE's shared-code target),
#                        compiled without our warning flags: JUCE warns under g++ 12.
#   veltro_juce_VST3     VELTRO.vst3 (bundle), veltro_juce_VST: VELTRO.so (VST2)
#   veltro_resources     the embedded files of resources/ (JUCE's binary-data generator)
#   veltro_plugin_core   our processor code (-Werror), linked by both formats, the tests
#                        and the tools
#   veltro_test_host     tools/testhost: loads a built plug-in file like a host does

find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)

# VST2: JUCE looks for pluginterfaces/vst2.x/aeffect(x).h; our two-file shim forwards both
# to Debian's fst-dev header set.
juce_set_vst2_sdk_path(${PROJECT_SOURCE_DIR}/cmake/vst2-shim)

# A plug-in built with ThreadSanitizer (clang) cannot link with --no-undefined (clang puts
# the sanitizer runtime into executables only) and cannot load in a host that is not
# instrumented: that build runs the threaded tests and skips the two plug-in files, the
# test host and the tests that drive them.
set(VELTRO_PLUGIN_FILES_IN_ALL ON)
if(VELTRO_SANITIZE MATCHES "thread")
    set(VELTRO_PLUGIN_FILES_IN_ALL OFF)
endif()

# JUCE's plug-in wrappers, with our patches (cmake/juce-patches/, each file says what it mends
# and why): the module folder is copied into the build tree, the patches are applied to the
# copy, and the format targets compile the copy's wrapper files in place of the installed
# ones. A patch that no longer applies (another JUCE) stops the configuration.
set(VELTRO_PATCHED_CLIENT ${CMAKE_CURRENT_BINARY_DIR}/juce-patched/juce_audio_plugin_client)
set(_veltro_juce_patches
    ${PROJECT_SOURCE_DIR}/cmake/juce-patches/vst3-wrapper.patch
    ${PROJECT_SOURCE_DIR}/cmake/juce-patches/vst2-wrapper.patch
    ${PROJECT_SOURCE_DIR}/cmake/juce-patches/linux-message-thread.patch)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_veltro_juce_patches})
# The copy is made again only when the patches or JUCE change; its files then get a new time,
# so the wrappers are compiled again (a copy keeps the installed files' old times).
set(_patched_key "${JUCE_MODULES_DIR};${JUCE_VERSION}")
foreach(_patch ${_veltro_juce_patches})
    file(SHA256 ${_patch} _patch_hash)
    string(APPEND _patched_key ";${_patch_hash}")
endforeach()
set(_patched_stamp ${CMAKE_CURRENT_BINARY_DIR}/juce-patched/stamp)
if(EXISTS ${_patched_stamp})
    file(READ ${_patched_stamp} _patched_before)
endif()
if(NOT _patched_before STREQUAL _patched_key)
    file(REMOVE_RECURSE ${VELTRO_PATCHED_CLIENT} ${_patched_stamp})
    file(COPY ${JUCE_MODULES_DIR}/juce_audio_plugin_client DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/juce-patched)
    find_program(VELTRO_PATCH_PROGRAM patch REQUIRED)
    foreach(_patch ${_veltro_juce_patches})
        execute_process(COMMAND ${VELTRO_PATCH_PROGRAM} --batch --forward --no-backup-if-mismatch -p1 -i ${_patch}
                        WORKING_DIRECTORY ${VELTRO_PATCHED_CLIENT}
                        RESULT_VARIABLE _patch_result OUTPUT_VARIABLE _patch_output ERROR_VARIABLE _patch_output)
        if(NOT _patch_result EQUAL 0)
            message(FATAL_ERROR "${_patch} does not apply to ${JUCE_MODULES_DIR}/juce_audio_plugin_client:\n${_patch_output}")
        endif()
    endforeach()
    file(GLOB_RECURSE _patched_files ${VELTRO_PATCHED_CLIENT}/*)
    file(TOUCH_NOCREATE ${_patched_files})
    file(WRITE ${_patched_stamp} "${_patched_key}")
endif()
foreach(_format VST3 VST)
    get_target_property(_sources juce_audio_plugin_client_${_format} INTERFACE_SOURCES)
    list(TRANSFORM _sources REPLACE "^${JUCE_MODULES_DIR}/juce_audio_plugin_client/" "${VELTRO_PATCHED_CLIENT}/")
    set_target_properties(juce_audio_plugin_client_${_format} PROPERTIES INTERFACE_SOURCES "${_sources}")
endforeach()

juce_add_plugin(veltro_juce
    PRODUCT_NAME "VELTRO"
    COMPANY_NAME "QUILLHARBOR"
    BUNDLE_ID com.quillharbor.veltro
    VERSION "${PROJECT_VERSION}"
    PLUGIN_MANUFACTURER_CODE Mqlt
    PLUGIN_CODE Zkpc
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Instrument Synth
    VST2_CATEGORY kPlugCategSynth
    FORMATS VST3 VST
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Settings that every translation unit seeing JUCE must share (ours and JUCE's own).
set(VELTRO_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0)

# JUCE's recommended flags (-O3 in Release) stay on JUCE's own compilations: passed on, they
# would come after our targets' own options and override the sanitizer build's optimisation
# level for every file of ours that links JUCE.
target_link_libraries(veltro_juce
    PRIVATE
        juce::juce_audio_processors
        juce::juce_gui_extra
        juce::juce_opengl
        juce::juce_recommended_config_flags)
target_compile_definitions(veltro_juce PUBLIC ${VELTRO_JUCE_DEFINITIONS})

# Our code sees JUCE's headers as system headers; JUCE's plug-in target already passes on
# the module list and the plug-in definitions to whatever links it.
target_include_directories(veltro_juce SYSTEM INTERFACE ${JUCE_MODULES_DIR})

# Debian's JUCE links the system's image and compression libraries instead of its own copies.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
target_link_libraries(veltro_juce PUBLIC PNG::PNG JPEG::JPEG ZLIB::ZLIB)

# The embedded files. JUCE's generator only re-runs when the file list changes; the APPEND
# makes an edited file regenerate the data too.
file(GLOB VELTRO_RESOURCE_FILES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/resources/*.json
    ${PROJECT_SOURCE_DIR}/resources/*.frag
    ${PROJECT_SOURCE_DIR}/resources/*.xml
    ${PROJECT_SOURCE_DIR}/resources/*.png)
list(SORT VELTRO_RESOURCE_FILES)
juce_add_binary_data(veltro_resources NAMESPACE BinaryData SOURCES ${VELTRO_RESOURCE_FILES})
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_veltro_resources/JuceLibraryCode/BinaryData1.cpp
    APPEND DEPENDS ${VELTRO_RESOURCE_FILES})
# One file per resource would be a hundred compilations of a few arrays each: compiled as one.
# Instrumented where our code is, so that a read past a resource's end is caught.
set_target_properties(veltro_resources PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
veltro_sanitized(veltro_resources)

# Our code that includes JUCE: g++ 12 reports a dangling pointer inside JUCE's
# ListenerList::call (a local iterator that the list unregisters before returning), a false
# positive at every instantiation in our own files.
function(veltro_juce_code target)
    veltro_own_code(${target})
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)
endfunction()

# Our processor code: one library for the two formats, the tests and the tools.
file(GLOB VELTRO_PROCESSOR_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/processor/*.cpp)
file(GLOB VELTRO_VISUALISER_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/visualiser/*.cpp)
add_library(veltro_plugin_core STATIC ${VELTRO_PROCESSOR_SOURCES} ${VELTRO_VISUALISER_SOURCES})
target_include_directories(veltro_plugin_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(veltro_plugin_core PUBLIC veltro_juce veltro_resources veltro_runtime veltro_patch Eigen3::Eigen)
# expat reads every XML text that comes from outside (processor/StrictXml); the Windows build
# links the static library that scripts/windows-deps.sh builds from Debian's source package.
find_package(EXPAT REQUIRED)
target_link_libraries(veltro_plugin_core PRIVATE EXPAT::EXPAT)
if(WIN32)
    target_compile_definitions(veltro_plugin_core PRIVATE XML_STATIC)
endif()
# Everything that goes into the plug-in files is compiled with hidden visibility, the runtime
# and the patch too, so that nothing of ours is exported even without the export lists.
set_target_properties(veltro_plugin_core veltro_runtime veltro_patch veltro_resources PROPERTIES
    VISIBILITY_INLINES_HIDDEN TRUE
    CXX_VISIBILITY_PRESET hidden)
veltro_juce_code(veltro_plugin_core)
# The editor and its controls belong to the same library: createPluginEditor, which the
# processor's createEditor calls, is defined there.
file(GLOB VELTRO_EDITOR_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/editor/*.cpp)
target_sources(veltro_plugin_core PRIVATE ${VELTRO_EDITOR_SOURCES})
# The movement watcher asks the X server where a plug-in window lies (JUCE loads Xlib at run
# time and offers no such call).
if(UNIX AND NOT APPLE)
    find_package(X11 REQUIRED)
    target_link_libraries(veltro_plugin_core PRIVATE X11::X11)
endif()

foreach(_format VST3 VST)
    # The wrapper's own headers come from the patched copy too: one file from each folder would
    # be two files to the compiler's include guards.
    target_include_directories(veltro_juce_${_format} BEFORE PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/juce-patched)
    target_link_libraries(veltro_juce_${_format} PRIVATE veltro_plugin_core)
    # A missing symbol fails the build, not the host that loads the file (JUCE sets this on
    # Linux too; stated here because the plug-ins rely on it).
    target_link_options(veltro_juce_${_format} PRIVATE -Wl,--no-undefined)
    # Only the format's entry points are exported (cmake/exports/): two plug-ins with our
    # runtime or JUCE in one host must not bind to each other's code and data, and the
    # standard library's inline objects would be exported as unique symbols, which keep the
    # library loaded after the host closes it.
    # (A Windows DLL exports only what is marked for export, JUCE's entry points: no list.)
    if(NOT WIN32)
        set(_exports ${PROJECT_SOURCE_DIR}/cmake/exports/${_format}.map)
        target_link_options(veltro_juce_${_format} PRIVATE -Wl,--version-script=${_exports})
        set_property(TARGET veltro_juce_${_format} APPEND PROPERTY LINK_DEPENDS ${_exports})
    endif()
    if(NOT VELTRO_PLUGIN_FILES_IN_ALL)
        set_target_properties(veltro_juce_${_format} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
endforeach()
if(NOT VELTRO_PLUGIN_FILES_IN_ALL)
    set_target_properties(veltro_juce_All PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()

# Where the two plug-in files land, for the install step of scripts/build.sh and the tests.
set(VELTRO_VST3_BUNDLE ${CMAKE_CURRENT_BINARY_DIR}/veltro_juce_artefacts/$<CONFIG>/VST3/VELTRO.vst3)
set(VELTRO_VST2_LIBRARY $<TARGET_FILE:veltro_juce_VST>)
set_target_properties(veltro_juce_VST PROPERTIES OUTPUT_NAME VELTRO PREFIX "")

# The model tuning tool (tools/models): plays notes through the real processor at a grid of
# pad points and bias draws and prints their figures; the model sound tests share its code.
add_library(veltro_model_render STATIC ${PROJECT_SOURCE_DIR}/tools/models/ModelRender.cpp)
target_link_libraries(veltro_model_render PUBLIC veltro_plugin_core)
veltro_juce_code(veltro_model_render)
add_executable(veltro_render_models ${PROJECT_SOURCE_DIR}/tools/models/RenderModels.cpp)
target_link_libraries(veltro_render_models PRIVATE veltro_model_render)
veltro_juce_code(veltro_render_models)

# The headless host that the plug-in tests drive: it links no code of the plug-in's and loads
# the built files as any host does, so it has its own copy of JUCE with hosting on (it compiles
# the strict XML reader's one source file against that copy, below).
add_executable(veltro_test_host
    ${PROJECT_SOURCE_DIR}/tools/testhost/VeltroTestHost.cpp
    ${PROJECT_SOURCE_DIR}/tools/testhost/Options.cpp
    ${PROJECT_SOURCE_DIR}/tools/testhost/Plugin.cpp
    ${PROJECT_SOURCE_DIR}/tools/testhost/HostSide.cpp
    ${PROJECT_SOURCE_DIR}/tools/testhost/Rendering.cpp
    ${PROJECT_SOURCE_DIR}/tools/testhost/State.cpp
    ${PROJECT_SOURCE_DIR}/tools/testhost/EditorScript.cpp
    ${PROJECT_SOURCE_DIR}/tools/testhost/LoadRace.cpp
    ${PROJECT_SOURCE_DIR}/tools/testhost/SaveRace.cpp
    ${PROJECT_SOURCE_DIR}/tools/testhost/StarvedPrepare.cpp
    ${PROJECT_SOURCE_DIR}/tools/testhost/Vst3Probe.cpp
    ${PROJECT_SOURCE_DIR}/processor/StrictXml.cpp)
add_library(veltro_juce_host STATIC)
target_link_libraries(veltro_juce_host
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_gui_extra
        juce_vst2_sdk
    PUBLIC
        PNG::PNG JPEG::JPEG ZLIB::ZLIB)
# The test host and its JUCE are compiled at -O1: they only load the plug-in, hand it blocks and
# events and show its window, and the plug-in's code keeps its own level. Its JUCE (25 units, the
# GUI module alone about two minutes under MinGW) then compiles in about half the time. JUCE's
# recommended flags would put -O3 after this, so the host does not take them.
target_compile_options(veltro_juce_host PRIVATE -O1)
target_compile_definitions(veltro_juce_host
    PUBLIC
        ${VELTRO_JUCE_DEFINITIONS}
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_VST=1
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_STANDALONE_APPLICATION=1
    INTERFACE
        $<TARGET_PROPERTY:juce::juce_audio_processors,INTERFACE_COMPILE_DEFINITIONS>
        $<TARGET_PROPERTY:juce::juce_audio_formats,INTERFACE_COMPILE_DEFINITIONS>
        $<TARGET_PROPERTY:juce::juce_gui_extra,INTERFACE_COMPILE_DEFINITIONS>)
target_include_directories(veltro_juce_host SYSTEM INTERFACE ${JUCE_MODULES_DIR})
target_link_libraries(veltro_test_host PRIVATE veltro_juce_host)
# The test host makes a VST3 component's process calls itself (tools/testhost/HostSide.cpp),
# with the VST3 interfaces that JUCE's hosting classes are built with.
target_include_directories(veltro_test_host SYSTEM PRIVATE
    ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK)
# --starved-prepare prepares a VST2 effect through its own interface (our shim, fst-dev behind
# it, whose header states its open questions as #warning).
target_include_directories(veltro_test_host SYSTEM PRIVATE ${PROJECT_SOURCE_DIR}/cmake/vst2-shim)
set_source_files_properties(${PROJECT_SOURCE_DIR}/tools/testhost/StarvedPrepare.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-cpp>;$<$<CXX_COMPILER_ID:Clang>:-Wno-#warnings>")
# ...and refuses a preparing thread the memory for its larger allocations with malloc, calloc and
# realloc of its own in front of the C library's (glibc's documented way of replacing them). Not
# under a sanitizer, whose runtime replaces them itself and would be handed blocks it never made.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND VELTRO_SANITIZE STREQUAL "")
    target_sources(veltro_test_host PRIVATE ${PROJECT_SOURCE_DIR}/tools/testhost/StarvedMalloc.cpp)
    target_compile_definitions(veltro_test_host PRIVATE VELTRO_STARVED_MALLOC=1)
endif()
veltro_juce_code(veltro_test_host)
# The host reads all XML, the states it is given among it, with the strict reader.
target_include_directories(veltro_test_host PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(veltro_test_host PRIVATE EXPAT::EXPAT)
if(WIN32)
    target_compile_definitions(veltro_test_host PRIVATE XML_STATIC)
endif()
target_compile_options(veltro_test_host PRIVATE -O1)
if(NOT VELTRO_PLUGIN_FILES_IN_ALL)
    set_target_properties(veltro_test_host veltro_juce_host PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()

# Tests of the processor library (label "processor") and of the built plug-in files (label
# "plugin"; those that run programs that are not ours are labelled "external" instead, and
# scripts/test.sh runs them in the Release build only).
if(VELTRO_BUILD_TESTS)
    enable_testing()
    find_package(GTest REQUIRED)
    include(GoogleTest)

    add_library(veltro_juce_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/processor/support/JuceTestMain.cpp)
    target_link_libraries(veltro_juce_test_main PUBLIC veltro_plugin_core GTest::gtest GTest::gmock)
    veltro_juce_code(veltro_juce_test_main)
    veltro_test_code(veltro_juce_test_main)

    file(GLOB _processor_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/processor/*.cpp)
    veltro_thread_test_sources(_processor_test_sources)
    add_executable(processor_tests ${_processor_test_sources})
    target_include_directories(processor_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(processor_tests PRIVATE veltro_juce_test_main veltro_model_render)
    target_compile_definitions(processor_tests PRIVATE VELTRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    veltro_juce_code(processor_tests)
    veltro_test_code(processor_tests)
    gtest_discover_tests(processor_tests PROPERTIES LABELS processor DISCOVERY_TIMEOUT 60)

    # The model files are what the generator writes from its checked-in inputs.
    find_package(Python3 COMPONENTS Interpreter)
    if(Python3_Interpreter_FOUND)
        add_test(NAME ModelFiles.MatchTheirGenerator
                 COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/models/gen_models.py --check)
        set_tests_properties(ModelFiles.MatchTheirGenerator PROPERTIES LABELS processor)
    endif()

    # The allocation and lock hooks replace malloc, calloc, realloc and pthread_mutex_lock for
    # the whole executable, which the sanitizers' own interceptors must not meet: this
    # executable is built without sanitizers only, and on Linux only (the hooks find the real
    # functions through dlfcn.h's RTLD_NEXT, which Windows has no counterpart of).
    if(NOT VELTRO_SANITIZE AND NOT WIN32)
        file(GLOB _realtime_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/processor/realtime/*.cpp)
        add_executable(processor_realtime_tests ${_realtime_test_sources})
        target_include_directories(processor_realtime_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
        target_link_libraries(processor_realtime_tests PRIVATE veltro_juce_test_main ${CMAKE_DL_LIBS})
        veltro_juce_code(processor_realtime_tests)
        veltro_test_code(processor_realtime_tests)
        gtest_discover_tests(processor_realtime_tests PROPERTIES LABELS processor DISCOVERY_TIMEOUT 60)
    endif()

    # The plug-in tests load the files with dlopen and run the test host as a POSIX child
    # process: Linux only. The Windows build's plug-ins are tested through its test host
    # (scripts/windows.sh).
    if(VELTRO_PLUGIN_FILES_IN_ALL AND NOT WIN32)
        file(GLOB _plugin_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/plugin/*.cpp)
        add_executable(plugin_tests ${_plugin_test_sources})
        target_link_libraries(plugin_tests PRIVATE GTest::gtest GTest::gtest_main)
        veltro_own_code(plugin_tests)
        veltro_test_code(plugin_tests)
        add_dependencies(plugin_tests veltro_test_host veltro_juce_VST3 veltro_juce_VST)
        # The VST2 interface tests read our shim (and fst-dev behind it) and the wrapper's sources.
        target_include_directories(plugin_tests SYSTEM PRIVATE ${PROJECT_SOURCE_DIR}/cmake/vst2-shim)
        target_link_libraries(plugin_tests PRIVATE ${CMAKE_DL_LIBS})
        # fst-dev's header states its own open questions as #warning, which no pragma of
        # g++ 12 silences.
        set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/plugin/Vst2InterfaceTests.cpp PROPERTIES
            COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-cpp>;$<$<CXX_COMPILER_ID:Clang>:-Wno-#warnings>")
        # The library tests call the VST3 factory through their own declaration of its interface,
        # which the sanitizer's dynamic type check takes for a call on an object of another type
        # (JUCE's own VST3 code switches the check off for the same reason).
        if(VELTRO_SANITIZE MATCHES "undefined")
            set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/plugin/LibraryTests.cpp PROPERTIES
                COMPILE_OPTIONS -fno-sanitize=vptr)
        endif()
        set(_vst2_wrapper_sources
            ${VELTRO_PATCHED_CLIENT}/VST/juce_VST_Wrapper.cpp
            ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VSTCommon.h
            ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VSTMidiEventList.h)
        string(REPLACE ";" "|" _vst2_wrapper_sources "${_vst2_wrapper_sources}")
        target_compile_definitions(plugin_tests PRIVATE
            VELTRO_TEST_HOST="$<TARGET_FILE:veltro_test_host>"
            VELTRO_VST3_BUNDLE="${VELTRO_VST3_BUNDLE}"
            VELTRO_VST2_LIBRARY="${VELTRO_VST2_LIBRARY}"
            VELTRO_VST2_WRAPPER_SOURCES="${_vst2_wrapper_sources}"
            VELTRO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
        # Suites named ...External run programs that are not ours (Ardour's scanners).
        gtest_discover_tests(plugin_tests TEST_FILTER "-*External.*" PROPERTIES LABELS plugin DISCOVERY_TIMEOUT 60)
        gtest_discover_tests(plugin_tests TEST_FILTER "*External.*" PROPERTIES LABELS external DISCOVERY_TIMEOUT 60)
    endif()
endif()

# The editor's tests (label "editor"): its controls and window on a virtual display of their
# own (Xvfb and openbox), and the images against the tool that draws them. Linux only: the
# virtual display is started with fork and exec.
if(VELTRO_BUILD_TESTS AND NOT WIN32)
    file(GLOB _editor_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/editor/*.cpp)
    veltro_thread_test_sources(_editor_test_sources)
    add_executable(editor_tests ${_editor_test_sources} ${PROJECT_SOURCE_DIR}/tests/editor/support/EditorTestMain.cpp)
    target_include_directories(editor_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(editor_tests PRIVATE veltro_plugin_core GTest::gtest GTest::gmock)
    veltro_juce_code(editor_tests)
    veltro_test_code(editor_tests)
    gtest_discover_tests(editor_tests PROPERTIES LABELS editor DISCOVERY_TIMEOUT 60)

    # Debian's Pillow is installed for Debian's own Python.
    find_program(VELTRO_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
    if(VELTRO_SYSTEM_PYTHON)
        add_test(NAME EditorImages.MatchTheirTool
                 COMMAND ${VELTRO_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tools/images/draw_images.py --check)
        set_tests_properties(EditorImages.MatchTheirTool PROPERTIES LABELS editor)
    endif()
endif()

# The Windows build's own settings (MinGW-w64 cross build).
if(MINGW)
    include(${PROJECT_SOURCE_DIR}/cmake/windows/VeltroWindows.cmake)
endif()
