#pragma once
// The two handlers that read a whole image file as it is: DXFileTextureHandler
// (a file outside the packages, mapped from disk) and DXPackedTextureHandler
// (a ".dds" file of the packages). They share one file because each is only
// where its bytes come from around the common creation routine.

#include <memory>
#include <string>
#include <string_view>

#include "core/ImageBuffer.h"
#include "render/textures/DXTextureHandler.h"

class DXFileTextureHandler : public DXTextureHandler {
public:
    static constexpr std::size_t MaxPath = 1023;

    // The name is the path's last component without its extension.
    DXFileTextureHandler(TextureManager& manager, std::string_view path);

    void readInfo() override;
    int32_t sourceKind() const override { return 0; }
    bool allocate() override;

    const std::string& path() const { return path_; }
    // The key an external file registers under: its last component without the extension.
    static std::string keyOf(std::string_view path);

private:
    std::string path_;
};

class DXPackedTextureHandler : public DXTextureHandler {
public:
    DXPackedTextureHandler(TextureManager& manager, std::string_view name);

    void readInfo() override;
    int32_t sourceKind() const override { return 1; }
    bool allocate() override;
    // The file's first level as 32-bit pixels (compressed blocks decoded), read
    // once and kept with the handler; null when the file cannot be read.
    const ImageBuffer* getImage() override;
    // The alpha of the first level's pixel at (u, v); -1 without the picture or outside it.
    int32_t getPixel(float u, float v, bool normalised) override;
    void releaseData() override { decoded_.reset(); }

private:
    std::unique_ptr<ImageBuffer> decoded_;
};
