// Texts of the graphics layer's result codes, as single-byte strings (the
// registered sign is the Windows-1252 byte 0xAE).

#include "render/VideoErrors.h"

// Maps a result code to a fixed English text through one switch. Each text is a string literal, so
// the pointer stays valid for the whole run, must not be freed or written to, and is never null.
const char* d3dErrorText(platform::gfx::Result result)
{
    using R = platform::gfx::Result;
    switch (result) {
    case R::Fail:
        return "An undetermined error occurred inside the Direct3D subsystem";
    // Concerns memory in general; a shortage of display memory has its own code, OutOfVideoMemory.
    case R::OutOfMemory:
        return "Direct3D could not allocate sufficient memory to complete the call.";
    case R::InvalidArg:
        return "An invalid parameter was passed to the returning function";
    case R::OutOfVideoMemory:
        // A hex escape takes in every hex digit that follows it, so the literal is closed after
        // each \xAE and the compiler joins the pieces. The byte alone is not valid UTF-8, so the
        // text must be shown as Windows-1252.
        return "Microsoft\xAE"" Direct3D\xAE"" does not have enough display memory to perform the operation";
    case R::WrongTextureFormat:
        return "The pixel format of the texture surface is not valid";
    case R::UnsupportedColorOperation:
        return "The device does not support a specified texture-blending operation for color values";
    case R::UnsupportedColorArg:
        return "The device does not support a specified texture-blending argument for color values";
    case R::UnsupportedAlphaOperation:
        return "The device does not support a specified texture-blending operation for the alpha channel";
    case R::UnsupportedAlphaArg:
        return "The device does not support a specified texture-blending argument for the alpha channel";
    case R::TooManyOperations:
        return "The application is requesting more texture-filtering operations than the device supports";
    case R::ConflictingTextureFilter:
        return "The current texture filters cannot be used together";
    case R::UnsupportedFactorValue:
        return "The device does not support the specified texture factor value";
    case R::ConflictingRenderState:
        return "The currently set render states cannot be used together.";
    case R::UnsupportedTextureFilter:
        return "The device does not support the specified texture filter";
    case R::ConflictingTexturePalette:
        return "The current textures cannot be used simultaneously";
    case R::DriverInternalError:
        return "Internal driver error. Applications should generally shut down when receiving this error. For more information, see Driver Internal Errors";
    case R::NotFound:
        return "The requested item was not found";
    case R::MoreData:
        return "There is more data available than the specified buffer size can hold";
    // This and DeviceNotReset are the two stages of a lost device: first waiting, then ready for a
    // reset.
    case R::DeviceLost:
        return "The device has been lost but cannot be reset at this time. Therefore, rendering is not possible";
    case R::DeviceNotReset:
        return "The device has been lost but can be reset at this time";
    case R::NotAvailable:
        return "This device does not support the queried technique";
    case R::InvalidDevice:
        return "The requested device type is not valid";
    case R::InvalidCall:
        return "The method call is invalid. For example, a method's parameter may have an invalid value";
    // Also takes success codes and any code added to the enumeration without a case here, so
    // callers need no check of their own.
    default:
        return "Unknown Error";
    }
}
