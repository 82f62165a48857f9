# Windows (MinGW-w64) additions to the plug-in build, included by VeltroPlugin.cmake.

# JUCE includes <jpeglib.h> inside its own namespace. On Windows libjpeg leaves out its
# `boolean` typedef once <rpcndr.h> (through <windows.h>) has declared the global one, so
# that JUCE's `using jpeglibNamespace::boolean` finds nothing; our wrapper header declares the
# same type in that namespace first. The wrapper's folder comes before the library's own.
target_include_directories(veltro_juce BEFORE PRIVATE ${CMAKE_CURRENT_LIST_DIR}/jpeg)
target_include_directories(veltro_juce_host BEFORE PRIVATE ${CMAKE_CURRENT_LIST_DIR}/jpeg)

# Our VST2 header shim reads Debian's fst-dev headers as <pluginterfaces/fst/...>, which live in
# /usr/include: a folder that the cross compiler must not search whole (it holds glibc's
# headers). A folder in the build tree links to fst's headers alone.
set(_veltro_fst_include ${CMAKE_BINARY_DIR}/fst-include)
file(MAKE_DIRECTORY ${_veltro_fst_include}/pluginterfaces)
file(CREATE_LINK /usr/include/pluginterfaces/fst ${_veltro_fst_include}/pluginterfaces/fst SYMBOLIC)
target_include_directories(juce_vst2_sdk SYSTEM INTERFACE ${_veltro_fst_include})

# A version resource in each plug-in library, so that the file's properties say what it is:
# the product, company and version as juce_add_plugin names them.
enable_language(RC)
get_target_property(_veltro_product veltro_juce JUCE_PRODUCT_NAME)
get_target_property(_veltro_company veltro_juce JUCE_COMPANY_NAME)
get_target_property(_veltro_version veltro_juce JUCE_VERSION)
string(REGEX MATCHALL "[0-9]+" _veltro_version_parts "${_veltro_version}")
list(APPEND _veltro_version_parts 0 0 0 0)
list(SUBLIST _veltro_version_parts 0 4 _veltro_version_parts)
string(JOIN "," VELTRO_RC_VERSION_NUMBERS ${_veltro_version_parts})
set(VELTRO_RC_PRODUCT "${_veltro_product}")
set(VELTRO_RC_COMPANY "${_veltro_company}")
set(VELTRO_RC_VERSION "${_veltro_version}")
foreach(_format VST3 VST)
    # Both files are named after the product (VELTRO.vst3, VELTRO.dll).
    get_target_property(_veltro_suffix veltro_juce_${_format} SUFFIX)
    if(NOT _veltro_suffix)
        set(_veltro_suffix ${CMAKE_SHARED_MODULE_SUFFIX})
    endif()
    set(VELTRO_RC_FILE_NAME "${_veltro_product}${_veltro_suffix}")
    set(_veltro_format_name ${_format})
    if(_format STREQUAL "VST")
        set(_veltro_format_name VST2)
    endif()
    set(VELTRO_RC_DESCRIPTION "${_veltro_product} (${_veltro_format_name} plug-in)")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/version.rc.in ${CMAKE_BINARY_DIR}/version-${_format}.rc @ONLY)
    target_sources(veltro_juce_${_format} PRIVATE ${CMAKE_BINARY_DIR}/version-${_format}.rc)
endforeach()

# The libraries are shipped stripped: the linker keeps the symbol table of everything linked
# and the DWARF sections that MinGW's static runtime brings, about 40% of each file. The linked library as it was is kept in
# <artefacts>/unstripped/<format>/ for debugging.
if(NOT CMAKE_STRIP)
    message(FATAL_ERROR "No strip program for the Windows libraries (the toolchain's binutils)")
endif()
foreach(_format VST3 VST)
    set(_veltro_unstripped ${CMAKE_CURRENT_BINARY_DIR}/veltro_juce_artefacts/$<CONFIG>/unstripped/${_format})
    add_custom_command(TARGET veltro_juce_${_format} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_veltro_unstripped}
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:veltro_juce_${_format}> ${_veltro_unstripped}/
        COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:veltro_juce_${_format}>
        VERBATIM)
endforeach()
