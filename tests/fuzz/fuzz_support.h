#pragma once
// What the fuzz targets share: a scratch directory of their own, which the process cannot write
// beyond once it is confined.
#include <string>

// Creates the scratch directory on the first call and makes it current, on every call; it is
// removed when the process ends.
const std::string& EnterFuzzScratchDirectory();
void WriteScratchFile(const std::string& name, const std::string& bytes);
// Removes everything the last input left in the scratch directory.
void ClearScratchDirectory();

// From now on nothing outside the scratch directory and the fuzzer's own directories (the corpus
// and artifact directories on its command line) can be created, written, renamed or removed.
// Ends the process (status 0, with a note) when the kernel cannot confine it, rather than run
// unconfined.
void ConfineWritesToScratch(int argc, char** argv);
