/*
 * Does the work of a resource entry that needs no knowledge of the resource class: error reports,
 * package lookup, the clock restart and the check at destruction. The loading stages of the
 * derived template call these helpers and return the false of fail directly.
 */
#include "core/ResourceEntry.h"

#include <cstdarg>
#include <cstdio>

#include "core/FilePackageSystem.h"
#include "core/TextUtils.h"
#include "core/Time.h"

// Only the addresses of the descriptor and services are kept, so both must outlive the entry.
ResourceEntryBase::ResourceEntryBase(std::string_view text, const ResourceDescriptor& descriptor,
                                     const ResourceServices& services)
    : descriptor_(&descriptor), services_(&services)
{
    copyToField(name, text);
}

bool ResourceEntryBase::fail(const char* format) const
{
    // The format must take exactly two strings, the kind and then the name.
    return engineLog().resourceError(format, kindName(), name);
}

bool ResourceEntryBase::reportError(const char* format, ...) const
{
    // The message buffer of the report: 2047 characters and the terminator.
    char message[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    return engineLog().resourceError("%s[%s]: %s", kindName(), name, message);
}

bool ResourceEntryBase::loadFile(const char* extension, MemoryStream& stream) const
{
    return services_->packages.load(extension, name, descriptor_->folder, stream);
}

void ResourceEntryBase::restartWorldClock() const
{
    services_->clocks.restartWorldClock();
}

void ResourceEntryBase::checkReleased(bool holdsData) const
{
    // Each stage is tested on its own, so one entry can log several lines.
    if (has(allocated))
        engineLog().resourceError("~%s(%s): need deallocate resource", kindName(), name);
    if (has(headerLoaded))
        engineLog().resourceError("~%s(%s): need release RAM header data", kindName(), name);
    if (has(dataLoaded))
        engineLog().resourceError("~%s(%s): need release RAM data", kindName(), name);
    if (holdsData)
        engineLog().resourceError("~%s(%s): need release resource data (Flags order logic failed)", kindName(), name);
}
