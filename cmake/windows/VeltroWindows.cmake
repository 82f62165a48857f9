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
