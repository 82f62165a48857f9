#pragma once

// Lookup of a file compiled into the plug-in by its resource identifier: the file name with
// its dot replaced by an underscore ("mapping8.json" is "mapping8_json"). Gives the first
// byte and stores the size in bytes; a 0 byte follows the last byte, so text resources are
// also zero-terminated. A null, empty or unknown identifier gives null and size 0.
const char* findEmbeddedResource (const char* identifier, int& size);
