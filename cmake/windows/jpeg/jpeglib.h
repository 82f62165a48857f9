// Included by JUCE's JPEG loader inside its namespace jpeglibNamespace (Windows builds only).
// libjpeg's own typedef of `boolean` is skipped when <rpcndr.h> came first; this one is the
// same type (unsigned char on Windows), so a repeated typedef from libjpeg is harmless.
typedef unsigned char boolean;
#include_next <jpeglib.h>
