#pragma once
// A texture made of a ".jpg" colour image and/or a ".png" alpha image of the
// packages, decoded in memory. It also carries the hooks of movie textures
// (a movie instance whose frames the movie player writes into its texture) and
// the mask image that pixel tests read.

#include <memory>
#include <string_view>

#include "core/ImageBuffer.h"
#include "render/textures/DXTextureHandler.h"

struct MovieInstance;

class DXCompressedPackedTextureHandler : public DXTextureHandler {
public:
    DXCompressedPackedTextureHandler(TextureManager& manager, std::string_view name);
    ~DXCompressedPackedTextureHandler() override;

    void readInfo() override;
    int32_t getPixel(float u, float v, bool normalised) override;
    bool getPixel3x3(int32_t out[3][3], float u, float v, float du, float dv, bool normalised) override;
    int32_t sourceKind() const override { return 2; }
    bool allocate() override;
    bool createMovieTexture() override;
    void releaseData() override;
    bool checkMovie() override;
    bool isMoviePlaying() const override;
    bool hasMovie() const override { return movie_ != nullptr; }
    const ImageBuffer* getImage() override;

    // Starts the movie of this name (".bik" in the packages) on this texture.
    // An unreadable movie logs "Can't play movie [%s]: %s" and leaves an
    // instance that is not playing, the texture showing the ".jpg" or black.
    bool playMovie() override;
    MovieInstance* movie() const { return movie_; }

private:
    bool allocateUncompressed(const ImageBuffer& image);
    // The mask pixel's value at (x, y), which must lie inside the image.
    int32_t maskPixel(int x, int y) const;

    // Owned through the movie manager, which frees it on release.
    MovieInstance* movie_ = nullptr;
    std::unique_ptr<ImageBuffer> mask_;
};
