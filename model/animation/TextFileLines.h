#pragma once
// A text file held as its lines, with its path and last write time: filled by
// the engine core's file routines and read line by line by text parsers.

#include <cstdint>
#include <string>
#include <vector>

class TextFileLines {
public:
    // Reads the file whole with its write time and splits it into lines; false
    // (nothing changed) when it cannot be read.
    bool load(const char* filePath);
    // Frees the lines; the count stays for the caller to reset.
    void clearLines();

    int32_t count = 0;
    std::vector<std::string> lines;
    std::string path;
    int64_t writeTime = 0;
};
