#pragma once
// The interface through which the engine treats one kind of game data as a whole:
// its extensions, its package folder, how its files are read in bulk and how the
// kind is initialised and released.

class DataStream;
class FilePackageSystem;

class DataManager {
public:
    virtual ~DataManager() = default;

    virtual const char* sourceExtension() const = 0;
    // The extension of the kind's files in the packages.
    virtual const char* compiledExtension() const = 0;
    virtual int typeId() const = 0;
    // The kind's name in messages.
    virtual const char* description() const = 0;
    // The package mask of the kind's files; empty for every mask.
    virtual const char* folder() const { return ""; }
    virtual const char* tag() const { return ""; }
    virtual int option() const { return 0; }
    virtual bool isCompiledKind() const { return true; }
    // A kind read from one file names it here (both non-empty).
    virtual const char* singleFileExtension() const { return ""; }
    virtual const char* singleFileName() const { return ""; }

    // Reads one file of the kind; negative on failure.
    virtual int readResource(DataStream& stream, const char* name, int argument) = 0;
    virtual int exportResource(const char* name, DataStream& stream) { return 0; }
    // Reads the kind's single file; negative on failure.
    virtual int readSingleFile(DataStream& stream, const char* name, int argument) { return 0; }
    virtual int writeSingleFile(DataStream& stream, const char* name) { return 0; }

    virtual bool initialize() { return true; }
    virtual void release() = 0;

    // Reads the kind from the packages: its single file when it names one, else every
    // file of its extension and folder in database order. False when any file failed.
    bool loadAll(FilePackageSystem& packages);
    // Reads the kind's single file; false (logged) when it is missing or unreadable.
    bool loadSingleFile(FilePackageSystem& packages);
};
